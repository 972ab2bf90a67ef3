// Imports of inbound and outbound lines on a fresh database of each kind:
// captions, values and defaults, prices, a failing row that must leave
// nothing behind, and whole files: an .xlsx from our own writer, a committed
// .xls fixture and a GBK text file.
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/spreadsheet_export.h"
#include "db/gateway.h"
#include "documents/line_import.h"
#include "test_support.h"

#include <QFile>
#include <QtTest>
#include <xlsxwriter.h>
#include <zip.h>

using namespace vkt;
using test::DumpRows;
using test::KindRows;

namespace {

// Tests the line import of inbound and outbound documents, from planning a parsed table through
// posting it to the database to running it on a file in a data folder. PlanLineImport turns a
// header and rows into an ImportPlan, PostLineImport writes that plan with an employee number and
// an optional per-row progress callback, and ReadLineImport and RunLineImport do the same starting
// from a file. Most tests open a seeded database under the shared temporary directory dir_, with
// the database kind taken from the int column the KindRows data rows carry. They then compare the
// RK, CK, KC and XSTJ tables as pipe-joined rows from the helpers below. Failing cases snapshot
// all four tables beforehand and require them unchanged afterwards, with no transaction left open.
// The barcode-to-code callback is passed in, so tests use identity (Same), a four-character cut or
// a prefix swap to make the code column visible.
QStringList Inbound(DbGateway &db)
{
    return DumpRows(db, "SELECT 条码, 编码, 入库数量, 入库仓库, 入库单据, 员工编号 FROM RK ORDER BY 编号");
}
QStringList Outbound(DbGateway &db)
{
    // Outbound lines add the price and the customer number; every expectation here has NULL in
    // that last column.
    return DumpRows(db, "SELECT 条码, 编码, 出库数量, 出库仓库, 出库单据, 售价, 员工编号, 客户编号 FROM CK ORDER BY 编号");
}
QStringList Stock(DbGateway &db)
{
    // Sorting by barcode then warehouse keeps multi-row stock expectations in a fixed order; 库存 is
    // the balance, for example 0 in and 3 out giving -3.
    return DumpRows(db, "SELECT 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 条码, 仓库");
}
QStringList Sales(DbGateway &db)
{
    // One row per outbound document holding its summed cost, sales, profit and employee number.
    return DumpRows(db, "SELECT 出库单据, 成本, 销售额, 利润, 员工编号 FROM XSTJ ORDER BY 出库单据");
}
// The four dumps joined into one list, used as a before-and-after snapshot to prove a refused
// import changed nothing.
QStringList All(DbGateway &db) { return Inbound(db) + Outbound(db) + Stock(db) + Sales(db); }

// The header is file row 1, so the first entry of rows is file row 2, which captions() checks
// through fileRow.
SheetTable Table(const QStringList &header, const QList<QStringList> &rows)
{
    SheetTable t;
    t.header = header;
    for (const QStringList &r : rows)
        t.rows.append(r);
    return t;
}

// Identity mapping, so the code column equals the barcode, as in "6901234567890|6901234567890|…".
QString Same(const QString &barcode) { return barcode; }

// VKT_TEST_DATA_DIR is a compile-time string literal, so it joins "/" by literal concatenation.
QString Fixture(const QString &name) { return QStringLiteral(VKT_TEST_DATA_DIR "/") + name; }

// A failing QVERIFY here returns only from this helper, not from the calling test, so a failed
// open shows up later as a missing or wrong file.
void WriteGbk(const QString &path, const QString &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ToGbk(text));
}

// The outbound captions add the price; a header without it is refused (see "outbound without
// price").
const QStringList kInboundCaptions{"条码", "入库数量", "入库仓库", "入库单据"};
const QStringList kOutboundCaptions{"条码", "出库数量", "出库仓库", "出库单据", "售价"};

} // namespace

// Each slot with a _data companion is data-driven by QtTest, which runs it once per newRow or
// KindRows row.
class LineImportTest : public QObject {
    Q_OBJECT
  private slots:
    void captions_data();
    void captions();
    void values_data();
    void values();
    void prices_data();
    void prices();
    void failingRowPostsNothing_data();
    void failingRowPostsNothing();
    void quantityTooLarge();
    void readsRowByRow();
    void tenThousandLines_data();
    void tenThousandLines();
    void xlsxFromOurWriter_data();
    void xlsxFromOurWriter();
    void xlsFixture_data();
    void xlsFixture();
    void gbkText_data();
    void gbkText();
    void textEncodings_data();
    void textEncodings();
    void filesAndTexts();

  private:
    // Every test places its database files under this one directory, passing dir_.path() to
    // OpenSeededDatabase.
    QTemporaryDir dir_;
};

// ---------------------------------------------------------------- captions

