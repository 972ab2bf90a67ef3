/*
 * Exercises the spreadsheet layer end to end: ExportHeader picks export column headings from a
 * record kind, the price and stock rights and an ini entry; ExportToExcel writes comma-separated
 * records to an .xlsx file that ReadSpreadsheet reads back; the readers take .xlsx, .xls and
 * tab-separated text, either as a whole table or a row at a time through a SheetRowHandler.
 * Damaged workbooks are built on the fly with libzip, and each failure is checked by the start of
 * its message. Line splitting, text encodings and number formatting get their own data-driven
 * cases. Several tests share the object's temporary folder dir_, so each names its files apart,
 * often by the data tag.
 */
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/spreadsheet_export.h"
#include "core/spreadsheet_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <xlsxwriter.h>
#include <zip.h>

using namespace vkt;

using Rows = QVector<QStringList>;
// Registers Rows with Qt's meta-type system so QTest::addColumn<Rows> and QFETCH can carry
// expected tables.
Q_DECLARE_METATYPE(Rows)

namespace {

// VKT_TEST_DATA_DIR is a macro the build must define; the sample files are resolved against that
// folder.
QString Fixture(const QString &name) { return QDir(QStringLiteral(VKT_TEST_DATA_DIR)).filePath(name); }

// Eleven placeholder captions, C1 to C11, standing in for the product columns of a session.
QStringList Captions()
{
    QStringList c;
    for (int i = 1; i <= 11; ++i)
        c << QStringLiteral("C%1").arg(i);
    return c;
}

// Captions() with C6 left out: the headings the tests expect when the price right is not "show".
QStringList WithoutPrice() { return {"C1", "C2", "C3", "C4", "C5", "C7", "C8", "C9", "C10", "C11"}; }

// Rights are passed as the strings "show" and "unshow"; the twelve customer column names feed only
// the KH kind.
ExportSessionInfo Info(bool price, bool stock)
{
    ExportSessionInfo info;
    info.columnCaptions = Captions();
    info.customerColumnNames = {"客户编号", "联系人", "拼音码", "公司名称", "公司职位", "联系电话",
                                "地址",     "电子邮箱", "QQ号码", "微信",     "备注一",   "备注二"};
    info.priceRight = price ? QStringLiteral("show") : QStringLiteral("unshow");
    info.stockRight = stock ? QStringLiteral("show") : QStringLiteral("unshow");
    return info;
}

// A zip of the given parts, for workbooks broken in one chosen way.
bool WriteZip(const QString &path, const QVector<QPair<QString, QByteArray>> &parts, bool stored = false)
{
    // Receives libzip's error code if the open fails.
    int err = 0;
    // ZIP_TRUNCATE empties any archive already at the path, so a name reused by a later run starts
    // from nothing.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const auto &p : parts) {
        // The source borrows the bytes without owning them, and libzip reads sources only when the
        // archive is closed, so parts must outlive zip_close below.
        zip_source_t *src = zip_source_buffer(z, p.second.constData(), zip_uint64_t(p.second.size()), 0);
        // A failed source leaves i at -1 so the same cleanup path handles both failures.
        const zip_int64_t i = src ? zip_file_add(z, p.first.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) : -1;
        // Frees the source that no entry took and drops the archive without writing it.
        if (i < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
        // Stored entries keep their bytes verbatim in the file, which lets a test find and edit a
        // value in place.
        if (stored)
            zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
    }
    // True only when close actually writes the archive.
    return zip_close(z) == 0;
}

// A bare content-types part, used only where a workbook part is needed without any sheet.
const QByteArray kContentTypes = R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)";
// One sheet named Sheet1, bound through relationship rId1.
const QByteArray kWorkbookOneSheet =
    R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
// Points rId1 at worksheets/sheet1.xml, so a test completes the workbook by supplying
// xl/worksheets/sheet1.xml.
const QByteArray kWorkbookRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";

} // namespace

// Each private slot is one test; a slot ending in _data feeds rows to the slot of the same name
// without it.
class SpreadsheetsTest : public QObject {
    Q_OBJECT
private slots:
    void header_data();
    void header();
    void exportReadBack_data();
    void exportReadBack();
    void exportFailures();
    void exportReplacesOlderFile();
    void readFixture_data();
    void readFixture();
    void firstSheetWithoutSheet1();
    void rowsAsTheyAreRead();
    void readErrors_data();
    void readErrors();
    void textLines_data();
    void textLines();
    void numberText_data();
    void numberText();

private:
    // Lives as long as the test object, so files from every test that uses it share one folder and
    // must not share names.
    QTemporaryDir dir_;
};

