/*
 * Pushes rows to a peer server one record at a time and waits for each acknowledgment.
 * BuildPushRecord turns a database row into GBK record text. PushFrame wraps that text with a
 * sequence number and a data set number made from a run id and the row index, and AckNumber reads
 * the peer's answer. PeerPushClient keeps the connection and resends, reconnects or gives up
 * through four single-shot timers; it advances only when an answer names NextPushSeq of the
 * current number. PeerPushRun checks the peer settings, reads the window's rows, asks for
 * confirmation, starts the client and mirrors its progress into PeerPushState and the UI
 * callbacks.
 */
#include "peer_push.h"

#include "core/barcode_cut.h"
#include "core/gbk.h"
#include "core/number_format.h"
#include "core/terminal_frame.h"

#include <QDateTime>
#include <algorithm>
#include <QRandomGenerator>
#include <QSqlRecord>
#include <QTcpSocket>

namespace vkt
{

namespace
{

// mode is the text the window passes. recordKind prefixes the record and selects its columns, and
// doneText is the message shown after a completed run.
const QList<PushKindInfo> &Kinds()
{
    static const QList<PushKindInfo> kinds = {
        {QStringLiteral("1"), QStringLiteral("UD"), QStringLiteral("基本资料同步完成")},
        {QStringLiteral("2"), QStringLiteral("RK"), QStringLiteral("入库数据同步完成")},
        {QStringLiteral("3"), QStringLiteral("CK"), QStringLiteral("出库数据同步完成")},
        {QStringLiteral("4"), QStringLiteral("PD"), QStringLiteral("盘点数据同步完成")},
        {QStringLiteral("5"), QStringLiteral("YK"), QStringLiteral("移库数据同步完成")},
    };
    return kinds;
}

QString Value(const QSqlRecord &row, const char *column)
{
    // Control characters are trimmed from every value, so none of them reaches a record.
    return TrimControl(VariantText(row.value(QString::fromUtf8(column))));
}

// A text value that would split the record at the peer (or end its line)
// sends the record's text values in Base64.
bool NeedsBase64(const QString &value)
{
    // Any of these characters in one text value sends all of that record's text values in Base64,
    // not just this one.
    for (QChar c : value)
        if (c == u',' || c == u'|' || c == u'-' || c == u'\r' || c == u'\n')
            return true;
    return false;
}

// The cut fields 7 and 8 that make the peer's product code of the barcode
// the row's own code: the code's byte length and where it starts in the
// barcode.  Empty when the code is the barcode, or not inside it.
QString CutFields(const QString &barcode, const QString &code)
{
    // Example: barcode 6901234567890 with code 12345 gives at 3, length 5 and start 3, hence
    // "5,3", which is kept only if CutBarcode gives 12345 back.
    if (code.isEmpty() || code == barcode)
        return QString();
    const qsizetype at = barcode.indexOf(code);
    if (at < 0)
        return QString();
    const int length = GbkLength(code);
    const int start = GbkLength(barcode.left(at));
    // A cut whose GBK byte positions do not reproduce the code is dropped.
    if (CutBarcode(barcode, length, start) != code)
        return QString();
    return QStringLiteral("%1,%2").arg(length).arg(start);
}

} // namespace

const PushKindInfo *FindPushKind(const QString &mode)
{
    for (const PushKindInfo &k : Kinds())
        if (k.mode == mode)
            return &k;
    return nullptr;
}

PushRecord BuildPushRecord(const QString &mode, const QSqlRecord &row, bool priceRight)
{
    PushRecord out;
    const PushKindInfo *kind = FindPushKind(mode);
    // An unknown mode yields a default record.
    if (!kind)
        return out;
    // The values the peer decodes in Base64 mode, and the record around them.
    QStringList texts;
    QString record;
    auto build = [&](const std::function<QString(const QStringList &)> &fill) {
        // The Base64 decision looks at the text values only, and the encoding applies to their GBK
        // bytes.
        out.base64 = std::any_of(texts.cbegin(), texts.cend(), NeedsBase64);
        QStringList sent = texts;
        if (out.base64)
            for (QString &t : sent)
                t = QString::fromLatin1(ToGbk(t).toBase64());
        record = fill(sent);
    };

    if (kind->recordKind == QLatin1String("UD")) {
        static const char *const columns[] = {"条码", "名称", "货号", "规格", "型号", "进价",
                                              "售价", "单位", "备注一", "备注二", "备注三"};
        for (const char *c : columns)
            texts << Value(row, c);
        // Index 5 is the 进价 column.
        if (!priceRight)
            texts[5] = QStringLiteral("0");
        build([](const QStringList &v) {
            // Example: values a, b, an empty one, d and so on give "UD|a,b , ,d ..."; the first
            // value follows "UD|" directly, and the last has no trailing blank.
            QString r = QStringLiteral("UD|") + v.at(0);
            for (int i = 1; i < v.size(); ++i) {
                // an empty value goes as one blank; every one but the last is followed by a blank
                r += QLatin1Char(',') + (v.at(i).isEmpty() ? QStringLiteral(" ") : v.at(i));
                if (i + 1 < v.size())
                    r += QLatin1Char(' ');
            }
            return r;
        });
        out.text = ToGbk(record);
        return out;
    }

    const QString barcode = Value(row, "条码");
    // 编码 is the row's own code; cut fields are sent only when that code differs from the barcode
    // and is found inside it.
    const QString cut = CutFields(barcode, Value(row, "编码"));
    QString quantity, time, tail;
    if (kind->recordKind == QLatin1String("RK")) {
        texts << Value(row, "入库单据") << Value(row, "入库仓库");
        quantity = Value(row, "入库数量");
        time = Value(row, "入库时间");
    } else if (kind->recordKind == QLatin1String("CK")) {
        texts << Value(row, "出库单据") << Value(row, "出库仓库");
        quantity = Value(row, "出库数量");
        time = Value(row, "出库时间");
        // In a CK record, the sale price follows the employee number as field 5.
        tail = QLatin1Char(',') + Value(row, "售价");
    } else if (kind->recordKind == QLatin1String("PD")) {
        texts << Value(row, "单号") << Value(row, "仓库");
        quantity = Value(row, "盘点库存");
        time = Value(row, "盘点时间");
    } else {
        // YK records carry three head values: the transfer number and both warehouses.
        texts << Value(row, "移库单号") << Value(row, "原仓库") << Value(row, "目的仓库");
        quantity = Value(row, "数量");
        time = Value(row, "移库时间");
    }
    // heads marks where the head values end in texts and the barcode begins.
    const int heads = int(texts.size());
    texts << barcode << Value(row, "员工编号");
    if (!cut.isEmpty())
        // fields 5 and 6 stay empty (the outbound price is field 5 already)
        tail += (kind->recordKind == QLatin1String("CK") ? QStringLiteral(",,") : QStringLiteral(",,,")) + cut;
    // Example RK record: "RK-doc-wh|barcode,quantity,time,employee" followed by the tail;
    // quantity, time and the CK price stay outside texts and are never Base64-encoded.
    build([&](const QStringList &v) {
        QString r = kind->recordKind;
        for (int i = 0; i < heads; ++i)
            r += QLatin1Char('-') + v.at(i);
        return r + QLatin1Char('|') + v.at(heads) + QLatin1Char(',') + quantity + QLatin1Char(',') + time
            + QLatin1Char(',') + v.at(heads + 1) + tail;
    });
    out.text = ToGbk(record);
    return out;
}

QByteArray PushPacketField(int seq, const PushRecord &record)
{
    // Example: seq 21 and text T give "C21RT,T\r"; seq 5 gives "C05RT,".
    return QByteArray("C") + QByteArray::number(seq).rightJustified(2, '0') + "RT," + record.text + '\r';
}

QByteArray PushFrame(const QString &serverName, int seq, const PushRecord &record, const QString &dataSet)
{
    QByteArray payload = "talk-" + ToGbk(TrimControl(serverName)) + FieldMark + "COMPUTER" + FieldMark
        + PushPacketField(seq, record) + FieldMark + dataSet.toLatin1();
    // The extra base64 field tells the peer to decode the record's text values.
    if (record.base64)
        payload += FieldMark + QByteArray("base64");
    return BuildFrame(payload, false);
}

int AckNumber(const QByteArray &frame)
{
    // Any frame that is not a talk frame with matching check digits gives -1.
    if (!frame.startsWith("talk") || !CheckDigitsMatch(frame, false))
        return -1;
    // Only the frame's end may follow the check part.
    const QList<QByteArray> pieces = SplitAtMark(frame, FrameMark);
    // The length check leaves no room for any bytes beyond the two pieces and their two marks.
    if (pieces.size() != 2 || frame.size() != pieces.at(0).size() + pieces.at(1).size() + 2 * FrameMark.size())
        return -1;
    const QList<QByteArray> fields = SplitAtMark(pieces.at(0), FieldMark);
    // The acknowledged number is the body's third field, at index 2, trimmed.
    if (fields.size() < 3)
        return -1;
    bool ok = false;
    const int n = fields.at(2).trimmed().toInt(&ok);
    return ok ? n : -1;
}

QString NewPushRunId()
{
    // The time in milliseconds and 32 random bits, both in base 36.
    const QString time = QString::number(QDateTime::currentMSecsSinceEpoch(), 36);
    const QString random = QString::number(QRandomGenerator::system()->generate(), 36);
    // Joined with a dot and upper-cased, so the id holds only letters, digits and one dot.
    return (time + QLatin1Char('.') + random).toUpper();
}

QString PushDataSetNumber(const QString &runId, qint64 index)
{
    // Numbering starts at 1: index 0 gives "<runId>-1".
    return runId + QLatin1Char('-') + QString::number(index + 1);
}

// ---------------------------------------------------------------------------

PeerPushClient::PeerPushClient(QObject *parent) : QObject(parent), socket_(new QTcpSocket(this))
{
    // All four timers are single-shot; each is restarted explicitly wherever it is needed.
    for (QTimer *t : {&resend_, &connectLimit_, &reconnect_, &giveUp_})
        t->setSingleShot(true);
    connect(socket_, &QTcpSocket::connected, this, &PeerPushClient::OnConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &PeerPushClient::OnReadyRead);
    // Every drop to UnconnectedState goes through OnUnconnected, whether from a failed connect, a
    // lost connection or an abort; closing_ marks the aborts this class makes itself.
    connect(socket_, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        if (s == QAbstractSocket::UnconnectedState)
            OnUnconnected();
    });
    connect(&resend_, &QTimer::timeout, this, &PeerPushClient::Send);
    connect(&connectLimit_, &QTimer::timeout, this, [this] {
        if (socket_->state() != QAbstractSocket::ConnectedState)
            socket_->abort(); // reported as a loss by the state change
    });
    connect(&reconnect_, &QTimer::timeout, this, &PeerPushClient::Connect);
    connect(&giveUp_, &QTimer::timeout, this, [this] {
        // The end reported reflects the state at give-up time: never connected, connected but
        // unanswered, or disconnected at that moment.
        Finish(!everConnected_ ? End::NoConnection
                               : (Connected() ? End::NoAnswer : End::ConnectionLost));
    });
}