void LineImportTest::captions_data()
{
    QTest::addColumn<int>("doc");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QString>("expected"); // barcode|quantity|warehouse|document|price, or the error
    // The document kind travels as an int column and is cast back with DocumentKind in captions().
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    // An inbound row has no price column, so the fifth field of the expectation is empty.
    QTest::newRow("inbound in order") << in << kInboundCaptions << QStringList{"b1", "2", "w1", "D1"}
                                      << "b1|2|w1|D1|";
    // Surrounding spaces and tabs are trimmed from captions, order is free, and unknown or blank
    // columns (名称, 备注, "") are ignored.
    QTest::newRow("any order, blanks around, extras")
        << in << QStringList{" 入库单据 ", "名称", "入库仓库", "条码\t", "", "入库数量", "备注"}
        << QStringList{"D1", "x", "w1", "b1", "y", "2", "z"} << "b1|2|w1|D1|";
    // With a duplicated 条码 column the first one is used, so "b2" in the last cell is not read.
    QTest::newRow("first of two columns counts")
        << in << QStringList{"条码", "入库数量", "入库仓库", "入库单据", "条码"}
        << QStringList{"b1", "2", "w1", "D1", "b2"} << "b1|2|w1|D1|";
    // Only surrounding blanks are trimmed; a blank inside "条 码" makes the caption unknown and the
    // file is refused.
    QTest::newRow("blank inside a caption") << in << QStringList{"条 码", "入库数量", "入库仓库", "入库单据"}
                                            << QStringList{"b1", "2", "w1", "D1"} << "格式不对";
    // 入库单据 is absent, and a second 条码 does not stand in for it.
    QTest::newRow("caption missing") << in << QStringList{"条码", "入库数量", "入库仓库", "条码"}
                                     << QStringList{"b1", "2", "w1", "b1"} << "格式不对";
    // The header is refused before any row is read, so a one-cell row is enough here.
    QTest::newRow("outbound captions on inbound") << in << kOutboundCaptions << QStringList{"b1"} << "格式不对";
    // Cell values are trimmed as well, so " b1 " plans as "b1".
    QTest::newRow("outbound any order")
        << out << QStringList{"售价", "出库单据", "条码", "出库仓库", "出库数量"}
        << QStringList{"9.5", "D1", " b1 ", "w1", "3"} << "b1|3|w1|D1|9.5";
    QTest::newRow("outbound without price") << out << QStringList{"条码", "出库数量", "出库仓库", "出库单据"}
                                            << QStringList{"b1", "3", "w1", "D1"} << "格式不对";
    // Cells past the end of a short row count as empty, so warehouse and document take the
    // defaults CK001 and DH001 and the price stays empty.
    QTest::newRow("short row: missing cells empty") << out << kOutboundCaptions << QStringList{"b1", "3"}
                                                    << "b1|3|CK001|DH001|";
    // A blank or whitespace-only warehouse or document also takes the default, while the quantity
    // text stays empty in the plan.
    QTest::newRow("empty warehouse and document") << in << kInboundCaptions << QStringList{"b1", "", " ", ""}
                                                  << "b1||CK001|DH001|";
}

// Caption handling must match for spreadsheet and text sources, so each data row runs under both;
// a refusal compares the whole error, and a success compares all five planned fields.
void LineImportTest::captions()
{
    QFETCH(int, doc);
    QFETCH(QStringList, header);
    QFETCH(QStringList, row);
    QFETCH(QString, expected);
    for (ImportSource source : {ImportSource::Spreadsheet, ImportSource::Text}) {
        const ImportPlan plan = PlanLineImport(DocumentKind(doc), source, Table(header, {row}), Same);
        if (!plan.ok) {
            QCOMPARE(plan.error, expected);
            continue;
        }
        QCOMPARE(plan.rows.size(), 1);
        const ImportRow &r = plan.rows.first();
        QCOMPARE(QStringList({r.barcode, r.quantityText, r.warehouse, r.document, r.priceText}).join('|'), expected);
        QCOMPARE(r.fileRow, 2);
    }
}

// ---------------------------------------------------------------- values

void LineImportTest::values_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("quantity");
    const int sheet = int(ImportSource::Spreadsheet), text = int(ImportSource::Text);
    // Posted quantities by cell: empty gives 1 from a sheet but 0 from text, letters give 1 from
    // either, 0 and -2 are kept, and text " 2.5 " is trimmed to 2.5.
    KindRows("sheet empty", sheet, QString(""), QString("1"));
    KindRows("text empty", text, QString(""), QString("0"));
    KindRows("sheet letters", sheet, QString("abc"), QString("1"));
    KindRows("text letters", text, QString("abc"), QString("1"));
    KindRows("sheet 0", sheet, QString("0"), QString("0"));
    KindRows("text 0", text, QString("0"), QString("0"));
    KindRows("sheet -2", sheet, QString("-2"), QString("-2"));
    KindRows("text -2", text, QString("-2"), QString("-2"));
    KindRows("text 2.5 with blanks", text, QString(" 2.5 "), QString("2.5"));
}

