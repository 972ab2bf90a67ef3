/*
 * Tests how master data uploaded by a handheld terminal is stored, through ApplyProductUpload,
 * ApplyCustomerUpload and ApplyWarehouseUpload, on a new database of each kind that
 * test::TestKinds yields. Each test checks both the outcome returned and the rows left in JBZL, KH
 * or STORE. Every test opens its database through test::OpenFreshDatabase inside dir_. Two tests
 * need DbKind::Mssql and watch a second connection through PostgreSQL's system views. One starts a
 * terminal upload on its own thread in the middle of a desktop save or import of the same key. The
 * other imports 3000 products and bounds the advisory locks held at once.
 */
#include "core/session.h"
#include "masterdata/customer_store.h"
#include "masterdata/product_store.h"
#include "masterdata/warehouse_store.h"
#include "terminal/master_data_upload.h"
#include "test_support.h"

#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <xlsxwriter.h>

using namespace vkt;

// Each _data slot fills a table that QtTest runs the matching slot over, one row at a time;
// customerAndWarehouse and overlongValuesAreStoredWhole reuse kinds_data, so they run once per
// database kind.
class MasterDataUploadTest : public QObject {
    Q_OBJECT
private slots:
    void kinds_data();
    void product_data();
    void product();
    void customerAndWarehouse_data() { kinds_data(); }
    void customerAndWarehouse();
    void overlongValuesAreStoredWhole_data() { kinds_data(); }
    void overlongValuesAreStoredWhole();
    void keyWrittenByTerminalAndDesktopAtOnce_data();
    void keyWrittenByTerminalAndDesktopAtOnce();
    void largeProductImportHoldsABatchOfKeyLocks();

private:
    // Shared by all tests of the object: each passes its path to OpenFreshDatabase, and the folder
    // is removed when the test object is destroyed.
    QTemporaryDir dir_;
};

void MasterDataUploadTest::kinds_data()
{
    QTest::addColumn<int>("kind");
    // The kind is carried as an int and cast back with DbKind(kind) in the test; tags are the kind
    // names.
    for (DbKind k : test::TestKinds())
        QTest::newRow(qPrintable(DbKindName(k))) << int(k);
}

void MasterDataUploadTest::product_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("priceRight");
    QTest::addColumn<QString>("values");   // the eleven values joined by ","
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("row");      // 名称|货号|进价|售价 after, "-" when no row
    QTest::addColumn<QString>("logLine");
    // Every case runs against each kind, the tag prefixed with the kind name so tags stay unique.
    for (DbKind k : test::TestKinds()) {
        const QString n = DbKindName(k) + " ";
        // The eleven values follow the desktop captions, so index 1 is 名称, 5 is 进价 and 6 is 售价; a
        // new N1 gets 售价 12.5 and, with the right shown, 进价 0, while 名称 and 货号 read back as three
        // blanks.
        QTest::newRow(qPrintable(n + "new, sale price only, right shown"))
            << int(k) << "show" << "N1,,,,,,12.5,,,," << int(MasterDataResult::Written) << "   |   |0|12.5" << "";
        // With PriceRight "unshow" the 9 given as 进价 is not stored and 进价 stays NULL, unlike the 0
        // of the row above.
        QTest::newRow(qPrintable(n + "new, right hidden: purchase price unset"))
            << int(k) << "unshow" << "N1,,,,,9,12.5,,,," << int(MasterDataResult::Written) << "   |   |NULL|12.5" << "";
        // A 进价 that is not a number is stored as 0 with a 提示 line naming the value; the empty 售价
        // also reads 0.
        QTest::newRow(qPrintable(n + "new, purchase price no number"))
            << int(k) << "show" << "N1,笔,,,,abc,,,,," << int(MasterDataResult::Written) << "笔|   |0|0"
            << "提示|进价 abc 不是纯数值,已自动改为 0";
        // For the known P1 only filled values change: 名称 becomes A, 货号 H1 and 进价 3 stay, and the
        // unparsable 售价 x becomes 0 with its own line.
        QTest::newRow(qPrintable(n + "known, only filled values"))
            << int(k) << "show" << "P1,A,,,,,x,,,," << int(MasterDataResult::Written) << "A|H1|3|0"
            << "提示|售价 x 不是纯数值,已自动改为 0";
        // A known key with every other value empty returns NothingToWrite and P1 stays as
        // inserted.
        QTest::newRow(qPrintable(n + "known, nothing filled"))
            << int(k) << "show" << "P1,,,,,,,,,," << int(MasterDataResult::NothingToWrite) << "Pen|H1|3|5" << "";
        // Without the right the only filled value, 进价, is dropped, so again nothing is written.
        QTest::newRow(qPrintable(n + "known, only purchase price, right hidden"))
            << int(k) << "unshow" << "P1,,,,,9,,,,," << int(MasterDataResult::NothingToWrite) << "Pen|H1|3|5" << "";
        // P% is a key of its own: a new row is written, and the end of product() checks that P1 is
        // still Pen.
        QTest::newRow(qPrintable(n + "key with wildcard touches only itself"))
            << int(k) << "show" << "P%,X,,,,,,,,," << int(MasterDataResult::Written) << "X|   |0|0" << "";
    }
}

