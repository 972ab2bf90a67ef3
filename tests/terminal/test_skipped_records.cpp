// The records the upload skipped, kept in SKIPREC: the count the main
// window's panel shows follows the table when rows go by other hands, a
// Base64 record reads as text, a delete takes exactly the rows chosen (and
// none when one of them changed since it was shown), the export holds every
// record.  On both kinds of database.
#include "core/gbk.h"
#include "terminal/skipped_records.h"
#include "test_support.h"

#include <QFile>
#include <QLibraryInfo>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

using namespace vkt;

namespace
{
QString B64(const QString &text)
{
    return QString::fromLatin1(ToGbk(text).toBase64());
}

const QList<SkippedRecord> kFour = {
    {QStringLiteral("HT-01"), 3, QStringLiteral("RK-D1-CK001|6901234567890,1,2024-01-05 10:00:00,01"), false,
     QStringLiteral("value too long for type character varying(5)"), QStringLiteral("2024-01-05 10:00:01")},
    {QStringLiteral("HT-02"), 7, QStringLiteral("CK-") + B64(QStringLiteral("单据9")) + QStringLiteral("-") +
                                     B64(QStringLiteral("总仓")) + QStringLiteral("-|") + B64(QStringLiteral("条码一")) +
                                     QStringLiteral(",2,2024-01-05 11:00:00,") + B64(QStringLiteral("02")) +
                                     QStringLiteral(",9.9"),
     true, QStringLiteral("injected"), QStringLiteral("2024-01-05 11:00:01")},
    {QStringLiteral("HT-01"), 12, QStringLiteral("PD-P1-CK001|123\t456,5,2024-01-06 09:00:00,01"), false,
     QStringLiteral("CHECK constraint failed"), QStringLiteral("2024-01-06 09:00:01")},
    {QStringLiteral("HT-03"), 1, QStringLiteral("YK-Y1-CK001-CK002|777,4,2024-01-07 08:00:00,03"), false,
     QStringLiteral("deadlock"), QStringLiteral("2024-01-07 08:00:01")},
};

// The four records stored in order: ids rise with them.
bool StoreFour(DbGateway &db)
{
    for (const SkippedRecord &r : kFour)
        if (!StoreSkippedRecord(db, r))
            return false;
    return true;
}

QStringList Devices(DbGateway &db)
{
    return test::DumpRows(db, QStringLiteral("SELECT DeviceId, PacketNo FROM SKIPREC ORDER BY Id"));
}
} // namespace

class SkippedRecordsTest : public QObject
{
    Q_OBJECT
  private slots:
    void countFollowsTheTable_data();
    void countFollowsTheTable();
    void readable_data();
    void readable();
    void deleteTakesTheChosenRows_data();
    void deleteTakesTheChosenRows();
    void exportHoldsEveryRecord_data();
    void exportHoldsEveryRecord();
    void exportOneRecordALine_data();
    void exportOneRecordALine();
    void wordsForTheClerk_data();
    void wordsForTheClerk();
    void countPastThreeDigits();
    void tipCutsMessageAtAWord_data();
    void tipCutsMessageAtAWord();

  private:
    QTemporaryDir dir_;
};

// Rows entered by hand and deleted outside the program: the timer's look
// beside the event loop brings the count (and the tip's latest) to the
// table, down to nothing at all.
void SkippedRecordsTest::countFollowsTheTable_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows("count");
}

