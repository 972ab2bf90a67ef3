// The handheld file import without a window: GBK fixture files of every kind
// on both databases, what each line writes and logs, lines that cannot apply,
// the same tables as line by line, a database that fails in the middle of a
// file, a file imported twice, a file the handheld wrote on after an import,
// and two servers importing one file at once.
#include "commit_cut_proxy.h"
#include "core/gbk.h"
#include "core/session.h"
#include "db/gateway.h"
#include "documents/document_posting.h"
#include "documents/line_set_posting.h"
#include "exchange/handheld_file_import.h"
#include "terminal/master_data_upload.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QSqlRecord>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace vkt;

namespace
{

// The product seeded in every database copy; most fixture lines refer to it.
const QString kBarcode = QStringLiteral("6901234567890");
// The name every import here asks for. fileLookup shows that a file on disk named with a
// lower-case .txt answers to it too.
const QString kName = QStringLiteral("未传.TXT");

// Adapts ApplyProductUpload to the callback the import takes: any outcome but Failed counts as
// taken, and the error is passed on.
ProductUploadOutcome Products(LoginSession &s, const QStringList &values)
{
    const MasterDataResult r = ApplyProductUpload(s, values);
    return {r.outcome != MasterDataResult::Failed, r.error};
}

// Rows come back as strings with their columns joined by '|', and NULL appears as the word NULL;
// every expected row below is written that way.
QStringList Dump(DbGateway &db, const QString &sql)
{
    return test::DumpRows(db, sql);
}

// The lines written as GBK, each followed by eol.
void WriteFile(const QString &path, const QStringList &lines, const QString &eol)
{
    // Every line gets eol, the last one too, so the files end with a break. QVERIFY in this void
    // helper returns only from the helper, and the caller goes on.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const QString &l : lines)
        f.write(ToGbk(l + eol));
}

// A fresh database with the product 6901234567890 (进价 3, 售价 5), copied
// for every case.
test::SeededDatabases &Seeded()
{
    // Seeded once per process. Each OpenCopy starts from a copy of it, so no case sees another
    // case's rows.
    static test::SeededDatabases seeded{
        {QStringLiteral("INSERT INTO JBZL (条码, 名称, 型号, 进价, 售价) VALUES ('%1', 'Pen', 'M1', 3, 5)").arg(kBarcode)}};
    return seeded;
}

// A session on such a database.
bool OpenSession(LoginSession &s, DbKind kind, const QString &, QString *error)
{
    s.PriceRight = QStringLiteral("show");
    s.ColumnCaptions = ProductColumns();
    if (Seeded().OpenCopy(s.Db(), kind))
        return true;
    *error = QStringLiteral("cannot copy the seeded database");
    return false;
}

// Ordered by 编号, so the rows come in the order the lines posted.
const char *kRkRows = "SELECT 条码, 编码, 入库数量, 入库仓库, 入库单据, 入库时间, 员工编号 FROM RK ORDER BY 编号";
// Stock rows in barcode order, then warehouse order. The last three columns are in, out and stock,
// so CK1|6|0|6 means six in, none out, six left.
const char *kKcRows = "SELECT 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 条码, 仓库";

} // namespace

class HandheldFileImportTest : public QObject
{
    Q_OBJECT
  private slots:
    void lines_data();
    void lines();
    void kinds_data();
    void kinds();
    void fileLookup();
    void sameAsLineByLine_data();
    void sameAsLineByLine();
    void failureLeavesEveryTable_data();
    void failureLeavesEveryTable();
    void earlierStopResumes();
    void serverStoppedMidFile();
    void commitAnswerLost_data();
    void commitAnswerLost();
    void importedTwiceAsks_data();
    void importedTwiceAsks();
    void grownFile_data();
    void grownFile();
    void importedElsewhere_data();
    void importedElsewhere();
    void importsWaitForEachOther();

  private:
    QTemporaryDir dir_;
};

void HandheldFileImportTest::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // SplitHandheldLines takes CR LF, a lone CR and a lone LF each as one break. A break at the
    // end adds no empty line, but a line between two breaks is kept even when empty.
    QTest::newRow("CR LF") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("CR") << "a\rb" << QStringList{"a", "b"};
    QTest::newRow("LF, empty line kept") << "a\n\nb\n" << QStringList{"a", "", "b"};
    // CR LF followed by CR counts as two breaks, so a\r\n\rb gives a, an empty line, then b.
    QTest::newRow("mixed") << "a\r\n\rb\nc" << QStringList{"a", "", "b", "c"};
    QTest::newRow("empty") << "" << QStringList{};
    // A text that is only a break still has one line, the empty one, while an empty text has none.
    QTest::newRow("only a break") << "\r\n" << QStringList{""};
}

void HandheldFileImportTest::lines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(SplitHandheldLines(text), lines);
}

