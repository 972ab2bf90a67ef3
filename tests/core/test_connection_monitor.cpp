#include "core/connection_monitor.h"
#include "core/session.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QTcpServer>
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
    QTest::addColumn<bool>("closedPort");
    QTest::newRow("nothing listens on the port") << "127.0.0.1" << true;
    // Documentation address: no answer at all, or no route to it.
    QTest::newRow("host does not answer") << "192.0.2.1" << false;
}

// A database server that is gone: the reconnect attempt knocks on its port in
// the background, so the event loop is free again at once (about 100 ms at
// most, here with room for a busy machine) instead of after the driver's
// connect timeout, and the failure arrives later as its log line.
void ConnectionMonitorTest::reconnectKnocksFirst()
{
    QFETCH(QString, host);
    QFETCH(bool, closedPort);
    quint16 port = 5432;
    if (closedPort) {
        QTcpServer free;
        QVERIFY(free.listen(QHostAddress::LocalHost, 0));
        port = free.serverPort();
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
    QElapsedTimer held;
    held.start();
    s.Monitor().TestConnectTimer();
    QVERIFY2(held.elapsed() < 1000, qPrintable(QString::number(held.elapsed())));
    QCOMPARE(Since(s.Log(), from).value(0), QStringLiteral("Warn|Try To Reconnect ..."));
    // A tick while the knock is out starts no second one.
    s.Monitor().TestConnectTimer();
    QTRY_COMPARE_WITH_TIMEOUT(Since(s.Log(), from),
                              QStringList({"Warn|Try To Reconnect ...", "Warn|Reconnect Field ..."}),
                              ConnectionMonitor::kProbeTimeoutMs + 5000);
    QVERIFY(!s.Monitor().ReconnectPending());
    QVERIFY(s.Monitor().TestConnect().isActive());
    QCOMPARE(s.DbConnected, 0);
    QCOMPARE(listener.restarts, 0);
}

QTEST_GUILESS_MAIN(ConnectionMonitorTest)
#include "test_connection_monitor.moc"
