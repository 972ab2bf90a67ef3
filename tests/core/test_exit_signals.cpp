// The signals a shutdown or a service stop sends, taken by the program
// instead of ending it as a kill: each one that comes reaches the event
// loop once, by its number, from any thread, and also while the loop was
// busy when it came; a signal the program was started ignoring stays
// ignored; the object's end gives the signals back as they were.
#include "core/exit_signals.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <pthread.h>

using namespace vkt;

namespace
{

void (*HandlerOf(int s))(int)
{
    struct sigaction now {};
    ::sigaction(s, nullptr, &now);
    return now.sa_handler;
}

} // namespace

class ExitSignalsTest : public QObject
{
    Q_OBJECT
  private slots:
    void eachSignalReachesTheLoop_data();
    void eachSignalReachesTheLoop();
    void signalsWhileTheLoopIsBusy();
    void ignoredAtStartStaysIgnored();
};

void ExitSignalsTest::eachSignalReachesTheLoop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fromAnotherThread");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringLiteral("SIGTERM") << false;
    QTest::newRow("SIGINT") << int(SIGINT) << QStringLiteral("SIGINT") << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << QStringLiteral("SIGHUP") << false;
    // The kernel hands a process's signal to any of its threads.
    QTest::newRow("SIGTERM on a worker thread") << int(SIGTERM) << QStringLiteral("SIGTERM") << true;
}

void ExitSignalsTest::eachSignalReachesTheLoop()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, name);
    QFETCH(bool, fromAnotherThread);
    const auto before = HandlerOf(signalNumber);
    {
        ExitSignals taken;
        QVERIFY(HandlerOf(signalNumber) != before);
        QVERIFY(taken.Taken());
        QCOMPARE(QString::fromLatin1(ExitSignals::Name(signalNumber)), name);
        QSignalSpy received(&taken, &ExitSignals::Received);
        if (fromAnotherThread) {
            std::unique_ptr<QThread> worker(QThread::create([signalNumber] { ::pthread_kill(::pthread_self(), signalNumber); }));
            worker->start();
            QVERIFY(worker->wait(10000));
        } else {
            QCOMPARE(::raise(signalNumber), 0);
        }
        // Still here, and told once.
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);
        QCOMPARE(received.at(0).at(0).toInt(), signalNumber);
        QTest::qWait(20);
        QCOMPARE(received.size(), 1);
    }
    // Given back as it was.
    QVERIFY(HandlerOf(signalNumber) == before);
}

// Signals that come while the loop is busy wait for it, each one told.
void ExitSignalsTest::signalsWhileTheLoopIsBusy()
{
    ExitSignals taken;
    QSignalSpy received(&taken, &ExitSignals::Received);
    QCOMPARE(::raise(SIGTERM), 0);
    QCOMPARE(::raise(SIGHUP), 0);
    QCOMPARE(::raise(SIGTERM), 0);
    QCOMPARE(received.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3, 10000);
    QList<int> numbers;
    for (const QList<QVariant> &r : received)
        numbers << r.at(0).toInt();
    QCOMPARE(numbers, (QList<int>{SIGTERM, SIGHUP, SIGTERM}));
}

// Started under nohup: SIGHUP ignored, and so it stays while the signals
// are taken and after.
void ExitSignalsTest::ignoredAtStartStaysIgnored()
{
    const auto hangUp = ::signal(SIGHUP, SIG_IGN);
    const auto restore = qScopeGuard([hangUp] { ::signal(SIGHUP, hangUp); });
    const auto term = HandlerOf(SIGTERM);
    {
        ExitSignals taken;
        QVERIFY(HandlerOf(SIGHUP) == SIG_IGN);
        QVERIFY(HandlerOf(SIGTERM) != term);
        QSignalSpy received(&taken, &ExitSignals::Received);
        QCOMPARE(::raise(SIGHUP), 0);
        QCOMPARE(::raise(SIGTERM), 0);
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);
        QCOMPARE(received.at(0).at(0).toInt(), int(SIGTERM));
    }
    QVERIFY(HandlerOf(SIGHUP) == SIG_IGN);
    QVERIFY(HandlerOf(SIGTERM) == term);
}

QTEST_GUILESS_MAIN(ExitSignalsTest)
#include "test_exit_signals.moc"