void HandheldFileImportTest::kinds_data()
{
    // Every row below gives all columns but kind, which test::KindRows supplies; kinds() casts it
    // to DbKind.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("eol");
    QTest::addColumn<QStringList>("file");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("logs"); // lines the log must hold
    QTest::addColumn<QString>("status");

    // An inbound record: the head RK-document-warehouse, then, after the bar, the barcode,
    // quantity, time and staff number.
    const QString rk = QStringLiteral("RK-DH1-CK1|") + kBarcode + QStringLiteral(",2,2024/05/01 10:00:00,01");
    // What the record posts: the barcode also as the code, quantity 2 into CK1 under DH1, the time
    // with dashes for slashes, and staff 01.
    const QString rkRow = kBarcode + "|" + kBarcode + "|2|CK1|DH1|2024-05-01 10:00:00|01";
    for (const char *eol : {"\r\n", "\r", "\n"}) {
        const QString e = QString::fromLatin1(eol);
        const QString name = e == "\r\n" ? "CR LF" : e == "\r" ? "CR" : "LF";
        // Each of the three break styles must give the same three rows and the same count.
        test::KindRows("three inbound lines, " + name, e, QStringList{rk, rk, rk}, QString(kRkRows),
                       QStringList{rkRow, rkRow, rkRow}, QStringList{rk}, QString("未传.TXT 导入完成（3条）"));
    }
    // The fields end at a second bar: what follows it is no field.
    test::KindRows("fields end at a second bar", QString("\r\n"), QStringList{rk + "|junk,9"}, QString(kRkRows),
                   QStringList{rkRow}, QStringList{}, QString("未传.TXT 导入完成（1条）"));
    // Three lines of 2 make CK1's stock 6, with nothing out.
    test::KindRows("stock raised by 6", QString("\r\n"), QStringList{rk, rk, rk}, QString(kKcRows),
                   QStringList{kBarcode + "|CK1|6|0|6"}, QStringList{}, QString("未传.TXT 导入完成（3条）"));
    // The seventh field cuts the product code; the barcode rule plays no part.
    const QString code = "SELECT 编码 FROM RK";
    const QString head = "RK-DH1-CK1|" + kBarcode + ",2,2024/05/01 10:00:00,01,,,";
    // A seventh field that is a positive whole number keeps that many leading characters of the
    // barcode as the code, so 8 gives 69012345. The value 20 is longer than the barcode and keeps
    // it whole, while 8x and -3 are ignored.
    test::KindRows("seventh field 8", QString("\r\n"), QStringList{head + "8"}, code, QStringList{"69012345"},
                   QStringList{}, QString("未传.TXT 导入完成（1条）"));
    test::KindRows("seventh field 20", QString("\r\n"), QStringList{head + "20"}, code, QStringList{kBarcode},
                   QStringList{}, QString("未传.TXT 导入完成（1条）"));
    test::KindRows("seventh field text", QString("\r\n"), QStringList{head + "8x"}, code, QStringList{kBarcode},
                   QStringList{}, QString("未传.TXT 导入完成（1条）"));
    test::KindRows("seventh field negative", QString("\r\n"), QStringList{head + "-3"}, code, QStringList{kBarcode},
                   QStringList{}, QString("未传.TXT 导入完成（1条）"));
    // A quantity that is not purely numeric is posted as 1, and a hint line says so.
    const QString rk2a = "RK-DH1-CK1|" + kBarcode + ",2a,2024/05/01 10:00:00,01";
    test::KindRows("quantity 2a", QString("\n"), QStringList{rk2a}, QString("SELECT 入库数量 FROM RK"),
                   QStringList{"1"}, QStringList{rk2a, "提示|入库数量 2a 不是纯数值,已自动改为 1"},
                   QString("未传.TXT 导入完成（1条）"));
    // Outbound: customer and price rules, and the low-stock line.
    const QString ck = "SELECT 条码, 编码, 出库数量, 售价, 出库仓库, 出库单据, 客户编号, 出库时间 FROM CK";
    // %1 is the price and %2 the customer, filled in by each case.
    const QString ckRow = kBarcode + "|" + kBarcode + "|1|%1|CK1|单2|%2|2024-05-01 10:00:00";
    // With no customer in the head the customer is 普通客户, and an empty price takes the product's
    // sale price 5. CK1 holds nothing, so the low-stock hint is logged.
    test::KindRows("outbound without customer, empty price", QString("\r\n"),
                   QStringList{"CK-单2-CK1|" + kBarcode + ",1,2024/05/01 10:00:00,01,,"}, ck,
                   QStringList{ckRow.arg("5", "普通客户")},
                   QStringList{"提示|在仓库CK1里边，条码" + kBarcode + "库存不足"},
                   QString("未传.TXT 导入完成（1条）"));
    // A price of 0 is kept, not replaced by the sale price.
    test::KindRows("outbound price 0", QString("\r\n"),
                   QStringList{"CK-单2-CK1|" + kBarcode + ",1,2024/05/01 10:00:00,01,0,"}, ck,
                   QStringList{ckRow.arg("0", "普通客户")}, QStringList{}, QString("未传.TXT 导入完成（1条）"));
    // The fourth head item is the customer, K7. With the price empty, a sixth field of 0 makes the
    // price 0.
    test::KindRows("outbound empty price, sixth field 0", QString("\r\n"),
                   QStringList{"CK-单2-CK1-K7|" + kBarcode + ",1,2024/05/01 10:00:00,01,,0"}, ck,
                   QStringList{ckRow.arg("0", "K7")}, QStringList{}, QString("未传.TXT 导入完成（1条）"));
    // A customer of only blanks counts as none, and the price 8.5 is kept.
    test::KindRows("outbound customer of blanks", QString("\r\n"),
                   QStringList{"CK-单2-CK1-   |" + kBarcode + ",1,2024/05/01 10:00:00,01,8.5,"}, ck,
                   QStringList{ckRow.arg("8.5", "普通客户")}, QStringList{}, QString("未传.TXT 导入完成（1条）"));
    // The inbound of 2 comes first, so the outbound of 1 leaves 1 in stock and no hint is logged.
    test::KindRows("outbound after stock in: no low-stock line", QString("\r\n"),
                   QStringList{rk, "CK-单2-CK1|" + kBarcode + ",1,2024/05/01 10:00:00,01,,"}, QString(kKcRows),
                   QStringList{kBarcode + "|CK1|2|1|1"}, QStringList{}, QString("未传.TXT 导入完成（2条）"));
    // Products.
    const QString jbzl = "SELECT 条码, 名称, 型号, 进价, 售价, 单位 FROM JBZL ORDER BY 条码";
    // The new product N1 gets sale price 9, and purchase price x becomes 0 with a hint. Its empty
    // text fields are stored as three blanks, while the seeded product's unit stays NULL.
    test::KindRows("new product, blanks and purchase price x", QString("\r\n"), QStringList{"UD|N1,新品,,,,x,9,,,,"},
                   jbzl, QStringList{kBarcode + "|Pen|M1|3|5|NULL", "N1|新品|   |0|9|   "},
                   QStringList{"提示|进价 x 不是纯数值,已自动改为 0"}, QString("未传.TXT 导入完成（1条）"));
    // A product record holding only a known barcode does not stop the next line from posting.
    test::KindRows("known product, only its barcode, then a line", QString("\r\n"),
                   QStringList{"UD|" + kBarcode + ",,,,,,,,,,", rk}, QString(kRkRows) + "", QStringList{rkRow},
                   QStringList{}, QString("未传.TXT 导入完成（2条）"));
    // Empty fields leave the known product's values as they were.
    test::KindRows("known product unchanged", QString("\r\n"), QStringList{"UD|" + kBarcode + ",,,,,,,,,,"}, jbzl,
                   QStringList{kBarcode + "|Pen|M1|3|5|NULL"}, QStringList{}, QString("未传.TXT 导入完成（1条）"));
    // Order check, stocktake, transfer.
    test::KindRows("check on a missing order line", QString("\r\n"),
                   QStringList{"YD-OD1|" + kBarcode + ",3,2024/05/01 10:00:00,01"},
                   QString("SELECT 条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号 FROM YD"),
                   QStringList{kBarcode + "|0|3|2024-05-01 10:00:00|OD1|01"}, QStringList{},
                   QString("未传.TXT 导入完成（1条）"));
    // The second stocktake quantity x becomes 1 and adds to the first, so 4 + 1 = 5.
    test::KindRows("stocktake twice", QString("\r\n"),
                   QStringList{"PD-P1-CK1|" + kBarcode + ",4,2024/05/01 10:00:00,01",
                               "PD-P1-CK1|" + kBarcode + ",x,2024/05/01 10:00:00,01"},
                   QString("SELECT 条码, 盘点库存, 仓库 FROM PDTJ"), QStringList{kBarcode + "|5|CK1"},
                   QStringList{"提示|盘点数量 x 不是纯数值,已自动改为 1"}, QString("未传.TXT 导入完成（2条）"));
    // A transfer of 2 moves only stock: CK1 goes to -2 and CK2 to 2, with the in and out columns
    // untouched.
    test::KindRows("transfer", QString("\r\n"), QStringList{"YK-Y1-CK1-CK2|" + kBarcode + ",2,2024/05/01 10:00:00,01"},
                   QString(kKcRows), QStringList{kBarcode + "|CK1|0|0|-2", kBarcode + "|CK2|0|0|2"}, QStringList{},
                   QString("未传.TXT 导入完成（1条）"));
    // Lines that change nothing are logged and counted.
    test::KindRows("PS, empty, customer and warehouse lines", QString("\r\n"),
                   QStringList{"PS|abc", "", "UDKH|K1,张三,,某公司", "UDStore|CK9,地址", "no bar at all"},
                   QString("SELECT (SELECT COUNT(*) FROM KH) + (SELECT COUNT(*) FROM STORE)"), QStringList{"1"},
                   QStringList{"PS|abc", "", "UDKH|K1,张三,,某公司", "UDStore|CK9,地址"},
                   QString("未传.TXT 导入完成（5条）"));
    // A record that lacks what its kind needs is skipped; the rest apply.
    test::KindRows("inbound with only a barcode", QString("\r\n"), QStringList{"RK-DH1-CK1|" + kBarcode, rk},
                   QString(kRkRows), QStringList{rkRow},
                   QStringList{"Warn|未传.TXT 第1条未导入（缺少第3个字段）：RK-DH1-CK1|" + kBarcode},
                   QString("未传.TXT 导入完成（2条），其中1条未导入（见通信日志）"));
    // The head lacks its fourth item, so the line is skipped with a Warn, and only the inbound of
    // 2 reaches the stock.
    test::KindRows(
        "outbound head without warehouse", QString("\r\n"),
        QStringList{"CK-单2|" + kBarcode + ",1,2024/05/01 10:00:00,01,,", rk}, QString(kKcRows),
        QStringList{kBarcode + "|CK1|2|0|2"},
        QStringList{"Warn|未传.TXT 第1条未导入（记录头缺少第4项）：CK-单2|" + kBarcode + ",1,2024/05/01 10:00:00,01,,"},
        QString("未传.TXT 导入完成（2条），其中1条未导入（见通信日志）"));
    // Quotes in head and field values are stored as they are.
    test::KindRows("quote in a value", QString("\r\n"),
                   QStringList{"RK-D'1-CK1|" + kBarcode + ",1,2024/05/01 10:00:00,O'Neil"},
                   QString("SELECT 入库单据, 员工编号 FROM RK"), QStringList{"D'1|O'Neil"}, QStringList{},
                   QString("未传.TXT 导入完成（1条）"));
}