// The kind selects a layout; the price right drops C6 or cost columns, the stock right adds a
// stock column in some kinds, and RK, CK and PD take their headings from the ini entry alone.
void SpreadsheetsTest::header_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("price");
    QTest::addColumn<bool>("stock");
    QTest::addColumn<QString>("setting"); // [Sys] RKxls / CKxls / PDxls; null: absent
    QTest::addColumn<QStringList>("expected");

    const QStringList all = Captions();
    const QStringList part = WithoutPrice();
    const QStringList ykTail = {"原仓库", "目的仓库", "数量", "移库时间", "员工编号", "员工姓名"};
    const QStringList ydTail = {"应扫数量", "已扫数量", "时间", "员工编号", "员工姓名"};
    const QStringList xstj = {"出库单据", "成本", "销售额", "利润", "时间", "员工编号", "员工姓名"};

    // For KC the price right decides between all captions and the captions without C6; both rows
    // end with the same four headings whatever the stock right.
    QTest::newRow("KC P") << "KC" << true << false << QString() << all + QStringList{"入库数量", "出库数量", "仓库", "库存"};
    QTest::newRow("KC") << "KC" << false << true << QString() << part + QStringList{"入库数量", "出库数量", "仓库", "库存"};
    // The four PDTJ rows cross both rights: price chooses the captions, stock adds one heading
    // before the warehouse heading.
    QTest::newRow("PDTJ P S") << "PDTJ" << true << true << QString() << all + QStringList{"盘点库存", "实际库存", "仓库"};
    QTest::newRow("PDTJ P") << "PDTJ" << true << false << QString() << all + QStringList{"盘点库存", "仓库"};
    QTest::newRow("PDTJ S") << "PDTJ" << false << true << QString() << part + QStringList{"盘点库存", "实际库存", "仓库"};
    QTest::newRow("PDTJ") << "PDTJ" << false << false << QString() << part + QStringList{"盘点库存", "仓库"};
    QTest::newRow("YK P") << "YK" << true << false << QString() << all + ykTail;
    QTest::newRow("YK") << "YK" << false << false << QString() << part + ykTail;
    // YD is the one layout that puts a heading ahead of the captions.
    QTest::newRow("YD P") << "YD" << true << false << QString() << QStringList{"单据"} + all + ydTail;
    QTest::newRow("YD") << "YD" << false << false << QString() << QStringList{"单据"} + part + ydTail;
    QTest::newRow("PL") << "PL" << false << false << QString() << QStringList{"条码", "数量"};
    QTest::newRow("XSTJ P") << "XSTJ" << true << false << QString() << xstj;
    // Cost and profit tell the purchase price.
    QTest::newRow("XSTJ") << "XSTJ" << false << true << QString()
                          << QStringList{"出库单据", "销售额", "时间", "员工编号", "员工姓名"};
    // JBZL is the captions alone, filtered by the price right.
    QTest::newRow("JBZL P") << "JBZL" << true << true << QString() << all;
    QTest::newRow("JBZL") << "JBZL" << false << true << QString() << part;
    // KH ignores both rights and the captions and uses the customer column names.
    QTest::newRow("KH") << "KH" << false << false << QString() << Info(false, false).customerColumnNames;
    // An unknown kind yields no headings at all.
    QTest::newRow("other kind") << "ZZ" << true << true << QString() << QStringList{};
    // With no entry in the ini file a configured kind has no headings.
    QTest::newRow("RK default setting") << "RK" << true << true << QString() << QStringList{};
    // Parsing stops at the first empty entry: "条码,名称,,数量" gives two headings, and 数量 after the gap
    // is lost.
    QTest::newRow("RK ends at empty entry") << "RK" << true << true << "条码,名称,,数量" << QStringList{"条码", "名称"};
    // Entries are trimmed, and the run of empty entries after 售价 ends the list.
    QTest::newRow("CK entries trimmed") << "CK" << true << true << " 条码 , 售价 ,,,,,,,,, " << QStringList{"条码", "售价"};
    QTest::newRow("PD") << "PD" << false << false << "条码,盘点库存,仓库" << QStringList{"条码", "盘点库存", "仓库"};
}