PeerPushClient::~PeerPushClient()
{
    // closing_ keeps the abort's state change from finishing a run and emitting signals during
    // destruction.
    closing_ = true;
    socket_->abort();
}

bool PeerPushClient::Connected() const { return socket_->state() == QAbstractSocket::ConnectedState; }

bool PeerPushClient::Start(const QString &host, quint16 port, const QString &serverName,
                           const QList<PushRecord> &records)
{
    if (running_ || records.isEmpty())
        return false;
    // The rows equal the last run's when the counts match and every text and Base64 flag matches
    // in order.
    const bool sameRows = std::equal(records.cbegin(), records.cend(), records_.cbegin(), records_.cend(),
                                     [](const PushRecord &a, const PushRecord &b) {
                                         return a.text == b.text && a.base64 == b.base64;
                                     });
    // After a run that ended before its last answer (given up or stopped),
    // the same rows to the same peer go on under that run's numbers from the
    // record in flight, which the peer answers as a repetition where it took
    // it: a new run would send the rows that arrived once more.  That run's
    // connection is not used again either: an answer of it may still come.
    const bool resume = unfinished_ && sameRows && host == host_ && port == port_ && serverName == serverName_;
    // An open connection left by a completed run to the same host and port is reused; serverName
    // is not compared here and only goes into the frames.
    const bool samePeer = !unfinished_ && host == host_ && port == port_ && Connected();
    unfinished_ = false;
    host_ = host;
    port_ = port;
    serverName_ = serverName;
    records_ = records;
    // Example: ten rows given up after four answers leave index_ at 4 and acked_ at 4; the same
    // rows to the same peer then resume at the fifth record, data set runId-5.
    if (!resume) {
        runId_ = NewPushRunId();
        index_ = 0;
        acked_ = 0;
    }
    // The sequence restarts at 21 whether or not the run resumes.
    seq_ = 21;
    running_ = true;
    // everConnected_ is true here only for a reused connection; otherwise OnConnected sets it, so
    // a peer that is never reached ends as NoConnection.
    everConnected_ = samePeer;
    lostSinceProgress_ = false;
    buffer_.clear();
    // The give-up limit runs from the start, so it also covers the first connect.
    giveUp_.start(timing.giveUpMs);
    if (samePeer) {
        Send();
    } else {
        // closing_ around the abort keeps OnUnconnected from treating the old connection's end as
        // a loss in the new run.
        closing_ = true;
        socket_->abort();
        closing_ = false;
        Connect();
    }
    return true;
}

