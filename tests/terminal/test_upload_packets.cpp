// Upload packets end to end: a small terminal client on loopback talks to the
// terminal server over a fresh database.
#include "core/gbk.h"
#include "core/schema_upgrade.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "documents/sales_entry.h"
#include "core/spreadsheet_reader.h"
#include "terminal/keystrokes.h"
#include "terminal/plain_stocktake_export.h"
#include "terminal/skipped_records.h"
#include "core/terminal_frame.h"
#include "db/own_write_lock.h"
#include "documents/line_set_posting.h"
#include "reports/database_maintenance.h"
#include "terminal/terminal_server.h"
#include "terminal/upload_packets.h"
#include "commit_cut_proxy.h"
#include "test_support.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <csignal>
#include <thread>
#include <vector>

using namespace vkt;

namespace {

const QByteArray F = FieldMark;

// One server "process": session, terminal server and upload receiver.
struct Host {
    LoginSession session;
    std::unique_ptr<TerminalServer> server;
    std::unique_ptr<UploadReceiver> receiver;

    bool Start(const DbConnectParams *reopen, DbKind kind, const QString &folder, QString *error)
    {
        if (reopen) {
            if (!session.Db().Open(*reopen, error))
                return false;
        } else if (!test::OpenFreshDatabase(session.Db(), kind, folder, error)) {
            return false;
        }
        session.DbConnected = 1;
        session.LoggedIn = true;
        session.PriceRight = QStringLiteral("show");
        server = std::make_unique<TerminalServer>(session);
        server->ServerName = QStringLiteral("QW");
        receiver = std::make_unique<UploadReceiver>(session, *server);
        server->Handlers.OnUpload = [this](RequestContext &rq) { receiver->ReceiveUploadPacket(rq); };
        return server->Listen(0, error);
    }
    bool Connect(QTcpSocket &c)
    {
        c.connectToHost(QHostAddress::LocalHost, server->Port());
        return c.waitForConnected(3000);
    }
    int Count(const QString &table)
    {
        DbResult r = session.Db().Exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
        return r.Next() ? r.Value(0).toInt() : -1;
    }
    double Number(const QString &sql, const QVariantList &values = {})
    {
        DbResult r = session.Db().Exec(sql, values);
        return r.Next() ? r.Value(0).toDouble() : -1;
    }
};

// Another program holding the write lock of the database file until Commit().
class OtherProgramLock {
public:
    explicit OtherProgramLock(const QString &file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other_program");
        db.setDatabaseName(file);
        QSqlQuery q(db);
        held_ = db.open() && q.exec("BEGIN IMMEDIATE") && q.exec("INSERT INTO STORE (仓库, 地址) VALUES ('X', 'Y')");
    }
    ~OtherProgramLock()
    {
        QSqlDatabase::database("other_program", false).close();
        QSqlDatabase::removeDatabase("other_program");
    }
    bool Held() const { return held_; }
    bool Commit()
    {
        QSqlQuery q(QSqlDatabase::database("other_program", false));
        return q.exec("COMMIT");
    }

private:
    bool held_ = false;
};

QByteArray Packet(const QString &device, int no, const QString &record, const QString &dataSet = QString(),
                  bool realTime = true, bool base64 = false)
{
    QByteArray field = "C" + QString::asprintf("%02d", no).toLatin1() + (realTime ? "RT" : "NR") + "," + ToGbk(record) + "\r";
    QByteArray payload = "talk-QW" + F + ToGbk(device) + F + field;
    if (!dataSet.isNull() || base64)
        payload += F + ToGbk(dataSet);
    if (base64)
        payload += F + "base64";
    return BuildFrame(payload, false);
}

// Sends one frame and returns the packet number the acknowledgement names,
// or an empty text when none came.
// An inbound line of product P1 in CK001 of the given quantity, and its stock.
QString P1Line(int quantity)
{
    return QStringLiteral("RK-D1-CK001|P1,%1,2024/01/05 10:00:00,01").arg(quantity);
}
const QString kP1Stock = QStringLiteral("SELECT 库存 FROM KC WHERE 条码 = 'P1'");

QString Send(QTcpSocket &c, const QByteArray &frame, int waitMs = 3000)
{
    c.write(frame);
    c.flush();
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < waitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        got += c.readAll();
        if (SplitAtMark(got, FrameMark).size() >= 2)
            break;
    }
    const QList<QByteArray> fields = SplitAtMark(SplitAtMark(got, FrameMark).value(0), F);
    return fields.size() >= 3 ? QString::fromLatin1(fields.at(2)) : QString();
}

QString NoReply() { return QString(); }

// The packet numbers of the acknowledgements that come on c, in their order,
// once n of them came (or the wait ended).
QStringList Acks(QTcpSocket &c, int n, int waitMs = 20000)
{
    QByteArray got;
    QStringList acks;
    QElapsedTimer t;
    t.start();
    while (acks.size() < n && t.elapsed() < waitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        got += c.readAll();
        // A frame: its fields, FrameMark, check digits, FrameMark.
        for (qsizetype end; (end = got.indexOf(FrameMark)) >= 0;) {
            const qsizetype after = got.indexOf(FrameMark, end + 2);
            if (after < 0)
                break;
            acks << QString::fromLatin1(SplitAtMark(got.left(end), F).value(2));
            got.remove(0, after + 2);
        }
    }
    return acks;
}

// SQLite: inserting an RK line of the barcode SLOW counts through a few
// million rows first, so that a batch stays out on the database thread a
// while (the file has no sleep).
QStringList SlowInboundTriggerFile()
{
    return {QStringLiteral("CREATE TABLE SLOWN (n INTEGER)"),
            QStringLiteral("INSERT INTO SLOWN WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 150) "
                           "SELECT x FROM c"),
            QStringLiteral("CREATE TRIGGER slow_rk BEFORE INSERT ON RK FOR EACH ROW WHEN NEW.条码 = 'SLOW' BEGIN "
                           "SELECT COUNT(*) FROM SLOWN a, SLOWN b, SLOWN c; END")};
}

// PostgreSQL: inserting an RK line of the barcode SLOW waits in pg_sleep
// for the seconds given, so that a batch stays out on the database thread.
QStringList SlowInboundTrigger(double seconds)
{
    return {QStringLiteral("CREATE OR REPLACE FUNCTION slow_rk() RETURNS trigger AS $$ BEGIN IF NEW.条码 = 'SLOW' THEN "
                           "PERFORM pg_sleep(%1); END IF; RETURN NEW; END $$ LANGUAGE plpgsql")
                .arg(seconds),
            QStringLiteral("CREATE TRIGGER slow_rk BEFORE INSERT ON RK FOR EACH ROW EXECUTE FUNCTION slow_rk()")};
}

} // namespace

class UploadPacketsTest : public QObject {
    Q_OBJECT
private slots:
    void sequence_data();
    void sequence();
    void packetField();
    void packetNumber_data();
    void packetNumber();
    void kinds_data();
    void recordsLand_data() { kinds_data(); }
    void recordsLand();
    void resentPacketsAreNotAppliedTwice_data() { kinds_data(); }
    void resentPacketsAreNotAppliedTwice();
    void restartKeepsWhatWasTaken_data() { kinds_data(); }
    void restartKeepsWhatWasTaken();
    void reusedDataSetNumberIsApplied_data() { kinds_data(); }
    void reusedDataSetNumberIsApplied();
    void peerServerResendUnderItsNumber_data() { kinds_data(); }
    void peerServerResendUnderItsNumber();
    void twoPeersResendUnderTheirNumbers_data() { kinds_data(); }
    void twoPeersResendUnderTheirNumbers();
    void unchangedProductResentAs21IsAnswered_data() { kinds_data(); }
    void unchangedProductResentAs21IsAnswered();
    void unreadDataSetHoldsTheRecord_data() { kinds_data(); }
    void unreadDataSetHoldsTheRecord();
    void olderDatabaseGetsTheDigestTable_data() { kinds_data(); }
    void olderDatabaseGetsTheDigestTable();
    void overlongKeyboardTextIsNotTyped();
    void lockedByAnotherProgramKeepsAnswering();
    void longAndNulTextsLandOnEitherKind_data() { kinds_data(); }
    void longAndNulTextsLandOnEitherKind();
    void olderDatabaseTakesLongTexts_data() { kinds_data(); }
    void olderDatabaseTakesLongTexts();
    void plainPacketsAndTheirExport();
    void acknowledgedOnlyOnceOnDisk();
    void syncHeldAcrossARestoreStillConfirms();
    void batchesGoOnWhileTheSyncWaits();
    void failingRecordIsRetriedThenSkipped_data() { kinds_data(); }
    void failingRecordIsRetriedThenSkipped();
    void valueTooLongForItsColumnIsKept_data();
    void valueTooLongForItsColumnIsKept();
    void refusedWhileKeyIndexIsMissing();
    // On PostgreSQL the batch's one-piece run fails and it runs again packet by packet.
    void oneBadRecordDoesNotHoldUpTheOthers_data() { kinds_data(); }
    void oneBadRecordDoesNotHoldUpTheOthers();
    void lostDatabaseMidStream();
    void batchesOnTheDatabaseThreadKeepEachDevicesOrder_data() { kinds_data(); }
    void batchesOnTheDatabaseThreadKeepEachDevicesOrder();
    void mixedKindsInOneBatchPostAsOneByOne_data() { kinds_data(); }
    void mixedKindsInOneBatchPostAsOneByOne();
    void connectionKilledMidBatchLosesAndDoublesNothing();
    void twoServersOnOneDatabaseEndExact();
    void commitAnswerLostOnTheThread();
    void masterDataCommitAnswerLost_data();
    void masterDataCommitAnswerLost();
    void databaseThatCannotWriteKeepsTheLine_data();
    void databaseThatCannotWriteKeepsTheLine();
    void keyboardTextGoesWithTheKeptRecord_data();
    void keyboardTextGoesWithTheKeptRecord();
    void restorePutBackKeepsTheWaitingLine();
    void restoreKeepsTheTerminalsConversation_data() { kinds_data(); }
    void restoreKeepsTheTerminalsConversation();
    void longListsLeaveTheWritingConnectionFree_data() { kinds_data(); }
    void longListsLeaveTheWritingConnectionFree();
    void readLeftOpenDoesNotHoldUploads();
    void lockPastTheBoundIsAnsweredAsNotTaken();
    void waitForTheWriteLock_data();
    void waitForTheWriteLock();
    void releasedBatchLeavesTheQueueToAClose();
    void logIsCheckpointedAfterSavesAndOutsideCommits();
    void batchesWriteBesideTheProgramsConnection_data() { kinds_data(); }
    void batchesWriteBesideTheProgramsConnection();
    void logStaysShortInAnUnbrokenStream();

private:
    QTemporaryDir dir_;
};

void UploadPacketsTest::sequence_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("packet");
    QTest::addColumn<int>("stored"); // -1 none, 0 other data set, 1 same
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("afterState");
    QTest::addColumn<int>("afterNext");
    QTest::newRow("new device starts a data set") << "0" << 0 << 21 << -1 << true << "1" << 1;
    QTest::newRow("new device, 99") << "0" << 0 << 99 << -1 << true << "1" << 1;
    QTest::newRow("new device, 00") << "0" << 0 << 0 << -1 << true << "0" << 1;
    QTest::newRow("new device, 05 is a repetition") << "0" << 0 << 5 << -1 << false << "0" << 0;
    QTest::newRow("then 01") << "0" << 1 << 1 << -1 << true << "1" << 2;
    QTest::newRow("expected packet") << "1" << 7 << 7 << -1 << true << "1" << 8;
    QTest::newRow("20 wraps to 01") << "1" << 20 << 20 << -1 << true << "1" << 1;
    QTest::newRow("other number") << "1" << 7 << 6 << -1 << false << "1" << 7;
    QTest::newRow("21 again") << "1" << 7 << 21 << -1 << true << "1" << 1;
    QTest::newRow("22 from a started device") << "1" << 7 << 22 << -1 << false << "1" << 1;
    QTest::newRow("stored same data set") << "0" << 0 << 21 << 1 << false << "1" << 1;
    QTest::newRow("stored other data set") << "1" << 4 << 22 << 0 << true << "1" << 1;
}

void UploadPacketsTest::sequence()
{
    QFETCH(QString, state);
    QFETCH(int, next);
    QFETCH(int, packet);
    QFETCH(int, stored);
    QFETCH(bool, isNew);
    QFETCH(QString, afterState);
    QFETCH(int, afterNext);
    std::optional<bool> s;
    if (stored >= 0)
        s = stored == 1;
    const SequenceDecision d = DecideSequence({state, next}, packet, s);
    QCOMPARE(d.isNew, isNew);
    QCOMPARE(d.after.state, afterState);
    QCOMPARE(d.after.next, afterNext);
}

void UploadPacketsTest::packetField()
{
    PacketHeader h = ParsePacketField("C07RT,RK-D|A,1\r");
    QVERIFY(h.numberOk);
    QCOMPARE(h.packetNo, 7);
    QVERIFY(h.realTime);
    QCOMPARE(h.record, QByteArray("RK-D|A,1"));
    h = ParsePacketField("C01RT,\r"); // seven bytes: an empty record
    QVERIFY(h.numberOk && h.record.isEmpty());
    h = ParsePacketField("C02rt,X\r");
    QVERIFY(!h.realTime);
    QVERIFY(!ParsePacketField("hello").numberOk);
}

// Bytes 2-3 are the packet number when they read as a whole signed number.
void UploadPacketsTest::packetNumber_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("numberOk");
    QTest::addColumn<int>("packetNo");
    QTest::newRow("two digits") << QByteArray("C20RT,X\r") << true << 20;
    QTest::newRow("start of a data set") << QByteArray("C57RT,X\r") << true << 57;
    QTest::newRow("zero") << QByteArray("C00RT,X\r") << true << 0;
    QTest::newRow("plus sign") << QByteArray("C+5RT,X\r") << true << 5;
    QTest::newRow("minus sign") << QByteArray("C-1RT,X\r") << true << -1;
    QTest::newRow("one digit, nothing after") << QByteArray("C5") << true << 5;
    QTest::newRow("digit and line feed") << QByteArray("C5\nRT,X\r") << true << 5;
    QTest::newRow("blank first") << QByteArray("C 5RT,X\r") << false << 0;
    QTest::newRow("digit and letter") << QByteArray("C9xRT,X\r") << false << 0;
    QTest::newRow("sign alone") << QByteArray("C-RT,X\r") << false << 0;
    QTest::newRow("full-width digits") << QByteArray("C\xA3\xB1RT,X\r") << false << 0;
    QTest::newRow("nothing") << QByteArray("C") << false << 0;
}

