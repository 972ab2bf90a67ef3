#include "sqlite_checkpointer.h"

#include "log_write_batching.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <vector>

namespace vkt {

namespace {
QAtomicInt g_counter;

// The running checkpointers, for Nudge.
std::mutex g_runningLock;
std::vector<SqliteCheckpointer *> &Running()
{
    static std::vector<SqliteCheckpointer *> running;
    return running;
}
} // namespace

SqliteCheckpointer::SqliteCheckpointer(const QString &file)
    : file_(file), absoluteFile_(QFileInfo(file).absoluteFilePath()), thread_([this] { Run(); })
{
    std::lock_guard<std::mutex> lock(g_runningLock);
    Running().push_back(this);
}

template <typename Change>
void SqliteCheckpointer::ForFile(const QString &absoluteFile, Change change, bool wake)
{
    std::lock_guard<std::mutex> lock(g_runningLock);
    for (SqliteCheckpointer *c : Running()) {
        if (c->absoluteFile_ != absoluteFile)
            continue;
        {
            std::lock_guard<std::mutex> own(c->m_);
            change(*c);
        }
        if (wake)
            c->cv_.notify_all();
    }
}

bool SqliteCheckpointer::Nudge(const QString &absoluteFile)
{
    bool taken = false;
    ForFile(absoluteFile, [&taken](SqliteCheckpointer &c) {
        c.nudged_ = true;
        taken = taken || c.open_;
    });
    return taken;
}

void SqliteCheckpointer::Leave(const QString &absoluteFile)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLeaveMs);
    ForFile(absoluteFile, [until](SqliteCheckpointer &c) { c.leftUntil_ = until; });
}

bool SqliteCheckpointer::WaitForCopies(const QString &absoluteFile, std::chrono::milliseconds maxWait)
{
    // Looked at every 200 us rather than waited on under the list's lock: a
    // nudge, a leave or a connection opened meanwhile does not wait as long.
    const auto until = std::chrono::steady_clock::now() + maxWait;
    for (;;) {
        bool copying = false;
        ForFile(absoluteFile, [&copying](SqliteCheckpointer &c) { copying = copying || c.copying_; }, false);
        if (!copying)
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

SqliteCheckpointer::~SqliteCheckpointer()
{
    {
        std::lock_guard<std::mutex> lock(g_runningLock);
        auto &running = Running();
        running.erase(std::remove(running.begin(), running.end(), this), running.end());
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void SqliteCheckpointer::Run()
{
    const QString name = QStringLiteral("vkt_checkpointer_%1").arg(g_counter.fetchAndAddOrdered(1));
    InstallLogWriteBatching();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file_);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            std::unique_lock<std::mutex> lock(m_);
            open_ = true;
            while (!stop_) {
                cv_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_ || nudged_; });
                if (stop_)
                    break;
                // The turn of the timer is skipped while a writer near its
                // limit copies the log itself; a nudge is not: a long set
                // that just committed has its pages copied here even then,
                // not by that writer between two of its batches.
                if (!nudged_ && std::chrono::steady_clock::now() < leftUntil_)
                    continue;
                nudged_ = false;
                copying_ = true;
                lock.unlock();
                // PASSIVE never blocks the writer; what it cannot copy now it copies next time.
                q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
                q.finish();
                lock.lock();
                copying_ = false;
            }
            open_ = false;
            lock.unlock();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace vkt