void SpreadsheetsTest::header()
{
    QFETCH(QString, kind);
    QFETCH(bool, price);
    QFETCH(bool, stock);
    QFETCH(QString, setting);
    QFETCH(QStringList, expected);
    // A fresh folder per row keeps a setting written for one row from reaching the next.
    QTemporaryDir dir;
    IniSettings settings(dir.filePath(QStringLiteral("configinfo.ini")));
    // Writing only a non-null setting lets the default rows test an absent key; the key is the
    // kind plus "xls", such as "RKxls".
    if (!setting.isNull())
        settings.Write(kind + QStringLiteral("xls"), setting);
    QCOMPARE(ExportHeader(kind, Info(price, stock), settings), expected);
}

// Each record is comma-separated with its kind first; the kind picks the headings and is not
// written as a cell.
void SpreadsheetsTest::exportReadBack_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("price");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<Rows>("expected");

    // The seven values after the kind land one to one under the seven XSTJ headings.
    QTest::newRow("XSTJ seven values")
        << QStringList{"XSTJ,DH20240305120000,100.5,150,49.5,2024-03-05 12:00:00,01,张三"} << true
        << QStringList{"出库单据", "成本", "销售额", "利润", "时间", "员工编号", "员工姓名"}
        << Rows{{"DH20240305120000", "100.5", "150", "49.5", "2024-03-05 12:00:00", "01", "张三"}};
    // The record holds ten values but the row comes back with seven: the trailing empty values
    // after 台 are not read back as cells.
    QTest::newRow("JBZL without price right")
        << QStringList{"JBZL,00123,电视,,,,1999,台,,,"} << false << WithoutPrice()
        << Rows{{"00123", "电视", "", "", "", "1999", "台"}};
    // Values stay the text they were: no number parsing on the way.
    QTest::newRow("text stays text") << QStringList{"PL,0012300,1.50", "PL,6901234567890,1E5", " PL , a b ,  -0 "}
                                     << false << QStringList{"条码", "数量"}
                                     << Rows{{"0012300", "1.50"}, {"6901234567890", "1E5"}, {"a b", "-0"}};
    // A record with one empty value still takes its place as an empty row ahead of the next one.
    QTest::newRow("empty value row") << QStringList{"PL,", "PL,6901,2"} << false << QStringList{"条码", "数量"}
                                     << Rows{{}, {"6901", "2"}};
    // With no headings for ZZ, the first record's values become the sheet's first row, which the
    // reader takes as the header, leaving "c" as the only data row.
    QTest::newRow("other kind: values only") << QStringList{"ZZ,a,b", "ZZ,c"} << true << QStringList{"a", "b"}
                                             << Rows{{"c"}};
}

void SpreadsheetsTest::exportReadBack()
{
    QFETCH(QStringList, rows);
    QFETCH(bool, price);
    QFETCH(QStringList, header);
    QFETCH(Rows, expected);

    IniSettings settings(dir_.filePath(QStringLiteral("configinfo.ini")));
    // The data tag keeps each row's file apart in the shared folder, and the Chinese name covers
    // non-ASCII paths.
    const QString name = dir_.filePath(QStringLiteral("导出%1.xls").arg(QTest::currentDataTag()));
    const ExportResult r = ExportToExcel(rows, name, Info(price, true), settings);
    QVERIFY2(r.Ok(), qPrintable(r.message));
    // The exporter writes beside the requested name with an "x" appended, turning "导出X.xls" into
    // "导出X.xlsx", and creates no .xls file.
    QCOMPARE(r.path, name + QLatin1Char('x'));
    QVERIFY(!QFile::exists(name));

    const SheetReadResult back = ReadSpreadsheet(r.path);
    QVERIFY2(back.ok, qPrintable(back.error));
    // Exported workbooks name their one sheet Sheet1.
    QCOMPARE(back.sheetName, QStringLiteral("Sheet1"));
    QCOMPARE(back.table.header, header);
    QCOMPARE(back.table.rows, expected);
}