void UploadPacketsTest::packetNumber()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, numberOk);
    QFETCH(int, packetNo);
    const PacketHeader h = ParsePacketField(field);
    QCOMPARE(h.numberOk, numberOk);
    if (numberOk)
        QCOMPARE(h.packetNo, packetNo);
}

void UploadPacketsTest::kinds_data()
{
    QTest::addColumn<int>("kind");
    for (DbKind k : test::TestKinds())
        QTest::newRow(qPrintable(DbKindName(k))) << int(k);
}

void UploadPacketsTest::recordsLand()
{
    QFETCH(int, kind);
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QVERIFY(h.session.Db().Exec("INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('P1', 'Pen', 2, 5)").Ok());
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, h.server->Port());
    QVERIFY(c.waitForConnected(3000));

    const QStringList records = {
        "RK-D1-CK001|P1,10,2024/01/05 10:00:00,01",
        "CK-D2-CK001|P1,3,2024/01/05 10:01:00,01,4.5",
        "PD-D3-CK001|P1,7,2024/01/05 10:02:00,01",
        "YK-D4-CK001-CK002|P1,2,2024/01/05 10:03:00,01",
        "YD-OR7|X9,1,2024/01/05 10:04:00,01",
        "UD|N1,新品,,,,1.5,2.5,台,,,",
        "UDKH|K1,张三,ZS,某公司,,123,,,,,,",
        "UDStore|CK009,东区",
        "PS|ABC",
        "XX-unknown|1",
    };
    QStringList typed;
    h.receiver->Applier.TypeKeys = [&](const QString &t) { typed << t; };
    QSignalSpy scrolled(&h.session.Log(), &CommLog::ScrollRequested);
    QCOMPARE(Send(c, Packet("T1", 21, records.at(0))), QString("01"));
    for (int i = 1; i < records.size(); ++i)
        QCOMPARE(Send(c, Packet("T1", i, records.at(i))), QString::asprintf("%02d", i + 1));

    QCOMPARE(h.Count("RK"), 1);
    QCOMPARE(h.Count("CK"), 1);
    QCOMPARE(h.Number("SELECT 客户编号 FROM CK") == -1, false);
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = 'P1' AND 仓库 = 'CK001'"), 10.0 - 3 - 2);
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = 'P1' AND 仓库 = 'CK002'"), 2.0);
    QCOMPARE(h.Number("SELECT 销售额 FROM XSTJ WHERE 出库单据 = 'D2'"), 13.5);
    QCOMPARE(h.Number("SELECT 成本 FROM XSTJ WHERE 出库单据 = 'D2'"), 6.0);
    QCOMPARE(h.Number("SELECT 盘点库存 FROM PDTJ WHERE 条码 = 'P1'"), 7.0);
    QCOMPARE(h.Number("SELECT 已扫数量 FROM YD WHERE 条码 = 'X9' AND 单据 = 'OR7'"), 1.0);
    QCOMPARE(h.Number("SELECT 售价 FROM JBZL WHERE 条码 = 'N1'"), 2.5);
    DbResult r = h.session.Db().Exec("SELECT 名称, 货号, 单位 FROM JBZL WHERE 条码 = 'N1'");
    QVERIFY(r.Next());
    QCOMPARE(r.Text("名称"), QString("新品"));
    QCOMPARE(r.Text("货号"), QString("   "));
    r = h.session.Db().Exec("SELECT 公司名称 FROM KH WHERE 客户编号 = 'K1'");
    QVERIFY(r.Next());
    QCOMPARE(r.Text("公司名称"), QString("某公司"));
    r = h.session.Db().Exec("SELECT 地址 FROM STORE WHERE 仓库 = 'CK009'");
    QVERIFY(r.Next());
    QCOMPARE(r.Text("地址"), QString("东区"));
    QCOMPARE(typed, QStringList({"ABC\n"}));
    // Each applied record is logged as received, and the log follows it.
    QVERIFY(h.session.Log().Lines().contains(records.at(0)));
    QVERIFY(scrolled.count() >= records.size() - 1);

    // A product record that changes no column is taken but not acknowledged;
    // its resend is answered as a repetition.
    QCOMPARE(Send(c, Packet("T1", 10, "UD|P1,,,,,,,,,,"), 400), NoReply());
    QCOMPARE(Send(c, Packet("T1", 10, "UD|P1,,,,,,,,,,")), QString("11"));
}

void UploadPacketsTest::resentPacketsAreNotAppliedTwice()
{
    QFETCH(int, kind);
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, h.server->Port());
    QVERIFY(c.waitForConnected(3000));
    const QString rk = "RK-D1-CK001|P1,1,2024/01/05 10:00:00,01";
    // A new device's first packet is not the start of a data set: "00", nothing applied.
    QCOMPARE(Send(c, Packet("T9", 5, rk)), QString("00"));
    QCOMPARE(h.Count("RK"), 0);
    // 21, then 01 to 20 and round again.
    QCOMPARE(Send(c, Packet("T9", 21, rk)), QString("01"));
    for (int i = 1; i <= 20; ++i)
        QCOMPARE(Send(c, Packet("T9", i, rk)), QString::asprintf("%02d", i == 20 ? 1 : i + 1));
    QCOMPARE(Send(c, Packet("T9", 1, rk)), QString("02"));
    QCOMPARE(h.Count("RK"), 22);
    // The acknowledgement of 02 was lost: the terminal sends it again.
    QCOMPARE(Send(c, Packet("T9", 2, rk)), QString("03"));
    QCOMPARE(Send(c, Packet("T9", 2, rk)), QString("03"));
    QCOMPARE(h.Count("RK"), 23);
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = 'P1'"), 23.0);
}

void UploadPacketsTest::restartKeepsWhatWasTaken()
{
    QFETCH(int, kind);
    const QString rk = "RK-D1-CK001|P1,1,2024/01/05 10:00:00,01";
    DbConnectParams params;
    {
        Host h;
        QString error;
        QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
        params = h.session.Db().Params();
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, h.server->Port());
        QVERIFY(c.waitForConnected(3000));
        QCOMPARE(Send(c, Packet("T1", 21, rk, "A")), QString("01"));
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(Send(c, Packet("T1", i, rk, "A")), QString::asprintf("%02d", i + 1));
        // A second device without a data-set number.
        QCOMPARE(Send(c, Packet("T2", 21, rk)), QString("01"));
        QCOMPARE(Send(c, Packet("T2", 1, rk)), QString("02"));
        QCOMPARE(h.Count("RK"), 6);
    }
    // The server restarts.
    Host h;
    QString error;
    QVERIFY2(h.Start(&params, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, h.server->Port());
    QVERIFY(c.waitForConnected(3000));
    // T1 sends its whole data set again: nothing of it is applied twice.
    QCOMPARE(Send(c, Packet("T1", 21, rk, "A")), QString("01"));
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(Send(c, Packet("T1", i, rk, "A")), QString::asprintf("%02d", i + 1));
    QCOMPARE(h.Count("RK"), 6);
    // ...and goes on with a record it had not sent.
    QCOMPARE(Send(c, Packet("T1", 4, rk, "A")), QString("05"));
    QCOMPARE(h.Count("RK"), 7);
    // T2 lost the acknowledgement of 01 before the restart: its resend is a repetition.
    QCOMPARE(Send(c, Packet("T2", 1, rk)), QString("02"));
    QCOMPARE(h.Count("RK"), 7);
    // A new data set under another number is applied.
    QCOMPARE(Send(c, Packet("T1", 21, rk, "B")), QString("01"));
    QCOMPARE(h.Count("RK"), 8);
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = 'P1'"), 8.0);
    // The device's one data-set row holds the number last taken; none came for T2.
    QCOMPARE(h.Number("SELECT COUNT(*) FROM CACHE WHERE MachMAC = 'T1'"), 1.0);
    QCOMPARE(h.Number("SELECT COUNT(*) FROM CACHE WHERE MachMAC = 'T1' AND DataNO = 'B'"), 1.0);
    QCOMPARE(h.Number("SELECT COUNT(*) FROM CACHE WHERE MachMAC = 'T2'"), 0.0);
}

// A data set started under a number already stored is checked record by
// record: only a record equal to the one taken at its position is skipped,
// with a line naming the device and the position.
void UploadPacketsTest::peerServerResendUnderItsNumber()
{
    QFETCH(int, kind);
    // A peer server names each record by its data-set number and, on a new
    // connection, sends the record in flight again as 21: the one applied
    // last is a repetition, the next one is new.
    const auto rk = P1Line;
    const QString stock = kP1Stock;
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
    {
        QTcpSocket c;
        QVERIFY(h.Connect(c));
        QCOMPARE(Send(c, Packet("COMPUTER", 21, rk(1), "RUN-1")), QString("01"));
        QCOMPARE(Send(c, Packet("COMPUTER", 1, rk(2), "RUN-2")), QString("02"));
    }
    QTcpSocket c;
    QVERIFY(h.Connect(c));
    QCOMPARE(Send(c, Packet("COMPUTER", 21, rk(2), "RUN-2")), QString("01"));
    QCOMPARE(h.Number(stock), 3.0);
    QCOMPARE(Send(c, Packet("COMPUTER", 1, rk(4), "RUN-3")), QString("02"));
    QCOMPARE(h.Number(stock), 7.0);
    QCOMPARE(h.Count("RK"), 3);
}

// Two servers push to one peer at once, both as "COMPUTER".  Server A's
// record is applied and its answer lost with its connection; B's first
// record lands; A sends its record in flight again as 21 on a new
// connection: a repetition, not a second line.
void UploadPacketsTest::twoPeersResendUnderTheirNumbers()
{
    QFETCH(int, kind);
    const auto rk = P1Line;
    const QString stock = kP1Stock;
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
    {
        QTcpSocket a, b;
        QVERIFY(h.Connect(a));
        QVERIFY(h.Connect(b));
        QCOMPARE(Send(a, Packet("COMPUTER", 21, rk(1), "RUNA-1")), QString("01"));
        QCOMPARE(Send(b, Packet("COMPUTER", 21, rk(2), "RUNB-1")), QString("01"));
    }
    QTcpSocket a2, b2;
    QVERIFY(h.Connect(a2));
    QVERIFY(h.Connect(b2));
    QCOMPARE(Send(a2, Packet("COMPUTER", 21, rk(1), "RUNA-1")), QString("01"));
    QCOMPARE(Send(b2, Packet("COMPUTER", 21, rk(2), "RUNB-1")), QString("01"));
    QCOMPARE(h.Number(stock), 3.0);
    QCOMPARE(h.Count("RK"), 2);
    // Their next records are new.
    QCOMPARE(Send(a2, Packet("COMPUTER", 1, rk(4), "RUNA-2")), QString("02"));
    QCOMPARE(Send(b2, Packet("COMPUTER", 1, rk(8), "RUNB-2")), QString("02"));
    QCOMPARE(h.Number(stock), 15.0);
    QCOMPARE(h.Count("RK"), 4);
}

// A product record that changes nothing is taken without an answer; sent
// again as 21 it is a repetition and answered, not taken anew each time
// and never answered (a push waited for it until it gave up).
void UploadPacketsTest::unchangedProductResentAs21IsAnswered()
{
    QFETCH(int, kind);
    const QString ud = QStringLiteral("UD|P9, , , , , , , , , , ");
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
    {
        QTcpSocket c;
        QVERIFY(h.Connect(c));
        QCOMPARE(Send(c, Packet("COMPUTER", 21, ud, "RUN1-1")), QString("01"));
    }
    QTcpSocket c;
    QVERIFY(h.Connect(c));
    QCOMPARE(Send(c, Packet("COMPUTER", 21, ud, "RUN2-1"), 1500), QString());
    QCOMPARE(Send(c, Packet("COMPUTER", 21, ud, "RUN2-1"), 1500), QString("01"));
    QCOMPARE(h.Count("JBZL WHERE 条码 = 'P9'"), 1);
}

// The last data set unread (its table gone for a moment): a record sent as
// 21 is held unanswered rather than taken as new, and goes in once when
// the device sends it again.
void UploadPacketsTest::unreadDataSetHoldsTheRecord()
{
    QFETCH(int, kind);
    const auto rk = P1Line;
    const QString stock = kP1Stock;
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
    {
        QTcpSocket c;
        QVERIFY(h.Connect(c));
        QCOMPARE(Send(c, Packet("COMPUTER", 21, rk(1), "RUN-1")), QString("01"));
    }
    QVERIFY(h.session.Db().Exec(QStringLiteral("ALTER TABLE CACHE RENAME TO CACHE_AWAY")).Ok());
    QTcpSocket c;
    QVERIFY(h.Connect(c));
    QCOMPARE(Send(c, Packet("COMPUTER", 21, rk(1), "RUN-1"), 1500), QString());
    QCOMPARE(h.Number(stock), 1.0);
    QVERIFY(h.session.Db().Exec(QStringLiteral("ALTER TABLE CACHE_AWAY RENAME TO CACHE")).Ok());
    QCOMPARE(Send(c, Packet("COMPUTER", 21, rk(1), "RUN-1")), QString("01"));
    QCOMPARE(h.Number(stock), 1.0);
    QCOMPARE(h.Count("RK"), 1);
}

