// Imports of stocktaking lines, transfers, orders, order checks and stock
// figures from their files, on a fresh database of each kind: the committed
// fixtures (.xls, .xlsx, GBK text) of every kind, the quantity rules of both
// members, headers that must be refused, a failing line that must leave
// nothing behind, and the buttons' questions, guards and messages.
#include "core/gbk.h"
#include "db/gateway.h"
#include "documents/document_file_import.h"
#include "test_support.h"

#include <QFile>
#include <algorithm>
#include <QtTest>

using namespace vkt;
using test::DumpRows;
using test::KindRows;

namespace {

// Checks file imports at three levels against one fresh database per kind: planning a table held
// in memory (PlanFileImport), posting a plan (PostFileImport), and the whole path from a file in a
// data folder (RunFileImport and RunFileImportButton). The helpers build inputs with Table and
// Line and read every written table back through All as pipe-joined strings, tagged by table. dbs_
// is opened once in initTestCase. cleanup runs after each test function and each data row, so
// every case starts on empty tables and with no failure trigger. The arrays indexed by these
// constants (stems, sql, added, names) assume the kinds run 0 to 4 in this order.
const int kSheet = int(ImportSource::Spreadsheet), kText = int(ImportSource::Text);
const int kStocktake = int(FileImportKind::Stocktake), kTransfer = int(FileImportKind::Transfer),
          kOrder = int(FileImportKind::Order), kCheck = int(FileImportKind::Check),
          kStock = int(FileImportKind::Stock);

// Every table an import may write, each in the order its rows came.
QStringList All(DbGateway &db)
{
    // Each query's literal first column tags its rows with the table name, so that fixtures can
    // merge and sort rows from all five tables and still tell them apart.
    QStringList out;
    out << DumpRows(db, "SELECT 'PD', 条码, 编码, 盘点库存, 仓库, 单号, 员工编号 FROM PD ORDER BY 编号");
    out << DumpRows(db, "SELECT 'PDTJ', 条码, 盘点库存, 仓库 FROM PDTJ ORDER BY 编号");
    out << DumpRows(db, "SELECT 'YK', 条码, 编码, 数量, 原仓库, 目的仓库, 移库单号, 员工编号 FROM YK ORDER BY 编号");
    out << DumpRows(db, "SELECT 'YD', 条码, 单据, 应扫数量, 已扫数量, 员工编号, 编码 FROM YD ORDER BY 编号");
    out << DumpRows(db, "SELECT 'KC', 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 编号");
    return out;
}

// Rows whose keys a LIKE on "A'%_1" would also match, and a stock row with
// running totals: none of them may change but by an exact key.
const QStringList kNeighbours = {
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('A''zz1', 'CK001', 1, 0, 7)",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('690123', 'CK002', 10, 4, 6)",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('A''zz1', 7, 'CK001')",
    "INSERT INTO YD (条码, 单据, 应扫数量, 已扫数量, 员工编号) VALUES ('A''zz1', '', 4, 0, '02')",
};
// These are the kNeighbours inserts as All prints them. The YD row shows NULL for 编码 because the
// insert leaves that column out.
const QStringList kNeighbourRows = {"PDTJ|A'zz1|7|CK001", "YD|A'zz1||4|0|02|NULL", "KC|A'zz1|CK001|1|0|7",
                                    "KC|690123|CK002|10|4|6"};

// Lets plans be tested on a header and rows held in memory, with no file read at all.
SheetTable Table(const QStringList &header, const QList<QStringList> &rows)
{
    SheetTable t;
    t.header = header;
    for (const QStringList &r : rows)
        t.rows.append(r);
    return t;
}

// Identity product-code rule: the code posted equals the barcode, so tables keyed by code (PDTJ,
// KC) also carry b1, b3 and so on.
QString Same(const QString &barcode) { return barcode; }

// Removes what FailTrigger made (PostgreSQL: the function, its triggers with it).
QString DropFailTrigger(int kind)
{
    // Any kind other than Access is taken here as PostgreSQL. There, dropping the function with
    // CASCADE also removes every trigger that uses it.
    return DbKind(kind) == DbKind::Access ? "DROP TRIGGER IF EXISTS injected_failure"
                                          : "DROP FUNCTION IF EXISTS injected_failure() CASCADE";
}
// The rule of the fixture tests: the product code is the barcode's first six characters.
QString Six(const QString &barcode) { return barcode.left(6); }

// VKT_TEST_DATA_DIR is a string literal joined to "/" at compile time.
QString Fixture(const QString &name) { return QStringLiteral(VKT_TEST_DATA_DIR "/") + name; }

// A failing QVERIFY returns from this helper only, so callers go on with a file that was not
// written.
void WriteGbk(const QString &path, const QString &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ToGbk(text));
}

// The captions in the order a well-formed header lists them.
QStringList CaptionsOf(int kind) { return FileImportDescriptorFor(FileImportKind(kind)).captions; }

