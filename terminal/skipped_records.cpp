#include "skipped_records.h"

#include "core/barcode_cut.h"
#include "core/commit_failure_text.h"
#include "core/list_export.h"
#include "db/background_reader.h"
#include "db/beside_wait.h"
#include "documents/record_edit.h"
#include "terminal/upload_record.h"

#include <QHash>
#include <QSqlQuery>

namespace vkt {

namespace {

const QString kListColumns = QStringLiteral("Id, DeviceId, PacketNo, RecordText, Base64, DbMessage, SkipTime");

// A row of kListColumns, from a query or a result read whole alike.
template <typename Value> SkippedRecord RecordFrom(const Value &value)
{
    SkippedRecord s;
    s.id = value(0).toLongLong();
    s.deviceId = value(1).toString();
    s.packetNo = value(2).toInt();
    s.record = value(3).toString();
    s.base64 = value(4).toInt() != 0;
    s.message = value(5).toString();
    s.time = value(6).toString();
    return s;
}

SkippedRecord RecordOf(const QSqlQuery &q)
{
    return RecordFrom([&](int i) { return q.value(i); });
}

SkippedRecord RecordOf(const DbResult &r)
{
    return RecordFrom([&](int i) { return r.Value(i); });
}

// A message for one line of a tip: whole when it fits in limit characters,
// else cut at a blank (where a line ended, once simplified) or beside a
// Chinese character, never inside a word or a code such as "(P0001)", with
// "…" after it.  Only a single word longer than the line is cut inside.
QString CutAtWord(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // Latin words, numbers and codes run on until a blank; Chinese text has
    // no blanks and may be cut between any two of its characters.
    auto inWord = [](QChar c) { return !c.isSpace() && c.unicode() < 0x2E80; };
    qsizetype cut = limit;
    for (qsizetype i = limit; i > 0; --i)
        if (!inWord(text.at(i - 1)) || !inWord(text.at(i))) {
            cut = i;
            break;
        }
    return text.left(cut).trimmed() + QStringLiteral("…");
}

QString Marks(int n)
{
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

} // namespace

const QString kSkippedAdvice = QStringLiteral("处理方法：逐条核对后在相应窗口手工补录，补录好的记录在跳过记录列表中选中并删除。");

const QString kSkippedWhat = QStringLiteral("终端上传的记录没能存入数据库（连续三次被拒绝）。"
                                            "终端已当作上传成功并删除了它们，这些记录只保存在这里。");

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
        DbResult r = db.ExecFew(QStringLiteral("SELECT COUNT(*), MAX(Id) FROM SKIPREC"));
        if (!r.Ok() || !r.Next())
            return s;
        s.count = r.Value(0).toInt();
        s.newestId = r.Value(1).toLongLong();
    }
    if (s.count > 0 && latest > 0) {
        DbResult r = db.ExecFew(QStringLiteral("SELECT TOP %1 %2 FROM SKIPREC ORDER BY Id DESC").arg(latest).arg(kListColumns));
        if (!r.Ok())
            return s;
        while (r.Next())
            s.latest.append(RecordOf(r));
    }
    s.ok = true;
    return s;
}

QString SkippedIndicatorText(const SkippedSummary &s)
{
    // The whole count, however long: the panel fits its text.
    if (s.count <= 0)
        return QString();
    return QStringLiteral("跳过%1").arg(s.count);
}

QString SkippedMessageReadable(const QString &message)
{
    return WithoutDriverWords(message);
}

QString SkippedIndicatorTip(const SkippedSummary &s)
{
    if (s.count <= 0)
        return QString();
    QString tip = QStringLiteral("有 %1 条").arg(s.count) + kSkippedWhat;
    tip += QLatin1Char('\n') + kSkippedAdvice + QStringLiteral("单击此处打开列表。");
    if (!s.latest.isEmpty())
        tip += QStringLiteral("\n最近的记录：");
    for (const SkippedRecord &r : s.latest) {
        // A tip line of a long record stays readable; the table has it whole.
        const QString readable = SkippedRecordReadable(r.record, r.base64);
        const QString text = readable.size() > 80 ? readable.left(80) + QStringLiteral("…") : readable;
        tip += QStringLiteral("\n%1  设备 %2  包 %3：%4\n    %5")
                   .arg(r.time, r.deviceId)
                   .arg(r.packetNo, 2, 10, QLatin1Char('0'))
                   .arg(text, CutAtWord(SkippedMessageReadable(r.message).simplified(), 120));
    }
    return tip;
}