void HandheldFileImportTest::kinds()
{
    QFETCH(int, kind);
    QFETCH(QString, eol);
    QFETCH(QStringList, file);
    QFETCH(QString, query);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, logs);
    QFETCH(QString, status);
    // Each row gets its own session on a fresh copy and its own temporary drive.
    LoginSession s;
    QString error;
    QVERIFY2(OpenSession(s, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QTemporaryDir drive;
    WriteFile(QDir(drive.path()).filePath(kName), file, eol);

    HandheldFileImport run(s, drive.path(), kName, Products);
    QCOMPARE(run.RunToEnd(), HandheldFileImport::Outcome::Done);
    QCOMPARE(run.StatusText(), status);
    QCOMPARE(Dump(s.Db(), query), rows);
    // Each expected log line may appear anywhere in the log.
    for (const QString &l : logs)
        QVERIFY2(s.Log().Lines().contains(l), qPrintable(l + "\nnot in:\n" + s.Log().Lines().join('\n')));
    // Every line of the file is in the log, in order, before what it caused.
    qsizetype at = -1;
    // The search starts one past the last match, so three identical lines need three separate log
    // entries, in order.
    for (const QString &l : file) {
        at = s.Log().Lines().indexOf(l, at + 1);
        QVERIFY2(at >= 0, qPrintable(l));
    }
    // One HHFILE row per import, with LineCount and LinesDone both equal to the file's line count,
    // e.g. 3|3 for three lines.
    QCOMPARE(Dump(s.Db(), "SELECT FileName, LineCount, LinesDone FROM HHFILE"),
             QStringList{kName + "|" + QString::number(file.size()) + "|" + QString::number(file.size())});
}

void HandheldFileImportTest::fileLookup()
{
    // The file on disk is named with a lower-case .txt.
    QTemporaryDir drive;
    WriteFile(QDir(drive.path()).filePath("未传.txt"), {"PS|a"}, "\r\n");
    // Returns the real path for the .TXT name, and an empty string for an absent file or an empty
    // folder.
    QCOMPARE(FindHandheldFile(drive.path(), kName), QDir(drive.path()).filePath("未传.txt"));
    QCOMPARE(FindHandheldFile(drive.path(), "进销存.TXT"), QString());
    QCOMPARE(FindHandheldFile(QString(), kName), QString());

    // The import opens the file under its stored name; an empty file is not
    // logged and leaves the status alone; a missing one says why.
    LoginSession s;
    QString error;
    QVERIFY2(OpenSession(s, DbKind::Access, dir_.path(), &error), qPrintable(error));
    // The import finds the lower-case file, and its status names the file as it was asked for.
    HandheldFileImport lower(s, drive.path(), kName, Products);
    QCOMPARE(lower.RunToEnd(), HandheldFileImport::Outcome::Done);
    QCOMPARE(lower.StatusText(), QString("未传.TXT 导入完成（1条）"));
    // WriteFile with no lines leaves a file of zero bytes.
    WriteFile(QDir(drive.path()).filePath("进销存.TXT"), {}, "\r\n");
    // This count must hold through the empty, missing and blank-folder runs, because none of them
    // logs.
    const int logged = s.Log().Count();
    HandheldFileImport empty(s, drive.path(), "进销存.TXT", Products);
    QCOMPARE(empty.RunToEnd(), HandheldFileImport::Outcome::Empty);
    QCOMPARE(empty.StatusText(), QString());
    QCOMPARE(s.Log().Count(), logged);
    HandheldFileImport missing(s, drive.path(), "基本资料.TXT", Products);
    QCOMPARE(missing.RunToEnd(), HandheldFileImport::Outcome::Unreadable);
    // error() says why the file could not be read, and the status begins with the name followed by
    // 无法读取：.
    QVERIFY(!missing.error().isEmpty());
    QVERIFY(missing.StatusText().startsWith("基本资料.TXT 无法读取："));
    // A folder of blanks counts as no folder.
    HandheldFileImport noFolder(s, "  ", kName, Products);
    QCOMPARE(noFolder.RunToEnd(), HandheldFileImport::Outcome::NoFolder);
    QCOMPARE(s.Log().Count(), logged);

    // Postings refused for want of their unique indexes: nothing is taken.
    WriteFile(QDir(drive.path()).filePath("基本资料.TXT"), {"RK-D-CK1|" + kBarcode + ",1,t,01"}, "\r\n");
    // With PostingRefusal set on the session the run fails: the status names the index, and RK
    // stays empty.
    s.PostingRefusal = "KC (条码, 仓库): duplicate keys";
    HandheldFileImport refused(s, drive.path(), "基本资料.TXT", Products);
    QCOMPARE(refused.RunToEnd(), HandheldFileImport::Outcome::Failed);
    QVERIFY2(refused.StatusText().contains("KC (条码, 仓库)"), qPrintable(refused.StatusText()));
    QCOMPARE(Dump(s.Db(), "SELECT COUNT(*) FROM RK"), QStringList{"0"});
    s.PostingRefusal.clear();
}

namespace
{

// Every table a file writes, figures in full.
QStringList DumpAll(DbGateway &db)
{
    return test::DumpExact(db, test::PostingTableQueries() +
                                   QStringList{"SELECT 条码, 名称, 型号, 进价, 售价, 单位 FROM JBZL ORDER BY 条码"});
}

// A drive of every kind: runs of one kind, kinds between, keys again, product
// records that change the next lines' prices, hints, skipped lines.
QStringList MixedFile()
{
    // Every data line shares this time and the commas around it.
    const QString t = ",2024/05/01 10:00:00,";
    const QString b = kBarcode;
    // Twenty-four lines. Each copy has two skipped lines, the inbound with only a barcode and the
    // outbound whose head lacks a warehouse, so n copies report 2n not imported. The second N1
    // product record raises N1's sale price from 9.9 to 19.9 before the next N1 outbound, which
    // has an empty price.
    return {
        "UD|N1,新品,,,,2.5,9.9,,,,",
        "RK-DH1-CK1|" + b + ",0.1" + t + "01",
        "RK-DH1-CK1|" + b + ",0.2" + t + "01",
        "RK-DH1-CK2|N1,3" + t + "02",
        "RK-DH1-CK1|" + b + ",x" + t + "01",
        "PS|x",
        "CK-单1-CK1|" + b + ",0.7" + t + "01,,",
        "CK-单1-CK2|N1,5" + t + "01,8.5,",
        "",
        "CK-单2-CK1-K7|" + b + ",1" + t + "01,,0",
        "CK-单1-CK9|" + b + ",0.3" + t + "01,x,",
        "RK-DH2-CK1|" + b + ",1" + t + "01",
        "UD|N1,新品,,,,2.5,19.9,,,,",
        "CK-单1-CK2|N1,1" + t + "01,,",
        "PD-P1-CK1|" + b + ",4" + t + "01",
        "PD-P1-CK1|" + b + ",0.3" + t + "01",
        "PD-P1-CK3|N1,x" + t + "01",
        "YD-OD1|" + b + ",3" + t + "01",
        "YD-OD1|" + b + ",x" + t + "02",
        "YK-Y1-CK1-CK2|" + b + ",2" + t + "01",
        "YK-Y1-CK2-CK1|N1,0.5" + t + "01",
        "RK-DH1-CK1|" + b,
        "CK-单3|" + b + ",1" + t + "01,,",
        "RK-DH3-CK1|" + b + ",1" + t + "01,,,8",
    };
}

QStringList Hints(const CommLog &log)
{
    // Only the hint lines, in log order; the other log lines are not compared.
    QStringList out;
    for (const QString &l : log.Lines())
        if (l.startsWith("提示|"))
            out << l;
    return out;
}

} // namespace

void HandheldFileImportTest::sameAsLineByLine_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("times");
    test::KindRows("once", 1);
    // The second row repeats MixedFile 40 times, 960 lines.
    test::KindRows("keys over statement chunks", 40);
}

