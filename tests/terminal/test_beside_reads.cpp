// The terminals' reads on a connection beside the event loop: what a QUERY
// sees after an upload's acknowledgement, the order of the answers while a
// read waits, and the close before a restore.
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "core/terminal_frame.h"
#include "terminal/terminal_queries.h"
#include "terminal/terminal_server.h"
#include "terminal/upload_packets.h"
#include "test_support.h"

#include <QTcpSocket>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace vkt;

namespace {

const QByteArray F = FieldMark;

// Session, terminal server, upload receiver and the query handlers.
struct Host {
    LoginSession session;
    std::unique_ptr<TerminalServer> server;
    std::unique_ptr<UploadReceiver> receiver;

    bool Start(DbKind kind, const QString &folder, QString *error)
    {
        if (!test::OpenFreshDatabase(session.Db(), kind, folder, error))
            return false;
        session.DbConnected = 1;
        session.LoggedIn = true;
        session.PriceRight = QStringLiteral("show");
        ReadSendBackColumns(session, IniSettings(QDir(folder).filePath(QStringLiteral("configinfo.ini"))));
        if (!session.Db().Exec("INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('P1', 'Pen', 2, 5)").Ok()) {
            *error = QStringLiteral("no product");
            return false;
        }
        server = std::make_unique<TerminalServer>(session);
        server->ServerName = QStringLiteral("QW");
        receiver = std::make_unique<UploadReceiver>(session, *server);
        server->Handlers.OnUpload = [this](RequestContext &rq) { receiver->ReceiveUploadPacket(rq); };
        InstallQueryHandlers(*server, session);
        return server->Listen(0, error);
    }
    bool Connect(QTcpSocket &c)
    {
        c.connectToHost(QHostAddress::LocalHost, server->Port());
        return c.waitForConnected(3000);
    }
};

QByteArray Packet(const QString &device, int no, const QString &record)
{
    const QByteArray field = "C" + QString::asprintf("%02d", no).toLatin1() + "RT," + ToGbk(record) + "\r";
    return BuildFrame("talk-QW" + F + ToGbk(device) + F + field, false);
}

QByteArray Query(const QString &device, const QString &rest)
{
    return BuildFrame("talk-QW" + F + ToGbk(device) + F + "QUERY" + F + ToGbk(rest).replace('|', F), false);
}

// The frames that came on c, their payloads (between the marks) decoded, once
// n of them came or the wait ended.
QStringList Frames(QTcpSocket &c, QByteArray &buffer, int n, int waitMs = 10000)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        buffer += c.readAll();
        // A frame is its payload, a mark, its check digits and a mark.
        const QList<QByteArray> parts = SplitAtMark(buffer, FrameMark);
        const qsizetype whole = parts.size() / 2;
        if (whole >= n || t.elapsed() >= waitMs) {
            QStringList frames;
            for (qsizetype i = 0; i < whole && frames.size() < n; ++i)
                frames << FromGbk(parts.at(2 * i));
            return frames;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

QString Ack(QTcpSocket &c, const QByteArray &packet)
{
    QByteArray buffer;
    c.write(packet);
    const QStringList f = Frames(c, buffer, 1);
    return f.isEmpty() ? QString() : f.first().section(FromGbk(F), 2, 2);
}

// Stock and booked quantity from an RK QUERY's answer ("…,库存,数量,").
QString Answer(QTcpSocket &c, const QByteArray &query)
{
    QByteArray buffer;
    c.write(query);
    const QStringList f = Frames(c, buffer, 1);
    if (f.isEmpty())
        return QString();
    const QStringList items = f.first().section(FromGbk(F), 2, 2).split(QLatin1Char(','));
    return items.size() >= 3 ? items.at(items.size() - 3) + QLatin1Char('/') + items.at(items.size() - 2) : f.first();
}

// Another connection that holds an advisory lock the reads below wait for,
// until Release() or at most 40 s (so that a read on the event loop's own
// thread ends the test instead of hanging it).
class HeldReadLock {
public:
    explicit HeldReadLock(const DbConnectParams &params)
    {
        holder_ = std::thread([this, params] {
            DbGateway db;
            taken_ = db.Open(params) && db.Exec("SELECT pg_advisory_lock(4242)").Ok();
            started_ = true;
            for (int i = 0; i < 4000 && !release_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(releaseDelayMs_));
            db.Exec("SELECT pg_advisory_unlock(4242)");
            db.Close();
        });
        while (!started_)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~HeldReadLock()
    {
        Release();
        holder_.join();
    }
    bool Taken() const { return taken_; }
    void Release() { release_ = true; }
    // Released a moment after this call (the caller goes on to block).
    void ReleaseSoon()
    {
        releaseDelayMs_ = 100;
        release_ = true;
    }

private:
    std::thread holder_;
    std::atomic<bool> started_{false}, taken_{false}, release_{false};
    std::atomic<int> releaseDelayMs_{0};
};

// The stock view of the reads waits for the lock above.
void ReadsWaitForTheLock(LoginSession &s)
{
    // A one-time filter: taken before any row is read, also when there is none.
    s.ViewSql[QStringLiteral("KC")] =
        QStringLiteral("SELECT * FROM (SELECT * FROM (%1) k WHERE (SELECT true FROM "
                       "pg_advisory_xact_lock_shared(4242))) KC")
            .arg(ViewSqlTexts().value(QStringLiteral("KC")));
}

// A read waits for the lock now (seen from the program's own connection).
bool ReadWaits(LoginSession &s)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        DbResult r = s.Db().Exec("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted");
        if (r.Next() && r.Value(0).toInt() > 0)
            return true;
        QTest::qWait(10);
    }
    return false;
}

// PostgreSQL, two devices connected, the reads' stock view waiting for the lock.
bool StartTwoDevices(Host &h, QTcpSocket &a, QTcpSocket &b, const QString &folder, QString *error)
{
    if (!h.Start(DbKind::Mssql, folder, error))
        return false;
    if (!h.Connect(a) || !h.Connect(b)) {
        *error = QStringLiteral("a device could not connect");
        return false;
    }
    ReadsWaitForTheLock(h.session);
    return true;
}

} // namespace

class BesideReadsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        for (DbKind k : test::TestKinds())
            QTest::newRow(qPrintable(DbKindName(k))) << int(k);
    }
    void queryAfterAckSeesTheUpload_data() { kinds_data(); }
    void queryAfterAckSeesTheUpload();
    void answersKeepTheirOrderWhileAReadWaits();
    void restoreWhileReadsAreOut();
};

// A terminal sends its QUERY once the upload before it is acknowledged: the
// read, on a connection other than the upload's, must see the upload.
void BesideReadsTest::queryAfterAckSeesTheUpload()
{
    QFETCH(int, kind);
    Host h;
    QString error;
    QVERIFY2(h.Start(DbKind(kind), dir_.path(), &error), qPrintable(error));
    QTcpSocket c;
    QVERIFY(h.Connect(c));
    const QByteArray query = Query("T1", "P1|CK001|RK|D1");
    QCOMPARE(Answer(c, query), QString("0/0"));
    for (int i = 1; i <= 30; ++i) {
        const int no = i == 1 ? 21 : (i - 2) % 20 + 1;
        QCOMPARE(Ack(c, Packet("T1", no, "RK-D1-CK001|P1,1,t,01")), QString::asprintf("%02d", i == 1 ? 1 : no % 20 + 1));
        QCOMPARE(Answer(c, query), QString("%1/%1").arg(i));
    }
}

// One device's read waits for a lock: the event loop goes on (uploads are
// acknowledged), and the answers come in the order the requests came.
void BesideReadsTest::answersKeepTheirOrderWhileAReadWaits()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL server here");
    Host h;
    QTcpSocket a, b;
    QString error;
    QVERIFY2(StartTwoDevices(h, a, b, dir_.path(), &error), qPrintable(error));
    HeldReadLock lock(h.session.Db().Params());
    QVERIFY(lock.Taken());

    QByteArray fromA, fromB;
    a.write(Query("TA", "P1|CK001|RK|D1"));
    QVERIFY(ReadWaits(h.session));
    // The event loop is free: another device's upload is taken meanwhile.
    QCOMPARE(Ack(b, Packet("TB", 21, "RK-D1-CK001|P1,2,t,01")), QString("01"));
    b.write(Query("TB", "P1||UD") + Query("TB", "P2||UD"));
    QTest::qWait(50);
    QVERIFY(Frames(a, fromA, 1, 0).isEmpty());
    QVERIFY(Frames(b, fromB, 1, 0).isEmpty());
    lock.Release();
    const QStringList answerA = Frames(a, fromA, 1);
    QCOMPARE(answerA.size(), 1);
    QVERIFY2(answerA.first().startsWith(FromGbk("talk" + F + "TA" + F + "P1,")), qPrintable(answerA.first()));
    const QStringList answersB = Frames(b, fromB, 2);
    QCOMPARE(answersB.size(), 2);
    QVERIFY2(answersB.at(0).contains("P1,Pen"), qPrintable(answersB.at(0)));
    QVERIFY2(answersB.at(1).contains("P2,无--"), qPrintable(answersB.at(1)));
}

// A restore closes the read connection after the read under way; what waits
// behind it is dropped, and the next request opens the connection again.
void BesideReadsTest::restoreWhileReadsAreOut()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL server here");
    Host h;
    QTcpSocket a, b;
    QString error;
    QVERIFY2(StartTwoDevices(h, a, b, dir_.path(), &error), qPrintable(error));
    QByteArray fromA, fromB;
    {
        HeldReadLock lock(h.session.Db().Params());
        QVERIFY(lock.Taken());
        a.write(Query("TA", "P1|CK001|RK|D1"));
        QVERIFY(ReadWaits(h.session));
        b.write(Query("TB", "P1||UD"));
        QTest::qWait(50); // b's request is taken and waits behind a's
        lock.ReleaseSoon();
        h.session.CloseSideConnections();
    }
    // Only the program's own connection is left on the database (a closed
    // one is listed until its server process has gone).
    auto others = [&h] {
        DbResult r = h.session.Db().Exec("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                                         "AND pid <> pg_backend_pid()");
        return r.Next() ? r.Value(0).toInt() : -1;
    };
    QTRY_COMPARE_WITH_TIMEOUT(others(), 0, 5000);
    QCOMPARE(Frames(a, fromA, 1).size(), 1); // read before the close: answered
    QVERIFY(Frames(b, fromB, 1, 200).isEmpty());
    h.session.ViewSql.remove(QStringLiteral("KC"));
    QCOMPARE(Answer(a, Query("TA", "P1|CK001|RK|D1")), QString("0/0"));
}

QTEST_GUILESS_MAIN(BesideReadsTest)
#include "test_beside_reads.moc"