void SkippedRecordsTest::countFollowsTheTable()
{
    QFETCH(int, kind);
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QVERIFY(StoreFour(db));
    SkippedRecordsWatch watch(db);
    QSignalSpy changed(&watch, &SkippedRecordsWatch::Changed);
    watch.Recount();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(SkippedIndicatorText(watch.Summary()), QStringLiteral("跳过4"));
    QVERIFY(SkippedIndicatorTip(watch.Summary()).contains(QStringLiteral("包 07：CK-单据9-总仓-|条码一,2,")));

    DbGateway outside;
    QVERIFY2(outside.Open(db.Params(), &error), qPrintable(error));
    QVERIFY(outside.Exec(QStringLiteral("DELETE FROM SKIPREC WHERE PacketNo IN (7, 1)")).Ok());
    watch.Check();
    QVERIFY(changed.wait(10000));
    QCOMPARE(SkippedIndicatorText(watch.Summary()), QStringLiteral("跳过2"));
    const QString tip = SkippedIndicatorTip(watch.Summary());
    QVERIFY2(tip.contains(QStringLiteral("包 12")) && tip.contains(QStringLiteral("包 03")) &&
                 !tip.contains(QStringLiteral("包 07")) && !tip.contains(QStringLiteral("包 01")),
             qPrintable(tip));
    QVERIFY2(tip.contains(kSkippedAdvice), qPrintable(tip));

    // The timer's own turn, the last rows gone.
    QVERIFY(outside.Exec(QStringLiteral("DELETE FROM SKIPREC")).Ok());
    watch.Timer().setInterval(10);
    watch.Timer().start();
    QVERIFY(changed.wait(10000));
    watch.Timer().stop();
    QCOMPARE(watch.Summary().count, 0);
    QCOMPARE(SkippedIndicatorText(watch.Summary()), QString());
    QCOMPARE(SkippedIndicatorTip(watch.Summary()), QString());

    // A new skip after all were deleted is seen too (its key is new).
    QVERIFY(StoreSkippedRecord(outside, kFour.at(0)));
    watch.Check();
    QVERIFY(changed.wait(10000));
    QCOMPARE(SkippedIndicatorText(watch.Summary()), QStringLiteral("跳过1"));
    outside.Close();
    db.Close();
}

// A Base64 record with the fields the posting decodes decoded; quantities,
// times and prices as sent; any other record as stored.
void SkippedRecordsTest::readable_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("base64");
    QTest::addColumn<QString>("readable");
    const QString plain = QStringLiteral("RK-D1-CK001|6901234567890,1,2024-01-05 10:00:00,01");
    QTest::newRow("plain as stored") << plain << false << plain;
    QTest::newRow("inbound") << QStringLiteral("RK-%1-%2|%3,2,2024-01-05 10:00:00,%4")
                                    .arg(B64("入库1"), B64("总仓"), B64("6901234567890"), B64("01"))
                             << true << QStringLiteral("RK-入库1-总仓|6901234567890,2,2024-01-05 10:00:00,01");
    QTest::newRow("outbound with customer and price")
        << QStringLiteral("CK-%1-%2-%3|%4,3,t,%5,9.9,0,0").arg(B64("D"), B64("W"), B64("张三"), B64("A1"), B64("07"))
        << true << QStringLiteral("CK-D-W-张三|A1,3,t,07,9.9,0,0");
    QTest::newRow("outbound, no customer") << QStringLiteral("CK-%1-%2-|%3,3").arg(B64("D"), B64("W"), B64("A1")) << true
                                           << QStringLiteral("CK-D-W-|A1,3");
    QTest::newRow("transfer target") << QStringLiteral("YK-%1-%2-%3|%4,1").arg(B64("Y"), B64("甲"), B64("乙"), B64("B"))
                                     << true << QStringLiteral("YK-Y-甲-乙|B,1");
    QTest::newRow("order has no warehouse") << QStringLiteral("YD-%1-QUJD|%2,1").arg(B64("单"), B64("C")) << true
                                            << QStringLiteral("YD-单-QUJD|C,1");
    QTest::newRow("product, eleven fields") << QStringLiteral("UD-x|%1,%2,3").arg(B64("条码"), B64("名称")) << true
                                            << QStringLiteral("UD-x|条码,名称,");
    QTest::newRow("customer") << QStringLiteral("UDKH|%1,%2").arg(B64("K1"), B64("王五")) << true
                              << QStringLiteral("UDKH|K1,王五");
    QTest::newRow("text after a second bar kept")
        << QStringLiteral("PD-%1-%2|%3,1|rest,%4").arg(B64("P"), B64("W"), B64("E"), B64("x")) << true
        << QStringLiteral("PD-P-W|E,1|rest,%1").arg(B64("x"));
    QTest::newRow("warehouse upload as stored") << QStringLiteral("UDStore|QUJD,RUVG") << true
                                                << QStringLiteral("UDStore|QUJD,RUVG");
    QTest::newRow("unknown kind as stored") << QStringLiteral("PS|QUJD") << true << QStringLiteral("PS|QUJD");
}

void SkippedRecordsTest::readable()
{
    QFETCH(QString, record);
    QFETCH(bool, base64);
    QFETCH(QString, readable);
    QCOMPARE(SkippedRecordReadable(record, base64), readable);
    const QStringList cells = SkippedListCells({QStringLiteral("HT"), 1, record, base64, QStringLiteral("m"),
                                                QStringLiteral("t")});
    QCOMPARE(cells.at(3), readable);
    // The stored text stays beside it, unchanged.
    QCOMPARE(cells.at(4), base64 ? record : QString());
}