void PeerPushClient::Cancel()
{
    if (running_)
        Finish(End::Cancelled);
}

void PeerPushClient::Disconnect()
{
    // A running push keeps its connection; Cancel is the way to end one.
    if (running_)
        return;
    closing_ = true;
    socket_->abort();
    closing_ = false;
}

void PeerPushClient::Connect()
{
    // Called from Start and from reconnect_; it does nothing once the run has ended, or while the
    // socket is still connecting or connected.
    if (!running_ || socket_->state() != QAbstractSocket::UnconnectedState)
        return;
    buffer_.clear();
    socket_->connectToHost(host_, port_);
    // connectLimit_ aborts a connect that takes too long, and the abort comes back through
    // OnUnconnected as a loss.
    connectLimit_.start(timing.connectMs);
}

void PeerPushClient::OnConnected()
{
    connectLimit_.stop();
    if (!running_)
        return;
    everConnected_ = true;
    // A new connection is a new device at the peer: the record in flight
    // starts a data set again, under its own number.
    seq_ = 21;
    Send();
}

void PeerPushClient::OnUnconnected()
{
    // The per-connection timers and any partial buffer go with the connection, even when no run is
    // active.
    connectLimit_.stop();
    resend_.stop();
    buffer_.clear();
    if (closing_ || !running_)
        return;
    // The peer was never reached: no run.
    if (!everConnected_) {
        Finish(End::NoConnection);
        return;
    }
    // Only the first loss since the last answer restarts the give-up timer, so repeated failed
    // reconnects still end within giveUpMs of that loss.
    if (!lostSinceProgress_) {
        lostSinceProgress_ = true;
        giveUp_.start(timing.giveUpMs);
    }
    // reconnect_ retries after reconnectMs while the give-up timer keeps running.
    reconnect_.start(timing.reconnectMs);
}