void UploadPacketsTest::reusedDataSetNumberIsApplied()
{
    QFETCH(int, kind);
    // Each record books a power of two, so the stock tells which were applied.
    const auto rk = P1Line;
    auto skipped = [](Host &h) {
        return h.session.Log().Lines().filter(QStringLiteral("Warn|Upload record resent, not applied again"));
    };
    const QString stock = kP1Stock;
    DbConnectParams params;
    {
        Host h;
        QString error;
        QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
        params = h.session.Db().Params();
        QTcpSocket c;
        QVERIFY(h.Connect(c));
        QCOMPARE(Send(c, Packet("T1", 21, rk(1), "A")), QString("01"));
        QCOMPARE(Send(c, Packet("T1", 1, rk(2), "A")), QString("02"));
        QCOMPARE(Send(c, Packet("T1", 2, rk(4), "A")), QString("03"));
        QCOMPARE(h.Number(stock), 7.0);
        // The terminal's numbering starts over: a new data set under the old number.
        QCOMPARE(Send(c, Packet("T1", 21, rk(8), "A")), QString("01"));
        QCOMPARE(Send(c, Packet("T1", 1, rk(16), "A")), QString("02"));
        QCOMPARE(h.Number(stock), 31.0);
        QCOMPARE(h.Count("RK"), 5);
        QCOMPARE(skipped(h), QStringList());
    }
    // After a restart the terminal sends that data set again: the records
    // taken are skipped, one line each, and the first new one is applied.
    Host h;
    QString error;
    QVERIFY2(h.Start(&params, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QTcpSocket c;
    QVERIFY(h.Connect(c));
    QCOMPARE(Send(c, Packet("T1", 21, rk(8), "A")), QString("01"));
    QCOMPARE(Send(c, Packet("T1", 1, rk(16), "A")), QString("02"));
    QCOMPARE(Send(c, Packet("T1", 2, rk(32), "A")), QString("03"));
    QCOMPARE(h.Number(stock), 63.0);
    QCOMPARE(skipped(h), QStringList({"Warn|Upload record resent, not applied again: device T1, position 1: " + rk(8),
                                      "Warn|Upload record resent, not applied again: device T1, position 2: " + rk(16)}));
    // A resend that parts from the records taken at its second position: from
    // there on everything is applied, also a record equal to an old one further on.
    QCOMPARE(Send(c, Packet("T1", 21, rk(8), "A")), QString("01"));
    QCOMPARE(Send(c, Packet("T1", 1, rk(64), "A")), QString("02"));
    QCOMPARE(Send(c, Packet("T1", 2, rk(32), "A")), QString("03"));
    QCOMPARE(h.Number(stock), 63.0 + 64 + 32);
    QCOMPARE(skipped(h).size(), 3);
    QCOMPARE(h.Count("RK"), 8);
}

// A database made before the digests were kept gets their table at login.
void UploadPacketsTest::olderDatabaseGetsTheDigestTable()
{
    QFETCH(int, kind);
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    QVERIFY(s.Db().Exec("DROP TABLE DEVPOS").Ok());
    QVERIFY(s.Db().Exec("DROP TABLE SKIPREC").Ok());
    QString warning;
    QVERIFY2(RunSchemaUpgrade(s, &warning), qPrintable(warning));
    // Where a skipped upload is kept: the login adds it to an older database.
    QVERIFY(StoreSkippedRecord(s.Db(), {"T1", 3, "RK-D1-CK001|P1,1,t,01", false, "refused", "2024-01-05 10:00:00"}));
    QCOMPARE(ReadSkippedSummary(s.Db()).count, 1);
    QVERIFY(s.Db().Exec("INSERT INTO DEVPOS (DeviceId, Position, Digest) VALUES ('T1', 1, 'x')").Ok());
    QVERIFY(s.Db().Exec("INSERT INTO DEVPOS (DeviceId, Position, Digest) VALUES ('T1', 2, 'x')").Ok());
    // One digest per device and position.
    QVERIFY(!s.Db().Exec("INSERT INTO DEVPOS (DeviceId, Position, Digest) VALUES ('T1', 1, 'y')").Ok());
}

namespace {

// Where the lock cases start: a host on SQLite and terminal c connected, its
// first line (P1 in) taken.  With told, a held lock is given up after 200 ms
// and the user's messages are kept there.
bool StartAtFirstLine(Host &h, const QString &folder, QTcpSocket &c, QStringList *told, QString *error)
{
    if (!h.Start(nullptr, DbKind::Access, folder, error))
        return false;
    if (told) {
        h.receiver->LockRetryBoundMs = 200;
        h.receiver->TellRefused = [told](const QString &text) { *told << text; };
    }
    if (!h.Connect(c) || Send(c, Packet("T1", 21, "RK-D1-CK001|P1,1,t,01")) != QStringLiteral("01")) {
        *error = QStringLiteral("the first line was not taken");
        return false;
    }
    return true;
}

} // namespace

// Another program held the write lock on VKT.db: the batch blocked the event
// loop for the lock's whole wait, over and over (one answer in 30 s).  Now
// queries are answered while the batch waits, and the batch is taken from a
// timer once the lock is gone, without a resend.
void UploadPacketsTest::lockedByAnotherProgramKeepsAnswering()
{
    Host h;
    QTcpSocket c;
    QString error;
    QVERIFY2(StartAtFirstLine(h, dir_.path(), c, nullptr, &error), qPrintable(error));
    h.server->Handlers.OnQuery = [&h](RequestContext &rq) {
        DbResult r = h.session.Db().Exec(QStringLiteral("SELECT COUNT(*) FROM RK"));
        const QString n = r.Next() ? r.Value(0).toString() : QStringLiteral("?");
        rq.Reply(BuildFrame("talk" + F + ToGbk(rq.Field(1)) + F + n.toLatin1(), false));
    };

    {
        OtherProgramLock other(h.session.Db().Params().file);
        QVERIFY(other.Held());
        const QByteArray query = BuildFrame("talk-QW" + F + "T9" + F + "QUERY", false);
        QCOMPARE(Send(c, Packet("T1", 1, "RK-D1-CK001|P1,2,t,01"), 300), NoReply());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(Send(c, query, 2000), QString("1"));
        QCOMPARE(h.session.Log().Lines().filter("Warn|The database is locked by another program").size(), 1);
        QVERIFY(other.Commit());
    }
    // The waiting line is taken and acknowledged without being sent again.
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += c.readAll()).contains("talk" + F + "T1" + F + "02"), 5000);
    QCOMPARE(h.Count("RK"), 2);
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = 'P1'"), 3.0);
}

// A keyboard text longer than any scan is not typed, and says so.
void UploadPacketsTest::overlongKeyboardTextIsNotTyped()
{
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind::Access, dir_.path(), &error), qPrintable(error));
    QStringList typed;
    h.receiver->Applier.TypeKeys = [&](const QString &t) { typed << t; };
    QTcpSocket c;
    QVERIFY(h.Connect(c));
    const QString longest(kMaxTypedCharacters, QLatin1Char('7'));
    const QString tooLong(60000, QLatin1Char('8'));
    QCOMPARE(Send(c, Packet("T1", 21, "PS|" + longest)), QString("01"));
    QCOMPARE(Send(c, Packet("T1", 1, "PS|" + tooLong)), QString("02"));
    QCOMPARE(typed, QStringList{longest + "\n"});
    const QStringList warn = h.session.Log().Lines().filter("Warn|Keyboard mode");
    QCOMPARE(warn.size(), 1);
    QVERIFY(warn.first().startsWith(QStringLiteral("Warn|Keyboard mode: 60000 characters, more than the 1024")));
}

// PostgreSQL refused a QR code longer than its VARCHAR as 编码, and a NUL in
// a field; three refusals skipped the line and acknowledged it.  Both kinds
// take the same values now.
void UploadPacketsTest::longAndNulTextsLandOnEitherKind()
{
    QFETCH(int, kind);
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QTcpSocket c;
    QVERIFY(h.Connect(c));
    const QString qr = QString(62, QLatin1Char('Q'));
    QCOMPARE(Send(c, Packet("T1", 21, "RK-D1-CK001|" + qr + ",1,t,01")), QString("01"));
    QString withNul = QStringLiteral("RK-D1-CK001|N,1,t,01");
    withNul.insert(13, QChar(0)); // inside the barcode: "N\0"
    QCOMPARE(Send(c, Packet("T1", 1, withNul)), QString("02"));
    QCOMPARE(Send(c, Packet("T1", 2, "CK-D2-CK001-K" + QString(60, QLatin1Char('k')) + "|" + qr + ",1,t,01,9.5")),
             QString("03"));
    // A 200-character code: stored whole and acknowledged, never acknowledged and dropped.
    const QString longCode = QString(200, QLatin1Char('L'));
    QCOMPARE(Send(c, Packet("T1", 3, "RK-D1-CK001|" + longCode + ",1,t,01")), QString("04"));
    QCOMPARE(h.Number("SELECT COUNT(*) FROM RK WHERE 编码 = ? AND 条码 = ?", {longCode, longCode}), 1.0);
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = ?", {longCode}), 1.0);
    QCOMPARE(h.Count("RK"), 3);
    QCOMPARE(h.Count("CK"), 1);
    QCOMPARE(h.Number("SELECT COUNT(*) FROM RK WHERE 编码 = ?", {qr}), 1.0);
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = ?", {QStringLiteral("N")}), 1.0);
    QVERIFY(h.session.Log().Lines().filter("Warn|Upload record").isEmpty());
}

// A PostgreSQL database made while text columns had a length loses it at the
// upgrade.
void UploadPacketsTest::olderDatabaseTakesLongTexts()
{
    QFETCH(int, kind);
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    if (DbKind(kind) == DbKind::Mssql) {
        // Straight to the driver: the gateway would drop the length.
        QSqlQuery q(s.Db().Database());
        QVERIFY(q.exec("ALTER TABLE RK ALTER COLUMN 编码 TYPE VARCHAR(50)"));
        QVERIFY(q.exec("ALTER TABLE KH ALTER COLUMN 联系电话 TYPE VARCHAR(30)"));
        QVERIFY(!s.Db().Exec("INSERT INTO RK (编码) VALUES (?)", {QString(62, QLatin1Char('Q'))}).Ok());
    }
    QString warning;
    QVERIFY2(RunSchemaUpgrade(s, &warning), qPrintable(warning));
    QVERIFY(s.Db().Exec("INSERT INTO RK (编码) VALUES (?)", {QString(62, QLatin1Char('Q'))}).Ok());
    QVERIFY(s.Db().Exec("INSERT INTO KH (联系电话) VALUES (?)", {QString(40, QLatin1Char('1'))}).Ok());
    QVERIFY(s.Log().Lines().filter("Text column").isEmpty());
}

void UploadPacketsTest::plainPacketsAndTheirExport()
{
    test::TempDataFolder data;
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind::Access, dir_.path(), &error), qPrintable(error));
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, h.server->Port());
    QVERIFY(c.waitForConnected(3000));
    QCOMPARE(Send(c, Packet("T1", 21, "PD-D1-CK001|A,1", "N1", false), 300), NoReply());
    QCOMPARE(Send(c, Packet("T1", 1, "PD-D2-CK001|C,3", QString(), false), 300), NoReply());
    QCOMPARE(Send(c, Packet("T2", 21, "PD-D1-CK001|B,2", QString(), false), 300), NoReply());
    // The sequence moved: 01 again is a repetition, answered 02.
    QCOMPARE(Send(c, Packet("T1", 1, "PD-D2-CK001|C,3", QString(), false)), QString("02"));
    QCOMPARE(h.server->PlainData, QStringList({"PD-D1-CK001|A,1", "PD-D2-CK001|C,3", "PD-D1-CK001|B,2"}));
    QCOMPARE(h.Count("PD"), 0);
    QCOMPARE(h.Number("SELECT COUNT(*) FROM CACHE WHERE MachMAC = 'T1' AND DataNO = 'N1'"), 1.0);

    QTemporaryDir out;
    const PlainExportResult r = ExportPlainStocktake(h.session, h.server->PlainData, out.path(), "20240105100000");
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.files.size(), 2);
    QVERIFY(r.files.at(0).endsWith("普通盘点-PD-D1-CK001-20240105100000.xlsx"));
    const SheetReadResult sheet = ReadSpreadsheet(r.files.at(0));
    QVERIFY2(sheet.ok, qPrintable(sheet.error));
    QCOMPARE(sheet.table.header.mid(0, 2), QStringList({"条码", "数量"}));
    QCOMPARE(sheet.table.rows.size(), 2);
    QCOMPARE(sheet.table.rows.at(0).mid(0, 2), QStringList({"A", "1"}));
    QCOMPARE(sheet.table.rows.at(1).mid(0, 2), QStringList({"B", "2"}));

    // A record head is the terminal's text: its separators never lead the
    // file out of the folder chosen.
    QTemporaryDir base;
    QVERIFY(QDir(base.path()).mkdir("out"));
    const PlainExportResult away =
        ExportPlainStocktake(h.session, {"PD-x/../../escaped|A,1", "PD-y\\..\\z\x1b" "w|B,2"}, base.path() + "/out",
                             "20240105100000");
    QVERIFY2(away.ok, qPrintable(away.error));
    QCOMPARE(QDir(base.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(base.path() + "/out").entryList(QDir::Files),
             QStringList({"普通盘点-PD-x_.._.._escaped-20240105100000.xlsx", "普通盘点-PD-y_.._z_w-20240105100000.xlsx"}));
}

void UploadPacketsTest::failingRecordIsRetriedThenSkipped()
{
    QFETCH(int, kind);
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QVERIFY2(test::RunStatements(h.session.Db(), test::FailTrigger(DbKind(kind), "RK", "INSERT", "NEW.条码 = 'BAD'"), &error),
             qPrintable(error));
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, h.server->Port());
    QVERIFY(c.waitForConnected(3000));
    QCOMPARE(Send(c, Packet("T1", 21, "RK-D1-CK001|P1,1,t,01")), QString("01"));
    const QByteArray bad = Packet("T1", 1, "RK-D1-CK001|BAD,1,t,01");
    QCOMPARE(Send(c, bad, 300), NoReply());
    QCOMPARE(Send(c, bad, 300), NoReply());
    QCOMPARE(h.Count("RK"), 1);
    QCOMPARE(h.Number("SELECT COUNT(*) FROM KC WHERE 条码 = 'BAD'"), 0.0); // nothing half-posted
    QCOMPARE(h.session.Log().Lines().filter("Warn|Upload record not applied").size(), 2);
    // The terminal deletes what is answered: while the record cannot be kept
    // where the desktop finds it, the skip does not answer it either.
    QVERIFY(h.session.Db().Exec("ALTER TABLE SKIPREC RENAME TO SKIPREC_AWAY").Ok());
    QCOMPARE(Send(c, bad, 300), NoReply());
    QCOMPARE(h.session.Log().Lines().filter("Warn|Upload record not skipped, it cannot be kept in SKIPREC: "
                                            "RK-D1-CK001|BAD,1,t,01").size(),
             1);
    QVERIFY(h.session.Db().Exec("ALTER TABLE SKIPREC_AWAY RENAME TO SKIPREC").Ok());
    QCOMPARE(h.Count("SKIPREC"), 0);
    // The third failure skips it, so the device can go on; the record is kept whole.
    QCOMPARE(Send(c, bad), QString("02"));
    QVERIFY(h.session.Log().Lines().contains("Warn|Upload record skipped: RK-D1-CK001|BAD,1,t,01"));
    const QStringList kept = test::DumpRows(h.session.Db(), "SELECT DeviceId, PacketNo, RecordText, Base64 FROM SKIPREC");
    QCOMPARE(kept, QStringList({"T1|1|RK-D1-CK001|BAD,1,t,01|0"}));
    const SkippedSummary summary = ReadSkippedSummary(h.session.Db());
    QVERIFY(summary.ok);
    QCOMPARE(summary.count, 1);
    // The database's own words are kept; the driver's ("Unable to fetch
    // row", "QPSQL: Unable to create query") tell the clerk nothing.
    const QString message = summary.latest.value(0).message;
    if (DbKind(kind) == DbKind::Access)
        QCOMPARE(message, QString("injected"));
    else
        QVERIFY2(message.startsWith("ERROR:  injected") && message.contains("PL/pgSQL"), qPrintable(message));
    QVERIFY2(!message.contains("QPSQL") && !message.contains("Unable to"), qPrintable(message));
    QVERIFY(QDateTime::fromString(summary.latest.value(0).time, "yyyy-MM-dd HH:mm:ss").isValid());
    QCOMPARE(SkippedIndicatorText(summary), QString("跳过1"));
    // Words for the clerk: the table's name is the README's.
    QVERIFY(!SkippedIndicatorTip(summary).contains("SKIPREC"));
    QVERIFY(SkippedIndicatorTip(summary).contains("手工补录"));
    QVERIFY(SkippedIndicatorTip(summary).contains("设备 T1  包 01：RK-D1-CK001|BAD,1,t,01"));
    QCOMPARE(Send(c, Packet("T1", 2, "RK-D1-CK001|P1,1,t,01")), QString("03"));
    QCOMPARE(h.Count("RK"), 2);
    QCOMPARE(h.Count("SKIPREC"), 1);
}

