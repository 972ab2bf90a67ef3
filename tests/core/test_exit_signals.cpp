// The signals a shutdown or a service stop sends, taken by the program
// instead of ending it as a kill: the first that comes reaches the event
// loop once, by its number, from any thread, and also while the loop was
// busy when it came; later ones change nothing, also after the object's
// end; a signal the program was started ignoring stays ignored; when none
// came, the object's end gives the signals back as they were.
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
    void init();
    void cleanup();
    void eachSignalReachesTheLoop_data();
    void eachSignalReachesTheLoop();
    void signalsWhileTheLoopIsBusy();
    void givenBackWhenNoneCame();
    void ignoredAtStartStaysIgnored();

  private:
    // The dispositions before each case, put back after it: a signal that
    // came leaves them taken.
    QList<struct sigaction> before_;
};

void ExitSignalsTest::init()
{
    before_.clear();
    for (const int s : ExitSignals::Signals()) {
        struct sigaction a {};
        ::sigaction(s, nullptr, &a);
        before_ << a;
    }
}

void ExitSignalsTest::cleanup()
{
    const QList<int> signalNumbers = ExitSignals::Signals();
    for (qsizetype i = 0; i < before_.size(); ++i)
        ::sigaction(signalNumbers.at(i), &before_.at(i), nullptr);
}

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
    // The program ends from here on: the signal stays taken, and one more
    // after the object's end (the program's teardown) changes nothing.
    QVERIFY(HandlerOf(signalNumber) != before);
    QCOMPARE(::raise(signalNumber), 0);
    QTest::qWait(20);
}

// A signal that comes while the loop is busy waits for it and is told;
// those after it, there or later, change nothing: the program ends already.
void ExitSignalsTest::signalsWhileTheLoopIsBusy()
{
    ExitSignals taken;
    QSignalSpy received(&taken, &ExitSignals::Received);
    QCOMPARE(::raise(SIGTERM), 0);
    QCOMPARE(::raise(SIGHUP), 0);
    QCOMPARE(::raise(SIGTERM), 0);
    QCOMPARE(received.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);
    QCOMPARE(received.at(0).at(0).toInt(), int(SIGTERM));
    QCOMPARE(::raise(SIGINT), 0);
    QTest::qWait(50);
    QCOMPARE(received.size(), 1);
}

// An object that ends with no signal come gives them back as they were.
void ExitSignalsTest::givenBackWhenNoneCame()
{
    QList<void (*)(int)> before;
    for (const int s : ExitSignals::Signals())
        before << HandlerOf(s);
    {
        ExitSignals taken;
        QVERIFY(taken.Taken());
        for (const int s : ExitSignals::Signals())
            QVERIFY(HandlerOf(s) != before.at(ExitSignals::Signals().indexOf(s)));
    }
    for (const int s : ExitSignals::Signals())
        QVERIFY(HandlerOf(s) == before.at(ExitSignals::Signals().indexOf(s)));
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
    // SIGTERM came: taken to the end.
    QVERIFY(HandlerOf(SIGTERM) != term);
}

QTEST_GUILESS_MAIN(ExitSignalsTest)
#include "test_exit_signals.moc"