void PeerPushClient::Send()
{
    if (!running_ || !Connected())
        return;
    // The current record goes out under seq_ with the data set number taken from index_; a resend
    // repeats exactly the same frame.
    socket_->write(PushFrame(serverName_, seq_, records_.at(index_), PushDataSetNumber(runId_, index_)));
    // Sending carries a 1-based record number.
    emit Sending(index_ + 1);
    // If no answer arrives within resendMs, the same frame is written again.
    resend_.start(timing.resendMs);
}

void PeerPushClient::OnReadyRead()
{
    buffer_ += socket_->readAll();
    while (running_ && !buffer_.isEmpty()) {
        const FrameTake t = TakeFrame(buffer_);
        if (t.status == FrameTake::Bad) {
            buffer_.clear(); // garbage: wait for the answer to the next send
            return;
        }
        // The bytes TakeFrame reports as used are dropped before the status is checked.
        buffer_.remove(0, t.bytesUsed);
        if (t.status == FrameTake::Incomplete)
            return;
        // An answer naming another number (a stale or repeated one) is ignored.
        if (AckNumber(t.frame) != NextPushSeq(seq_))
            continue;
        // Each accepted answer moves seq_ to the number it named, so the next record goes out
        // under that number.
        seq_ = NextPushSeq(seq_);
        ++acked_;
        ++index_;
        lostSinceProgress_ = false;
        // Every answer restarts the give-up limit and clears the lost-connection mark.
        giveUp_.start(timing.giveUpMs);
        emit Advanced(acked_);
        if (index_ >= records_.size()) {
            Finish(End::Done);
            return;
        }
        Send();
    }
}