// A line of the kind's captions in their order from named values.
QStringList Line(int kind, const QString &barcode, const QString &quantity, const QString &other = QString())
{
    // Example: for transfer the captions are 条码, 数量, 原仓库, 目的仓库, 移库单号 with the quantity in column
    // 1. Line(kTransfer, "b1", "2", "W1") then gives b1, 2, W1, W1, W1, so the source and target
    // warehouse are the same.
    QStringList cells;
    const FileImportDescriptor &d = FileImportDescriptorFor(FileImportKind(kind));
    for (int i = 0; i < d.captions.size(); ++i)
        cells << (i == 0 ? barcode : i == d.quantityColumn ? quantity : other);
    return cells;
}

// What one line of the kind posted as its quantity.
QString PostedQuantity(DbGateway &db, int kind)
{
    // Indexed by import kind. Order and check both write YD: an order sets 应扫数量 and a check sets
    // 已扫数量. With several rows, the values are joined by commas.
    static const char *sql[] = {"SELECT 盘点库存 FROM PD", "SELECT 数量 FROM YK", "SELECT 应扫数量 FROM YD",
                                "SELECT 已扫数量 FROM YD", "SELECT 库存 FROM KC"};
    return DumpRows(db, sql[kind]).join(',');
}

} // namespace

// Every slot with a _data partner runs once per data row, and cleanup resets the database in
// between.
class DocumentFileImportTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanup();
    void fixtures_data();
    void fixtures();
    void quantities_data();
    void quantities();
    void headers_data();
    void headers();
    void emptyTextFile();
    void textEncodings();
    void failingLinePostsNothing_data();
    void failingLinePostsNothing();
    void quantityTooLarge_data();
    void quantityTooLarge();
    void transferWithoutWarehouse_data();
    void transferWithoutWarehouse();
    void missingAndCorruptFiles();
    void namesAndQuestions();
    void buttonGuards_data();
    void buttonGuards();
    void buttonMessages();

  private:
    // One open database per DbKind. At(kind) picks the one a data row names.
    test::FreshDatabases dbs_;
    QTemporaryDir dir_;
};

// If any database fails to open, the error names it and every test is skipped.
void DocumentFileImportTest::initTestCase()
{
    QString error;
    QVERIFY2(dbs_.Open(&error), qPrintable(error));
}

void DocumentFileImportTest::cleanup()
{
    // Dropping the trigger first matters when failingLinePostsNothing stops at a failed check
    // before removing it; otherwise later inserts on that table would fail. IF EXISTS makes the
    // drop harmless when there is no trigger.
    for (const auto &[kind, db] : dbs_.All()) {
        QString error;
        QVERIFY2(test::RunStatements(*db,
                                     {DropFailTrigger(kind), "DELETE FROM PD", "DELETE FROM PDTJ", "DELETE FROM YK", "DELETE FROM YD",
                                      "DELETE FROM KC"},
                                     &error),
                 qPrintable(error));
    }
}

// ---------------------------------------------------------------- fixtures

void DocumentFileImportTest::fixtures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("import");
    QTest::addColumn<QString>("format"); // xls, xlsx, txt
    QTest::addColumn<int>("posted");
    // Q is replaced per format: 1 for spreadsheets, 0 for text.
    QTest::addColumn<QStringList>("rows"); // after the neighbours; Q the empty quantity's default
    // Captions padded, reordered and among extra columns; the 13-digit
    // barcode a number cell; "A'%_1" with empty values; a line without a
    // barcode (or an empty line) skipped; 0 and -2; a barcode twice.
    const QStringList stocktake = {"PD|6901234567890|690123|3|CK002|PD1|07", "PD|A'%_1|A'%_1|Q|CK001|DH001|07",
                                   "PD|6901234567890|690123|-2|CK002|PD1|07", "PDTJ|690123|1|CK002",
                                   "PDTJ|A'%_1|Q|CK001"};
    // Trace for 690123: the first line moves 2 out of CK001 (a new row, 0 - 2 = -2) into the CK002
    // neighbour (6 + 2 = 8). The third line moves 0 back, so nothing changes.
    const QStringList transfer = {"YK|6901234567890|690123|2|CK001|CK002|YK1|07",
                                  "YK|A'%_1|A'%_1|Q|w%1|w'2|DH001|07",
                                  "YK|6901234567890|690123|0|CK002|CK001|YK1|07",
                                  // The running totals stay; the stock moves.
                                  "KC|690123|CK002|10|4|8", "KC|690123|CK001|0|0|-2", "KC|A'%_1|w%1|0|0|-Q",
                                  "KC|A'%_1|w'2|0|0|Q"};
    // Orders: an empty or bad quantity is 0 in both members; the empty
    // order number is kept; no employee.
    const QStringList order = {"YD|6901234567890|OD1|3|0||NULL", "YD|A'%_1||0|0||NULL"};
    // A check puts its quantity in 已扫数量 and keeps the file's order number and the employee. An
    // order puts it in 应扫数量.
    const QStringList check = {"YD|6901234567890|OD1|0|3|07|NULL", "YD|A'%_1|DH001|0|Q|07|NULL"};
    // The stock adds to 库存 only; a new row has no running totals.
    const QStringList stock = {"KC|690123|CK002|10|4|9", "KC|A'%_1|CK001|NULL|NULL|0", "KC|B-0|CK001|NULL|NULL|0"};
    for (const QString &format : {QString("xls"), QString("xlsx"), QString("txt")}) {
        // Mirrors the quantities rule: an empty quantity cell defaults to 1 in a spreadsheet and
        // to 0 in a text file.
        const QString q = format == "txt" ? "0" : "1";
        auto with = [&q](QStringList rows) {
            // The "|-Q" form is handled first, so a zero default prints as 0 rather than -0.
            rows.replaceInStrings("|-Q", q == "0" ? "|0" : "|-" + q).replaceInStrings("|Q", "|" + q);
            return rows;
        };
        // The kind column is not given here, so each row's database kind is supplied by KindRows.
        KindRows("stocktake " + format, kStocktake, format, 3, with(stocktake));
        KindRows("transfer " + format, kTransfer, format, 3, with(transfer));
        // Orders and stock take no Q substitution: their expected rows hold 0 for an empty
        // quantity in every format.
        KindRows("order " + format, kOrder, format, 4, order);
        KindRows("check " + format, kCheck, format, 3, with(check));
        KindRows("stock " + format, kStock, format, 4, stock);
    }
}

