// The peer push against a real peer: the terminal host on its own port and
// database, reached directly or through a relay that drops acknowledgements
// and cuts the connection; the host killed and started again.  Every record
// must land exactly once.
#include "core/gbk.h"
#include "core/terminal_frame.h"
#include "exchange/peer_push.h"
#include "fake_peer.h"
#include "test_support.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

using namespace vkt;
using vkt::test::FreePort;
using vkt::test::Row;

namespace
{

// The rows of a kind whose barcodes are B<prefix>1 .. B<prefix>n.
QList<PushRecord> Records(const QString &mode, int n, const QString &prefix = QStringLiteral("L"))
{
    QList<PushRecord> out;
    for (int i = 1; i <= n; ++i) {
        const QString b = QStringLiteral("B%1%2").arg(prefix).arg(i);
        const QString t = QStringLiteral("2024-01-05 09:30:00");
        QSqlRecord r;
        if (mode == "1")
            r = Row({{"条码", b}, {"名称", QStringLiteral("电饭煲")}, {"售价", 199.0}});
        else if (mode == "2")
            r = Row({{"入库单据", "DH1"}, {"入库仓库", "CK001"}, {"条码", b}, {"编码", b}, {"入库数量", 1.0},
                     {"入库时间", t}, {"员工编号", "01"}});
        else if (mode == "3")
            r = Row({{"出库单据", "DH2"}, {"出库仓库", "CK001"}, {"条码", b}, {"编码", b}, {"出库数量", 1.0},
                     {"出库时间", t}, {"员工编号", "01"}, {"售价", 9.5}});
        else if (mode == "4")
            r = Row({{"单号", "DH3"}, {"仓库", "CK001"}, {"条码", b}, {"编码", b}, {"盘点库存", 1.0},
                     {"盘点时间", t}, {"员工编号", "01"}});
        else
            r = Row({{"移库单号", "DH4"}, {"原仓库", "CK001"}, {"目的仓库", "CK002"}, {"条码", b}, {"编码", b},
                     {"数量", 1.0}, {"移库时间", t}, {"员工编号", "01"}});
        out << BuildPushRecord(mode, r, true);
    }
    return out;
}

QString TableOf(const QString &mode)
{
    static const QHash<QString, QString> t = {{"1", "JBZL"}, {"2", "RK"}, {"3", "CK"}, {"4", "PD"}, {"5", "YK"}};
    return t.value(mode);
}

// The terminal host of the crash test, on a port of our choosing.
class Host
{
  public:
    Host(QString db, quint16 port) : db_(std::move(db)), port_(port) {}
    ~Host() { Stop(); }
    bool Start()
    {
        p_ = std::make_unique<QProcess>();
        p_->start(VKT_TERMINAL_HOST, {db_, QString::number(port_)});
        if (!p_->waitForStarted(10000) || !p_->waitForReadyRead(20000))
            return false;
        return p_->readLine().trimmed() == "PORT " + QByteArray::number(port_);
    }
    void Stop()
    {
        if (!p_)
            return;
        p_->kill();
        p_->waitForFinished(10000);
        p_.reset();
    }

  private:
    QString db_;
    quint16 port_;
    std::unique_ptr<QProcess> p_;
};

// Sits between the client and the host: passes requests on, passes or drops
// each acknowledgement, and can cut a connection once.
class Relay : public QObject
{
  public:
    std::function<bool(int ackNo)> dropAck; // ackNo counts every acknowledgement seen
    int cutAfterAcks = -1;                  // cut both sides once this many were passed
    int acksSeen = 0, acksPassed = 0, connections = 0;

    explicit Relay(quint16 upstream) : upstream_(upstream)
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *down = server_.nextPendingConnection()) {
                ++connections;
                auto *up = new QTcpSocket(down);
                auto pending = std::make_shared<QByteArray>();
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(up, &QTcpSocket::connected, down, [up, pending] { up->write(*pending); pending->clear(); });
                QObject::connect(down, &QTcpSocket::readyRead, down, [down, up, pending] {
                    if (up->state() == QAbstractSocket::ConnectedState)
                        up->write(down->readAll());
                    else
                        *pending += down->readAll();
                });
                QObject::connect(up, &QTcpSocket::readyRead, down, [this, down, up, buffer] {
                    *buffer += up->readAll();
                    for (;;) {
                        const FrameTake t = TakeFrame(*buffer);
                        if (t.status != FrameTake::Ok)
                            return;
                        buffer->remove(0, t.bytesUsed);
                        ++acksSeen;
                        if (dropAck && dropAck(acksSeen))
                            continue;
                        down->write(t.frame);
                        ++acksPassed;
                        if (acksPassed == cutAfterAcks) {
                            down->flush();
                            down->disconnectFromHost();
                            up->abort();
                            return;
                        }
                    }
                });
                QObject::connect(up, &QTcpSocket::disconnected, down, [down] { down->disconnectFromHost(); });
                // The host is down: so is the way through.
                QObject::connect(up, &QTcpSocket::errorOccurred, down, [down] { down->disconnectFromHost(); });
                QObject::connect(down, &QTcpSocket::disconnected, down, &QObject::deleteLater);
                up->connectToHost(QHostAddress::LocalHost, upstream_);
            }
        });
    }
    quint16 Port() const { return server_.serverPort(); }

  private:
    QTcpServer server_;
    quint16 upstream_;
};