void PeerPushClient::Finish(End end)
{
    running_ = false;
    // Any end other than Done marks the run unfinished, which lets Start resume the same rows.
    unfinished_ = end != End::Done;
    for (QTimer *t : {&resend_, &connectLimit_, &reconnect_, &giveUp_})
        t->stop();
    // A connection that is still up is left open; anything else is aborted without counting as a
    // loss.
    if (end != End::Done && socket_->state() != QAbstractSocket::ConnectedState) {
        closing_ = true;
        socket_->abort();
        closing_ = false;
    }
    // total is the run's record count; on a resume, acked_ also includes the earlier run's
    // answers.
    emit Finished(end, acked_, int(records_.size()));
}

QString PushEndText(const QString &mode, PeerPushClient::End end, int acknowledged, int total)
{
    // The counted tail is appended to the Cancelled, ConnectionLost and NoAnswer messages.
    const QString counted = QStringLiteral("已同步 %1 条数据（共 %2 条）").arg(acknowledged).arg(total);
    switch (end) {
    case PeerPushClient::End::Done:
        // A completed run shows its kind's done text; an unknown mode gives empty text.
        if (const PushKindInfo *k = FindPushKind(mode))
            return k->doneText;
        return QString();
    case PeerPushClient::End::Cancelled:
        return QStringLiteral("同步已取消，") + counted;
    case PeerPushClient::End::NoConnection:
        return kPushConnectFailed;
    case PeerPushClient::End::ConnectionLost:
        return QStringLiteral("与服务器的连接已断开，一分钟内没有重新连上，同步已停止，") + counted;
    case PeerPushClient::End::NoAnswer:
        return QStringLiteral("服务器一分钟没有应答（请确认服务器名称是否与对方一致），同步已停止，") + counted;
    }
    return QString();
}

// ---------------------------------------------------------------------------