// The file posted set-based leaves every table as the same lines applied one
// by one (the path before it, and the terminals' upload), figures to the
// bit, with the same hints in the same order.
void HandheldFileImportTest::sameAsLineByLine()
{
    QFETCH(int, kind);
    QFETCH(int, times);
    // MixedFile repeated times over, so the same keys recur throughout the file.
    QStringList file;
    for (int i = 0; i < times; ++i)
        file << MixedFile();
    // Two sessions, each on its own copy: set runs the file import, and one gets the lines one at
    // a time.
    LoginSession set, one;
    QString error;
    QTemporaryDir a, b;
    QVERIFY2(OpenSession(set, DbKind(kind), a.path(), &error), qPrintable(error));
    QVERIFY2(OpenSession(one, DbKind(kind), b.path(), &error), qPrintable(error));
    QTemporaryDir drive;
    WriteFile(QDir(drive.path()).filePath(kName), file, "\r\n");

    HandheldFileImport run(set, drive.path(), kName, Products);
    QCOMPARE(run.RunToEnd(), HandheldFileImport::Outcome::Done);
    {
        DbTransaction tx(one.Db());
        for (const QString &line : file) {
            // A line may be skipped but must not fail.
            const HandheldLineResult r = ApplyHandheldLine(one, line, Products);
            QVERIFY2(r.outcome != HandheldLineResult::Failed, qPrintable(r.reason));
        }
        QVERIFY(tx.Commit());
    }
    QCOMPARE(DumpAll(set.Db()), DumpAll(one.Db()));
    QCOMPARE(Hints(set.Log()), Hints(one.Log()));
    // With 24 lines and 2 skipped per copy, 40 copies report 960 lines, 80 of them not imported.
    QCOMPARE(run.StatusText(), QString("未传.TXT 导入完成（%1条），其中%2条未导入（见通信日志）")
                                   .arg(file.size())
                                   .arg(2 * times));
}

void HandheldFileImportTest::failureLeavesEveryTable_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("lines");
    test::KindRows("second of three", 3);
    test::KindRows("last of many", 1000);
}

// A line the database refuses, here the last: nothing of the file stays,
// the message names the line, and the next run takes every line once.
void HandheldFileImportTest::failureLeavesEveryTable()
{
    QFETCH(int, kind);
    QFETCH(int, lines);
    LoginSession s;
    QString error;
    QVERIFY2(OpenSession(s, DbKind(kind), dir_.path(), &error), qPrintable(error));
    DbGateway &db = s.Db();
    // The stock row of warehouse BAD is refused, after the RK lines went in.
    QVERIFY(test::RunStatements(db, test::FailTrigger(DbKind(kind), "KC", "INSERT", "NEW.仓库 = 'BAD'")));
    // %1 is the warehouse, CK1 or BAD; every such line brings in 2.
    const QString line = "RK-DH1-%1|" + kBarcode + ",2,2024/05/01 10:00:00,01";
    // For a thousand lines: MixedFile's 24 lines, padded with CK1 inbounds to 999, then the BAD
    // line as the thousandth.
    QStringList file = MixedFile().mid(0, lines - 1);
    while (file.size() < lines - 1)
        file << line.arg("CK1");
    file << line.arg("BAD");
    // Three lines replace that with CK1, BAD, CK1, so the refused line is in the middle.
    if (lines == 3)
        file = {line.arg("CK1"), line.arg("BAD"), line.arg("CK1")};
    // The one-based number of the BAD line: 2 for three lines, 1000 for a thousand.
    const int bad = int(file.indexOf(line.arg("BAD"))) + 1;
    QTemporaryDir drive;
    WriteFile(QDir(drive.path()).filePath(kName), file, "\r\n");
    // The snapshot includes the HHFILE count, so a failed run must leave no file row either.
    const QStringList before = DumpAll(db) + Dump(db, "SELECT COUNT(*) FROM HHFILE");

    HandheldFileImport first(s, drive.path(), kName, Products);
    QCOMPARE(first.RunToEnd(), HandheldFileImport::Outcome::Failed);
    QCOMPARE(first.failedLine(), bad);
    QVERIFY2(first.StatusText().startsWith(QString("未传.TXT 第%1条导入失败，已停止：").arg(bad)),
             qPrintable(first.StatusText()));
    // The failed run must not leave its transaction open.
    QVERIFY(!db.InTransaction());
    QCOMPARE(DumpAll(db) + Dump(db, "SELECT COUNT(*) FROM HHFILE"), before);

    QVERIFY(test::RunStatements(db, {DbKind(kind) == DbKind::Access ? "DROP TRIGGER injected_failure"
                                                                    : "DROP TRIGGER injected_failure ON KC"}));
    // With the trigger gone, every line posts once, BAD included, and the file row records all
    // lines as done.
    HandheldFileImport again(s, drive.path(), kName, Products);
    QCOMPARE(again.RunToEnd(), HandheldFileImport::Outcome::Done);
    QCOMPARE(Dump(db, "SELECT COUNT(*) FROM RK WHERE 入库仓库 = 'BAD'"), QStringList{"1"});
    QCOMPARE(Dump(db, "SELECT COUNT(*) FROM HHFILE WHERE LinesDone = " + QString::number(lines)), QStringList{"1"});
    // For three lines the order and the stock can be read exactly: CK1 has two inbounds of 2, so
    // 4. For a thousand lines the sums are compared within 1e-6, because MixedFile quantities such
    // as 0.1 are fractional.
    if (lines == 3) {
        QCOMPARE(Dump(db, "SELECT 入库仓库 FROM RK ORDER BY 编号"), QStringList({"CK1", "BAD", "CK1"}));
        QCOMPARE(Dump(db, kKcRows), QStringList({kBarcode + "|BAD|2|0|2", kBarcode + "|CK1|4|0|4"}));
    } else {
        // Every line once: the stock of CK1 against its lines.
        QCOMPARE(test::DumpRows(db, "SELECT CASE WHEN ABS(入库数量 - (SELECT SUM(入库数量) FROM RK WHERE 编码 = ? AND 入库仓库 = "
                          "'CK1')) < 1e-6 THEN 'once' ELSE 'off' END FROM KC WHERE 条码 = ? AND 仓库 = 'CK1'",
                      {kBarcode, kBarcode}),
                 QStringList{"once"});
    }
}

