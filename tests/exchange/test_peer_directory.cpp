// The directory of peer addresses against a fake directory: the requests'
// bytes (the lookup's password as typed, the registration's trimmed), each
// reply word, a reply split over reads, bad check digits, "未注册", silence.
#include "core/gbk.h"
#include "core/terminal_frame.h"
#include "exchange/peer_directory.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace vkt;

namespace
{

// A directory that keeps what it is sent and answers with the given chunks.
class FakeDirectory : public QObject
{
  public:
    // Every byte received on every connection, in arrival order.
    QByteArray received;
    QList<QByteArray> reply; // written one by one once a request is whole

    // Listens on a free localhost port. Each read adds to received and returns until
    // TakeDirectoryReply finds a whole frame; only then are the chunks written. With an empty
    // reply list the fake never answers.
    FakeDirectory()
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    received += s->readAll();
                    if (TakeDirectoryReply(received).isEmpty())
                        return;
                    for (const QByteArray &chunk : reply) {
                        s->write(chunk);
                        s->flush();
                        s->waitForBytesWritten(1000);
                        // The pause between chunks lets them reach the client as separate reads.
                        QTest::qWait(20);
                    }
                });
            }
        });
    }
    quint16 Port() const { return server_.serverPort(); }

  private:
    QTcpServer server_;
};

QByteArray Field(const QByteArray &text) { return BuildFrame(text, false); }

QByteArray WrongDigits(QByteArray frame)
{
    // The third byte from the end is always changed: '0' becomes '1', and any other byte becomes
    // '0'.
    frame[frame.size() - 3] = frame.at(frame.size() - 3) == '0' ? '1' : '0';
    return frame;
}

} // namespace

class PeerDirectoryTest : public QObject
{
    Q_OBJECT
  private slots:
    void requests();
    void lookupReplies_data();
    void lookupReplies();
    void registerReplies_data();
    void registerReplies();
    void validHosts_data();
    void validHosts();
    void clientTakesSplitReply();
    void clientGivesUpOnSilence();
    void clientWithoutDirectory();
};

void PeerDirectoryTest::requests()
{
    const QByteArray f = FieldMark;
    // The lookup trims the shop name and encodes it as GBK after "talk-". It sends the account and
    // password exactly as typed, spaces included.
    QCOMPARE(LookupRequest(QStringLiteral(" 店A "), QStringLiteral(" acc "), QStringLiteral(" p w ")),
             BuildFrame("talk-" + ToGbk(QStringLiteral("店A")) + f + "search" + f + " acc " + f + " p w ", false));
    // Registration trims the outer spaces of the account and password but keeps the inner blank of
    // "p w".
    QCOMPARE(RegisterRequest(QStringLiteral(" acc "), QStringLiteral(" p w ")),
             BuildFrame("talk" + f + "update" + f + "acc" + f + "p w", false));
}

void PeerDirectoryTest::lookupReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("address");
    // The address comes back trimmed, host names count as addresses, and "a b;c" is a bad address
    // that still carries its text.
    QTest::newRow("address") << Field(" 10.1.2.3 ") << int(LookupReply::Address) << "10.1.2.3";
    QTest::newRow("host name") << Field("peer.example.com") << int(LookupReply::Address) << "peer.example.com";
    QTest::newRow("not registered") << Field(ToGbk(QStringLiteral("未注册用户"))) << int(LookupReply::NotRegistered) << "";
    QTest::newRow("wrong password") << Field(ToGbk(QStringLiteral("密码错误"))) << int(LookupReply::WrongPassword) << "";
    QTest::newRow("bad check digits") << WrongDigits(Field("10.1.2.3")) << int(LookupReply::BadCheck) << "";
    QTest::newRow("no address") << Field("a b;c") << int(LookupReply::BadAddress) << "a b;c";
    QTest::newRow("empty") << Field("") << int(LookupReply::BadAddress) << "";
}

void PeerDirectoryTest::lookupReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, kind);
    QFETCH(QString, address);
    const LookupReply r = ReadLookupReply(reply);
    QCOMPARE(int(r.kind), kind);
    if (kind == LookupReply::Address || kind == LookupReply::BadAddress)
        QCOMPARE(r.address, address);
    // Every reply kind has a text to show.
    QVERIFY(!LookupReplyText(r).isEmpty());
    if (kind == LookupReply::WrongPassword)
        QCOMPARE(LookupReplyText(r), QStringLiteral("密码错误，同步失败"));
    if (kind == LookupReply::BadCheck)
        QCOMPARE(LookupReplyText(r), QStringLiteral("IP网络同步失败"));
}

