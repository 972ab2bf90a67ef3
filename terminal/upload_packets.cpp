#include "upload_packets.h"

#include "core/gbk.h"
#include "core/session.h"
#include "documents/document_posting.h"
#include "terminal/keystrokes.h"
#include "terminal/master_data_upload.h"
#include "core/terminal_frame.h"
#include "terminal/upload_record.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>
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
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    PacketHeader h;
    const QString num = QString::fromLatin1(field.mid(1, 2));
    if (number.match(num).hasMatch()) {
        h.numberOk = true;
        h.packetNo = num.toInt();
    }
    h.realTime = field.mid(3, 2) == "RT";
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

    const UploadLine l = ReadUploadLine(record, base64);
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
    const ProductPrices prices = ReadProductPrices(db, code);
    StockRow stock;
    if (!isYD) {
        QString error;
        stock = ReadStockRow(db, code, l.warehouse, &error);
        if (!error.isEmpty())
            return {ApplyOutcome::Failed, error};
    }

    PostingResult r;
    CommLog *log = &s.Log();
    if (isRK) {
        InboundOptions o;
        o.stockRow = stock;
        r = PostInboundLine(db, log, {l.barcode, code, l.quantityText, l.time, l.warehouse, l.document, l.employee}, o);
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
        TransferOptions o;
        o.sourceStockRow = stock;
        r = PostTransferLine(db, log,
                             {l.barcode, code, l.warehouse, l.targetWarehouse, l.document, l.quantityText, l.time,
                              l.employee},
                             o);
    } else {
        r = PostCheckLine(db, log, {l.barcode, l.document, l.quantityText, l.time, l.employee}, {});
    }
    if (!r.ok)
        return {ApplyOutcome::Failed, r.error};
    return {};
}

// ---- the packets ----

UploadReceiver::UploadReceiver(LoginSession &session, TerminalServer &server)
    : Applier(session), session_(session), server_(server)
{
}

UploadReceiver::~UploadReceiver() = default;