void DocumentFileImportTest::fixtures()
{
    QFETCH(int, kind);
    QFETCH(int, import);
    QFETCH(QString, format);
    QFETCH(int, posted);
    QFETCH(QStringList, rows);
    DbGateway &db = dbs_.At(kind);
    QString error;
    QVERIFY2(test::RunStatements(db, kNeighbours, &error), qPrintable(error));

    // Indexed by import kind; builds fixture names such as doc_import_transfer.xlsx.
    static const char *stems[] = {"stocktake", "transfer", "order", "check", "stock"};
    const ImportSource source = format == "txt" ? ImportSource::Text : ImportSource::Spreadsheet;
    test::TempDataFolder home;
    // The spreadsheet name ends in .xls, so adding 'x' gives the .xlsx name. The path check then
    // shows the .xlsx is found when no .xls is present.
    QString name = FileImportName(FileImportKind(import), source);
    if (format == "xlsx")
        name += 'x';
    QVERIFY(QFile::copy(Fixture(QString("doc_import_%1.%2").arg(stems[import], format)), home.File(name)));
    QCOMPARE(FileImportPath(FileImportKind(import), source, home.Path()), home.File(name));

    QList<int> counts;
    // The employee number is passed padded with spaces, and the expected rows show 07, so it is
    // trimmed before posting.
    const ImportResult r =
        RunFileImport(db, FileImportKind(import), source, home.Path(), " 07 ", Six, [&](int n) { counts << n; });
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.posted, posted);
    // The progress callback fires once per posted line with a running count, and the last count
    // equals the total.
    QCOMPARE(counts.size(), posted);
    QCOMPARE(counts.last(), posted);
    // The neighbours first (as they were, unless the import names their key exactly).
    QStringList expected = kNeighbourRows;
    // The key is table, barcode and third column. Only the CK002 stock neighbour for 690123 is
    // replaced, since it is the one neighbour an import names exactly. Any other row is appended,
    // so a neighbour changed through a LIKE match shows up as a mismatch.
    for (const QString &row : rows) {
        const QString key = row.section('|', 0, 2);
        const auto at = std::find_if(expected.begin(), expected.end(),
                                     [&](const QString &e) { return e.section('|', 0, 2) == key; });
        if (at != expected.end() && row.startsWith("KC|690123|CK002"))
            *at = row;
        else
            expected << row;
    }
    QStringList actual = All(db);
    // Both lists are sorted because expected is built in a different order from All's
    // table-by-table output.
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    QCOMPARE(actual, expected);
}

// ---------------------------------------------------------------- quantities

void DocumentFileImportTest::quantities_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("import");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("quantity");
    // The quantity each kind posts for an empty cell and for a cell that is not a number, per
    // source. Example: a stocktake posts 1 for an empty spreadsheet cell but 0 for an empty text
    // cell. Orders and stock post 0 in every case.
    struct Rule {
        int import;
        const char *emptySheet, *emptyText, *badSheet, *badText;
    };
    for (const Rule &rule : {Rule{kStocktake, "1", "0", "1", "1"}, Rule{kTransfer, "1", "0", "1", "1"},
                             Rule{kOrder, "0", "0", "0", "0"}, Rule{kCheck, "1", "0", "1", "1"},
                             Rule{kStock, "0", "0", "0", "0"}}) {
        const QString k = QStringList{"stocktake", "transfer", "order", "check", "stock"}.at(rule.import);
        KindRows(k + " sheet empty", rule.import, kSheet, QString(""), QString(rule.emptySheet));
        // A blank text cell counts as empty. Padding around " 2.5 " is trimmed, and the fraction
        // is kept.
        KindRows(k + " text empty", rule.import, kText, QString(" "), QString(rule.emptyText));
        KindRows(k + " sheet letters", rule.import, kSheet, QString("abc"), QString(rule.badSheet));
        KindRows(k + " text letters", rule.import, kText, QString("1x"), QString(rule.badText));
        KindRows(k + " text 0", rule.import, kText, QString("0"), QString("0"));
        KindRows(k + " sheet -2", rule.import, kSheet, QString("-2"), QString("-2"));
        KindRows(k + " text 2.5", rule.import, kText, QString(" 2.5 "), QString("2.5"));
    }
}