// A DBA's schema kept a column narrower than the server makes it: a longer
// value was refused twice, answered at the third send, and lost (the
// terminal deletes what is answered).  Now it is answered only together with
// its row in SKIPREC, whole.
void UploadPacketsTest::valueTooLongForItsColumnIsKept_data()
{
    QTest::addColumn<QString>("column"); // table.column narrowed to 5 characters
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("base64");
    const QString code = QStringLiteral("1234567890");
    const auto b64 = [](const QString &t) { return QString::fromLatin1(ToGbk(t).toBase64()); };
    QTest::newRow("RK barcode") << "RK.条码" << "RK-D1-CK001|" + code + ",1,t,01" << false;
    QTest::newRow("RK barcode, Base64") << "RK.条码"
                                        << "RK-" + b64("D1") + "-" + b64("CK001") + "|" + b64(code) + ",1,t," + b64("01")
                                        << true;
    QTest::newRow("CK barcode") << "CK.条码" << "CK-D2-CK001|" + code + ",1,t,01,9.5" << false;
    QTest::newRow("CK customer") << "CK.客户编号" << "CK-D2-CK001-K" + code + "|P1,1,t,01,9.5" << false;
    QTest::newRow("PD barcode") << "PD.条码" << "PD-D3-CK001|" + code + ",7,t,01" << false;
    QTest::newRow("YK barcode") << "YK.条码" << "YK-D4-CK001-CK002|" + code + ",2,t,01" << false;
    QTest::newRow("UDKH customer") << "KH.客户编号" << "UDKH|K" + code + ",张三,ZS,某公司,,123,,,,,," << false;
    QTest::newRow("UDStore warehouse") << "STORE.仓库" << "UDStore|CK" + code + ",东区" << false;
}

void UploadPacketsTest::valueTooLongForItsColumnIsKept()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    QFETCH(QString, column);
    QFETCH(QString, record);
    QFETCH(bool, base64);
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    {
        // Behind the server's back, after its login widened every column;
        // straight to the driver, as the gateway would drop the length.
        const QStringList tc = column.split('.');
        QSqlQuery q(h.session.Db().Database());
        QVERIFY2(q.exec(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE VARCHAR(5)").arg(tc.at(0), tc.at(1))),
                 qPrintable(q.lastError().text()));
    }
    QTcpSocket c;
    QVERIFY(h.Connect(c));
    QCOMPARE(Send(c, Packet("T1", 21, "RK-D1-CK001|P1,1,t,01")), QString("01"));
    const QByteArray frame = Packet("T1", 1, record, QString(), true, base64);
    QCOMPARE(Send(c, frame, 300), NoReply());
    QCOMPARE(Send(c, frame, 300), NoReply());
    QCOMPARE(h.Count("SKIPREC"), 0);
    QCOMPARE(Send(c, frame), QString("02"));
    const QStringList kept =
        test::DumpRows(h.session.Db(), "SELECT DeviceId, PacketNo, RecordText, Base64 FROM SKIPREC");
    QCOMPARE(kept, QStringList({QStringLiteral("T1|1|%1|%2").arg(record).arg(base64 ? 1 : 0)}));
    DbResult m = h.session.Db().Exec("SELECT DbMessage, SkipTime FROM SKIPREC");
    QVERIFY(m.Next());
    QVERIFY2(m.Text("DbMessage").contains("too long"), qPrintable(m.Text("DbMessage")));
    QVERIFY(QDateTime::fromString(m.Text("SkipTime"), "yyyy-MM-dd HH:mm:ss").isValid());
    QVERIFY(h.session.Log().Lines().contains("Warn|Upload record skipped: " + record));
    // The resend of what was answered is a repetition: kept once.
    QCOMPARE(Send(c, frame), QString("02"));
    QCOMPARE(h.Count("SKIPREC"), 1);
}

// While a one-row-per-key table lacks its unique index (here rows of one
// stock key that a trigger keeps from being merged) the lines are refused,
// however often they come: never acknowledged, never skipped, each refusal a
// Warn line; the terminal's resend is taken once the database is mended.
void UploadPacketsTest::refusedWhileKeyIndexIsMissing()
{
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind::Access, dir_.path(), &error), qPrintable(error));
    DbGateway &db = h.session.Db();
    QVERIFY(db.Exec("DROP INDEX ix_kc_key").Ok());
    QVERIFY(db.Exec("INSERT INTO KC (条码, 仓库, 库存) VALUES ('P0', 'CK001', 1), ('P0', 'CK001', 2)").Ok());
    QVERIFY(db.Exec("CREATE TRIGGER keep_kc BEFORE DELETE ON KC BEGIN SELECT RAISE(ABORT, 'kept'); END").Ok());
    QVERIFY(RunSchemaUpgrade(h.session, &error));
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, h.server->Port());
    QVERIFY(c.waitForConnected(3000));
    const QByteArray line = Packet("T1", 21, "RK-D1-CK001|P1,1,t,01");
    for (int i = 0; i < 4; ++i)
        QCOMPARE(Send(c, line, 300), NoReply());
    QCOMPARE(h.Count("RK"), 0);
    const QStringList refused = h.session.Log().Lines().filter("Warn|Upload refused");
    QCOMPARE(refused.size(), 4);
    QVERIFY2(refused.first().contains("KC (条码, 仓库)") && refused.first().contains("RK-D1-CK001|P1,1,t,01"),
             qPrintable(refused.first()));
    QVERIFY(h.session.Log().Lines().filter("skipped").isEmpty());

    QVERIFY(db.Exec("DROP TRIGGER keep_kc").Ok());
    QVERIFY(RunSchemaUpgrade(h.session, &error));
    QCOMPARE(Send(c, line), QString("01"));
    QCOMPARE(h.Count("RK"), 1);
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = 'P0'"), 3.0);
}

void UploadPacketsTest::oneBadRecordDoesNotHoldUpTheOthers()
{
    QFETCH(int, kind);
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QVERIFY2(test::RunStatements(h.session.Db(), test::FailTrigger(DbKind(kind), "RK", "INSERT", "NEW.条码 = 'BAD'"), &error),
             qPrintable(error));
    // Three terminals whose packets land in one batch.
    QTcpSocket a, b, c;
    for (QTcpSocket *s : {&a, &b, &c}) {
        s->connectToHost(QHostAddress::LocalHost, h.server->Port());
        QVERIFY(s->waitForConnected(3000));
    }
    a.write(Packet("A", 21, "RK-D1-CK001|P1,1,t,01"));
    b.write(Packet("B", 21, "RK-D1-CK001|BAD,1,t,01"));
    c.write(Packet("C", 21, "RK-D1-CK001|P2,1,t,01"));
    for (QTcpSocket *s : {&a, &b, &c})
        s->flush();
    QCOMPARE(Send(a, QByteArray()), QString("01"));
    QCOMPARE(Send(c, QByteArray()), QString("01"));
    QCOMPARE(Send(b, QByteArray(), 300), NoReply());
    QCOMPARE(h.Count("RK"), 2);
    QCOMPARE(h.Number("SELECT COUNT(*) FROM KC WHERE 条码 = 'BAD'"), 0.0);
    // B's sequence did not move: its resend is taken once the cause is gone.
    QVERIFY(h.session.Db()
                .Exec(DbKind(kind) == DbKind::Access ? "DROP TRIGGER injected_failure" : "DROP TRIGGER injected_failure ON RK")
                .Ok());
    QCOMPARE(Send(b, Packet("B", 21, "RK-D1-CK001|BAD,1,t,01")), QString("01"));
    QCOMPARE(h.Count("RK"), 3);
}

void UploadPacketsTest::lostDatabaseMidStream()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    h.session.Monitor().SetListener(h.server.get());
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, h.server->Port());
    QVERIFY(c.waitForConnected(3000));
    const QString rk = "RK-D1-CK001|P1,1,t,01";
    QCOMPARE(Send(c, Packet("T1", 21, rk)), QString("01"));
    QCOMPARE(Send(c, Packet("T1", 1, rk)), QString("02"));

    QVERIFY(test::SharedPgServer().Stop());
    // The record cannot be applied: no acknowledgement, and the monitor closes the server.
    QCOMPARE(Send(c, Packet("T1", 2, rk), 500), NoReply());
    QCOMPARE(h.session.DbConnected, 0);
    QVERIFY(!h.server->IsListening());

    QVERIFY(test::SharedPgServer().Start());
    h.session.Monitor().TestConnectTimer(); // knocks on the server's port first, without blocking
    QTRY_COMPARE(h.session.DbConnected, 1);
    QVERIFY(h.server->IsListening());
    // The terminal reconnects and sends the packet again: applied once.
    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, h.server->Port());
    QVERIFY(again.waitForConnected(3000));
    QCOMPARE(Send(again, Packet("T1", 2, rk)), QString("03"));
    QCOMPARE(Send(again, Packet("T1", 2, rk)), QString("03"));
    QCOMPARE(h.Count("RK"), 3);
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = 'P1'"), 3.0);
}

// The upload commits without waiting for the disk; its acknowledgement waits
// for the log to be synced, and after a failed sync nothing is acknowledged
// any more, resends included.
void UploadPacketsTest::acknowledgedOnlyOnceOnDisk()
{
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind::Access, dir_.path(), &error), qPrintable(error));
    QVERIFY(h.session.Db().Exec("INSERT INTO JBZL (条码, 名称) VALUES ('P1', 'Pen')").Ok());
    std::atomic<int> mode{0}; // 0 hold, 1 sync, 2 fail
    std::atomic<int> calls{0};
    h.receiver->LogSync = [&](const QString &file) {
        ++calls;
        while (mode.load() == 0)
            QThread::msleep(5);
        return mode.load() == 1 && WalSyncer::SyncLog(file);
    };
    // A check failing while the sync is held must not leave the sync thread
    // waiting for ever (the host's end joins it).
    const auto release = qScopeGuard([&] { mode = 1; });
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, h.server->Port());
    QVERIFY(c.waitForConnected(3000));
    const QString rk = "RK-D1-CK001|P1,1,2024/01/05 10:00:00,01";

    // Committed, but the disk has not said so: no answer yet.  On a loaded
    // machine the batch may reach the sync only after the first wait.
    QCOMPARE(Send(c, Packet("T1", 21, rk), 300), NoReply());
    QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 1, 10000);
    QCOMPARE(h.Count("RK"), 1);
    QTest::qWait(200);
    QCOMPARE(c.bytesAvailable(), qint64(0));
    mode = 1;
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += c.readAll(), got.contains(FrameMark)), 3000);
    QCOMPARE(SplitAtMark(got, F).value(2), QByteArray("01"));

    // The disk fails: the line stays in the database, unanswered, and the log says why.
    const QString failed = "Warn|Upload not acknowledged: the disk did not confirm the write; no upload is "
                           "acknowledged any more until the program is restarted";
    mode = 2;
    QCOMPARE(Send(c, Packet("T1", 1, rk), 500), NoReply());
    QTRY_VERIFY_WITH_TIMEOUT(h.session.Log().Lines().contains(failed), 10000);
    QCOMPARE(h.Count("RK"), 2);
    QTest::qWait(200);
    QCOMPARE(c.bytesAvailable(), qint64(0));
    // The disk syncs again, but what failed may be lost, and the lines after
    // it in the log with it: the terminal's resend is not applied twice and
    // not answered, nor is its next line.  The log said it once.
    mode = 1;
    QCOMPARE(Send(c, Packet("T1", 1, rk), 500), NoReply());
    QTRY_VERIFY(!h.receiver->BatchOut());
    QCOMPARE(h.Count("RK"), 2);
    QCOMPARE(Send(c, Packet("T1", 2, rk), 500), NoReply());
    QTRY_COMPARE(h.Count("RK"), 3);
    QTRY_VERIFY(!h.receiver->BatchOut());
    QTest::qWait(200);
    QCOMPARE(c.bytesAvailable(), qint64(0));
    QCOMPARE(h.session.Log().Lines().count(failed), 1);
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = 'P1'"), 3.0);
    // Commits elsewhere wait for the disk again.
    DbResult r = h.session.Db().Exec("PRAGMA synchronous");
    QVERIFY(r.Next());
    QCOMPARE(r.Value(0).toInt(), 2);
}

// A restore closes the upload thread's connection while a sync of its log
// is still held, and then the program's own, the last one, which removes the
// log.  The held sync ends before that, on the log still there: its line is
// acknowledged, and after the restore so are the next ones (a sync that found
// the log gone would have failed for good).
void UploadPacketsTest::syncHeldAcrossARestoreStillConfirms()
{
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind::Access, dir_.path(), &error), qPrintable(error));
    const DbConnectParams params = h.session.Db().Params();
    std::atomic<bool> hold{true};
    std::atomic<int> calls{0}, done{0};
    h.receiver->LogSync = [&](const QString &file) {
        ++calls;
        while (hold.load())
            QThread::msleep(2);
        const bool ok = WalSyncer::SyncLog(file);
        ++done;
        return ok;
    };
    QTcpSocket c;
    QVERIFY(h.Connect(c));
    const QString rk = "RK-D1-CK001|P1,1,2024/01/05 10:00:00,01";
    c.write(Packet("T1", 21, rk));
    c.flush();
    QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 1, 10000);

    // The sync is let go once the program's connection is closed, or after a
    // while if the close of the thread's connection waits for it.
    std::atomic<bool> closed{false};
    std::thread release([&] {
        for (int i = 0; i < 100 && !closed.load(); ++i)
            QThread::msleep(5);
        hold = false;
    });
    const auto joined = qScopeGuard([&] {
        hold = false;
        if (release.joinable())
            release.join();
    });
    h.session.CloseSideConnections();
    h.session.Db().Close();
    closed = true;
    release.join();
    QTRY_COMPARE(done.load(), 1);
    QVERIFY(!QFile::exists(params.file + "-wal"));
    QVERIFY2(h.session.Db().Open(params, &error), qPrintable(error));

    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += c.readAll(), got.contains(FrameMark)), 5000);
    QCOMPARE(SplitAtMark(got, F).value(2), QByteArray("01"));
    QCOMPARE(Send(c, Packet("T1", 1, rk)), QString("02"));
    QCOMPARE(h.Count("RK"), 2);
}

