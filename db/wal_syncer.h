#pragma once
// Makes commits durable from threads of its own.  A commit made with
// synchronous=NORMAL is written to the SQLite log but may not be on the disk
// yet; one fdatasync of the log then covers every commit written before it.
// The terminal uploads commit that way and answer the terminal only when a
// sync reports the disk has them, so a disk that stalls for tens of
// milliseconds holds up those answers but not the event loop.
#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vkt {

class WalSyncer {
public:
    // Makes everything written to the database's log so far durable.
    using SyncFunction = std::function<bool(const QString &databaseFile)>;
    // How many syncs may run at once.  A commit made while a sync runs is
    // not covered by it; rather than wait for its end, a second sync starts
    // for it at once.
    static constexpr int kMaxRunning = 2;

    // done callbacks are delivered on deliverTo's thread, in the order asked.
    WalSyncer(const QString &databaseFile, QObject *deliverTo);
    // Syncs and delivers what was asked before it stops.
    ~WalSyncer();
    WalSyncer(const WalSyncer &) = delete;
    WalSyncer &operator=(const WalSyncer &) = delete;

    // done(false) when the disk did not confirm it: its sync failed, or an
    // earlier one did (see LogFailed).
    void Request(std::function<void(bool ok)> done);
    // Tests put a slow or failing disk here.
    void SetSyncFunction(SyncFunction f);

    // fdatasync of "<file>-wal"; without a log (the last connection closed
    // and checkpointed it, which SQLite synced) nothing is left to do.
    // False for good once a sync of that file's log has failed (LogFailed).
    static bool SyncLog(const QString &databaseFile);
    // A sync of the file's log failed in this process.  Linux tells a
    // write-back error once and marks the pages that did not reach the disk
    // clean: a later sync finds nothing to write and succeeds, while the
    // later commits' frames follow the lost ones in the log, and recovery
    // stops at the first frame it cannot read.  So nothing written to that
    // log is confirmed any more until the program starts again.
    static bool LogFailed(const QString &databaseFile);
    // SQLite's own sync of the log failed (a commit that waits for the disk,
    // a checkpoint): the kernel told it, not us, and the same holds.
    static void NoteLogSyncFailed(const QString &databaseFile);

private:
    struct Asked {
        quint64 number;
        std::function<void(bool)> done;
        int outcome = -1; // -1 not known yet, 0 failed, 1 durable
    };
    void Run();

    QString file_;
    QObject *deliverTo_;
    std::mutex m_;
    std::condition_variable cv_;
    // Everything asked and not yet delivered, in the order asked; the last
    // notStarted_ of them wait for a sync to start.
    std::deque<Asked> asked_;
    size_t notStarted_ = 0;
    quint64 numbered_ = 0;
    int idle_ = 0; // threads waiting for a request
    SyncFunction sync_;
    // The number of the first request a failed sync took: it and every
    // request after it are answered not durable.  0 while none failed.
    quint64 failedFrom_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

} // namespace vkt
