#pragma once
// Upload packets: the sequencing of the records terminals and peer servers
// upload, one record a packet, and their application to the database.
//
// Packets are numbered 1..20 in a cycle; a number above 20 starts a data set.
// A packet is taken only when it carries the number expected next, and every
// answer names the number expected next, so a sender that repeats a packet
// until it is answered has each record applied exactly once:
//   - a new record is applied whole in one transaction, together with the
//     device's new sequence state and its CACHE row, or not at all;
//   - the acknowledgement goes out only after that transaction committed;
//   - a record that fails is logged, not acknowledged, and the sequence does
//     not move, so the resend is applied once the cause is gone; a record
//     that fails kMaxAttempts times in a row for a reason other than a lost
//     connection is skipped (logged, the sequence moves on) so that it cannot
//     block its device for ever; it is answered only once it is kept whole
//     in SKIPREC, in the same transaction;
//   - the sequence state of each device lives in DEVSEQ, so a restart of the
//     server answers packets it already took as repetitions;
//   - a data set started again under the number already stored is checked
//     record by record against the digests in DEVPOS: a record equal to the
//     one taken at its position is a resend, answered and logged but not
//     applied; the first record that differs ends the resend, and it and
//     everything after it is applied.
//
// The batches run on a database thread of their own, over a connection of
// its own: the event loop goes on answering queries and painting windows
// while a batch writes (on PostgreSQL every statement is a round trip).  One
// batch is out at a time, so a device's packets keep their order; what
// arrives meanwhile forms the next batch, which the thread takes itself when
// its batch committed (no turn through the event loop between two batches).
// On SQLite a batch commits without waiting for the disk, and a sync thread
// of the upload thread's own makes it durable: one fdatasync of the log
// covers every batch committed before it.  The acknowledgements of a batch go
// out on the GUI thread once its commit is back and (SQLite) that sync says
// the disk has it.  Only a database in memory, which has no second
// connection, runs its batches on the GUI thread.
#include "documents/document_posting.h"
#include "terminal/terminal_server.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vkt {

class LoginSession;
class WalSyncer;

// The state of one device: DeviceState ("0" new, "1" started) and the packet
// number expected next.
struct PacketSequence {
    QString state = QStringLiteral("0");
    int next = 0;
};

// Where a device stands in its data set: how many records of it were taken,
// and how far a resend of the data set has come.  A data set started again
// under the number already stored may be a resend: each of its first
// `applied` records is skipped when it equals the record taken there.
struct DataSetProgress {
    QString dataSet;
    int applied = 0;
    int position = 0;
};

struct SequenceDecision {
    bool isNew = false;
    PacketSequence after;
};

// The sequencing rule.  storedRepeat: for a data-set start, whether the data
// set number stored in CACHE equals the packet's (empty when CACHE decides nothing).
SequenceDecision DecideSequence(const PacketSequence &now, int packetNo, std::optional<bool> storedRepeat);

// The packet field: byte 1 not read, 2-3 the packet number, 4-5 "RT" for a
// real-time packet, 6 not read, 7..n-1 the record, n dropped.
struct PacketHeader {
    bool numberOk = false;
    int packetNo = 0;
    bool realTime = false;
    QByteArray record; // GBK bytes
};
PacketHeader ParsePacketField(const QByteArray &field);

// How one record came out.
struct ApplyOutcome {
    enum Kind { Applied, NothingWritten, Failed };
    Kind kind = Applied;
    QString error;
};

// Splits a record and posts it by its kind (the DocumentLineApplier).
class DocumentLineApplier {
public:
    explicit DocumentLineApplier(LoginSession &session) : session_(session) {}
    DocumentLineApplier(const DocumentLineApplier &) = delete;
    DocumentLineApplier &operator=(const DocumentLineApplier &) = delete;

    // Keyboard mode (the main window's CheckBox1).
    bool KeyboardMode = false;
    // Types text into the focused window; TypeAsKeystrokes when unset.
    std::function<void(const QString &)> TypeKeys;