// The database thread goes on with the next batches while the sync of the
// log waits: they commit, nobody is answered until the sync says the disk
// has them, and then every device's answers come in its order.  One sync
// answers all the batches committed before it began: the first batch's and
// the next one's are held, and one more covers all the rest.
void UploadPacketsTest::batchesGoOnWhileTheSyncWaits()
{
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind::Access, dir_.path(), &error), qPrintable(error));
    std::atomic<bool> hold{true};
    std::atomic<int> calls{0};
    h.receiver->LogSync = [&](const QString &file) {
        ++calls;
        while (hold.load())
            QThread::msleep(5);
        return WalSyncer::SyncLog(file);
    };
    QTcpSocket a, b;
    QVERIFY(h.Connect(a));
    QVERIFY(h.Connect(b));
    auto rk = [](const QString &device, int n) { return QStringLiteral("RK-%1-CK001|B%2,1,t,01").arg(device).arg(n); };
    // A's first packet alone, so that the sync is waiting before the rest comes.
    a.write(Packet("A", 21, rk("DA", 0)));
    a.flush();
    QTRY_COMPARE(calls.load(), 1);
    QByteArray burstA, burstB;
    for (int n = 1; n <= 4; ++n) {
        burstA += Packet("A", n, rk("DA", n));
        if (n <= 2)
            burstB += Packet("B", n == 1 ? 21 : 1, rk("DB", n));
    }
    // Sent in pieces, so that some of it comes while a batch is out.
    for (int i = 0; i < burstA.size(); i += 40) {
        a.write(burstA.mid(i, 40));
        b.write(burstB.mid(i, 40));
        a.flush();
        b.flush();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    QTRY_COMPARE(h.Count("RK"), 7);
    QTRY_VERIFY(!h.receiver->BatchOut());
    QCOMPARE(Acks(a, 1, 200), QStringList());
    QCOMPARE(Acks(b, 1, 10), QStringList());
    hold = false;
    QCOMPARE(Acks(a, 5), (QStringList{"01", "02", "03", "04", "05"}));
    QCOMPARE(Acks(b, 2), (QStringList{"01", "02"}));
    QVERIFY2(calls.load() <= WalSyncer::kMaxRunning + 1, qPrintable(QString::number(calls.load())));
    QCOMPARE(test::DumpRows(h.session.Db(), "SELECT 条码 FROM RK WHERE 入库单据 = 'DA' ORDER BY 编号"),
             (QStringList{"B0", "B1", "B2", "B3", "B4"}));
}

// Batches run on the database thread; what arrives while one is out forms
// the next, which the thread takes itself.  A device that sends ahead of its
// answers (a resend burst) has its packets taken in its own order across
// those batches.
void UploadPacketsTest::batchesOnTheDatabaseThreadKeepEachDevicesOrder()
{
    QFETCH(int, kind);
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QVERIFY2(test::RunStatements(h.session.Db(),
                                 DbKind(kind) == DbKind::Mssql ? SlowInboundTrigger(0.3) : SlowInboundTriggerFile(),
                                 &error),
             qPrintable(error));
    QTcpSocket a, b;
    QVERIFY(h.Connect(a));
    QVERIFY(h.Connect(b));
    auto rk = [](const QString &device, int n, const QString &barcode = QString()) {
        return QStringLiteral("RK-%1-CK001|%2,1,2024/01/05 10:00:00,01").arg(device).arg(barcode.isEmpty() ? QStringLiteral("B%1").arg(n) : barcode);
    };
    // A's first record holds the first batch out; what follows waits for it.
    a.write(Packet("A", 21, rk("DA", 0, "SLOW")));
    a.flush();
    QTRY_VERIFY(h.receiver->BatchOut());
    QByteArray burstA, burstB;
    for (int n = 1; n <= 4; ++n)
        burstA += Packet("A", n, rk("DA", n, n == 2 ? "SLOW" : QString()));
    burstB += Packet("B", 21, rk("DB", 0)) + Packet("B", 1, rk("DB", 1));
    a.write(burstA);
    b.write(burstB);
    a.flush();
    b.flush();
    // Ahead again while the next batch is out; 4 once more is a repetition.
    QTRY_VERIFY(h.receiver->BatchOut());
    QByteArray moreA;
    for (int n : {4, 5, 6, 7})
        moreA += Packet("A", n, rk("DA", n));
    a.write(moreA);
    b.write(Packet("B", 2, rk("DB", 2)) + Packet("B", 3, rk("DB", 3)));
    a.flush();
    b.flush();

    QCOMPARE(Acks(a, 9), (QStringList{"01", "02", "03", "04", "05", "05", "06", "07", "08"}));
    QCOMPARE(Acks(b, 4), (QStringList{"01", "02", "03", "04"}));
    QCOMPARE(test::DumpRows(h.session.Db(), "SELECT 条码 FROM RK WHERE 入库单据 = 'DA' ORDER BY 编号"),
             (QStringList{"SLOW", "B1", "SLOW", "B3", "B4", "B5", "B6", "B7"}));
    QCOMPARE(test::DumpRows(h.session.Db(), "SELECT 条码 FROM RK WHERE 入库单据 = 'DB' ORDER BY 编号"),
             (QStringList{"B0", "B1", "B2", "B3"}));
    QCOMPARE(test::DumpRows(h.session.Db(), "SELECT NextPacketNo FROM DEVSEQ WHERE DeviceId = 'A'"), QStringList{"8"});
    QCOMPARE(h.server->Registry.NextPacketNo.value(h.server->Registry.IndexOf("A")), QString("8"));
}

// Records of every kind in one batch, runs of one kind among them, posted
// as sets: the tables and the low-stock lines are those of the same records
// posted one by one.  Within a run a line sees the lines before it (stock
// for the warning, the transfer back, the order's row), and a product
// record between two outbound lines gives the second its new prices.
void UploadPacketsTest::mixedKindsInOneBatchPostAsOneByOne()
{
    QFETCH(int, kind);
    const QStringList seed = {"INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('P1', 'Pen', 2, 5)",
                              "INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('P2', 'Ink', 3, 8)"};
    const QString hold = "RK-DH-CK009|SLOW,1,2024/01/05 09:00:00,01";
    const QStringList records = {
        "RK-D1-CK001|P1,5,2024/01/05 10:00:00,01",
        "CK-D2-CK001|P1,3,2024/01/05 10:01:00,01,4.5",
        "CK-D2-CK001-K1|P1,4,2024/01/05 10:02:00,01,6",
        "CK-D2-CK001-K1|P1,1,2024/01/05 10:02:30,01,6",
        "CK-D5-CK001|P2,1,2024/01/05 10:03:00,01",
        "UD|P2,,,,,3.5,9,,,,",
        "CK-D5-CK001|P2,1,2024/01/05 10:04:00,01",
        "YK-D4-CK001-CK002|P1,2,2024/01/05 10:05:00,01",
        "YK-D4-CK002-CK001|P1,1,2024/01/05 10:05:30,01",
        "PD-D3-CK001|P1,7,2024/01/05 10:06:00,01",
        "PD-D3-CK001|P1,2,2024/01/05 10:06:30,01",
        "YD-OR7|X9,1,2024/01/05 10:07:00,01",
        "YD-OR7|X9,2,2024/01/05 10:07:30,01",
        "RK-D1-CK002|P2,1,2024/01/05 10:08:00,01",
        "CK-D2-CK002|P2,2,2024/01/05 10:08:30,01,7",
        "CK-D2-CK002-K2|P2,1,2024/01/05 10:09:00,01,7",
        "RK-D1-CK002|P2,5,2024/01/05 10:09:30,01",
        "CK-D2-CK002|P2,1,2024/01/05 10:10:00,01,7",
    };
    auto lowStock = [](const QStringList &log) {
        QStringList found;
        for (const QString &line : log)
            if (line.startsWith(QStringLiteral("提示|")))
                found << line;
        return found;
    };
    QString error;
    // One by one, as the run packet by packet posts them.
    LoginSession ref;
    QVERIFY2(test::OpenFreshDatabase(ref.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    QVERIFY2(test::RunStatements(ref.Db(), seed, &error), qPrintable(error));
    ref.DbConnected = 1;
    ref.LoggedIn = true;
    ref.PriceRight = QStringLiteral("show");
    DocumentLineApplier one(ref);
    for (const QString &record : QStringList{hold} + records)
        QCOMPARE(int(one.ApplyUploadRecord(record, false).kind), int(ApplyOutcome::Applied));

    Host h;
    QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QVERIFY2(test::RunStatements(h.session.Db(), seed, &error), qPrintable(error));
    QVERIFY2(test::RunStatements(h.session.Db(),
                                 DbKind(kind) == DbKind::Mssql ? SlowInboundTrigger(0.3) : SlowInboundTriggerFile(),
                                 &error),
             qPrintable(error));
    QTcpSocket a, t;
    QVERIFY(h.Connect(a));
    QVERIFY(h.Connect(t));
    // The first batch holds the database thread: the records all wait and go as one batch.
    a.write(Packet("H", 21, hold));
    a.flush();
    QTRY_VERIFY(h.receiver->BatchOut());
    QByteArray burst;
    QStringList expected;
    for (int i = 0; i < records.size(); ++i) {
        burst += Packet("T1", i == 0 ? 21 : i, records.at(i));
        expected << QString::asprintf("%02d", i + 1);
    }
    t.write(burst);
    t.flush();
    QCOMPARE(Acks(a, 1), QStringList{"01"});
    QCOMPARE(Acks(t, records.size()), expected);
    QCOMPARE(test::DumpExact(h.session.Db(), test::PostingTableQueries()),
             test::DumpExact(ref.Db(), test::PostingTableQueries()));
    QCOMPARE(test::DumpRows(h.session.Db(), "SELECT 条码, 进价, 售价 FROM JBZL ORDER BY 条码"),
             test::DumpRows(ref.Db(), "SELECT 条码, 进价, 售价 FROM JBZL ORDER BY 条码"));
    QVERIFY(!lowStock(ref.Log().Lines()).isEmpty());
    QCOMPARE(lowStock(h.session.Log().Lines()), lowStock(ref.Log().Lines()));
}

// The database thread's connection is killed while its batch runs: nothing
// of the batch is in the database and nothing of it is answered; the thread
// opens its connection again and the terminals' resends are taken once.
void UploadPacketsTest::connectionKilledMidBatchLosesAndDoublesNothing()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    QVERIFY2(test::RunStatements(h.session.Db(), SlowInboundTrigger(600), &error), qPrintable(error));
    // A line of the barcode HOLD keeps its batch out for a second.
    QVERIFY2(test::RunStatements(h.session.Db(),
                                 {"CREATE FUNCTION hold_rk() RETURNS trigger AS $$ BEGIN IF NEW.条码 = 'HOLD' THEN "
                                  "PERFORM pg_sleep(1); END IF; RETURN NEW; END $$ LANGUAGE plpgsql",
                                  "CREATE TRIGGER hold_rk BEFORE INSERT ON RK FOR EACH ROW EXECUTE FUNCTION hold_rk()"},
                                 &error),
             qPrintable(error));
    QTcpSocket a, b, c, held;
    for (QTcpSocket *s : {&a, &b, &c, &held})
        QVERIFY(h.Connect(*s));
    const QString p1 = "RK-D1-CK001|P1,1,t,01", slow = "RK-D2-CK001|SLOW,1,t,01", p2 = "CK-D3-CK001|P2,1,t,01,4";
    for (auto [s, id] : {std::pair{&a, "A"}, {&b, "B"}, {&c, "C"}})
        QCOMPARE(Send(*s, Packet(id, 21, p1)), QString("01"));

    // One batch: A's second line, B's slow one, C's outbound line, all
    // waiting while the held batch is out.
    held.write(Packet("H", 21, "RK-DH-CK009|HOLD,1,t,01"));
    held.flush();
    QTRY_VERIFY(h.receiver->BatchOut());
    a.write(Packet("A", 1, p1));
    b.write(Packet("B", 1, slow));
    c.write(Packet("C", 1, p2));
    for (QTcpSocket *s : {&a, &b, &c})
        s->flush();
    QCOMPARE(Acks(held, 1), QStringList{"01"});
    QTRY_VERIFY_WITH_TIMEOUT(test::DumpRows(h.session.Db(), "SELECT pid FROM pg_stat_activity WHERE wait_event = 'PgSleep'").size() == 1, 10000);
    const QStringList killed = test::DumpRows(
        h.session.Db(), "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE wait_event = 'PgSleep'");
    QCOMPARE(killed, QStringList{"true"});
    QTRY_VERIFY_WITH_TIMEOUT(!h.receiver->BatchOut(), 10000);
    for (QTcpSocket *s : {&a, &b, &c})
        QCOMPARE(Acks(*s, 1, 300), QStringList());
    QCOMPARE(h.Count("RK"), 4);
    QCOMPARE(h.Count("CK"), 0);
    QCOMPARE(h.Count("XSTJ"), 0);
    QCOMPARE(test::DumpRows(h.session.Db(), "SELECT 条码, 库存 FROM KC ORDER BY 条码"), (QStringList{"HOLD|1", "P1|3"}));
    QCOMPARE(test::DumpRows(h.session.Db(), "SELECT DeviceId, NextPacketNo FROM DEVSEQ ORDER BY DeviceId"),
             (QStringList{"A|1", "B|1", "C|1", "H|1"}));
    // The server went on: the thread has its connection back.
    QCOMPARE(h.session.DbConnected, 1);
    QVERIFY(h.server->IsListening());
    QVERIFY(h.session.Log().Lines().contains("Warn|Database Connect Failed"));

    QVERIFY(h.session.Db().Exec("DROP TRIGGER slow_rk ON RK").Ok());
    // The terminals send again, twice over: each line is taken once.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(Send(a, Packet("A", 1, p1)), QString("02"));
        QCOMPARE(Send(b, Packet("B", 1, slow)), QString("02"));
        QCOMPARE(Send(c, Packet("C", 1, p2)), QString("02"));
    }
    QCOMPARE(h.Count("RK"), 6);
    QCOMPARE(h.Count("CK"), 1);
    QCOMPARE(test::DumpRows(h.session.Db(), "SELECT 条码, 库存 FROM KC ORDER BY 条码"),
             (QStringList{"HOLD|1", "P1|4", "P2|-1", "SLOW|1"}));
    QCOMPARE(test::DumpRows(h.session.Db(), "SELECT 出库单据, 销售额 FROM XSTJ"), QStringList{"D3|4"});

    // A restore wants the database to itself: the thread lets its connection
    // go, and opens it again for the next batch.
    const QString others = "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                           "AND pid <> pg_backend_pid() AND backend_type = 'client backend'";
    QCOMPARE(test::DumpRows(h.session.Db(), others), QStringList{"1"});
    QVERIFY(h.session.HasSideConnections());
    h.session.CloseSideConnections();
    // The server's backend of a closed connection leaves a moment after it.
    QTRY_COMPARE_WITH_TIMEOUT(test::DumpRows(h.session.Db(), others), QStringList{"0"}, 2000);
    QCOMPARE(Send(a, Packet("A", 2, p1)), QString("03"));
    QCOMPARE(h.Count("RK"), 7);
}