void MasterDataUploadTest::product()
{
    QFETCH(int, kind);
    QFETCH(QString, priceRight);
    QFETCH(QString, values);
    QFETCH(int, outcome);
    QFETCH(QString, row);
    QFETCH(QString, logLine);
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    s.PriceRight = priceRight;
    // Every case starts from this one product, P1 Pen, H1, 进价 3, 售价 5; P1 rows test updates, the
    // others inserts beside it.
    QVERIFY(s.Db().Exec("INSERT INTO JBZL (条码, 名称, 货号, 进价, 售价) VALUES ('P1', 'Pen', 'H1', 3, 5)").Ok());
    const QStringList v = values.split(',');
    // split(',') keeps empty fields, so each row gives eleven values with the key first.
    const MasterDataResult r = ApplyProductUpload(s, v);
    QCOMPARE(int(r.outcome), outcome);
    // Exactly one row must match the key, which also rules out a duplicate insert.
    DbResult q = s.Db().Exec("SELECT 名称, 货号, 进价, 售价 FROM JBZL WHERE 条码 = ?", {v.at(0)});
    QVERIFY(q.Next());
    // A null 进价 is shown as NULL so an unset price differs from 0.
    const QString got = QStringList{q.Text("名称"), q.Text("货号"),
                                    q.Value("进价").isNull() ? "NULL" : q.Text("进价"), q.Text("售价")}
                            .join('|');
    QCOMPARE(got, row);
    QVERIFY(!q.Next());
    // The expected 提示 line may be anywhere in the session log; the whole log is printed if it is
    // missing.
    if (!logLine.isEmpty())
        QVERIFY2(s.Log().Lines().contains(logLine), qPrintable(s.Log().Lines().join('\n')));
    // The existing product is untouched by another key.
    if (v.at(0) != "P1") {
        // For keys other than P1 the seeded product must still be named Pen.
        q = s.Db().Exec("SELECT 名称 FROM JBZL WHERE 条码 = 'P1'");
        QVERIFY(q.Next());
        QCOMPARE(q.Text("名称"), QString("Pen"));
    }
}

void MasterDataUploadTest::customerAndWarehouse()
{
    QFETCH(int, kind);
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    // No company name: nothing written.
    QCOMPARE(ApplyCustomerUpload(s, false, "K1,张三,,,").outcome, MasterDataResult::NothingToWrite);
    // With the fourth field, the company, filled the K1 row is written.
    QCOMPARE(ApplyCustomerUpload(s, false, "K1,张三,ZS,某公司,经理,123").outcome, MasterDataResult::Written);
    // The same number again: the row is replaced, an empty contact included.
    QCOMPARE(ApplyCustomerUpload(s, false, " K1 ,,ZS,某公司2").outcome, MasterDataResult::Written);
    // The key " K1 " was trimmed to K1 and its row replaced: one row, and the fields the second
    // upload left out read empty.
    DbResult q = s.Db().Exec("SELECT 联系人, 公司名称, 联系电话, 备注二 FROM KH WHERE 客户编号 = 'K1'");
    QVERIFY(q.Next());
    QCOMPARE(q.Text("联系人"), QString());
    QCOMPARE(q.Text("公司名称"), QString("某公司2"));
    QCOMPARE(q.Text("联系电话"), QString());
    QVERIFY(!q.Next());
    // Base64 fields are decoded.
    QCOMPARE(ApplyCustomerUpload(s, true, "SzI=,,,5YWs5Y+4").outcome, MasterDataResult::Written);
    // Only the decoded first field can match K2, so a count of 1 shows the Base64 path decoded it.
    q = s.Db().Exec("SELECT COUNT(*) FROM KH WHERE 客户编号 = 'K2'");
    QVERIFY(q.Next());
    QCOMPARE(q.Value(0).toInt(), 1);

    // The same warehouse twice leaves one STORE row, and an empty key writes nothing.
    QCOMPARE(ApplyWarehouseUpload(s, false, "CK002,A1").outcome, MasterDataResult::Written);
    QCOMPARE(ApplyWarehouseUpload(s, false, "CK002,A1").outcome, MasterDataResult::Written);
    QCOMPARE(ApplyWarehouseUpload(s, false, ",A1").outcome, MasterDataResult::NothingToWrite);
    // COUNT and MAX in one query: one row whose 地址 is A1.
    q = s.Db().Exec("SELECT COUNT(*), MAX(地址) FROM STORE WHERE 仓库 = 'CK002'");
    QVERIFY(q.Next());
    QCOMPARE(q.Value(0).toInt(), 1);
    QCOMPARE(q.Value(1).toString(), QString("A1"));
}

