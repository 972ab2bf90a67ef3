#include "app_download.h"

#include "core/barcode_cut.h"
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/session.h"
#include "core/terminal_frame.h"
#include "terminal/terminal_queries.h"
#include "terminal/terminal_server.h"

#include <QSqlRecord>
#include <QTcpSocket>

namespace vkt {

namespace {

struct DownloadKind {
    const char *kind;
    const char *table;
    const char *countWord;
    const char *rowWord;
};

const DownloadKind kKinds[] = {
    {"goods", "JBZL", "talkAndroidPre", "talkAndroidTran"},
    {"customer", "KH", "talkAndroidPrC", "talkAndroidTraC"},
    {"warehouse", "STORE", "talkAndroidPrW", "talkAndroidTraW"},
};

const DownloadKind *FindKind(const QString &kind)
{
    for (const DownloadKind &k : kKinds)
        if (kind == QLatin1String(k.kind))
            return &k;
    return nullptr;
}

QStringList WarehouseColumns() { return {QStringLiteral("仓库"), QStringLiteral("地址")}; }

// A line feed or tab inside a value would split the app's line or its field.
QString WithoutControlChars(QString text)
{
    text.removeIf([](QChar c) { return c.unicode() < 0x20; });
    return text;
}

// Reply word, then every value preceded by a field mark; the builder adds
// the last mark, the XOR digits and the line feed.
QByteArray AppFrame(const char *word, const QStringList &values, bool stripControl)
{
    QByteArray payload(word);
    for (const QString &v : values)
        payload += FieldMark + ToGbk(stripControl ? WithoutControlChars(v) : v);
    return BuildFrameLine(payload, true);
}

// Where each column sits in a result; throws when the result lacks one.
QList<int> ColumnIndexes(const DbResult &r, const QStringList &columns)
{
    const QSqlRecord record = r.query.record();
    QList<int> at;
    for (const QString &c : columns) {
        at << record.indexOf(c);
        if (at.last() < 0)
            throw RequestError(QStringLiteral("Field '%1' not found").arg(c).toStdString());
    }
    return at;
}

// The values of the current row for the app, trimmed; the purchase price
// hidden without the price right.
QStringList RowValues(const DbResult &r, const QStringList &columns, const QList<int> &at, bool hidePrice)
{
    QStringList values;
    values.reserve(columns.size());
    for (int i = 0; i < columns.size(); ++i) {
        if (hidePrice && columns.at(i) == QStringLiteral("进价"))
            values << QStringLiteral("0");
        else
            values << TrimControl(PeerValueText(r.Value(at.at(i))));
    }
    return values;
}

} // namespace

QList<QByteArray> AppDownloadFrames(LoginSession &session, const QString &kind)
{
    const DownloadKind *k = FindKind(kind);
    if (!k)
        return {};
    const QString table = QLatin1String(k->table);
    QStringList columns, captions;
    if (table == QLatin1String("JBZL")) {
        columns = ProductColumns();
        // Read anew for every download: a caption changed in the settings
        // reaches the app without a restart.
        const IniSettings ini;
        for (int n = 1; n <= 11; ++n)
            captions << TrimControl(ini.Read(QStringLiteral("inf%1").arg(n), columns.at(n - 1)));
    } else if (table == QLatin1String("KH")) {
        columns = CustomerColumns();
        for (const QString &c : session.CustomerColumnNames)
            captions << TrimControl(c);
    } else {
        columns = WarehouseColumns();
        captions = WarehouseColumns();
    }

    DbResult r = session.Db().Exec(QStringLiteral("SELECT * FROM ") + table);
    if (!r.Ok())
        throw RequestError(r.errorText.toStdString());
    const bool hidePrice = HidesPurchasePrice(session);
    const QList<int> at = ColumnIndexes(r, columns);
    // Product and customer rows lose their control bytes; the app takes a
    // warehouse row as it is.
    const bool stripControl = table != QLatin1String("STORE");
    QList<QByteArray> rows;
    while (r.Next())
        rows << AppFrame(k->rowWord, RowValues(r, columns, at, hidePrice), stripControl);

    QList<QByteArray> frames;
    frames.reserve(rows.size() + 2);
    frames << BuildFrameLine(QByteArray(k->countWord) + FieldMark + QByteArray::number(rows.size()).rightJustified(2, '0'),
                             true);
    frames << AppFrame(k->rowWord, captions, false);
    frames += rows;
    return frames;
}

QByteArray QueryIndexFrame(LoginSession &session, const QString &barcode)
{
    // Bound and matched with "=": a quote, "%" or "_" in the barcode finds only itself.
    DbResult r = session.Db().Exec(QStringLiteral("SELECT * FROM JBZL WHERE 条码 = ?"), {barcode});
    if (!r.Ok())
        throw RequestError(r.errorText.toStdString());
    QStringList values;
    if (r.Next())
        values = RowValues(r, ProductColumns(), ColumnIndexes(r, ProductColumns()), HidesPurchasePrice(session));
    else
        for (int i = 0; i < 11; ++i)
            values << QString();
    // The lookup keeps control bytes inside the values (only the ends are trimmed).
    return AppFrame("talkAndroidJBZL", values, false);
}

void SendAppDownload(LoginSession &session, RequestContext &rq)
{
    const QString kind = rq.fields.size() >= 3 ? rq.fields.at(2) : QStringLiteral("goods");
    const QList<QByteArray> frames = AppDownloadFrames(session, kind);
    if (frames.isEmpty() || !rq.socket)
        return;
    // No pause between the count, the header and the first row.
    DownloadSender::Of(rq.socket)->Enqueue(frames, 3);
}

void AnswerQueryIndex(LoginSession &session, RequestContext &rq)
{
    rq.Reply(QueryIndexFrame(session, rq.Field(3)));
}

// --- DownloadSender ---

DownloadSender *DownloadSender::Of(QTcpSocket *socket)
{
    if (auto *s = socket->findChild<DownloadSender *>(QString(), Qt::FindDirectChildrenOnly))
        return s;
    return new DownloadSender(socket);
}

DownloadSender::DownloadSender(QTcpSocket *socket) : QObject(socket), socket_(socket)
{
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &DownloadSender::Tick);
    connect(socket, &QAbstractSocket::bytesWritten, this, &DownloadSender::Resume);
    connect(socket, &QAbstractSocket::disconnected, this, &DownloadSender::Stop);
}

