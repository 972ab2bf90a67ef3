#include "core/connection_monitor.h"
#include "core/session.h"
#include "test_support.h"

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

    // The server is still down: the attempt fails and the timer goes on.
    from = s.Log().Count();
    s.Monitor().TestConnectTimer();
    QCOMPARE(Since(s.Log(), from), QStringList({"Warn|Try To Reconnect ...", "Warn|Reconnect Field ..."}));
    QVERIFY(s.Monitor().TestConnect().isActive());
    QCOMPARE(s.DbConnected, 0);

    QVERIFY(pg.Start());
    from = s.Log().Count();
    s.Monitor().TestConnectTimer();
    QCOMPARE(Since(s.Log(), from), QStringList({"Warn|Try To Reconnect ...", "Warn|Reconnect OK ..."}));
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

QTEST_GUILESS_MAIN(ConnectionMonitorTest)
#include "test_connection_monitor.moc"