// A terminal's value longer than any column the desktop shows (a 200-character
// code, a 300-character name) is stored whole on either kind: written is
// never "acknowledged and dropped".
void MasterDataUploadTest::overlongValuesAreStoredWhole()
{
    QFETCH(int, kind);
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    s.PriceRight = QStringLiteral("show");
    // Longer than any column the desktop shows; the name repeats one CJK character.
    const QString code = QString(200, QLatin1Char('C'));
    const QString name = QString(300, QChar(0x7535)); // 电
    QCOMPARE(ApplyProductUpload(s, {code, name, "", "", "", "", "1", "", "", "", ""}).outcome,
             MasterDataResult::Written);
    DbResult q = s.Db().Exec("SELECT 名称 FROM JBZL WHERE 条码 = ?", {code});
    QVERIFY(q.Next());
    QCOMPARE(q.Text("名称"), name);
    // Drops the previous result before the next upload runs on the same connection.
    q = DbResult();
    // The long code is the key, and the long name is both contact and company.
    QCOMPARE(ApplyCustomerUpload(s, false, code + "," + name + ",PY," + name).outcome, MasterDataResult::Written);
    q = s.Db().Exec("SELECT 联系人, 公司名称 FROM KH WHERE 客户编号 = ?", {code});
    QVERIFY(q.Next());
    QCOMPARE(q.Text("联系人"), name);
    QCOMPARE(q.Text("公司名称"), name);
    q = DbResult();
    QCOMPARE(ApplyWarehouseUpload(s, false, code + "," + name).outcome, MasterDataResult::Written);
    q = s.Db().Exec("SELECT 地址 FROM STORE WHERE 仓库 = ?", {code});
    QVERIFY(q.Next());
    QCOMPARE(q.Text("地址"), name);
}

namespace {

// Which desktop path the concurrent test drives; carried as an int in its table.
enum class DesktopWrite { ProductEditor, ProductImport, CustomerEditor, CustomerImport, WarehouseEditor };

// One worksheet "Sheet1" of strings.
bool WriteSheet(const QString &path, const QList<QStringList> &rows)
{
    // libxlsxwriter builds the workbook in memory and writes the file only at workbook_close,
    // whose result is the one error reported.
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Sheet1");
    // Empty strings are skipped, leaving those cells blank.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isEmpty())
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), rows[r][c].toUtf8().constData(), nullptr);
    return workbook_close(wb) == LXW_NO_ERROR;
}

// True when a connection of the database waits for a lock another holds.
bool SomeoneWaitsForALock(DbGateway &watch)
{
    // Counts backends of the current database whose wait_event_type is Lock; watch is a connection
    // of its own, outside the desktop's transaction.
    DbResult r = watch.Exec("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                            "AND wait_event_type = 'Lock'");
    return r.Ok() && r.Next() && r.Value(0).toInt() > 0;
}

} // namespace

