#include "wal_syncer.h"

#include "thread_time_slice.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace vkt {

namespace {
// The logs whose sync failed, by absolute path.  Every sync looks: the flag
// spares it the lock until one has failed.
std::atomic<bool> anyLogFailed{false};
std::mutex failedLogsMutex;
QSet<QString> failedLogs;

// One name per file: SQLite names it with its links resolved, the program
// as it was given.
QString FileKey(const QString &file)
{
    const QFileInfo info(file);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

void MarkLogFailed(const QString &file)
{
    const QString key = FileKey(file);
    std::lock_guard<std::mutex> lock(failedLogsMutex);
    failedLogs.insert(key);
    anyLogFailed.store(true, std::memory_order_release);
}
} // namespace

bool WalSyncer::LogFailed(const QString &databaseFile)
{
    if (!anyLogFailed.load(std::memory_order_acquire))
        return false;
    const QString key = FileKey(databaseFile);
    std::lock_guard<std::mutex> lock(failedLogsMutex);
    return failedLogs.contains(key);
}

void WalSyncer::NoteLogSyncFailed(const QString &databaseFile) { MarkLogFailed(databaseFile); }

WalSyncer::WalSyncer(const QString &databaseFile, QObject *deliverTo)
    // Absolute, as SQLite took it when it opened the file.
    : file_(QFileInfo(databaseFile).absoluteFilePath()), deliverTo_(deliverTo), sync_(&WalSyncer::SyncLog)
{
    threads_.reserve(kMaxRunning);
    threads_.emplace_back([this] { Run(); });
}

WalSyncer::~WalSyncer()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

void WalSyncer::Request(std::function<void(bool)> done)
{
    {
        std::lock_guard<std::mutex> lock(m_);
        asked_.push_back({++numbered_, std::move(done)});
        ++notStarted_;
        // Every sync thread busy: the next one starts now rather than when
        // one of them is done.
        if (idle_ == 0 && !stop_ && threads_.size() < size_t(kMaxRunning))
            threads_.emplace_back([this] { Run(); });
    }
    cv_.notify_one();
}

void WalSyncer::SetSyncFunction(SyncFunction f)
{
    std::lock_guard<std::mutex> lock(m_);
    sync_ = std::move(f);
}

bool WalSyncer::SyncLog(const QString &databaseFile)
{
    if (LogFailed(databaseFile))
        return false;
    // Only the log: closing a descriptor of the database file itself would
    // drop every lock SQLite holds on it in this process.  While a
    // connection is open the log is there; when it is gone (another program
    // checkpointed it away) the write cannot be confirmed.
    const QByteArray wal = QFile::encodeName(databaseFile + QStringLiteral("-wal"));
    const int fd = ::open(wal.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    ::close(fd);
    // The kernel tells the error once: a descriptor opened after that finds
    // the pages clean.  Whoever syncs this log next, here or in another
    // thread, must hear of it too.
    if (rc != 0)
        MarkLogFailed(QFileInfo(databaseFile).absoluteFilePath());
    return rc == 0;
}

void WalSyncer::Run()
{
    // Named apart from the thread that made it, whose name it would keep.
    pthread_setname_np(pthread_self(), "vkt-wal-sync");
    // It runs a few microseconds between two syncs, and every answer waits
    // for it to run.
    UseShortTimeSlice();
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        ++idle_;
        cv_.wait(lock, [this] { return stop_ || notStarted_ > 0; });
        --idle_;
        if (notStarted_ == 0)
            return; // stopping, nothing asked
        // One sync covers every request made before it started that no sync
        // has taken yet.
        const quint64 upTo = asked_.back().number;
        const quint64 from = upTo - notStarted_ + 1;
        notStarted_ = 0;
        const SyncFunction sync = sync_;
        const bool failedBefore = failedFrom_ != 0;
        lock.unlock();
        // Once a sync failed, a later one that succeeds proves nothing (see
        // LogFailed): the disk is not asked.
        const bool ok = !failedBefore && !LogFailed(file_) && sync(file_);
        if (!ok)
            MarkLogFailed(file_);
        lock.lock();
        if (!ok && (failedFrom_ == 0 || from < failedFrom_))
            failedFrom_ = from;
        for (Asked &a : asked_) {
            if (a.number > upTo)
                break;
            // A sync answers only its own requests; those of an earlier sync
            // wait for theirs, even when this one ended first and well: an
            // error of the earlier sync's write-back is told to that sync
            // alone, and a later one, on a file it opened afresh, finds those
            // pages clean and reports the disk has them.
            if (a.outcome < 0 && a.number >= from)
                a.outcome = ok ? 1 : 0;
        }
        // In the order asked: what a sync still running holds up waits with it.
        // A request asked after a failed sync began is not confirmed even by
        // a sync of its own that ended well (one that began earlier still
        // answers for what it took).
        std::vector<std::pair<std::function<void(bool)>, bool>> ready;
        while (!asked_.empty() && asked_.front().outcome >= 0) {
            Asked &a = asked_.front();
            const bool durable = a.outcome == 1 && (failedFrom_ == 0 || a.number < failedFrom_);
            ready.emplace_back(std::move(a.done), durable);
            asked_.pop_front();
        }
        if (ready.empty())
            continue;
        // All of them in one event: one wake-up of the receiving thread a
        // sync.  Posted under the lock, so that two threads' events keep
        // their order.
        QMetaObject::invokeMethod(
            deliverTo_,
            [ready = std::move(ready)] {
                for (const auto &[done, durable] : ready)
                    done(durable);
            },
            Qt::QueuedConnection);
    }
}

} // namespace vkt
