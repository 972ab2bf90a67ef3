// Terminal load benchmark.  Starts the terminal server in-process on loopback
// over a fresh database with the products loaded, then drives N simulated
// handhelds (threads with blocking sockets), each uploading M real-time
// inbound lines with a QUERY after every tenth, waiting for each answer.
// Beside it the floor: the same statements of one posted line, one
// transaction per line, straight through Qt SQL on a second database.
//
// With --uptime U the run is made twice: on the fresh server, and again after
// U more lines (from the same handhelds); both rates are reported.
//
// With --pg and --servers S, S servers (each a session, a terminal server and
// its database thread of its own) post to the one database, the handhelds
// spread over them.
//
// The handhelds are other machines: their threads run on the CPUs outside
// the ones the bench was started on (taskset), where there are any, so that
// the server's threads have those to themselves; with --handhelds-beside 1
// they share them, as before.
//
// With --trace 1 it prints what the event loop did in its five longest stops
// during the measured run (see loop_tracer.h).
//
// With --timeline DIR the measured run keeps each upload's steps (read, batch,
// commit, sync, answer; see upload_timeline.h) and the handhelds' send and
// receive times, written as CSV files into DIR (bench/timeline_report.py
// sums them up).
//
// With --data-set 1 each handheld numbers its data set (a new number each
// round), as terminals that do so send it: each line then also writes its
// position's digest and the device's data-set row.
//
//   terminal_load_bench [--devices N] [--lines M] [--floor LINES] [--uptime U] [--pg HOST:PORT:DB:USER[:PASSWORD]] [--servers S] [--trace 1] [--handhelds-beside 1] [--data-set 1]
#include "peak_memory.h"
#include "loop_tracer.h"
#include "bench_server.h"
#include "pg_database.h"
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "db/schema.h"
#include "db/wal_syncer.h"
#include "core/terminal_frame.h"
#include "terminal/terminal_queries.h"
#include "terminal/terminal_server.h"
#include "terminal/upload_packets.h"
#include "terminal/upload_timeline.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

const QByteArray F = vkt::FieldMark;
constexpr int kProducts = 1000;

struct Options {
    int devices = 50;
    int lines = 1000;
    int floorLines = 20000; // at most
    int uptime = 0;          // lines taken between the fresh run and the measured one
    QString pg; // HOST:PORT:DB:USER[:PASSWORD]
    int servers = 1;
    bool trace = false;
    bool handheldsBeside = false;
    bool dataSet = false;
    QString timeline; // folder for the CSV files
};

QString Product(int device, int line) { return QStringLiteral("P%1").arg((device * 7919 + line) % kProducts); }

// dataSet: the data-set number the handheld sends with it, or none.
QByteArray UploadFrame(int device, int packetNo, int line, const QByteArray &dataSet)
{
    const QByteArray field = "C" + QByteArray::number(packetNo).rightJustified(2, '0') + "RT,"
        + vkt::ToGbk(QStringLiteral("RK-D%1-CK001|%2,1,2024-01-05 10:00:00,01").arg(device).arg(Product(device, line)))
        + "\r";
    QByteArray payload = "talk-QW" + F + "H" + QByteArray::number(device) + F + field;
    if (!dataSet.isEmpty())
        payload += F + dataSet;
    return vkt::BuildFrame(payload, false);
}

QByteArray QueryFrame(int device, int line)
{
    return vkt::BuildFrame("talk-QW" + F + "H" + QByteArray::number(device) + F + "QUERY" + F
                               + vkt::ToGbk(Product(device, line)) + F + "CK001" + F + "RK" + F + "D"
                               + QByteArray::number(device) + F + "0" + F + "0",
                           false);
}

bool ReadFrame(QTcpSocket &s, QByteArray *out)
{
    out->clear();
    while (vkt::SplitAtMark(*out, vkt::FrameMark).size() < 2) {
        if (!s.waitForReadyRead(30000))
            return false;
        *out += s.readAll();
    }
    return true;
}