// 条码, 客户编号 and 仓库 have no unique index.  A terminal's upload of a new
// key starts on its own connection (as the upload thread does) right after
// the desktop's statement named below, inside the desktop's transaction, and
// the desktop goes on once the upload is done or waits for a lock: the key
// ends with one row, both writes reported taken.
void MasterDataUploadTest::keyWrittenByTerminalAndDesktopAtOnce_data()
{
    // after is the prefix of the desktop statement that starts the upload; table and keyColumn say
    // where the single row is counted.
    QTest::addColumn<int>("desktop");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("keyColumn");
    QTest::newRow("product editor") << int(DesktopWrite::ProductEditor) << "SELECT 条码 FROM JBZL WHERE" << "JBZL" << "条码";
    QTest::newRow("product import") << int(DesktopWrite::ProductImport) << "DELETE FROM JBZL WHERE 条码 IN" << "JBZL" << "条码";
    QTest::newRow("customer editor") << int(DesktopWrite::CustomerEditor) << "SELECT 客户编号 FROM KH WHERE" << "KH" << "客户编号";
    QTest::newRow("customer import") << int(DesktopWrite::CustomerImport) << "DELETE FROM KH WHERE 客户编号" << "KH" << "客户编号";
    QTest::newRow("warehouse editor") << int(DesktopWrite::WarehouseEditor) << "SELECT 仓库 FROM STORE WHERE" << "STORE" << "仓库";
}