// The same row is imported as inbound and then as outbound into one database, so the stock row
// ends with equal in and out figures.
void LineImportTest::values()
{
    QFETCH(int, kind);
    QFETCH(int, source);
    QFETCH(QString, cell);
    QFETCH(QString, quantity);
    DbGateway db;
    QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir_.path(), {}));
    for (DocumentKind doc : {DocumentKind::Inbound, DocumentKind::Outbound}) {
        const QStringList header = doc == DocumentKind::Inbound ? kInboundCaptions : kOutboundCaptions;
        // The rule cuts the product code to the first four characters; a row
        // without a barcode is skipped and not counted.
        const ImportPlan plan =
            PlanLineImport(doc, ImportSource(source),
                           Table(header, {{"", "5", "w1", "D1", "1"}, {"12345678", cell, "", "", "1"}}),
                           [](const QString &b) { return b.left(4); });
        // The first row has an empty barcode and is skipped, so only "12345678" reaches the post.
        QVERIFY(plan.ok);
        QList<int> counts;
        // The employee number " 07 " is stored trimmed as "07"; the callback collects progress
        // counts.
        const ImportResult r = PostLineImport(db, plan, " 07 ", [&](int n) { counts << n; });
        QVERIFY2(r.ok, qPrintable(r.error));
        // One posted and one count: the skipped blank-barcode row is neither posted nor reported.
        QCOMPARE(r.posted, 1);
        QCOMPARE(counts, QList<int>{1});
    }
    // The code 1234 comes from left(4) on "12345678", and the empty warehouse and document cells
    // became CK001 and DH001.
    QCOMPARE(Inbound(db), QStringList{"12345678|1234|" + quantity + "|CK001|DH001|07"});
    QCOMPARE(Outbound(db), QStringList{"12345678|1234|" + quantity + "|CK001|DH001|1|07|NULL"});
    // The inbound line raised the stock, the outbound line lowered it again.
    QCOMPARE(Stock(db), QStringList{"1234|CK001|" + quantity + "|" + quantity + "|0"});
}

// ---------------------------------------------------------------- prices

void LineImportTest::prices_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<QStringList>("rows"); // barcode,quantity,price
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("sales");
    // Product p1 has a purchase price of 6 and a selling price of 15; the sales figures below
    // derive from these.
    const QStringList product{"INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('p1', 'n', 6, 15)"};
    // A given price of 12 for 2 units gives sales 24, cost 2 × 6 = 12 and profit 12.
    KindRows("price given", product, QStringList{"p1,2,12"}, QStringList{"p1|2|12"}, QStringList{"DH1|12|24|12|07"});
    // An empty price falls back to the product's 15: sales 30, cost 12 and profit 18.
    KindRows("price empty: the product's", product, QStringList{"p1,2,"}, QStringList{"p1|2|15"},
             QStringList{"DH1|12|30|18|07"});
    KindRows("price letters: the product's", product, QStringList{"p1,2,abc"}, QStringList{"p1|2|15"},
             QStringList{"DH1|12|30|18|07"});
    // Without a JBZL row both the price and the cost are 0.
    KindRows("no product: price 0, cost 0", QStringList(), QStringList{"p9,2,"}, QStringList{"p9|2|0"},
             QStringList{"DH1|0|0|0|07"});
    // A given price still applies without a product: sales 2 × 5 = 10, cost 0 and profit 10.
    KindRows("no product, price given: cost 0", QStringList(), QStringList{"p9,2,5"}, QStringList{"p9|2|5"},
             QStringList{"DH1|0|10|10|07"});
    // Both rows share DH1, so one XSTJ row sums them: sales 24 + 15 = 39, cost 3 × 6 = 18 and
    // profit 21.
    KindRows("later rows add to the new row", product, QStringList{"p1,2,12", "p1,1,"},
             QStringList{"p1|2|12", "p1|1|15"}, QStringList{"DH1|18|39|21|07"});
    // A line of the same barcode, document and warehouse at 10 × 3 exists: the
    // new line at 12 × 2 is inserted beside it and adds 24, not 30.
    KindRows("re-pricing: a new line adds 24, not 30",
             product + QStringList{"INSERT INTO CK (条码, 编码, 出库数量, 售价, 出库仓库, 出库单据) VALUES ('p1', 'p1', 3, "
                                   "10, 'CK001', 'DH1')",
                                   "INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 员工编号) VALUES ('DH1', 18, 30, 12, "
                                   "'01')"},
             QStringList{"p1,2,12"}, QStringList{"p1|3|10", "p1|2|12"}, QStringList{"DH1|30|54|24|01"});
}

// Every row is posted as outbound under warehouse CK001 and document DH1 with employee "07", after
// any seed statements have run.
void LineImportTest::prices()
{
    QFETCH(int, kind);
    QFETCH(QStringList, seed);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, sales);
    DbGateway db;
    QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir_.path(), seed));
    QList<QStringList> cells;
    for (const QString &r : rows) {
        // QString::split keeps empty parts, so "p1,2," yields three fields and c[2] is the empty
        // price.
        const QStringList c = r.split(',');
        cells << QStringList{c[0], c[1], "CK001", "DH1", c[2]};
    }
    const ImportPlan plan =
        PlanLineImport(DocumentKind::Outbound, ImportSource::Spreadsheet, Table(kOutboundCaptions, cells), Same);
    // Called without a progress callback.
    const ImportResult r = PostLineImport(db, plan, "07");
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(DumpRows(db, "SELECT 条码, 出库数量, 售价 FROM CK ORDER BY 编号"), lines);
    // In the re-pricing row the seeded XSTJ line keeps employee 01 while its figures grow: cost 18
    // + 12 = 30, sales 30 + 24 = 54 and profit 12 + 12 = 24.
    QCOMPARE(Sales(db), sales);
}

