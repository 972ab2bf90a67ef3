#include "connection_cutter.h"

#include "tests/support/commit_cut_proxy.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <thread>

struct ConnectionCutter::Impl {
    QStringList server;
    QString database;
    int everyMs = 500;
    unsigned seed = 1;
    vkt::test::CommitCutProxy relay;
    std::thread thread;
    std::mutex m;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<int> rounds{0}, terminated{0}, allRounds{0}, dropped{0};
    bool armedToDrop = false; // the relay's arm not yet counted drops its COMMIT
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
        return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop; });
    }
    void CountArm()
    {
        if (std::exchange(armedToDrop, false))
            ++dropped;
    }
    void Run(std::promise<bool> *started);
    void Cut(QSqlDatabase &db, std::mt19937 &rng);
};

void ConnectionCutter::Impl::Run(std::promise<bool> *started)
{
    const QString name = QStringLiteral("bench_cutter");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(server.value(0));
        db.setPort(server.value(1).toInt());
        db.setDatabaseName(server.value(2));
        db.setUserName(server.value(3));
        db.setPassword(server.value(4));
        const bool open = db.open();
        if (!open)
            startError = db.lastError().text();
        started->set_value(open);
        if (open) {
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
    const int die = int(rng() % 10);
    if (die < 2) {
        // The next COMMIT of any of the program's connections, through the
        // relay.  Terminating a backend seldom lands on one.
        if (relay.armed)
            return; // the last one has not been met yet
        CountArm();
        ++rounds;
        armedToDrop = rng() % 4 == 0;
        relay.forward = !armedToDrop;
        relay.armed = true;
        return;
    }
    ++rounds;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = ? AND pid <> pg_backend_pid()"));
    q.addBindValue(database);
    QList<qint64> pids;
    if (q.exec())
        while (q.next())
            pids << q.value(0).toLongLong();
    if (pids.isEmpty())
        return;
    const bool all = die >= 7;
    if (all)
        ++allRounds;
    else
        pids = {pids.at(int(rng() % unsigned(pids.size())))};
    for (qint64 pid : pids) {
        QSqlQuery t(db);
        t.prepare(QStringLiteral("SELECT pg_terminate_backend(?)"));
        t.addBindValue(pid);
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
    if (!d_->thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(d_->m);
        d_->stop = true;
    }
    d_->wake.notify_all();
    d_->thread.join();
    // An arm still waiting for its COMMIT goes; one met is counted.
    if (!d_->relay.armed.exchange(false))
        d_->CountArm();
    else
        d_->armedToDrop = false;
    d_->relay.forward = true;
}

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
    return d_->dropped.load();
}
