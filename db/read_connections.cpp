#include "read_connections.h"

#include "connection_settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace vkt
{

namespace
{
// Qt's PostgreSQL driver hands its connection out under libpq's struct name.
bool IsPgHandle(const QVariant &handle)
{
    return handle.isValid() &&
           (qstrcmp(handle.typeName(), "pg_conn*") == 0 || qstrcmp(handle.typeName(), "PGconn*") == 0);
}
} // namespace

void ReadCancel::Cancel()
{
    std::lock_guard<std::mutex> lock(m_);
    if (cancelled_.exchange(true) || !interrupt_)
        return;
    // PostgreSQL's cancel request is a connection of its own to the server
    // (a process forked there): sent from a thread of its own, not from the
    // event loop that asked.  The read's Detach waits for it, so that it
    // cannot reach the connection's next statement.
    {
        std::lock_guard<std::mutex> sendingLock(sending_->m);
        sending_->busy = true;
    }
    std::thread([sending = sending_, send = interrupt_] {
        send();
        std::lock_guard<std::mutex> sendingLock(sending->m);
        sending->busy = false;
        sending->cv.notify_all();
    }).detach();
}

void ReadCancel::Attach(QSqlDatabase *db)
{
    const QVariant handle = db && db->driver() ? db->driver()->handle() : QVariant();
    std::lock_guard<std::mutex> lock(m_);
    interrupt_ = nullptr;
    detach_ = nullptr;
    if (!handle.isValid())
        return;
    if (qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        // Asked every thousand steps of the statement, on the reader's own
        // thread: unlike an interrupt from outside, it also stops a
        // statement that was only about to start when the cancel came.
        sqlite3 *h = *static_cast<sqlite3 *const *>(handle.constData());
        sqlite3_progress_handler(
            h, 1000, [](void *flag) { return static_cast<std::atomic<bool> *>(flag)->load() ? 1 : 0; },
            &cancelled_);
        detach_ = [h] { sqlite3_progress_handler(h, 0, nullptr, nullptr); };
    } else if (IsPgHandle(handle)) {
        PGconn *conn = *static_cast<PGconn *const *>(handle.constData());
        std::shared_ptr<PGcancel> request(PQgetCancel(conn), [](PGcancel *c) {
            if (c)
                PQfreeCancel(c);
        });
        // The request goes to the server on a connection of its own; the
        // statement then fails with "canceling statement due to user request".
        if (request)
            interrupt_ = [request] {
                char error[256];
                PQcancel(request.get(), error, sizeof error);
            };
    }
}

void ReadCancel::Detach()
{
    std::lock_guard<std::mutex> lock(m_);
    {
        std::unique_lock<std::mutex> sendingLock(sending_->m);
        sending_->cv.wait(sendingLock, [&] { return !sending_->busy; });
    }
    if (detach_)
        detach_();
    detach_ = nullptr;
    interrupt_ = nullptr;
}

namespace
{
using Clock = std::chrono::steady_clock;

// The file an SQLite path names now: a file put in its place since the open
// (a restore, a copy) is another database.
struct FileIdentity {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileIdentity &o) const { return known && o.known && dev == o.dev && ino == o.ino; }
};

FileIdentity IdentityOf(const DbConnectParams &p)
{
    FileIdentity id;
    struct stat st;
    if (p.kind == DbKind::Access && ::stat(QFile::encodeName(p.file).constData(), &st) == 0) {
        id.known = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    return id;
}

struct Reader {
    std::thread thread;
    // Shared with the callers, under the pool's lock:
    const ReadOnConnection *read = nullptr; // handed over, until done
    ReadCancel *cancel = nullptr;           // the read's, if it has one
    // A read without one of its own is cut short by this at the program's end.
    ReadCancel ending;
    DbConnectParams params;                 // the read's
    bool done = false;
    bool open = false;
    bool closeWanted = false;
    Clock::time_point lastUse;
};

// What only the reader's own thread touches.
class ReaderConnection
{
  public:
    explicit ReaderConnection(int number) : name_(QStringLiteral("vkt_kept_reader_%1").arg(number)) {}
    ~ReaderConnection() { Close(); }

    bool IsOpen() const { return db_.isOpen(); }
    bool Fits(const DbConnectParams &p) const
    {
        return db_.isOpen() && params_ == p && (p.kind != DbKind::Access || IdentityOf(p) == file_);
    }

    bool Open(const DbConnectParams &p, std::atomic<quint64> &logins, QString *error)
    {
        Close();
        params_ = p;
        db_ = QSqlDatabase::addDatabase(Dialect(p.kind).QtDriver(), name_);
        added_ = true;
        SetConnectParams(db_, p);
        file_ = IdentityOf(p);
        ++logins;
        if (!db_.open()) {
            *error = db_.lastError().text();
            if (error->isEmpty())
                *error = QStringLiteral("database not open");
            return false;
        }
        QSqlQuery q(db_);
        // This connection only reads, whatever a statement handed to it says.
        if (p.kind == DbKind::Access) {
            q.exec(QStringLiteral("PRAGMA query_only=ON"));
            // A list's lines read with their product's name went back to the
            // system for the products' pages at every line with the default
            // 2 MB: a third of a name order's time over a million lines.
            q.exec(QStringLiteral("PRAGMA cache_size=-16384"));
        } else
            q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
        return true;
    }

    // After a read cut short: a transaction its snapshot began and whose
    // end the cut may have stopped is ended, so that the kept connection
    // does not hold the log back (SQLite) or sit in an aborted transaction.
    void EndLeftTransaction()
    {
        const QVariant handle = db_.driver() ? db_.driver()->handle() : QVariant();
        bool open = false;
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            open = sqlite3_get_autocommit(*static_cast<sqlite3 *const *>(handle.constData())) == 0;
        else if (IsPgHandle(handle))
            open = PQtransactionStatus(*static_cast<PGconn *const *>(handle.constData())) != PQTRANS_IDLE;
        if (open) {
            QSqlQuery q(db_);
            q.exec(QStringLiteral("ROLLBACK"));
        }
    }

    // Whether the open connection still answers.
    bool Answers()
    {
        QSqlQuery q(db_);
        return q.exec(QStringLiteral("SELECT 1")) && q.next();
    }

    void Close()
    {
        if (!std::exchange(added_, false))
            return;
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }

    QSqlDatabase *Db() { return &db_; }
    const SqlDialect &Dialect(DbKind kind)
    {
        if (!dialect_ || dialect_->Kind() != kind)
            dialect_ = SqlDialect::Create(kind);
        return *dialect_;
    }

  private:
    const QString name_;
    DbConnectParams params_;
    std::unique_ptr<SqlDialect> dialect_; // the last read's kind, also when its open failed
    QSqlDatabase db_;
    bool added_ = false;
    FileIdentity file_;
};

class Pool
{
  public:
    static Pool &Instance()
    {
        // Never destroyed: its threads end with the application (below), and
        // a thread object left joinable must never be destroyed.
        static Pool *pool = new Pool;
        return *pool;
    }

    void Use(const DbConnectParams &params, const ReadOnConnection &read, ReadCancel *cancel)
    {
        std::unique_lock<std::mutex> lock(m_);
        if (ended_) {
            lock.unlock();
            read(nullptr, *SqlDialect::Create(params.kind), kProgramEndingText);
            return;
        }
        if (stopping_ || !QCoreApplication::instance()) {
            lock.unlock();
            ReadOnce(params, read, cancel);
            return;
        }
        if (!hooked_) {
            hooked_ = true;
            qAddPostRoutine([] { Pool::Instance().Stop(); });
        }
        Reader *r = Idle(params);
        r->read = &read;
        r->cancel = cancel;
        r->params = params;
        r->done = false;
        cv_.notify_all();
        cv_.wait(lock, [&] { return r->done; });
        r->read = nullptr;
        r->cancel = nullptr;
        r->done = false;
        cv_.notify_all();
    }

    void CloseAll()
    {
        std::unique_lock<std::mutex> lock(m_);
        for (auto &r : readers_)
            if (r->open || r->read)
                r->closeWanted = true;
        cv_.notify_all();
        cv_.wait(lock, [&] {
            if (stopping_) // the readers end, closing theirs
                return true;
            for (auto &r : readers_)
                if (r->closeWanted)
                    return false;
            return true;
        });
    }

    // Closes them all and ends their threads for good.
    void End()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            ended_ = true;
        }
        Stop();
    }

    int OpenCount()
    {
        std::lock_guard<std::mutex> lock(m_);
        int n = 0;
        for (auto &r : readers_)
            n += r->open ? 1 : 0;
        return n;
    }

    quint64 Logins() const { return logins_; }

    void SetIdle(int ms)
    {
        std::lock_guard<std::mutex> lock(m_);
        idle_ = std::chrono::milliseconds(ms);
        cv_.notify_all();
    }

  private:
    // The reader to hand a read to: one with a connection to the same
    // database if one is free, else any free one, else a new one.
    Reader *Idle(const DbConnectParams &params)
    {
        Reader *any = nullptr;
        for (auto &r : readers_) {
            if (r->read)
                continue;
            if (r->open && r->params == params)
                return r.get();
            if (!any || (any->open && !r->open))
                any = r.get();
        }
        if (any)
            return any;
        readers_.push_back(std::make_unique<Reader>());
        Reader *r = readers_.back().get();
        const int number = int(readers_.size());
        r->thread = std::thread([this, r, number] { Run(*r, number); });
        return r;
    }

    void Run(Reader &r, int number)
    {
        ReaderConnection conn(number);
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            if (r.closeWanted) {
                lock.unlock();
                conn.Close();
                lock.lock();
                r.open = false;
                r.closeWanted = false;
                cv_.notify_all();
                continue;
            }
            if (r.read && !r.done) {
                const ReadOnConnection &read = *r.read;
                ReadCancel *cancel = r.cancel ? r.cancel : &r.ending;
                const DbConnectParams params = r.params;
                r.open = true; // counted while it reads: it has or gets a connection
                lock.unlock();
                Serve(conn, params, read, 2, cancel);
                lock.lock();
                r.open = conn.IsOpen();
                r.lastUse = Clock::now();
                r.done = true;
                cv_.notify_all();
                continue;
            }
            if (stopping_)
                break;
            if (!r.open) {
                cv_.wait(lock);
                continue;
            }
            if (Clock::now() - r.lastUse >= idle_) {
                lock.unlock();
                conn.Close();
                lock.lock();
                r.open = false;
                continue;
            }
            cv_.wait_until(lock, r.lastUse + idle_);
        }
        lock.unlock();
        conn.Close();
        lock.lock();
        r.open = false;
    }

    // Runs read on conn, opened on params unless it is open on them already
    // (for SQLite, on the file the path names now).  A read that failed on a
    // connection that then no longer answers (the server restarted, say)
    // drops it, and a kept one has the read run again on a fresh one, up to
    // tries in all; the last try's failure stands without that question.
    // A read cut short (cancel) is not run again.
    void Serve(ReaderConnection &conn, const DbConnectParams &params, const ReadOnConnection &read, int tries,
               ReadCancel *cancel)
    {
        for (int attempt = 1;; ++attempt) {
            if (cancel && cancel->Cancelled()) {
                read(nullptr, conn.Dialect(params.kind), kReadCancelledText);
                return;
            }
            const bool kept = conn.Fits(params);
            QString openError;
            if (!kept && !conn.Open(params, logins_, &openError)) {
                read(nullptr, conn.Dialect(params.kind), openError);
                conn.Close();
                return;
            }
            if (cancel) {
                cancel->Attach(conn.Db());
                if (cancel->Cancelled()) { // between the look above and the attach
                    cancel->Detach();
                    read(nullptr, conn.Dialect(params.kind), kReadCancelledText);
                    return;
                }
            }
            const bool again = read(conn.Db(), conn.Dialect(params.kind), {});
            if (cancel) {
                cancel->Detach();
                if (cancel->Cancelled()) {
                    conn.EndLeftTransaction();
                    return;
                }
            }
            if (!again || attempt == tries || conn.Answers())
                return;
            conn.Close();
            if (!kept)
                return;
        }
    }

    // Without an application (or after it) no reader is kept: one
    // connection for this read, on the calling thread.
    void ReadOnce(const DbConnectParams &params, const ReadOnConnection &read, ReadCancel *cancel)
    {
        static std::atomic<int> counter{0};
        ReaderConnection conn(-1 - counter++);
        Serve(conn, params, read, 1, cancel);
    }

    void Stop()
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
            // The program ends: a read under way (a new order's keys over
            // millions of lines, minutes) is cut short, not waited for; a
            // service stop that waited so long would kill the program and
            // leave the database's log behind.
            for (auto &r : readers_) {
                r->ending.Cancel();
                if (r->read && !r->done && r->cancel)
                    r->cancel->Cancel();
                threads.push_back(std::move(r->thread));
            }
        }
        cv_.notify_all();
        for (std::thread &t : threads)
            if (t.joinable())
                t.join();
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<Reader>> readers_;
    bool stopping_ = false;
    bool ended_ = false; // the program ends: no read opens a connection any more
    bool hooked_ = false;
    Clock::duration idle_ = std::chrono::seconds(30);
    std::atomic<quint64> logins_{0};
};
} // namespace

void UseReadConnection(const DbConnectParams &params, const ReadOnConnection &read, ReadCancel *cancel)
{
    Pool::Instance().Use(params, read, cancel);
}

void CloseReadConnections()
{
    Pool::Instance().CloseAll();
}

void EndReadConnections()
{
    Pool::Instance().End();
}

int OpenReadConnections()
{
    return Pool::Instance().OpenCount();
}

quint64 ReadConnectionLogins()
{
    return Pool::Instance().Logins();
}

void SetReadConnectionIdleMs(int ms)
{
    Pool::Instance().SetIdle(ms);
}

} // namespace vkt