// ---------------------------------------------------------------- failure

void LineImportTest::failingRowPostsNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("doc");
    QTest::addColumn<QString>("table");
    // Each data row names the table whose INSERT is made to fail: RK or KC for inbound, CK or XSTJ
    // for outbound.
    KindRows("inbound line", int(DocumentKind::Inbound), QString("RK"));
    KindRows("inbound stock", int(DocumentKind::Inbound), QString("KC"));
    KindRows("outbound line", int(DocumentKind::Outbound), QString("CK"));
    KindRows("outbound sales figures", int(DocumentKind::Outbound), QString("XSTJ"));
}

void LineImportTest::failingRowPostsNothing()
{
    QFETCH(int, kind);
    QFETCH(int, doc);
    QFETCH(QString, table);
    DbGateway db;
    // The seeded KC row for b1/w1 and XSTJ row for D1 mean the first line meets existing rows
    // before the failure, and All must still show them as they were.
    QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir_.path(),
                 {"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('b1', 'w1', 1, 0, 1)",
                  "INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润) VALUES ('D1', 0, 1, 1)"}));
    // Row 3 of 5 (file row 4) is the one whose writes fail.
    const QString condition = table == "XSTJ" ? "NEW.出库单据 = 'D3'" : "NEW.条码 = 'b3'";
    QString error;
    // The trigger text comes from FailTrigger for the database kind; its error message contains
    // "injected", which the assertion below looks for.
    QVERIFY2(test::RunStatements(db, test::FailTrigger(DbKind(kind), table, "INSERT", condition), &error),
             qPrintable(error));
    // The snapshot is taken after the trigger exists, so it holds only the seeded data.
    const QStringList before = All(db);

    const bool in = DocumentKind(doc) == DocumentKind::Inbound;
    QList<QStringList> rows;
    // Five rows b1..b5, each on its own document D1..D5, quantity 2, warehouse w1; the fifth cell
    // "10" is the price and is read only for outbound.
    for (int i = 1; i <= 5; ++i)
        rows << QStringList{QString("b%1").arg(i), "2", "w1", QString("D%1").arg(i), "10"};
    const ImportPlan plan = PlanLineImport(DocumentKind(doc), ImportSource::Text,
                                           Table(in ? kInboundCaptions : kOutboundCaptions, rows), Same);
    QList<int> counts;
    const ImportResult r = PostLineImport(db, plan, "07", [&](int n) { counts << n; });
    QVERIFY(!r.ok);
    QCOMPARE(r.posted, 0);
    // The third data row is file row 4 because the header is row 1.
    QCOMPARE(r.failedRow, 4);
    QVERIFY2(r.error.contains("第4行") && r.error.contains("b3") && r.error.contains("injected"),
             qPrintable(r.error));
    // Every row is taken into the set before anything is written.
    QCOMPARE(counts, (QList<int>{1, 2, 3, 4, 5}));
    // Earlier rows were written before row 4 failed, so equality with the snapshot shows the whole
    // post was undone.
    QCOMPARE(All(db), before);
    // No transaction is left open after the failure.
    QVERIFY(!db.InTransaction());
}

// A figure beyond the bound refuses the file, naming the row; a text that
// is no number keeps its default.
void LineImportTest::quantityTooLarge()
{
    // Every kind, source and oversized value gives the same refusal and error text.
    for (DocumentKind doc : {DocumentKind::Inbound, DocumentKind::Outbound}) {
        const QStringList header = doc == DocumentKind::Inbound ? kInboundCaptions : kOutboundCaptions;
        for (ImportSource source : {ImportSource::Spreadsheet, ImportSource::Text}) {
            // The bound sits at a magnitude of 10^12: a 13-digit barcode pasted as a quantity,
            // -1e13 in exponent form, and a padded 1000000000001 are each just beyond it.
            for (const QString &big : {QString("6901234567892"), QString("-1e13"), QString(" 1000000000001 ")}) {
                const ImportPlan plan = PlanLineImport(
                    doc, source, Table(header, {{"b1", "2", "w1", "D1", "1"}, {"b2", big, "w1", "D1", "1"}}), Same);
                QVERIFY(!plan.ok);
                // The oversized value is on the second data row, which is file row 3.
                QCOMPARE(plan.failedRow, 3);
                QCOMPARE(plan.error, QString("第3行（条码 b2）导入失败，没有导入任何数据：数量过大"));
                // A refused plan carries no rows, not even the valid first one.
                QVERIFY(plan.rows.isEmpty());
            }
            // "abc" keeps its default, exactly 1000000000000 passes the bound, and an empty cell
            // is accepted.
            for (const QString &fine : {QString("abc"), QString("1000000000000"), QString("")})
                QVERIFY(PlanLineImport(doc, source, Table(header, {{"b2", fine, "w1", "D1", "1"}}), Same).ok);
        }
    }
}

