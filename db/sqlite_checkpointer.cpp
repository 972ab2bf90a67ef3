#include "sqlite_checkpointer.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QFileInfo>
#include <QList>
#include <QSqlQuery>

namespace vkt {

namespace {
QAtomicInt g_counter;

// Every checkpointer of the process, for CheckpointNow.
std::mutex g_allLock;
QList<SqliteCheckpointer *> g_all;
}

SqliteCheckpointer::SqliteCheckpointer(const QString &file) : file_(file), thread_([this] { Run(); })
{
    std::lock_guard<std::mutex> lock(g_allLock);
    g_all << this;
}

void SqliteCheckpointer::CheckpointNow(const QString &file)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    std::lock_guard<std::mutex> all(g_allLock);
    for (SqliteCheckpointer *c : std::as_const(g_all))
        if (QFileInfo(c->file_).absoluteFilePath() == path) {
            {
                std::lock_guard<std::mutex> lock(c->m_);
                c->now_ = true;
            }
            c->cv_.notify_all();
        }
}

SqliteCheckpointer::~SqliteCheckpointer()
{
    {
        std::lock_guard<std::mutex> all(g_allLock);
        g_all.removeAll(this);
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
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file_);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            std::unique_lock<std::mutex> lock(m_);
            while (!stop_) {
                cv_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_ || now_; });
                now_ = false;
                if (stop_)
                    break;
                lock.unlock();
                // PASSIVE never blocks the writer; what it cannot copy now it copies next time.
                q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
                q.finish();
                lock.lock();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace vkt