// A run an older version stopped after a committed line goes on after it.
void HandheldFileImportTest::earlierStopResumes()
{
    LoginSession s;
    QString error;
    QVERIFY2(OpenSession(s, DbKind::Access, dir_.path(), &error), qPrintable(error));
    const QString line = "RK-DH%1-CK1|" + kBarcode + ",2,2024/05/01 10:00:00,01";
    QTemporaryDir drive;
    const QString path = QDir(drive.path()).filePath(kName);
    // Three inbounds, DH1 to DH3, of 2 each.
    WriteFile(path, {line.arg(1), line.arg(2), line.arg(3)}, "\r\n");
    const HandheldFile read = ReadHandheldFile(path);
    QVERIFY(read.ok);
    QVERIFY(s.Db()
                .Exec("INSERT INTO HHFILE (FileName, FileSize, Sha256, ImportTime, LineCount, LinesDone, LinesApplied) "
                      "VALUES (?, ?, ?, '2024-05-01 10:00:00', 3, 1, 1)",
                      {kName, read.size, read.sha256})
                .Ok());
    HandheldFileImport run(s, drive.path(), kName, Products);
    QCOMPARE(run.RunToEnd(), HandheldFileImport::Outcome::Done);
    // Only DH2 and DH3 post, because the run starts after the line the row records as done.
    QCOMPARE(Dump(s.Db(), "SELECT 入库单据 FROM RK ORDER BY 编号"), QStringList({"DH2", "DH3"}));
    QVERIFY(s.Log().Lines().contains("Warn|未传.TXT 上次导入到第1条停止，从第2条继续"));
    // Still one row, now with all three lines done and applied: the row was updated, not added.
    QCOMPARE(Dump(s.Db(), "SELECT COUNT(*), MAX(LinesDone), MAX(LinesApplied) FROM HHFILE"), QStringList{"1|3|3"});
}

