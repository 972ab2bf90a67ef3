/*
 * Runs a thread that, at random moments, either ends backends of the program's PostgreSQL database
 * by SQL or arms a TCP relay that cuts a connection at its next COMMIT. The relay listens on a
 * loopback port of its own and gives each accepted client a connection of its own to the server on
 * loopback, with a thread that copies bytes both ways. Arm() and Disarm() set atomic flags under a
 * mutex, and the relay threads read them without it. Start() must come before Stop(); the
 * destructor calls Stop().
 */
#include "connection_cutter.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <future>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{

// A TCP relay in front of the server that every connection of the program
// passes.  An armed connection passes its next simple-query COMMIT on (or
// drops it), waits while the server commits, and is cut on both sides: the
// client never hears the answer.  A connection that committed before is
// armed, picked at random, so the desktop's rare commits are met too, not
// only the upload thread's many.
class CommitCutRelay
{
  public:
    // A zeroed sockaddr_in leaves the port at 0, so bind takes any free port, and getsockname
    // reads back the port chosen.
    explicit CommitCutRelay(int serverPort) : serverPort_(serverPort)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(listener_, 64);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started only once port_ is set, so Port() is valid from construction on.
        acceptor_ = std::thread([this] { Accept(); });
    }
    // stop_ ends Accept and every Relay within one 50 ms poll; the acceptor is joined first, so
    // conns_ no longer grows while it is walked.
    ~CommitCutRelay()
    {
        stop_ = true;
        acceptor_.join();
        for (auto &c : conns_)
            c->thread.join();
        ::close(listener_);
    }
    int Port() const { return port_; }
    // Arms one live connection that committed before and is not armed yet,
    // picked at random, or (odd picks, or when there is none) whichever
    // connection commits next; false when that is armed already.
    // outOfReach: after the cut the relay refuses every new connection for
    // a second, so that the program cannot look the COMMIT up.
    bool Arm(unsigned pick, bool forward, bool outOfReach)
    {
        std::lock_guard<std::mutex> lock(m_);
        // Finished connections are dropped first, so they are never picked.
        Prune();
        std::vector<Conn *> free;
        for (auto &c : conns_)
            if (!c->done && !c->armed && c->commits > 0)
                free.push_back(c.get());
        // The "any" slot is shared by all connections and holds one arming at a time. For example,
        // pick 7 is odd and goes to that slot; pick 8 with three candidates picks free[(8 / 2) %
        // 3], the second.
        if (free.empty() || pick % 2) {
            if (anyArmed_)
                return false;
            anyForward_ = forward;
            anyOutOfReach_ = outOfReach;
            anyArmed_ = true;
            return true;
        }
        Conn *c = free.at((pick / 2) % free.size());
        c->forward = forward;
        c->outOfReach = outOfReach;
        c->armed = true;
        return true;
    }
    // A relay already in its 300 ms wait after a hit still completes that cut.
    void Disarm()
    {
        std::lock_guard<std::mutex> lock(m_);
        anyArmed_ = false;
        for (auto &c : conns_)
            c->armed = false;
    }
    // Read by the ConnectionCutter getters: cut counts every cut, dropped the cuts whose COMMIT
    // was not forwarded, and unreachable the cuts followed by a refusal window.
    std::atomic<int> cut{0}, dropped{0}, unreachable{0};

  private:
    using Clock = std::chrono::steady_clock;
    // The flags are atomic because Arm writes them under m_ while the relay thread reads them
    // without it.
    struct Conn {
        int client = -1, server = -1;
        std::atomic<bool> armed{false}, forward{true}, outOfReach{false}, done{false};
        std::atomic<int> commits{0}; // a connection that writes: the reads' never commit
        std::thread thread;
    };
    // Called with m_ held. It joins a finished relay's thread before its Conn is freed, so no
    // thread outlives its Conn.
    void Prune()
    {
        for (auto it = conns_.begin(); it != conns_.end();)
            if ((*it)->done) {
                (*it)->thread.join();
                it = conns_.erase(it);
            } else {
                ++it;
            }
    }
    void Accept()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0)
                continue;
            // While refuseUntil_ (steady-clock ticks, 0 for none) lies ahead, each new client is
            // closed at once and never reaches the server.
            if (Clock::now().time_since_epoch().count() < refuseUntil_) {
                ::close(c); // the server is out of reach
                continue;
            }
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(quint16(serverPort_));
            if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                ::close(c);
                ::close(s);
                continue;
            }
            auto conn = std::make_unique<Conn>();
            conn->client = c;
            conn->server = s;
            Conn *raw = conn.get();
            // The lock is taken only after connect, so a slow connect does not hold up Arm. The
            // raw pointer stays valid because moving the unique_ptr into the list keeps the Conn
            // where it is.
            std::lock_guard<std::mutex> lock(m_);
            Prune();
            conn->thread = std::thread([this, raw] { Relay(*raw); });
            conns_.push_back(std::move(conn));
        }
    }
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE; a
    // short send is resumed from where it stopped.
    static bool WriteAll(int fd, const char *data, ssize_t n)
    {
        while (n > 0) {
            const ssize_t w = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            data += w;
            n -= w;
        }
        return true;
    }
    void Relay(Conn &conn)
    {
        // These are the 12 bytes of a simple-query message: the type byte Q, a four-byte length of
        // 11 (the length field itself plus "COMMIT" and its terminator), then the text.
        static const QByteArray commit("Q\0\0\0\x0b"
                                       "COMMIT\0",
                                       12);
        std::vector<char> buf(65536);
        const int c = conn.client, s = conn.server;
        while (!stop_) {
            pollfd p[2] = {{c, POLLIN, 0}, {s, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            if (p[0].revents) {
                const ssize_t n = ::read(c, buf.data(), buf.size());
                if (n <= 0)
                    break;
                // Only the bytes of this one read are searched.
                const bool isCommit = QByteArray::fromRawData(buf.data(), n).contains(commit);
                if (isCommit)
                    ++conn.commits;
                // exchange(false) consumes the arming, so one arming cuts one COMMIT. A
                // connection's own arming comes first, and the shared slot is taken only by a
                // connection that was not armed itself.
                const bool own = isCommit && conn.armed.exchange(false);
                const bool any = isCommit && !own && anyArmed_.exchange(false);
                const bool hit = own || any;
                const bool forward = !hit || (own ? conn.forward.load() : anyForward_.load());
                const bool outOfReach = hit && (own ? conn.outOfReach.load() : anyOutOfReach_.load());
                if (forward && !WriteAll(s, buf.data(), n))
                    break;
                // The server's answer that comes during the wait is never read, so the client does
                // not learn whether the COMMIT took.
                if (hit) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the server commits
                    if (outOfReach) {
                        refuseUntil_ = (Clock::now() + std::chrono::seconds(1)).time_since_epoch().count();
                        ++unreachable;
                    }
                    ++cut;
                    if (!forward)
                        ++dropped;
                    break;
                }
            }
            // Copies bytes from the server to the client; a closed server or a failed write ends
            // the relay.
            if (p[1].revents) {
                const ssize_t n = ::read(s, buf.data(), buf.size());
                if (n <= 0 || !WriteAll(c, buf.data(), n))
                    break;
            }
        }
        ::shutdown(c, SHUT_RDWR);
        ::shutdown(s, SHUT_RDWR);
        ::close(c);
        ::close(s);
        // Set only after both sockets are closed, so Prune never joins a thread that still uses
        // them.
        conn.done = true;
    }
    int serverPort_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> anyArmed_{false}, anyForward_{true}, anyOutOfReach_{false};
    std::atomic<Clock::rep> refuseUntil_{0};
    std::thread acceptor_;
    std::mutex m_;
    std::list<std::unique_ptr<Conn>> conns_;
};

} // namespace