// The file's rows are checked as they are read, never gathered into a
// sheet first: a workbook damaged after its third line has had those lines
// checked (their barcodes looked up) when the damage is found, and is then
// refused whole, nothing planned.
void LineImportTest::readsRowByRow()
{
    // A subfolder with a space and a Chinese file name, so the path encoding is exercised as well.
    const QString path = dir_.filePath("row by row/入库导入.xlsx");
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // Rows 2 to 4 hold only barcodes; in row 5 the row closes before its cell does, so the XML
    // breaks only after three data rows have been read.
    const QByteArray sheet =
        R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>条码</t></is></c>)"
        R"(<c r="B1" t="inlineStr"><is><t>入库数量</t></is></c><c r="C1" t="inlineStr"><is><t>入库仓库</t></is></c>)"
        R"(<c r="D1" t="inlineStr"><is><t>入库单据</t></is></c></row>)"
        R"(<row r="2"><c r="A2" t="inlineStr"><is><t>b1</t></is></c></row>)"
        R"(<row r="3"><c r="A3" t="inlineStr"><is><t>b2</t></is></c></row>)"
        R"(<row r="4"><c r="A4" t="inlineStr"><is><t>b3</t></is></c></row>)"
        R"(<row r="5"><c r="A5"><v>4</v></row>)";
    // A minimal package: the workbook, its relationships mapping rId1 to the sheet, and the sheet
    // itself.
    const QList<QPair<QByteArray, QByteArray>> parts{
        {"xl/workbook.xml",
         R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", sheet}};
    int err = 0;
    // ZIP_TRUNCATE replaces any archive already at the path.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    QVERIFY(z);
    for (const auto &part : parts) {
        // libzip reads buffer sources when zip_close runs, and freep 0 leaves the memory to the
        // QByteArrays in parts, which live until the end of the test.
        zip_source_t *src = zip_source_buffer(z, part.second.constData(), zip_uint64_t(part.second.size()), 0);
        QVERIFY(src && zip_file_add(z, part.first.constData(), src, ZIP_FL_ENC_UTF_8) >= 0);
    }
    // The archive is only written to disk here, so a nonzero result means no file to read.
    QCOMPARE(zip_close(z), 0);

    QStringList looked;
    // The lookup records every barcode it is asked about and returns it unchanged.
    const ImportPlan plan = ReadLineImport(DocumentKind::Inbound, ImportSource::Spreadsheet, path,
                                           [&looked](const QString &barcode) {
                                               looked << barcode;
                                               return barcode;
                                           });
    // Exactly the three rows before the damage were looked up, which shows the rows were checked
    // as they were read.
    QCOMPARE(looked, (QStringList{"b1", "b2", "b3"}));
    QVERIFY(!plan.ok);
    QVERIFY2(plan.error.startsWith("文件已损坏或不是Excel工作簿"), qPrintable(plan.error));
    QVERIFY(plan.rows.isEmpty());
}

// A file of 10,000 lines whose line 9,999 refuses it, by a figure too large
// or by a write that fails: every table stays as it was, and once mended the
// next run posts each line once.
void LineImportTest::tenThousandLines_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("fault");
    KindRows("quantity too large", QString("quantity"));
    KindRows("stock write fails", QString("trigger"));
}

void LineImportTest::tenThousandLines()
{
    QFETCH(int, kind);
    QFETCH(QString, fault);
    DbGateway db;
    QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir_.path(),
                                     {"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('p9999', 'w1', 1, 0, 1)"}));
    const QStringList before = All(db);
    QTemporaryDir folder;
    auto write = [&](const QString &line9999) {
        QString text = "条码\t入库数量\t入库仓库\t入库单据\r\n";
        for (int i = 1; i <= 10000; ++i)
            text += i == 9999 ? line9999 : QString("b%1\t%2\tw1\tD1\r\n").arg(i).arg(i % 7 + 1);
        WriteGbk(folder.filePath("入库导入.txt"), text);
    };
    const QString good = "b9999\t3\tw1\tD1\r\n";
    // A 13-digit value exceeds the 10^12 bound.
    write(fault == "quantity" ? "b9999\t6901234567892\tw1\tD1\r\n" : good);
    // For the trigger case the file is valid, and the failure comes from the KC update for p9999.
    if (fault == "trigger")
        QVERIFY(test::RunStatements(db, test::FailTrigger(DbKind(kind), "KC", "UPDATE", "NEW.条码 = 'p9999'")));
    // Swapping the leading "b" for "p" maps b9999 to p9999, the seeded stock row.
    auto code = [](const QString &b) { return "p" + b.mid(1); };
    ImportResult r = RunLineImport(db, DocumentKind::Inbound, ImportSource::Text, folder.path(), "07", code);
    QVERIFY(!r.ok);
    QCOMPARE(r.posted, 0);
    QCOMPARE(r.failedRow, 10000);
    QVERIFY2(r.error.startsWith("第10000行（条码 b9999）导入失败，没有导入任何数据："), qPrintable(r.error));
    QVERIFY2(fault == "quantity" ? r.error.endsWith("数量过大") : r.error.contains("injected"), qPrintable(r.error));
    // Almost the whole file had been processed, yet every table matches the snapshot.
    QCOMPARE(All(db), before);
    QVERIFY(!db.InTransaction());

    // Mended, the next run posts each line once.
    if (fault == "trigger")
        QVERIFY(test::RunStatements(
            db, {"DROP TRIGGER injected_failure" + QString(DbKind(kind) == DbKind::Mssql ? " ON KC" : "")}));
    // The good line now replaces the oversized one.
    write(good);
    r = RunLineImport(db, DocumentKind::Inbound, ImportSource::Text, folder.path(), "07", code);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.posted, 10000);
    QCOMPARE(DumpRows(db, "SELECT COUNT(*), COUNT(DISTINCT 条码), SUM(入库数量) FROM RK"),
             QStringList{"10000|10000|" + QString::number(39994 + 3)});
    // There are 10,000 KC rows because p9999 reuses the seeded row, and its 1 brings the stock
    // total to 39,998.
    QCOMPARE(DumpRows(db, "SELECT COUNT(*), SUM(库存) FROM KC"), QStringList{"10000|" + QString::number(39994 + 3 + 1)});
    // The seeded 1 plus the posted 3 gives 4 both in and in stock.
    QCOMPARE(DumpRows(db, "SELECT 入库数量, 库存 FROM KC WHERE 条码 = 'p9999'"), QStringList{"4|4"});
}