// The PostgreSQL server stops in the middle of a file: nothing of it stays,
// and after the restart the next run takes every line once.
void HandheldFileImportTest::serverStoppedMidFile()
{
    test::PgServer &pg = test::SharedPgServer();
    if (!pg.Available())
        QSKIP("PostgreSQL is not installed");
    LoginSession s;
    QString error;
    // The session on which the server will be stopped.
    QVERIFY2(OpenSession(s, DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    QStringList lines;
    // Five inbounds of 1, DH1 to DH5.
    for (int i = 1; i <= 5; ++i)
        lines << QStringLiteral("RK-DH%1-CK1|%2,1,2024/05/01 10:00:00,01").arg(i).arg(kBarcode);
    QTemporaryDir drive;
    WriteFile(QDir(drive.path()).filePath(kName), lines, "\r\n");

    HandheldFileImport run(s, drive.path(), kName, Products);
    bool stopped = false;
    // The handler runs during RunToEnd. Once the status reports three lines it stops the server,
    // so the failure comes in the middle of the file.
    connect(&run, &HandheldFileImport::StatusChanged, this, [&](const QString &text) {
        if (text.endsWith(QStringLiteral("条数： 3")))
            stopped = pg.Stop();
    });
    QCOMPARE(run.RunToEnd(), HandheldFileImport::Outcome::Failed);
    QVERIFY(stopped);
    // Whatever the error, the status starts with the file name.
    QVERIFY2(run.StatusText().startsWith("未传.TXT "), qPrintable(run.StatusText()));
    QVERIFY(pg.Start());
    // The session's connection went down with the server and must be reopened before the checks.
    QVERIFY2(s.Db().Reopen(&error), qPrintable(error));
    QCOMPARE(Dump(s.Db(), "SELECT COUNT(*) FROM RK"), QStringList{"0"});
    QCOMPARE(Dump(s.Db(), "SELECT COUNT(*) FROM HHFILE"), QStringList{"0"});

    HandheldFileImport again(s, drive.path(), kName, Products);
    QCOMPARE(again.RunToEnd(), HandheldFileImport::Outcome::Done);
    QCOMPARE(Dump(s.Db(), "SELECT 入库单据 FROM RK ORDER BY 编号"), QStringList({"DH1", "DH2", "DH3", "DH4", "DH5"}));
    // Five lines of 1 each: CK1 has 5 in, 0 out, 5 left.
    QCOMPARE(Dump(s.Db(), kKcRows), QStringList{kBarcode + "|CK1|5|0|5"});

    // The whole file again: asked, declined, nothing changes.
    QStringList asked;
    HandheldFileImport third(s, drive.path(), kName, Products);
    // AskAgain answers the question the import puts for content it has already imported; false
    // declines.
    third.AskAgain = [&](const QString &q) {
        asked << q;
        return false;
    };
    QCOMPARE(third.RunToEnd(), HandheldFileImport::Outcome::Declined);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(Dump(s.Db(), kKcRows), QStringList{kBarcode + "|CK1|5|0|5"});
}

// PostgreSQL: the import's connection goes at its COMMIT.  The status says
// "导入失败" only when nothing stands, and the lines are never posted twice.
void HandheldFileImportTest::commitAnswerLost_data()
{
    QTest::addColumn<bool>("reachesServer"); // the COMMIT gets to the server, which commits
    QTest::addColumn<bool>("serverAfter");   // the server can be asked afterwards
    QTest::newRow("committed, answer lost") << true << true;
    QTest::newRow("COMMIT never arrives") << false << true;
    QTest::newRow("committed, server out of reach after") << true << false;
}

void HandheldFileImportTest::commitAnswerLost()
{
    QFETCH(bool, reachesServer);
    QFETCH(bool, serverAfter);
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    LoginSession s;
    QString error;
    QVERIFY2(OpenSession(s, DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    // The proxy stands in front of the server's port and can cut the session's connection at its
    // COMMIT.
    test::CommitCutProxy proxy(s.Db().Params().port);
    DbGateway direct;
    // direct is opened with the session's parameters as they are before proxy.Open, and the RK
    // count below is read through it.
    QVERIFY2(direct.Open(s.Db().Params(), &error), qPrintable(error));
    QVERIFY2(proxy.Open(s.Db(), direct.Params(), &error), qPrintable(error));
    QStringList lines;
    for (int i = 1; i <= 3; ++i)
        lines << QStringLiteral("RK-DH%1-CK1|%2,1,2024/05/01 10:00:00,01").arg(i).arg(kBarcode);
    QTemporaryDir drive;
    WriteFile(QDir(drive.path()).filePath(kName), lines, "\r\n");
    // Sets whether the COMMIT gets through and whether the server answers afterwards.
    proxy.Arm(reachesServer, serverAfter);
    HandheldFileImport run(s, drive.path(), kName, Products);
    const HandheldFileImport::Outcome outcome = run.RunToEnd();
    // The proxy cut exactly one connection.
    QCOMPARE(proxy.cut.load(), 1);
    // All three lines committed when the COMMIT arrived, none when it did not.
    QCOMPARE(Dump(direct, "SELECT COUNT(*) FROM RK"), QStringList{reachesServer ? "3" : "0"});
    // Done only when the commit happened and could be confirmed; every other case is Failed.
    QCOMPARE(outcome, reachesServer && serverAfter ? HandheldFileImport::Outcome::Done
                                                   : HandheldFileImport::Outcome::Failed);
    // Committed but unconfirmable: the status carries CommitUnknownText and must not say 导入失败,
    // which shows only when nothing committed.
    const bool unknown = reachesServer && !serverAfter;
    QVERIFY2(run.StatusText().contains(CommitUnknownText()) == unknown, qPrintable(run.StatusText()));
    QVERIFY2(run.StatusText().contains(QStringLiteral("导入失败")) == !reachesServer, qPrintable(run.StatusText()));
}

void HandheldFileImportTest::importedTwiceAsks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("again");
    // Every test kind gets two rows, the question declined and the question accepted.
    for (DbKind k : test::TestKinds()) {
        QTest::newRow(qPrintable(DbKindName(k) + "/declined")) << int(k) << false;
        QTest::newRow(qPrintable(DbKindName(k) + "/accepted")) << int(k) << true;
    }
}

void HandheldFileImportTest::importedTwiceAsks()
{
    QFETCH(int, kind);
    QFETCH(bool, again);
    LoginSession s;
    QString error;
    QVERIFY2(OpenSession(s, DbKind(kind), dir_.path(), &error), qPrintable(error));
    const QString rk = "RK-DH1-CK1|" + kBarcode + ",2,2024/05/01 10:00:00,01";
    QTemporaryDir drive;
    WriteFile(QDir(drive.path()).filePath(kName), {rk, "PS|x"}, "\r\n");
    HandheldFileImport first(s, drive.path(), kName, Products);
    // The first import of the content must not ask; qFatal ends the test if it does.
    first.AskAgain = [](const QString &) {
        qFatal("asked on the first import");
        return false;
    };
    QCOMPARE(first.RunToEnd(), HandheldFileImport::Outcome::Done);

    // The same bytes under another name: still the same content.
    QVERIFY(QFile::copy(QDir(drive.path()).filePath(kName), QDir(drive.path()).filePath("进销存.TXT")));
    QStringList asked;
    HandheldFileImport second(s, drive.path(), "进销存.TXT", Products);
    second.AskAgain = [&](const QString &q) {
        asked << q;
        return again;
    };
    const int logged = s.Log().Count();
    QCOMPARE(second.RunToEnd(), again ? HandheldFileImport::Outcome::Done : HandheldFileImport::Outcome::Declined);
    QCOMPARE(asked.size(), 1);
    // The question names the earlier file's name and says it was imported before.
    QVERIFY2(asked.first().contains(kName) && asked.first().contains("导入过"), qPrintable(asked.first()));
    // Accepted, the file posts again, so CK1 has 2 + 2 = 4; declined, it stays at 2.
    QCOMPARE(Dump(s.Db(), kKcRows), QStringList{kBarcode + (again ? "|CK1|4|0|4" : "|CK1|2|0|2")});
    if (!again) {
        // Nothing of the file was taken: only the look-up's outcome number.
        QVERIFY(!s.Log().Lines().mid(logged).contains(rk));
        QCOMPARE(second.StatusText(), QString("进销存.TXT 未导入：内容已导入过"));
    }
    // The file stays on the drive either way.
    QVERIFY(QFile::exists(QDir(drive.path()).filePath("进销存.TXT")));
}

namespace
{

// Inbound line n: document DH<n>, into warehouse CK1 unless told.
QString Inbound(int n, const QString &warehouse = "CK1", const QString &quantity = "1")
{
    // Inbound(4) gives RK-DH4-CK1 with the seeded barcode, quantity 1 and staff 01. The
    // multi-argument arg fills warehouse, barcode and quantity in one pass.
    return QStringLiteral("RK-DH%1-%2|%3,%4,2024/05/01 10:00:00,01").arg(n).arg(warehouse, kBarcode, quantity);
}

QStringList Inbounds(int first, int last)
{
    QStringList lines;
    for (int n = first; n <= last; ++n)
        lines << Inbound(n);
    return lines;
}

// The same bytes WriteFile would write, returned so that cases can size or cut them.
QByteArray Gbk(const QStringList &lines, const QString &eol = "\r\n")
{
    QByteArray bytes;
    for (const QString &l : lines)
        bytes += ToGbk(l + eol);
    return bytes;
}

void WriteBytes(const QString &folder, const QByteArray &bytes)
{
    // Always writes the file kName in folder; Truncate lets a shorter content replace a longer
    // one.
    QFile f(QDir(folder).filePath(kName));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// What an older version left when its import of the file in folder stopped
// after line n: those lines posted, and the file's row saying so.
void OlderVersionStopped(LoginSession &s, const QString &folder, int n)
{
    const HandheldFile read = ReadHandheldFile(QDir(folder).filePath(kName));
    QVERIFY(read.ok);
    // The first n lines and the file row are committed together at the end.
    DbTransaction tx(s.Db());
    for (int i = 0; i < n; ++i)
        QCOMPARE(ApplyHandheldLine(s, read.lines.at(i), Products).outcome, HandheldLineResult::Applied);
    // LineCount is the whole file's, while LinesDone and LinesApplied are n, as a run stopped
    // after line n leaves them.
    QVERIFY(s.Db()
                .Exec("INSERT INTO HHFILE (FileName, FileSize, Sha256, ImportTime, LineCount, LinesDone, LinesApplied) "
                      "VALUES (?, ?, ?, '2024-05-01 10:00:00', ?, ?, ?)",
                      {kName, read.size, read.sha256, int(read.lines.size()), n, n})
                .Ok());
    QVERIFY(tx.Commit());
}

QStringList Documents(DbGateway &db)
{
    // The document names of RK in posting order, e.g. DH1, DH2.
    return Dump(db, "SELECT 入库单据 FROM RK ORDER BY 编号");
}

QStringList Docs(const QList<int> &numbers)
{
    QStringList docs;
    for (int n : numbers)
        docs << "DH" + QString::number(n);
    return docs;
}

} // namespace

void HandheldFileImportTest::grownFile_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<int>("stoppedAt"); // an older version stopped the earlier import there; 0: imported whole
    QTest::addColumn<QByteArray>("grown");
    QTest::addColumn<bool>("refusedFirst");     // the grown file's first run meets a refused line
    QTest::addColumn<QString>("warn");          // what the log says of the earlier import (%1 its time); empty: nothing
    QTest::addColumn<QStringList>("documents"); // RK after the grown file
    QTest::addColumn<QStringList>("stock");

    // The earlier file in most cases: DH1 to DH3, CR LF breaks, quantity 1.
    const QByteArray three = Gbk(Inbounds(1, 3));
    // %1 is used twice because in and stock are equal when nothing goes out.
    const QString kc = kBarcode + "|CK1|%1|0|%1";
    // Imported whole, then grown by two lines: only DH4 and DH5 post, and the log names the three
    // earlier lines and where the run goes on.
    test::KindRows("three lines, then five", three, 0, Gbk(Inbounds(1, 5)), false,
                   QString("Warn|未传.TXT 前3条已于 %1 导入，从第4条继续"), Docs({1, 2, 3, 4, 5}),
                   QStringList{kc.arg(5)});
    test::KindRows("LF breaks", Gbk(Inbounds(1, 3), "\n"), 0, Gbk(Inbounds(1, 5), "\n"), false,
                   QString("Warn|未传.TXT 前3条已于 %1 导入，从第4条继续"), Docs({1, 2, 3, 4, 5}),
                   QStringList{kc.arg(5)});
    // The earlier row records 2 done, so the grown file goes on at its third line.
    test::KindRows("the earlier import stopped at line 2", three, 2, Gbk(Inbounds(1, 5)), false,
                   QString("Warn|未传.TXT 前2条已于 %1 导入，从第3条继续"), Docs({1, 2, 3, 4, 5}),
                   QStringList{kc.arg(5)});
    // The grown file's last line, DH5 into BAD, is refused first. The later run then posts DH4 and
    // DH5, leaving BAD at 1 and CK1 at 4.
    test::KindRows("the grown file's first run refused", three, 0, Gbk(Inbounds(1, 4) << Inbound(5, "BAD")), true,
                   QString("Warn|未传.TXT 前3条已于 %1 导入，从第4条继续"), Docs({1, 2, 3, 4, 5}),
                   QStringList{kBarcode + "|BAD|1|0|1", kc.arg(4)});
    // Not the same file: posted whole, as before.
    test::KindRows("an earlier line changed", three, 0,
                   Gbk({Inbound(1), Inbound(2, "CK1", "2"), Inbound(3), Inbound(4)}), false, QString(),
                   Docs({1, 2, 3, 1, 2, 3, 4}), QStringList{kc.arg(8)});
    // The row above changes DH2 to quantity 2, so the grown file is other content and posts whole:
    // 3 + 5 = 8 in CK1.
    QByteArray cut = three;
    cut.chop(3); // "…,0" without "1\r\n": the earlier file ended inside its third line
    // The earlier content ends inside a line, so none of it counts as taken: the earlier 3 plus
    // the grown 4 make CK1 7, and DH1 to DH3 appear twice.
    test::KindRows("the earlier file ended inside a line", cut, 0, Gbk(Inbounds(1, 4)), false, QString(),
                   Docs({1, 2, 3, 1, 2, 3, 4}), QStringList{kc.arg(7)});
}

// A handheld writes on after its file was imported: the next import posts
// only the lines after the bytes an earlier import took (up to one of the
// file's line breaks), numbered as the file's own; the same bytes again ask
// as before, and the file grown once more goes on after the longest import.
void HandheldFileImportTest::grownFile()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, earlier);
    QFETCH(int, stoppedAt);
    QFETCH(QByteArray, grown);
    QFETCH(bool, refusedFirst);
    QFETCH(QString, warn);
    QFETCH(QStringList, documents);
    QFETCH(QStringList, stock);
    LoginSession s;
    QString error;
    QVERIFY2(OpenSession(s, DbKind(kind), dir_.path(), &error), qPrintable(error));
    DbGateway &db = s.Db();
    QTemporaryDir drive;
    WriteBytes(drive.path(), earlier);
    // Either an older version's stopped run is recorded, or the earlier content is imported whole.
    if (stoppedAt > 0) {
        OlderVersionStopped(s, drive.path(), stoppedAt);
    } else {
        HandheldFileImport first(s, drive.path(), kName, Products);
        QCOMPARE(first.RunToEnd(), HandheldFileImport::Outcome::Done);
    }
    // The earlier import's time, which the warning must quote.
    const QString time = Dump(db, "SELECT ImportTime FROM HHFILE").value(0);

    WriteBytes(drive.path(), grown);
    // The grown file's line count, 5 in most cases, which its messages and its row use.
    const int count = int(SplitHandheldLines(FromGbk(grown)).size());
    if (refusedFirst) {
        QVERIFY(test::RunStatements(db, test::FailTrigger(DbKind(kind), "KC", "INSERT", "NEW.仓库 = 'BAD'")));
        // The snapshot includes every HHFILE row, so the refused run may change none of them.
        const QStringList before = DumpAll(db) + Dump(db, "SELECT * FROM HHFILE ORDER BY Id");
        HandheldFileImport refused(s, drive.path(), kName, Products);
        QCOMPARE(refused.RunToEnd(), HandheldFileImport::Outcome::Failed);
        QCOMPARE(refused.failedLine(), count); // the file's own number
        QCOMPARE(DumpAll(db) + Dump(db, "SELECT * FROM HHFILE ORDER BY Id"), before);
        QVERIFY(test::RunStatements(db, {DbKind(kind) == DbKind::Access ? "DROP TRIGGER injected_failure"
                                                                        : "DROP TRIGGER injected_failure ON KC"}));
    }
    // Cleared so that the log checks below see only this run.
    s.Log().Clear();
    HandheldFileImport run(s, drive.path(), kName, Products);
    // A file that grew from an imported one must not ask; qFatal ends the test if it does.
    run.AskAgain = [](const QString &) {
        qFatal("asked for a file that grew");
        return false;
    };
    QCOMPARE(run.RunToEnd(), HandheldFileImport::Outcome::Done);
    QCOMPARE(run.StatusText(), QString("未传.TXT 导入完成（%1条）").arg(count));
    QCOMPARE(Documents(db), documents);
    QCOMPARE(Dump(db, kKcRows), stock);
    const QStringList log = s.Log().Lines();
    if (warn.isEmpty()) {
        QVERIFY2(!log.join('\n').contains("已于"), qPrintable(log.join('\n')));
    } else {
        QVERIFY2(log.contains(warn.arg(time)), qPrintable(warn.arg(time) + "\nnot in:\n" + log.join('\n')));
        // Only the new lines are taken, after the line that says so.
        const int from = int(log.indexOf(warn.arg(time)));
        // Inbound(1) is the first line of every earlier file here, so finding it after the warning
        // would mean old lines were posted again.
        QVERIFY(!log.mid(from).contains(Inbound(1)));
    }
    // The row is the whole file's: its bytes again ask, naming all its lines.
    QCOMPARE(Dump(db, "SELECT FileSize, LineCount, LinesDone FROM HHFILE WHERE Id = (SELECT MAX(Id) FROM HHFILE)"),
             QStringList{QString("%1|%2|%2").arg(grown.size()).arg(count)});
    QStringList asked;
    // Asked once, with the question naming the line count; declined, so RK stays the same.
    HandheldFileImport again(s, drive.path(), kName, Products);
    again.AskAgain = [&](const QString &q) {
        asked << q;
        return false;
    };
    QCOMPARE(again.RunToEnd(), HandheldFileImport::Outcome::Declined);
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().contains(QString("%1条").arg(count)), qPrintable(asked.first()));
    QCOMPARE(Documents(db), documents);

    // Grown once more: after the longest import, this file's.
    WriteBytes(drive.path(), grown + Gbk({Inbound(8), Inbound(9)}));
    // Cleared so that the warning found below is this run's.
    s.Log().Clear();
    HandheldFileImport more(s, drive.path(), kName, Products);
    QCOMPARE(more.RunToEnd(), HandheldFileImport::Outcome::Done);
    QCOMPARE(Documents(db), documents + Docs({8, 9}));
    // The warning counts from the grown file's import, which is the second-newest row once this
    // run has written its own: count lines done, going on at count + 1.
    QVERIFY2(s.Log().Lines().contains(QString("Warn|未传.TXT 前%1条已于 %2 导入，从第%3条继续")
                                          .arg(count)
                                          .arg(Dump(db, "SELECT ImportTime FROM HHFILE ORDER BY Id DESC").value(1))
                                          .arg(count + 1)),
             qPrintable(s.Log().Lines().join('\n')));
    // The newest row records count + 2 lines, all of them done.
    QCOMPARE(Dump(db, "SELECT LineCount, LinesDone FROM HHFILE ORDER BY Id DESC").value(0),
             QString("%1|%1").arg(count + 2));
}

