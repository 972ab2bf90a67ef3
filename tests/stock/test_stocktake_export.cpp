// The stocktake detail export as the export-format settings lay it out, over
// the stocktake query's own statement: columns, order, file kind and
// separator; the purchase-price refusal; settings a hand-edited file may hold.
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/shared_views.h"
#include "core/spreadsheet_reader.h"
#include "db/paged_query_model.h"
#include "stock/query_statements.h"
#include "stock/stocktake_export.h"
#include "test_support.h"

#include <QtTest>
#include <zip.h>

using namespace vkt;

namespace
{
// Seeded once into every database kind: P1's name holds a comma, so text exports must quote it; P2
// has no 型号, so that field comes out empty; P2's count of 2.5 checks a fractional quantity.
const QStringList kSeed = {
    "INSERT INTO JBZL (条码, 名称, 货号, 型号, 进价, 售价) VALUES ('P1', '电冰箱,双门', 'BX-1', 'A', 1000, 1500)",
    "INSERT INTO JBZL (条码, 名称, 货号, 进价, 售价) VALUES ('P2', '洗衣机', 'XY-2', 800, 1200)",
    "INSERT INTO YG (员工编号, 员工姓名) VALUES ('07', '张三')",
    "INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号) VALUES "
    "('P1', 'P1', 5, 'CK001', 'A1', '2026-12-12 09:00:00', '07')",
    "INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号) VALUES "
    "('P2', 'P2', 2.5, 'CK002', 'A2', '2026-12-12 09:30:00', '07')",
};

QString ReadText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? FromGbk(f.readAll()) : QString("<none>");
}

// Outcome markers; any other outcome string in a row is the refusal text the plan must carry.
const QString text = "text", sheet = "sheet", none = "none";

// The worksheet's XML, to see which rows the sheet holds.
QByteArray SheetXml(const QString &path)
{
    int err = 0;
    // An empty result means no such archive or worksheet, and the caller's non-empty check then
    // fails.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return {};
    QByteArray out;
    zip_stat_t st;
    if (zip_stat(z, "xl/worksheets/sheet1.xml", 0, &st) == 0) {
        if (zip_file_t *f = zip_fopen(z, "xl/worksheets/sheet1.xml", 0)) {
            out.resize(qsizetype(st.size));
            // The second resize trims to the bytes actually read; a failed read returns -1,
            // clamped to 0, so the buffer ends empty instead of taking a negative size.
            out.resize(qsizetype(qMax<zip_int64_t>(0, zip_fread(f, out.data(), st.size))));
            zip_fclose(f);
        }
    }
    zip_close(z);
    return out;
}
} // namespace

class StocktakeExportTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void exportFile_data();
    void exportFile();

  private:
    test::FreshDatabases dbs_;
    // Each row writes into its own random subfolder, so the file listings see only that row's ini
    // and export.
    QTemporaryDir dir_;
};

void StocktakeExportTest::initTestCase()
{
    QString error;
    QVERIFY2(dbs_.Open(&error), qPrintable(error));
    for (const auto &[kind, db] : dbs_.All())
        QVERIFY2(test::RunStatements(*db, kSeed, &error), qPrintable(error));
}