// ---------------------------------------------------------------- whole files

void LineImportTest::xlsxFromOurWriter_data()
{
    QTest::addColumn<int>("kind");
    KindRows("inbound");
}

void LineImportTest::xlsxFromOurWriter()
{
    QFETCH(int, kind);
    DbGateway db;
    QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir_.path(), {}));
    // A temporary data folder holding the settings file and the import files.
    test::TempDataFolder home;

    // An inbound export of our own, headed by the export-format captions,
    // is a file the import takes back.
    IniSettings settings(home.File("configinfo.ini"));
    // The export captions include 名称, which the import ignores as an unknown column.
    QVERIFY(settings.Write("RKxls", "名称,条码,入库数量,入库仓库,入库单据"));
    ExportSessionInfo info;
    // Row two has only the barcode ABC-1, so it takes quantity 1 (empty sheet cell) and the
    // CK001/DH001 defaults; row three has no barcode and is skipped.
    const ExportResult written =
        ExportToExcel({"RK,电饭煲,6901234567890,3,CK002,DH7", "RK,,ABC-1,,,", "RK,,,9,CK002,DH7"},
                      home.File(ImportFileName(DocumentKind::Inbound, ImportSource::Spreadsheet)), info, settings);
    QVERIFY2(written.Ok(), qPrintable(written.message));
    // Written as .xlsx; the import finds it under that name.
    QCOMPARE(ImportFilePath(DocumentKind::Inbound, ImportSource::Spreadsheet, home.Path()), written.path);

    QList<int> counts;
    // Runs from the data folder, so the file is found by its import name.
    const ImportResult r = RunLineImport(db, DocumentKind::Inbound, ImportSource::Spreadsheet, home.Path(), "07",
                                         Same, [&](int n) { counts << n; });
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.posted, 2);
    // The third row was skipped without a progress count.
    QCOMPARE(counts, (QList<int>{1, 2}));
    QCOMPARE(Inbound(db), (QStringList{"6901234567890|6901234567890|3|CK002|DH7|07", "ABC-1|ABC-1|1|CK001|DH001|07"}));
    // Digits sort before letters, so the 6901… row comes before ABC-1.
    QCOMPARE(Stock(db), (QStringList{"6901234567890|CK002|3|0|3", "ABC-1|CK001|1|0|1"}));

    // A barcode cell that holds a 13-digit number reads as its digits.
    const QString numeric = home.File("numeric.xlsx");
    // Writes a numeric barcode cell directly with libxlsxwriter.
    lxw_workbook *wb = workbook_new(QFile::encodeName(numeric).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Sheet1");
    for (int c = 0; c < kInboundCaptions.size(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), kInboundCaptions[c].toUtf8().constData(), nullptr);
    // 6901234567891 is below 2^53, so the double holds it exactly and its digits can come back
    // unchanged.
    worksheet_write_number(ws, 1, 0, 6901234567891.0, nullptr);
    worksheet_write_number(ws, 1, 1, 2, nullptr);
    QCOMPARE(workbook_close(wb), LXW_NO_ERROR);
    const ImportPlan plan = ReadLineImport(DocumentKind::Inbound, ImportSource::Spreadsheet, numeric, Same);
    QVERIFY2(plan.ok, qPrintable(plan.error));
    QCOMPARE(plan.rows.size(), 1);
    // The number reads back as plain digits, not as an exponent form or with a trailing ".0".
    QCOMPARE(plan.rows[0].barcode, QString("6901234567891"));
    QCOMPARE(plan.rows[0].quantityText, QString("2"));
}

void LineImportTest::xlsFixture_data()
{
    QTest::addColumn<int>("kind");
    KindRows("outbound");
}