void SpreadsheetsTest::exportFailures()
{
    QTemporaryDir dir;
    IniSettings settings(dir.filePath(QStringLiteral("configinfo.ini")));
    const ExportSessionInfo info = Info(true, true);

    // No rows: nothing to write, and nothing written.
    ExportResult r = ExportToExcel({}, dir.filePath(QStringLiteral("empty.xls")), info, settings);
    // An empty record list has its own status, distinct from Failed.
    QCOMPARE(r.status, ExportStatus::NothingToWrite);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("empty.xlsx"))));

    // A folder that is not there.
    r = ExportToExcel({"PL,1,2"}, dir.filePath(QStringLiteral("gone/a.xls")), info, settings);
    QCOMPARE(r.status, ExportStatus::Failed);
    QVERIFY(r.message.contains(QStringLiteral("a.xlsx")));

    // A target that is a folder.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("b.xlsx")));
    r = ExportToExcel({"PL,1,2"}, dir.filePath(QStringLiteral("b.xls")), info, settings);
    QCOMPARE(r.status, ExportStatus::Failed);
    QVERIFY(!r.message.isEmpty());

    // More columns than a sheet holds.
    r = ExportToExcel({"PL" + QString(",x").repeated(16385)}, dir.filePath(QStringLiteral("c.xls")), info, settings);
    QCOMPARE(r.status, ExportStatus::Failed);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("c.xlsx"))));

    // No half-written file is left behind by any of them.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, QStringList{});
}

void SpreadsheetsTest::exportReplacesOlderFile()
{
    QTemporaryDir dir;
    IniSettings settings(dir.filePath(QStringLiteral("configinfo.ini")));
    // A name already ending in .xlsx is used as given, since the reads below open the same path.
    const QString name = dir.filePath(QStringLiteral("库存.xlsx"));
    QVERIFY(ExportToExcel({"PL,old,1"}, name, Info(true, true), settings).Ok());

    // A failed export leaves the older file as it was.
    QVERIFY(!ExportToExcel({"PL" + QString(",x").repeated(16385)}, name, Info(true, true), settings).Ok());
    QCOMPARE(ReadSpreadsheet(name).table.rows, (Rows{{"old", "1"}}));

    // A successful export does replace the existing file.
    QVERIFY(ExportToExcel({"PL,new,2"}, name, Info(true, true), settings).Ok());
    QCOMPARE(ReadSpreadsheet(name).table.rows, (Rows{{"new", "2"}}));
}

// Blank lines and rows come back as empty rows in place, and a row may hold more cells than the
// header, as the fifth cell TRUE shows.
void SpreadsheetsTest::readFixture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<Rows>("rows");

    // Hand-made parts: shared and inline strings, a rich run with a phonetic
    // guide, built-in and custom date styles, cells without references.
    QTest::newRow("xlsx") << "import_sample.xlsx" << "Sheet1" << QStringList{"条码", "名称", "数量", "日期"}
                          << Rows{{"6901234567890", "空调 KFR-35", "1.5", "2024-03-05"},
                                  {"00123", "微波炉", "-0.1", "2024-03-05 14:30:15"},
                                  {},
                                  {"X9", "第一行\n第二行", "123456789012346000", "12:00:00", "TRUE"},
                                  {"0.001"}};
    // A BIFF8 workbook.
    QTest::newRow("xls") << "import_sample.xls" << "Sheet1" << QStringList{"条码", "名称", "数量", "单价", "日期"}
                         << Rows{{"6901234567890", "电冰箱 BCD-215", "3", "1999.5", "2024-03-05"},
                                 {"00123", "洗衣机", "-2.25", "0.1", "2024-03-05 14:30:15"},
                                 {},
                                 {"ABC-9", "", "12345678901234600"}};
    // GBK text; 億 and 東 end in the byte of "|".
    QTest::newRow("txt") << "import_sample.txt" << "" << QStringList{"条码", "名称", "数量"}
                         << Rows{{"6901234567890", "电饭煲", "2"}, {}, {"00123", "", "-1.5"}, {"ABC", "億|東"}};
}

void SpreadsheetsTest::readFixture()
{
    QFETCH(QString, file);
    QFETCH(QString, sheet);
    QFETCH(QStringList, header);
    QFETCH(Rows, rows);
    const QString path = Fixture(file);
    // The reader is chosen by extension: .txt goes to the tab-text reader, everything else to the
    // workbook reader.
    const SheetReadResult r = file.endsWith(QLatin1String(".txt")) ? ReadTabText(path) : ReadSpreadsheet(path);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.sheetName, sheet);
    QCOMPARE(r.table.header, header);
    QCOMPARE(r.table.rows, rows);
    // Cell indexes data rows, not the header, and gives a null string for any row or column past
    // the end.
    QCOMPARE(r.table.Cell(0, 0), rows.at(0).at(0));
    QCOMPARE(r.table.Cell(0, 99), QString());
    QCOMPARE(r.table.Cell(99, 0), QString());

    // A row at a time: the header once and first, then the rows in order.
    QStringList seen;
    // The first callback gets the header, the second each data row with its index counted from 0,
    // empty rows included.
    const SheetRowHandler rows_{[&](const QStringList &h) { seen << "header:" + h.join('|'); },
                                [&](int index, const QStringList &cells) {
                                    seen << QString::number(index) + ":" + cells.join('|');
                                }};
    const SheetReadStatus one = file.endsWith(QLatin1String(".txt")) ? ReadTabTextRows(path, rows_)
                                                                      : ReadSpreadsheetRows(path, rows_);
    QVERIFY2(one.ok, qPrintable(one.error));
    QCOMPARE(one.sheetName, sheet);
    QStringList expected{"header:" + header.join('|')};
    for (int i = 0; i < rows.size(); ++i)
        expected << QString::number(i) + ":" + rows.at(i).join('|');
    QCOMPARE(seen, expected);
}