// Barcode -> rows, in the table of the kind.
QHash<QString, int> Landed(const QString &dbFile, const QString &table)
{
    QHash<QString, int> out;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "landed");
        d.setDatabaseName(dbFile);
        if (d.open()) {
            QSqlQuery q(d);
            q.exec(QStringLiteral("SELECT 条码, COUNT(*) FROM %1 GROUP BY 条码").arg(table));
            while (q.next())
                out.insert(q.value(0).toString(), q.value(1).toInt());
        }
    }
    QSqlDatabase::removeDatabase("landed");
    return out;
}

// Every record in the table exactly once.
void LandedOnce(const QString &dbFile, const QString &table, int count)
{
    const QHash<QString, int> landed = Landed(dbFile, table);
    QCOMPARE(landed.size(), count);
    for (auto it = landed.cbegin(); it != landed.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
}

void ShortTimes(PeerPushClient &c)
{
    c.timing.resendMs = 150;
    c.timing.connectMs = 3000;
    c.timing.reconnectMs = 100;
    c.timing.giveUpMs = 60000;
}

} // namespace

class PeerPushHostTest : public QObject
{
    Q_OBJECT
  private slots:
    void eachKindLandsOnce_data();
    void eachKindLandsOnce();
    void faultsLandOnce_data();
    void faultsLandOnce();
    void hostKilledAndStartedAgain();
    void hostDownAtStart();
    void endedRunGoesOnWhenPressedAgain_data();
    void endedRunGoesOnWhenPressedAgain();
};

void PeerPushHostTest::eachKindLandsOnce_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("count");
    QTest::newRow("products") << "1" << 3;
    QTest::newRow("inbound over two cycles") << "2" << 45;
    QTest::newRow("outbound") << "3" << 4;
    QTest::newRow("stocktaking") << "4" << 4;
    QTest::newRow("transfer") << "5" << 22;
}

void PeerPushHostTest::eachKindLandsOnce()
{
    QFETCH(QString, mode);
    QFETCH(int, count);
    QTemporaryDir dir;
    const QString db = QDir(dir.path()).filePath("peer.db");
    const quint16 port = FreePort();
    Host host(db, port);
    QVERIFY(host.Start());
    PeerPushClient c;
    ShortTimes(c);
    QSignalSpy done(&c, &PeerPushClient::Finished);
    QVERIFY(c.Start("127.0.0.1", port, "QW", Records(mode, count)));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
    QCOMPARE(done.at(0).at(0).value<PeerPushClient::End>(), PeerPushClient::End::Done);
    QCOMPARE(done.at(0).at(1).toInt(), count);
    // A second run on the same connection sends its own records once too.
    QVERIFY(c.Connected());
    QVERIFY(c.Start("127.0.0.1", port, "QW", Records(mode, 3, "S")));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 60000);
    QCOMPARE(done.at(1).at(0).value<PeerPushClient::End>(), PeerPushClient::End::Done);
    host.Stop();
    LandedOnce(db, TableOf(mode), count + 3);
}

void PeerPushHostTest::faultsLandOnce_data()
{
    QTest::addColumn<int>("dropEvery"); // every n-th acknowledgement lost, 0 none
    QTest::addColumn<int>("cutAfter");  // the connection cut after so many passed, -1 never
    QTest::newRow("acks dropped") << 3 << -1;
    QTest::newRow("first ack dropped") << 1000 << -1;
    QTest::newRow("connection cut") << 0 << 7;
    QTest::newRow("cut at the first record") << 0 << 1;
    QTest::newRow("acks dropped and connection cut") << 2 << 5;
}

void PeerPushHostTest::faultsLandOnce()
{
    QFETCH(int, dropEvery);
    QFETCH(int, cutAfter);
    QTemporaryDir dir;
    const QString db = QDir(dir.path()).filePath("peer.db");
    const quint16 port = FreePort();
    Host host(db, port);
    QVERIFY(host.Start());
    Relay relay(port);
    if (dropEvery == 1000)
        relay.dropAck = [](int n) { return n == 1; };
    else if (dropEvery > 0)
        relay.dropAck = [dropEvery](int n) { return n % dropEvery == 0; };
    relay.cutAfterAcks = cutAfter;
    PeerPushClient c;
    ShortTimes(c);
    QSignalSpy done(&c, &PeerPushClient::Finished);
    const int count = 30;
    QVERIFY(c.Start("127.0.0.1", relay.Port(), "QW", Records("2", count)));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 120000);
    QCOMPARE(done.at(0).at(0).value<PeerPushClient::End>(), PeerPushClient::End::Done);
    QCOMPARE(done.at(0).at(1).toInt(), count);
    if (cutAfter > 0)
        QVERIFY(relay.connections >= 2);
    host.Stop();
    LandedOnce(db, "RK", count);
}