void LineImportTest::xlsFixture()
{
    QFETCH(int, kind);
    DbGateway db;
    // Product prices: 6901234567890 has a purchase price of 5 and a selling price of 15, and ABC-1
    // has 3 and 8; the sales figures below derive from them.
    QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir_.path(),
                 {"INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('6901234567890', '电饭煲', 5, 15)",
                  "INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('ABC-1', 'x', 3, 8)"}));
    test::TempDataFolder home;
    // The committed .xls fixture is placed under the outbound import name.
    QVERIFY(QFile::copy(Fixture("line_import_outbound.xls"), home.File("出库导入.xls")));
    // The .xls is taken before an .xlsx of the same name.
    WriteGbk(home.File("出库导入.xlsx"), "not a workbook");

    QList<int> counts;
    const ImportResult r = RunLineImport(db, DocumentKind::Outbound, ImportSource::Spreadsheet, home.Path(), "07",
                                         Same, [&](int n) { counts << n; });
    QVERIFY2(r.ok, qPrintable(r.error));
    // The fixture's three lines are all posted, in file order.
    QCOMPARE(r.posted, 3);
    QCOMPARE(counts, (QList<int>{1, 2, 3}));
    // The second line takes the product price 8 and the CK001/DH001 defaults; the third takes the
    // product price 15.
    QCOMPARE(Outbound(db), (QStringList{"6901234567890|6901234567890|2|CK002|DH9|12.5|07|NULL",
                                        "ABC-1|ABC-1|1|CK001|DH001|8|07|NULL",
                                        "6901234567890|6901234567890|1|CK002|DH9|15|07|NULL"}));
    // No inbound lines exist, so the stock goes negative: 2 + 1 out of CK002 gives -3.
    QCOMPARE(Stock(db), (QStringList{"6901234567890|CK002|0|3|-3", "ABC-1|CK001|0|1|-1"}));
    // DH9 has cost 3 × 5 = 15, sales 2 × 12.5 + 1 × 15 = 40 and profit 25; DH001 has cost 3, sales
    // 8 and profit 5.
    QCOMPARE(Sales(db), (QStringList{"DH001|3|8|5|07", "DH9|15|40|25|07"}));
}

void LineImportTest::gbkText_data()
{
    QTest::addColumn<int>("kind");
    KindRows("both kinds");
}

void LineImportTest::gbkText()
{
    QFETCH(int, kind);
    DbGateway db;
    QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir_.path(), {}));
    test::TempDataFolder home;
    // Captions in a free order with an extra 备注 column; the second data line has no barcode and is
    // skipped, and the third stops after the barcode.
    WriteGbk(home.File("入库导入.txt"), "备注\t入库仓库\t条码\t入库数量\t入库单据\r\n"
                                        "电饭煲\t北仓\t6901234567890\t\t单一\r\n"
                                        "\t\t\t5\t\r\n"
                                        "x\t北仓\t億東-1\r\n");
    // The outbound file uses LF-only line endings.
    WriteGbk(home.File("出库导入.txt"), "条码\t出库数量\t出库仓库\t出库单据\t售价\n"
                                        "億東-1\t1\t北仓\t单二\t2.5\n");
    ImportResult r = RunLineImport(db, DocumentKind::Inbound, ImportSource::Text, home.Path(), "07", Same);
    QVERIFY2(r.ok, qPrintable(r.error));
    // Two posted: the barcode-less line is not counted.
    QCOMPARE(r.posted, 2);
    r = RunLineImport(db, DocumentKind::Outbound, ImportSource::Text, home.Path(), "07", Same);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.posted, 1);
    // An empty text quantity is 0; a short line's missing cells are empty.
    QCOMPARE(Inbound(db), (QStringList{"6901234567890|6901234567890|0|北仓|单一|07", "億東-1|億東-1|0|北仓|DH001|07"}));
    QCOMPARE(Outbound(db), QStringList{"億東-1|億東-1|1|北仓|单二|2.5|07|NULL"});
    // Both items have 0 in, and 億東-1 has 1 out, giving a stock of -1.
    QCOMPARE(Stock(db), (QStringList{"6901234567890|北仓|0|0|0", "億東-1|北仓|0|1|-1"}));
    // No JBZL row exists, so the cost is 0 and the sales are 1 × 2.5.
    QCOMPARE(Sales(db), QStringList{"单二|0|2.5|2.5|07"});
}

