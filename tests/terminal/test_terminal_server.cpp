// The terminal server on loopback: real QTcpSocket clients against the
// server, with handler hooks that answer with a frame naming what they served.
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/session.h"
#include "core/startup.h"
#include "core/terminal_frame.h"
#include "terminal/terminal_server.h"
#include "test_support.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <sys/resource.h>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

using namespace vkt;

namespace {

const QByteArray F = FieldMark;

QByteArray Talk(const QByteArray &payload) { return BuildFrame(payload, false); }
QByteArray App(const QByteArray &payload) { return BuildFrame(payload, true); }

// The sentinel: a request that is always served, so "nothing came before it"
// proves that an earlier request got no reply.
const QByteArray kPing = Talk("talk-QW" + F + "S" + F + "PING");

std::unique_ptr<QTcpSocket> Connect(quint16 port)
{
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, port);
    if (!s->waitForConnected(5000))
        return nullptr;
    return s;
}

} // namespace

class TestTerminalServer : public QObject {
    Q_OBJECT

    std::unique_ptr<LoginSession> session;
    std::unique_ptr<TerminalServer> server;
    QStringList served; // "kind:field1:field2..." per handled request

    // The reply every hook sends: its kind and the device id it saw.
    static QByteArray Answer(const QString &kind, const RequestContext &rq)
    {
        return BuildFrame(ToGbk(kind) + F + ToGbk(rq.fields.value(1)), rq.fromApp);
    }
    RequestHandler Hook(const QString &kind)
    {
        return [this, kind](RequestContext &rq) {
            served << kind + QLatin1Char(':') + rq.fields.mid(1).join(QLatin1Char(':'));
            if (rq.fields.value(3) == QLatin1String("throw"))
                throw RequestError("record refused");
            rq.Reply(Answer(kind, rq));
        };
    }

    // Reads until the reply to kPing arrives; returns everything received.
    QByteArray ReadThroughPing(QTcpSocket &c)
    {
        const QByteArray ping = BuildFrame("upload" + F + "S", false);
        QByteArray got;
        // Client and server share this thread: wait by running the event loop.
        for (int i = 0; i < 1000 && !got.endsWith(ping); ++i) {
            QTest::qWait(5);
            got += c.readAll();
        }
        return got;
    }

    QStringList WarnLines() const
    {
        QStringList w;
        for (const QString &l : session->Log().Lines())
            if (l.startsWith(QLatin1String("Warn|")))
                w << l;
        return w;
    }

private slots:
    void init()
    {
        session = std::make_unique<LoginSession>();
        session->DbConnected = 1;
        server = std::make_unique<TerminalServer>(*session);
        server->ServerName = QStringLiteral("QW");
        server->Handlers.OnAppDownload = Hook(QStringLiteral("app"));
        server->Handlers.OnQueryIndex = Hook(QStringLiteral("index"));
        server->Handlers.OnQuery = Hook(QStringLiteral("query"));
        server->Handlers.OnPrint = Hook(QStringLiteral("print"));
        server->Handlers.OnUpload = Hook(QStringLiteral("upload"));
        served.clear();
        QVERIFY(server->Listen(0));
        QVERIFY(server->Port() != 0);
    }
    void cleanup()
    {
        server.reset();
        session.reset();
    }

    // One request, then the sentinel on the same connection: what was served,
    // which reply came before the sentinel's, and which warning was logged.
    void dispatch_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("servedAs"); // empty: nothing served
        QTest::addColumn<QString>("warning");  // empty: no warning
        QTest::addColumn<int>("devices");      // registry size before the sentinel