// The batch's COMMIT reaches the server and commits; its answer is lost
// with the connection.  The terminal's resend is taken as the same line,
// not posted again.
void UploadPacketsTest::commitAnswerLostOnTheThread()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    DbGateway made;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(made, DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    test::CommitCutProxy proxy(made.Params().port);
    DbConnectParams via = made.Params();
    via.port = proxy.Port();
    Host h;
    QVERIFY2(h.Start(&via, DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    QTcpSocket a;
    QVERIFY(h.Connect(a));
    const QString p1 = "RK-D1-CK001|P1,1,t,01";
    QCOMPARE(Send(a, Packet("A", 21, p1)), QString("01"));
    proxy.armed = true;
    a.write(Packet("A", 1, p1));
    a.flush();
    QTRY_COMPARE_WITH_TIMEOUT(proxy.cut.load(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!h.receiver->BatchOut(), 10000);
    Acks(a, 1, 1500); // answered or not, the terminal sends it again
    for (int round = 0; round < 2; ++round)
        Send(a, Packet("A", 1, p1));
    QCOMPARE(test::DumpRows(made, "SELECT COUNT(*) FROM RK"), QStringList{"2"});
    QCOMPARE(test::DumpRows(made, "SELECT 条码, 库存 FROM KC"), QStringList{"P1|2"});
}

// A product, customer or warehouse record whose batch COMMIT loses its
// connection: the terminal is answered only for what is stored, the record is
// not skipped, and once the server can be reached the resend is taken once.
void UploadPacketsTest::masterDataCommitAnswerLost_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("stored"); // counts the record's row
    QTest::addColumn<bool>("reachesServer"); // the COMMIT gets to the server, which commits
    QTest::addColumn<bool>("serverAfter");   // the server can be asked afterwards
    const struct {
        const char *name, *record, *stored;
    } records[] = {
        {"product", "UD|N1,微波炉,,,,,199,台,,,", "SELECT COUNT(*) FROM JBZL WHERE 条码 = 'N1'"},
        {"customer", "UDKH|K9,王,,王记", "SELECT COUNT(*) FROM KH WHERE 客户编号 = 'K9'"},
        {"warehouse", "UDStore|CK9,A1", "SELECT COUNT(*) FROM STORE WHERE 仓库 = 'CK9'"},
    };
    for (const auto &r : records) {
        QTest::newRow(qPrintable(QString("%1, committed, answer lost").arg(r.name)))
            << r.record << r.stored << true << true;
        QTest::newRow(qPrintable(QString("%1, COMMIT never arrives").arg(r.name)))
            << r.record << r.stored << false << true;
        QTest::newRow(qPrintable(QString("%1, committed, server out of reach after").arg(r.name)))
            << r.record << r.stored << true << false;
    }
}

void UploadPacketsTest::masterDataCommitAnswerLost()
{
    QFETCH(QString, record);
    QFETCH(QString, stored);
    QFETCH(bool, reachesServer);
    QFETCH(bool, serverAfter);
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    DbGateway made;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(made, DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    test::CommitCutProxy proxy(made.Params().port);
    DbConnectParams via = made.Params();
    via.port = proxy.Port();
    Host h;
    QVERIFY2(h.Start(&via, DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    QTcpSocket a;
    QVERIFY(h.Connect(a));
    // The data set's first packet carries a line of its own.
    QCOMPARE(Send(a, Packet("A", 21, P1Line(1))), QString("01"));
    proxy.Arm(reachesServer, serverAfter);
    a.write(Packet("A", 1, record));
    a.flush();
    QTRY_COMPARE_WITH_TIMEOUT(proxy.cut.load(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!h.receiver->BatchOut(), 10000);
    QCOMPARE(test::DumpRows(made, stored), QStringList{reachesServer ? "1" : "0"});
    // Answered as taken ("02", the next one expected) only when stored and
    // known to be: else the terminal keeps it.
    const QStringList answered = Acks(a, 1, 1500);
    if (!(reachesServer && serverAfter))
        QVERIFY2(!answered.contains("02"), qPrintable(answered.join(',')));
    proxy.refuseAfterCut = false;
    // Sent again until taken: the row is there once.
    QString again;
    for (int round = 0; round < 5 && again != "02"; ++round) {
        // A server that lost its database closes the terminals' connections: they connect again.
        // They are let in again once the database is back.
        if (a.state() != QAbstractSocket::ConnectedState)
            QTRY_VERIFY_WITH_TIMEOUT((a.abort(), h.Connect(a)), 20000);
        again = Send(a, Packet("A", 1, record));
    }
    QCOMPARE(again, QString("02"));
    QCOMPARE(test::DumpRows(made, stored), QStringList{"1"});
    QVERIFY(!h.session.Log().Lines().join('\n').contains("Upload record skipped"));
}

// The database refuses writes for a reason of its own (a full disk, no
// memory, read only after a failover, an I/O error), not the record's: the
// line is neither acknowledged nor skipped however often it comes, and once
// the cause is gone the terminal's resend is taken once.
void UploadPacketsTest::databaseThatCannotWriteKeepsTheLine_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("errcode"); // PostgreSQL's; SQLite: a file size limit
    QTest::newRow("SQLite I/O error (file size limit)") << int(DbKind::Access) << QString();
    if (!test::TestKinds().contains(DbKind::Mssql))
        return;
    QTest::newRow("PostgreSQL disk_full 53100") << int(DbKind::Mssql) << "disk_full";
    QTest::newRow("PostgreSQL out_of_memory 53200") << int(DbKind::Mssql) << "out_of_memory";
    QTest::newRow("PostgreSQL read_only_sql_transaction 25006") << int(DbKind::Mssql) << "read_only_sql_transaction";
    QTest::newRow("PostgreSQL io_error 58030") << int(DbKind::Mssql) << "io_error";
}

void UploadPacketsTest::databaseThatCannotWriteKeepsTheLine()
{
    QFETCH(int, kind);
    QFETCH(QString, errcode);
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QTcpSocket c;
    QVERIFY(h.Connect(c));
    QCOMPARE(Send(c, Packet("T1", 21, "RK-D1-CK001|P1,1,t,01")), QString("01"));
    rlimit was{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &was) == 0);
    auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_FSIZE, &was); });
    QStringList failing;
    if (DbKind(kind) == DbKind::Mssql) {
        failing = {"CREATE FUNCTION full_rk() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'could not extend file' "
                   "USING ERRCODE = '" + errcode + "'; END $$ LANGUAGE plpgsql",
                   "CREATE TRIGGER full_rk BEFORE INSERT ON RK FOR EACH ROW EXECUTE FUNCTION full_rk()"};
    } else {
        // No file may grow past 32 MB, and each insert into RK writes 48 MB:
        // the write fails as on a full disk (SQLITE_IOERR_WRITE).
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = was;
        small.rlim_cur = 32 << 20;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        failing = {"CREATE TABLE filler (b BLOB)",
                   "CREATE TRIGGER full_rk BEFORE INSERT ON RK BEGIN INSERT INTO filler VALUES (zeroblob(48 << 20)); END"};
    }
    QVERIFY2(test::RunStatements(h.session.Db(), failing, &error), qPrintable(error));
    // In keyboard mode too: the scan is typed with the attempt that is kept, not with each one.
    QStringList typed;
    h.receiver->Applier.TypeKeys = [&](const QString &t) { typed << t; };
    h.receiver->Applier.KeyboardMode = true;
    const QByteArray line = Packet("T1", 1, "RK-D1-CK001|P1,5,t,01");
    for (int i = 0; i < 4; ++i)
        QCOMPARE(Send(c, line, 1500), NoReply());
    QCOMPARE(typed, QStringList());
    QCOMPARE(h.Count("RK"), 1);
    QVERIFY(h.session.Log().Lines().filter("skipped").isEmpty());
    // SQLite's I/O error goes the way of a lost connection (opened again);
    // PostgreSQL's refusals are told apart.
    if (DbKind(kind) == DbKind::Mssql)
        QCOMPARE(h.session.Log().Lines().filter("Warn|Upload record waits, the database cannot write now").size(), 4);
    restore.dismiss();
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &was) == 0);
    QVERIFY(h.session.Db().Exec(DbKind(kind) == DbKind::Mssql ? "DROP TRIGGER full_rk ON RK" : "DROP TRIGGER full_rk").Ok());
    QCOMPARE(Send(c, line), QString("02"));
    QCOMPARE(Send(c, line), QString("02"));
    QCOMPARE(h.Count("RK"), 2);
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = 'P1'"), 6.0);
    QCOMPARE(typed, QStringList{"P1\n"});
}

void UploadPacketsTest::keyboardTextGoesWithTheKeptRecord_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("refused"); // the table whose writes fail
    QTest::addColumn<int>("attempts");    // sent while they fail
    QTest::addColumn<bool>("skipped");    // the last of them is skipped and answered
    for (DbKind k : test::TestKinds()) {
        const QString name = DbKindName(k);
        QTest::newRow(qPrintable(name + ", the line refused, then taken")) << int(k) << "RK" << 2 << false;
        QTest::newRow(qPrintable(name + ", the line refused until skipped"))
            << int(k) << "RK" << UploadReceiver::kMaxAttempts << true;
        QTest::newRow(qPrintable(name + ", the batch's sequences refused")) << int(k) << "DEVSEQ" << 2 << false;
    }
}

// Keyboard mode types a scan once, with the attempt that stays: not with a
// record undone alone, nor with a batch that did not commit, both of which
// the terminal sends again.
void UploadPacketsTest::keyboardTextGoesWithTheKeptRecord()
{
    QFETCH(int, kind);
    QFETCH(QString, refused);
    QFETCH(int, attempts);
    QFETCH(bool, skipped);
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QTcpSocket c;
    QVERIFY(h.Connect(c));
    QCOMPARE(Send(c, Packet("T1", 21, "RK-D1-CK001|P1,1,t,01")), QString("01"));
    QStringList typed;
    h.receiver->Applier.TypeKeys = [&](const QString &t) { typed << t; };
    h.receiver->Applier.KeyboardMode = true;
    const QStringList failing =
        DbKind(kind) == DbKind::Mssql
            ? QStringList{"CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
                          "LANGUAGE plpgsql",
                          "CREATE TRIGGER refuse BEFORE INSERT OR UPDATE ON " + refused +
                              " FOR EACH ROW EXECUTE FUNCTION refuse()"}
            : QStringList{"CREATE TRIGGER refuse BEFORE UPDATE ON " + refused +
                              " BEGIN SELECT RAISE(ABORT, 'refused'); END",
                          "CREATE TRIGGER refuse_new BEFORE INSERT ON " + refused +
                              " BEGIN SELECT RAISE(ABORT, 'refused'); END"};
    QVERIFY2(test::RunStatements(h.session.Db(), failing, &error), qPrintable(error));
    const QByteArray line = Packet("T1", 1, "RK-D1-CK001|P1,5,t,01");
    for (int i = 1; i < attempts; ++i)
        QCOMPARE(Send(c, line, 1500), NoReply());
    if (skipped) {
        QCOMPARE(Send(c, line), QString("02"));
        QCOMPARE(h.Count("RK"), 1);
    } else {
        QCOMPARE(Send(c, line, 1500), NoReply());
        QCOMPARE(typed, QStringList());
        QVERIFY(h.session.Db()
                    .Exec(DbKind(kind) == DbKind::Mssql ? "DROP TRIGGER refuse ON " + refused
                                                        : QStringLiteral("DROP TRIGGER refuse"))
                    .Ok());
        QVERIFY(DbKind(kind) == DbKind::Mssql || h.session.Db().Exec("DROP TRIGGER refuse_new").Ok());
        QCOMPARE(Send(c, line), QString("02"));
        QCOMPARE(h.Count("RK"), 2);
    }
    QCOMPARE(Send(c, line), QString("02"));
    QCOMPARE(typed, QStringList{"P1\n"});
}

// A line waits for another program's lock when a restore starts, and the
// restore fails after the new database is in place: the old one is put back.
// The line is not posted into the database thrown away, where the terminal's
// sending it again would be answered as a repetition: it lands in the old one.
void UploadPacketsTest::restorePutBackKeepsTheWaitingLine()
{
    Host h;
    QTcpSocket c;
    QString error;
    QVERIFY2(StartAtFirstLine(h, dir_.path(), c, nullptr, &error), qPrintable(error));
    h.session.Monitor().SetListener(h.server.get());
    auto unhook = qScopeGuard([&] { h.session.Monitor().SetListener(nullptr); });
    const DbConnectParams params = h.session.Db().Params();
    QTemporaryDir backups;
    MaintenanceResult r = BackupDatabase(params, backups.path());
    QVERIFY2(r.ok, qPrintable(r.reason));
    RestoreCandidate candidate;
    r = PrepareRestore(params, backups.path(), &candidate);
    QVERIFY2(r.ok, qPrintable(r.reason));

    const QByteArray line = Packet("T1", 1, "RK-D1-CK001|P1,2,t,01");
    {
        OtherProgramLock other(params.file);
        QVERIFY(other.Held());
        QCOMPARE(Send(c, line, 300), NoReply());
        QVERIFY(other.Commit());
    }
    // The lists read again after the swap wait beside the event loop, where
    // the waiting line's retry comes due.
    r = ApplyRestore(h.session, candidate, [&](RestoreStep step) {
        if (step != RestoreStep::Requery)
            return true;
        QDeadlineTimer hang(5000);
        while (h.Count("RK") < 2 && h.session.Log().Lines().filter("Warn|Upload packets not taken").isEmpty() &&
               !hang.hasExpired())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        return false;
    });
    QVERIFY(!r.ok);
    QVERIFY(h.server->IsListening());
    QTcpSocket again;
    QVERIFY(h.Connect(again));
    QCOMPARE(Send(again, line), QString("02"));
    QCOMPARE(h.Count("RK"), 2);
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = 'P1'"), 3.0);
}