void HandheldFileImportTest::importedElsewhere_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("before"); // imported before both; empty: nothing
    QTest::addColumn<int>("stoppedAt");     // an older version stopped our file's import there
    QTest::addColumn<bool>("again");        // the answer to the question
    QTest::addColumn<QByteArray>("theirs"); // what the other server imports meanwhile
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<bool>("elsewhere");
    QTest::addColumn<QStringList>("documents"); // RK at the end

    const QByteArray three = Gbk(Inbounds(1, 3));
    // Five lines, DH1 to DH5. In the last case the other server's different DH6 and DH7 commit
    // inside our hook, before our DH4 and DH5, which is why the documents read 1, 2, 3, 6, 7, 4,
    // 5.
    const QByteArray five = Gbk(Inbounds(1, 5));
    // Nothing before, and the other imports the same three lines, so ours posts nothing.
    test::KindRows("a new file", QByteArray(), 0, false, three, three, true, Docs({1, 2, 3}));
    // Both grew from the same three lines to five: the other posts DH4 and DH5, and ours posts
    // nothing.
    test::KindRows("a grown file", three, 0, false, five, five, true, Docs({1, 2, 3, 4, 5}));
    // The other imports four of ours' five lines. Ours still writes nothing, so DH5 is never
    // posted.
    test::KindRows("a longer part of it", three, 0, false, Gbk(Inbounds(1, 4)), five, true, Docs({1, 2, 3, 4}));
    test::KindRows("a stopped run taken up", QByteArray(), 1, false, three, three, true, Docs({1, 2, 3}));
    // Both would answer yes to the repeat question: the other posts the three lines again, and
    // ours is still turned away.
    test::KindRows("the same bytes again, both asked", three, 0, true, three, three, true, Docs({1, 2, 3, 1, 2, 3}));
    // Another file meanwhile changes nothing for ours.
    test::KindRows("another file", three, 0, false, Gbk(Inbounds(6, 7)), five, false, Docs({1, 2, 3, 6, 7, 4, 5}));
}