        QTest::newRow("upload") << Talk("talk-QW" + F + "T1" + F + "21RT" + F + "RK") << "upload:T1:21RT:RK" << "" << 1;
        QTest::newRow("query") << Talk("talk-QW" + F + "T1" + F + "QUERY" + F + "6901") << "query:T1:QUERY:6901" << "" << 1;
        QTest::newRow("print") << Talk("talk-QW" + F + "T1" + F + "PRINT") << "print:T1:PRINT" << "" << 1;
        QTest::newRow("query word is exact") << Talk("talk-QW" + F + "T1" + F + "query") << "upload:T1:query" << "" << 1;
        QTest::newRow("device id untrimmed, key trimmed") << Talk("talk-QW" + F + " T1 " + F + "UP") << "upload: T1 :UP" << "" << 1;
        QTest::newRow("app download") << App("talkandroid" + F + "request") << "app:request" << "" << 0;
        QTest::newRow("app download, goods") << App("talkandroid" + F + "request" + F + "goods") << "app:request:goods" << "" << 0;
        QTest::newRow("app download with line feed") << App("talkandroid" + F + "request") + "\n" << "app:request" << "" << 0;
        QTest::newRow("lookup, any name") << Talk("talk-XX" + F + "T1" + F + "QUERYINDEX" + F + "6901")
                                          << "index:T1:QUERYINDEX:6901" << "" << 0;
        QTest::newRow("lookup from the app") << App("talkandroid" + F + "x" + F + "QUERYINDEX" + F + "6901")
                                             << "index:x:QUERYINDEX:6901" << "" << 0;
        QTest::newRow("other server") << Talk("talk-XX" + F + "T1" + F + "QUERY") << "" << "" << 0;
        QTest::newRow("name between first and second hyphen") << Talk("talk-QW-B" + F + "T1" + F + "UP") << "upload:T1:UP" << "" << 1;
        QTest::newRow("name empty between two hyphens") << Talk("talk--QW" + F + "T1" + F + "UP") << "" << "" << 0;
        QTest::newRow("fields in GBK beside plain ones")
            << Talk("talk-QW" + F + ToGbk(QStringLiteral("终端一")) + F + "UP" + F + ToGbk(QStringLiteral("条码")) + F + "6901")
            << QStringLiteral("upload:终端一:UP:条码:6901") << "" << 1;
        QTest::newRow("app without hyphen addresses no name") << App("talkandroidX" + F + "T1" + F + "UP") << "" << "" << 0;
        QByteArray bad = Talk("talk-QW" + F + "T1" + F + "QUERY");
        bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
        QTest::newRow("wrong check digits") << bad << "" << "Warn|校验失败" << 0;
        QTest::newRow("missing field 2") << Talk("talk-QW" + F + "T1") << "" << "Warn|List index out of bounds (2)" << 0;
        QTest::newRow("handler failure") << Talk("talk-QW" + F + "T1" + F + "UP" + F + "throw") << "upload:T1:UP:throw"
                                         << "Warn|record refused" << 1;
    }
    void dispatch()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, servedAs);
        QFETCH(QString, warning);
        QFETCH(int, devices);
        auto c = Connect(server->Port());
        QVERIFY(c);
        // The sentinel on the same connection is handled strictly after the request.
        c->write(request);
        c->write(kPing);
        const QByteArray got = ReadThroughPing(*c);
        QStringList expectServed;
        QByteArray expectBytes;
        if (!servedAs.isEmpty()) {
            expectServed << servedAs;
            if (warning.isEmpty()) {
                const QString kind = servedAs.section(QLatin1Char(':'), 0, 0);
                RequestContext rq;
                rq.fields = QStringList{QString(), servedAs.section(QLatin1Char(':'), 1, 1)};
                rq.fromApp = IsAppRequest(request);
                expectBytes = Answer(kind, rq);
            }
        }
        expectServed << QStringLiteral("upload:S:PING");
        expectBytes += BuildFrame("upload" + F + "S", false);
        QCOMPARE(served, expectServed);
        QCOMPARE(got, expectBytes);
        QCOMPARE(WarnLines(), warning.isEmpty() ? QStringList() : QStringList{warning});
        QCOMPARE(server->Registry.Count(), devices + 1);
    }

    void registryKeepsOneEntryPerId()
    {
        QString key;
        int index = -2;
        server->Handlers.OnUpload = [&](RequestContext &rq) {
            key = rq.deviceKey;
            index = rq.deviceIndex;
        };
        auto c = Connect(server->Port());
        QVERIFY(c);
        c->write(Talk("talk-QW" + F + "A" + F + "UP"));
        QTRY_COMPARE(index, 0);
        c->write(Talk("talk-QW" + F + "B" + F + "UP"));
        QTRY_COMPARE(index, 1);
        index = -2;
        c->write(Talk("talk-QW" + F + "A" + F + "UP"));
        QTRY_COMPARE(index, 0);
        // Not served under another name, but the entry stays.
        index = -2;
        c->write(Talk("talk-XX" + F + "A" + F + "UP") + Talk("talk-QW" + F + "B" + F + "UP"));
        QTRY_COMPARE(index, 1);
        QTRY_COMPARE(server->Devices()->stringList(), (QStringList{"A", "B"}));
        QCOMPARE(server->Registry.NextPacketNo, (QStringList{"0", "0"}));
        QCOMPARE(server->Registry.DeviceState, (QStringList{"0", "0"}));
    }

    void computerRegistersAsAddressAndPort()
    {
        QString key, id;
        server->Handlers.OnUpload = [&](RequestContext &rq) {
            key = rq.deviceKey;
            id = rq.Field(1);
        };
        auto c = Connect(server->Port());
        QVERIFY(c);
        c->write(Talk("talk-QW" + F + "COMPUTER" + F + "UD"));
        QTRY_VERIFY(!id.isEmpty());
        const QString expected = QStringLiteral("127.0.0.1:") + QString::number(c->localPort());
        QCOMPARE(id, expected);
        QCOMPARE(key, QStringLiteral("COMPUTER"));
        QCOMPARE(server->Registry.DeviceIds, QStringList{expected});
        QTRY_COMPARE(server->Devices()->stringList(), QStringList{expected});
        // Another connection of the same peer is another device.
        auto c2 = Connect(server->Port());
        QVERIFY(c2);
        id.clear();
        c2->write(Talk("talk-QW" + F + "COMPUTER" + F + "UD"));
        QTRY_VERIFY(!id.isEmpty());
        QCOMPARE(server->Registry.Count(), 2);
    }

    void frameSplitOverTwoSends()
    {
        auto c = Connect(server->Port());
        QVERIFY(c);
        const QByteArray f = Talk("talk-QW" + F + "T1" + F + "QUERY" + F + ToGbk(QStringLiteral("条码")));
        c->write(f.left(f.size() / 2));
        c->flush();
        QTest::qWait(50);
        QVERIFY(served.isEmpty());
        c->write(f.mid(f.size() / 2));
        QTRY_COMPARE(served, QStringList{QStringLiteral("query:T1:QUERY:条码")});
        QVERIFY(WarnLines().isEmpty());
    }

    void twoFramesInOneSend()
    {
        auto c = Connect(server->Port());
        QVERIFY(c);
        c->write(Talk("talk-QW" + F + "T1" + F + "QUERY") + Talk("talk-QW" + F + "T2" + F + "PRINT") + kPing);
        const QByteArray got = ReadThroughPing(*c);
        QCOMPARE(served, (QStringList{"query:T1:QUERY", "print:T2:PRINT", "upload:S:PING"}));
        QCOMPARE(got, BuildFrame("query" + F + "T1", false) + BuildFrame("print" + F + "T2", false) +
                          BuildFrame("upload" + F + "S", false));
    }

    // An answer goes straight to the descriptor only while the socket holds
    // nothing unsent: behind bytes the socket still buffers (a slow reader)
    // it queues, so a connection's answers never overtake each other.
    void sendNowQueuesBehindWhatWaits()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        QVERIFY(client.waitForConnected(5000));
        QVERIFY(listener.waitForNewConnection(5000));
        std::unique_ptr<QTcpSocket> peer(listener.nextPendingConnection());
        QVERIFY(peer);
        // Small kernel buffers: the first answer cannot go out whole.
        const int small = 16 * 1024;
        QCOMPARE(::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        QCOMPARE(::setsockopt(int(client.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);

        const QByteArray first(2 * 1024 * 1024, 'a');
        const QByteArray second = Talk("talk" + F + "T1" + F + "02");
        SendNow(peer.get(), first);
        QVERIFY(peer->bytesToWrite() > 0);
        // The reader takes what the kernel holds; the socket's own buffer is
        // not written meanwhile (no turn of the event loop), so the kernel
        // has room while the socket still holds the rest of the first answer.
        QByteArray got;
        for (int i = 0; i < 20 && got.size() < 64 * 1024 && client.waitForReadyRead(200); ++i)
            got += client.readAll();
        QVERIFY(got.size() > 0);
        pollfd room{int(peer->socketDescriptor()), POLLOUT, 0};
        QCOMPARE(::poll(&room, 1, 5000), 1);
        QVERIFY(peer->bytesToWrite() > 0);
        SendNow(peer.get(), second);

        for (int i = 0; i < 2000 && got.size() < first.size() + second.size(); ++i) {
            QTest::qWait(2);
            got += client.readAll();
        }
        QCOMPARE(got.size(), first.size() + second.size());
        QVERIFY(got.startsWith(first));
        QVERIFY(got.endsWith(second));
    }

    // A dropped buffer closes its connection with one line naming the peer,
    // the cause and the first bytes; the other connections go on.
    void garbageClosesOnlyItsConnection_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("first");
        QTest::newRow("no frame start") << QByteArray(kMaxFrameBytes, 'x') << "no frame start"
                                        << QString(32, QLatin1Char('x')) + "...";
        QTest::newRow("frame start, no end") << "talk" + QByteArray(kMaxFrameBytes, 'x') << "frame over 64 KiB"
                                             << "talk" + QString(28, QLatin1Char('x')) + "...";
        QTest::newRow("two extra bytes after a frame") << kPing + "\r\n" << "no frame start" << "\\x0A";
        QTest::newRow("stray line feed before a frame") << "\n" + kPing << "no frame start"
                                                        << "\\x0Atalk-QW\\xA1\\xF5S\\xA1\\xF5PING\\xA1\\xF5\\xA1\\xF6"
                                                           + QString::fromLatin1(kPing.mid(20, 2)) + "\\xA1\\xF6";
        QTest::newRow("malformed frame end") << "talk" + F + FrameMark + "12xx" << "malformed frame end"
                                             << "talk\\xA1\\xF5\\xA1\\xF612xx";
    }
    void garbageClosesOnlyItsConnection()
    {
        QFETCH(QByteArray, garbage);
        QFETCH(QString, why);
        QFETCH(QString, first);
        auto good = Connect(server->Port());
        auto bad = Connect(server->Port());
        QVERIFY(good && bad);
        QTRY_COMPARE(server->ConnectionCount(), 2);
        const QString peer = QStringLiteral("127.0.0.1:%1").arg(bad->localPort());
        bad->write(garbage);
        QTRY_COMPARE(bad->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(server->ConnectionCount(), 1);
        good->write(kPing);
        QVERIFY(ReadThroughPing(*good).endsWith(BuildFrame("upload" + F + "S", false)));
        const QStringList warn = WarnLines();
        QCOMPARE(warn.size(), 1);
        QVERIFY2(warn.at(0).startsWith(QStringLiteral("Warn|Connection %1 closed, %2 (").arg(peer, why)), qPrintable(warn.at(0)));
        QVERIFY2(warn.at(0).endsWith(QStringLiteral("): ") + first), qPrintable(warn.at(0)));
    }

    // One carriage return or line feed after a frame is its tolerated
    // trailing byte, in the same send as the frame or on its own.
    void oneByteBetweenFramesIsTolerated_data()
    {
        QTest::addColumn<QByteArray>("between");
        QTest::addColumn<bool>("separately");
        QTest::newRow("line feed, one send") << QByteArray("\n") << false;
        QTest::newRow("carriage return, one send") << QByteArray("\r") << false;
        QTest::newRow("line feed, own send") << QByteArray("\n") << true;
        QTest::newRow("carriage return, own send") << QByteArray("\r") << true;
    }
    void oneByteBetweenFramesIsTolerated()
    {
        QFETCH(QByteArray, between);
        QFETCH(bool, separately);
        auto c = Connect(server->Port());
        QVERIFY(c);
        const QByteArray query = Talk("talk-QW" + F + "T1" + F + "QUERY");
        if (separately) {
            c->write(query);
            QTRY_COMPARE(served.size(), 1);
            c->write(between);
            c->flush();
            QTest::qWait(20);
            c->write(kPing + between);
        } else {
            c->write(query + between + kPing + between);
        }
        ReadThroughPing(*c);
        QCOMPARE(served, (QStringList{"query:T1:QUERY", "upload:S:PING"}));
        QCOMPARE(c->state(), QAbstractSocket::ConnectedState);
        QVERIFY(WarnLines().isEmpty());
    }

    void databaseLostServesNothing()
    {
        auto c = Connect(server->Port());
        QVERIFY(c);
        session->DbConnected = 0;
        c->write(Talk("talk-QW" + F + "T1" + F + "QUERY"));
        QTRY_COMPARE(session->Log().Lines(), QStringList{QStringLiteral("Warn|Database Connect Failed")});
        // The waiting bytes were taken and dropped: once the database is back
        // only the next request is served, and the line came once.
        session->DbConnected = 1;
        c->write(kPing);
        QCOMPARE(ReadThroughPing(*c), BuildFrame("upload" + F + "S", false));
        QCOMPARE(served, QStringList{QStringLiteral("upload:S:PING")});
        QCOMPARE(session->Log().Lines(), QStringList{QStringLiteral("Warn|Database Connect Failed")});
    }

    // The connection monitor stops the server from inside a request (a
    // statement failed while serving it): the reply still goes out, then
    // every connection ends; the restart listens on the same port again.
    void stopInsideRequestThenRestart()
    {
        const quint16 port = server->Port();
        session->LoggedIn = true;
        server->Handlers.OnQuery = [&](RequestContext &rq) {
            rq.Reply(Answer(QStringLiteral("query"), rq));
            session->Monitor().ExecuteComplete(kAdoEFail, QString(), QString());
            QCOMPARE(rq.socket->state(), QAbstractSocket::ConnectedState);
        };
        auto c = Connect(port);
        auto other = Connect(port);
        QVERIFY(c && other);
        c->write(Talk("talk-QW" + F + "T1" + F + "QUERY") + kPing);
        QTRY_COMPARE(c->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(c->readAll(), BuildFrame("query" + F + "T1", false));
        QTRY_COMPARE(other->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(served.isEmpty()); // the frame behind it in the same send is not served
        QVERIFY(!server->IsListening());
        QVERIFY(!Connect(port));

        QCOMPARE(session->DbConnected, 0);
        // What a successful reconnect tick does.
        session->Monitor().TestConnect().stop();
        session->DbConnected = 1;
        server->RestartListening();
        QVERIFY(server->IsListening());
        QCOMPARE(server->Port(), port);
        auto again = Connect(port);
        QVERIFY(again);
        again->write(kPing);
        QVERIFY(ReadThroughPing(*again).endsWith(BuildFrame("upload" + F + "S", false)));
    }

    void restartBeforeAnyListenDoesNothing()
    {
        LoginSession s;
        TerminalServer fresh(s);
        fresh.RestartListening();
        QVERIFY(!fresh.IsListening());
    }

    // The database went away and came back while another program held the
    // port: at the start (the retry goes on after the restart), or taken in
    // between (the restart waits for it as the start does).  The restart
    // gave up on both for good.
    void restartWaitsForATakenPort_data()
    {
        QTest::addColumn<bool>("takenAtStart");
        QTest::newRow("taken at the start") << true;
        QTest::newRow("taken while the database was lost") << false;
    }
    void restartWaitsForATakenPort()
    {
        QFETCH(bool, takenAtStart);
        LoginSession s;
        TerminalServer fresh(s);
        auto squatter = std::make_unique<QTcpServer>();
        quint16 port = 0;
        if (takenAtStart) {
            QVERIFY(squatter->listen(QHostAddress::Any, 0));
            port = squatter->serverPort();
            QVERIFY(!fresh.Listen(port));
            fresh.RetryListen(port);
            fresh.StopListening();
        } else {
            QVERIFY(fresh.Listen(0));
            port = fresh.Port();
            fresh.StopListening();
            QVERIFY(squatter->listen(QHostAddress::Any, port));
        }
        QVERIFY(!fresh.IsRetryingListen());
        QSignalSpy listening(&fresh, &TerminalServer::ListenRetrySucceeded);
        fresh.RestartListening();
        QVERIFY(!fresh.IsListening());
        QVERIFY(fresh.IsRetryingListen());
        squatter.reset();
        QTRY_VERIFY_WITH_TIMEOUT(fresh.IsListening(), 4 * TerminalServer::kListenRetryMs);
        QCOMPARE(fresh.Port(), port);
        QCOMPARE(listening.count(), 1);
    }

    void applyPort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("blanks around a free port") << " %1 " << true;
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("above 65535") << "70000" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("sign") << "+20000" << false;
        QTest::newRow("trailing letters") << "20000x" << false;
        QTest::newRow("huge") << "99999999999999999999" << false;
        QTest::newRow("port in use") << "in use" << false;
    }
    void applyPort()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        test::TempDataFolder folder;
        IniSettings ini(folder.File(QStringLiteral("configinfo.ini")));
        const quint16 oldPort = server->Port();
        QVERIFY(ini.Write(QStringLiteral("port"), QString::number(oldPort)));
        QTcpServer squatter;
        quint16 wanted = 0;
        if (text == QLatin1String("in use")) {
            QVERIFY(squatter.listen(QHostAddress::Any, 0));
            text = QString::number(squatter.serverPort());
        } else if (ok) {
            // A port nobody holds now: a fixed one may be another run's.
            wanted = test::FreePort();
            QVERIFY(wanted != 0);
            text = text.arg(wanted);
        }

        const PortApplyResult r = ApplyServerPort(text, *server, ini);
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.error.isEmpty(), ok);
        const quint16 expectPort = ok ? wanted : oldPort;
        IniSettings reread(ini.Path());
        QCOMPARE(reread.Read(QStringLiteral("port")), QString::number(expectPort));
        QVERIFY(server->IsListening());
        QCOMPARE(server->Port(), expectPort);
        auto c = Connect(expectPort);
        QVERIFY(c);
        c->write(kPing);
        QVERIFY(ReadThroughPing(*c).endsWith(BuildFrame("upload" + F + "S", false)));
    }

    // "设置" without a change closes and reopens on the same port.
    void applySamePortAgain()
    {
        test::TempDataFolder folder;
        IniSettings ini(folder.File(QStringLiteral("configinfo.ini")));
        const quint16 port = server->Port();
        auto before = Connect(port);
        QVERIFY(before);
        QTRY_COMPARE(server->ConnectionCount(), 1);
        const PortApplyResult r = ApplyServerPort(QString::number(port), *server, ini);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(server->Port(), port);
        QTRY_COMPARE(before->state(), QAbstractSocket::UnconnectedState);
        auto after = Connect(port);
        QVERIFY(after);
        after->write(kPing);
        QVERIFY(ReadThroughPing(*after).endsWith(BuildFrame("upload" + F + "S", false)));
    }

    // Out of descriptors, the failing accept spun the event loop for as long
    // as the connections were held.  The listener rests with one Warn line and
    // takes the waiting terminals once descriptors are free again.
    void outOfDescriptorsPausesAccepting()
    {
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        // One terminal served first: the listener's round of accepts ends on
        // "no more waiting", which Qt keeps as the socket's error from then
        // on, so it reported no later failure and the listener spun.
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, server->Port());
        QVERIFY(clients.back()->waitForConnected(5000));
        QTRY_COMPARE(server->ConnectionCount(), 1);
        // Ten terminals wait in the listen queue (the kernel completes their
        // handshakes) before the server has taken any.
        for (int i = 0; i < 10; ++i) {
            auto c = std::make_unique<QTcpSocket>();
            c->connectToHost(QHostAddress::LocalHost, server->Port());
            QVERIFY(c->waitForConnected(5000));
            clients.push_back(std::move(c));
        }
        const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_NOFILE, &saved); });
        // Room for three more descriptors.
        rlimit low = saved;
        low.rlim_cur = rlim_t(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size() + 2);
        QVERIFY(setrlimit(RLIMIT_NOFILE, &low) == 0);
        QTRY_VERIFY(!WarnLines().isEmpty());
        const int taken = server->ConnectionCount();
        QVERIFY(taken < 11);
        // The listener rests: the event loop idles meanwhile.
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        QTest::qWait(500);
        getrusage(RUSAGE_THREAD, &after);
        const auto ms = [](const rusage &u) {
            return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
        };
        QVERIFY2(ms(after) - ms(before) < 250, qPrintable(QString::number(ms(after) - ms(before))));
        QVERIFY2(WarnLines().size() == 1, qPrintable(WarnLines().join(QLatin1Char('\n'))));
        QVERIFY2(WarnLines().first().startsWith(QStringLiteral("Warn|Cannot accept connections")),
                 qPrintable(WarnLines().first()));
        QCOMPARE(server->ConnectionCount(), taken);
        // Descriptors free again: the waiting terminals are taken and served.
        setrlimit(RLIMIT_NOFILE, &saved);
        clients.front()->disconnectFromHost();
        QTRY_COMPARE(server->ConnectionCount(), 10);
        clients.back()->write(kPing);
        QVERIFY(ReadThroughPing(*clients.back()).endsWith(BuildFrame("upload" + F + "S", false)));
        QVERIFY2(WarnLines().size() == 1, qPrintable(WarnLines().join(QLatin1Char('\n'))));
    }

    void descriptorLimitRaisedToHard()
    {
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
        const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_NOFILE, &saved); });
        rlimit low = saved;
        low.rlim_cur = std::min<rlim_t>(saved.rlim_max, 256);
        QVERIFY(setrlimit(RLIMIT_NOFILE, &low) == 0);
        RaiseDescriptorLimit();
        rlimit now{};
        QVERIFY(getrlimit(RLIMIT_NOFILE, &now) == 0);
        QCOMPARE(now.rlim_cur, saved.rlim_max);
    }
};

QTEST_GUILESS_MAIN(TestTerminalServer)
#include "test_terminal_server.moc"