void SpreadsheetsTest::firstSheetWithoutSheet1()
{
    const QString path = dir_.filePath(QStringLiteral("two sheets.xlsx"));
    // libxlsxwriter writes a real two-sheet workbook whose first sheet is not called Sheet1.
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *first = workbook_add_worksheet(wb, "数据");
    lxw_worksheet *second = workbook_add_worksheet(wb, "其他");
    worksheet_write_string(first, 0, 0, "条码", nullptr);
    worksheet_write_number(first, 1, 0, 42, nullptr);
    worksheet_write_string(second, 0, 0, "错", nullptr);
    // The file exists on disk only after workbook_close succeeds, so this must pass before
    // reading.
    QCOMPARE(workbook_close(wb), LXW_NO_ERROR);

    const SheetReadResult r = ReadSpreadsheet(path);
    QVERIFY2(r.ok, qPrintable(r.error));
    // The reader takes the first sheet in workbook order, not a sheet chosen by name; the number
    // 42 comes back as the text "42".
    QCOMPARE(r.sheetName, QStringLiteral("数据"));
    QCOMPARE(r.table.header, QStringList{"条码"});
    QCOMPARE(r.table.rows, Rows{{"42"}});
}

void SpreadsheetsTest::rowsAsTheyAreRead()
{
    // Rows are handed on while the sheet is still being read: a sheet broken
    // after its third row has passed the header and the rows before the
    // break, and then fails as a whole.
    auto sheet = [this](const QString &name, const QByteArray &rowsXml) {
        const QString p = dir_.filePath(name);
        WriteZip(p, {{"xl/workbook.xml", kWorkbookOneSheet},
                     {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                     {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rowsXml}});
        return p;
    };
    const QByteArray head = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>条码</t></is></c></row>)";
    QStringList seen;
    const SheetRowHandler rows{[&](const QStringList &h) { seen << "header:" + h.join('|'); },
                               [&](int index, const QStringList &cells) {
                                   seen << QString::number(index) + ":" + cells.join('|');
                               }};
    // Row 3 is absent, so it arrives as the empty row at index 1; row 5 leaves its cell unclosed,
    // so it never arrives and the read fails there.
    const QString broken =
        sheet("broken late.xlsx", head + R"(<row r="2"><c r="A2"><v>1</v></c></row>)"
                                         R"(<row r="4"><c r="A4"><v>3</v></c></row>)"
                                         R"(<row r="5"><c r="A5"><v>4</v></row>)");
    SheetReadStatus r = ReadSpreadsheetRows(broken, rows);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith("文件已损坏或不是Excel工作簿"), qPrintable(r.error));
    QCOMPARE(seen, (QStringList{"header:条码", "0:1", "1:", "2:3"}));
    // The whole-table read returns no rows when the sheet fails, even though rows before the break
    // were read.
    QCOMPARE(ReadSpreadsheet(broken).table.rows, Rows{}); // the whole read keeps nothing

    // Rows come in order in a worksheet; one going back is a damaged file
    // (only the row under way is held, the earlier ones are handed on).
    seen.clear();
    // Row 3 followed by row 2 is refused; what was handed on before the refusal is not checked
    // here.
    r = ReadSpreadsheetRows(sheet("rows back.xlsx", head + R"(<row r="3"><c r="A3"><v>3</v></c></row>)"
                                                           R"(<row r="2"><c r="A2"><v>2</v></c></row>)"
                                                           "</sheetData></worksheet>"),
                            rows);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith("文件已损坏或不是Excel工作簿"), qPrintable(r.error));

    // A row's cells may come in any order, and a row given twice is one row.
    seen.clear();
    // B2 before A2 is put back in column order, and the second row 2 adds C2 to the same row,
    // giving "1|2|3".
    r = ReadSpreadsheetRows(sheet("cells back.xlsx", head + R"(<row r="2"><c r="B2"><v>2</v></c><c r="A2"><v>1</v></c></row>)"
                                                            R"(<row r="2"><c r="C2"><v>3</v></c></row>)"
                                                            "</sheetData></worksheet>"),
                            rows);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(seen, (QStringList{"header:条码", "0:1|2|3"}));

    // A sheet without a value: the header, empty, and no row.
    seen.clear();
    // An empty sheetData still calls the header callback once, with no headings, and never the row
    // callback.
    r = ReadSpreadsheetRows(sheet("no value.xlsx", "</sheetData></worksheet>"), rows);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(seen, QStringList{"header:"});
}

