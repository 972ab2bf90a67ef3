// Request cost over uptime.  The terminal server runs in-process over a fresh
// SQLite database, with the communication log and the device list shown in
// list views as the main window shows them (offscreen).  One handheld on
// loopback measures what a QUERY from an id never seen before and an uploaded
// line cost on a fresh start; then the server meets 100,000 log lines and
// 100,000 device ids (from QUERYs), and the same is measured again.  The
// ratio of the two must stay under 1.5.  Last, one keyboard-mode packet of
// 60,000 characters: how soon it is answered and the longest event-loop gap.
//
//   request_cost_bench [--log 100000] [--devices 100000] [--requests 2000]
//
// The database is made in TMPDIR: on tmpfs (TMPDIR=/dev/shm) the figures are
// the server's own work, clear of the disk's flushes.
#include "bench_server.h"
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "db/schema.h"
#include "core/terminal_frame.h"
#include "terminal/terminal_queries.h"
#include "terminal/terminal_server.h"
#include "terminal/upload_packets.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QListView>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

const QByteArray F = vkt::FieldMark;

QByteArray QueryFrame(const QByteArray &device)
{
    return vkt::BuildFrame("talk-QW" + F + device + F + "QUERY" + F + "P1" + F + "CK001" + F + "RK" + F + "D1" + F + "0"
                               + F + "0",
                           false);
}

QByteArray UploadFrame(int packetNo, int line)
{
    const QByteArray field = "C" + QByteArray::number(packetNo).rightJustified(2, '0') + "RT,"
        + vkt::ToGbk(QStringLiteral("RK-D1-CK001|P%1,1,2024-01-05 10:00:00,01").arg(line % 100)) + "\r";
    return vkt::BuildFrame("talk-QW" + F + "H1" + F + field, false);
}

QByteArray KeyboardFrame(int packetNo, int characters)
{
    const QByteArray field = "C" + QByteArray::number(packetNo).rightJustified(2, '0') + "RT,PS|"
        + QByteArray(characters, '9') + "\r";
    return vkt::BuildFrame("talk-QW" + F + "H1" + F + field, false);
}

// Reads whole frames until `count` have come.
bool ReadFrames(QTcpSocket &s, int count)
{
    QByteArray got;
    int frames = 0;
    while (frames < count) {
        if (!s.waitForReadyRead(60000))
            return false;
        got += s.readAll();
        // A reply ends with the frame mark, two digits and the frame mark.
        qsizetype from = 0, at;
        int marks = 0;
        qsizetype frameEnd = 0;
        while ((at = got.indexOf(vkt::FrameMark, from)) >= 0) {
            from = at + vkt::FrameMark.size();
            if (++marks % 2 == 0) {
                ++frames;
                frameEnd = from;
            }
        }
        got.remove(0, frameEnd);
    }
    return true;
}

// The handheld: a thread with a blocking socket, one job at a time.
class Handheld {
public:
    explicit Handheld(quint16 port) : port_(port) {}

    // Runs job on the handheld's thread while the server's event loop runs.
    bool Run(const std::function<bool(QTcpSocket &)> &job)
    {
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread t([&] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port_);
            ok = s.waitForConnected(10000) && job(s);
            done = true;
        });
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (done)
                loop.quit();
        });
        check.start(5);
        loop.exec();
        t.join();
        return ok;
    }

private:
    quint16 port_;
};