// chosen: rows of the list (newest first) the user marked; meanwhile: what
// another connection does to one list row (%1 its key) between the list and
// the delete; left: the table afterwards.
void SkippedRecordsTest::deleteTakesTheChosenRows_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("meanwhileRow");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("left");
    test::KindRows("two of four", QList<int>{0, 2}, QString(), -1, true, QStringList{"HT-01|3", "HT-01|12"});
    test::KindRows("every one", QList<int>{3, 1, 0, 2}, QString(), -1, true, QStringList{});
    test::KindRows("a chosen one gone meanwhile", QList<int>{0, 2}, QStringLiteral("DELETE FROM SKIPREC WHERE Id = ?"), 2,
                   false, QStringList{"HT-01|3", "HT-01|12", "HT-03|1"});
    test::KindRows("a chosen one changed meanwhile", QList<int>{0, 2},
                   QStringLiteral("UPDATE SKIPREC SET DbMessage = 'x' WHERE Id = ?"), 0, false,
                   QStringList{"HT-01|3", "HT-02|7", "HT-01|12", "HT-03|1"});
    test::KindRows("another one gone meanwhile", QList<int>{0}, QStringLiteral("DELETE FROM SKIPREC WHERE Id = ?"), 3,
                   true, QStringList{"HT-02|7", "HT-01|12"});
}

void SkippedRecordsTest::deleteTakesTheChosenRows()
{
    QFETCH(int, kind);
    QFETCH(QList<int>, chosen);
    QFETCH(QString, meanwhile);
    QFETCH(int, meanwhileRow);
    QFETCH(bool, ok);
    QFETCH(QStringList, left);
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QVERIFY(StoreFour(db));
    const SkippedList list = ReadSkippedRecords(db, 1000);
    QVERIFY2(list.ok, qPrintable(list.error));
    QCOMPARE(list.count, 4);
    QCOMPARE(list.rows.size(), 4);
    QCOMPARE(list.rows.first().packetNo, 1); // newest first
    QList<SkippedRecord> shown;
    for (int row : chosen)
        shown << list.rows.at(row);
    if (!meanwhile.isEmpty()) {
        DbGateway outside;
        QVERIFY2(outside.Open(db.Params(), &error), qPrintable(error));
        QVERIFY(outside.Exec(meanwhile, {list.rows.at(meanwhileRow).id}).Ok());
        outside.Close();
    }
    const SkippedDeleteResult r = DeleteSkippedRecords(db, shown);
    QCOMPARE(r.ok, ok);
    QCOMPARE(r.changed, !ok);
    QCOMPARE(r.deleted, ok ? int(chosen.size()) : 0);
    if (!ok)
        QCOMPARE(r.error, QStringLiteral("数据已被修改，请重新查询"));
    QVERIFY(!db.InTransaction());
    QCOMPARE(Devices(db), left);
    db.Close();
}

// Every record, newest first, in a GBK text the user takes away (0644):
// the Base64 record readable and as stored, a tab inside a record quoted.
void SkippedRecordsTest::exportHoldsEveryRecord_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows("export");
}

void SkippedRecordsTest::exportHoldsEveryRecord()
{
    QFETCH(int, kind);
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QVERIFY(StoreFour(db));
    QTemporaryDir out;
    const QString path = QDir(out.path()).filePath(SkippedExportFileName(QDateTime(QDate(2024, 1, 8), QTime(9, 5, 7))));
    QVERIFY(path.endsWith(QStringLiteral("/跳过记录-20240108090507.TXT")));
    const ExportResult r = ExportSkippedRecords(db.Params(), path);
    QVERIFY2(r.Ok(), qPrintable(r.message));
    QCOMPARE(test::FileMode(path), 0644);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QStringList lines = FromGbk(bytes).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 6); // the captions, four records, and the end of the last line
    QCOMPARE(lines.at(0), QStringLiteral("时间\t设备\t包号\t记录\t上传原文\t数据库消息"));
    QCOMPARE(lines.at(1), QStringLiteral("2024-01-07 08:00:01\tHT-03\t1\tYK-Y1-CK001-CK002|777,4,2024-01-07 08:00:00,03\t\tdeadlock"));
    QCOMPARE(lines.at(2), QStringLiteral("2024-01-06 09:00:01\tHT-01\t12\t\"PD-P1-CK001|123\t456,5,2024-01-06 09:00:00,01\"\t\t"
                                         "CHECK constraint failed"));
    QCOMPARE(lines.at(3), QStringLiteral("2024-01-05 11:00:01\tHT-02\t7\tCK-单据9-总仓-|条码一,2,2024-01-05 11:00:00,02,9.9\t") +
                              kFour.at(1).record + QStringLiteral("\tinjected"));
    QCOMPARE(lines.at(5), QString());
    db.Close();
}