void DocumentFileImportTest::quantities()
{
    QFETCH(int, kind);
    QFETCH(int, import);
    QFETCH(int, source);
    QFETCH(QString, cell);
    QFETCH(QString, quantity);
    DbGateway &db = dbs_.At(kind);
    // One line with barcode b1, the cell under test in the quantity column, and "W" in every other
    // column, so warehouses are never empty. It is planned and then posted in two separate steps.
    const FileImportPlan plan = PlanFileImport(FileImportKind(import), ImportSource(source),
                                               Table(CaptionsOf(import), {Line(import, "b1", cell, "W")}), Same);
    QVERIFY2(plan.ok, qPrintable(plan.error));
    const ImportResult r = PostFileImport(db, plan, "07");
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(PostedQuantity(db, import), quantity);
}

// ---------------------------------------------------------------- headers

void DocumentFileImportTest::headers_data()
{
    QTest::addColumn<int>("import");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<bool>("ok");
    const QStringList names = {"stocktake", "transfer", "order", "check", "stock"};
    for (int k = kStocktake; k <= kStock; ++k) {
        const QStringList captions = CaptionsOf(k);
        QTest::newRow(qPrintable(names[k] + " in order")) << k << captions << true;
        QStringList padded;
        for (const QString &c : captions)
            padded.prepend(" " + c + "\t");
        padded.insert(1, "名称");
        QTest::newRow(qPrintable(names[k] + " padded, reversed, extras")) << k << padded << true;
        for (int i = 0; i < captions.size(); ++i) {
            QStringList missing = captions;
            missing.removeAt(i);
            QTest::newRow(qPrintable(names[k] + " without " + captions[i])) << k << missing << false;
            // The caption before takes the missing one's place: the count of
            // matches is right, the column is not there.
            QStringList repeated = captions;
            // Example: captions A, B, C with i = 0 give B, B, C. There are three columns, but A is
            // absent.
            repeated[i] = captions[(i + 1) % captions.size()];
            QTest::newRow(qPrintable(names[k] + " repeats one, lacks " + captions[i])) << k << repeated << false;
        }
        // A blank inside 条码 is not trimmed away, so the caption no longer matches.
        QTest::newRow(qPrintable(names[k] + " blank inside a caption"))
            << k << (QStringList(captions).replaceInStrings("条码", "条 码")) << false;
    }
}

void DocumentFileImportTest::headers()
{
    QFETCH(int, import);
    QFETCH(QStringList, header);
    QFETCH(bool, ok);
    QStringList cells;
    // The barcode column gets b1 and every other column gets CK001. The quantity is then not a
    // number and falls back to its default.
    for (const QString &h : header)
        cells << (h.trimmed() == "条码" ? "b1" : "CK001");
    for (ImportSource source : {ImportSource::Spreadsheet, ImportSource::Text}) {
        const FileImportPlan plan = PlanFileImport(FileImportKind(import), source, Table(header, {cells}), Same);
        // Both sources must accept or refuse the same header alike.
        QCOMPARE(plan.ok, ok);
        if (ok) {
            QCOMPARE(plan.lines.size(), 1);
            QCOMPARE(plan.lines[0].barcode, QString("b1"));
            // Row 2 because the header is row 1 of the file.
            QCOMPARE(plan.lines[0].fileRow, 2);
        } else {
            QCOMPARE(plan.error, QString("格式不对"));
            QVERIFY(plan.lines.isEmpty());
        }
    }
}

