// A PostgreSQL outage as a shop meets it, on a server of the test's own that
// is stopped and started again: the login while it is down, the terminal
// port closed while it is down and open again within seconds of its return,
// the event loop free throughout, and the first request after a restart that
// came while the program sat idle.
#include "core/connection_monitor.h"
#include "core/gbk.h"
#include "core/login.h"
#include "core/session.h"
#include "core/terminal_frame.h"
#include "terminal/terminal_queries.h"
#include "terminal/terminal_server.h"
#include "terminal/upload_packets.h"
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

QByteArray Query(const QString &device = QStringLiteral("T1"))
{
    return BuildFrame(Bytes(QStringLiteral("talk-QW|%1|QUERY|6901||UD").arg(device)), false);
}
QByteArray Answer(const QString &device = QStringLiteral("T1"))
{
    return BuildFrame(Bytes(QStringLiteral("talk|%1|6901,电饭煲,H1,S1,M1,12.5,19.9,台,r1,r2,r3,").arg(device)), false);
}

// A real-time upload packet booking one 6901 into the document, and its
// acknowledgement naming the packet expected next.
QByteArray Upload(const QString &device, int packetNo, const QString &document)
{
    return BuildFrame(Bytes(QStringLiteral("talk-QW|%1|C%2RT,RK-%3-CK001|6901,1,2026-01-01 08:00:00,01\r")
                                .arg(device)
                                .arg(packetNo, 2, 10, QLatin1Char('0'))
                                .arg(document)),
                      false);
}
QByteArray Acknowledged(const QString &device, int next)
{
    return BuildFrame(Bytes(QStringLiteral("talk|%1|%2").arg(device).arg(next, 2, 10, QLatin1Char('0'))), false);
}

// Sends a frame on a connection and waits, the event loop running, for as
// many bytes as the answer expected has, at most waitMs: what came.
QByteArray Exchange(QTcpSocket &c, const QByteArray &frame, qsizetype expected, int waitMs)
{
    c.write(frame);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < waitMs && got.size() < expected && c.state() == QAbstractSocket::ConnectedState) {
        QTest::qWait(5);
        got += c.readAll();
    }
    return got + c.readAll();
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
    void firstRequestAfterIdleRestart_data();
    void firstRequestAfterIdleRestart();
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

// The database server restarted while no terminal sent anything: the read
// and upload connections it had ended, unnoticed until the next request.
// That request, on the terminal's connection of before or on a new one, is
// answered within seconds over a new database connection; it got no answer
// at all, and the terminal waited its whole timeout.
void DatabaseOutageTest::firstRequestAfterIdleRestart_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("sameConnection");
    for (const char *mode : {"fast", "immediate"})
        for (const bool upload : {false, true})
            for (const bool same : {true, false})
                QTest::newRow(qPrintable(QStringLiteral("%1/%2/%3").arg(QLatin1String(mode),
                                                                        upload ? QStringLiteral("upload") : QStringLiteral("query"),
                                                                        same ? QStringLiteral("same connection")
                                                                             : QStringLiteral("new connection"))))
                    << QString::fromLatin1(mode) << upload << same;
}

void DatabaseOutageTest::firstRequestAfterIdleRestart()
{
    QFETCH(QString, mode);
    QFETCH(bool, upload);
    QFETCH(bool, sameConnection);
    static int round = 0;
    const QString device = QStringLiteral("R%1").arg(++round);
    const QString document = QStringLiteral("IDLE%1").arg(round);
    constexpr int kAnsweredWithinMs = 5000;

    LoginSession s;
    InitSession(s);
    ResetSessionOnShow(s);
    QCOMPARE(int(RunLogin(s, QStringLiteral("01"), QStringLiteral("604827")).outcome), int(LoginOutcome::LoggedIn));
    TerminalServer server(s);
    server.ServerName = QStringLiteral("QW");
    InstallQueryHandlers(server, s);
    UploadReceiver receiver(s, server);
    server.Handlers.OnUpload = [&receiver](RequestContext &rq) { receiver.ReceiveUploadPacket(rq); };
    QVERIFY(server.Listen(0));

    // A query and an upload open the read and the upload connections, which
    // then sit idle.
    QTcpSocket before;
    before.connectToHost(QHostAddress::LocalHost, server.Port());
    QVERIFY(before.waitForConnected(3000));
    QCOMPARE(Exchange(before, Query(device), Answer(device).size(), 5000), Answer(device));
    QCOMPARE(Exchange(before, Upload(device, 21, document), Acknowledged(device, 1).size(), 5000),
             Acknowledged(device, 1));

    QVERIFY2(pg_->Restart(mode), qPrintable(pg_->Error()));

    QTcpSocket fresh;
    QTcpSocket &c = sameConnection ? before : fresh;
    if (!sameConnection) {
        fresh.connectToHost(QHostAddress::LocalHost, server.Port());
        QVERIFY(fresh.waitForConnected(3000));
    }
    const QByteArray request = upload ? Upload(device, 1, document) : Query(device);
    const QByteArray expected = upload ? Acknowledged(device, 2) : Answer(device);
    QElapsedTimer since;
    since.start();
    const QByteArray got = Exchange(c, request, expected.size(), 2 * kAnsweredWithinMs);
    const qint64 answeredAfter = since.elapsed();
    qInfo("answered after %lld ms", answeredAfter);
    QCOMPARE(got, expected);
    QVERIFY2(answeredAfter < kAnsweredWithinMs, qPrintable(QString::number(answeredAfter)));
    QCOMPARE(c.state(), QAbstractSocket::ConnectedState);

    // Each acknowledged line is there once.
    DbGateway check;
    QVERIFY(check.Open(pg_->Params(QStringLiteral("outage"))));
    QCOMPARE(test::DumpRows(check, QStringLiteral("SELECT SUM(入库数量) FROM RK WHERE 入库单据 = ?"), {document}),
             QStringList{upload ? QStringLiteral("2") : QStringLiteral("1")});
}

QTEST_GUILESS_MAIN(DatabaseOutageTest)
#include "test_database_outage.moc"