// A PostgreSQL message comes over several lines: the export still holds
// one record a line, the breaks written as spaces.
void SkippedRecordsTest::exportOneRecordALine_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows("export");
}

void SkippedRecordsTest::exportOneRecordALine()
{
    QFETCH(int, kind);
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), dir_.path(), &error), qPrintable(error));
    const QStringList messages = {
        QStringLiteral("ERROR:  injected\nCONTEXT:  PL/pgSQL function injected_failure() line 1 at RAISE\n(P0001)"),
        QStringLiteral("a\rb"), QStringLiteral("c\r\nd")};
    for (int i = 0; i < messages.size(); ++i)
        QVERIFY(StoreSkippedRecord(db, {QStringLiteral("HT-0%1").arg(i), i, QStringLiteral("RK-D1-CK001|690%1\n,1,t,01").arg(i),
                                        false, messages.at(i), QStringLiteral("2024-01-05 10:00:0%1").arg(i)}));
    QTemporaryDir out;
    const QString path = QDir(out.path()).filePath(QStringLiteral("skipped.TXT"));
    const ExportResult r = ExportSkippedRecords(db.Params(), path);
    QVERIFY2(r.Ok(), qPrintable(r.message));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(bytes.count('\n'), 4);
    QCOMPARE(bytes.count('\r'), 4);
    const QStringList lines = FromGbk(bytes).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 5); // the captions, three records, and the end of the last line
    QCOMPARE(lines.at(1), QStringLiteral("2024-01-05 10:00:02\tHT-02\t2\tRK-D1-CK001|6902 ,1,t,01\t\tc d"));
    QCOMPARE(lines.at(2), QStringLiteral("2024-01-05 10:00:01\tHT-01\t1\tRK-D1-CK001|6901 ,1,t,01\t\ta b"));
    QCOMPARE(lines.at(3), QStringLiteral("2024-01-05 10:00:00\tHT-00\t0\tRK-D1-CK001|6900 ,1,t,01\t\t"
                                         "ERROR:  injected CONTEXT:  PL/pgSQL function injected_failure() line 1 at RAISE (P0001)"));
    db.Close();
}

// Records kept before the driver's words were dropped show without them,
// in the list, its export and the panel's tip; the tip and the captions
// speak of what happened and what to do, not of tables, log lines or Base64.
void SkippedRecordsTest::wordsForTheClerk_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("SQLite, a row") << "refused by test Unable to fetch row" << "refused by test";
    QTest::newRow("SQLite, a statement") << "CHECK constraint failed: 数量 Unable to execute statement"
                                         << "CHECK constraint failed: 数量";
    QTest::newRow("PostgreSQL") << "ERROR:  injected\nCONTEXT:  PL/pgSQL function f() line 1 at RAISE\n(P0001) QPSQL: "
                                   "Unable to create query"
                                << "ERROR:  injected\nCONTEXT:  PL/pgSQL function f() line 1 at RAISE\n(P0001)";
    QTest::newRow("PostgreSQL, translated") << "ERROR:  value too long for type character varying(5)\n(22001) QPSQL: "
                                               "无法创建查询"
                                            << "ERROR:  value too long for type character varying(5)\n(22001)";
    QTest::newRow("the database's own") << "deadlock" << "deadlock";
    QTest::newRow("the driver's alone") << "Unable to fetch row" << "Unable to fetch row";
    QTest::newRow("the program's own") << "数量过大" << "数量过大";
    QTranslator translator;
    if (translator.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        const QString fetch = translator.translate("QSQLiteResult", "Unable to fetch row");
        if (!fetch.isEmpty())
            QTest::newRow("SQLite, translated") << "refused by test " + fetch << "refused by test";
    }
}