// UTF-8 files read as such; a line that is no GBK refuses the file, naming it.
void DocumentFileImportTest::textEncodings()
{
    // Runs only on the Access database. Each round rewrites the kind's text file through run and
    // imports it again.
    test::TempDataFolder home;
    DbGateway &db = dbs_.At(int(DbKind::Access));
    for (int k = kStocktake; k <= kStock; ++k) {
        const QString path = home.File(FileImportName(FileImportKind(k), ImportSource::Text));
        const QString header = CaptionsOf(k).join('\t') + "\r\n";
        const QString line = Line(k, "億東1", "1", "CK001").join('\t') + "\r\n";
        auto run = [&](const QByteArray &bytes) {
            QFile f(path);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(bytes);
            f.close();
            return RunFileImport(db, FileImportKind(k), ImportSource::Text, home.Path(), "07", Same);
        };
        ImportResult r = run(ToGbk(header) + "\x80\xff\t1\r\n" + ToGbk(line));
        QVERIFY(!r.ok);
        QVERIFY2(r.error.startsWith("按UTF-8读取，第1行不是有效的文字；按GBK读取，第2行不是有效的文字"), qPrintable(r.error));
        QCOMPARE(All(db), QStringList());
        // With the byte-order mark, only UTF-8 is tried. The header 条形码 matches no caption, so the
        // format error names UTF-8 alone.
        r = run("\xEF\xBB\xBF" + QString("条形码\t数量\r\n" + line).toUtf8());
        QCOMPARE(r.error, QString("格式不对（文本文件按 UTF-8 编码读取，没有找到所需字段）"));
        // Without a mark, both encodings are tried and the error says so.
        r = run(QString("条形码\t数量\r\n" + line).toUtf8());
        QCOMPARE(r.error, QString("格式不对（文本文件按 UTF-8、GBK 编码读取，都没有找到所需字段）"));
        QCOMPARE(All(db), QStringList());
        // A valid UTF-8 file imports with or without the mark. cleanup() is called by hand to
        // empty the tables between rounds.
        for (const QByteArray &mark : {QByteArray("\xEF\xBB\xBF"), QByteArray()}) {
            r = run(mark + QString(header + line).toUtf8());
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(r.posted, 1);
            QVERIFY2(All(db).join(' ').contains("億東1"), qPrintable(All(db).join(' ')));
            cleanup();
        }
    }
}

void DocumentFileImportTest::emptyTextFile()
{
    test::TempDataFolder home;
    DbGateway &db = dbs_.At(int(DbKind::Access));
    for (int k = kStocktake; k <= kStock; ++k) {
        const QString path = home.File(FileImportName(FileImportKind(k), ImportSource::Text));
        // No header line at all: the captions are missing.
        WriteGbk(path, "");
        ImportResult r = RunFileImport(db, FileImportKind(k), ImportSource::Text, home.Path(), "07", Same);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QString("格式不对"));
        // Only the header: nothing to post, and that is a completed import.
        WriteGbk(path, CaptionsOf(k).join('\t') + "\r\n\r\n\t\t\r\n");
        r = RunFileImport(db, FileImportKind(k), ImportSource::Text, home.Path(), "07", Same);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.posted, 0);
    }
    QCOMPARE(All(db), QStringList());
}

// ---------------------------------------------------------------- failure

void DocumentFileImportTest::failingLinePostsNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("import");
    QTest::addColumn<QString>("table");
    // Stocktake and transfer each write two tables, so the trigger is put on each of them in turn.
    KindRows("stocktake counted stock", kStocktake, QString("PDTJ"));
    KindRows("stocktake line", kStocktake, QString("PD"));
    KindRows("transfer line", kTransfer, QString("YK"));
    KindRows("transfer stock", kTransfer, QString("KC"));
    KindRows("order", kOrder, QString("YD"));
    KindRows("check", kCheck, QString("YD"));
    KindRows("stock", kStock, QString("KC"));
}

void DocumentFileImportTest::failingLinePostsNothing()
{
    QFETCH(int, kind);
    QFETCH(int, import);
    QFETCH(QString, table);
    DbGateway &db = dbs_.At(kind);
    QString error;
    QVERIFY2(test::RunStatements(db, kNeighbours, &error), qPrintable(error));
    const QStringList before = All(db);

    // Lines b1 to b5 sit in file rows 2 to 6, which puts b3 in row 4.
    QList<QStringList> lines;
    for (int i = 1; i <= 5; ++i)
        lines << Line(import, QString("b%1").arg(i), "2", QString("W%1").arg(i));
    const FileImportPlan plan =
        PlanFileImport(FileImportKind(import), ImportSource::Text, Table(CaptionsOf(import), lines), Same);
    QVERIFY(plan.ok);

    // Line 3 of 5 (file row 4) is the one whose write fails.
    QStringList trigger = test::FailTrigger(DbKind(kind), table, "INSERT", "NEW.条码 = 'b3'");
    QVERIFY2(test::RunStatements(db, trigger, &error), qPrintable(error));
    QList<int> counts;
    ImportResult r = PostFileImport(db, plan, "07", [&](int n) { counts << n; });
    QVERIFY(!r.ok);
    QCOMPARE(r.posted, 0);
    QCOMPARE(r.failedRow, 4);
    QVERIFY2(r.error.contains("第4行") && r.error.contains("b3") && r.error.contains("injected"),
             qPrintable(r.error));
    // Every line is taken into the set before anything is written.
    QCOMPARE(counts, (QList<int>{1, 2, 3, 4, 5}));
    QCOMPARE(All(db), before);
    // The failed post must leave no transaction open.
    QVERIFY(!db.InTransaction());

    // Mended, the same file posts its five lines, each once.
    QVERIFY2(test::RunStatements(db, {DropFailTrigger(kind)}, &error), qPrintable(error));
    r = PostFileImport(db, plan, "07");
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.posted, 5);
    const QStringList after = All(db);
    // Only line tables are counted: KC and PDTJ rows are totals, not lines. Stock writes KC only,
    // so it expects 0.
    for (int i = 1; i <= 5; ++i) {
        const QString b = QString("|b%1|").arg(i);
        const int lineRows = int(std::count_if(after.begin(), after.end(), [&](const QString &row) {
            return row.contains(b) && !row.startsWith("KC|") && !row.startsWith("PDTJ|");
        }));
        QCOMPARE(lineRows, import == kStock ? 0 : 1);
    }
    // The lines and the rows they moved.
    const QList<int> added = {10, 10, 5, 5, 5};
    QCOMPARE(int(after.size() - before.size()), added.at(import));
}