bool OpenDatabase(vkt::DbGateway &db, const Options &o, const QString &folder, const QString &name, QString *error)
{
    // A database of its own for each run.
    vkt::DbConnectParams p;
    if (o.pg.isEmpty()) {
        p.file = QDir(folder).filePath(name + QStringLiteral(".db"));
        QFile::remove(p.file);
    } else if (!vkt::bench::MakePgDatabase(o.pg, name, &p, error)) {
        return false;
    }
    if (!db.Open(p, error) || !vkt::CreateFreshSchema(db, QStringLiteral("bench"), error))
        return false;
    vkt::DbTransaction tx(db);
    for (int i = 0; i < kProducts; ++i)
        db.Exec(QStringLiteral("INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES (?, ?, 2, 5)"),
                {QStringLiteral("P%1").arg(i), QStringLiteral("商品%1").arg(i)});
    return tx.Commit();
}

// The statements one posted inbound line runs, one transaction per line.
double Floor(vkt::DbGateway &db, int lines)
{
    QSqlDatabase d = db.Database();
    QSqlQuery q(d);
    const bool sqlite = db.Kind() == vkt::DbKind::Access;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < lines; ++i) {
        const QString code = QStringLiteral("P%1").arg(i % kProducts);
        q.exec(sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
        q.prepare(QStringLiteral("INSERT INTO RK (条码, 入库数量, 入库时间, 入库仓库, 入库单据, 员工编号, 编码) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        for (const QVariant &v : QVariantList{code, 1.0, QStringLiteral("2024-01-05 10:00:00"), QStringLiteral("CK001"),
                                              QStringLiteral("DF"), QStringLiteral("01"), code})
            q.addBindValue(v);
        q.exec();
        q.prepare(QStringLiteral("INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES (?, ?, ?, 0, ?) ON CONFLICT (条码, 仓库) "
                                 "DO UPDATE SET 入库数量 = KC.入库数量 + excluded.入库数量, 库存 = KC.库存 + excluded.库存"));
        for (const QVariant &v : QVariantList{code, QStringLiteral("CK001"), 1.0, 1.0})
            q.addBindValue(v);
        q.exec();
        q.prepare(QStringLiteral("UPDATE DEVSEQ SET NextPacketNo = ?, DeviceState = ?, LastTime = ? WHERE DeviceId = ?"));
        for (const QVariant &v : QVariantList{QString::number(i % 20 + 1), QStringLiteral("1"),
                                              QStringLiteral("2024-01-05 10:00:00"), QStringLiteral("F")})
            q.addBindValue(v);
        q.exec();
        q.exec(QStringLiteral("COMMIT"));
    }
    return lines / (t.nsecsElapsed() / 1e9);
}

// Notes when the machine itself stops: a thread at real-time priority (where
// the system allows it) that sleeps 1 ms at a time and wakes much later than
// that was not run by the machine, whatever the server was doing.
class PauseProbe {
public:
    using Clock = std::chrono::steady_clock;
    struct Window {
        qint64 fromNs, toNs;
    };
    explicit PauseProbe(Clock::time_point base) : base_(base)
    {
        thread_ = std::thread([this] {
            sched_param sp{};
            sp.sched_priority = 10;
            realTime_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
            while (!stop_.load()) {
                const qint64 before = Ns(Clock::now());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const qint64 after = Ns(Clock::now());
                if (after - before > kLateNs)
                    windows_.push_back({before + 1000000, after});
            }
        });
    }
    // Stops the thread; the windows are then ours to read.
    const std::vector<Window> &Stop()
    {
        stop_ = true;
        thread_.join();
        return windows_;
    }
    bool RealTime() const { return realTime_; }
    qint64 Ns(Clock::time_point t) const { return std::chrono::duration_cast<std::chrono::nanoseconds>(t - base_).count(); }
    static constexpr qint64 kLateNs = 6000000; // 1 ms asked, 6 ms or more taken

private:
    Clock::time_point base_;
    std::atomic<bool> stop_{false};
    bool realTime_ = false;
    std::vector<Window> windows_;
    std::thread thread_;
};