void SkippedRecordsTest::wordsForTheClerk()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    // As the program runs: Qt's own words in Chinese.
    QTranslator translator;
    if (translator.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translator);
    auto removeAfter = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
    const SkippedRecord r{QStringLiteral("HT-01"), 7, QStringLiteral("RK-") + B64(QStringLiteral("D1")) + QStringLiteral("-") +
                                                         B64(QStringLiteral("CK001")) + QStringLiteral("|") +
                                                         B64(QStringLiteral("6901")) + QStringLiteral(",1,t,") + B64(QStringLiteral("01")),
                          true, stored, QStringLiteral("2024-01-05 10:00:00")};
    QCOMPARE(SkippedListCells(r).value(5), shown);
    SkippedSummary s;
    s.ok = true;
    s.count = 1;
    s.latest = {r};
    const QString tip = SkippedIndicatorTip(s);
    QVERIFY2(tip.contains(QStringLiteral("2024-01-05 10:00:00  设备 HT-01  包 07：RK-D1-CK001|6901,1,t,01\n    ") +
                          shown.simplified()),
             qPrintable(tip));
    for (const char *word : {"SKIPREC", "Warn", "base64", "Base64", "数据库表"})
        QVERIFY2(!tip.contains(QLatin1String(word)), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("核对")) && tip.contains(QStringLiteral("手工补录")) &&
                 tip.contains(QStringLiteral("删除")),
             qPrintable(tip));
    for (const QString &caption : SkippedListCaptions())
        QVERIFY2(!caption.contains(QStringLiteral("Base64"), Qt::CaseInsensitive), qPrintable(caption));
}

// Past 999 the panel still says how many.
void SkippedRecordsTest::countPastThreeDigits()
{
    SkippedSummary s;
    s.ok = true;
    for (int n : {999, 1000, 123456}) {
        s.count = n;
        QCOMPARE(SkippedIndicatorText(s), QStringLiteral("跳过%1").arg(n));
    }
}

// The panel's tip gives each of the latest records one message line of at
// most 120 characters: a longer message is cut where a word or line ends
// (or beside a Chinese character), never inside a word or the server's
// code, and says that it goes on.
void SkippedRecordsTest::tipCutsMessageAtAWord_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("line");
    const QString context = QStringLiteral("CONTEXT:  PL/pgSQL function rk_check_quantity_and_warehouse() line 4 at RAISE");
    // PostgreSQL's three lines; "(P0001)" stands across the 120th character.
    QTest::newRow("code at the limit")
        << QStringLiteral("ERROR:  触发器拒绝：入库数量不能为负数，请核对后重新上传该单据的全部明细记录\n") + context +
               QStringLiteral("\n(P0001)")
        << QStringLiteral("ERROR: 触发器拒绝：入库数量不能为负数，请核对后重新上传该单据的全部明细记录 CONTEXT: PL/pgSQL "
                          "function rk_check_quantity_and_warehouse() line 4 at RAISE…");
    // A word across the limit goes whole to the next cut.
    QTest::newRow("word at the limit") << QStringLiteral("ERROR:  ") + QString(100, QLatin1Char('x')) +
                                              QStringLiteral(" constraint_violated_here")
                                       << QStringLiteral("ERROR: ") + QString(100, QLatin1Char('x')) + QStringLiteral("…");
    // Chinese without blanks: cut at the limit, between two characters.
    QTest::newRow("Chinese") << QString(130, QChar(0x62D2)) << QString(120, QChar(0x62D2)) + QStringLiteral("…");
    // Short enough: whole, on one line, no mark.
    QTest::newRow("fits") << QStringLiteral("ERROR:  库存不足\n(P0001)") << QStringLiteral("ERROR: 库存不足 (P0001)");
    QTest::newRow("exactly 120") << QString(112, QLatin1Char('y')) + QStringLiteral(" (P0001)")
                                 << QString(112, QLatin1Char('y')) + QStringLiteral(" (P0001)");
}

void SkippedRecordsTest::tipCutsMessageAtAWord()
{
    QFETCH(QString, stored);
    QFETCH(QString, line);
    SkippedSummary s;
    s.ok = true;
    s.count = 1;
    s.latest = {{QStringLiteral("HT-01"), 7, QStringLiteral("RK-D1-CK001|6901,1,t,01"), false, stored,
                 QStringLiteral("2024-01-05 10:00:00")}};
    const QStringList tip = SkippedIndicatorTip(s).split(QLatin1Char('\n'));
    QCOMPARE(tip.last(), QStringLiteral("    ") + line);
    QVERIFY(tip.last().size() <= 4 + 120 + 1);
}

QTEST_GUILESS_MAIN(SkippedRecordsTest)
#include "test_skipped_records.moc"
