#include "wal_syncer.h"

#include "thread_time_slice.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace vkt {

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
        lock.unlock();
        const bool ok = sync(file_);
        lock.lock();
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
        std::vector<std::pair<std::function<void(bool)>, bool>> ready;
        while (!asked_.empty() && asked_.front().outcome >= 0) {
            ready.emplace_back(std::move(asked_.front().done), asked_.front().outcome == 1);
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