// Two servers on one database import at the same moment: the other's import
// commits after ours has read HHFILE and before our write transaction.  Ours
// then writes nothing and says why; every line is posted once.
void HandheldFileImportTest::importedElsewhere()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, before);
    QFETCH(int, stoppedAt);
    QFETCH(bool, again);
    QFETCH(QByteArray, theirs);
    QFETCH(QByteArray, ours);
    QFETCH(bool, elsewhere);
    QFETCH(QStringList, documents);
    LoginSession s;
    QString error;
    QVERIFY2(OpenSession(s, DbKind(kind), dir_.path(), &error), qPrintable(error));
    // Two drives, each with a file named kName.
    QTemporaryDir drive, otherDrive;
    if (!before.isEmpty()) {
        WriteBytes(drive.path(), before);
        HandheldFileImport first(s, drive.path(), kName, Products);
        QCOMPARE(first.RunToEnd(), HandheldFileImport::Outcome::Done);
    }
    WriteBytes(drive.path(), ours);
    // The older version's row is made from ours' bytes, before the other server starts.
    if (stoppedAt > 0)
        OlderVersionStopped(s, drive.path(), stoppedAt);
    WriteBytes(otherDrive.path(), theirs);

    LoginSession other;
    // The other session copies the price right and captions and opens the same database.
    other.PriceRight = s.PriceRight;
    other.ColumnCaptions = s.ColumnCaptions;
    QVERIFY2(other.Db().Open(s.Db().Params(), &error), qPrintable(error));
    HandheldFileImport::Outcome theirOutcome = HandheldFileImport::Outcome::Running;
    int hooked = 0;
    // The hook runs before each import's write step. Its first call comes from ours, and that
    // pause runs the other's whole import.
    SetBeforeHandheldWriteHook([&] {
        if (hooked++ > 0)
            return; // the other's own write
        HandheldFileImport t(other, otherDrive.path(), kName, Products);
        // The other always agrees when asked, as the same-bytes case needs.
        t.AskAgain = [](const QString &) { return true; };
        theirOutcome = t.RunToEnd();
    });
    HandheldFileImport run(s, drive.path(), kName, Products);
    run.AskAgain = [&](const QString &) { return again; };
    const HandheldFileImport::Outcome outcome = run.RunToEnd();
    // Cleared so that no later run calls it.
    SetBeforeHandheldWriteHook({});
    QCOMPARE(theirOutcome, HandheldFileImport::Outcome::Done);
    // Two calls: ours first, then the other's own.
    QCOMPARE(hooked, 2);
    if (elsewhere) {
        QCOMPARE(outcome, HandheldFileImport::Outcome::ImportedElsewhere);
        QCOMPARE(run.StatusText(), QString("未传.TXT 未导入：此期间内容已由其他服务器导入"));
    } else {
        QCOMPARE(outcome, HandheldFileImport::Outcome::Done);
    }
    QVERIFY(!s.Db().InTransaction());
    QCOMPARE(Documents(s.Db()), documents);
    // Every line brings in 1, so the stock equals the number of RK documents.
    QCOMPARE(Dump(s.Db(), kKcRows), QStringList{kBarcode + QString("|CK1|%1|0|%1").arg(documents.size())});
}

// Two servers on one PostgreSQL database import one file truly at once: the
// other's transaction has taken the file and posts its lines while ours
// begins.  Ours must wait for it, then find the file taken and write nothing.
void HandheldFileImportTest::importsWaitForEachOther()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL test server");
    LoginSession s;
    QString error;
    QVERIFY2(OpenSession(s, DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    QTemporaryDir drive, otherDrive;
    // Both drives hold the same three lines, so whichever import commits first takes the file.
    WriteBytes(drive.path(), Gbk(Inbounds(1, 3)));
    WriteBytes(otherDrive.path(), Gbk(Inbounds(1, 3)));
    const DbConnectParams params = s.Db().Params();

    // inside tells the main thread that the other has reached the pause, and oursEnded ends that
    // pause early.
    std::atomic<bool> inside{false}, oursEnded{false};
    bool oursWaited = false;
    HandheldFileImport::Outcome theirOutcome = HandheldFileImport::Outcome::Running;
    std::thread::id otherThread;
    // The other server, paused with its lines in and uncommitted until ours
    // waits for a lock (or has ended without).
    SetBeforeTotalsLockHook([&](DbGateway &db) {
        // Only the other thread pauses; ours passes straight through.
        if (std::this_thread::get_id() != otherThread)
            return;
        inside = true;
        // Not on db: in a transaction the server shows the same activity throughout.
        DbGateway watch;
        // Without a second connection there is nothing to watch, so the other goes on.
        if (!watch.Open(db.Params()))
            return;
        // Up to 1500 polls of 10 ms, about 15 s, until ours has ended or one backend of this
        // database is waiting on a lock.
        for (int waited = 0; !oursEnded && !oursWaited && waited < 1500; ++waited) {
            QThread::msleep(10);
            // Exactly one waiting backend is taken as ours waiting for the other's lock.
            oursWaited = test::DumpRows(watch, "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                               "AND datname = current_database()")
                             .value(0) == "1";
        }
    });
    std::thread other([&] {
        otherThread = std::this_thread::get_id();
        LoginSession o;
        o.PriceRight = s.PriceRight;
        o.ColumnCaptions = s.ColumnCaptions;
        // If the other cannot connect, inside is still set, so the main thread does not wait the
        // full 15 s.
        if (!o.Db().Open(params)) {
            inside = true;
            return;
        }
        HandheldFileImport t(o, otherDrive.path(), kName, Products);
        theirOutcome = t.RunToEnd();
        o.Db().Close();
    });
    // Waits up to 15 s for the other to pause inside its transaction before ours starts.
    for (int waited = 0; !inside && waited < 1500; ++waited)
        QThread::msleep(10);
    HandheldFileImport run(s, drive.path(), kName, Products);
    const HandheldFileImport::Outcome outcome = run.RunToEnd();
    // Tells the hook to stop polling in case ours ended without waiting.
    oursEnded = true;
    // oursWaited, written on the other thread, is read only after join.
    other.join();
    SetBeforeTotalsLockHook({});
    QCOMPARE(theirOutcome, HandheldFileImport::Outcome::Done);
    QCOMPARE(Documents(s.Db()), Docs({1, 2, 3}));
    QCOMPARE(Dump(s.Db(), kKcRows), QStringList{kBarcode + "|CK1|3|0|3"});
    QCOMPARE(outcome, HandheldFileImport::Outcome::ImportedElsewhere);
    // Ours must have blocked on the other's lock, not merely found the file already taken.
    QVERIFY(oursWaited);
}

// A core application without widgets is enough for the signals and timers these tests use.
QTEST_GUILESS_MAIN(HandheldFileImportTest)
#include "test_handheld_file_import.moc"