// ---------------------------------------------------------------- transfers

// A figure beyond the bound (an EAN-13 in the quantity column) refuses the
// file, naming the line; a text that is no number keeps its default.
void DocumentFileImportTest::quantityTooLarge_data()
{
    QTest::addColumn<int>("import");
    QTest::addColumn<int>("source");
    for (int import : {kStocktake, kTransfer, kOrder, kCheck, kStock})
        for (int source : {kSheet, kText})
            QTest::newRow(qPrintable(FileImportDescriptorFor(FileImportKind(import)).stem +
                                     (source == kSheet ? " sheet" : " text")))
                << import << source;
}

void DocumentFileImportTest::quantityTooLarge()
{
    QFETCH(int, import);
    QFETCH(int, source);
    // 1000000000001 fails while 1000000000000 below is accepted, so the bound lies between them.
    // Scientific notation with padding is read as a number too.
    for (const QString &big : {QString("6901234567892"), QString(" -1e13 "), QString("1000000000001")}) {
        const FileImportPlan plan =
            PlanFileImport(FileImportKind(import), ImportSource(source),
                           Table(CaptionsOf(import), {Line(import, "b1", "2", "W1"), Line(import, "b2", big, "W1"),
                                                      Line(import, "b3", "1", "W1")}),
                           Same);
        QVERIFY(!plan.ok);
        // The second data line is file row 3. A refused plan keeps no lines at all.
        QCOMPARE(plan.failedRow, 3);
        QCOMPARE(plan.error, QString("第3行（条码 b2）导入失败，没有导入任何数据：数量过大"));
        QVERIFY(plan.lines.isEmpty());
    }
    for (const QString &fine : {QString("abc"), QString("1000000000000"), QString("")}) {
        const FileImportPlan plan = PlanFileImport(FileImportKind(import), ImportSource(source),
                                                   Table(CaptionsOf(import), {Line(import, "b2", fine, "W1")}), Same);
        QVERIFY2(plan.ok, qPrintable(plan.error));
    }
}

void DocumentFileImportTest::transferWithoutWarehouse_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("reason");
    // A warehouse cell of one blank counts as empty.
    QTest::newRow("sheet, no source") << kSheet << " " << "CK002" << "原仓库不能为空";
    QTest::newRow("text, no target") << kText << "CK001" << "" << "目的仓库不能为空";
}

void DocumentFileImportTest::transferWithoutWarehouse()
{
    QFETCH(int, source);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, reason);
    // 条码, 数量, 原仓库, 目的仓库, 移库单号; the second line (file row 3) lacks one.
    const FileImportPlan plan = PlanFileImport(FileImportKind::Transfer, ImportSource(source),
                                               Table(CaptionsOf(kTransfer), {{"b1", "1", "CK001", "CK002", "Y1"},
                                                                             {"b2", "1", from, to, "Y1"},
                                                                             {"b3", "1", "CK001", "CK002", "Y1"}}),
                                               Same);
    QVERIFY(!plan.ok);
    QCOMPARE(plan.failedRow, 3);
    QVERIFY(plan.lines.isEmpty());
    QVERIFY2(plan.error.contains("第3行") && plan.error.contains("b2") && plan.error.contains(reason),
             qPrintable(plan.error));
    DbGateway &db = dbs_.At(int(DbKind::Access));
    // Posting a refused plan returns the plan's own error and writes nothing.
    const ImportResult r = PostFileImport(db, plan, "07");
    QVERIFY(!r.ok);
    QCOMPARE(r.error, plan.error);
    QCOMPARE(All(db), QStringList());
}

// ---------------------------------------------------------------- files

void DocumentFileImportTest::missingAndCorruptFiles()
{
    test::TempDataFolder home;
    DbGateway &db = dbs_.At(int(DbKind::Access));
    for (int k = kStocktake; k <= kStock; ++k) {
        for (ImportSource source : {ImportSource::Spreadsheet, ImportSource::Text}) {
            const QString name = FileImportName(FileImportKind(k), source);
            // The folder starts empty, so the first run finds no file, and the error names the
            // file by its stem.
            ImportResult r = RunFileImport(db, FileImportKind(k), source, home.Path(), "07", Same);
            QVERIFY(!r.ok);
            QVERIFY2(r.error.contains(name.section('.', 0, 0)), qPrintable(r.error));
            if (source == ImportSource::Spreadsheet) {
                // Text written under the spreadsheet name must fail as an unreadable workbook,
                // with an error other than the header error.
                WriteGbk(home.File(name), "not a workbook\tat all");
                r = RunFileImport(db, FileImportKind(k), source, home.Path(), "07", Same);
                QVERIFY(!r.ok);
                QVERIFY(!r.error.isEmpty());
                QVERIFY(r.error != "格式不对");
            }
        }
    }
    QCOMPARE(All(db), QStringList());
}