void DownloadSender::Enqueue(const QList<QByteArray> &frames, int atOnce)
{
    const bool idle = Pending() == 0;
    if (idle) {
        queue_.clear();
        next_ = 0;
    }
    queue_ += frames;
    if (idle)
        for (int i = 0; i < atOnce && Pending() > 0; ++i)
            if (!WriteOne())
                return;
    Resume();
}

bool DownloadSender::WriteOne()
{
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
        Stop();
        return false;
    }
    socket_->write(queue_.at(next_));
    // Let the frame go: the queue keeps only what is still to be sent.
    queue_[next_] = QByteArray();
    ++next_;
    return true;
}

void DownloadSender::Tick()
{
    if (Pending() == 0) {
        timer_.stop();
        queue_.clear();
        next_ = 0;
        return;
    }
    if (socket_ && socket_->bytesToWrite() > kHighWater) {
        // The peer reads slowly: wait until the socket has room again.
        timer_.stop();
        return;
    }
    WriteOne();
}

void DownloadSender::Resume()
{
    if (Pending() > 0 && !timer_.isActive() && socket_ && socket_->bytesToWrite() <= kHighWater)
        timer_.start();
}

void DownloadSender::Stop()
{
    timer_.stop();
    queue_.clear();
    next_ = 0;
}

} // namespace vkt