void SpreadsheetsTest::readErrors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("messageStart");

    // The common start of every damaged-workbook message.
    const QString corrupt = QStringLiteral("文件已损坏或不是Excel工作簿");
    // Writes the bytes as given, so any content can be placed under any extension.
    auto file = [this](const QString &name, const QByteArray &bytes) {
        const QString p = dir_.filePath(name);
        QFile f(p);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return p;
    };
    auto zip = [this](const QString &name, const QVector<QPair<QString, QByteArray>> &parts, bool stored = false) {
        const QString p = dir_.filePath(name);
        WriteZip(p, parts, stored);
        return p;
    };
    // The good fixtures are loaded whole so that cut copies of them can be made.
    QFile good(Fixture(QStringLiteral("import_sample.xlsx")));
    good.open(QIODevice::ReadOnly);
    const QByteArray xlsx = good.readAll();
    QFile goodXls(Fixture(QStringLiteral("import_sample.xls")));
    goodXls.open(QIODevice::ReadOnly);
    const QByteArray xls = goodXls.readAll();

    // Both readers report a missing file the same way, whatever the extension.
    QTest::newRow("missing xls") << dir_.filePath(QStringLiteral("盘点导入.xls")) << "文件不存在";
    QTest::newRow("missing txt") << dir_.filePath(QStringLiteral("盘点导入.txt")) << "文件不存在";
    // A folder path exists but cannot be read as a file, which has its own message.
    QTest::newRow("folder") << dir_.path() << "无法读取文件";
    QTest::newRow("empty file") << file("empty.xls", {}) << corrupt;
    // Tab text under an .xls name goes to the workbook reader and is refused, not read as text.
    QTest::newRow("text named xls") << file("text.xls", "条码\t数量\r\n") << corrupt;
    // Half an xlsx loses the zip directory stored at the end of the archive.
    QTest::newRow("truncated xlsx") << file("cut.xlsx", xlsx.left(xlsx.size() / 2)) << corrupt;
    QTest::newRow("truncated xls") << file("cut.xls", xls.left(1000)) << corrupt;
    // freexl itself dies on this damaged workbook (made by flipping bytes of
    // import_sample.xls): the reader must still come back with a message.
    QTest::newRow("xls that crashes freexl") << Fixture(QStringLiteral("damaged_freexl_crash.xls")) << corrupt;
    // The first eight bytes of the xls fixture are the compound-file signature; what follows is
    // all 0xff.
    QTest::newRow("ole header only") << file("ole.xls", xls.left(8) + QByteArray(600, '\xff')) << corrupt;
    QTest::newRow("zip without workbook") << zip("nowb.xlsx", {{"a.txt", "x"}}) << corrupt;
    // A workbook part with an empty sheet list gets its own message rather than the damaged one.
    QTest::newRow("workbook without sheets")
        << zip("nosheet.xlsx",
               {{"[Content_Types].xml", kContentTypes},
                {"xl/workbook.xml", R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets/></workbook>)"}})
        << "工作簿中没有工作表";
    // The relationships point at a sheet part the archive does not hold.
    QTest::newRow("sheet part missing")
        << zip("nopart.xlsx", {{"xl/workbook.xml", kWorkbookOneSheet}, {"xl/_rels/workbook.xml.rels", kWorkbookRels}})
        << corrupt;
    QTest::newRow("broken sheet xml")
        << zip("badxml.xlsx", {{"xl/workbook.xml", kWorkbookOneSheet},
                               {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                               {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row><c><v>1</v></row>"}})
        << corrupt;
    {
        // Well-formed XML whose bytes no longer match the archive's checksum.
        const QString p = zip("badcrc.xlsx",
                              {{"xl/workbook.xml", kWorkbookOneSheet},
                               {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                               {"xl/worksheets/sheet1.xml",
                                R"(<worksheet><sheetData><row r="1"><c r="A1"><v>17</v></c></row></sheetData></worksheet>)"}},
                              true);
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        QByteArray bytes = f.readAll();
        f.close();
        bytes.replace("<v>17</v>", "<v>18</v>");
        QTest::newRow("sheet checksum wrong") << file("badcrc.xlsx", bytes) << corrupt;
    }
    // A shared-string index with no shared-string table to look it up in.
    QTest::newRow("shared string out of range")
        << zip("badsst.xlsx", {{"xl/workbook.xml", kWorkbookOneSheet},
                               {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                               {"xl/worksheets/sheet1.xml",
                                R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>5</v></c></row></sheetData></worksheet>)"}})
        << corrupt;
    // Column ZZZZ is number 475254, far past the 16384 a sheet holds.
    QTest::newRow("cell far out of range")
        << zip("farcell.xlsx", {{"xl/workbook.xml", kWorkbookOneSheet},
                                {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                                {"xl/worksheets/sheet1.xml",
                                 R"(<worksheet><sheetData><row r="1"><c r="ZZZZ9"><v>1</v></c></row></sheetData></worksheet>)"}})
        << corrupt;
    {
        // A sheet that unpacks to hundreds of times its packed size is
        // refused from the zip directory, before anything is inflated: its
        // packed bytes are spoilt here, and inflating them would tell "damaged".
        const QByteArray row = "<row><c><v>1</v></c></row>";
        // Each row is 26 bytes, so the sheet is about 20 MiB of one repeated row, which deflates
        // to a tiny fraction of that.
        const QByteArray sheet = "<worksheet><sheetData>" + row.repeated(20 * 1024 * 1024 / row.size()) +
                                 "</sheetData></worksheet>";
        const QString p = zip("bomb.xlsx", {{"xl/workbook.xml", kWorkbookOneSheet},
                                            {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                                            {"xl/worksheets/sheet1.xml", sheet}});
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        QByteArray bytes = f.readAll();
        f.close();
        // Sixty-four bytes from the middle of the file are inverted; the expected size message can
        // then only come from the sizes recorded in the zip directory.
        for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
            bytes[i] = char(~bytes[i]);
        QTest::newRow("sheet that unpacks far beyond its size") << file("bomb.xlsx", bytes) << "文件过大";
    }
    // An empty text file has its own message, distinct from an undecodable one.
    QTest::newRow("empty text file") << file("empty.txt", {}) << "文件中没有任何内容";
    // A line that does not decode refuses the file, naming the line.
    // Neither UTF-8 nor GBK reads it: the refusal says where each of them fails.
    QTest::newRow("undefined gbk byte") << file("bad80ff.txt", ToGbk(QStringLiteral("条码\t数量\r\n")) + "\x80\xff\t1\r\n")
                                        << "按UTF-8读取，第1行不是有效的文字；按GBK读取，第2行不是有效的文字";
    QTest::newRow("gbk user area and a cut byte")
        << file("badfe.txt", ToGbk(QStringLiteral("条码\t数量\r\nA1\t1\r\n")) + "\xfe\xfe\xfe\t1\r\n")
        << "按UTF-8读取，第1行不是有效的文字；按GBK读取，第3行不是有效的文字";
    QTest::newRow("latin-1")
        << file("latin1.txt", QByteArray("code\tnom\r\nA1\tcaf\xE9\t1\r\n"))
        << "第2行既不是有效的UTF-8文字，也不是有效的GBK文字";
    {
        // QVERIFY stops the data function if this Qt cannot encode Big5.
        QStringEncoder big5("Big5");
        QVERIFY(big5.isValid());
        const QByteArray bytes = big5.encode(QStringLiteral("條碼\t名稱\r\nA1\t電鍋，大\r\n"));
        QTest::newRow("big5") << file("big5.txt", bytes) << "第1行既不是有效的UTF-8文字，也不是有效的GBK文字";
    }
    // With the UTF-8 mark present only UTF-8 is tried, so the message names UTF-8 alone.
    QTest::newRow("bad utf-8 after its mark")
        << file("badutf8.txt", "\xEF\xBB\xBF" + QStringLiteral("条码\t数量\r\n").toUtf8() + "\xff\t1\r\n")
        << "第2行不是有效的UTF-8文字";
    {
        // The literal holds eight UTF-16 units, 条码, tab, 数量, CR, LF and 冰, which make the sixteen
        // bytes taken from memory after the FF FE mark.
        QByteArray cut = "\xFF\xFE" + QByteArray(reinterpret_cast<const char *>(u"条码\t数量\r\n冰"), 16);
        cut.chop(1);
        QTest::newRow("utf-16 cut in a character") << file("cut16.txt", cut) << "第2行不是有效的UTF-16文字";
    }
}

// Every failure must fail, start with the row's message, name the path with native separators and
// leave the header empty.
void SpreadsheetsTest::readErrors()
{
    QFETCH(QString, path);
    QFETCH(QString, messageStart);
    const SheetReadResult r = path.endsWith(QLatin1String(".txt")) ? ReadTabText(path) : ReadSpreadsheet(path);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith(messageStart), qPrintable(r.error));
    QVERIFY2(r.error.contains(QDir::toNativeSeparators(path)), qPrintable(r.error));
    QCOMPARE(r.table.header, QStringList{});
}

// CR, LF and CRLF each end one line, a final break adds no empty line, and blank lines in between
// are kept; the encoding is detected and any byte-order mark is dropped.
void SpreadsheetsTest::textLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("no final break") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("lf and lone cr") << QByteArray("a\nb\rc") << QStringList{"a", "b", "c"};
    QTest::newRow("blank lines kept") << QByteArray("a\r\n\r\nb\n\n") << QStringList{"a", "", "b", ""};
    // LF followed by CR is two breaks, not one reversed CRLF, hence the empty middle line.
    QTest::newRow("lf cr is two breaks") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    // A lone CRLF is one empty line.
    QTest::newRow("one break only") << QByteArray("\r\n") << QStringList{""};
    QTest::newRow("gbk") << ToGbk(QStringLiteral("条码\t仓库\r\n")) << QStringList{"条码\t仓库"};
    QTest::newRow("utf-8 with its mark") << QByteArray("\xEF\xBB\xBF") + QStringLiteral("条码\t仓库\r\n").toUtf8()
                                         << QStringList{"条码\t仓库"};
    // Bytes that are valid UTF-8 are read as UTF-8 even without a mark.
    QTest::newRow("utf-8 without a mark") << QStringLiteral("条码\t仓库\r\n冰箱\n").toUtf8()
                                          << QStringList{"条码\t仓库", "冰箱"};
    // What a Windows editor saves as "Unicode", and its big-endian kin.
    QTest::newRow("utf-16 le with its mark")
        << QByteArray("\xFF\xFE") + QStringEncoder(QStringConverter::Utf16LE).encode(QStringLiteral("条码\t仓库\r\n冰箱\n"))
        << QStringList{"条码\t仓库", "冰箱"};
    QTest::newRow("utf-16 be with its mark")
        << QByteArray("\xFE\xFF") + QStringEncoder(QStringConverter::Utf16BE).encode(QStringLiteral("条码\t仓库\r\nA1"))
        << QStringList{"条码\t仓库", "A1"};
}

void SpreadsheetsTest::textLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    // Every row reuses lines.txt in the shared folder; Truncate clears the previous row's bytes.
    const QString path = dir_.filePath(QStringLiteral("lines.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    QStringList got;
    QString error;
    QVERIFY(ReadTextLines(path, &got, &error));
    QCOMPARE(got, lines);
}

// Formatting drops trailing zeros, never uses an exponent, turns negative zero into "0" and keeps
// at most fifteen significant digits.
void SpreadsheetsTest::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("integer") << 3.0 << "3";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("barcode") << 6901234567890.0 << "6901234567890";
    QTest::newRow("trailing zeros") << 1.50 << "1.5";
    // In binary 0.1 + 0.2 is 0.30000000000000004; rounding to fifteen significant digits gives
    // "0.3".
    QTest::newRow("binary noise") << 0.1 + 0.2 << "0.3";
    QTest::newRow("small") << 0.000001 << "0.000001";
    QTest::newRow("negative") << -2.25 << "-2.25";
    QTest::newRow("large without exponent") << 1e16 << "10000000000000000";
    // The fifteen digits 123456789012346 are kept and the remaining three places are filled with
    // zeros.
    QTest::newRow("fifteen digits kept") << 123456789012345678.0 << "123456789012346000";
    QTest::newRow("round ten") << 100.0 << "100";
}

void SpreadsheetsTest::numberText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(SpreadsheetNumberText(value), text);
}

// Supplies a main with a non-GUI application object; the moc include is needed because the
// Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(SpreadsheetsTest)
#include "test_spreadsheets.moc"
