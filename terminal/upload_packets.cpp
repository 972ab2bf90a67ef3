#include "upload_packets.h"

#include "core/gbk.h"
#include "core/session.h"
#include "core/text_helpers.h"
#include "documents/document_posting.h"
#include "documents/line_set_posting.h"
#include "terminal/keystrokes.h"
#include "terminal/master_data_upload.h"
#include "terminal/skipped_records.h"
#include "core/terminal_frame.h"
#include "db/own_write_lock.h"
#include "db/wal_syncer.h"
#include "terminal/upload_record.h"
#include "terminal/upload_timeline.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QMap>
#include <algorithm>
#include <utility>
#include <QRegularExpression>

namespace vkt {

SequenceDecision DecideSequence(const PacketSequence &now, int p, std::optional<bool> storedRepeat)
{
    SequenceDecision d;
    d.after = now;
    if (p > 20) {
        if (storedRepeat.has_value())
            d.isNew = !*storedRepeat;
        else
            d.isNew = now.state == QLatin1String("0") || p == 21;
        d.after = {QStringLiteral("1"), 1};
        return d;
    }
    if (p != now.next)
        return d; // a repetition: nothing changes
    d.isNew = true;
    if (now.next == 1)
        d.after = {QStringLiteral("1"), 2};
    else
        d.after.next = now.next == 20 ? 1 : p + 1;
    return d;
}

PacketHeader ParsePacketField(const QByteArray &field)
{
    PacketHeader h;
    const auto digit = [&field](qsizetype i) { return field.size() > i && field[i] >= '0' && field[i] <= '9'; };
    if (digit(1) && digit(2)) {
        // Two digits, as every terminal sends them: read without the pattern.
        h.numberOk = true;
        h.packetNo = (field[1] - '0') * 10 + (field[2] - '0');
    } else {
        static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
        const QString num = QString::fromLatin1(field.mid(1, 2));
        if (number.match(num).hasMatch()) {
            h.numberOk = true;
            h.packetNo = num.toInt();
        }
    }
    h.realTime = field.size() >= 5 && field[3] == 'R' && field[4] == 'T';
    if (field.size() > 7)
        h.record = field.mid(6, field.size() - 7);
    return h;
}

// ---- the record ----

ApplyOutcome DocumentLineApplier::ApplyUploadRecord(const QString &record, bool base64)
{
    LoginSession &s = session_;
    DbGateway &db = s.Db();
    const SplitRecord split = SplitUploadRecord(record);
    const QString kind = split.kind;
    if (!deferredKind_.isEmpty() && kind != deferredKind_) {
        // The waiting lines go first: this record may read or move what they move.
        const ApplyOutcome o = FlushLines();
        if (o.kind == ApplyOutcome::Failed)
            return o;
    }

    if (KeyboardMode || kind == QLatin1String("PS")) {
        const QString text = TrimControl(split.fields.value(0)) + QLatin1Char('\n');
        if (TypableLength(text, &s.Log())) {
            if (TypeKeys)
                TypeKeys(text);
            else
                QueueKeystrokes(text, &s.Log());
        }
    }

    auto fromMaster = [](const MasterDataResult &r) {
        ApplyOutcome o;
        if (r.outcome == MasterDataResult::Failed)
            o = {ApplyOutcome::Failed, r.error};
        return o;
    };
    if (kind == QLatin1String("UDKH"))
        return fromMaster(ApplyCustomerUpload(s, base64, split.commaText));
    if (kind == QLatin1String("UDStore"))
        return fromMaster(ApplyWarehouseUpload(s, false, split.commaText));

    const UploadLine l = ReadUploadLine(split, base64);
    if (kind == QLatin1String("UD")) {
        const MasterDataResult r = ApplyProductUpload(s, l.productValues);
        if (r.outcome == MasterDataResult::NothingToWrite)
            return {ApplyOutcome::NothingWritten, QString()};
        return fromMaster(r);
    }

    const bool isRK = kind == QLatin1String("RK"), isCK = kind == QLatin1String("CK"),
               isPD = kind == QLatin1String("PD"), isYK = kind == QLatin1String("YK"),
               isYD = kind == QLatin1String("YD");
    if (!(isRK || isCK || isPD || isYK || isYD))
        return {}; // PS and unknown kinds post nothing
    const QString code = isYD ? l.barcode : s.BarcodeToCodeWith(l.lengthText, l.startText, l.barcode);
    if (DeferLines) {
        // Nothing is read here: the set reads the prices and the stock of
        // all its lines at once.
        deferredKind_ = kind;
        if (isRK)
            inbound_ << InboundLine{l.barcode, code, l.quantityText, l.time, l.warehouse, l.document, l.employee};
        else if (isCK)
            outbound_ << OutboundLine{l.barcode,  code,       l.quantityText, l.time,
                                      l.warehouse, l.document, l.employee,     l.priceText,
                                      l.field6Text, 0,          0,              l.customer};
        else if (isPD)
            stocktake_ << StocktakeLine{l.barcode, code, l.warehouse, l.document, l.quantityText, l.time, l.employee};
        else if (isYK)
            transfer_ << TransferLine{l.barcode, code,           l.warehouse, l.targetWarehouse,
                                      l.document, l.quantityText, l.time,      l.employee};
        else
            check_ << CheckLine{l.barcode, l.document, l.quantityText, l.time, l.employee};
        return {};
    }
    // Only what the posting uses is read: each read is a round trip.  The
    // prices and the old stock (for the low-stock line) go into an outbound
    // line; the other kinds move stock relative to the stored rows.
    const ProductPrices prices = isCK ? ReadProductPrices(db, code) : ProductPrices{};
    StockRow stock;
    if (isCK) {
        QString error;
        stock = ReadStockRow(db, code, l.warehouse, &error);
        if (!error.isEmpty())
            return {ApplyOutcome::Failed, error};
    }

    PostingResult r;
    CommLog *log = &s.Log();
    if (isRK) {
        r = PostInboundLine(db, log, {l.barcode, code, l.quantityText, l.time, l.warehouse, l.document, l.employee}, {});
    } else if (isCK) {
        OutboundLine line{l.barcode,  code,       l.quantityText, l.time,
                          l.warehouse, l.document, l.employee,     l.priceText,
                          l.field6Text, prices.salePrice, prices.costPrice, l.customer};
        OutboundOptions o;
        o.customerInKey = true;
        o.warnLowStock = true;
        o.stockRow = stock;
        r = PostOutboundLine(db, log, line, o);
    } else if (isPD) {
        r = PostStocktakeLine(db, log, {l.barcode, code, l.warehouse, l.document, l.quantityText, l.time, l.employee}, {});
    } else if (isYK) {
        r = PostTransferLine(db, log,
                             {l.barcode, code, l.warehouse, l.targetWarehouse, l.document, l.quantityText, l.time,
                              l.employee},
                             {});
    } else {
        r = PostCheckLine(db, log, {l.barcode, l.document, l.quantityText, l.time, l.employee}, {});
    }
    if (!r.ok)
        return {ApplyOutcome::Failed, r.error};
    return {};
}

ApplyOutcome DocumentLineApplier::FlushLines()
{
    if (deferredKind_.isEmpty())
        return {};
    DbGateway &db = session_.Db();
    CommLog *log = &session_.Log();
    LineSetResult r;
    if (!inbound_.isEmpty()) {
        r = PostInboundLineSet(db, log, inbound_, QuantityRule::Upload);
    } else if (!outbound_.isEmpty()) {
        // The upload's outbound lines never merge (a customer in the key
        // only decides which line a merge adds to), and their customer is
        // never empty: the set writes them as the line by line posting.
        QStringList codes;
        for (const OutboundLine &line : std::as_const(outbound_))
            codes << line.productCode;
        QString error;
        const std::map<QString, ProductPrices> prices = ReadProductPriceSet(db, codes, &error);
        if (!error.isEmpty()) {
            r.ok = false;
            r.error = error;
        } else {
            for (OutboundLine &line : outbound_) {
                const auto p = prices.find(line.productCode);
                if (p != prices.end()) {
                    line.listSalePrice = p->second.salePrice;
                    line.costPrice = p->second.costPrice;
                }
            }
            OutboundSetOptions o;
            o.warnLowStock = true;
            r = PostOutboundLineSet(db, log, outbound_, o);
        }
    } else if (!stocktake_.isEmpty()) {
        r = PostStocktakeLineSet(db, log, stocktake_, QuantityRule::Upload);
    } else if (!transfer_.isEmpty()) {
        r = PostTransferLineSet(db, log, transfer_, QuantityRule::Upload);
    } else if (!check_.isEmpty()) {
        r = PostCheckLineSet(db, log, check_, QuantityRule::Upload);
    }
    DropLines();
    if (!r.ok)
        return {ApplyOutcome::Failed, r.error};
    return {};
}

void DocumentLineApplier::DropLines()
{
    deferredKind_.clear();
    inbound_.clear();
    outbound_.clear();
    stocktake_.clear();
    transfer_.clear();
    check_.clear();
}

namespace {
// A packet's savepoint; none in a batch's optimistic first run, which is
// undone whole when anything in it fails.
class PacketSavepoint {
public:
    PacketSavepoint(DbGateway &db, bool real)
    {
        if (real)
            sp_.emplace(db);
    }
    bool Active() const { return !sp_ || sp_->Active(); }
    bool Release() { return !sp_ || sp_->Release(); }

private:
    std::optional<DbSavepoint> sp_;
};
} // namespace

// ---- the packets ----

// The database thread: a session of its own (its connection, its log, its
// connection monitor) and an applier over it.  Both are made and ended on
// the thread, as Qt SQL wants of a connection.
struct UploadReceiver::DbThread {
    QThread thread;
    QObject *anchor = nullptr; // lives on the thread: batches are queued to it
    std::unique_ptr<LoginSession> session;
    std::unique_ptr<DocumentLineApplier> applier;
    // SQLite: syncs the log for the answers, while the thread goes on with
    // the next batch.  Made and ended on the thread with the connection.
    std::unique_ptr<WalSyncer> syncer;
    DbConnectParams params;
    QStringList typed; // keyboard-mode texts of the running batch
};

UploadReceiver::UploadReceiver(LoginSession &session, TerminalServer &server)
    : Applier(session), session_(session), server_(server)
{
    session_.SetSideConnectionCloser(this, [this] {
        if (!thread_)
            return;
        // The thread takes no next batch itself: the connection stays closed
        // until the GUI thread sends the next one.
        {
            std::lock_guard<std::mutex> lock(queue_);
            chain_ = false;
        }
        // Behind a batch that is out, which ends first.
        DbThread *t = thread_.get();
        QMetaObject::invokeMethod(
            t->anchor,
            [t] {
                // Its sync answers what it was asked while the log is still
                // there: once the program's own connection closes too, it is
                // gone, and a sync that finds none fails for good.
                t->syncer.reset();
                t->session->Db().Close();
            },
            Qt::BlockingQueuedConnection);
    });
}

UploadReceiver::~UploadReceiver()
{
    session_.SetSideConnectionCloser(this, nullptr);
    {
        std::lock_guard<std::mutex> lock(queue_);
        chain_ = false;
    }
    if (!thread_)
        return;
    // A batch still out runs to its end first (it is queued before this);
    // its answer is dropped with context_.
    DbThread *t = thread_.get();
    QMetaObject::invokeMethod(
        t->anchor,
        [t] {
            t->syncer.reset();
            t->applier.reset();
            t->session.reset();
            delete t->anchor;
        },
        Qt::BlockingQueuedConnection);
    t->thread.quit();
    t->thread.wait();
}

namespace {
bool Persisted(const QString &deviceKey)
{
    // Peer servers are registered by address and port, which change with
    // every connection: their sequence is not worth keeping.
    return deviceKey != QLatin1String("COMPUTER") && !deviceKey.startsWith(QLatin1String("COMPUTER:"));
}

QString Now()
{
    // Once a batch, and the local time's look-up costs more than the batch's
    // own statement: the text is made again only when the second changes.
    thread_local qint64 second = -1;
    thread_local QString text;
    const qint64 now = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (now != second) {
        text = QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        second = now;
    }
    return text;
}

// A count as DEVSEQ keeps it: the small ones, which every batch writes for
// every device, made once.
QString CountText(int n)
{
    static const QList<QString> small = [] {
        QList<QString> texts;
        for (int i = 0; i < 100; ++i)
            texts << QString::number(i);
        return texts;
    }();
    return n >= 0 && n < small.size() ? small.at(n) : QString::number(n);
}

// What tells two records apart: the record's bytes and how it was sent.
QString RecordDigest(const PacketHeader &h, bool base64)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(h.realTime ? QByteArrayView("RT") : QByteArrayView("NR"));
    hash.addData(base64 ? QByteArrayView("b64|") : QByteArrayView("txt|"));
    hash.addData(h.record);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

PacketSequence UploadReceiver::Load(const QString &deviceId, bool persisted)
{
    auto it = seqs_.constFind(deviceId);
    if (it != seqs_.cend())
        return *it;
    PacketSequence seq;
    if (persisted) {
        DbResult r = work_->Db().Exec(
            QStringLiteral("SELECT NextPacketNo, DeviceState, DataSet, Applied, Position FROM DEVSEQ WHERE DeviceId = ?"),
            {deviceId});
        if (!r.Ok())
            return seq; // read again with the next packet
        if (r.Next()) {
            seq = {r.Text(QStringLiteral("DeviceState")), r.Text(QStringLiteral("NextPacketNo")).toInt()};
            progress_[deviceId] = {r.Text(QStringLiteral("DataSet")), r.Text(QStringLiteral("Applied")).toInt(),
                                   r.Text(QStringLiteral("Position")).toInt()};
        }
    }
    seqs_.insert(deviceId, seq);
    return seq;
}

bool UploadReceiver::SaveSequence(const QString &deviceId, const PacketSequence &seq, const DataSetProgress &p)
{
    DbGateway &db = work_->Db();
    const QVariantList values{QString::number(seq.next), seq.state, p.dataSet, QString::number(p.applied),
                              QString::number(p.position), Now(), deviceId};
    DbResult r = db.Exec(QStringLiteral("UPDATE DEVSEQ SET NextPacketNo = ?, DeviceState = ?, DataSet = ?, Applied = ?, "
                                        "Position = ?, LastTime = ? WHERE DeviceId = ?"),
                         values);
    if (!r.Ok())
        return false;
    if (r.RowsAffected() > 0)
        return true;
    return db.Exec(QStringLiteral("INSERT INTO DEVSEQ (NextPacketNo, DeviceState, DataSet, Applied, Position, LastTime, "
                                  "DeviceId) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   values)
        .Ok();
}

bool UploadReceiver::SaveDataSet(const QString &deviceKey, const QString &dataSet)
{
    DbGateway &db = work_->Db();
    // Every new packet with a data-set number comes here: the row is
    // written where it stands and made only where none did, rather than
    // read first (a statement with rows to read takes Qt's slower path).
    const QString now = Now();
    DbResult updated =
        db.Exec(QStringLiteral("UPDATE CACHE SET DataNO = ?, LastTime = ? WHERE MachMAC = ?"), {dataSet, now, deviceKey});
    bool ok = updated.Ok();
    if (ok && updated.RowsAffected() == 0)
        ok = db.Exec(QStringLiteral("INSERT INTO CACHE (MachMAC, DataNO, LastTime) VALUES (?, ?, ?)"), {deviceKey, dataSet, now})
                 .Ok();
    if (!ok)
        work_->Log().Add(QStringLiteral("Warn|Update DataNO. Fail"));
    return ok;
}

std::optional<QString> UploadReceiver::StoredDigest(const QString &deviceId, int position)
{
    DbGateway &db = work_->Db();
    PacketSavepoint read(db, careful_);
    DbResult r = db.Exec(QStringLiteral("SELECT Digest FROM DEVPOS WHERE DeviceId = ? AND Position = ?"), {deviceId, position});
    if (!r.Ok() || !read.Release())
        return std::nullopt;
    return r.Next() ? r.Text(QStringLiteral("Digest")) : QString();
}

bool UploadReceiver::SaveDigest(const QString &deviceId, const DigestWrite &w)
{
    DbGateway &db = work_->Db();
    if (w.dropAll && !db.Exec(QStringLiteral("DELETE FROM DEVPOS WHERE DeviceId = ?"), {deviceId}).Ok())
        return false;
    if (w.dropAfter
        && !db.Exec(QStringLiteral("DELETE FROM DEVPOS WHERE DeviceId = ? AND Position > ?"), {deviceId, w.position}).Ok())
        return false;
    if (w.digest.isEmpty())
        return true;
    if (w.mayExist && !w.dropAll) {
        DbResult r = db.Exec(QStringLiteral("UPDATE DEVPOS SET Digest = ? WHERE DeviceId = ? AND Position = ?"),
                             {w.digest, deviceId, w.position});
        if (!r.Ok())
            return false;
        if (r.RowsAffected() > 0)
            return true;
    }
    return db.Exec(QStringLiteral("INSERT INTO DEVPOS (DeviceId, Position, Digest) VALUES (?, ?, ?)"),
                   {deviceId, w.position, w.digest})
        .Ok();
}

QByteArray UploadReceiver::AckFrame(const QString &deviceId, int next, bool fromApp) const
{
    // One answer a line: built in one buffer.
    const QByteArray id = ToGbk(deviceId);
    QByteArray payload;
    payload.reserve(4 + 2 * FieldMark.size() + id.size() + 2);
    payload += "talk";
    payload += FieldMark;
    payload += id;
    payload += FieldMark;
    if (next >= 0 && next <= 99) {
        payload += char('0' + next / 10);
        payload += char('0' + next % 10);
    } else {
        payload += QByteArray::number(next);
    }
    return BuildFrame(payload, fromApp);
}

struct UploadReceiver::Batch {
    struct Undo {
        QString deviceId;
        bool persisted;
        PacketSequence seq;
        bool hadProgress;
        DataSetProgress progress;
    };
    enum Outcome { Committed, Locked, Failed };
    QList<Pending> work; // first: a batch starts from its packets alone
    Outcome outcome = Failed;
    bool staleRead = false; // Locked by a read left open on our own connection
    bool ownLock = false;   // Locked by a long write of the program's own, past the bound
    AckList acks;
    QStringList logLines;  // once committed
    QStringList threadLog; // the database thread's log lines, whatever came of the batch
    QList<Undo> undo;
    QStringList plain;     // plain records, kept once committed
    QStringList typed;     // keyboard-mode texts, typed on the GUI thread
    QList<QPair<int, PacketSequence>> registry; // what the device list shows once committed
    // The persisted devices whose sequence moved: written in one statement
    // at the end of the batch, inside its transaction.
    QMap<QString, QPair<PacketSequence, DataSetProgress>> sequences;
    bool sequencesAtEnd = true;
    bool runFailed = false; // a packet of the optimistic run failed
    // The thread did not take the next batch: the GUI thread sends it.
    bool handBack = false;
    QStringList succeeded;  // "device|packet" taken: their failures end with the commit
    int skipped = 0;        // records kept in SKIPREC instead of applied
    // The database thread lost its connection and could not open it again.
    bool lost = false;
    QString lostError;
    // Its connection was found gone at its first statement, before anything
    // of it ran: ended while it sat idle (the database server restarted).
    bool deadAtStart = false;
    int tl = -1; // its record in the bench's timeline
};

void UploadReceiver::ReceiveUploadPacket(RequestContext &rq)
{
    Pending p;
    p.header = ParsePacketField(rq.RawField(2));
    if (!p.header.numberOk)
        throw RequestError("upload packet without a packet number: " + rq.Field(2).toStdString());
    p.socket = rq.socket;
    p.fromApp = rq.fromApp;
    p.index = rq.deviceIndex;
    p.deviceId = server_.Registry.DeviceIds.value(rq.deviceIndex);
    p.deviceKey = rq.deviceKey;
    p.dataSet = rq.fields.size() >= 4 ? TrimControl(rq.fields.at(3)) : QString();
    p.base64 = rq.fields.size() >= 5 && TrimControl(rq.fields.at(4)) == QLatin1String("base64");
    // Every peer server comes as "COMPUTER": one row of the last data set
    // for all of them would let one server's record overwrite another's
    // before that one resends its record in flight, which then went in
    // twice.  A push numbers its records "<run>-<n>": each run keeps its own.
    if (p.deviceKey == QLatin1String("COMPUTER")) {
        const qsizetype dash = p.dataSet.lastIndexOf(QLatin1Char('-'));
        if (dash > 0)
            p.deviceKey += QLatin1Char(':') + p.dataSet.left(dash);
    }
    if (UploadTimeline *tl = UploadTimeline::Active().load(std::memory_order_acquire))
        p.tl = tl->AddPacket(p.deviceId);
    // Copied before the lock and the old copy freed after it: the database
    // thread waits on that lock to take its next batch.
    Settings now = SessionSettings();
    bool idle;
    {
        std::lock_guard<std::mutex> lock(queue_);
        pending_ << std::move(p);
        std::swap(settings_, now);
        idle = !inFlight_;
    }
    if (idle && !flushQueued_) {
        if (thread_ && !retryQueued_) {
            // The database thread starts on this packet at once, while this
            // turn reads the other terminals' packets; those form the next
            // batch, which the thread takes itself.  Its work and this
            // thread's reading then overlap instead of following each other.
            Flush();
            return;
        }
        flushQueued_ = true;
        // The packets that arrive in this turn of the event loop go in one
        // commit.
        QMetaObject::invokeMethod(&context_, [this] { Flush(); }, Qt::QueuedConnection);
    }
}

UploadReceiver::Settings UploadReceiver::SessionSettings() const
{
    return {session_.Db().Params(), session_.ColumnCaptions, session_.CustomerColumnNames,
            session_.PriceRight,     session_.PostingRefusal, session_.CurrentEmployee,
            session_.BarcodeLength,  session_.BarcodeStart,   Applier.KeyboardMode,
            session_.DbConnected == 1, LogRestartBytes};
}

std::shared_ptr<UploadReceiver::Batch> UploadReceiver::TakeBatch()
{
    auto batch = std::make_shared<Batch>();
    batch->work = std::exchange(pending_, {});
    if (UploadTimeline *tl = UploadTimeline::Active().load(std::memory_order_acquire))
        batch->tl = tl->AddBatch(batch->work);
    if (settings_.params.kind == DbKind::Mssql) {
        // Another server on the same database moves the same stock rows: both
        // lock them in the order of the barcodes, so that their batches never
        // wait for each other crosswise.  A device's packets keep their
        // order: they sort by the device's first packet.
        QHash<QString, QByteArray> keys;
        for (const Pending &p : batch->work)
            if (!keys.contains(p.deviceId))
                keys.insert(p.deviceId, p.header.record.mid(p.header.record.indexOf('|') + 1));
        std::stable_sort(batch->work.begin(), batch->work.end(), [&keys](const Pending &a, const Pending &b) {
            return keys.value(a.deviceId) < keys.value(b.deviceId);
        });
    }
    return batch;
}

void UploadReceiver::Flush()
{
    flushQueued_ = false;
    CommLog &log = session_.Log();
    std::unique_lock<std::mutex> lock(queue_);
    if (inFlight_ || pending_.isEmpty())
        return; // the batch out takes the next one when it is back
    if (session_.DbConnected != 1) {
        pending_.clear();
        lock.unlock();
        log.Add(QStringLiteral("Warn|Database Connect Failed"));
        return;
    }
    if (!server_.IsListening()) {
        // Stopped for a restore, whose nested waits run this: the database
        // may be the one a failing restore throws away, and the sequences
        // would still say its lines were taken.  Their connections are
        // closed, so nothing is answered: the terminals send them again to
        // the database in use once the server listens.
        const qsizetype dropped = std::exchange(pending_, {}).size();
        lock.unlock();
        lockWarned_ = false;
        log.Add(QStringLiteral("Warn|Upload packets not taken while the terminal service is stopped: %1, sent again")
                    .arg(dropped));
        return;
    }
    settings_ = SessionSettings();
    const Settings now = settings_;
    std::shared_ptr<Batch> batch = TakeBatch();
    if (now.params.kind == DbKind::Access && now.params.file == QLatin1String(":memory:")) {
        // A database in memory has no second connection: the batch runs here.
        lock.unlock();
        RunBatch(session_, Applier, *batch);
        FinishBatch(*batch);
        return;
    }
    inFlight_ = true;
    chain_ = true;
    lock.unlock();
    if (!thread_) {
        thread_ = std::make_unique<DbThread>();
        DbThread *t = thread_.get();
        t->thread.setObjectName(QStringLiteral("vkt-uploads-db"));
        t->thread.start();
        t->anchor = new QObject;
        t->anchor->moveToThread(&t->thread);
        QMetaObject::invokeMethod(
            t->anchor,
            [t] {
                t->session = std::make_unique<LoginSession>();
                t->session->Db().SetBeside(true);
                t->applier = std::make_unique<DocumentLineApplier>(*t->session);
                t->applier->TypeKeys = [t](const QString &text) { t->typed << text; };
            },
            Qt::BlockingQueuedConnection);
    }
    QMetaObject::invokeMethod(
        thread_->anchor, [this, batch, now] { RunOnThread(batch, now); }, Qt::QueuedConnection);
}

std::function<void(bool)> UploadReceiver::AnswerWhenDurable(AckList acks, int timelineBatch)
{
    return [this, alive = QPointer<QObject>(&context_), acks = std::move(acks), &log = session_.Log(),
            timelineBatch](bool ok) {
        if (!alive)
            return;
        UploadTimeline *tl = UploadTimeline::Active().load(std::memory_order_acquire);
        if (tl)
            tl->Mark(timelineBatch, &UploadTimeline::Batch::answerRun);
        if (!ok) {
            // After a failed sync no later one confirms anything (the
            // terminals' resends included): said once, not for every batch.
            if (!std::exchange(diskFailed_, true))
                log.Add(QStringLiteral("Warn|Upload not acknowledged: the disk did not confirm the write; no upload "
                                       "is acknowledged any more until the program is restarted"));
            return;
        }
        // Out now, not at the socket's next turn of the event loop.
        for (const auto &ack : acks)
            if (ack.first && ack.first->state() == QAbstractSocket::ConnectedState)
                SendNow(ack.first, ack.second);
        if (tl)
            tl->Mark(timelineBatch, &UploadTimeline::Batch::answerDone);
    };
}

void UploadReceiver::RunOnThread(std::shared_ptr<Batch> batch, const Settings &now)
{
    DbThread *t = thread_.get();
    UploadTimeline *tl = UploadTimeline::Active().load(std::memory_order_acquire);
    if (tl)
        tl->Mark(batch->tl, &UploadTimeline::Batch::start);
    LoginSession &w = *t->session;
    w.ColumnCaptions = now.captions;
    w.CustomerColumnNames = now.customerColumns;
    w.PriceRight = now.priceRight;
    w.PostingRefusal = now.refusal;
    w.CurrentEmployee = now.employee;
    w.BarcodeLength = now.barcodeLength;
    w.BarcodeStart = now.barcodeStart;
    w.LoggedIn = true;
    t->applier->KeyboardMode = now.keyboard;
    t->typed.clear();
    // A connection lost in an earlier batch, or the server's database moved: open it (again).
    if (w.DbConnected != 1 || !w.Db().IsOpen() || t->params != now.params) {
        QString error;
        if (t->params != now.params)
            t->syncer.reset(); // it syncs the old file's log: what it was asked is answered first
        t->params = now.params;
        w.DbConnected = w.Db().Open(now.params, &error) ? 1 : 0;
        if (w.DbConnected != 1) {
            batch->lost = true;
            batch->lostError = error;
        }
    }
    if (!t->syncer && w.DbConnected == 1 && now.params.kind == DbKind::Access
        && now.params.file != QLatin1String(":memory:")) {
        t->syncer = std::make_unique<WalSyncer>(now.params.file, &context_);
        if (LogSync)
            t->syncer->SetSyncFunction(LogSync);
    }
    if (w.DbConnected == 1) {
        // This connection commits upload batches only, each answered after
        // the syncer's sync: it stays without the disk wait, rather than
        // switching it off and on again (a pragma prepared afresh each time)
        // around every batch.
        w.Db().SetCommitWaitsForDisk(false);
        RunBatch(w, *t->applier, *batch, &t->typed);
    }
    if (tl)
        tl->Mark(batch->tl, &UploadTimeline::Batch::commitEnd);
    // Lost during the batch: nothing of it is answered, and a connection
    // that comes back at once takes the resends.  One found gone at the
    // batch's first statement was ended while it sat idle (the database
    // server restarted at night): on the connection opened again the batch
    // runs at once (once), so its packets are answered now instead of the
    // terminals waiting out their timeout in silence.
    for (int attempt = 1; w.DbConnected != 1 && !batch->lost; ++attempt) {
        w.Monitor().TestConnect().stop();
        QString error;
        if (!w.Db().Reopen(&error)) {
            batch->lost = true;
            batch->lostError = error;
            break;
        }
        w.DbConnected = 1;
        w.Log().Add(QStringLiteral("Warn|Reconnect OK ..."));
        if (!batch->deadAtStart || attempt > 1)
            break;
        const int timeline = batch->tl;
        *batch = Batch{std::move(batch->work)};
        batch->tl = timeline;
        t->typed.clear();
        w.Db().SetCommitWaitsForDisk(false);
        RunBatch(w, *t->applier, *batch, &t->typed);
    }
    batch->threadLog = w.Log().TakeLines();
    const bool committed = batch->outcome == Batch::Committed && w.DbConnected == 1;
    // Typed only with the records kept: a batch undone comes again, and is typed then.
    batch->typed = std::exchange(t->typed, {});
    if (!committed)
        batch->typed.clear();
    // SQLite: the answers wait for the sync below, not for the GUI thread.
    AckList acks;
    if (committed && t->syncer)
        acks = std::exchange(batch->acks, {});
    if (!committed)
        batch->handBack = true;
    // Its log lines and device states go before its answers: both are
    // queued to the GUI thread, this one first.
    QMetaObject::invokeMethod(&context_, [this, batch] { FinishBatch(*batch); }, Qt::QueuedConnection);
    if (!acks.isEmpty()) {
        // A line is acknowledged only once the disk has it: a terminal that
        // gets no answer sends the packet again, and the sequence answers it
        // then.  One sync answers every batch committed before it began.
        if (tl)
            tl->Mark(batch->tl, &UploadTimeline::Batch::syncAsked);
        t->syncer->Request(AnswerWhenDurable(std::move(acks), batch->tl));
    }
    if (!committed)
        return; // the GUI thread decides what comes next
    // Between this batch and the next, which then starts the log afresh.
    w.Db().CheckpointWhenLogOver(now.logBytes);
    std::shared_ptr<Batch> next;
    Settings nextSettings;
    {
        std::lock_guard<std::mutex> lock(queue_);
        if (pending_.isEmpty()) {
            inFlight_ = false;
        } else if (chain_ && settings_.connected) {
            nextSettings = settings_;
            next = TakeBatch();
            if (tl && next->tl >= 0) {
                std::lock_guard<std::mutex> tlock(tl->m);
                tl->batches[size_t(next->tl)].chained = true;
            }
        } else {
            // Closed for a restore, or the server lost its database: the
            // GUI thread sends (or drops) what waits.
            QMetaObject::invokeMethod(
                &context_,
                [this] {
                    {
                        std::lock_guard<std::mutex> lock(queue_);
                        inFlight_ = false;
                    }
                    Flush();
                },
                Qt::QueuedConnection);
        }
    }
    // Queued, not run here: the GUI thread's calls to the thread (closing
    // the connection for a restore) come between two batches.
    if (next)
        QMetaObject::invokeMethod(
            t->anchor, [this, next, nextSettings] { RunOnThread(next, nextSettings); }, Qt::QueuedConnection);
}

void UploadReceiver::RunBatch(LoginSession &work, DocumentLineApplier &applier, Batch &batch, QStringList *typed)
{
    work_ = &work;
    DbGateway &db = work.Db();
    CommLog &log = work.Log();
    // Without the one-row-per-device index the upsert cannot run: each
    // packet writes its own sequence as it always did.
    batch.sequencesAtEnd = work.PostingRefusal.isEmpty();
    careful_ = typed == nullptr;
    typed_ = typed;
    const qsizetype typedBefore = typed ? typed->size() : 0;
    bool committed = false;
    bool locked = false;
    // On the database thread a lock held by one of the program's own long
    // writes is waited for until it is let go (OwnWriteLock), not polled.
    const QString file = typed && db.Kind() == DbKind::Access ? db.Params().file : QString();
    for (;;) {
        const quint64 failuresBefore = db.Failures();
        const quint64 ownReleases = file.isEmpty() ? 0 : OwnWriteLock::Releases(file);
        {
            // The commit does not wait for the disk here: the thread that syncs
            // the log does, and the acknowledgements wait for it below.
            CommitWithoutDiskWait deferred(db);
            // Another program that holds the write lock must not stop the event
            // loop (and every terminal's queries) while we wait for it.
            BriefBusyWait brief(db, kLockWaitMs);
            DbTransaction tx(db);
            batch.deadAtStart = !tx.Active() && work.DbConnected != 1;
            batch.staleRead = !tx.Active() && db.LastFailureWasStaleRead();
            locked = !tx.Active() && (db.LastFailureWasBusy() || batch.staleRead);
            if (tx.Active()) {
                batch.acks.reserve(batch.work.size());
                batch.undo.reserve(batch.work.size());
                batch.registry.reserve(batch.work.size());
                batch.succeeded.reserve(batch.work.size());
                batch.logLines.reserve(batch.work.size());
                applier.DeferLines = !careful_;
                for (const Pending &p : batch.work) {
                    if (!careful_ && (batch.runFailed || db.Failures() != failuresBefore))
                        break; // the rest waits for the run packet by packet
                    try {
                        Process(p, applier, batch);
                    } catch (const std::exception &e) {
                        log.Add(QStringLiteral("Warn|") + QString::fromUtf8(e.what()));
                        batch.runFailed = true;
                    }
                }
                if (batch.runFailed)
                    applier.DropLines(); // the run packet by packet posts them
                else if (applier.FlushLines().kind == ApplyOutcome::Failed)
                    batch.runFailed = true;
                applier.DeferLines = false;
                const bool whole = careful_ || (!batch.runFailed && db.Failures() == failuresBefore);
                committed = whole && SaveSequences(batch) && tx.Commit();
            }
        }
        if (locked && !batch.staleRead && !file.isEmpty()) {
            const OwnWriteLock::Wait w = OwnWriteLock::WaitForRelease(file, ownReleases, LockRetryBoundMs);
            if (w == OwnWriteLock::Wait::Released) {
                // At once, with the packets that came meanwhile: they go in
                // this commit, not behind it.  Not when the connection is
                // being closed for a restore or the database changed: those
                // packets are the GUI thread's to hand on, after it.
                std::lock_guard<std::mutex> lock(queue_);
                if (chain_ && settings_.connected && settings_.params == db.Params())
                    batch.work += std::exchange(pending_, {});
                continue;
            }
            batch.ownLock = w == OwnWriteLock::Wait::StillHeld;
        }
        if (committed || careful_ || locked || work.DbConnected != 1)
            break;
        // Something of the batch failed: none of it stays, and it runs
        // again packet by packet, the failing one alone left out.
        Undo(batch, false);
        batch = Batch{std::move(batch.work)};
        if (typed)
            typed->resize(typedBefore);
        careful_ = true;
    }
    batch.outcome = locked ? Batch::Locked : committed ? Batch::Committed : Batch::Failed;
    if (!committed)
        Undo(batch, true);
    else
        for (const QString &key : std::as_const(batch.succeeded))
            failures_.remove(key);
    work_ = nullptr;
    typed_ = nullptr;
    careful_ = true;
}

void UploadReceiver::Undo(Batch &batch, bool reread)
{
    // Nothing of the batch is in the database: neither is it in memory.
    // After a failed commit a device whose state is kept reads it again
    // from the database: a commit that was cut off may have landed after all.
    for (auto it = batch.undo.crbegin(); it != batch.undo.crend(); ++it) {
        if (reread && it->persisted) {
            seqs_.remove(it->deviceId);
            progress_.remove(it->deviceId);
            continue;
        }
        seqs_[it->deviceId] = it->seq;
        if (it->hadProgress)
            progress_[it->deviceId] = it->progress;
        else
            progress_.remove(it->deviceId);
    }
    batch.undo.clear();
}

bool UploadReceiver::SaveSequences(const Batch &batch)
{
    if (!batch.sequencesAtEnd || batch.sequences.isEmpty())
        return true;
    // In the order of the devices, as every server does it: two servers'
    // batches never wait for each other's rows crosswise.
    constexpr int kRowsPerStatement = 500;
    const QString now = Now();
    auto it = batch.sequences.cbegin();
    QVariantList values;
    values.reserve(std::min<qsizetype>(batch.sequences.size(), kRowsPerStatement) * 7);
    while (it != batch.sequences.cend()) {
        int rows = 0;
        values.clear();
        for (; it != batch.sequences.cend() && rows < kRowsPerStatement; ++it, ++rows) {
            const PacketSequence &seq = it.value().first;
            const DataSetProgress &p = it.value().second;
            values << it.key() << CountText(seq.next) << seq.state << p.dataSet << CountText(p.applied)
                   << CountText(p.position) << now;
        }
        const QString sql = Repeated(
            QStringLiteral("INSERT INTO DEVSEQ (DeviceId, NextPacketNo, DeviceState, DataSet, Applied, Position, LastTime) "
                           "VALUES "),
            QStringLiteral("(?, ?, ?, ?, ?, ?, ?)"), QStringLiteral(", "),
            QStringLiteral(" ON CONFLICT (DeviceId) DO UPDATE SET NextPacketNo = excluded.NextPacketNo, "
                           "DeviceState = excluded.DeviceState, DataSet = excluded.DataSet, Applied = excluded.Applied, "
                           "Position = excluded.Position, LastTime = excluded.LastTime"),
            rows);
        if (!work_->Db().Exec(sql, values).Ok())
            return false;
    }
    return true;
}

void UploadReceiver::FinishBatch(Batch &batch)
{
    CommLog &log = session_.Log();
    if (batch.handBack) {
        std::lock_guard<std::mutex> lock(queue_);
        inFlight_ = false;
    }
    for (const QString &line : batch.threadLog)
        log.Add(line);
    for (const QString &text : batch.typed) {
        if (Applier.TypeKeys)
            Applier.TypeKeys(text);
        else
            QueueKeystrokes(text, &log);
    }
    if (batch.lost) {
        // The database is gone for the thread too: the monitor stops the
        // server and brings it back with the connection.
        session_.Monitor().ExecuteComplete(kAdoEFail, QString(), batch.lostError);
    }
    if (batch.outcome == Batch::Locked) {
        const QString cause = batch.staleRead
            ? QStringLiteral("A read left open on the server's own connection holds an older snapshot of the database "
                             "(SQLITE_BUSY_SNAPSHOT)")
            : batch.ownLock ? QStringLiteral("A long write of this program held the database")
                            : QStringLiteral("The database is locked by another program");
        // Our own write was waited for on the database thread, the whole
        // bound at once: no more tries.
        if (!batch.ownLock && !std::exchange(lockWarned_, true)) {
            lockedSince_.start();
            log.Add(QStringLiteral("Warn|%1: %2 uploaded records wait, tried again every %3 ms for up to %4 ms")
                        .arg(cause)
                        .arg(Waiting() + batch.work.size())
                        .arg(kLockRetryMs)
                        .arg(LockRetryBoundMs));
        }
        if (batch.ownLock || lockedSince_.elapsed() >= LockRetryBoundMs) {
            // No more waiting: each packet is answered with its own number as
            // the one expected next, so the terminal keeps the line and sends
            // it again; nothing of it was taken.
            const qint64 waited = std::max<qint64>(lockWarned_ ? lockedSince_.elapsed() : 0,
                                                   batch.ownLock ? LockRetryBoundMs : 0);
            lockWarned_ = false;
            for (const Pending &p : std::as_const(batch.work))
                if (p.index >= 0 && !p.deviceId.isEmpty() && p.socket
                    && p.socket->state() == QAbstractSocket::ConnectedState)
                    SendNow(p.socket, AckFrame(p.deviceId, p.header.packetNo, p.fromApp));
            log.Add(QStringLiteral("Warn|%1: %2 uploaded records answered as not taken after %3 ms, the terminals "
                                   "send them again")
                        .arg(cause)
                        .arg(batch.work.size())
                        .arg(waited));
            if (TellRefused)
                TellRefused(batch.staleRead ? QStringLiteral("终端上传未能写入：本程序有未结束的读取，终端将重新发送")
                            : batch.ownLock ? QStringLiteral("终端上传未能写入：本程序的写入占用数据库过久，终端将重新发送")
                                            : QStringLiteral("终端上传未能写入：数据库被其他程序锁定，终端将重新发送"));
            if (!flushQueued_)
                Flush();
            return;
        }
        // Nothing was taken: the batch waits and is tried again from a timer.
        {
            std::lock_guard<std::mutex> lock(queue_);
            pending_ = batch.work + pending_;
        }
        if (!std::exchange(retryQueued_, true))
            QTimer::singleShot(kLockRetryMs, &context_, [this] {
                retryQueued_ = false;
                Flush();
            });
        return;
    }
    lockWarned_ = false;
    if (batch.outcome == Batch::Failed) {
        log.Add(QStringLiteral("Warn|Database Connect Failed"));
    } else {
        DeviceRegistry &reg = server_.Registry;
        for (const auto &[index, seq] : batch.registry) {
            if (index < 0 || index >= reg.Count())
                continue;
            reg.DeviceState[index] = seq.state;
            reg.NextPacketNo[index] = QString::number(seq.next);
        }
        server_.PlainData << batch.plain;
        // A line is acknowledged only once the disk has it: a terminal that gets
        // no answer sends the packet again, and the sequence answers it then.
        // (The database thread's batches on the file hand theirs to its sync.)
        if (!batch.acks.isEmpty())
            session_.Db().WhenDurable(AnswerWhenDurable(std::move(batch.acks), batch.tl));
        for (const QString &line : batch.logLines)
            log.Add(line);
        if (!batch.logLines.isEmpty())
            log.ScrollToEnd();
        if (batch.skipped > 0 && TellSkipped)
            TellSkipped();
    }
    // What arrived while a batch that the thread handed back was out goes next.
    if (!flushQueued_)
        Flush();
}

void UploadReceiver::Process(const Pending &p, DocumentLineApplier &applier, Batch &batch)
{
    const PacketHeader &h = p.header;
    QString dataSet = p.dataSet;
    const int index = p.index;
    const QString &deviceId = p.deviceId;
    const bool persisted = Persisted(p.deviceKey);
    LoginSession &work = *work_;
    DbGateway &db = work.Db();
    CommLog &log = work.Log();
    if (index < 0 || deviceId.isEmpty())
        return;

    const PacketSequence now = Load(deviceId, persisted);
    std::optional<bool> storedRepeat;
    if (h.packetNo > 20 && !dataSet.isEmpty()) {
        PacketSavepoint read(db, careful_);
        DbResult r = db.Exec(QStringLiteral("SELECT DataNO FROM CACHE WHERE MachMAC = ?"), {p.deviceKey});
        if (!r.Ok()) {
            // Unread, a repetition would go in as new: not answered, the
            // device sends it again.
            log.Add(QStringLiteral("Warn|Upload record held back, the last data set cannot be read: device %1: %2")
                        .arg(deviceId, r.errorText));
            return;
        } else {
            read.Release();
            if (r.Next()) {
                const QString stored = TrimControl(r.Text(QStringLiteral("DataNO")));
                if (!stored.isEmpty())
                    storedRepeat = stored == dataSet;
            }
        }
    }
    const SequenceDecision d = DecideSequence(now, h.packetNo, storedRepeat);
    const QString record = FromGbk(h.record);

    // Where the device stands in its data set once this packet is taken.
    const bool hadProgress = progress_.contains(deviceId);
    const DataSetProgress before = progress_.value(deviceId);
    DataSetProgress after = before;
    // The data set started again under the number stored for it: its records
    // are compared with those taken before, from the first one on.
    const bool restarted = h.packetNo > 20 && !d.isNew && storedRepeat.value_or(false);
    DigestWrite digest;
    if (h.packetNo > 20) {
        if (d.isNew) {
            after = {dataSet, 1, 1};
            digest.dropAll = true;
        }
        if (d.isNew || restarted)
            digest.position = 1;
    } else if (d.isNew) {
        after.position = before.position + 1;
        after.applied = std::max(before.applied, after.position);
        digest.position = after.position;
    }
    bool take = d.isNew;
    bool resent = false; // the same record as the one taken at its position
    if (restarted || (d.isNew && h.packetNo <= 20 && digest.position <= before.applied)) {
        const std::optional<QString> stored = persisted ? StoredDigest(deviceId, digest.position) : QString();
        if (!stored) {
            // Not answered: the device sends it again.
            log.Add(QStringLiteral("Warn|Upload record held back, the record taken before cannot be read: device %1, "
                                   "position %2")
                        .arg(deviceId)
                        .arg(digest.position));
            return;
        }
        // Peer servers keep no digests: for them the data-set number alone
        // names the record, and a start under the number last applied is that
        // record once more.
        resent = persisted ? !stored->isEmpty() && *stored == RecordDigest(h, p.base64) : restarted;
        if (resent) {
            after.position = digest.position;
            take = false;
        } else if (restarted) {
            // Another data set under the old number: it starts afresh.
            after = {dataSet, 1, 1};
            digest.dropAll = true;
            take = true;
        } else {
            // The resend ends here: this record and the ones after it are new.
            after.applied = digest.position;
            digest.dropAfter = true;
            digest.mayExist = true;
        }
    }
    // Digests are kept only where a data set can be started again under its
    // number, and only for the devices whose state is kept.
    if (persisted && take && !after.dataSet.isEmpty())
        digest.digest = RecordDigest(h, p.base64);

    // Writes the new sequence (and data set) inside the open savepoint.
    auto saveState = [&](bool withDataSet) {
        if (persisted && !batch.sequencesAtEnd && !SaveSequence(deviceId, d.after, after))
            return false;
        if (persisted && take && !SaveDigest(deviceId, digest))
            return false;
        if (withDataSet && !dataSet.isEmpty() && !SaveDataSet(p.deviceKey, dataSet))
            return false;
        return true;
    };
    // Takes the new state in memory, undone if the batch does not commit.
    auto takeState = [&] {
        batch.undo.append({deviceId, persisted, now, hadProgress, before});
        seqs_[deviceId] = d.after;
        progress_[deviceId] = after;
        batch.registry.append({index, d.after});
        if (persisted)
            batch.sequences[deviceId] = {d.after, after};
    };
    auto ack = [&] { batch.acks.append({p.socket, AckFrame(deviceId, d.after.next, p.fromApp)}); };

    if (!take) {
        const bool changed = d.after.state != now.state || d.after.next != now.next
            || after.position != before.position;
        if (changed) {
            PacketSavepoint sp(db, careful_);
            if (!saveState(false) || !sp.Release())
                return;
            takeState();
        }
        if (resent)
            batch.logLines << QStringLiteral("Warn|Upload record resent, not applied again: device %1, position %2: %3")
                                  .arg(deviceId)
                                  .arg(digest.position)
                                  .arg(record);
        if (work.DbConnected == 1)
            ack();
        return;
    }

    if (!h.realTime) {
        PacketSavepoint sp(db, careful_);
        if (!saveState(true) || !sp.Release()) {
            log.Add(QStringLiteral("Warn|Database Connect Failed"));
            return;
        }
        takeState();
        batch.plain << record;
        return;
    }

    if (!work.PostingRefusal.isEmpty()) {
        // Not taken and not answered: the terminal keeps the line and sends
        // it again once the database is mended.
        log.Add(QStringLiteral("Warn|Upload refused, the terminal keeps it (no unique index on %1): %2").arg(work.PostingRefusal, record));
        return;
    }
    const QString failKey = deviceId + QLatin1Char('|') + QString::number(h.packetNo);
    ApplyOutcome out;
    const quint64 transientBefore = db.TransientFailures();
    const quint64 environmentBefore = db.EnvironmentFailures();
    const qsizetype typedBefore = typed_ ? typed_->size() : 0;
    {
        PacketSavepoint sp(db, careful_);
        out = sp.Active() ? applier.ApplyUploadRecord(record, p.base64) : ApplyOutcome{ApplyOutcome::Failed, db.LastErrorText()};
        // A record that changes nothing keeps its data set too: otherwise,
        // sent again as 21, it would be new each time and never answered.
        if (out.kind != ApplyOutcome::Failed && !saveState(true))
            out = {ApplyOutcome::Failed, db.LastErrorText()};
        if (out.kind != ApplyOutcome::Failed && !sp.Release())
            out = {ApplyOutcome::Failed, db.LastErrorText()};
    }
    if (out.kind == ApplyOutcome::Failed) {
        // Undone, and sent again: its text is typed with the attempt that stays.
        // (remove, not resize: Qt 6.4's resize does not shorten a list whose data is shared.)
        QStringList untyped;
        if (typed_) {
            untyped = typed_->sliced(typedBefore);
            typed_->remove(typedBefore, typed_->size() - typedBefore);
        }
        if (!careful_) {
            batch.runFailed = true; // run again packet by packet
            return;
        }
        if (work.DbConnected != 1) {
            log.Add(QStringLiteral("Warn|Database Connect Failed"));
            return;
        }
        if (db.TransientFailures() != transientBefore) {
            // Another server's batch held the same rows crosswise and the
            // database undid this one: not the record's fault, not counted.
            log.Add(QStringLiteral("Warn|Upload record waits for another server's batch, sent again: %1 %2")
                        .arg(record, out.error));
            return;
        }
        if (db.EnvironmentFailures() != environmentBefore) {
            // The database cannot write now (a full disk, no memory, read
            // only): not the record's fault, not counted; unanswered, the
            // terminal keeps it and sends it again.
            log.Add(QStringLiteral("Warn|Upload record waits, the database cannot write now: %1 %2").arg(record, out.error));
            return;
        }
        const int attempts = ++failures_[failKey];
        log.Add(QStringLiteral("Warn|Upload record not applied (%1/%2): %3 %4")
                    .arg(attempts)
                    .arg(kMaxAttempts)
                    .arg(record, out.error));
        if (attempts < kMaxAttempts)
            return;
        // It will never apply: move the sequence on so the device is not stuck.
        // The terminal deletes what is answered: the record is kept whole in
        // SKIPREC with the step that lets the answer go, or it is not answered.
        PacketSavepoint sp(db, careful_);
        if (!saveState(true))
            return;
        // The clerk reads the database's own words; the log line above keeps the driver's too.
        if (!StoreSkippedRecord(db, {deviceId, h.packetNo, record, p.base64, db.DatabaseWords(out.error), Now()})) {
            log.Add(QStringLiteral("Warn|Upload record not skipped, it cannot be kept in SKIPREC: %1 %2")
                        .arg(record, db.LastErrorText()));
            return;
        }
        if (!sp.Release())
            return;
        batch.succeeded << failKey;
        takeState();
        ++batch.skipped;
        batch.logLines << QStringLiteral("Warn|Upload record skipped: ") + record;
        ack();
        // Taken for good and answered: its text is typed this once.
        if (typed_)
            *typed_ += untyped;
        return;
    }
    // Its failures are forgotten once the batch commits: in the first run an
    // inbound line only waits here, and its statement may fail at the end.
    batch.succeeded << failKey;
    takeState();
    if (out.kind == ApplyOutcome::NothingWritten)
        return; // a product that changes no column: taken, but not acknowledged
    ack();
    batch.logLines << record;
}

} // namespace vkt