    ApplyOutcome ApplyUploadRecord(const QString &record, bool base64);

    // Document lines (RK, CK, PD, YK, YD) wait while the records of one kind
    // follow each other, and go as one set with a few statements per table
    // (FlushLines): before a record of another kind, which may read or move
    // what they move, and at the end of the batch.  The set leaves what the
    // lines one by one would.
    bool DeferLines = false;
    ApplyOutcome FlushLines();
    // Forgets the waiting lines (their batch is undone).
    void DropLines();

private:
    LoginSession &session_;
    QString deferredKind_;
    QList<InboundLine> inbound_;
    QList<OutboundLine> outbound_; // prices read at the flush, for them all
    QList<StocktakeLine> stocktake_;
    QList<TransferLine> transfer_;
    QList<CheckLine> check_;
};

class UploadReceiver {
public:
    static constexpr int kMaxAttempts = 3;
    // How long a batch waits for another writer's lock, and how soon it is
    // tried again when the lock is still held.  On SQLite the wait stops the
    // event loop, and the busy handler sleeps in growing steps (the lock may
    // be free long before it wakes): a short wait and a quick retry answer the
    // terminals right after a long writer (the stock update) commits.  A
    // lock held by one of the program's own sets of lines (an import, a
    // batch delete, a handheld file) is not polled: the database thread
    // waits for its release and tries again at once (OwnWriteLock), for up
    // to LockRetryBoundMs.
    static constexpr int kLockWaitMs = 2;
    static constexpr int kLockRetryMs = 10;
    // How long a batch is tried again before its packets are answered as not
    // taken (the number they carry is named as the one expected next, so the
    // terminal sends them again): as long as a desktop statement waits for
    // another connection's lock.  Tests shorten it.
    int LockRetryBoundMs = DbGateway::kBusyWaitMs;
    // SQLite: past this size of the log, the database thread copies it into
    // the database file between two batches, so that a stream of uploads
    // does not grow it without end.  That copy stops every terminal's answer
    // for its two syncs (3-5 ms here) whatever the size: at 10,000 lines a
    // second the log grows 8 MB in about 80 ms.  Tests shorten it.
    qint64 LogRestartBytes = 32 * 1024 * 1024;
    // Tells the user that uploads were answered as not taken, and why
    // (the main window's status bar).
    std::function<void(const QString &)> TellRefused;
    // Tells the desktop that records were kept in SKIPREC instead of applied
    // (the main window reads the table again), once their batch committed.
    std::function<void()> TellSkipped;
    // SQLite: the sync of the log that releases the answers of the batches
    // committed before it (WalSyncer::SyncLog when unset).  Tests put a slow
    // or failing disk here before the first upload.
    std::function<bool(const QString &databaseFile)> LogSync;

    UploadReceiver(LoginSession &session, TerminalServer &server);
    ~UploadReceiver();

    // The handler of an upload request (the server's OnUpload hook).  The
    // packet is checked at once.  When the database thread is idle its batch
    // starts on it at once; else it joins the packets that wait for the batch
    // out, and all of them are committed together before any of them is
    // acknowledged, which waits for the disk to have them.
    void ReceiveUploadPacket(RequestContext &rq);
    // Applies the packets waiting now (queued behind the turn's other events).
    // While a batch is out on the database thread, the thread takes them
    // itself at its end.
    void Flush();

    DocumentLineApplier Applier;