void StocktakeExportTest::exportFile_data()
{
    QTest::addColumn<int>("kind");
    // Written below a "[Sys]" line into configinfo.ini.
    QTest::addColumn<QString>("settings"); // the [Sys] lines
    QTest::addColumn<bool>("price");
    QTest::addColumn<bool>("empty");      // a query that finds nothing
    QTest::addColumn<QString>("outcome"); // "text", "sheet", "none" (nothing written) or the refusal
    QTest::addColumn<QStringList>("expected");

    const QString price = "您没有权限导出进价，请修改导出格式！";
    using L = QStringList;
    // Index 0 is the barcode, 7 the name and 1 the count; the 3 after -1 is not written, so no
    // warehouse appears.
    test::KindRows("nothing after the first -1", QString("PD=0,7,1,-1,3\n"), false, false, text,
                   L{"P1,\"电冰箱,双门\",5", "P2,洗衣机,2.5"});
    test::KindRows("leading -1 writes an empty first field", QString("PD=-1,7,1\n"), false, false, text,
                   L{",\"电冰箱,双门\",5", ",洗衣机,2.5"});
    test::KindRows("only -1", QString("PD=-1\n"), false, false, text, L{"", ""});
    // The 11 after the -1 is never written, yet the plan is still refused, so the price check
    // covers the whole list.
    test::KindRows("price after the end refused", QString("PD=0,-1,11\n"), false, false, price, L{});
    test::KindRows("default list names the price", QString(), false, false, price, L{});
    test::KindRows("price with its right", QString("PD=0,11\n"), true, false, text, L{"P1,1000", "P2,800"});
    test::KindRows("型号 without the price right", QString("PD=0,10\n"), false, false, text, L{"P1,A", "P2,"});
    test::KindRows("one index twice", QString("PD=0,0,3\n"), false, false, text, L{"P1,P1,CK001", "P2,P2,CK002"});
    // With the right, the default list writes sixteen fields per line, the last three empty for
    // this seed.
    test::KindRows("every default column", QString(), true, false, text,
                   L{"P1,5,2026-12-12 09:00:00,CK001,A1,07,张三,\"电冰箱,双门\",BX-1,,A,1000,1500,,,",
                     "P2,2.5,2026-12-12 09:30:00,CK002,A2,07,张三,洗衣机,XY-2,,,800,1200,,,"});
    // With sep=5 and an empty sepother the fields are joined with nothing: "P1" + "CK001" + "5".
    test::KindRows("own separator empty", QString("PD=0,3,1\nsep=5\nsepother=\n"), false, false, text,
                   L{"P1CK0015", "P2CK0022.5"});
    test::KindRows("own separator", QString("PD=0,3\nsep=-1\nsepother=|\n"), false, false, text,
                   L{"P1|CK001", "P2|CK002"});
    // With a tab between fields, the comma in the name is not quoted.
    test::KindRows("tab keeps a comma", QString("PD=0,7\nsep=2\n"), false, false, text,
                   L{"P1\t电冰箱,双门", "P2\t洗衣机"});
    test::KindRows("empty result, text", QString("PD=0,1\n"), false, true, text, L{});
    test::KindRows("spreadsheet without captions", QString("PD=0,7,1\ntype=1\n"), false, false, sheet,
                   L{"P1|电冰箱,双门|5", "P2|洗衣机|2.5"});
    // Captions beyond the chosen columns add no header cells: three columns, three captions.
    test::KindRows("spreadsheet with captions", QString("PD=0,7,1\ntype=1\nPDxls=条码,名称,数量,,\n"), false, false,
                   sheet, L{"条码|名称|数量", "P1|电冰箱,双门|5", "P2|洗衣机|2.5"});
    // An empty result in spreadsheet form writes no file, yet the outcome text is still the
    // completion message.
    test::KindRows("empty result, spreadsheet", QString("PD=0,1\ntype=1\n"), false, true, none, L{});
    const QString column = "导出格式设置中的盘点导出列";
    test::KindRows("entry not a number", QString("PD=0,x,1\n"), true, false, column + "“x”不是整数，请修改导出格式！",
                   L{});
    test::KindRows("empty entry", QString("PD=0,,1\n"), true, false, column + "“”不是整数，请修改导出格式！", L{});
    // A bad entry after the -1 is still refused, even for a query that finds nothing.
    test::KindRows("bad entry after the end", QString("PD=0,-1,x\n"), true, true,
                   column + "“x”不是整数，请修改导出格式！", L{});
    test::KindRows("entry past the columns", QString("PD=0,17\n"), true, false, column + "“17”不存在，请修改导出格式！",
                   L{});
    test::KindRows("entry below -1", QString("PD=-2,1\n"), true, false, column + "“-2”不存在，请修改导出格式！", L{});
    test::KindRows("type not a number", QString("PD=0\ntype=x\n"), true, false,
                   QString("导出格式设置中的文件类型“x”不是整数，请修改导出格式！"), L{});
    test::KindRows("sep not a number", QString("PD=0\nsep=;\n"), true, false,
                   QString("导出格式设置中的分隔符“;”不是整数，请修改导出格式！"), L{});
}