// Most editors here save UTF-8: read with or without its mark.  Bytes that do
// not decode refuse the file naming the line; posted they were garbage barcodes.
void LineImportTest::textEncodings_data()
{
    // Raw file bytes, the expected error prefix, and the expected inbound dump.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error"); // empty: imported
    QTest::addColumn<QStringList>("inbound");
    const QString header = QStringLiteral("条码\t入库数量\t入库仓库\t入库单据\r\n");
    const QString line = QStringLiteral("億東-1\t2\t北仓\t单一\r\n");
    const QStringList posted{"億東-1|億東-1|2|北仓|单一|07"};
    // Plain GBK, with no mark.
    QTest::newRow("gbk") << ToGbk(header + line) << QString() << posted;
    // A UTF-8 byte order mark followed by UTF-8 text.
    QTest::newRow("utf-8 with its mark") << QByteArray("\xEF\xBB\xBF") + (header + line).toUtf8() << QString()
                                         << posted;
    QTest::newRow("utf-8 without a mark") << (header + line).toUtf8() << QString() << posted;
    // A little-endian UTF-16 mark and text; the decoded rows must match the GBK case.
    QTest::newRow("utf-16 with its mark (a Windows editor's \"Unicode\")")
        << QByteArray("\xFF\xFE") + QStringEncoder(QStringConverter::Utf16LE).encode(header + line) << QString()
        << posted;
    // A big-endian UTF-16 mark with unknown captions; the error names UTF-16 as the only encoding
    // tried.
    QTest::newRow("utf-16 with other captions")
        << QByteArray("\xFE\xFF") + QStringEncoder(QStringConverter::Utf16BE).encode(QStringLiteral("条形码\t数量\r\n"))
        << QStringLiteral("格式不对（文本文件按 UTF-16 编码读取，没有找到所需字段）") << QStringList{};
    // Without a mark, valid text whose captions are unknown is tried as UTF-8 and as GBK, and the
    // error names both.
    QTest::newRow("captions in neither")
        << QStringLiteral("条形码\t数量\r\n億東-1\t2\r\n").toUtf8()
        << QStringLiteral("格式不对（文本文件按 UTF-8、GBK 编码读取，都没有找到所需字段）") << QStringList{};
    QTest::newRow("euro and undefined byte") << ToGbk(header + line) + "\x80\xff\t1\r\n"
                                             << QStringLiteral("按UTF-8读取，第1行不是有效的文字；按GBK读取，第3行不是有效的文字") << QStringList{};
    QTest::newRow("user area and a cut byte") << ToGbk(header) + "\xfe\xfe\xfe\t1\r\n" + ToGbk(line)
                                              << QStringLiteral("按UTF-8读取，第1行不是有效的文字；按GBK读取，第2行不是有效的文字") << QStringList{};
}

void LineImportTest::textEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(QStringList, inbound);
    DbGateway db;
    // This test runs on the Access kind only.
    QVERIFY(test::OpenSeededDatabase(db, DbKind::Access, dir_.path(), {}));
    test::TempDataFolder home;
    QFile f(home.File("入库导入.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The bytes are written unchanged, so the import sees exactly the data row's bytes.
    f.write(bytes);
    f.close();
    const ImportResult r = RunLineImport(db, DocumentKind::Inbound, ImportSource::Text, home.Path(), "07", Same);
    // Success is expected exactly when no error text is given.
    QCOMPARE(r.ok, error.isEmpty());
    // For successes the expected error is empty and startsWith("") holds, so only refusals check
    // their text.
    QVERIFY2(r.error.startsWith(error), qPrintable(r.error));
    // A refused file leaves RK empty.
    QCOMPARE(Inbound(db), inbound);
}

void LineImportTest::filesAndTexts()
{
    test::TempDataFolder home;
    const QString folder = home.Path();
    const DocumentKind in = DocumentKind::Inbound, out = DocumentKind::Outbound;
    const ImportSource sheet = ImportSource::Spreadsheet, text = ImportSource::Text;

    // The spreadsheet question names the .xls file.
    QCOMPARE(ImportQuestion(in, sheet), QString("是否确认导入 入库单文件'入库导入.xls' ？"));
    QCOMPARE(ImportQuestion(in, text), QString("是否确认导入 入库单文件'入库导入.txt' ？"));
    QCOMPARE(ImportQuestion(out, sheet), QString("是否确认导入 出库单文件'出库导入.xls' ？"));
    QCOMPARE(ImportQuestion(out, text), QString("是否确认导入 出库单文件'出库导入.txt' ？"));
    // Of the four combinations, only inbound from a spreadsheet returns true.
    QVERIFY(ImportGuardFirst(in, sheet));
    QVERIFY(!ImportGuardFirst(in, text));
    QVERIFY(!ImportGuardFirst(out, sheet));
    QVERIFY(!ImportGuardFirst(out, text));
    QCOMPARE(ImportProgressText(12), QString("正在导入资料    条数： 12"));

    // Files are looked for in the data folder; a missing one is an error
    // that names it, and nothing is posted.
    QCOMPARE(ImportFilePath(out, sheet, folder), QDir(folder).filePath("出库导入.xls"));
    // The text file keeps its .txt name in the data folder.
    QCOMPARE(ImportFilePath(out, text, folder), QDir(folder).filePath("出库导入.txt"));
    DbGateway db;
    QVERIFY(test::OpenSeededDatabase(db, DbKind::Access, dir_.path(), {}));
    // Neither file exists yet, so both runs fail with an error naming 出库导入.
    for (ImportSource source : {sheet, text}) {
        const ImportResult r = RunLineImport(db, out, source, folder, "07", Same);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains("出库导入"), qPrintable(r.error));
    }
    // An empty text file and a spreadsheet without the captions.
    WriteGbk(home.File("入库导入.txt"), "");
    // An empty text file is refused with a nonempty message.
    ImportResult r = RunLineImport(db, in, text, folder, "07", Same);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    ExportSessionInfo info;
    IniSettings settings(home.File("configinfo.ini"));
    // A sheet exported from a "PL" line carries none of the inbound captions.
    QVERIFY(ExportToExcel({"PL,b1,2"}, home.File("入库导入.xls"), info, settings).Ok());
    r = RunLineImport(db, in, sheet, folder, "07", Same);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QString("格式不对"));
    // No run in this test posted anything, so every table is still empty.
    QCOMPARE(All(db), QStringList());
}

// Runs the tests under QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(LineImportTest)
#include "test_line_import.moc"
