#include "wal_syncer.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vkt {

WalSyncer::WalSyncer(const QString &databaseFile, QObject *deliverTo)
    // Absolute, as SQLite took it when it opened the file.
    : file_(QFileInfo(databaseFile).absoluteFilePath()), deliverTo_(deliverTo), sync_(&WalSyncer::SyncLog), thread_([this] { Run(); })
{
}

WalSyncer::~WalSyncer()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void WalSyncer::Request(std::function<void(bool)> done)
{
    {
        std::lock_guard<std::mutex> lock(m_);
        waiting_.push_back(std::move(done));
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
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        cv_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        if (waiting_.empty())
            return; // stopping, nothing asked
        // One sync answers every request made before it started.
        std::deque<std::function<void(bool)>> batch;
        batch.swap(waiting_);
        const SyncFunction sync = sync_;
        lock.unlock();
        const bool ok = sync(file_);
        // All of them in one event: one wake-up of the receiving thread a sync.
        QMetaObject::invokeMethod(
            deliverTo_,
            [batch = std::move(batch), ok] {
                for (const auto &done : batch)
                    done(ok);
            },
            Qt::QueuedConnection);
        lock.lock();
    }
}

} // namespace vkt
