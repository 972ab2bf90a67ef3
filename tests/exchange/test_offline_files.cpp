// The files for offline handhelds, compared byte for byte with golden files
// written by hand from the format (tests/data/handheld), and the download
// calls with their folder question, messages and failures.
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/session.h"
#include "exchange/offline_files.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <xlsxwriter.h>

using namespace vkt;
using test::KindRows;

namespace
{

// Reads from the handheld folder under the test data directory. A missing file only warns and
// returns empty bytes, so the comparison then fails with a line difference.
QByteArray Golden(const QString &name)
{
    QFile f(QStringLiteral(VKT_TEST_DATA_DIR "/handheld/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qWarning("missing golden %s", qPrintable(name));
    return f.readAll();
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // A missing output file reads as the text "<no file>", which then shows up in the difference
    // message.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

// A first difference is easier to read than two 1800-byte blobs.
void CompareBytes(const QByteArray &got, const QByteArray &want)
{
    if (got == want)
        return;
    // The split is on '\n', so a CR stays at the end of its line and is compared with it. value(i)
    // gives an empty line where one file is shorter, and the first differing line is reported
    // 1-based, decoded from GBK. QFAIL returns from this helper only.
    const QList<QByteArray> g = got.split('\n'), w = want.split('\n');
    for (int i = 0; i < std::max(g.size(), w.size()); ++i)
        if (g.value(i) != w.value(i))
            QFAIL(qPrintable(QStringLiteral("line %1 differs:\n got  [%2]\n want [%3]")
                                 .arg(i + 1)
                                 .arg(FromGbk(g.value(i)), FromGbk(w.value(i)))));
    QFAIL("files differ");
}

// A small worksheet Sheet1 of text cells.
bool WriteSheet(const QString &path, const QList<QStringList> &rows)
{
    // Writes through libxlsxwriter with text converted to UTF-8. Empty strings are not written at
    // all, so those cells stay blank. Returns false when the workbook cannot be created or fails
    // to close, which is when the file is written.
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    if (!wb)
        return false;
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Sheet1");
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows.at(r).size(); ++c)
            if (!rows.at(r).at(c).isEmpty())
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), rows.at(r).at(c).toUtf8().constData(), nullptr);
    return workbook_close(wb) == LXW_NO_ERROR;
}

// The eleven captions follow the order of the JBZL columns in the inserts below. They are passed
// both to the product file writer and to the session.
const QStringList kCaptions = {"条码", "名称", "货号",   "规格",   "型号",  "进价",
                               "售价", "单位", "备注一", "备注二", "备注三"};

// What the download calls showed.
struct Recorded {
    QString folder;
    QStringList asked, progress, boxes;
    // The callbacks capture this object, so the Recorded must outlive the returned ui. When folder
    // is left empty, AskFolder answers with an empty folder, which the cancel case relies on.
    HandheldDownloadUi Ui()
    {
        HandheldDownloadUi ui;
        ui.AskFolder = [this](const QString &caption) {
            asked << caption;
            return folder;
        };
        ui.Progress = [this](const QString &text) { progress << text; };
        ui.Inform = [this](const QString &text) { boxes << text; };
        return ui;
    }
};

} // namespace

class OfflineFilesTest : public QObject
{
    Q_OBJECT

    test::FreshDatabases dbs_;
    QTemporaryDir out_;

    QString Out(const QString &name) const { return QDir(out_.path()).filePath(name); }