// server holds HOST, PORT, DB, USER and PASSWORD in that order; the relay forwards to PORT on
// loopback.
struct ConnectionCutter::Impl {
    QStringList server;
    QString database;
    // Clamped to at least 1, so Run's sleep range is never empty.
    int everyMs = 500;
    unsigned seed = 1;
    CommitCutRelay relay;
    std::thread thread;
    std::mutex m;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<int> rounds{0}, terminated{0}, allRounds{0};
    QString startError;

    Impl(const QString &s, const QString &db, int ms, unsigned sd)
        : server(s.split(QLatin1Char(':'))), database(db), everyMs(std::max(1, ms)), seed(sd),
          relay(server.value(1).toInt())
    {
    }
    // Waits ms, or less when stopped; false when stopped.
    bool Sleep(int ms)
    {
        std::unique_lock<std::mutex> lock(m);
        // The predicate makes the wait end early once stop is set; wait_for then returns true, and
        // Sleep returns false.
        return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop; });
    }
    void Run(std::promise<bool> *started);
    void Cut(QSqlDatabase &db, std::mt19937 &rng);
};

void ConnectionCutter::Impl::Run(std::promise<bool> *started)
{
    const QString name = QStringLiteral("bench_cutter");
    {
        // The connection is made and used only on this thread. Its block closes before
        // removeDatabase, so no handle to the connection is left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(server.value(0));
        db.setPort(server.value(1).toInt());
        db.setDatabaseName(server.value(2));
        db.setUserName(server.value(3));
        db.setPassword(server.value(4));
        const bool open = db.open();
        if (!open)
            startError = db.lastError().text();
        // Set before the loop, so Start returns as soon as the connection is known to be open or
        // failed.
        started->set_value(open);
        if (open) {
            // Each sleep is everyMs/2 + rng() % (everyMs+1) ms; for everyMs 500 that is 250 to 750
            // ms.
            std::mt19937 rng(seed);
            // Around everyMs apart: from half of it to one and a half.
            while (Sleep(everyMs / 2 + int(rng() % unsigned(everyMs + 1))))
                Cut(db, rng);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

void ConnectionCutter::Impl::Cut(QSqlDatabase &db, std::mt19937 &rng)
{
    // die 0 to 2 (3 in 10) arms the relay, 3 to 7 terminates one backend, and 8 to 9 terminates
    // every backend.
    const int die = int(rng() % 10);
    if (die < 3) {
        // The next COMMIT of any of the program's connections, through the
        // relay.  Terminating a backend seldom lands on one.
        const unsigned pick = rng();
        // The COMMIT is forwarded three times in four, and the server is made unreachable once in
        // three.
        const bool forward = rng() % 4 != 0;
        // A refused arming (the shared slot still armed) counts no round.
        if (relay.Arm(pick, forward, rng() % 3 == 0))
            ++rounds;
        return;
    }
    // The round counts even when no backend is found.
    ++rounds;
    QSqlQuery q(db);
    // The cutter's own backend is left out; only the named database's backends are listed.
    q.prepare(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = ? AND pid <> pg_backend_pid()"));
    q.addBindValue(database);
    QList<qint64> pids;
    if (q.exec())
        while (q.next())
            pids << q.value(0).toLongLong();
    if (pids.isEmpty())
        return;
    const bool all = die >= 8;
    if (all)
        ++allRounds;
    else
        pids = {pids.at(int(rng() % unsigned(pids.size())))};
    for (qint64 pid : pids) {
        QSqlQuery t(db);
        t.prepare(QStringLiteral("SELECT pg_terminate_backend(?)"));
        t.addBindValue(pid);
        // Counted only when pg_terminate_backend answered true.
        if (t.exec() && t.next() && t.value(0).toBool())
            ++terminated;
    }
}

ConnectionCutter::ConnectionCutter(const QString &server, const QString &database, int everyMs, unsigned seed)
    : d_(std::make_unique<Impl>(server, database, everyMs, seed))
{
}

ConnectionCutter::~ConnectionCutter()
{
    Stop();
}

int ConnectionCutter::RelayPort() const
{
    return d_->relay.Port();
}

// Blocks until Run has opened its connection or failed. On failure the thread has ended, so it is
// joined here; error must not be null.
bool ConnectionCutter::Start(QString *error)
{
    std::promise<bool> started;
    std::future<bool> open = started.get_future();
    d_->thread = std::thread([this, &started] { d_->Run(&started); });
    if (open.get())
        return true;
    d_->thread.join();
    *error = d_->startError;
    return false;
}

void ConnectionCutter::Stop()
{
    // Nothing to do when the cutter never started or was stopped already.
    if (!d_->thread.joinable())
        return;
    {
        // stop is set under m so that Sleep's predicate sees it and cannot miss the notify.
        std::lock_guard<std::mutex> lock(d_->m);
        d_->stop = true;
    }
    d_->wake.notify_all();
    d_->thread.join();
    // Disarmed after the thread has ended, so no arming is left for a later COMMIT to meet.
    d_->relay.Disarm();
}

// These counters are atomic and may be read while the cutter runs.
int ConnectionCutter::Rounds() const
{
    return d_->rounds.load();
}
int ConnectionCutter::Terminated() const
{
    return d_->terminated.load();
}
int ConnectionCutter::AllRounds() const
{
    return d_->allRounds.load();
}
int ConnectionCutter::CommitCuts() const
{
    return d_->relay.cut.load();
}
int ConnectionCutter::CommitsDropped() const
{
    return d_->relay.dropped.load();
}
int ConnectionCutter::OutOfReach() const
{
    return d_->relay.unreachable.load();
}