void PeerPushHostTest::hostKilledAndStartedAgain()
{
    QTemporaryDir dir;
    const QString db = QDir(dir.path()).filePath("peer.db");
    const quint16 port = FreePort();
    Host host(db, port);
    QVERIFY(host.Start());
    // The acknowledgements after the kill points are lost with the host: the
    // relay drops them and the host is killed then, after it applied the record.
    Relay relay(port);
    QList<int> killAt = {4, 17, 29};
    bool restart = false;
    relay.dropAck = [&](int n) {
        if (killAt.isEmpty() || n != killAt.first())
            return false;
        killAt.removeFirst();
        restart = true;
        return true;
    };
    PeerPushClient c;
    ShortTimes(c);
    QSignalSpy done(&c, &PeerPushClient::Finished);
    const int count = 40;
    QVERIFY(c.Start("127.0.0.1", relay.Port(), "QW", Records("2", count)));
    while (done.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(restart || !done.isEmpty(), 120000);
        if (restart) {
            restart = false;
            host.Stop();
            QVERIFY(host.Start());
        }
    }
    QCOMPARE(done.at(0).at(0).value<PeerPushClient::End>(), PeerPushClient::End::Done);
    QCOMPARE(done.at(0).at(1).toInt(), count);
    QVERIFY(relay.connections >= 4);
    host.Stop();
    LandedOnce(db, "RK", count);
}

void PeerPushHostTest::hostDownAtStart()
{
    PeerPushClient c;
    ShortTimes(c);
    QSignalSpy done(&c, &PeerPushClient::Finished);
    QSignalSpy sending(&c, &PeerPushClient::Sending);
    QVERIFY(c.Start("127.0.0.1", FreePort(), "QW", Records("2", 2)));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
    QCOMPARE(done.at(0).at(0).value<PeerPushClient::End>(), PeerPushClient::End::NoConnection);
    QCOMPARE(done.at(0).at(1).toInt(), 0);
    QCOMPARE(sending.size(), 0);
    QCOMPARE(PushEndText("2", PeerPushClient::End::NoConnection, 0, 2), kPushConnectFailed);
    QVERIFY(!c.Running());
}

void PeerPushHostTest::endedRunGoesOnWhenPressedAgain_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("given up") << false;
    QTest::newRow("stopped") << true;
}

// A run ends half-way: its answers from the sixth on are lost until it
// gives up, or the user stops it after the fifth.  Pressed again over the
// same rows, it goes on from the record in flight: every row lands once.
void PeerPushHostTest::endedRunGoesOnWhenPressedAgain()
{
    QFETCH(bool, cancel);
    QTemporaryDir dir;
    const QString db = QDir(dir.path()).filePath("peer.db");
    const quint16 port = FreePort();
    Host host(db, port);
    QVERIFY(host.Start());
    Relay relay(port);
    bool firstRun = true;
    // The answers from the sixth on are held back in both: a stop pressed
    // after the fifth must come before the run could end by itself, on a
    // loaded machine too.
    relay.dropAck = [&](int n) { return firstRun && n >= 6; };
    PeerPushClient c;
    ShortTimes(c);
    c.timing.giveUpMs = cancel ? 60000 : 1500;
    QSignalSpy done(&c, &PeerPushClient::Finished);
    QSignalSpy advanced(&c, &PeerPushClient::Advanced);
    const int count = 10;
    QVERIFY(c.Start("127.0.0.1", relay.Port(), "QW", Records("2", count)));
    if (cancel) {
        QTRY_VERIFY_WITH_TIMEOUT(advanced.size() >= 5, 30000);
        c.Cancel();
    }
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
    QVERIFY(done.at(0).at(0).value<PeerPushClient::End>() != PeerPushClient::End::Done);
    QVERIFY(done.at(0).at(1).toInt() < count);
    firstRun = false;
    QVERIFY(c.Start("127.0.0.1", relay.Port(), "QW", Records("2", count)));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 60000);
    QCOMPARE(done.at(1).at(0).value<PeerPushClient::End>(), PeerPushClient::End::Done);
    QCOMPARE(done.at(1).at(1).toInt(), count);
    host.Stop();
    LandedOnce(db, "RK", count);
}

QTEST_GUILESS_MAIN(PeerPushHostTest)
#include "test_peer_push.moc"