  private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(dbs_.Open(&error), qPrintable(error));
        QVERIFY(out_.isValid());
    }

    void init()
    {
        // Removes only the files in the output folder before each case, so no case sees another's
        // CST.TXT or INF.TXT.
        for (const QString &f : QDir(out_.path()).entryList(QDir::Files))
            QFile::remove(Out(f));
    }

    // Lines are cut on the GBK bytes and never inside a character.
    void fixedWidthLine_data()
    {
        // Each line is 150 GBK bytes. Shorter text is padded with spaces, longer text is cut, and
        // empty text becomes 150 spaces. The short row is 8 bytes plus 142 spaces, which makes
        // 150.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("short") << "2,9,150," << QByteArray("2,9,150,") + QByteArray(142, ' ');
        QTest::newRow("exact") << QString(150, 'a') << QByteArray(150, 'a');
        QTest::newRow("long latin") << QString(151, 'a') + "b" << QByteArray(150, 'a');
        // 149 'a' plus 长 would need bytes 150 and 151. The character is dropped and one space
        // fills byte 150.
        QTest::newRow("character on 150 and 151") << QString(149, 'a') + "长长" << QByteArray(149, 'a') + ' ';
        // 148 'a' plus 长 takes bytes 149 and 150, so the first 长 fits whole and the second is
        // dropped.
        QTest::newRow("character on 149 and 150") << QString(148, 'a') + "长长" << QByteArray(148, 'a') + ToGbk("长");
        QTest::newRow("empty") << "" << QByteArray(150, ' ');
    }
    void fixedWidthLine()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(FixedWidthLine(text), bytes);
    }

    // INF.TXT from the products as stored, on both database kinds.
    void productFile_data()
    {
        QTest::addColumn<int>("db");
        QTest::addColumn<QStringList>("products");
        QTest::addColumn<QString>("priceRight");
        QTest::addColumn<QString>("golden");
        const QString cols =
            "INSERT INTO JBZL (条码, 名称, 货号, 规格, 型号, 进价, 售价, 单位, 备注一, 备注二, 备注三) VALUES ";
        KindRows("three products",
                 QStringList{cols + "('6901','电饭煲','H1','5L','X1',12.5,19.9,'台','a','b','c')",
                             cols + "('A100','水壶  ','H2','1L','Y',3,4.5,'个','   ','   ','   ')",
                             cols + "('0001','插座','H3','S3','M3',8,15.5,'个','r1','r2','r3')"},
                 QString("show"), QString("INF_three.TXT"));
        KindRows("empty tables", QStringList{}, QString("show"), QString("INF_empty.TXT"));
        // No price right, a line cut inside a character, a Chinese barcode
        // sorted among the configuration lines.
        KindRows("cut, no price right, Chinese barcode",
                 QStringList{cols + "('L1','" + QString(145, 'X') + "长','H','S','M',9.5,1,'台','','','')",
                             cols + "('单1','单据夹','H','S','M',7.5,2,'个','','','')"},
                 QString("unshow"), QString("INF_mixed.TXT"));
    }
    void productFile()
    {
        QFETCH(int, db);
        QFETCH(QStringList, products);
        QFETCH(QString, priceRight);
        QFETCH(QString, golden);
        DbGateway &g = dbs_.At(db);
        // The table is emptied first so only this row's products are written.
        QVERIFY(g.Exec("DELETE FROM JBZL").Ok());
        QString error;
        QVERIFY2(test::RunStatements(g, products, &error), qPrintable(error));
        // The ini path is one that no case ever writes.
        const IniSettings ini(Out("none.ini"));
        QList<int> seen;
        const HandheldFileResult r =
            WriteProductFile(g, kCaptions, priceRight, ini, out_.path(), [&](int done, int total) {
                seen << done;
                QCOMPARE(total, int(products.size()));
            });
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.count, int(products.size()));
        QCOMPARE(r.path, Out("INF.TXT"));
        CompareBytes(ReadAll(r.path), Golden(golden));
        // Only checked when there are products: with none, seen may be empty and last() on an
        // empty list would be undefined.
        if (!products.isEmpty())
            QCOMPARE(seen.last(), int(products.size()));
    }

    // CST.TXT from a sheet whose columns stand in another order among others.
    void customerFile()
    {
        const QString sheet = Out("customers.xlsx");
        // The header has its columns out of order, includes extras such as 备注, and pads " 联系人 "
        // with spaces. The row whose 客户编号 is blanks is left out, giving two customers with
        // progress 1 and 2.
        QVERIFY(
            WriteSheet(sheet, {{"地址", "备注", " 联系人 ", "客户编号", "拼音码", "公司名称", "联系电话", "公司职位"},
                               {" 北京路1号 ", "x", "张三", "K001", "ZS", "青梧公司", "13800000000", "经理"},
                               {"", "", "王五", "  ", "WW", "", "", ""},
                               {"", "", "李四", "K002", "LS", "", "139", "采购"}}));
        QList<int> counts;
        // The folder is passed with a trailing slash, so the result path is compared after
        // cleanPath.
        const HandheldFileResult r = WriteCustomerFile(sheet, out_.path() + "/", [&](int n, int) { counts << n; });
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.count, 2);
        QCOMPARE(counts, (QList<int>{1, 2}));
        QCOMPARE(QDir::cleanPath(r.path), Out("CST.TXT"));
        CompareBytes(ReadAll(Out("CST.TXT")), Golden("CST_sheet.TXT"));
    }

    // A missing column, or one given twice in place of another, writes nothing.
    void customerFileColumnsMissing_data()
    {
        QTest::addColumn<QStringList>("header");
        QTest::newRow("no 地址") << QStringList{"客户编号", "联系人", "拼音码", "公司名称", "公司职位", "联系电话"};
        // With 联系人 given twice the header has seven columns, yet 地址 is still missing, so a column
        // count alone would not catch it.
        QTest::newRow("联系人 twice, no 地址")
            << QStringList{"客户编号", "联系人", "拼音码", "公司名称", "公司职位", "联系电话", "联系人"};
    }
    void customerFileColumnsMissing()
    {
        QFETCH(QStringList, header);
        const QString sheet = Out("bad.xlsx");
        // A second row of "v" as wide as the header.
        QVERIFY(WriteSheet(sheet, {header, QStringList(header.size(), "v")}));
        Recorded rec;
        rec.folder = out_.path();
        const HandheldFileResult r = DownloadCustomerFile(sheet, rec.Ui());
        QVERIFY(!r.ok);
        QCOMPARE(rec.boxes, QStringList{"要下载的资料文件中 字段名不匹配！请仔细对照模板，再重试。"});
        QVERIFY(!QFile::exists(Out("CST.TXT")));
    }

    // CKDH.TXT and CKLB.TXT: trimmed names, blanks left out, repeats kept.
    void nameFiles_data()
    {
        QTest::addColumn<int>("db");
        KindRows("names");
    }
    void nameFiles()
    {
        QFETCH(int, db);
        DbGateway &g = dbs_.At(db);
        QString error;
        // Contacts: ' 张三 ' is trimmed, while '   ' and NULL are left out and the repeated 张三 is
        // kept, giving 4 of 6 rows. Warehouses: ' ' is left out and the trailing blank of '北仓 ' is
        // trimmed, giving 3 of 4 rows.
        QVERIFY2(test::RunStatements(g,
                                     {"DELETE FROM KH", "DELETE FROM STORE",
                                      "INSERT INTO KH (客户编号, 联系人) VALUES ('1', ' 张三 ')",
                                      "INSERT INTO KH (客户编号, 联系人) VALUES ('2', '李四')",
                                      "INSERT INTO KH (客户编号, 联系人) VALUES ('3', '   ')",
                                      "INSERT INTO KH (客户编号, 联系人) VALUES ('4', NULL)",
                                      "INSERT INTO KH (客户编号, 联系人) VALUES ('5', '张三')",
                                      "INSERT INTO KH (客户编号, 联系人) VALUES ('6', 'Bob')",
                                      "INSERT INTO STORE (仓库, 地址) VALUES ('南仓', '')",
                                      "INSERT INTO STORE (仓库, 地址) VALUES (' ', '')",
                                      "INSERT INTO STORE (仓库, 地址) VALUES ('北仓 ', '')",
                                      "INSERT INTO STORE (仓库, 地址) VALUES ('CK001', '')"},
                                     &error),
                 qPrintable(error));
        HandheldFileResult r = WriteContactFile(g, out_.path());
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.count, 4);
        CompareBytes(ReadAll(Out("CKDH.TXT")), Golden("CKDH_names.TXT"));
        r = WriteWarehouseFile(g, out_.path());
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.count, 3);
        CompareBytes(ReadAll(Out("CKLB.TXT")), Golden("CKLB_names.TXT"));
    }

    // The buttons as the user meets them: captions, progress, closing texts.
    void downloads()
    {
        LoginSession session;
        QString error;
        QVERIFY2(test::OpenFreshDatabase(session.Db(), DbKind::Access, out_.path(), &error), qPrintable(error));
        session.ColumnCaptions = kCaptions;
        session.PriceRight = "show";
        // One warehouse name is empty. The finishing box counts 2 lines, and the progress texts
        // end with an empty string.
        QVERIFY(test::RunStatements(session.Db(), {"INSERT INTO STORE (仓库, 地址) VALUES ('', '')",
                                                   "INSERT INTO STORE (仓库, 地址) VALUES ('北仓', '')"}));
        const IniSettings ini(Out("none.ini"));

        Recorded warehouses;
        warehouses.folder = out_.path();
        HandheldFileResult r = DownloadWarehouseFile(session, warehouses.Ui());
        QVERIFY(r.ok);
        QCOMPARE(warehouses.asked, QStringList{"请选择 手持机 所在磁盘"});
        QCOMPARE(warehouses.progress, (QStringList{"下载进度...   0/3： ", "下载进度...   1/3： ",
                                                   "下载进度...   1/3： ", "下载进度...   2/3： ", ""}));
        QCOMPARE(warehouses.boxes, QStringList{"下载完成 （2 条）"});

        Recorded products;
        products.folder = out_.path();
        r = DownloadProductFile(session, ini, products.Ui());
        QVERIFY(r.ok);
        QCOMPARE(products.asked, QStringList{"请选择要下载的 手持机盘符"});
        QCOMPARE(products.boxes, QStringList{"下载完成"});
        QCOMPARE(products.progress.last(), QString());

        Recorded customers;
        // A blank sheet path informs the user to choose a file first and never asks for a folder.
        r = DownloadCustomerFile("  ", customers.Ui());
        QCOMPARE(customers.boxes, QStringList{"请先 选择 要下载的资料文件！"});
        QVERIFY(customers.asked.isEmpty());
    }

    // Cancelling writes nothing and says nothing; a folder that cannot take
    // the file says so for every file, and leaves none behind.
    void cancelAndFailedWrite()
    {
        LoginSession session;
        QString error;
        QVERIFY2(test::OpenFreshDatabase(session.Db(), DbKind::Access, out_.path(), &error), qPrintable(error));
        session.ColumnCaptions = kCaptions;
        const IniSettings ini(Out("none.ini"));
        const QString sheet = Out("c.xlsx");
        QVERIFY(WriteSheet(sheet, {{"客户编号", "联系人", "拼音码", "公司名称", "公司职位", "联系电话", "地址"},
                                   {"K1", "a", "b", "c", "d", "e", "f"}}));

        // The calls capture session, ini and sheet by reference, and they are used only within
        // this case.
        const QList<std::function<HandheldFileResult(const HandheldDownloadUi &)>> calls = {
            [&](const HandheldDownloadUi &ui) { return DownloadProductFile(session, ini, ui); },
            [&](const HandheldDownloadUi &ui) { return DownloadCustomerFile(sheet, ui); },
            [&](const HandheldDownloadUi &ui) { return DownloadContactFile(session, ui); },
            [&](const HandheldDownloadUi &ui) { return DownloadWarehouseFile(session, ui); },
        };
        // Each call runs twice. First comes an empty folder answer, which counts as cancelling.
        // Then comes a folder that does not exist, which must report kHandheldWriteFailed and end
        // the progress with an empty string.
        for (const auto &call : calls) {
            Recorded cancelled;
            QVERIFY(!call(cancelled.Ui()).ok);
            QVERIFY(cancelled.boxes.isEmpty());
            QVERIFY(cancelled.progress.isEmpty());

            Recorded gone;
            gone.folder = Out("no such drive");
            const HandheldFileResult r = call(gone.Ui());
            QVERIFY(!r.ok);
            QCOMPARE(gone.boxes, QStringList{kHandheldWriteFailed});
            QCOMPARE(gone.progress.last(), QString());
        }
        // The sheet and the ini sit in the same folder but are not .TXT files, so no written file
        // was left behind.
        QCOMPARE(QDir(out_.path()).entryList({"*.TXT"}, QDir::Files), QStringList{});
    }
};

QTEST_GUILESS_MAIN(OfflineFilesTest)
#include "test_offline_files.moc"