// A restore rolls the documents back, never the terminals' conversation.
// T1 was at packet 5 when the backup was made and sent 5-20 and 1-3 after it;
// T2 started data set B after it.  After the restore and a fresh start of the
// server, T1's packet 4 is a new line, and T2's start of B sent again is the
// one already taken.  The same holds for the restored database as it stood
// just before it took the old one's place (a kill right after the swap).
void UploadPacketsTest::restoreKeepsTheTerminalsConversation()
{
    QFETCH(int, kind);
    const auto line = [](int n) { return QStringLiteral("RK-D%1-CK001|P1,1,2024/01/05 10:00:00,01").arg(n); };
    QTemporaryDir folder;
    QTemporaryDir backups;
    QTemporaryDir killed;
    DbConnectParams params;
    DbConnectParams atSwap;
    {
        auto h = std::make_unique<Host>();
        QString error;
        QVERIFY2(h->Start(nullptr, DbKind(kind), folder.path(), &error), qPrintable(error));
        h->session.Monitor().SetListener(h->server.get());
        auto unhook = qScopeGuard([&] { h->session.Monitor().SetListener(nullptr); });
        params = h->session.Db().Params();
        QTcpSocket c;
        QVERIFY(h->Connect(c));
        int n = 0;
        QCOMPARE(Send(c, Packet("T1", 21, line(++n), "A")), QString("01"));
        for (int no = 1; no <= 4; ++no)
            QCOMPARE(Send(c, Packet("T1", no, line(++n), "A")), QString::asprintf("%02d", no + 1));
        QCOMPARE(Send(c, Packet("T2", 21, line(++n), "A")), QString("01"));
        QCOMPARE(Send(c, Packet("T2", 1, line(++n), "A")), QString("02"));
        QCOMPARE(h->Count("RK"), 7);
        MaintenanceResult r = BackupDatabase(params, backups.path());
        QVERIFY2(r.ok, qPrintable(r.reason));
        for (int no = 5; no <= 20; ++no)
            QCOMPARE(Send(c, Packet("T1", no, line(++n), "A")), QString::asprintf("%02d", no == 20 ? 1 : no + 1));
        for (int no = 1; no <= 3; ++no)
            QCOMPARE(Send(c, Packet("T1", no, line(++n), "A")), QString::asprintf("%02d", no + 1));
        QCOMPARE(Send(c, Packet("T2", 21, line(100), "B")), QString("01"));
        QCOMPARE(h->Count("RK"), 27);
        // A record skipped after the backup was answered as taken: it stays.
        QVERIFY(h->session.Db()
                    .Exec("INSERT INTO SKIPREC (DeviceId, PacketNo, RecordText, Base64, DbMessage, SkipTime) "
                          "VALUES ('T1', 3, 'RK-kept', 0, 'too long', '2026-12-15 03:00:00')")
                    .Ok());

        RestoreCandidate candidate;
        r = PrepareRestore(params, backups.path(), &candidate);
        QVERIFY2(r.ok, qPrintable(r.reason));
        // From this step on the candidate is what a kill after the swap leaves
        // as the database: a copy of it is started below.
        atSwap = params;
        r = ApplyRestore(h->session, candidate, [&](RestoreStep step) {
            if (step != RestoreStep::KeepRollback)
                return true;
            if (DbKind(kind) == DbKind::Access) {
                atSwap.file = QDir(killed.path()).filePath("VKT.db");
                return QFile::copy(candidate.file, atSwap.file);
            }
            atSwap.database = candidate.database + "_k";
            atSwap = test::SharedPgServer().Params(atSwap.database);
            return test::SharedPgServer().CreateDatabase(atSwap.database, candidate.database);
        });
        QVERIFY2(r.ok, qPrintable(r.reason));
        QCOMPARE(h->Count("RK"), 7);
    }
    for (const DbConnectParams &p : {params, atSwap}) {
        // The server starts again on that database.
        Host h;
        QString error;
        QVERIFY2(h.Start(&p, DbKind(kind), folder.path(), &error), qPrintable(error));
        QTcpSocket c;
        QVERIFY(h.Connect(c));
        QCOMPARE(h.Count("RK"), 7);
        QCOMPARE(h.Count("SKIPREC"), 1);
        QCOMPARE(Send(c, Packet("T1", 4, line(200), "A")), QString("05"));
        QCOMPARE(h.Count("RK"), 8);
        // T2 did not get the answer to its start of B: it sends it again.
        QCOMPARE(Send(c, Packet("T2", 21, line(100), "B")), QString("01"));
        QCOMPARE(h.Count("RK"), 8);
        QCOMPARE(Send(c, Packet("T2", 1, line(201), "B")), QString("02"));
        QCOMPARE(h.Count("RK"), 9);
    }
}

// Two server processes, each with its own handhelds, post to one PostgreSQL
// database at once, inbound and outbound lines of the same products: every
// line once, every stock figure and every document's sales exact.
void UploadPacketsTest::twoServersOnOneDatabaseEndExact()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    constexpr int kProducts = 7, kServers = 2, kDevices = 6, kLines = 40;
    for (int i = 0; i < kProducts; ++i)
        QVERIFY(db.Exec("INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES (?, ?, 2, 5)", {QString("P%1").arg(i), QString("N%1").arg(i)}).Ok());
    const DbConnectParams pg = db.Params();
    QProcess hosts[kServers];
    quint16 ports[kServers];
    for (int s = 0; s < kServers; ++s) {
        hosts[s].start(VKT_TERMINAL_HOST, {"--pg", pg.host, QString::number(pg.port), pg.database, pg.user});
        QVERIFY(hosts[s].waitForStarted(5000));
        QVERIFY(hosts[s].waitForReadyRead(15000));
        const QByteArray hello = hosts[s].readLine().trimmed();
        QVERIFY2(hello.startsWith("PORT "), hello.constData());
        ports[s] = quint16(hello.mid(5).toUInt());
    }
    // Line l of a handheld: inbound on even lines, outbound on odd ones, of
    // products that every handheld of both servers uses.
    auto record = [](int s, int d, int l) {
        const QString product = QString("P%1").arg((s * 3 + d * 5 + l) % kProducts);
        return l % 2 == 0 ? QString("RK-R%1x%2-CK001|%3,2,t,01").arg(s).arg(d).arg(product)
                          : QString("CK-C%1x%2-CK001|%3,1,t,01,4").arg(s).arg(d).arg(product);
    };
    std::atomic<int> failures{0};
    std::vector<std::thread> handhelds;
    for (int s = 0; s < kServers; ++s)
        for (int d = 0; d < kDevices; ++d)
            handhelds.emplace_back([&, s, d] {
                QTcpSocket c;
                c.connectToHost(QHostAddress::LocalHost, ports[s]);
                if (!c.waitForConnected(10000)) {
                    ++failures;
                    return;
                }
                int no = 21;
                for (int l = 0; l < kLines; ++l) {
                    const int expected = no >= 20 ? 1 : no + 1;
                    const QByteArray frame = Packet(QString("S%1H%2").arg(s).arg(d), no, record(s, d, l));
                    // As a handheld does: the packet again until it is answered.
                    bool answered = false;
                    for (int attempt = 0; attempt < 20 && !answered; ++attempt) {
                        c.write(frame);
                        c.flush();
                        QByteArray got;
                        while (SplitAtMark(got, FrameMark).size() < 2 && c.waitForReadyRead(3000))
                            got += c.readAll();
                        const QList<QByteArray> f = SplitAtMark(SplitAtMark(got, FrameMark).value(0), F);
                        answered = f.size() >= 3 && f.at(2).toInt() == expected;
                    }
                    if (!answered) {
                        ++failures;
                        return;
                    }
                    no = expected;
                }
            });
    for (auto &t : handhelds)
        t.join();
    for (QProcess &p : hosts) {
        p.kill();
        p.waitForFinished(5000);
    }
    QCOMPARE(failures.load(), 0);

    // What every figure must be, from the lines sent.
    std::map<QString, double> in, out;
    for (int s = 0; s < kServers; ++s)
        for (int d = 0; d < kDevices; ++d)
            for (int l = 0; l < kLines; ++l) {
                const QString product = QString("P%1").arg((s * 3 + d * 5 + l) % kProducts);
                (l % 2 == 0 ? in[product] += 2 : out[product] += 1);
            }
    QStringList kc;
    for (int i = 0; i < kProducts; ++i) {
        const QString p = QString("P%1").arg(i);
        kc << QString("%1|%2|%3|%4").arg(p).arg(in[p]).arg(out[p]).arg(in[p] - out[p]);
    }
    QCOMPARE(test::DumpRows(db, "SELECT COUNT(*) FROM RK"), QStringList{QString::number(kServers * kDevices * kLines / 2)});
    QCOMPARE(test::DumpRows(db, "SELECT COUNT(*) FROM CK"), QStringList{QString::number(kServers * kDevices * kLines / 2)});
    QCOMPARE(test::DumpRows(db, "SELECT 条码, 入库数量, 出库数量, 库存 FROM KC ORDER BY 条码"), kc);
    QStringList sales;
    for (int s = 0; s < kServers; ++s)
        for (int d = 0; d < kDevices; ++d)
            sales << QString("C%1x%2|%3|%4").arg(s).arg(d).arg(4 * kLines / 2).arg(2 * kLines / 2);
    sales.sort();
    QCOMPARE(test::DumpRows(db, "SELECT 出库单据, 销售额, 成本 FROM XSTJ ORDER BY 出库单据"), sales);
}

QTEST_GUILESS_MAIN(UploadPacketsTest)
#include "test_upload_packets.moc"

namespace {

// Another program's commit on the same database.
bool CommitElsewhere(const DbConnectParams &params)
{
    DbGateway other;
    if (!other.Open(params))
        return false;
    return other.Exec(QStringLiteral("INSERT INTO STORE (仓库, 地址) VALUES ('ELSEWHERE', 'X')")).Ok();
}

// Rows enough that a list's first fetch does not reach the end.
bool SeedLongLists(DbGateway &db, int rows)
{
    DbTransaction tx(db);
    for (int i = 0; i < rows; ++i) {
        const QString code = QStringLiteral("L%1").arg(i, 5, 10, QLatin1Char('0'));
        if (!db.Exec(QStringLiteral("INSERT INTO RK (条码, 编码, 入库数量, 入库仓库, 入库单据, 入库时间, 员工编号) VALUES "
                                    "(?, ?, 1, 'CK001', 'DL', '2026-12-01 09:00:00', '01')"),
                     {code, code})
                 .Ok()
            || !db.Exec(QStringLiteral("INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES (?, 'CK001', 1, 0, 1)"),
                        {code})
                    .Ok()
            || !db.Exec(QStringLiteral("INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES (?, 1, 'CK001')"), {code}).Ok())
            return false;
    }
    return tx.Commit();
}

} // namespace

// The lists the windows open on the session (the inbound detail query's
// print set, the stock view after a save, the login's tables) hold long
// results; another connection commits; an upload and a desktop save on the
// session's connection both go through at once.
void UploadPacketsTest::longListsLeaveTheWritingConnectionFree()
{
    QFETCH(int, kind);
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
    LoginSession &s = h.session;
    SetViewSql(s);
    QVERIFY(SeedLongLists(s.Db(), 600));
    QVERIFY(s.OpenQuery(s.RK_ADOQuery, s.ViewSql.value(QStringLiteral("RK"))));
    QVERIFY(s.ReopenView(QStringLiteral("KC")));
    QVERIFY(s.OpenTable(s.PDTJ_ADOTable, QStringLiteral("PDTJ")));
    QVERIFY(CommitElsewhere(s.Db().Params()));

    QTcpSocket c;
    QVERIFY(h.Connect(c));
    QCOMPARE(Send(c, Packet("T1", 21, "RK-D1-CK001|P1,1,t,01"), 5000), QString("01"));
    {
        DbTransaction tx(s.Db());
        QVERIFY2(tx.Active(), qPrintable(s.Db().LastErrorText()));
        QVERIFY(s.Db().Exec(QStringLiteral("UPDATE KC SET 库存 = 5 WHERE 条码 = 'L00001'")).Ok());
        QVERIFY(tx.Commit());
    }
    QCOMPARE(h.Count("RK"), 601);
    QVERIFY(s.Log().Lines().filter(QStringLiteral("SQLITE_BUSY_SNAPSHOT")).isEmpty());
    // What the lists show stays whole.
    QCOMPARE(s.RK_ADOQuery->rowCount(), 600);
    QVERIFY(s.KC_ADOQuery->WaitUntilCounted());
    QCOMPARE(s.KC_ADOQuery->Value(599, QStringLiteral("条码")).toString(), QStringLiteral("L00599"));
}

// A read held open on the program's own connection while another connection
// commits: the batches write on the database thread's connection, which that
// read does not hold back, so the uploads are taken and answered at once.
void UploadPacketsTest::readLeftOpenDoesNotHoldUploads()
{
    Host h;
    QTcpSocket c;
    QStringList told;
    QString error;
    QVERIFY2(StartAtFirstLine(h, dir_.path(), c, &told, &error), qPrintable(error));

    QSqlQuery pin(h.session.Db().Database());
    pin.setForwardOnly(true);
    QVERIFY(pin.exec(QStringLiteral("SELECT 条码 FROM RK UNION ALL SELECT 条码 FROM RK")));
    QVERIFY(pin.next());
    QVERIFY(CommitElsewhere(h.session.Db().Params()));

    QCOMPARE(Send(c, Packet("T1", 1, "RK-D1-CK001|P1,2,t,01"), 5000), QString("02"));
    QCOMPARE(Send(c, Packet("T1", 2, "RK-D1-CK001|P1,3,t,01"), 5000), QString("03"));
    QVERIFY(h.session.Log().Lines().filter(QStringLiteral("SQLITE_BUSY_SNAPSHOT")).isEmpty());
    QVERIFY(told.isEmpty());
    pin.finish();
    QCOMPARE(h.Count("RK"), 3);
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = 'P1'"), 6.0);
}