QString SkippedRecordReadable(const QString &record, bool base64)
{
    if (!base64)
        return record;
    // The same fields the posting decodes (upload_record, master_data_upload);
    // the rest of the text stays as stored.
    const qsizetype bar = record.indexOf(QLatin1Char('|'));
    QStringList head = (bar < 0 ? record : record.left(bar)).split(QLatin1Char('-'));
    const QString afterBar = bar < 0 ? QString() : record.mid(bar + 1);
    const qsizetype next = afterBar.indexOf(QLatin1Char('|'));
    QStringList fields = (next < 0 ? afterBar : afterBar.left(next)).split(QLatin1Char(','));
    const QString tail = next < 0 ? QString() : afterBar.mid(next);
    auto decode = [](QStringList &list, int i) {
        if (i >= list.size())
            return;
        QString d;
        if (Base64Decode(TrimControl(list.at(i)), &d))
            list[i] = d;
    };
    const QString kind = head.value(0);
    if (kind == QLatin1String("UDKH") || kind == QLatin1String("UD")) {
        for (int i = 0, n = kind == QLatin1String("UD") ? 11 : 12; i < n; ++i)
            decode(fields, i);
    } else if (kind == QLatin1String("RK") || kind == QLatin1String("CK") || kind == QLatin1String("PD") ||
               kind == QLatin1String("YK") || kind == QLatin1String("YD")) {
        decode(head, 1);
        if (kind != QLatin1String("YD"))
            decode(head, 2);
        if (kind == QLatin1String("YK") || (kind == QLatin1String("CK") && !TrimControl(head.value(3)).isEmpty()))
            decode(head, 3);
        decode(fields, 0); // the barcode
        decode(fields, 3); // the employee
    } else {
        return record;
    }
    QString out = head.join(QLatin1Char('-'));
    if (bar >= 0)
        out += QLatin1Char('|') + fields.join(QLatin1Char(',')) + tail;
    return out;
}

SkippedList ReadSkippedRecords(DbGateway &db, int limit)
{
    SkippedList out;
    {
        DbResult r = db.ExecFew(QStringLiteral("SELECT COUNT(*) FROM SKIPREC"));
        if (!r.Ok() || !r.Next()) {
            out.error = r.errorText;
            return out;
        }
        out.count = r.Value(0).toInt();
    }
    DbResult r = db.ExecFew(QStringLiteral("SELECT TOP %1 %2 FROM SKIPREC ORDER BY Id DESC").arg(limit).arg(kListColumns));
    if (!r.Ok()) {
        out.error = r.errorText;
        return out;
    }
    while (r.Next())
        out.rows.append(RecordOf(r));
    out.ok = true;
    return out;
}