void MasterDataUploadTest::keyWrittenByTerminalAndDesktopAtOnce()
{
    QFETCH(int, desktop);
    QFETCH(QString, after);
    QFETCH(QString, table);
    QFETCH(QString, keyColumn);
    // Runs only when DbKind::Mssql is among the kinds under test.
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    DbGateway desk;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(desk, DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    DbGateway watch;
    // A second connection with desk's parameters, used only to watch for lock waits.
    QVERIFY2(watch.Open(desk.Params(), &error), qPrintable(error));
    // The key each side writes, matching the literal keys in the upload and desktop calls below.
    const QString key = table == "JBZL" ? "N1" : table == "KH" ? "K9" : "CK9";

    // uploaded and uploadOutcome are atomics because the slot polls them while the thread sets
    // them; waited is touched only on this thread.
    std::thread upload;
    std::atomic<bool> uploaded{false};
    std::atomic<int> uploadOutcome{-1};
    bool waited = false;
    // The slot runs on this thread, so the desktop call below stays paused inside it until the
    // upload finishes or blocks.
    QObject::connect(&desk, &DbGateway::CommandCompleted, &desk, [&](int, const QString &sql, const QString &) {
        // Starts the upload once, at the first statement beginning with after; once the thread
        // exists, joinable() lets later statements pass.
        if (upload.joinable() || !sql.startsWith(after))
            return;
        // The thread opens its own LoginSession from a copy of desk.Params(), so the upload runs
        // on a separate connection.
        upload = std::thread([&, params = desk.Params()] {
            LoginSession terminal;
            QString openError;
            if (terminal.Db().Open(params, &openError)) {
                terminal.PriceRight = "show";
                const MasterDataResult r =
                    table == "JBZL"  ? ApplyProductUpload(terminal, QString("N1,微波炉,,,,,199,台,,,").split(','))
                    : table == "KH" ? ApplyCustomerUpload(terminal, false, "K9,王,,王记")
                                    : ApplyWarehouseUpload(terminal, false, "CK9,A1");
                // Left at -1 if the connection failed, which fails the final comparison with
                // Written.
                uploadOutcome = int(r.outcome);
            }
            // Set on both paths so the wait loop ends even if opening failed.
            uploaded = true;
        });
        // Bounded only against a hang: one of the two comes within milliseconds.
        for (int i = 0; i < 3000 && !uploaded; ++i) {
            // An upload blocked by the desktop's open transaction can finish only after the
            // desktop goes on, so the loop returns to it; 3000 rounds of 10 ms cap the wait at 30
            // s.
            if (SomeoneWaitsForALock(watch)) {
                waited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    // Column order of both the product file and the editor values.
    const QStringList captions{"条码", "名称", "货号", "规格", "型号", "进价", "售价", "单位", "备注一", "备注二", "备注三"};
    bool saved = false;
    switch (DesktopWrite(desktop)) {
    case DesktopWrite::ProductEditor:
        // The editor saves N1 with 进价 100 and 售价 199; the upload writes N1 with 售价 199.
        saved = SaveProduct(desk, captions, "show", {"N1", "微波炉", "", "", "", "100", "199", "台", "", "", ""}, QString())
                    .outcome == ProductSaveOutcome::Saved;
        break;
    case DesktopWrite::ProductImport: {
        const QString path = dir_.filePath("products.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Tab-separated, a caption line and one product, CRLF line ends, UTF-8.
        f.write((captions.join('\t') + "\r\nN1\t微波炉\t\t\t\t100\t199\t台\r\n").toUtf8());
        f.close();
        const ProductImportResult r = ImportProducts(desk, path, captions, "show");
        // Saved only if the import finished with exactly one product.
        saved = r.outcome == ProductImportOutcome::Done && r.count == 1;
        break;
    }
    case DesktopWrite::CustomerEditor:
        saved = SaveCustomer(desk, {"K9", "王", "", "王记", "", "", "", "", "", "", "", ""}, QString(), CustomerColumns(), {})
                    .outcome == CustomerSaveOutcome::Saved;
        break;
    case DesktopWrite::CustomerImport: {
        const QString path = dir_.filePath("customers.xlsx");
        // Captions in the first row, K9 with contact 王 and company 王记 in the second, as the upload
        // has.
        QVERIFY(WriteSheet(path, {CustomerColumns(), {"K9", "王", "", "王记"}}));
        const CustomerImportResult r = ImportCustomers(desk, path, CustomerColumns());
        saved = r.Ok() && r.imported == 1;
        break;
    }
    case DesktopWrite::WarehouseEditor:
        saved = SaveWarehouse(desk, QString(), "CK9", "A1", QString()).outcome == WarehouseSaveOutcome::Saved;
        break;
    }
    // Fails if no desktop statement began with after, so no upload ran.
    QVERIFY2(upload.joinable(), "the desktop never ran the statement the upload waits for");
    // Joined before further checks, so a failed check never leaves a joinable std::thread, whose
    // destruction would call std::terminate.
    upload.join();
    // Either order passes; the line only records whether the upload had to wait.
    qInfo() << (waited ? "the upload waited for the desktop" : "the upload did not wait");
    QVERIFY(saved);
    QCOMPARE(uploadOutcome.load(), int(MasterDataResult::Written));
    // Whatever the order, the key ends with one row.
    QCOMPARE(test::DumpRows(desk, QString("SELECT COUNT(*) FROM %1 WHERE %2 = '%3'").arg(table, keyColumn, key)),
             QStringList{"1"});
}

// The import's key locks last until its transaction ends: a file of many
// thousand products must not hold one each at once, or PostgreSQL's shared
// lock table (64 a connection by default) runs out.  A batch's codes at most.
void MasterDataUploadTest::largeProductImportHoldsABatchOfKeyLocks()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    DbGateway desk;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(desk, DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    DbGateway watch;
    QVERIFY2(watch.Open(desk.Params(), &error), qPrintable(error));
    const QStringList captions{"条码", "名称", "货号", "规格", "型号", "进价", "售价", "单位", "备注一", "备注二", "备注三"};
    // 3000 codes, far above the 500 the check below allows at once.
    const int products = 3000;
    QString text = captions.join('\t') + "\r\n";
    // Codes P0 to P2999, %1 filling both code and name, with 进价 1 and 售价 2.
    for (int i = 0; i < products; ++i)
        text += QString("P%1\t品%1\t\t\t\t1\t2\t台\r\n").arg(i);
    const QString path = dir_.filePath("many.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    f.close();
    int most = 0;
    // After each INSERT INTO JBZL, watch counts the advisory locks of this database and keeps the
    // highest count seen during the import.
    QObject::connect(&desk, &DbGateway::CommandCompleted, &desk, [&](int, const QString &sql, const QString &) {
        if (!sql.startsWith("INSERT INTO JBZL"))
            return;
        DbResult r = watch.Exec("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' "
                                "AND database = (SELECT oid FROM pg_database WHERE datname = current_database())");
        if (r.Ok() && r.Next())
            most = std::max(most, r.Value(0).toInt());
    });
    const ProductImportResult r = ImportProducts(desk, path, captions, "show");
    QCOMPARE(int(r.outcome), int(ProductImportOutcome::Done));
    QCOMPARE(r.count, products);
    // Each code stored once: 3000 rows and 3000 distinct 条码.
    QCOMPARE(test::DumpRows(desk, "SELECT COUNT(*), COUNT(DISTINCT 条码) FROM JBZL"),
             QStringList{QString("%1|%1").arg(products)});
    // Above 0 shows the import takes advisory locks; at most 500 shows they do not pile up for all
    // 3000 codes.
    QVERIFY2(most > 0 && most <= 500, qPrintable(QString("advisory locks held at once: %1").arg(most)));
}

// Runs without a GUI: QTEST_GUILESS_MAIN creates a QCoreApplication.
QTEST_GUILESS_MAIN(MasterDataUploadTest)
#include "test_master_data_upload.moc"