// Each thread of the process: name, time on a CPU, time runnable waiting
// for one (/proc/self/task/*/schedstat), by thread id.
struct ThreadTimes {
    QString name;
    qint64 onCpu = 0, waiting = 0;
};
QMap<QString, ThreadTimes> ReadThreadTimes()
{
    QMap<QString, ThreadTimes> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!stat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> f = stat.readAll().simplified().split(' ');
        out[tid] = {QString::fromUtf8(comm.readAll().trimmed()), f.value(0).toLongLong(), f.value(1).toLongLong()};
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    vkt::bench::TracedApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--devices"))
            o.devices = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--lines"))
            o.lines = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--floor"))
            o.floorLines = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--pg"))
            o.pg = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--uptime"))
            o.uptime = std::max(0, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--servers"))
            o.servers = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--trace"))
            o.trace = args.at(i + 1).toInt() != 0;
        else if (args.at(i) == QLatin1String("--handhelds-beside"))
            o.handheldsBeside = args.at(i + 1).toInt() != 0;
        else if (args.at(i) == QLatin1String("--data-set"))
            o.dataSet = args.at(i + 1).toInt() != 0;
        else if (args.at(i) == QLatin1String("--timeline"))
            o.timeline = args.at(i + 1);
    }
    if (o.servers > 1 && o.pg.isEmpty()) {
        std::fprintf(stderr, "bench: --servers needs --pg\n");
        return 2;
    }
    // The CPUs the server was given, and the others for the handhelds.
    cpu_set_t serverCpus, handheldCpus;
    CPU_ZERO(&handheldCpus);
    sched_getaffinity(0, sizeof serverCpus, &serverCpus);
    for (long c = 0; c < sysconf(_SC_NPROCESSORS_ONLN) && c < CPU_SETSIZE; ++c)
        if (!CPU_ISSET(c, &serverCpus))
            CPU_SET(c, &handheldCpus);
    const bool handheldsApart = !o.handheldsBeside && CPU_COUNT(&handheldCpus) > 0;
    QTemporaryDir dir;
    vkt::LoginSession session;
    QString error;
    if (!OpenDatabase(session.Db(), o, dir.path(), QStringLiteral("vkt_bench_server"), &error)) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(error));
        return 1;
    }
    BenchServer bench(session, dir.path());
    vkt::TerminalServer &server = bench.server;
    if (!server.Listen(0, &error)) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(error));
        return 1;
    }
    // SQLite: how long each sync of the log that releases the answers took.
    std::mutex syncsMutex;
    std::vector<double> syncsMs;
    std::vector<std::pair<qint64, qint64>> syncSpans; // --timeline: each sync's start and end
    std::atomic<bool> timelineOn{false};
    bench.receiver.LogSync = [&](const QString &file) {
        QElapsedTimer t;
        t.start();
        const qint64 from = vkt::UploadTimeline::Now();
        const bool ok = vkt::WalSyncer::SyncLog(file);
        const qint64 to = vkt::UploadTimeline::Now();
        std::lock_guard<std::mutex> lock(syncsMutex);
        syncsMs.push_back(t.nsecsElapsed() / 1e6);
        if (timelineOn.load())
            syncSpans.emplace_back(from, to);
        return ok;
    };
    vkt::UploadTimeline timeline;
    struct ClientStep {
        int device, line;
        qint64 sent, answered, queryDone; // queryDone 0: no query after this line
    };
    std::vector<ClientStep> clientSteps;
    // The other servers on the same database.
    std::vector<std::unique_ptr<vkt::LoginSession>> otherSessions;
    std::vector<std::unique_ptr<BenchServer>> others;
    std::vector<quint16> ports{server.Port()};
    for (int i = 1; i < o.servers; ++i) {
        otherSessions.push_back(std::make_unique<vkt::LoginSession>());
        if (!otherSessions.back()->Db().Open(session.Db().Params(), &error)) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(error));
            return 1;
        }
        others.push_back(std::make_unique<BenchServer>(*otherSessions.back(), dir.path()));
        if (!others.back()->server.Listen(0, &error)) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(error));
            return 1;
        }
        ports.push_back(others.back()->server.Port());
    }

    // The longest gap of the event loop: a 5 ms timer notes how late it runs.
    // Beside it the longest gap less the time the thread waited, runnable,
    // for a core meanwhile: on a shared machine the other programs' work
    // (and the handhelds', when they share the cores) stops the loop too.
    qint64 maxGapNs = 0;
    qint64 maxOwnGapNs = 0;
    qint64 lastWaitNs = 0;
    QElapsedTimer loop;
    loop.start();
    qint64 lastTick = 0;
    vkt::bench::LoopTracer tracer(loop);
    if (o.trace)
        app.Tracer = &tracer;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = loop.nsecsElapsed();
        const qint64 waited = vkt::bench::LoopTracer::RunQueueWaitNs();
        maxGapNs = std::max(maxGapNs, now - lastTick);
        maxOwnGapNs = std::max(maxOwnGapNs, now - lastTick - (waited - lastWaitNs));
        if (o.trace)
            tracer.Tick(now - lastTick, waited - lastWaitNs);
        lastTick = now;
        lastWaitNs = waited;
    });
    tick.start();

    // The machine's own pauses: the same timer with the server idle for 3 s.
    // On a virtual machine the whole machine can stop for tens of
    // milliseconds now and then, and no server can answer sooner than that.
    {
        QEventLoop idle;
        QTimer::singleShot(3000, &idle, &QEventLoop::quit);
        lastTick = loop.nsecsElapsed();
        idle.exec();
    }
    const qint64 idleGapNs = maxGapNs;
    maxGapNs = 0;
    lastTick = loop.nsecsElapsed();

    // The rounds: the measured one, and with --uptime first a fresh measured
    // run and the uptime's lines before it.
    std::vector<int> rounds;
    if (o.uptime > 0)
        rounds = {o.lines, std::max(1, o.uptime / std::max(1, o.devices)), o.lines};
    else
        rounds = {o.lines};
    std::vector<double> roundRates;
    int linesSent = 0; // per handheld, over the rounds before this one
    std::mutex m;
    std::vector<double> latenciesMs;
    std::vector<PauseProbe::Window> pauses;
    struct Span {
        qint64 fromNs, toNs;
    };
    std::vector<Span> spans; // each answer's wait, to set beside the machine's pauses
    std::atomic<int> failures{0};
    double seconds = 0;
    const PauseProbe::Clock::time_point base = PauseProbe::Clock::now();
    bool realTimeProbe = false;
    // The GUI thread's CPU during the loads, and the requests it read.
    qint64 guiCpuNs = 0;
    // Its split between our code and the kernel's (reads, answers, which on
    // loopback run the handheld's side too, the event loop's polls), and how
    // often it slept for want of work or gave way to another thread.
    qint64 guiUserUs = 0, guiSystemUs = 0, guiSleeps = 0, guiPreempted = 0;
    qint64 requests = 0;
    for (size_t round = 0; round < rounds.size(); ++round) {
        const int roundLines = rounds[round];
        const int firstLine = linesSent;
        latenciesMs.clear();
        spans.clear();
        latenciesMs.reserve(size_t(o.devices) * size_t(roundLines));
        spans.reserve(latenciesMs.capacity());
        PauseProbe probe(base);
        if (!o.timeline.isEmpty() && round + 1 == rounds.size()) {
            timeline.packets.reserve(size_t(o.devices) * size_t(roundLines) * 2);
            timeline.batches.reserve(size_t(o.devices) * size_t(roundLines));
            syncSpans.reserve(size_t(o.devices) * size_t(roundLines));
            timelineOn = true;
            vkt::UploadTimeline::Active() = &timeline;
        }
        std::atomic<int> done{0};
        QElapsedTimer wall;
        wall.start();
        std::vector<std::thread> clients;
        for (int d = 0; d < o.devices; ++d) {
            clients.emplace_back([&, d] {
                if (handheldsApart)
                    pthread_setaffinity_np(pthread_self(), sizeof handheldCpus, &handheldCpus);
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, ports[size_t(d) % ports.size()]);
                if (!s.waitForConnected(10000)) {
                    ++failures;
                    ++done;
                    return;
                }
                std::vector<double> mine;
                mine.reserve(size_t(roundLines));
                std::vector<Span> mySpans;
                mySpans.reserve(size_t(roundLines));
                std::vector<ClientStep> mySteps;
                if (timelineOn)
                    mySteps.reserve(size_t(roundLines));
                int packetNo = 21;
                // Each round a data set of its own: its start is new, not a resend of the last.
                const QByteArray dataSet = o.dataSet ? "N" + QByteArray::number(firstLine) : QByteArray();
                QByteArray reply;
                QElapsedTimer t;
                for (int line = firstLine; line < firstLine + roundLines; ++line) {
                    t.start();
                    const qint64 sentTl = vkt::UploadTimeline::Now();
                    const qint64 sentNs = probe.Ns(PauseProbe::Clock::now());
                    s.write(UploadFrame(d, packetNo, line, dataSet));
                    s.flush();
                    const int expected = packetNo >= 20 ? 1 : packetNo + 1;
                    if (!ReadFrame(s, &reply)) {
                        ++failures;
                        break;
                    }
                    const QList<QByteArray> f = vkt::SplitAtMark(vkt::SplitAtMark(reply, vkt::FrameMark).value(0), F);
                    if (f.value(2).toInt() != expected) {
                        ++failures;
                        break;
                    }
                    mine.push_back(t.nsecsElapsed() / 1e6);
                    mySpans.push_back({sentNs, probe.Ns(PauseProbe::Clock::now())});
                    packetNo = expected;
                    if (timelineOn)
                        mySteps.push_back({d, line, sentTl, vkt::UploadTimeline::Now(), 0});
                    if (line % 10 == 9) {
                        s.write(QueryFrame(d, line));
                        s.flush();
                        if (!ReadFrame(s, &reply))
                            ++failures;
                        if (timelineOn)
                            mySteps.back().queryDone = vkt::UploadTimeline::Now();
                    }
                }
                std::lock_guard<std::mutex> lock(m);
                latenciesMs.insert(latenciesMs.end(), mine.begin(), mine.end());
                spans.insert(spans.end(), mySpans.begin(), mySpans.end());
                clientSteps.insert(clientSteps.end(), mySteps.begin(), mySteps.end());
                ++done;
            });
        }
        // The server runs in a plain event loop, as in the program.  Its gaps
        // count from here: starting the handhelds' threads above is the
        // bench's own work on this thread, not the server's.
        maxGapNs = 0;
        maxOwnGapNs = 0;
        lastTick = loop.nsecsElapsed();
        lastWaitNs = vkt::bench::LoopTracer::RunQueueWaitNs();
        tracer.Arm(round + 1 == rounds.size());
        const qint64 cpuBefore = vkt::bench::LoopTracer::ThreadCpuNs();
        rusage usageBefore{};
        getrusage(RUSAGE_THREAD, &usageBefore);
        const QMap<QString, ThreadTimes> threadsBefore = timelineOn ? ReadThreadTimes() : QMap<QString, ThreadTimes>();
        QEventLoop running;
        QTimer check;
        check.setInterval(10);
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (done.load() >= o.devices)
                running.quit();
        });
        check.start();
        running.exec();
        guiCpuNs += vkt::bench::LoopTracer::ThreadCpuNs() - cpuBefore;
        rusage usageAfter{};
        getrusage(RUSAGE_THREAD, &usageAfter);
        const auto us = [](const timeval &t) { return qint64(t.tv_sec) * 1000000 + t.tv_usec; };
        guiSystemUs += us(usageAfter.ru_stime) - us(usageBefore.ru_stime);
        guiUserUs += us(usageAfter.ru_utime) - us(usageBefore.ru_utime);
        guiSleeps += usageAfter.ru_nvcsw - usageBefore.ru_nvcsw;
        guiPreempted += usageAfter.ru_nivcsw - usageBefore.ru_nivcsw;
        if (timelineOn) {
            // The server's threads (the handhelds' are many, alike and named
            // after the program): their CPU and their waits for one.
            const QMap<QString, ThreadTimes> after = ReadThreadTimes();
            QDir().mkpath(o.timeline);
            if (FILE *f = std::fopen(qPrintable(QDir(o.timeline).filePath(QStringLiteral("threads.csv"))), "w")) {
                std::fprintf(f, "tid,name,onCpuNs,waitingNs,wallNs\n");
                for (auto it = after.cbegin(); it != after.cend(); ++it) {
                    const ThreadTimes b = threadsBefore.value(it.key());
                    std::fprintf(f, "%s,%s,%lld,%lld,%lld\n", qPrintable(it.key()), qPrintable(it->name),
                                 (long long)(it->onCpu - b.onCpu), (long long)(it->waiting - b.waiting),
                                 (long long)wall.nsecsElapsed());
                }
                std::fclose(f);
            }
            // The answers still on their way are dropped from the record.
            vkt::UploadTimeline::Active() = nullptr;
            timelineOn = false;
        }
        requests += qint64(o.devices) * (roundLines + roundLines / 10);
        seconds = wall.nsecsElapsed() / 1e9;
        realTimeProbe = probe.RealTime();
        pauses = probe.Stop();
        for (auto &c : clients)
            c.join();
        roundRates.push_back(latenciesMs.size() / seconds);
        linesSent += roundLines;
    }
    tick.stop();
    app.Tracer = nullptr;
    if (!o.timeline.isEmpty()) {
        QDir().mkpath(o.timeline);
        auto open = [&](const char *name) { return std::fopen(qPrintable(QDir(o.timeline).filePath(QLatin1String(name))), "w"); };
        std::lock_guard<std::mutex> lock(timeline.m);
        FILE *f = open("packets.csv");
        std::fprintf(f, "device,read,batch\n");
        for (const auto &p : timeline.packets)
            std::fprintf(f, "%s,%lld,%d\n", qPrintable(p.device), (long long)p.read, p.batch);
        std::fclose(f);
        f = open("batches.csv");
        std::fprintf(f, "lines,chained,taken,start,commitEnd,syncAsked,answerRun,answerDone\n");
        for (const auto &b : timeline.batches)
            std::fprintf(f, "%d,%d,%lld,%lld,%lld,%lld,%lld,%lld\n", b.lines, int(b.chained), (long long)b.taken,
                         (long long)b.start, (long long)b.commitEnd, (long long)b.syncAsked, (long long)b.answerRun,
                         (long long)b.answerDone);
        std::fclose(f);
        f = open("syncs.csv");
        std::fprintf(f, "start,end\n");
        {
            std::lock_guard<std::mutex> sl(syncsMutex);
            for (const auto &sp : syncSpans)
                std::fprintf(f, "%lld,%lld\n", (long long)sp.first, (long long)sp.second);
        }
        std::fclose(f);
        f = open("clients.csv");
        std::fprintf(f, "device,line,sent,answered,queryDone\n");
        for (const auto &c : clientSteps)
            std::fprintf(f, "H%d,%d,%lld,%lld,%lld\n", c.device, c.line, (long long)c.sent, (long long)c.answered,
                         (long long)c.queryDone);
        std::fclose(f);
    }

    // Every line exactly once, every stock figure exact.
    bool exact = true;
    {
        vkt::DbResult r = session.Db().Exec(QStringLiteral("SELECT COUNT(*) FROM RK"));
        const int rk = r.Next() ? r.Value(0).toInt() : -1;
        if (rk != o.devices * linesSent) {
            std::printf("RK holds %d lines, expected %d\n", rk, o.devices * linesSent);
            exact = false;
        }
        std::vector<int> expected(kProducts, 0);
        for (int d = 0; d < o.devices; ++d)
            for (int l = 0; l < linesSent; ++l)
                ++expected[size_t(Product(d, l).mid(1).toInt())];
        r = session.Db().Exec(QStringLiteral("SELECT 条码, 库存, 入库数量 FROM KC"));
        int rows = 0;
        while (r.Next()) {
            ++rows;
            const int p = r.Text(QStringLiteral("条码")).mid(1).toInt();
            if (r.Number(QStringLiteral("库存")) != expected[size_t(p)] || r.Number(QStringLiteral("入库数量")) != expected[size_t(p)])
                exact = false;
        }
        int used = 0;
        for (int e : expected)
            used += e > 0;
        exact = exact && rows == used;
    }

    // The floor on a second database.
    vkt::DbGateway floorDb;
    if (!OpenDatabase(floorDb, o, dir.path(), QStringLiteral("vkt_bench_floor"), &error)) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(error));
        return 1;
    }
    floorDb.Exec(QStringLiteral("INSERT INTO DEVSEQ (DeviceId, NextPacketNo, DeviceState) VALUES ('F', '1', '1')"));
    const double floorRate = Floor(floorDb, std::min(o.devices * linesSent, o.floorLines));

    // The answers whose wait took in a pause of the machine, and the rest.
    std::vector<double> clear;
    qint64 longestPauseNs = 0;
    for (const auto &w : pauses)
        longestPauseNs = std::max(longestPauseNs, w.toNs - w.fromNs);
    for (const Span &sp : spans) {
        auto it = std::lower_bound(pauses.begin(), pauses.end(), sp.fromNs,
                                   [](const PauseProbe::Window &w, qint64 t) { return w.toNs < t; });
        if (it == pauses.end() || it->fromNs > sp.toNs)
            clear.push_back((sp.toNs - sp.fromNs) / 1e6);
    }
    std::sort(clear.begin(), clear.end());
    std::sort(latenciesMs.begin(), latenciesMs.end());
    auto pct = [&](double q) {
        return latenciesMs.empty() ? 0.0 : latenciesMs[std::min(latenciesMs.size() - 1, size_t(q * latenciesMs.size()))];
    };
    const double rate = latenciesMs.size() / seconds;
    std::printf("database:                 %s\n", o.pg.isEmpty() ? "SQLite (WAL; an answer waits for the log's fdatasync)" : "PostgreSQL");
    if (o.servers > 1)
        std::printf("servers on the database:  %d (the handhelds spread over them)\n", o.servers);
    std::printf("handhelds x lines:        %d x %d (a QUERY after every tenth line%s)\n", o.devices, o.lines,
                o.dataSet ? ", data sets numbered" : "");
    std::printf("server's CPUs:            %d, the handhelds %s\n", CPU_COUNT(&serverCpus),
                handheldsApart ? qPrintable(QStringLiteral("on the %1 others").arg(CPU_COUNT(&handheldCpus)))
                               : "on the same");
    std::printf("acknowledged lines/s:     %.0f\n", rate);
    std::printf("floor lines/s:            %.0f\n", floorRate);
    std::printf("ratio:                    %.2f\n", rate / floorRate);
    if (roundRates.size() > 1)
        std::printf("after %d lines of uptime: %.0f lines/s, fresh %.0f lines/s, ratio %.2f\n",
                    o.devices * (linesSent - o.lines), rate, roundRates.front(),
                    rate / roundRates.front());
    std::printf("ack latency p50/p99/max:  %.2f / %.2f / %.2f ms\n", pct(0.50), pct(0.99),
                latenciesMs.empty() ? 0.0 : latenciesMs.back());
    std::printf("longest event-loop gap:   %.1f ms (idle for 3 s before the run: %.1f ms)\n", maxGapNs / 1e6, idleGapNs / 1e6);
    std::printf("  less waits for a core:  %.1f ms\n", maxOwnGapNs / 1e6);
    std::printf("GUI thread's CPU:         %.2f s, %.1f us a request\n", guiCpuNs / 1e9,
                requests > 0 ? guiCpuNs / 1e3 / double(requests) : 0.0);
    if (requests > 0)
        std::printf("  a request:              %.1f us ours, %.1f us the kernel's; %.2f sleeps, %.2f preemptions\n",
                    guiUserUs / double(requests), guiSystemUs / double(requests), guiSleeps / double(requests),
                    guiPreempted / double(requests));
    std::printf("machine pauses:           %d of 6 ms or more, longest %.1f ms (probe %s)\n", int(pauses.size()),
                longestPauseNs / 1e6, realTimeProbe ? "at real-time priority" : "at normal priority");
    std::printf("answers clear of them:    %d of %d, p99 %.2f ms\n", int(clear.size()), int(spans.size()),
                clear.empty() ? 0.0 : clear[std::min(clear.size() - 1, size_t(0.99 * clear.size()))]);
    if (!syncsMs.empty()) {
        std::sort(syncsMs.begin(), syncsMs.end());
        std::printf("syncs of the log:         %d, p50/p99/max %.2f / %.2f / %.2f ms\n", int(syncsMs.size()),
                    syncsMs[syncsMs.size() / 2], syncsMs[std::min(syncsMs.size() - 1, size_t(0.99 * syncsMs.size()))],
                    syncsMs.back());
    }
    std::printf("peak memory:              %ld KiB\n", vkt::bench::PeakKiB());
    std::printf("failures:                 %d\n", failures.load());
    std::printf("every line once, KC exact: %s\n", exact ? "yes" : "NO");
    if (o.trace)
        tracer.Print();
    return exact && failures.load() == 0 ? 0 : 1;
}