SkippedDeleteResult DeleteSkippedRecords(DbGateway &db, const QList<SkippedRecord> &shown)
{
    SkippedDeleteResult out;
    QHash<qint64, SkippedRecord> byKey;
    QVariantList keys;
    for (const SkippedRecord &r : shown) {
        if (byKey.contains(r.id))
            continue;
        byKey.insert(r.id, r);
        keys << r.id;
    }
    if (keys.isEmpty()) {
        out.ok = true;
        return out;
    }
    DbTransaction tx(db);
    if (!tx.Active()) {
        out.error = db.LastErrorText();
        return out;
    }
    // What is stored, locked until the end: a record another server or a
    // DBA changed or took since the list was read is not deleted blind.
    DbResult stored = db.ExecFew(QStringLiteral("SELECT %1 FROM SKIPREC WHERE Id IN (%2)").arg(kListColumns, Marks(keys.size())) +
                                     db.Dialect().ForUpdate(),
                                 keys);
    if (!stored.Ok()) {
        out.error = stored.errorText;
        return out;
    }
    int same = 0;
    while (stored.Next())
        if (RecordOf(stored) == byKey.value(stored.Value(0).toLongLong()))
            ++same;
    if (same != keys.size()) {
        out.changed = true;
        out.error = kEditStale;
        return out;
    }
    DbResult gone = db.Exec(QStringLiteral("DELETE FROM SKIPREC WHERE Id IN (%1)").arg(Marks(keys.size())), keys);
    if (!gone.Ok()) {
        out.error = gone.errorText;
        return out;
    }
    if (gone.RowsAffected() != keys.size()) {
        out.changed = true;
        out.error = kEditStale;
        return out;
    }
    if (!tx.Commit()) {
        out.commitUnknown = db.LastCommitUnknown();
        out.error = CommitFailedText(db, QStringLiteral("COMMIT failed"));
        return out;
    }
    out.ok = true;
    out.deleted = int(keys.size());
    return out;
}

QStringList SkippedListCaptions()
{
    return {QStringLiteral("时间"), QStringLiteral("设备"),     QStringLiteral("包号"),
            QStringLiteral("记录"), QStringLiteral("上传原文"), QStringLiteral("数据库消息")};
}

QStringList SkippedListCells(const SkippedRecord &r)
{
    return {r.time,
            r.deviceId,
            QString::number(r.packetNo),
            SkippedRecordReadable(r.record, r.base64),
            r.base64 ? r.record : QString(),
            SkippedMessageReadable(r.message)};
}

QString SkippedExportFileName(const QDateTime &now)
{
    return QStringLiteral("跳过记录-") + now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".TXT");
}

ExportResult ExportSkippedRecords(const DbConnectParams &params, const QString &path)
{
    return WriteDelimitedFile(path, QStringLiteral("\t"), [&](const std::function<bool(const QStringList &)> &row) {
        if (!row(SkippedListCaptions()))
            return false;
        return ReadEveryRow(params, {QStringLiteral("SELECT %1 FROM SKIPREC ORDER BY Id DESC").arg(kListColumns), {}},
                            [&](const QSqlQuery &q) { return row(SkippedListCells(RecordOf(q))); });
    });
}

SkippedRecordsWatch::SkippedRecordsWatch(DbGateway &db, QObject *parent) : QObject(parent), db_(db)
{
    timer_.setInterval(kCheckMs);
    connect(&timer_, &QTimer::timeout, this, &SkippedRecordsWatch::Check);
}

SkippedRecordsWatch::~SkippedRecordsWatch() = default;

void SkippedRecordsWatch::Recount()
{
    const SkippedSummary s = ReadSkippedSummary(db_);
    if (!s.ok)
        return;
    summary_ = s;
    emit Changed(summary_);
}

void SkippedRecordsWatch::Check()
{
    // A restore waits beside the event loop: the database is not to be
    // opened under it.  An open transaction's reads would join it.
    auto free = [this] { return db_.IsOpen() && !db_.InTransaction() && BesideWaitsRunning() == 0; };
    if (!free())
        return;
    if (!BackgroundReader::CanReadBeside(db_.Params())) {
        Recount();
        return;
    }
    if (!reader_)
        reader_ = std::make_unique<BackgroundReader>(this, [this, free](quint64 job, const QList<BackgroundAnswer> &a) {
            if (job != job_ || a.isEmpty() || !a.first().ok || !a.first().hasRow || !free())
                return;
            const int count = a.first().row.value(0).toInt();
            const qint64 newest = a.first().row.value(1).toLongLong();
            if (!summary_.ok || count != summary_.count || newest != summary_.newestId)
                Recount();
        });
    reader_->Start(++job_, db_.Params(), {{QStringLiteral("SELECT COUNT(*), MAX(Id) FROM SKIPREC"), {}}});
}

} // namespace vkt