PeerPushRun::PeerPushRun(PeerPushState &state, PeerPushUi ui, QObject *parent)
    : QObject(parent), state_(state), ui_(std::move(ui))
{
    // The status goes to both the window and the source, and SyncSeq follows the client's sequence
    // at each send.
    connect(&client_, &PeerPushClient::Sending, this, [this](int n) {
        const QString text = QStringLiteral("发送数据： %1").arg(n);
        if (ui_.status)
            ui_.status(text);
        if (source_.setStatus)
            source_.setStatus(text);
        state_.SyncSeq = client_.Seq();
    });
    connect(&client_, &PeerPushClient::Advanced, this, [this](int count) {
        state_.SyncCount = count;
        state_.SyncSeq = client_.Seq();
    });
    connect(&client_, &PeerPushClient::Finished, this, &PeerPushRun::OnFinished);
}

void PeerPushRun::StartPeerSync(const PeerPushSource &source)
{
    // Any lookup in progress is ended before the checks below, even when the push is then refused.
    if (EndLookup)
        EndLookup();
    const PushKindInfo *kind = FindPushKind(source.mode);
    if (!kind)
        return;
    // SyncMode "0" means no push is active; any other mode, or a running client, refuses with
    // kPushBusy.
    if (state_.SyncMode != QLatin1String("0") || client_.Running()) {
        ui_.inform(kPushBusy);
        return;
    }
    const PeerAddress peer = Address ? Address() : PeerAddress{};
    bool portOk = false;
    const uint port = TrimControl(peer.port).toUInt(&portOk);
    const QString host = TrimControl(peer.host);
    // The port must parse as a whole number from 1 to 65535 and the host must not be blank;
    // otherwise the connect-failed message is shown.
    if (!portOk || port == 0 || port > 65535 || host.isEmpty()) {
        ui_.inform(kPushConnectFailed);
        return;
    }
    // runQuery may refuse without a message, and a missing forEachRow counts as a failed read.
    if (source.runQuery && !source.runQuery())
        return;
    // The run sends what the window shows now: its rows, read once.
    QList<PushRecord> records;
    const bool price = PriceRight && PriceRight();
    const bool read = source.forEachRow && source.forEachRow([&](const QSqlRecord &row) {
        records << BuildPushRecord(source.mode, row, price);
        return true;
    });
    if (!read)
        return;
    if (records.isEmpty()) {
        ui_.inform(kPushNothing);
        return;
    }
    if (!ui_.ask(kPushAsk))
        return;
    // source_ is set before Start, because Start may send at once on a reused connection and the
    // Sending handler writes through source_.setStatus.
    source_ = source;
    if (!client_.Connected() && source_.setStatus)
        source_.setStatus(QStringLiteral("正在连接服务器"));
    if (source_.setGridEnabled)
        source_.setGridEnabled(false);
    // Count and sequence are reset, and SyncMode set, before Start; the set mode keeps any later
    // StartPeerSync refused until OnFinished resets it to "0".
    state_.SyncCount = 0;
    state_.SyncSeq = 21;
    state_.SyncMode = source.mode;
    client_.Start(host, quint16(port), peer.serverName, records);
    // started runs only if the client is still running after Start.
    if (ui_.started && client_.Running())
        ui_.started();
}

void PeerPushRun::OnFinished(PeerPushClient::End end, int acknowledged, int total)
{
    // "0" frees SyncMode for the next push, while SyncCount keeps the answered count.
    state_.SyncMode = QStringLiteral("0");
    state_.SyncCount = acknowledged;
    if (ui_.status)
        ui_.status(QString());
    if (source_.setStatus)
        source_.setStatus(QString());
    if (source_.setGridEnabled)
        source_.setGridEnabled(true);
    // source_ is emptied before the message and the ended callback, which receive the finished
    // source's mode and the source itself.
    const PeerPushSource ended = std::exchange(source_, PeerPushSource{});
    ui_.inform(PushEndText(ended.mode, end, acknowledged, total));
    if (ui_.ended)
        ui_.ended(ended);
}

} // namespace vkt
