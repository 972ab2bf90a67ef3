#include "core/connection_monitor.h"
#include "core/session.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace vkt;

namespace {
struct FakeListener : TerminalListener {
    int stops = 0;
    int restarts = 0;
    void StopListening() override { ++stops; }
    void RestartListening() override { ++restarts; }
};

QStringList Since(const CommLog &log, int from)
{
    return log.Lines().mid(from);
}
} // namespace

class ConnectionMonitorTest : public QObject {
    Q_OBJECT
private slots:
    void outcomesAreLogged();
    void lostConnectionAndReconnect();
    void noRestartBeforeLogin();
    void reconnectKnocksFirst_data();
    void reconnectKnocksFirst();
    void watchIsQuietWhileDown();

private:
    QTemporaryDir dir_;
};

void ConnectionMonitorTest::outcomesAreLogged()
{
    LoginSession s;
    QString error;
    QVERIFY(test::OpenFreshDatabase(s.Db(), DbKind::Access, dir_.path(), &error));
    const int from = s.Log().Count();
    s.Db().Exec("SELECT * FROM RK");
    s.Db().Exec("SELECT nothing FROM RK");
    QCOMPARE(Since(s.Log(), from),
             QStringList({"0", "-2147217900", "Warn|SQLExecuteFail:SELECT nothing FROM RK"}));
    QCOMPARE(s.LastAdoError, kAdoStatementError);
    QCOMPARE(s.DbConnected, 0); // a rejected statement does not touch the connection state
}

void ConnectionMonitorTest::lostConnectionAndReconnect()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    test::PgServer &pg = test::SharedPgServer();
    LoginSession s;
    FakeListener listener;
    s.Monitor().SetListener(&listener);
    QString error;
    QVERIFY2(test::OpenFreshDatabase(s.Db(), DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    s.DbConnected = 1;
    s.LoggedIn = true;

    // A tick while connected does nothing.
    int from = s.Log().Count();
    s.Monitor().TestConnectTimer();
    QCOMPARE(s.Log().Count(), from);

    QVERIFY(pg.Stop());
    from = s.Log().Count();
    QVERIFY(!s.Db().Exec("SELECT * FROM RK").Ok());
    QCOMPARE(Since(s.Log(), from), QStringList({"-2147467259", "Warn|ADOConnection Error: -2147467259"}));
    QCOMPARE(s.DbConnected, 0);
    QCOMPARE(listener.stops, 1);
    QVERIFY(s.Monitor().TestConnect().isActive());
    QCOMPARE(s.Monitor().TestConnect().interval(), 60000);

    // While lost, a further failure only logs.
    from = s.Log().Count();
    s.Db().Exec("SELECT * FROM KC");
    QCOMPARE(Since(s.Log(), from), QStringList({"-2147467259", "Warn|ADOConnection Error: -2147467259"}));
    QCOMPARE(listener.stops, 1);

    // The server is still down: the knock on its port fails, the timer goes on.
    from = s.Log().Count();
    s.Monitor().TestConnectTimer();
    QTRY_COMPARE(Since(s.Log(), from), QStringList({"Warn|Try To Reconnect ...", "Warn|Reconnect Field ..."}));
    QVERIFY(s.Monitor().TestConnect().isActive());
    QCOMPARE(s.DbConnected, 0);

    QVERIFY(pg.Start());
    from = s.Log().Count();
    s.Monitor().TestConnectTimer();
    QTRY_COMPARE(Since(s.Log(), from), QStringList({"Warn|Try To Reconnect ...", "Warn|Reconnect OK ..."}));
    QCOMPARE(s.DbConnected, 1);
    QCOMPARE(listener.restarts, 1);
    QVERIFY(!s.Monitor().TestConnect().isActive());
    QVERIFY(s.Db().Exec("SELECT * FROM RK").Ok());
}

void ConnectionMonitorTest::noRestartBeforeLogin()
{
    LoginSession s;
    FakeListener listener;
    s.Monitor().SetListener(&listener);
    QString error;
    QVERIFY(test::OpenFreshDatabase(s.Db(), DbKind::Access, dir_.path(), &error));
    s.DbConnected = 1;
    s.Db().Close();
    s.Db().Exec("SELECT * FROM RK");
    QCOMPARE(s.DbConnected, 0);
    s.Monitor().TestConnectTimer();
    QCOMPARE(s.DbConnected, 1);
    QCOMPARE(listener.stops, 0);
    QCOMPARE(listener.restarts, 0);
}

void ConnectionMonitorTest::reconnectKnocksFirst_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // 0: a closed port; -1, -2: a DeafPort that drops, or never answers
    QTest::newRow("nothing listens on the port") << "127.0.0.1" << 0;
    // A host of the loopback net of its own whose port takes no connect: no
    // answer at all, as from a machine that is off.
    QTest::newRow("host does not answer") << "127.0.0.2" << -1;
    QTest::newRow("connects dropped") << "127.0.0.1" << -1;
    // The knock gets in; the database's own connect would wait 8 s.
    QTest::newRow("connection taken, never answered") << "127.0.0.1" << -2;
}