void PeerDirectoryTest::registerReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");
    const QByteArray f = FieldMark;
    const QList<QPair<QByteArray, QString>> words = {
        {"registerok", "注册成功"},
        {"registerexist", "注册失败，此用户名已经存在"},
        {"updatefail", "IP同步失败，请先注册该用户名"},
        {"updateok", "IP同步成功"},
        {"updatepasswordok", "密码修改成功"},
        {"updatepasswordfail", "密码修改失败，请先该注册用户名"},
        {"passworderror", "密码输入错误，请重新输入"},
        {"unknow", "未知错误"},
    };
    for (const auto &w : words)
        QTest::newRow(w.first.constData()) << Field("talk" + f + " " + w.first + " " + f + "x") << true << w.second;
    QTest::newRow("other word") << Field("talk" + f + "hello") << true << "";
    QTest::newRow("not talk") << Field("tall" + f + "updateok") << false << "";
    QTest::newRow("bad digits") << WrongDigits(Field("talk" + f + "updateok")) << false << "";
    // A wrong first field, changed check digits or bytes after the frame each make the reply
    // invalid.
    QTest::newRow("bytes after") << Field("talk" + f + "updateok") + "x" << false << "";
}

void PeerDirectoryTest::registerReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, valid);
    QFETCH(QString, text);
    // ok starts as the opposite of the expected value, so the comparison proves the call set it.
    bool ok = !valid;
    QCOMPARE(RegisterReplyText(reply, &ok), text);
    QCOMPARE(ok, valid);
}

void PeerDirectoryTest::validHosts_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("valid");
    QTest::newRow("v4") << "192.168.1.20" << true;
    QTest::newRow("v6") << "::1" << true;
    QTest::newRow("name") << "shop-2.example.com" << true;
    QTest::newRow("blank inside") << "10.0.0.1 x" << false;
    QTest::newRow("quote") << "a'b" << false;
    QTest::newRow("empty") << "" << false;
}

void PeerDirectoryTest::validHosts()
{
    QFETCH(QString, host);
    QFETCH(bool, valid);
    QCOMPARE(IsValidPeerHost(host), valid);
}

void PeerDirectoryTest::clientTakesSplitReply()
{
    FakeDirectory dir;
    const QByteArray whole = Field("10.9.8.7");
    // The chunks are the first 4 bytes, the middle n-6 bytes and the last 2 bytes, which add back
    // to all n bytes.
    dir.reply = {whole.left(4), whole.mid(4, whole.size() - 6), whole.right(2)};
    PeerDirectoryClient c;
    c.port = dir.Port();
    QSignalSpy replied(&c, &PeerDirectoryClient::Replied);
    QSignalSpy failed(&c, &PeerDirectoryClient::Failed);
    const QByteArray request = LookupRequest("QW", "acc", "pw");
    QVERIFY(c.Request("127.0.0.1", request));
    QTRY_COMPARE_WITH_TIMEOUT(replied.size(), 1, 30000);
    // The three reads arrive as one Replied carrying exactly the whole frame, and the fake
    // received exactly the request.
    QCOMPARE(replied.at(0).at(0).toByteArray(), whole);
    QCOMPARE(dir.received, request);
    QCOMPARE(ReadLookupReply(whole).address, QStringLiteral("10.9.8.7"));
    QCOMPARE(failed.size(), 0);
    QVERIFY(!c.Busy());
}

void PeerDirectoryTest::clientGivesUpOnSilence()
{
    FakeDirectory dir; // answers nothing
    PeerDirectoryClient c;
    c.port = dir.Port();
    // With no answer, a single Failed follows within the 200 ms timeout, and the client is no
    // longer busy.
    c.timeoutMs = 200;
    QSignalSpy failed(&c, &PeerDirectoryClient::Failed);
    QVERIFY(c.Request("127.0.0.1", RegisterRequest("a", "b")));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
    QVERIFY(!c.Busy());
}

void PeerDirectoryTest::clientWithoutDirectory()
{
    PeerDirectoryClient c;
    QVERIFY(!c.Request("  ", LookupRequest("QW", "a", "b"))); // no host set: nothing asked
    // A server that listened and then closed leaves a port nothing listens on. Request still
    // returns true, and the refused connection is reported through Failed with kDirectoryDown.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    c.port = closed.serverPort();
    closed.close();
    QSignalSpy failed(&c, &PeerDirectoryClient::Failed);
    QVERIFY(c.Request("127.0.0.1", LookupRequest("QW", "a", "b")));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
    QCOMPARE(failed.at(0).at(0).toString(), kDirectoryDown);
}

QTEST_GUILESS_MAIN(PeerDirectoryTest)
#include "test_peer_directory.moc"