    // A batch runs on the database thread now.
    bool BatchOut() const
    {
        std::lock_guard<std::mutex> lock(queue_);
        return inFlight_;
    }

private:
    struct Pending {
        QPointer<QTcpSocket> socket;
        bool fromApp = false;
        int index = -1;
        QString deviceId;
        QString deviceKey;
        PacketHeader header;
        QString dataSet;
        bool base64 = false;
        int tl = -1; // its record in the bench's timeline
    };
    struct Batch; // what a flush sends and logs once its transaction committed
    using AckList = QList<QPair<QPointer<QTcpSocket>, QByteArray>>;
    // Writes the answers once the disk has their lines (ok), else logs why not.
    std::function<void(bool ok)> AnswerWhenDurable(AckList acks, int timelineBatch = -1);
    struct DbThread;
    // What the records read of the session, as it was when the last packet
    // came: the database thread takes it with the packets.
    struct Settings {
        DbConnectParams params;
        QStringList captions, customerColumns;
        QString priceRight, refusal, employee;
        int barcodeLength = 0, barcodeStart = 0;
        bool keyboard = false;
        bool connected = false;
        qint64 logBytes = 0;
    };
    Settings SessionSettings() const;
    qsizetype Waiting() const
    {
        std::lock_guard<std::mutex> lock(queue_);
        return pending_.size();
    }
    // Under queue_: the waiting packets as the next batch.
    std::shared_ptr<Batch> TakeBatch();
    // On the database thread: runs the batch, hands its outcome to the GUI
    // thread and its acknowledgements to the sync, and takes the next batch.
    void RunOnThread(std::shared_ptr<Batch> batch, const Settings &now);

    // The database work of a batch, on the thread of the session given.
    // With typed (the database thread) the batch is first run as one piece
    // without a savepoint a packet and with its document lines written as
    // sets, a set for each run of one kind; when anything of that fails, it
    // is undone whole and run again packet by packet, each in a savepoint of
    // its own.
    void RunBatch(LoginSession &work, DocumentLineApplier &applier, Batch &batch, QStringList *typed = nullptr);
    void Undo(Batch &batch, bool reread);
    // Back on the GUI thread: acknowledgements, log lines, the next batch.
    void FinishBatch(Batch &batch);
    void Process(const Pending &p, DocumentLineApplier &applier, Batch &batch);
    PacketSequence Load(const QString &deviceId, bool persisted);
    bool SaveSequence(const QString &deviceId, const PacketSequence &seq, const DataSetProgress &progress);
    // The sequences the batch moved, in one statement.
    bool SaveSequences(const Batch &batch);
    bool SaveDataSet(const QString &deviceKey, const QString &dataSet);
    // The digest stored for a position; empty when there is none, nullopt
    // when it could not be read.
    std::optional<QString> StoredDigest(const QString &deviceId, int position);
    struct DigestWrite {
        int position = 0;
        QString digest;      // empty: nothing to keep for this record
        bool dropAll = false;  // a new data set: the old digests go first
        bool dropAfter = false; // the resend ended here: later digests go
        bool mayExist = false;  // a digest of this position may be stored already
    };
    bool SaveDigest(const QString &deviceId, const DigestWrite &w);
    QByteArray AckFrame(const QString &deviceId, int next, bool fromApp) const;

    LoginSession &session_;
    TerminalServer &server_;
    QObject context_;                   // the queued flush and the answers after the sync end with us
    // Shared with the database thread, under queue_.
    mutable std::mutex queue_;
    QList<Pending> pending_;
    Settings settings_;
    bool inFlight_ = false;     // a batch is out on the database thread
    bool chain_ = false;        // the thread may take the next batch itself
    // The GUI thread's own.
    bool flushQueued_ = false;
    bool retryQueued_ = false;  // a batch waits for another program's lock
    bool lockWarned_ = false;   // that wait was logged
    bool diskFailed_ = false;   // a sync of the log failed, and that was logged
    QElapsedTimer lockedSince_; // the first try of the batch that waits
    std::unique_ptr<DbThread> thread_;
    // The sequence state below is touched only by the batch that runs, on
    // its thread; the GUI thread leaves it alone while a batch is out.
    LoginSession *work_ = nullptr;      // the session of the running batch
    bool careful_ = true;               // a savepoint a packet
    QStringList *typed_ = nullptr;      // the running batch's keyboard texts (database thread)
    QHash<QString, PacketSequence> seqs_; // device id -> its sequence
    QHash<QString, DataSetProgress> progress_;
    QHash<QString, int> failures_;      // "device|packet" -> failed attempts in a row
};

} // namespace vkt