void StocktakeExportTest::exportFile()
{
    QFETCH(int, kind);
    QFETCH(QString, settings);
    QFETCH(bool, price);
    QFETCH(bool, empty);
    QFETCH(QString, outcome);
    QFETCH(QStringList, expected);

    // Random name, so rows of this test never share a folder inside dir_.
    const QString folder = dir_.filePath(QString::number(QRandomGenerator::global()->generate()));
    QVERIFY(QDir().mkpath(folder));
    QFile ini(folder + "/configinfo.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(("[Sys]\n" + settings).toUtf8());
    ini.close();
    const IniSettings s(ini.fileName());

    DbGateway &db = dbs_.At(kind);
    StocktakeFilters f;
    // When empty is true the query filters on warehouse CK999, which no seeded line has, so it
    // finds no rows.
    f.warehouse = {empty, QStringLiteral("CK999")};
    const QueryStatements q = StocktakeQuery(db.Dialect(), ViewSqlTexts().value("PD"), f);
    PagedQueryModel rows(db);
    QVERIFY2(rows.SetQuery(q.data, q.values, {"编号"}), qPrintable(rows.ErrorText()));

    // The fixed time gives the file base its stamp 20261212100001; "show" or "unshow" grants or
    // withholds the purchase-price right.
    const ExportPlan plan =
        PlanStocktakeExport(s, price ? "show" : "unshow", folder, QDateTime({2026, 12, 12}, {10, 0, 1}));
    const QString base = folder + "/盘点明细-20261212100001";
    // A refusal must leave the folder holding only the settings file.
    if (outcome != text && outcome != sheet && outcome != none) {
        QCOMPARE(plan.refusal, outcome);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"configinfo.ini"});
        return;
    }
    QVERIFY2(plan.refusal.isEmpty(), qPrintable(plan.refusal));
    QCOMPARE(plan.what.fileBase, base);
    const ExportResult r = ExportList(rows, plan.what, {}, s);
    QCOMPARE(ExportOutcomeText(r), QString("导出完成"));
    if (outcome == none) {
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"configinfo.ini"});
    } else if (outcome == text) {
        QCOMPARE(r.path, base + ".TXT");
        // Each line ends in CRLF, the last one included; no rows means an empty file.
        QCOMPARE(ReadText(r.path), expected.isEmpty() ? QString() : expected.join("\r\n") + "\r\n");
    } else {
        QCOMPARE(r.path, base + ".xlsx");
        const SheetReadResult t = ReadSpreadsheet(r.path);
        QVERIFY2(t.ok, qPrintable(t.error));
        // The reader's header is the first row it found, so with it first, got lists every row the
        // sheet holds; without captions that is the first data row.
        QStringList got{t.table.header.join('|')};
        for (const QStringList &row : t.table.rows)
            got << row.join('|');
        QCOMPARE(got, expected);
        // Without captions the first row stays empty and the data starts in row 2.
        const QByteArray xml = SheetXml(r.path);
        QVERIFY(!xml.isEmpty());
        // Row 1 is written only with captions, which is the case where three rows are expected.
        QCOMPARE(xml.contains("<row r=\"1\""), expected.size() == 3);
        QVERIFY(xml.contains("<row r=\"2\""));
    }
}

QTEST_GUILESS_MAIN(StocktakeExportTest)
#include "test_stocktake_export.moc"
