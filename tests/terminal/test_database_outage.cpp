// A PostgreSQL outage as a shop meets it, on a server of the test's own that
// is stopped and started again: the login while it is down, the terminal
// port closed while it is down and open again within seconds of its return,
// and the event loop free throughout.
#include "core/connection_monitor.h"
#include "core/gbk.h"
#include "core/login.h"
#include "core/session.h"
#include "core/terminal_frame.h"
#include "terminal/terminal_queries.h"
#include "terminal/terminal_server.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <optional>

using namespace vkt;

namespace
{

QByteArray Bytes(const QString &text) { return ToGbk(QString(text).replace(QLatin1Char('|'), QStringLiteral("□"))); }

QByteArray Query() { return BuildFrame(Bytes(QStringLiteral("talk-QW|T1|QUERY|6901||UD")), false); }
QByteArray Answer()
{
    return BuildFrame(Bytes(QStringLiteral("talk|T1|6901,电饭煲,H1,S1,M1,12.5,19.9,台,r1,r2,r3,")), false);
}

// A terminal's QUERY on a connection of its own, the event loop running
// while it waits: the answer, or what came before the connection ended or
// waitMs ran out (empty when the port refused).
QByteArray Ask(quint16 port, int waitMs)
{
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, port);
    QByteArray got;
    bool sent = false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < waitMs && got.size() < Answer().size()) {
        QTest::qWait(5);
        if (!sent && c.state() == QAbstractSocket::ConnectedState) {
            c.write(Query());
            sent = true;
        }
        got += c.readAll();
        if (c.state() == QAbstractSocket::UnconnectedState)
            break;
    }
    return got;
}

int Count(const QStringList &lines, const QString &line) { return int(lines.count(line)); }

} // namespace

class DatabaseOutageTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::PgServer> pg_;
    std::unique_ptr<test::TempDataFolder> folder_;

  private slots:
    void initTestCase();
    void loginWhileDown();
    void terminalsAnsweredSoonAfterRestart();
    void cleanupTestCase() { pg_.reset(); }
};

void DatabaseOutageTest::initTestCase()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL");
    QString error;
    pg_ = test::OwnPgServer(QStringLiteral("outage"),
                            {QStringLiteral("INSERT INTO JBZL (条码, 名称, 货号, 规格, 型号, 进价, 售价, 单位, 备注一, 备注二, 备注三) "
                                            "VALUES ('6901', '电饭煲', 'H1', 'S1', 'M1', 12.5, 19.9, '台', 'r1', 'r2', 'r3')")},
                            &error);
    QVERIFY2(pg_, qPrintable(error));
    folder_ = std::make_unique<test::TempDataFolder>();
    folder_->WriteSettings(QStringLiteral("[Sys]\nDbKind=DB_MSSQL\n服务器名称=127.0.0.1:%1\n数据库名称=outage\n"
                                          "登录名=postgres\n密码=\n")
                               .arg(pg_->Port()));
}

// The login while the server is down says which server it could not reach,
// without holding the event loop; once the server is up it logs in.
void DatabaseOutageTest::loginWhileDown()
{
    QVERIFY(pg_->Stop());
    LoginSession s;
    InitSession(s);
    ResetSessionOnShow(s);
    LoginResult r;
    {
        test::LoopStopMeter loop;
        r = RunLogin(s, QStringLiteral("01"), QStringLiteral("604827"));
        QVERIFY2(loop.LongestMs() < 1000, qPrintable(QString::number(loop.LongestMs())));
    }
    QCOMPARE(int(r.outcome), int(LoginOutcome::ConnectFailed));
    QVERIFY2(r.warning.startsWith(QStringLiteral("无法连接数据库服务器 127.0.0.1:%1（").arg(pg_->Port())),
             qPrintable(r.warning));
    QVERIFY2(!r.warning.contains(QStringLiteral("connection to server at")), qPrintable(r.warning)); // named once
    QVERIFY(pg_->Start());
    r = RunLogin(s, QStringLiteral("01"), QStringLiteral("604827"));
    QCOMPARE(int(r.outcome), int(LoginOutcome::LoggedIn));
    QCOMPARE(s.DbConnected, 1);
}

// Stopped, the database closes the terminal port at the first statement that
// fails; started again, the port is knocked on every few seconds and the
// terminals are answered within about that long (the 60 s reconnect timer
// kept them out for up to a minute).  The knocks while it is down leave no
// lines in the log; the attempt that finds it back logs as a tick does.
void DatabaseOutageTest::terminalsAnsweredSoonAfterRestart()
{
    LoginSession s;
    InitSession(s);
    ResetSessionOnShow(s);
    QCOMPARE(int(RunLogin(s, QStringLiteral("01"), QStringLiteral("604827")).outcome), int(LoginOutcome::LoggedIn));
    TerminalServer server(s);
    server.ServerName = QStringLiteral("QW");
    InstallQueryHandlers(server, s);
    QVERIFY(server.Listen(0));
    const quint16 port = server.Port();
    QSignalSpy lost(&s.Monitor(), &ConnectionMonitor::ConnectionLost);
    QSignalSpy back(&s.Monitor(), &ConnectionMonitor::Reconnected);

    for (int round = 1; round <= 2; ++round) {
        QCOMPARE(Ask(port, 5000), Answer());
        QVERIFY(pg_->Stop());
        const int from = s.Log().Count();
        {
            test::LoopStopMeter loop;
            QCOMPARE(Ask(port, 2000), QByteArray()); // the statement fails: no answer, the port closes
            QCOMPARE(s.DbConnected, 0);
            QCOMPARE(lost.count(), round);
            QVERIFY(!server.IsListening());
            QVERIFY(s.Monitor().Watch().isActive());
            // A few knocks on the stopped server.
            QTest::qWait(ConnectionMonitor::kWatchMs + 500);
            QVERIFY2(loop.LongestMs() < 1000, qPrintable(QString::number(loop.LongestMs())));
        }
        QVERIFY(pg_->Start());
        QElapsedTimer since;
        since.start();
        test::LoopStopMeter loop;
        QByteArray got;
        while (since.elapsed() < 30000 && (got = Ask(port, 1000)) != Answer())
            QTest::qWait(50);
        const qint64 answeredAfter = since.elapsed();
        qInfo("round %d: answered %lld ms after the database was back; the event loop stopped %lld ms at most", round,
              answeredAfter, loop.LongestMs());
        QCOMPARE(got, Answer());
        QCOMPARE(back.count(), round);
        QVERIFY(server.IsListening());
        QCOMPARE(server.Port(), port);
        QVERIFY(!s.Monitor().Watch().isActive());
        const QStringList lines = s.Log().Lines().mid(from);
        QCOMPARE(Count(lines, QStringLiteral("Warn|Try To Reconnect ...")), 1);
        QCOMPARE(Count(lines, QStringLiteral("Warn|Reconnect OK ...")), 1);
        QCOMPARE(Count(lines, QStringLiteral("Warn|Reconnect Field ...")), 0);
        // Generous bounds, for a busy machine: the watch knocks every 2 s.
        QVERIFY2(answeredAfter < 4 * ConnectionMonitor::kWatchMs + 5000, qPrintable(QString::number(answeredAfter)));
        QVERIFY2(loop.LongestMs() < 1000, qPrintable(QString::number(loop.LongestMs())));
    }
}

QTEST_GUILESS_MAIN(DatabaseOutageTest)
#include "test_database_outage.moc"