void DocumentFileImportTest::namesAndQuestions()
{
    const ImportSource sheet = ImportSource::Spreadsheet, text = ImportSource::Text;
    // Two questions per kind, spreadsheet first, matching the loop below.
    const QStringList expected = {
        "是否确认导入 盘点单文件'盘点导入.xls' ？", "是否确认导入 盘点单文件'盘点导入.txt' ？",
        "是否确认导入 移库单文件'移库导入.xls' ？", "是否确认导入 移库单文件'移库导入.txt' ？",
        "是否确认导入 订单文件'订单.xls' ？",       "是否确认导入 订单文件'订单.txt' ？",
        "是否确认导入 验单文件'验单导入.xls' ？",   "是否确认导入 验单文件'验单导入.txt' ？",
        "是否确认导入 库存单文件 '库存导入.xls' ？", "是否确认导入 库存单文件'库存导入.txt' ？"};
    QStringList actual;
    for (int k = kStocktake; k <= kStock; ++k)
        actual << FileImportQuestion(FileImportKind(k), sheet) << FileImportQuestion(FileImportKind(k), text);
    QCOMPARE(actual, expected);
    QCOMPARE(FileImportCountText(7), QString("查询结果    条数： 7"));
    // The .xls first; the .xlsx only when there is none.
    test::TempDataFolder home;
    // With neither file present, the .xls name is still returned. An .xlsx is used only while no
    // .xls exists.
    QCOMPARE(FileImportPath(FileImportKind::Order, sheet, home.Path()), home.File("订单.xls"));
    WriteGbk(home.File("订单.xlsx"), "x");
    QCOMPARE(FileImportPath(FileImportKind::Order, sheet, home.Path()), home.File("订单.xlsx"));
    WriteGbk(home.File("订单.xls"), "x");
    QCOMPARE(FileImportPath(FileImportKind::Order, sheet, home.Path()), home.File("订单.xls"));
    QCOMPARE(FileImportPath(FileImportKind::Order, text, home.Path()), home.File("订单.txt"));
}

// ---------------------------------------------------------------- buttons

namespace {

// The window's side, recorded in the order of the calls.
struct FakeUi {
    // answer is what ask returns. calls records every callback as name:value in the order made.
    bool answer = true;
    QStringList calls;
    FileImportUi Ui()
    {
        FileImportUi ui;
        ui.ask = [this](const QString &q) {
            calls << "ask:" + q;
            return answer;
        };
        ui.tell = [this](const QString &t) { calls << "tell:" + t; };
        ui.progress = [this](int n) { calls << "progress:" + ImportProgressText(n); };
        ui.reopenView = [this](const QString &v) { calls << "view:" + v; };
        ui.status = [this](const QString &t) { calls << "status:" + t; };
        // A fixed row count, which the stock spreadsheet import shows in its final status.
        ui.stockRows = [] { return 42; };
        return ui;
    }
};

} // namespace

void DocumentFileImportTest::buttonGuards_data()
{
    QTest::addColumn<int>("import");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("syncMode");
    QTest::addColumn<QString>("busy"); // empty: the import runs
    // Sync mode 4 blocks stocktakes from both sources. Mode 5 blocks only the transfer
    // spreadsheet, not the transfer text file. Orders, checks and stock are never blocked.
    QTest::newRow("stocktake sheet, push 4") << kStocktake << kSheet << "4" << "正在同步盘点数据";
    QTest::newRow("stocktake text, push 4") << kStocktake << kText << "4" << "正在同步盘点数据";
    QTest::newRow("stocktake sheet, push 5") << kStocktake << kSheet << "5" << "";
    QTest::newRow("transfer sheet, push 5") << kTransfer << kSheet << "5" << "正在同步移库数据";
    QTest::newRow("transfer text, push 5") << kTransfer << kText << "5" << "";
    QTest::newRow("transfer sheet, push 4") << kTransfer << kSheet << "4" << "";
    for (const QString &mode : {"1", "2", "3", "4", "5"}) {
        QTest::newRow(qPrintable("order sheet, push " + mode)) << kOrder << kSheet << mode << "";
        QTest::newRow(qPrintable("check text, push " + mode)) << kCheck << kText << mode << "";
        QTest::newRow(qPrintable("stock sheet, push " + mode)) << kStock << kSheet << mode << "";
    }
}