namespace {
bool Persisted(const QString &deviceKey)
{
    // Peer servers are registered by address and port, which change with
    // every connection: their sequence is not worth keeping.
    return deviceKey != QLatin1String("COMPUTER");
}

QString Now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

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

PacketSequence UploadReceiver::Load(int index, const QString &deviceId)
{
    DeviceRegistry &reg = server_.Registry;
    PacketSequence seq{reg.DeviceState.value(index, QStringLiteral("0")), reg.NextPacketNo.value(index).toInt()};
    if (loaded_.contains(deviceId))
        return seq;
    if (seq.state == QLatin1String("0") && seq.next == 0) {
        DbResult r = session_.Db().Exec(
            QStringLiteral("SELECT NextPacketNo, DeviceState, DataSet, Applied, Position FROM DEVSEQ WHERE DeviceId = ?"),
            {deviceId});
        if (!r.Ok())
            return seq; // try again with the next packet
        if (r.Next()) {
            seq = {r.Text(QStringLiteral("DeviceState")), r.Text(QStringLiteral("NextPacketNo")).toInt()};
            Store(index, seq);
            progress_[deviceId] = {r.Text(QStringLiteral("DataSet")), r.Text(QStringLiteral("Applied")).toInt(),
                                   r.Text(QStringLiteral("Position")).toInt()};
        }
    }
    loaded_.insert(deviceId);
    return seq;
}

void UploadReceiver::Store(int index, const PacketSequence &seq)
{
    DeviceRegistry &reg = server_.Registry;
    if (index < 0 || index >= reg.Count())
        return;
    reg.DeviceState[index] = seq.state;
    reg.NextPacketNo[index] = QString::number(seq.next);
}

bool UploadReceiver::SaveSequence(const QString &deviceId, const PacketSequence &seq, const DataSetProgress &p)
{
    DbGateway &db = session_.Db();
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
    DbGateway &db = session_.Db();
    DbResult found = db.Exec(QStringLiteral("SELECT DataNO FROM CACHE WHERE MachMAC = ?"), {deviceKey});
    bool ok = found.Ok();
    if (ok) {
        if (found.Next())
            ok = db.Exec(QStringLiteral("UPDATE CACHE SET DataNO = ?, LastTime = ? WHERE MachMAC = ?"), {dataSet, Now(), deviceKey})
                     .Ok();
        else
            ok = db.Exec(QStringLiteral("INSERT INTO CACHE (MachMAC, DataNO, LastTime) VALUES (?, ?, ?)"),
                         {deviceKey, dataSet, Now()})
                     .Ok();
    }
    if (!ok)
        session_.Log().Add(QStringLiteral("Warn|Update DataNO. Fail"));
    return ok;
}

std::optional<QString> UploadReceiver::StoredDigest(const QString &deviceId, int position)
{
    DbGateway &db = session_.Db();
    DbSavepoint read(db);
    DbResult r = db.Exec(QStringLiteral("SELECT Digest FROM DEVPOS WHERE DeviceId = ? AND Position = ?"), {deviceId, position});
    if (!r.Ok() || !read.Release())
        return std::nullopt;
    return r.Next() ? r.Text(QStringLiteral("Digest")) : QString();
}

bool UploadReceiver::SaveDigest(const QString &deviceId, const DigestWrite &w)
{
    DbGateway &db = session_.Db();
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
    QByteArray payload = QByteArray("talk") + FieldMark + ToGbk(deviceId) + FieldMark;
    payload += QString::asprintf("%02d", next).toLatin1();
    return BuildFrame(payload, fromApp);
}

struct UploadReceiver::Batch {
    struct Undo {
        int index;
        QString deviceId;
        PacketSequence seq;
        bool hadProgress;
        DataSetProgress progress;
        int plainCount;
    };
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> acks;
    QStringList logLines;
    QList<Undo> undo;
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
    pending_ << p;
    if (!flushQueued_) {
        flushQueued_ = true;
        // The packets that arrive in this turn of the event loop go in one
        // commit.  Waiting longer to gather more only delays them: the syncs
        // of the log are gathered by the thread that makes them.
        QMetaObject::invokeMethod(&context_, [this] { Flush(); }, Qt::QueuedConnection);
    }
}

void UploadReceiver::Flush()
{
    flushQueued_ = false;
    const QList<Pending> work = std::exchange(pending_, {});
    if (work.isEmpty())
        return;
    CommLog &log = session_.Log();
    if (session_.DbConnected != 1) {
        log.Add(QStringLiteral("Warn|Database Connect Failed"));
        return;
    }
    DbGateway &db = session_.Db();
    Batch batch;
    bool committed = false;
    bool locked = false;
    {
        // The commit does not wait for the disk here: the thread that syncs
        // the log does, and the acknowledgements wait for it below.
        CommitWithoutDiskWait deferred(db);
        // Another program that holds the write lock must not stop the event
        // loop (and every terminal's queries) while we wait for it.
        BriefBusyWait brief(db, kLockWaitMs);
        DbTransaction tx(db);
        locked = !tx.Active() && db.LastFailureWasBusy();
        if (tx.Active()) {
            for (const Pending &p : work) {
                try {
                    Process(p, batch);
                } catch (const std::exception &e) {
                    log.Add(QStringLiteral("Warn|") + QString::fromUtf8(e.what()));
                }
            }
            committed = tx.Commit();
        }
    }
    if (locked) {
        // Nothing was taken: the batch waits and is tried again from a timer.
        pending_ = work + pending_;
        if (!std::exchange(lockWarned_, true))
            log.Add(QStringLiteral("Warn|The database is locked by another program: %1 uploaded records wait, tried "
                                   "again every %2 ms")
                        .arg(pending_.size())
                        .arg(kLockRetryMs));
        if (!std::exchange(retryQueued_, true))
            QTimer::singleShot(kLockRetryMs, &context_, [this] {
                retryQueued_ = false;
                Flush();
            });
        return;
    }
    lockWarned_ = false;
    if (!committed) {
        // Nothing of the batch is in the database: neither is it in memory.
        for (auto it = batch.undo.crbegin(); it != batch.undo.crend(); ++it) {
            Store(it->index, it->seq);
            if (it->hadProgress)
                progress_[it->deviceId] = it->progress;
            else
                progress_.remove(it->deviceId);
            while (server_.PlainData.size() > it->plainCount)
                server_.PlainData.removeLast();
        }
        log.Add(QStringLiteral("Warn|Database Connect Failed"));
        return;
    }
    // A line is acknowledged only once the disk has it: a terminal that gets
    // no answer sends the packet again, and the sequence answers it then.
    db.WhenDurable([alive = QPointer<QObject>(&context_), acks = std::move(batch.acks), &log](bool ok) {
        if (!alive)
            return;
        if (!ok) {
            log.Add(QStringLiteral("Warn|Upload not acknowledged: the disk did not confirm the write"));
            return;
        }
        for (const auto &ack : acks)
            if (ack.first && ack.first->state() == QAbstractSocket::ConnectedState)
                ack.first->write(ack.second);
    });
    for (const QString &line : batch.logLines)
        log.Add(line);
    if (!batch.logLines.isEmpty())
        log.ScrollToEnd();
}

void UploadReceiver::Process(const Pending &p, Batch &batch)
{
    const PacketHeader &h = p.header;
    QString dataSet = p.dataSet;
    const int index = p.index;
    const QString &deviceId = p.deviceId;
    const bool persisted = Persisted(p.deviceKey);
    DbGateway &db = session_.Db();
    CommLog &log = session_.Log();
    if (index < 0 || index >= server_.Registry.Count())
        return;

    const PacketSequence now = persisted ? Load(index, deviceId)
                                         : PacketSequence{server_.Registry.DeviceState.value(index),
                                                          server_.Registry.NextPacketNo.value(index).toInt()};
    std::optional<bool> storedRepeat;
    if (h.packetNo > 20 && !dataSet.isEmpty()) {
        DbSavepoint read(db);
        DbResult r = db.Exec(QStringLiteral("SELECT DataNO FROM CACHE WHERE MachMAC = ?"), {p.deviceKey});
        if (!r.Ok()) {
            dataSet.clear();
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
        if (persisted && !SaveSequence(deviceId, d.after, after))
            return false;
        if (persisted && take && !SaveDigest(deviceId, digest))
            return false;
        if (withDataSet && !dataSet.isEmpty() && !SaveDataSet(p.deviceKey, dataSet))
            return false;
        return true;
    };
    // Takes the new state in memory, undone if the batch does not commit.
    auto takeState = [&] {
        batch.undo.append({index, deviceId, now, hadProgress, before, int(server_.PlainData.size())});
        Store(index, d.after);
        progress_[deviceId] = after;
    };
    auto ack = [&] { batch.acks.append({p.socket, AckFrame(deviceId, d.after.next, p.fromApp)}); };

    if (!take) {
        const bool changed = d.after.state != now.state || d.after.next != now.next
            || after.position != before.position;
        if (changed) {
            DbSavepoint sp(db);
            if (!saveState(false) || !sp.Release())
                return;
            takeState();
        }
        if (resent)
            batch.logLines << QStringLiteral("Warn|Upload record resent, not applied again: device %1, position %2: %3")
                                  .arg(deviceId)
                                  .arg(digest.position)
                                  .arg(record);
        if (session_.DbConnected == 1)
            ack();
        return;
    }

    if (!h.realTime) {
        DbSavepoint sp(db);
        if (!saveState(true) || !sp.Release()) {
            log.Add(QStringLiteral("Warn|Database Connect Failed"));
            return;
        }
        takeState();
        server_.PlainData << record;
        return;
    }

    if (!session_.PostingRefusal.isEmpty()) {
        // Not taken and not answered: the terminal keeps the line and sends
        // it again once the database is mended.
        log.Add(QStringLiteral("Warn|Upload refused, the terminal keeps it (no unique index on %1): %2").arg(session_.PostingRefusal, record));
        return;
    }
    const QString failKey = deviceId + QLatin1Char('|') + QString::number(h.packetNo);
    ApplyOutcome out;
    {
        DbSavepoint sp(db);
        out = sp.Active() ? Applier.ApplyUploadRecord(record, p.base64) : ApplyOutcome{ApplyOutcome::Failed, db.LastErrorText()};
        if (out.kind != ApplyOutcome::Failed && !saveState(out.kind == ApplyOutcome::Applied))
            out = {ApplyOutcome::Failed, db.LastErrorText()};
        if (out.kind != ApplyOutcome::Failed && !sp.Release())
            out = {ApplyOutcome::Failed, db.LastErrorText()};
    }
    if (out.kind == ApplyOutcome::Failed) {
        if (session_.DbConnected != 1) {
            log.Add(QStringLiteral("Warn|Database Connect Failed"));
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
        DbSavepoint sp(db);
        if (!saveState(true) || !sp.Release())
            return;
        failures_.remove(failKey);
        takeState();
        batch.logLines << QStringLiteral("Warn|Upload record skipped: ") + record;
        ack();
        return;
    }
    failures_.remove(failKey);
    takeState();
    if (out.kind == ApplyOutcome::NothingWritten)
        return; // a product that changes no column: taken, but not acknowledged
    ack();
    batch.logLines << record;
}

} // namespace vkt
