#include "skipped_records.h"

namespace vkt {

bool StoreSkippedRecord(DbGateway &db, const SkippedRecord &r)
{
    return db.Exec(QStringLiteral("INSERT INTO SKIPREC (DeviceId, PacketNo, RecordText, Base64, DbMessage, SkipTime) "
                                  "VALUES (?, ?, ?, ?, ?, ?)"),
                   {r.deviceId, r.packetNo, r.record, r.base64 ? 1 : 0, r.message, r.time})
        .Ok();
}

SkippedSummary ReadSkippedSummary(DbGateway &db, int latest)
{
    SkippedSummary s;
    {
        DbResult r = db.ExecFew(QStringLiteral("SELECT COUNT(*) FROM SKIPREC"));
        if (!r.Ok() || !r.Next())
            return s;
        s.count = r.Value(0).toInt();
    }
    if (s.count > 0 && latest > 0) {
        DbResult r = db.ExecFew(QStringLiteral("SELECT TOP %1 DeviceId, PacketNo, RecordText, Base64, DbMessage, SkipTime "
                                               "FROM SKIPREC ORDER BY Id DESC")
                                    .arg(latest));
        if (!r.Ok())
            return s;
        while (r.Next())
            s.latest.append({r.Value(0).toString(), r.Value(1).toInt(), r.Value(2).toString(), r.Value(3).toInt() != 0,
                             r.Value(4).toString(), r.Value(5).toString()});
    }
    s.ok = true;
    return s;
}

QString SkippedIndicatorText(const SkippedSummary &s)
{
    // The panel is 50 pixels wide: past three digits the tip gives the count.
    if (s.count <= 0)
        return QString();
    return s.count <= 999 ? QStringLiteral("跳过%1").arg(s.count) : QStringLiteral("跳过…");
}

QString SkippedIndicatorTip(const SkippedSummary &s)
{
    if (s.count <= 0)
        return QString();
    QString tip = QStringLiteral("有 %1 条终端上传记录连续三次未能写入数据库，已应答终端，原样保存在数据库表 SKIPREC 中"
                                 "（设备、包号、记录、数据库消息、时间），通信日志里有对应的 Warn 行。")
                      .arg(s.count);
    if (!s.latest.isEmpty())
        tip += QStringLiteral("\n最近的记录：");
    for (const SkippedRecord &r : s.latest) {
        // A tip line of a long record stays readable; the table has it whole.
        const QString text = r.record.size() > 80 ? r.record.left(80) + QStringLiteral("…") : r.record;
        tip += QStringLiteral("\n%1  设备 %2  包 %3%4：%5\n    %6")
                   .arg(r.time, r.deviceId)
                   .arg(r.packetNo, 2, 10, QLatin1Char('0'))
                   .arg(r.base64 ? QStringLiteral(" (base64)") : QString(), text, r.message.left(120));
    }
    return tip;
}

} // namespace vkt