// A database server that is gone: the reconnect attempt knocks on its port in
// the background, and opens its trial connection beside the event loop, so
// the loop never stops for long (about 100 ms at most, here with room for a
// busy machine) where it stopped for the driver's connect timeout; the
// failure arrives later as its log line.
void ConnectionMonitorTest::reconnectKnocksFirst()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    std::unique_ptr<test::DeafPort> deaf;
    if (port == 0) {
        port = test::FreePort();
    } else if (port < 0) {
        deaf = std::make_unique<test::DeafPort>(port == -1 ? test::DeafPort::DropsConnects : test::DeafPort::NeverAnswers,
                                                host);
        QVERIFY(deaf->Ok());
        port = deaf->Port();
    }
    LoginSession s;
    FakeListener listener;
    s.Monitor().SetListener(&listener);
    DbConnectParams p;
    p.kind = DbKind::Mssql;
    p.host = host;
    p.port = port;
    p.database = QStringLiteral("VERUVO");
    p.user = QStringLiteral("nobody");
    QVERIFY(!s.Db().Open(p));
    s.DbConnected = 0;
    s.LoggedIn = true;

    const int from = s.Log().Count();
    test::LoopStopMeter loop;
    s.Monitor().TestConnectTimer();
    QCOMPARE(Since(s.Log(), from).value(0), QStringLiteral("Warn|Try To Reconnect ..."));
    // A tick while the knock is out starts no second one.
    s.Monitor().TestConnectTimer();
    QTRY_COMPARE_WITH_TIMEOUT(Since(s.Log(), from),
                              QStringList({"Warn|Try To Reconnect ...", "Warn|Reconnect Field ..."}),
                              ConnectionMonitor::kProbeTimeoutMs + ConnectionMonitor::kTrialTimeoutMs + 5000);
    qInfo("the event loop stopped %lld ms at most", loop.LongestMs());
    QVERIFY2(loop.LongestMs() < 1000, qPrintable(QString::number(loop.LongestMs())));
    QVERIFY(!s.Monitor().ReconnectPending());
    QVERIFY(s.Monitor().TestConnect().isActive());
    QCOMPARE(s.DbConnected, 0);
    QCOMPARE(listener.restarts, 0);
}

// While a database server is lost, its port is knocked on every few seconds
// (and a port that answers is tried with a connection) without a line in
// the log: only the 60 s ticks log their attempts.  A connection without a
// terminal server (a writing thread's own) is not watched.
void ConnectionMonitorTest::watchIsQuietWhileDown()
{
    // Takes each connection and closes it: no database behind the port.
    QTcpServer closer;
    int taken = 0;
    QVERIFY(closer.listen(QHostAddress::LocalHost, 0));
    connect(&closer, &QTcpServer::newConnection, &closer, [&] {
        while (QTcpSocket *c = closer.nextPendingConnection()) {
            ++taken;
            c->close();
            c->deleteLater();
        }
    });
    LoginSession s;
    FakeListener listener;
    DbConnectParams p;
    p.kind = DbKind::Mssql;
    p.host = QStringLiteral("127.0.0.1");
    p.port = closer.serverPort();
    p.database = QStringLiteral("VERUVO");
    p.user = QStringLiteral("nobody");
    QVERIFY(!s.Db().Open(p));
    s.LoggedIn = true;
    taken = 0;

    s.DbConnected = 1;
    s.Db().Exec(QStringLiteral("SELECT 1"));
    QCOMPARE(s.DbConnected, 0);
    QVERIFY(!s.Monitor().Watch().isActive());

    s.Monitor().SetListener(&listener);
    QSignalSpy lost(&s.Monitor(), &ConnectionMonitor::ConnectionLost);
    s.DbConnected = 1;
    s.Db().Exec(QStringLiteral("SELECT 1"));
    QCOMPARE(lost.count(), 1);
    QCOMPARE(listener.stops, 1);
    QVERIFY(s.Monitor().Watch().isActive());
    QCOMPARE(s.Monitor().Watch().interval(), ConnectionMonitor::kWatchMs);
    const int from = s.Log().Count();
    // Two rounds of a knock and a trial.
    QTRY_VERIFY_WITH_TIMEOUT(taken >= 4, 4 * ConnectionMonitor::kWatchMs);
    QTRY_VERIFY(!s.Monitor().ReconnectPending());
    QCOMPARE(Since(s.Log(), from), QStringList());
    QVERIFY(s.Monitor().Watch().isActive());
    QVERIFY(s.Monitor().TestConnect().isActive());
    QCOMPARE(s.DbConnected, 0);
    QCOMPARE(listener.restarts, 0);
}

QTEST_GUILESS_MAIN(ConnectionMonitorTest)
#include "test_connection_monitor.moc"