// Another program holds the write lock longer than the bound: the batch is
// tried again for a bounded time only, then the terminal is answered with the
// packet's own number (not taken, send it again), a Warn line and the user's
// message name the cause; once the lock is gone the resend is taken.
void UploadPacketsTest::lockPastTheBoundIsAnsweredAsNotTaken()
{
    Host h;
    QTcpSocket c;
    QStringList told;
    QString error;
    QVERIFY2(StartAtFirstLine(h, dir_.path(), c, &told, &error), qPrintable(error));

    {
        OtherProgramLock other(h.session.Db().Params().file);
        QVERIFY(other.Held());
        for (int round = 0; round < 2; ++round)
            QCOMPARE(Send(c, Packet("T1", 1, "RK-D1-CK001|P1,2,t,01"), 5000), QString("01"));
        QVERIFY(other.Commit());
    }
    QCOMPARE(h.Count("RK"), 1);
    const QStringList warned = h.session.Log().Lines().filter(QStringLiteral("locked by another program"));
    QCOMPARE(warned.filter(QStringLiteral("answered as not taken")).size(), 2);
    QVERIFY(warned.first().startsWith(QStringLiteral("Warn|")));
    QCOMPARE(told, QStringList(2, QStringLiteral("终端上传未能写入：数据库被其他程序锁定，终端将重新发送")));

    QCOMPARE(Send(c, Packet("T1", 1, "RK-D1-CK001|P1,2,t,01")), QString("02"));
    QCOMPARE(h.Count("RK"), 2);
    QCOMPARE(Send(c, Packet("T1", 2, "RK-D1-CK001|P1,3,t,01")), QString("03"));
}

namespace {

// One of the program's own long writes: a set of inbound lines posted on a
// connection and a thread of its own, which stops under the write lock,
// before its statements, until Let().
class OwnSetHoldingTheLock {
public:
    OwnSetHoldingTheLock(const DbConnectParams &params, int lines)
    {
        thread_ = std::thread([this, params, lines] {
            DbGateway db;
            QList<InboundLine> set;
            for (int i = 0; i < lines; ++i) {
                const QString code = QStringLiteral("S%1").arg(i);
                set << InboundLine{code, code, QStringLiteral("1"), QStringLiteral("2026-12-13 10:00:00"),
                                   QStringLiteral("CK001"), QStringLiteral("OWN"), QStringLiteral("01")};
            }
            bool ok = db.Open(params);
            if (ok) {
                LineSetAround around(db,
                                     [this] {
                                         std::unique_lock<std::mutex> lock(m_);
                                         held_ = true;
                                         cv_.notify_all();
                                         cv_.wait(lock, [this] { return go_; });
                                         return true;
                                     },
                                     nullptr);
                ok = PostInboundLineSet(db, nullptr, set, QuantityRule::TextImport).ok;
            }
            std::lock_guard<std::mutex> lock(m_);
            ok_ = ok;
            done_ = true;
            cv_.notify_all();
        });
    }
    ~OwnSetHoldingTheLock()
    {
        Let();
        thread_.join();
    }
    // The set holds the lock and waits under it (false: it ended first).
    bool Held()
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(10), [this] { return held_ || done_; });
        return held_;
    }
    void Let()
    {
        std::lock_guard<std::mutex> lock(m_);
        go_ = true;
        cv_.notify_all();
    }
    // Lets it go on and tells whether it was posted.
    bool Posted()
    {
        Let();
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; });
        return done_ && ok_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false, go_ = false, done_ = false, ok_ = false;
    std::thread thread_;
};

} // namespace

void UploadPacketsTest::waitForTheWriteLock_data()
{
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("pastTheBound");
    QTest::newRow("a set of lines of this program") << true << false;
    QTest::newRow("another program") << false << false;
    QTest::newRow("a set of lines of this program, past the bound") << true << true;
}

// An upload batch that finds the write lock of VKT.db taken.  Where one of
// the program's own sets of lines holds it, the database thread waits for
// its release and tries again at once (it polled, and told of "another
// program"); past the bound its packets are answered as not taken, named as
// our own write.  Another program's lock is still polled and warned of.
void UploadPacketsTest::waitForTheWriteLock()
{
    QFETCH(bool, own);
    QFETCH(bool, pastTheBound);
    Host h;
    QTcpSocket c;
    QStringList told;
    QString error;
    QVERIFY2(StartAtFirstLine(h, dir_.path(), c, nullptr, &error), qPrintable(error));
    h.receiver->TellRefused = [&told](const QString &text) { told << text; };
    if (pastTheBound)
        h.receiver->LockRetryBoundMs = 200;
    const QString file = h.session.Db().Params().file;
    constexpr int kSetLines = 30;

    std::unique_ptr<OwnSetHoldingTheLock> set;
    std::unique_ptr<OtherProgramLock> other;
    if (own) {
        set = std::make_unique<OwnSetHoldingTheLock>(h.session.Db().Params(), kSetLines);
        QVERIFY(set->Held());
    } else {
        other = std::make_unique<OtherProgramLock>(file);
        QVERIFY(other->Held());
    }
    const QByteArray second = Packet("T1", 1, "RK-D1-CK001|P1,2,t,01");
    if (pastTheBound) {
        QCOMPARE(Send(c, second, 5000), QString("01"));
        QCOMPARE(told, QStringList{QStringLiteral("终端上传未能写入：本程序的写入占用数据库过久，终端将重新发送")});
        QCOMPARE(h.session.Log().Lines().filter(QStringLiteral("Warn|A long write of this program held the database: 1 "
                                                               "uploaded records answered as not taken after 200 ms"))
                     .size(),
                 1);
        QVERIFY(set->Posted());
        QCOMPARE(Send(c, second), QString("02"));
    } else {
        QCOMPARE(Send(c, second, 300), NoReply());
        if (own) {
            // The batch waits for the release, not for a timer.
            QTRY_COMPARE_WITH_TIMEOUT(OwnWriteLock::Waiting(file), 1, 5000);
            QVERIFY(set->Posted());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(h.session.Log().Lines().filter("locked by another program").size(), 1, 5000);
            QCOMPARE(OwnWriteLock::Waiting(file), 0);
            QVERIFY(other->Commit());
        }
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += c.readAll()).contains("talk" + F + "T1" + F + "02"), 5000);
        QVERIFY(told.isEmpty());
    }
    QCOMPARE(h.session.Log().Lines().filter("locked by another program").size(), own ? 0 : 1);
    QCOMPARE(OwnWriteLock::Waiting(file), 0);
    // Each once: the set's lines before the line that waited for them.
    QCOMPARE(h.Count("RK"), 2 + (own ? kSetLines : 0));
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = 'P1'"), 3.0);
    if (own)
        QCOMPARE(h.Number("SELECT MAX(编号) FROM RK WHERE 入库单据 = 'OWN'") <
                     h.Number("SELECT MAX(编号) FROM RK WHERE 条码 = 'P1'"),
                 true);
}

// A batch waiting for our own set's release while the connection is being
// closed (a restore): on the release it runs its own packets and leaves
// those that came meanwhile to the GUI thread, which hands them on once the
// close is done.  It took them into its commit on the connection being
// closed, past the check every other batch makes.
void UploadPacketsTest::releasedBatchLeavesTheQueueToAClose()
{
    Host h;
    QTcpSocket c, c2;
    QString error;
    QVERIFY2(StartAtFirstLine(h, dir_.path(), c, nullptr, &error), qPrintable(error));
    QVERIFY(h.Connect(c2));
    const QString file = h.session.Db().Params().file;
    OwnSetHoldingTheLock set(h.session.Db().Params(), 10);
    QVERIFY(set.Held());
    QCOMPARE(Send(c, Packet("T1", 1, "RK-D1-CK001|P1,2,t,01"), 300), NoReply());
    QTRY_COMPARE_WITH_TIMEOUT(OwnWriteLock::Waiting(file), 1, 5000);
    QCOMPARE(Send(c2, Packet("T2", 21, "RK-D1-CK001|Q2,5,t,01"), 300), NoReply());
    // The set lets go while the GUI thread waits in the close.
    std::thread release([&set] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        set.Let();
    });
    h.session.CloseSideConnections();
    release.join();
    QVERIFY(set.Posted());
    QCOMPARE(h.Number("SELECT COUNT(*) FROM RK WHERE 条码 = 'Q2'"), 0.0);
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = 'P1'"), 3.0);
    // Handed on after the close, once.
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += c2.readAll()).contains("talk" + F + "T2" + F + "01"), 5000);
    QCOMPARE(h.Number("SELECT 库存 FROM KC WHERE 条码 = 'Q2'"), 5.0);
    QCOMPARE(h.Number("SELECT COUNT(*) FROM RK WHERE 条码 = 'Q2'"), 1.0);
}

// 300 uploaded lines after an inbound entry save (its stock view over a long
// KC) and after another program's commit: all acknowledged, the checkpoints
// reach VKT.db, and the log stays within the backstop's size and a batch.
void UploadPacketsTest::logIsCheckpointedAfterSavesAndOutsideCommits()
{
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind::Access, dir_.path(), &error), qPrintable(error));
    LoginSession &s = h.session;
    SetViewSql(s);
    QVERIFY(SeedLongLists(s.Db(), 600));
    const EntrySaveResult saved =
        SaveInboundEntry(s.Db(), &s.Log(), {"D9", "CK001", "", "01"}, {{"", "P9", "", "", "2"}},
                         [](const QString &b) { return b; }, QStringLiteral("2026-12-01 10:00:00"));
    QVERIFY2(saved.ok, qPrintable(saved.error));
    // What the inbound entry window does after its save.
    QVERIFY(s.ReopenView(QStringLiteral("KC")));
    QVERIFY(CommitElsewhere(s.Db().Params()));

    const QString file = s.Db().Params().file;
    QTest::qWait(400); // the checkpointer's turn for what is there now
    const qint64 dbBefore = QFileInfo(file).size();
    constexpr int kDevices = 3, kLines = 100;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int d = 0; d < kDevices; ++d) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(h.Connect(*sockets.back()));
    }
    qint64 walMax = 0;
    for (int i = 0; i < kLines; ++i) {
        const int no = i == 0 ? 21 : (i - 1) % 20 + 1;
        const QString expected = QString::asprintf("%02d", i == 0 ? 1 : no % 20 + 1);
        for (int d = 0; d < kDevices; ++d) {
            const QString record = QStringLiteral("RK-D%1-CK001|N%1_%2,1,t,01").arg(d).arg(i);
            QCOMPARE(Send(*sockets[d], Packet(QStringLiteral("T%1").arg(d), no, record), 5000), expected);
        }
        walMax = std::max(walMax, QFileInfo(file + "-wal").size());
    }
    QCOMPARE(h.Count("RK"), 600 + 1 + kDevices * kLines);
    // The checkpointer copies the lines into the database file itself.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > dbBefore, 5000);
    // A batch here is at most one line of each device.
    const qint64 bound = qint64(SqliteCheckpointer::kBackstopPages) * 4096 + kDevices * 64 * 1024;
    qInfo("VKT.db %lld -> %lld bytes, VKT.db-wal at most %lld bytes", dbBefore, QFileInfo(file).size(), walMax);
    QVERIFY2(walMax <= bound, qPrintable(QString::number(walMax)));
}

// Not one statement of an upload batch runs on the program's own connection
// (the one the windows and the terminals' queries use): the batches write
// beside it, on the database thread.
void UploadPacketsTest::batchesWriteBesideTheProgramsConnection()
{
    QFETCH(int, kind);
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QStringList here;
    QObject::connect(&h.session.Db(), &DbGateway::CommandCompleted,
                     [&here](int, const QString &sql, const QString &) { here << sql; });
    QTcpSocket c;
    QVERIFY(h.Connect(c));
    QCOMPARE(Send(c, Packet("T1", 21, "RK-D1-CK001|P1,1,t,01", "D1")), QString("01"));
    QCOMPARE(Send(c, Packet("T1", 1, "CK-D2-CK001|P1,1,t,01,4.5")), QString("02"));
    QCOMPARE(Send(c, Packet("T1", 2, "PD-D3-CK001|P1,4,t,01")), QString("03"));
    QCOMPARE(h.Count("RK"), 1);
    QCOMPARE(h.Count("CK"), 1);
    QCOMPARE(h.Count("PD"), 1);
    here.removeAll(QStringLiteral("SELECT COUNT(*) FROM RK"));
    here.removeAll(QStringLiteral("SELECT COUNT(*) FROM CK"));
    here.removeAll(QStringLiteral("SELECT COUNT(*) FROM PD"));
    QVERIFY2(here.isEmpty(), qPrintable(here.join(QStringLiteral("; "))));
}

// Devices upload without a pause, each with a few packets ahead of its
// answers, so that a batch is always waiting: the log is still copied into
// the database file and started afresh, and stays within its bound and the
// batches that follow the check.
void UploadPacketsTest::logStaysShortInAnUnbrokenStream()
{
    Host h;
    QString error;
    QVERIFY2(h.Start(nullptr, DbKind::Access, dir_.path(), &error), qPrintable(error));
    constexpr qint64 kLogBytes = 256 * 1024;
    h.receiver->LogRestartBytes = kLogBytes;
    constexpr int kDevices = 8, kLines = 250, kAhead = 4;
    struct Device {
        std::unique_ptr<QTcpSocket> socket;
        int sent = 0, acked = 0;
        QByteArray got;
    };
    std::vector<Device> devices(kDevices);
    auto sendNext = [](Device &d, int index) {
        const int i = d.sent++;
        const int no = i == 0 ? 21 : (i - 1) % 20 + 1;
        d.socket->write(Packet(QStringLiteral("T%1").arg(index), no,
                               QStringLiteral("RK-D%1-CK001|N%2,1,t,01").arg(index).arg(i % 50)));
    };
    for (int i = 0; i < kDevices; ++i) {
        devices[i].socket = std::make_unique<QTcpSocket>();
        QVERIFY(h.Connect(*devices[i].socket));
        sendNext(devices[i], i);
    }
    const QString wal = h.session.Db().Params().file + QStringLiteral("-wal");
    qint64 walMax = 0;
    QElapsedTimer t;
    t.start();
    int done = 0;
    while (done < kDevices && t.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        done = 0;
        for (int i = 0; i < kDevices; ++i) {
            Device &d = devices[i];
            d.got += d.socket->readAll();
            for (qsizetype end; (end = d.got.indexOf(FrameMark)) >= 0;) {
                const qsizetype after = d.got.indexOf(FrameMark, end + 2);
                if (after < 0)
                    break;
                d.got.remove(0, after + 2);
                ++d.acked;
            }
            while (d.sent < kLines && d.sent - d.acked < kAhead)
                sendNext(d, i);
            if (d.acked >= kLines)
                ++done;
        }
        walMax = std::max(walMax, QFileInfo(wal).size());
    }
    QCOMPARE(done, kDevices);
    QCOMPARE(h.Count("RK"), kDevices * kLines);
    QCOMPARE(h.Number("SELECT SUM(库存) FROM KC"), double(kDevices * kLines));
    // The check comes after a batch; the next one may start before the copy ends.
    const qint64 bound = kLogBytes + 2 * kDevices * kAhead * 16 * 1024;
    qInfo("VKT.db-wal at most %lld bytes (bound %lld)", walMax, bound);
    QVERIFY2(walMax <= bound, qPrintable(QString::number(walMax)));
}