void DocumentFileImportTest::buttonGuards()
{
    QFETCH(int, import);
    QFETCH(int, source);
    QFETCH(QString, syncMode);
    QFETCH(QString, busy);
    DbGateway &db = dbs_.At(int(DbKind::Access));
    test::TempDataFolder home;
    // A text file is always written. Spreadsheet rows also copy the kind's .xls fixture.
    WriteGbk(home.File(FileImportName(FileImportKind(import), ImportSource::Text)),
             CaptionsOf(import).join('\t') + "\nb1\t1\tW\tW\tW\n");
    const QString name = FileImportName(FileImportKind(import), ImportSource::Spreadsheet);
    if (ImportSource(source) == ImportSource::Spreadsheet) {
        static const char *stems[] = {"stocktake", "transfer", "order", "check", "stock"};
        QVERIFY(QFile::copy(Fixture(QString("doc_import_%1.xls").arg(stems[import])), home.File(name)));
    }

    // Declined: nothing else happens, whatever runs.
    FakeUi no;
    no.answer = false;
    // When the question is declined, only the ask is recorded and the result is not ok, whether or
    // not a guard would apply.
    ImportResult r = RunFileImportButton(db, FileImportKind(import), ImportSource(source), syncMode, home.Path(),
                                         "07", Same, no.Ui());
    QVERIFY(!r.ok);
    QCOMPARE(no.calls, QStringList{"ask:" + FileImportQuestion(FileImportKind(import), ImportSource(source))});

    FakeUi yes;
    r = RunFileImportButton(db, FileImportKind(import), ImportSource(source), syncMode, home.Path(), "07", Same,
                            yes.Ui());
    QCOMPARE(yes.calls.first(), "ask:" + FileImportQuestion(FileImportKind(import), ImportSource(source)));
    if (!busy.isEmpty()) {
        // The guard comes after the question and opens nothing.
        QCOMPARE(yes.calls, (QStringList{yes.calls.first(), "tell:" + busy}));
        QCOMPARE(All(db), QStringList());
        return;
    }
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.posted > 0);
    QVERIFY(yes.calls.contains("tell:导入完成"));
}

void DocumentFileImportTest::buttonMessages()
{
    DbGateway &db = dbs_.At(int(DbKind::Access));
    test::TempDataFolder home;
    // Data lines with two cells under four captions leave the rest empty, and they still post.
    // Sync mode 0 triggers no guard.
    WriteGbk(home.File("盘点导入.txt"), "条码\t盘点库存\t仓库\t单号\nb1\t1\nb2\t2\n");
    FakeUi ui;
    ImportResult r =
        RunFileImportButton(db, FileImportKind::Stocktake, ImportSource::Text, "0", home.Path(), "07", Same, ui.Ui());
    QVERIFY2(r.ok, qPrintable(r.error));
    // The count per line, the views set back in order, the message, the status cleared.
    QCOMPARE(ui.calls, (QStringList{"ask:是否确认导入 盘点单文件'盘点导入.txt' ？",
                                    "progress:正在导入资料    条数： 1", "progress:正在导入资料    条数： 2",
                                    "view:PD", "view:PDTJ", "tell:导入完成", "status:"}));

    // The stock spreadsheet member ends on the count of the stock view.
    QVERIFY(QFile::copy(Fixture("doc_import_stock.xlsx"), home.File("库存导入.xlsx")));
    FakeUi stock;
    r = RunFileImportButton(db, FileImportKind::Stock, ImportSource::Spreadsheet, "0", home.Path(), "07", Same,
                            stock.Ui());
    QVERIFY2(r.ok, qPrintable(r.error));
    // Only the last three calls are checked: the stock view is reopened, then the message, then
    // the status shows the count from stockRows.
    QCOMPARE(stock.calls.mid(stock.calls.size() - 3),
             (QStringList{"view:KC", "tell:导入完成", "status:查询结果    条数： 42"}));
    // The views each kind reopens after success. A transfer reopens KC before YK.
    const std::initializer_list<std::pair<int, QStringList>> kindViews = {
        {kTransfer, {"KC", "YK"}}, {kOrder, {"YD"}}, {kCheck, {"YD"}}, {kStock, {"KC"}}};
    for (const auto &[kind, views] : kindViews)
        QCOMPARE(FileImportDescriptorFor(FileImportKind(kind)).views, views);

    // A failure: no view set back, the status cleared, the message names the line.
    WriteGbk(home.File("移库导入.txt"), "条码\t数量\t原仓库\t目的仓库\t移库单号\nb1\t1\tA\tB\nb2\t1\tA\n");
    FakeUi failed;
    const QStringList before = All(db);
    r = RunFileImportButton(db, FileImportKind::Transfer, ImportSource::Text, "5", home.Path(), "07", Same,
                            failed.Ui());
    QVERIFY(!r.ok);
    // Exactly three calls: ask, a cleared status and the message. There is no progress and no
    // reopened view, because nothing was posted.
    QCOMPARE(failed.calls.size(), 3);
    QCOMPARE(failed.calls[1], QString("status:"));
    QVERIFY2(failed.calls[2].startsWith("tell:第3行（条码 b2）") && failed.calls[2].contains("目的仓库不能为空"),
             qPrintable(failed.calls[2]));
    QCOMPARE(All(db), before);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(DocumentFileImportTest)
#include "test_document_file_import.moc"