struct Costs {
    double queryMs = 0;
    double uploadMs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int logLines = 100000, devices = 100000, requests = 2000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--log"))
            logLines = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--devices"))
            devices = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--requests"))
            requests = std::max(1, args.at(i + 1).toInt());
    }

    QTemporaryDir dir;
    vkt::LoginSession session;
    QString error;
    vkt::DbConnectParams p;
    p.file = QDir(dir.path()).filePath(QStringLiteral("VKT.db"));
    if (!session.Db().Open(p, &error) || !vkt::CreateFreshSchema(session.Db(), QStringLiteral("bench"), &error)) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(error));
        return 1;
    }
    for (int i = 0; i < 100; ++i)
        session.Db().Exec(QStringLiteral("INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES (?, ?, 1, 2)"),
                          {QStringLiteral("P%1").arg(i), QStringLiteral("产品%1").arg(i)});
    BenchServer bench(session, dir.path());
    vkt::TerminalServer &server = bench.server;
    if (!server.Listen(0, &error)) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(error));
        return 1;
    }

    // The log and the device list as the main window shows them.
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *logView = new QListView;
    logView->setUniformItemSizes(true);
    logView->setModel(&session.Log());
    auto *deviceView = new QListView;
    deviceView->setUniformItemSizes(true);
    deviceView->setModel(server.Devices());
    layout->addWidget(deviceView);
    layout->addWidget(logView, 1);
    QObject::connect(&session.Log(), &vkt::CommLog::ScrollRequested, logView, &QListView::scrollToBottom);
    window.resize(900, 600);
    window.show();

    Handheld handheld(server.Port());
    int packetNo = 21;
    int line = 0;
    int newId = 0;
    // The mean cost of a QUERY from an id never seen, and of an uploaded line.
    auto measure = [&](Costs *c) {
        QElapsedTimer t;
        t.start();
        const bool queried = handheld.Run([&](QTcpSocket &s) {
            for (int i = 0; i < requests; ++i) {
                s.write(QueryFrame("M" + QByteArray::number(newId++)));
                if (!ReadFrames(s, 1))
                    return false;
            }
            return true;
        });
        c->queryMs = t.nsecsElapsed() / 1e6 / requests;
        if (!queried)
            std::fprintf(stderr, "bench: a QUERY got no answer\n");
        t.start();
        const bool uploaded = handheld.Run([&](QTcpSocket &s) {
            for (int i = 0; i < requests; ++i) {
                s.write(UploadFrame(packetNo, line++));
                if (!ReadFrames(s, 1))
                    return false;
                packetNo = packetNo >= 20 ? 1 : packetNo + 1;
            }
            return true;
        });
        c->uploadMs = t.nsecsElapsed() / 1e6 / requests;
        if (!uploaded)
            std::fprintf(stderr, "bench: an uploaded line got no answer\n");
        return queried && uploaded;
    };

    // The first round warms the caches; the second is the fresh figure.
    Costs fresh;
    if (!measure(&fresh) || !measure(&fresh)) {
        std::fprintf(stderr, "bench: the handheld got no answer\n");
        return 1;
    }

    // Uptime: log lines, in turns of the event loop as they come, and ids.
    for (int i = 0; i < logLines; ++i) {
        session.Log().Add(QStringLiteral("0"));
        if (i % 50 == 49) {
            session.Log().ScrollToEnd();
            QCoreApplication::processEvents();
        }
    }
    const bool registered = handheld.Run([&](QTcpSocket &s) {
        constexpr int kChunk = 500;
        for (int i = 0; i < devices; i += kChunk) {
            QByteArray frames;
            const int n = std::min(kChunk, devices - i);
            for (int k = 0; k < n; ++k)
                frames += QueryFrame("U" + QByteArray::number(i + k));
            s.write(frames);
            if (!ReadFrames(s, n))
                return false;
        }
        return true;
    });
    if (!registered) {
        std::fprintf(stderr, "bench: the ids were not all answered\n");
        return 1;
    }
    const int logCount = session.Log().Count();
    const int deviceCount = server.Registry.Count();

    Costs after;
    if (!measure(&after)) {
        std::fprintf(stderr, "bench: the handheld got no answer\n");
        return 1;
    }

    // One keyboard-mode packet of 60,000 characters, watched by a 5 ms timer.
    qint64 maxGapNs = 0;
    QElapsedTimer loop;
    loop.start();
    qint64 lastTick = loop.nsecsElapsed();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = loop.nsecsElapsed();
        maxGapNs = std::max(maxGapNs, now - lastTick);
        lastTick = now;
    });
    tick.start(5);
    QElapsedTimer keyboard;
    keyboard.start();
    const bool typed = handheld.Run([&](QTcpSocket &s) {
        s.write(KeyboardFrame(packetNo, 60000));
        return ReadFrames(s, 1);
    });
    const double keyboardMs = keyboard.nsecsElapsed() / 1e6;
    tick.stop();

    const double queryRatio = after.queryMs / fresh.queryMs;
    const double uploadRatio = after.uploadMs / fresh.uploadMs;
    std::printf("log lines kept / devices:  %d / %d (after %d lines and %d ids)\n", logCount, deviceCount, logLines,
                devices);
    std::printf("QUERY, new id (ms):        fresh %.3f, after %.3f, ratio %.2f\n", fresh.queryMs, after.queryMs,
                queryRatio);
    std::printf("uploaded line (ms):        fresh %.3f, after %.3f, ratio %.2f\n", fresh.uploadMs, after.uploadMs,
                uploadRatio);
    std::printf("PS of 60000 characters:    answered in %.1f ms%s, longest event-loop gap %.1f ms\n", keyboardMs,
                typed ? "" : " (NO ANSWER)", maxGapNs / 1e6);
    const bool ok = typed && queryRatio < 1.5 && uploadRatio < 1.5;
    std::printf("ratios under 1.5:          %s\n", ok ? "yes" : "NO");
    return ok ? 0 : 1;
}
