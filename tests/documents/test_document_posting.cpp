// Document postings on a fresh database of each kind: rows and running totals
// after sequences of lines per caller, failures that must leave no trace,
// two servers posting at once, and keys holding quote and LIKE characters.
#include "core/comm_log.h"
#include "core/number_format.h"
#include "db/gateway.h"
#include "documents/document_posting.h"
#include "test_support.h"

#include <QMutex>
#include <QThread>
#include <QtTest>
#include <cmath>

using namespace vkt;

namespace {

// Time text handed to every posting in slash form; kDashed is the same moment as the table dumps
// read it back, so expected rows are built from kDashed.
const QString kTime = QStringLiteral("2024/05/06 07:08:09");
const QString kDashed = QStringLiteral("2024-05-06 07:08:09");

using test::DumpRows;

// Dumps the inbound lines in 编号 order, so rows come out in posting order; each row is one string
// with fields joined by '|', and a SQL NULL reads as "NULL", as the seeded rows of the inbound
// cases show.
QStringList DumpRK(DbGateway &db)
{
    return DumpRows(db, "SELECT 条码, 编码, 入库数量, 入库仓库, 入库单据, 入库时间, 员工编号 FROM RK ORDER BY 编号");
}
// Outbound lines in posting order, with price and customer, so both merging and price rules show
// in one comparison.
QStringList DumpCK(DbGateway &db)
{
    return DumpRows(db, "SELECT 条码, 编码, 出库数量, 售价, 出库仓库, 出库单据, 客户编号, 出库时间 FROM CK ORDER BY 编号");
}
// Stock rows are ordered by code and warehouse rather than by insert order, so expected lists do
// not depend on which posting created a row first.
QStringList DumpKC(DbGateway &db)
{
    return DumpRows(db, "SELECT 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 条码, 仓库");
}
// One sales-figure row per outbound document, holding cost, sales, profit, time and employee.
QStringList DumpXSTJ(DbGateway &db)
{
    return DumpRows(db, "SELECT 出库单据, 成本, 销售额, 利润, 时间, 员工编号 FROM XSTJ ORDER BY 出库单据");
}
// Stocktake lines in posting order; the running count per code and warehouse is dumped separately
// by DumpPDTJ.
QStringList DumpPD(DbGateway &db)
{
    return DumpRows(db, "SELECT 条码, 编码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号 FROM PD ORDER BY 编号");
}
QStringList DumpPDTJ(DbGateway &db)
{
    return DumpRows(db, "SELECT 条码, 仓库, 盘点库存 FROM PDTJ ORDER BY 条码, 仓库");
}
// Transfer lines in posting order, with source and target warehouse and the document number.
QStringList DumpYK(DbGateway &db)
{
    return DumpRows(db, "SELECT 条码, 编码, 数量, 原仓库, 目的仓库, 移库单号, 移库时间 FROM YK ORDER BY 编号");
}
// Order and check rows in creation order; a check of an unordered barcode also creates a row here.
QStringList DumpYD(DbGateway &db)
{
    return DumpRows(db, "SELECT 条码, 单据, 应扫数量, 已扫数量, 员工编号, 编码, 时间 FROM YD ORDER BY 编号");
}
// All eight tables one after another; the failure and outer-transaction tests compare two such
// snapshots to prove that a failed posting changed nothing in any table.
QStringList DumpAll(DbGateway &db)
{
    return DumpRK(db) + DumpCK(db) + DumpKC(db) + DumpXSTJ(db) + DumpPD(db) + DumpPDTJ(db) + DumpYK(db) + DumpYD(db);
}

// Splits a step such as "b1|p1||w1|D1" into its fields; empty parts are kept, so f[2] is "" there
// and the quantity rule sees an empty field.
QStringList Fields(const QString &step)
{
    return step.split(QLatin1Char('|'));
}

// Adds one row per database kind for a case.
using test::KindRows;

// Ways the callers post: their options as each caller passes them.
InboundOptions InboundCaller(const QString &caller)
{
    // Default options serve "upload" and "file"; only "window" also merges a line into an earlier
    // one with the same barcode, document and warehouse.
    InboundOptions o;
    if (caller == "window") {
        o.quantityRule = QuantityRule::InboundEntry;
        o.mergeSameLine = true;
    } else if (caller == "sheet") {
        o.quantityRule = QuantityRule::SheetImport;
    } else if (caller == "text") {
        o.quantityRule = QuantityRule::TextImport;
    }
    return o; // "upload", "file": the Upload rule, no merge
}

OutboundOptions OutboundCaller(const QString &caller)
{
    // Upload and file callers put the customer into the merge key and log low stock; window and
    // quick sale merge lines and leave sales figures to be posted once per document by the caller;
    // every other caller is an import.
    OutboundOptions o;
    if (caller == "upload" || caller == "file") {
        o.quantityRule = QuantityRule::Upload;
        o.priceRule = PriceRule::Upload;
        o.customerInKey = true;
        o.warnLowStock = true;
    } else if (caller == "window" || caller == "quicksale") {
        o.quantityRule = QuantityRule::OutboundEntry;
        o.priceRule = PriceRule::Entry;
        o.mergeSameLine = true;
        // Only the window keeps the customer in the merge key, so a quick sale merges lines of
        // different customers into the first one.
        o.customerInKey = caller == "window";
        o.salesFiguresPerLine = false;
    } else {
        o.quantityRule = caller == "sheet" ? QuantityRule::SheetImport : QuantityRule::TextImport;
        o.priceRule = PriceRule::Import;
    }
    return o;
}

} // namespace

// Data-driven tests: each *_data slot fills a table, most often through KindRows, which adds one
// row per database kind, so every case runs on a fresh database of each kind.
class DocumentPostingTest : public QObject {
    Q_OBJECT
  private slots:
    void quantityRules_data();
    void quantityRules();
    void priceRules_data();
    void priceRules();
    void inbound_data();
    void inbound();
    void outbound_data();
    void outbound();
    void stocktake_data();
    void stocktake();
    void transfer_data();
    void transfer();
    void orderAndCheck_data();
    void orderAndCheck();
    void reads_data();
    void reads();
    void injectedFailure_data();
    void injectedFailure();
    void outerTransaction_data();
    void outerTransaction();
    void literalKeys_data();
    void literalKeys();
    void concurrentServers_data();
    void concurrentServers();

  private:
    // Opens a new, empty database of the given kind under the test's temporary directory; on
    // failure it prints the reason and returns false so the caller's QVERIFY stops the case.
    bool Open(DbGateway &db, int kind);
    void Seed(DbGateway &db, const QStringList &statements);
    // Holds every database file the tests create; it is removed with the test object.
    QTemporaryDir dir_;
};

bool DocumentPostingTest::Open(DbGateway &db, int kind)
{
    QString error;
    if (!test::OpenFreshDatabase(db, DbKind(kind), dir_.path(), &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

// Runs setup statements one by one; a failing statement is reported with its own text and the
// database's error.
void DocumentPostingTest::Seed(DbGateway &db, const QStringList &statements)
{
    for (const QString &s : statements) {
        DbResult r = db.Exec(s);
        QVERIFY2(r.Ok(), qPrintable(s + ": " + r.errorText));
    }
}

// ---------------------------------------------------------------- rules

void DocumentPostingTest::quantityRules_data()
{
    // A rule and line kind applied to raw text must give the ok flag, the value as FormatGeneral
    // prints it, and the exact log line (empty when nothing is logged).
    QTest::addColumn<int>("rule");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("log");
    using R = QuantityRule;
    using K = LineKind;
    // Adds one table row; the enum values are stored as ints because the columns are declared as
    // int.
    auto row = [](const char *name, R r, K k, const char *text, bool ok, const char *value, const char *log) {
        QTest::newRow(name) << int(r) << int(k) << QString(text) << ok << QString(value) << QString(log);
    };
    row("upload RK number", R::Upload, K::Inbound, " 2.5 ", true, "2.5", "");
    row("upload RK zero", R::Upload, K::Inbound, "0", true, "0", "");
    row("upload RK negative", R::Upload, K::Inbound, "-3", true, "-3", "");
    // Under Upload a non-number on an inbound line becomes 1 and is logged with the field's name;
    // an empty field is logged the same way, with nothing between the two spaces.
    row("upload RK abc", R::Upload, K::Inbound, "abc", true, "1", "提示|入库数量 abc 不是纯数值,已自动改为 1");
    row("upload RK empty", R::Upload, K::Inbound, "", true, "1", "提示|入库数量  不是纯数值,已自动改为 1");
    row("upload CK abc trimmed", R::Upload, K::Outbound, " abc ", true, "1",
        "提示|出库数量 abc 不是纯数值,已自动改为 1");
    row("upload PD empty", R::Upload, K::Stocktake, "", true, "1", "提示|盘点数量  不是纯数值,已自动改为 1");
    row("upload PD 0.1 double", R::Upload, K::Stocktake, "0.1", true, "0.1", "");
    // For transfer and check lines the Upload fallback is 0, not 1, and the log names the scanned
    // quantity.
    row("upload YK abc", R::Upload, K::Transfer, "abc", true, "0", "提示|已扫数量 abc 不是纯数值,已自动改为 0");
    row("upload YD empty", R::Upload, K::Check, "", true, "0", "提示|已扫数量  不是纯数值,已自动改为 0");
    row("upload YD zero", R::Upload, K::Check, "0", true, "0", "");
    // Inbound entry turns the text "0" into 1, yet "0.0" below stays 0, so this case keys on the
    // text and not on its numeric value.
    row("inbound entry zero", R::InboundEntry, K::Inbound, "0", true, "1", "");
    row("inbound entry empty", R::InboundEntry, K::Inbound, "", true, "1", "");
    row("inbound entry abc", R::InboundEntry, K::Inbound, "abc", true, "1", "");
    row("inbound entry 0.0 is zero", R::InboundEntry, K::Inbound, "0.0", true, "0", "");
    row("inbound entry 0.1 double", R::InboundEntry, K::Inbound, "0.1", true, "0.1", "");
    // Outbound entry, unlike inbound entry, keeps an explicit zero.
    row("outbound entry zero", R::OutboundEntry, K::Outbound, "0", true, "0", "");
    row("outbound entry empty", R::OutboundEntry, K::Outbound, "", true, "1", "");
    row("outbound entry abc", R::OutboundEntry, K::Outbound, "x", true, "1", "");
    row("sheet empty", R::SheetImport, K::Inbound, "", true, "1", "");
    row("sheet abc", R::SheetImport, K::Transfer, "abc", true, "1", "");
    row("sheet zero", R::SheetImport, K::Outbound, "0", true, "0", "");
    // The same empty field is 1 for sheet import but 0 for text import.
    row("text empty", R::TextImport, K::Inbound, "", true, "0", "");
    row("text abc", R::TextImport, K::Stocktake, "abc", true, "1", "");
    row("grid empty", R::GridEntry, K::Check, "", true, "1", "");
    row("grid abc", R::GridEntry, K::Stocktake, "abc", true, "1", "");
    row("strict number", R::StrictEntry, K::Transfer, "4", true, "4", "");
    // Strict entry refuses empty or non-numeric text: ok is false and the test then only requires
    // a non-empty error.
    row("strict empty", R::StrictEntry, K::Transfer, "", false, "0", "");
    row("strict abc", R::StrictEntry, K::Order, "abc", false, "0", "");
    // Order import never refuses: empty and non-numeric text both become 0, with no log line.
    row("order import empty", R::OrderImport, K::Order, "", true, "0", "");
    row("order import abc", R::OrderImport, K::Order, "abc", true, "0", "");
    // FormatGeneral prints a small exponent value as "1E-6", so the expected value is that text
    // rather than the input.
    row("exponent", R::SheetImport, K::Inbound, "1e-6", true, "1E-6", "");
    // Twice 1e308 made the stock infinite: a figure beyond a trillion is
    // taken as no number.
    row("upload RK 1e308", R::Upload, K::Inbound, "1e308", true, "1", "提示|入库数量 1e308 不是纯数值,已自动改为 1");
    // The limit works on magnitude: -1e13 falls back to 1 just as 1e308 does.
    row("upload CK -1e13", R::Upload, K::Outbound, "-1e13", true, "1", "提示|出库数量 -1e13 不是纯数值,已自动改为 1");
    // A value of exactly a trillion is kept and printed in full, so the limit lets 1e12 through.
    row("upload RK 1e12 kept", R::Upload, K::Inbound, "1e12", true, "1000000000000", "");
    // Sheet import falls back to 1 for a huge value with no log; strict entry below refuses it
    // instead.
    row("sheet 1e300", R::SheetImport, K::Inbound, "1e300", true, "1", "");
    row("strict 1e300", R::StrictEntry, K::Transfer, "1e300", false, "0", "");
    // Control bytes are trimmed like blanks.
    row("upload RK control bytes", R::Upload, K::Inbound, "\x01" "3\x1f", true, "3", "");
}

void DocumentPostingTest::quantityRules()
{
    QFETCH(int, rule);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, value);
    QFETCH(QString, log);
    // The rule returns the parsed value, whether the text was accepted, an error for refusals and
    // the log line to write; all four are checked here.
    const QuantityValue q = ApplyQuantityRule(QuantityRule(rule), LineKind(kind), text);
    QCOMPARE(q.ok, ok);
    if (ok)
        QCOMPARE(FormatGeneral(q.value), value);
    else
        QVERIFY(!q.error.isEmpty());
    // Compared in every case, so a rule that logs when it should not is also caught.
    QCOMPARE(q.logLine, log);
}

void DocumentPostingTest::priceRules_data()
{
    // The price field, the sixth field and the expected stored price; each case is worked with a
    // list sale price of 8.
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("sixth");
    QTest::addColumn<double>("expected");
    // The list sale price is 8 throughout.
    QTest::newRow("upload given") << int(PriceRule::Upload) << "12.5"
                                  << "" << 12.5;
    // Under Upload an empty price takes the list price when the sixth field is "1" or empty.
    QTest::newRow("upload empty") << int(PriceRule::Upload) << ""
                                  << "1" << 8.0;
    QTest::newRow("upload empty no sixth") << int(PriceRule::Upload) << ""
                                           << "" << 8.0;
    QTest::newRow("upload zero") << int(PriceRule::Upload) << "0"
                                 << "" << 0.0;
    // Both fields are trimmed first: a blank price with a sixth field of " 0 " stores price 0
    // instead of the list price.
    QTest::newRow("upload empty sixth zero") << int(PriceRule::Upload) << " "
                                             << " 0 " << 0.0;
    // Upload stores 0 for a non-numeric price, while import falls back to the list price of 8 for
    // the same text.
    QTest::newRow("upload abc") << int(PriceRule::Upload) << "abc"
                                << "" << 0.0;
    QTest::newRow("entry given") << int(PriceRule::Entry) << "3"
                                 << "" << 3.0;
    // Entry never uses the list price: an empty or non-numeric price is 0.
    QTest::newRow("entry empty") << int(PriceRule::Entry) << ""
                                 << "" << 0.0;
    QTest::newRow("entry abc") << int(PriceRule::Entry) << "abc"
                               << "" << 0.0;
    QTest::newRow("import given") << int(PriceRule::Import) << "3"
                                  << "" << 3.0;
    QTest::newRow("import empty") << int(PriceRule::Import) << ""
                                  << "" << 8.0;
    QTest::newRow("import abc") << int(PriceRule::Import) << "abc"
                                << "" << 8.0;
    // A control byte in the field stored price 0: it is trimmed like a blank.
    QTest::newRow("upload control byte") << int(PriceRule::Upload) << "12.5\x01"
                                         << "" << 12.5;
    // The control bytes around "0" are trimmed, so the sixth field still reads as 0 and the stored
    // price is 0.
    QTest::newRow("upload sixth control zero") << int(PriceRule::Upload) << "\x02"
                                               << "0\x03" << 0.0;
    QTest::newRow("import control byte") << int(PriceRule::Import) << "\x1f" "3"
                                         << "" << 3.0;
    // A price that is not finite or beyond a trillion is no number.
    QTest::newRow("upload 1e308") << int(PriceRule::Upload) << "1e308"
                                  << "" << 0.0;
    // Beyond a trillion the import rule falls back to the list price, as it does for text that is
    // no number.
    QTest::newRow("import -1e13") << int(PriceRule::Import) << "-1e13"
                                  << "" << 8.0;
}

void DocumentPostingTest::priceRules()
{
    QFETCH(int, rule);
    QFETCH(QString, price);
    QFETCH(QString, sixth);
    QFETCH(double, expected);
    // 8 is the list price that every case above assumes.
    QCOMPARE(ApplyPriceRule(PriceRule(rule), price, sixth, 8), expected);
}

// ---------------------------------------------------------------- inbound

void DocumentPostingTest::inbound_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QStringList>("seed");
    // Each step is one line: barcode|code|quantity|warehouse|document.
    QTest::addColumn<QStringList>("steps"); // barcode|code|quantity|warehouse|document
    QTest::addColumn<QStringList>("rk");
    QTest::addColumn<QStringList>("kc");
    QTest::addColumn<QStringList>("log");
    const QString t = kDashed;
    // Stock is kept per code and warehouse: 5 + 2.5 in w1 gives 7.5, and the w2 line opens its own
    // row at 1.
    KindRows("upload new product, second line, other warehouse", QString("upload"), QStringList(),
             QStringList{"b1|p1|5|w1|D1", "b1|p1|2.5|w1|D1", "b1|p1|1|w2|D1"},
             QStringList{"b1|p1|5|w1|D1|" + t + "|e", "b1|p1|2.5|w1|D1|" + t + "|e", "b1|p1|1|w2|D1|" + t + "|e"},
             QStringList{"p1|w1|7.5|0|7.5", "p1|w2|1|0|1"}, QStringList());
    // abc becomes 1 and is logged, 0 stays 0, empty becomes 1 and is logged, so the stock total is
    // 1 + 0 + 1 = 2.
    KindRows("upload quantity rule and log", QString("upload"), QStringList(),
             QStringList{"b1|p1|abc|w1|D1", "b1|p1|0|w1|D1", "b1|p1||w1|D1"},
             QStringList{"b1|p1|1|w1|D1|" + t + "|e", "b1|p1|0|w1|D1|" + t + "|e", "b1|p1|1|w1|D1|" + t + "|e"},
             QStringList{"p1|w1|2|0|2"},
             QStringList{"提示|入库数量 abc 不是纯数值,已自动改为 1", "提示|入库数量  不是纯数值,已自动改为 1"});
    // Inbound entry makes the last "0" a 1, so the b1/D1 line merges to 2 + 3 + 1 = 6; the D2 and
    // b2 lines stay apart, and stock is 6 + 1 + 1 = 8.
    KindRows("window merges same barcode, document, warehouse", QString("window"), QStringList(),
             QStringList{"b1|p1|2|w1|D1", "b1|p1|3|w1|D1", "b1|p1|1|w1|D2", "b2|p1|1|w1|D1", "b1|p1|0|w1|D1"},
             QStringList{"b1|p1|6|w1|D1|" + t + "|e", "b1|p1|1|w1|D2|" + t + "|e", "b2|p1|1|w1|D1|" + t + "|e"},
             QStringList{"p1|w1|8|0|8"}, QStringList());
    // With two old b1/D1/w1 lines the posted 1 goes into the first: 5 becomes 6 and takes the time
    // and employee, while the 9 keeps NULL in both; stock only counts what was posted, 1.
    KindRows(
        "window merges into the first of two old lines", QString("window"),
        QStringList{"INSERT INTO RK (条码, 入库数量, 入库仓库, 入库单据, 编码) VALUES ('b1', 5, 'w1', 'D1', 'p1')",
                    "INSERT INTO RK (条码, 入库数量, 入库仓库, 入库单据, 编码) VALUES ('b1', 9, 'w1', 'D1', 'p1')"},
        QStringList{"b1|p1|1|w1|D1"}, QStringList{"b1|p1|6|w1|D1|" + t + "|e", "b1|p1|9|w1|D1|NULL|NULL"},
        QStringList{"p1|w1|1|0|1"}, QStringList());
    // 0.1 must be stored and totalled as 0.1, not rounded to a whole unit.
    KindRows("window keeps double precision", QString("window"), QStringList(), QStringList{"b1|p1|0.1|w1|D1"},
             QStringList{"b1|p1|0.1|w1|D1|" + t + "|e"}, QStringList{"p1|w1|0.1|0|0.1"}, QStringList());
    // Text import stores 0 for the empty field and 1 for "x", so stock is 0 + 1.
    KindRows("text import empty is 0", QString("text"), QStringList(), QStringList{"b1|p1||w1|D1", "b1|p1|x|w1|D1"},
             QStringList{"b1|p1|0|w1|D1|" + t + "|e", "b1|p1|1|w1|D1|" + t + "|e"}, QStringList{"p1|w1|1|0|1"},
             QStringList());
    KindRows("sheet import empty is 1", QString("sheet"), QStringList(), QStringList{"b1|p1||w1|D1"},
             QStringList{"b1|p1|1|w1|D1|" + t + "|e"}, QStringList{"p1|w1|1|0|1"}, QStringList());
    // The seeded stock row has no inbound total; posting -2 makes it -2, leaves outbound at 4 and
    // takes stock from -4 to -6.
    KindRows("existing stock row with unset totals", QString("file"),
             QStringList{"INSERT INTO KC (条码, 仓库, 出库数量, 库存) VALUES ('p1', 'w1', 4, -4)"},
             QStringList{"b1|p1|-2|w1|D1"}, QStringList{"b1|p1|-2|w1|D1|" + t + "|e"}, QStringList{"p1|w1|-2|4|-6"},
             QStringList());
}

void DocumentPostingTest::inbound()
{
    QFETCH(int, kind);
    QFETCH(QString, caller);
    QFETCH(QStringList, seed);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, rk);
    QFETCH(QStringList, kc);
    QFETCH(QStringList, log);
    DbGateway db;
    QVERIFY(Open(db, kind));
    Seed(db, seed);
    CommLog comm;
    for (const QString &step : steps) {
        const QStringList f = Fields(step);
        // Options are built again for each line; for "upload" the stock row is read just before
        // posting, so each line gets the row as the previous line left it.
        InboundOptions o = InboundCaller(caller);
        if (caller == "upload")
            o.stockRow = ReadStockRow(db, f[1], f[3]);
        // Inbound line fields in order: barcode, code, quantity, time, warehouse, document and
        // employee "e".
        const PostingResult r = PostInboundLine(db, &comm, {f[0], f[1], f[2], kTime, f[3], f[4], "e"}, o);
        QVERIFY2(r.ok, qPrintable(r.error));
    }
    QCOMPARE(DumpRK(db), rk);
    QCOMPARE(DumpKC(db), kc);
    QCOMPARE(comm.Lines(), log);
    // Every posting must leave no transaction open on the connection.
    QVERIFY(!db.InTransaction());
}

// ---------------------------------------------------------------- outbound

void DocumentPostingTest::outbound_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QStringList>("seed");
    // barcode|code|quantity|warehouse|document|price|sixth|list price|cost|customer
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("ck");
    QTest::addColumn<QStringList>("kc");
    QTest::addColumn<QStringList>("xstj");
    QTest::addColumn<QStringList>("log");
    const QString t = kDashed;
    // Three units of p1 in w1, received and never sold.
    const QString stock3 = "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('p1', 'w1', 3, 0, 3)";
    // Selling 5 from a stock of 3 is allowed and logged: stock goes to -2; figures are cost 6 x 5
    // = 30, sales 10 x 5 = 50, profit 20; the empty customer is stored as 普通客户.
    KindRows("upload low stock goes negative", QString("upload"), QStringList{stock3},
             QStringList{"b1|p1|5|w1|D1|10||9|6|"}, QStringList{"b1|p1|5|10|w1|D1|普通客户|" + t},
             QStringList{"p1|w1|3|5|-2"}, QStringList{"D1|30|50|20|" + t + "|e"},
             QStringList{"提示|在仓库w1里边，条码b1库存不足"});
    // With no stock row the first line creates it at -5; the zero line adds nothing to the figures
    // but is logged as short of stock again.
    KindRows("upload without stock row", QString("file"), QStringList(),
             QStringList{"b1|p1|5|w1|D1|10||9|6|", "b1|p1|0|w1|D1|10||9|6|"},
             QStringList{"b1|p1|5|10|w1|D1|普通客户|" + t, "b1|p1|0|10|w1|D1|普通客户|" + t},
             QStringList{"p1|w1|0|5|-5"}, QStringList{"D1|30|50|20|" + t + "|e"},
             QStringList{"提示|在仓库w1里边，条码b1库存不足", "提示|在仓库w1里边，条码b1库存不足"});
    // abc becomes 1 and is logged; stock 3 covers it, so no low-stock line: cost 6, sales 10,
    // profit 4.
    KindRows("upload enough stock, quantity log", QString("upload"), QStringList{stock3},
             QStringList{"b1|p1|abc|w1|D1|10||9|6|"}, QStringList{"b1|p1|1|10|w1|D1|普通客户|" + t},
             QStringList{"p1|w1|3|1|2"}, QStringList{"D1|6|10|4|" + t + "|e"},
             QStringList{"提示|出库数量 abc 不是纯数值,已自动改为 1"});
    // Empty price and sixth field give the list price 9, a sixth field of 0 gives 0, and a price
    // of 0 gives 0: three lines, sales 9, cost 3 x 6 = 18, profit -9.
    KindRows(
        "upload price rules", QString("upload"), QStringList{stock3},
        QStringList{"b1|p1|1|w1|D1|||9|6|", "b1|p1|1|w1|D1||0|9|6|", "b1|p1|1|w1|D1|0||9|6|"},
        QStringList{"b1|p1|1|9|w1|D1|普通客户|" + t, "b1|p1|1|0|w1|D1|普通客户|" + t, "b1|p1|1|0|w1|D1|普通客户|" + t},
        QStringList{"p1|w1|3|3|0"}, QStringList{"D1|18|9|-9|" + t + "|e"}, QStringList());
    // The earlier line keeps its price, so the document gains only 12 x 1.
    KindRows("upload new price adds a line, figures stay the sum", QString("upload"), QStringList{stock3},
             QStringList{"b1|p1|2|w1|D1|10||0|4|", "b1|p1|1|w1|D1|12||0|4|"},
             QStringList{"b1|p1|2|10|w1|D1|普通客户|" + t, "b1|p1|1|12|w1|D1|普通客户|" + t},
             QStringList{"p1|w1|3|3|0"}, QStringList{"D1|12|32|20|" + t + "|e"}, QStringList());
    // Window lines of customer k1 merge to 3 units, all repriced at the newest 12, giving 36; k2
    // keeps its own line at 12. Sales 48, cost 4 x 4 = 16, profit 32, with no low-stock line for
    // this caller.
    KindRows("window merge re-prices the whole line", QString("window"), QStringList{stock3},
             QStringList{"b1|p1|2|w1|D1|10||0|4|k1", "b1|p1|1|w1|D1|12||0|4|k1", "b1|p1|1|w1|D1|12||0|4|k2"},
             QStringList{"b1|p1|3|12|w1|D1|k1|" + t, "b1|p1|1|12|w1|D1|k2|" + t}, QStringList{"p1|w1|3|4|-1"},
             QStringList{"D1|16|48|32|" + t + "|e"}, QStringList());
    // Quick sale merges the D1 lines of k1 and of no customer into k1's line (3 x 10 = 30, cost
    // 12); D2 keeps its empty customer as empty text.
    KindRows("quick sale merges whatever the customer", QString("quicksale"), QStringList{stock3},
             QStringList{"b1|p1|2|w1|D1|10||0|4|k1", "b1|p1|1|w1|D1|10||0|4|", "b1|p1|1|w1|D2|10||0|4|"},
             QStringList{"b1|p1|3|10|w1|D1|k1|" + t, "b1|p1|1|10|w1|D2||" + t}, QStringList{"p1|w1|3|4|-1"},
             QStringList{"D1|12|30|18|" + t + "|e", "D2|4|10|6|" + t + "|e"}, QStringList());
    // 3 x 19.9 must read back as 59.7 and the profit as 59.4, the sums in doubles without drift.
    KindRows("double precision 3 x 19.9", QString("upload"), QStringList(), QStringList{"b1|p1|3|w1|D1|19.9||0|0.1|"},
             QStringList{"b1|p1|3|19.9|w1|D1|普通客户|" + t}, QStringList{"p1|w1|0|3|-3"},
             QStringList{"D1|0.3|59.7|59.4|" + t + "|e"}, QStringList{"提示|在仓库w1里边，条码b1库存不足"});
    // Sheet import takes the list price 9 for abc and 1 unit for the empty quantity; its empty
    // customer is stored as NULL. Sales 9 + 7 = 16, cost 2 x 6 = 12.
    KindRows("import price rule, no customer", QString("sheet"), QStringList{stock3},
             QStringList{"b1|p1|1|w1|D1|abc||9|6|", "b1|p1||w1|D1|7||9|6|"},
             QStringList{"b1|p1|1|9|w1|D1|NULL|" + t, "b1|p1|1|7|w1|D1|NULL|" + t}, QStringList{"p1|w1|3|2|1"},
             QStringList{"D1|12|16|4|" + t + "|e"}, QStringList());
    // A zero-quantity line still creates the stock row and the figures row, both all zeros.
    KindRows("text import empty quantity", QString("text"), QStringList(), QStringList{"b1|p1||w1|D1|5||9|6|"},
             QStringList{"b1|p1|0|5|w1|D1|NULL|" + t}, QStringList{"p1|w1|0|0|0"}, QStringList{"D1|0|0|0|" + t + "|e"},
             QStringList());
}

void DocumentPostingTest::outbound()
{
    QFETCH(int, kind);
    QFETCH(QString, caller);
    QFETCH(QStringList, seed);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, ck);
    QFETCH(QStringList, kc);
    QFETCH(QStringList, xstj);
    QFETCH(QStringList, log);
    DbGateway db;
    QVERIFY(Open(db, kind));
    Seed(db, seed);
    CommLog comm;
    // Holds the sales increments of callers that do not post figures per line, summed per document
    // and posted once after all lines.
    QMap<QString, SalesFigures> perDocument;
    for (const QString &step : steps) {
        const QStringList f = Fields(step);
        OutboundOptions o = OutboundCaller(caller);
        if (caller == "upload")
            o.stockRow = ReadStockRow(db, f[1], f[3]);
        // The tenth field is the customer; upload, file and window callers turn an empty one into
        // 普通客户 before posting.
        QString customer = f[9];
        if ((caller == "upload" || caller == "file" || caller == "window") && customer.isEmpty())
            customer = "普通客户";
        const OutboundLine line{
            f[0], f[1], f[2], kTime, f[3], f[4], "e", f[5], f[6], f[7].toDouble(), f[8].toDouble(), customer};
        const PostingResult r = PostOutboundLine(db, &comm, line, o);
        QVERIFY2(r.ok, qPrintable(r.error));
        if (!o.salesFiguresPerLine)
            perDocument[f[4]] += r.increments;
    }
    // One figures posting per document, with the summed increments of all its lines.
    for (auto it = perDocument.cbegin(); it != perDocument.cend(); ++it)
        QVERIFY(PostSalesFigures(db, it.key(), it.value(), kTime, "e").ok);
    QCOMPARE(DumpCK(db), ck);
    QCOMPARE(DumpKC(db), kc);
    QCOMPARE(DumpXSTJ(db), xstj);
    QCOMPARE(comm.Lines(), log);
    // A document's sales are the sum over its lines.
    DbResult r = db.Exec(
        "SELECT XSTJ.销售额, (SELECT SUM(出库数量 * 售价) FROM CK WHERE CK.出库单据 = XSTJ.出库单据) FROM XSTJ");
    while (r.Next())
        QVERIFY(std::abs(r.Value(0).toDouble() - r.Value(1).toDouble()) < 1e-9);
}

// ---------------------------------------------------------------- stocktaking

void DocumentPostingTest::stocktake_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("rule");
    // Each step is barcode|code|quantity|warehouse|document; the posting takes these fields in a
    // different order.
    QTest::addColumn<QStringList>("steps"); // barcode|code|quantity|warehouse|document
    QTest::addColumn<QStringList>("pd");
    QTest::addColumn<QStringList>("pdtj");
    QTest::addColumn<QStringList>("log");
    const QString t = kDashed;
    // Counts add up per code and warehouse, not per barcode: b1 5 and b2 2.5 in w1 give 7.5.
    KindRows("first line creates, second adds", int(QuantityRule::Upload),
             QStringList{"b1|p1|5|w1|N1", "b2|p1|2.5|w1|N1", "b1|p1|1|w2|N2"},
             QStringList{"b1|p1|5|w1|N1|" + t + "|e", "b2|p1|2.5|w1|N1|" + t + "|e", "b1|p1|1|w2|N2|" + t + "|e"},
             QStringList{"p1|w1|7.5", "p1|w2|1"}, QStringList());
    KindRows("upload empty quantity is 1 and logged", int(QuantityRule::Upload), QStringList{"b1|p1||w1|N1"},
             QStringList{"b1|p1|1|w1|N1|" + t + "|e"}, QStringList{"p1|w1|1"},
             QStringList{"提示|盘点数量  不是纯数值,已自动改为 1"});
    // 20000001 + 1 must total exactly 20000002.
    KindRows("large totals keep every unit", int(QuantityRule::Upload),
             QStringList{"b1|p1|20000001|w1|N1", "b1|p1|1|w1|N1"},
             QStringList{"b1|p1|20000001|w1|N1|" + t + "|e", "b1|p1|1|w1|N1|" + t + "|e"},
             QStringList{"p1|w1|20000002"}, QStringList());
    // Grid entry keeps 0.1 and makes "x" 1, so the count is 1.1.
    KindRows("grid entry 0.1 stays 0.1", int(QuantityRule::GridEntry), QStringList{"b1|p1|0.1|w1|N1", "b1|p1|x|w1|N1"},
             QStringList{"b1|p1|0.1|w1|N1|" + t + "|e", "b1|p1|1|w1|N1|" + t + "|e"}, QStringList{"p1|w1|1.1"},
             QStringList());
    // Text import makes the empty field 0 and keeps -2, so the count is -2.
    KindRows("text import", int(QuantityRule::TextImport), QStringList{"b1|p1||w1|N1", "b1|p1|-2|w1|N1"},
             QStringList{"b1|p1|0|w1|N1|" + t + "|e", "b1|p1|-2|w1|N1|" + t + "|e"}, QStringList{"p1|w1|-2"},
             QStringList());
}

void DocumentPostingTest::stocktake()
{
    QFETCH(int, kind);
    QFETCH(int, rule);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, pd);
    QFETCH(QStringList, pdtj);
    QFETCH(QStringList, log);
    DbGateway db;
    QVERIFY(Open(db, kind));
    CommLog comm;
    for (const QString &step : steps) {
        const QStringList f = Fields(step);
        // Stocktake line fields in order: barcode, code, warehouse, document, quantity, time and
        // employee; the options hold only the quantity rule.
        const PostingResult r =
            PostStocktakeLine(db, &comm, {f[0], f[1], f[3], f[4], f[2], kTime, "e"}, {QuantityRule(rule)});
        QVERIFY2(r.ok, qPrintable(r.error));
    }
    QCOMPARE(DumpPD(db), pd);
    QCOMPARE(DumpPDTJ(db), pdtj);
    QCOMPARE(comm.Lines(), log);
    QCOMPARE(DumpKC(db), QStringList()); // counted stock reaches KC only through the stock update
}

// ---------------------------------------------------------------- transfers

void DocumentPostingTest::transfer_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<QStringList>("steps"); // barcode|code|quantity|source|target
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("yk");
    QTest::addColumn<QStringList>("kc");
    QTest::addColumn<QStringList>("log");
    const QString t = kDashed;
    // p1 in w1 with 10 received, 2 sent out and 8 in stock.
    const QString stock = "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('p1', 'w1', 10, 2, 8)";
    // Moving 3 to w2 and 1 back leaves w1 at 8 - 3 + 1 = 6 and w2 at 2, while the received and
    // sent-out totals of both rows stay as they were.
    KindRows("moves stock, keeps running totals", int(QuantityRule::SheetImport), QStringList{stock},
             QStringList{"b1|p1|3|w1|w2", "b1|p1|1|w2|w1"}, true,
             QStringList{"b1|p1|3|w1|w2|N|" + t, "b1|p1|1|w2|w1|N|" + t}, QStringList{"p1|w1|10|2|6", "p1|w2|0|0|2"},
             QStringList());
    // Missing stock rows are created: the source goes to -3 and the target to 3.
    KindRows("missing source row", int(QuantityRule::SheetImport), QStringList(), QStringList{"b1|p1|3|w1|w2"}, true,
             QStringList{"b1|p1|3|w1|w2|N|" + t}, QStringList{"p1|w1|0|0|-3", "p1|w2|0|0|3"}, QStringList());
    // A transfer within one warehouse leaves its stock unchanged, but still creates the w3 row, at
    // zero.
    KindRows("same warehouse leaves stock", int(QuantityRule::SheetImport), QStringList{stock},
             QStringList{"b1|p1|0.7|w1|w1", "b1|p1|3|w3|w3"}, true,
             QStringList{"b1|p1|0.7|w1|w1|N|" + t, "b1|p1|3|w3|w3|N|" + t}, QStringList{"p1|w1|10|2|8", "p1|w3|0|0|0"},
             QStringList());
    // Upload turns abc into 0 and logs it; the line is stored and both rows are created, at zero.
    KindRows("upload abc moves nothing", int(QuantityRule::Upload), QStringList(), QStringList{"b1|p1|abc|w1|w2"}, true,
             QStringList{"b1|p1|0|w1|w2|N|" + t}, QStringList{"p1|w1|0|0|0", "p1|w2|0|0|0"},
             QStringList{"提示|已扫数量 abc 不是纯数值,已自动改为 0"});
    // Strict entry refuses abc: no transfer line is stored and the seeded stock row stays as it
    // was.
    KindRows("strict entry refuses abc", int(QuantityRule::StrictEntry), QStringList{stock},
             QStringList{"b1|p1|abc|w1|w2"}, false, QStringList(), QStringList{"p1|w1|10|2|8"}, QStringList());
}

void DocumentPostingTest::transfer()
{
    QFETCH(int, kind);
    QFETCH(int, rule);
    QFETCH(QStringList, seed);
    QFETCH(QStringList, steps);
    QFETCH(bool, ok);
    QFETCH(QStringList, yk);
    QFETCH(QStringList, kc);
    QFETCH(QStringList, log);
    DbGateway db;
    QVERIFY(Open(db, kind));
    Seed(db, seed);
    CommLog comm;
    for (const QString &step : steps) {
        const QStringList f = Fields(step);
        // Only Upload reads the source stock row first; the other rules leave it unset.
        TransferOptions o{QuantityRule(rule), std::nullopt};
        if (o.quantityRule == QuantityRule::Upload)
            o.sourceStockRow = ReadStockRow(db, f[1], f[3]);
        // Transfer line fields in order: barcode, code, source, target, document "N", quantity,
        // time and employee.
        const PostingResult r = PostTransferLine(db, &comm, {f[0], f[1], f[3], f[4], "N", f[2], kTime, "e"}, o);
        QCOMPARE(r.ok, ok);
        // A posting reports an error exactly when it fails.
        QCOMPARE(r.error.isEmpty(), ok);
    }
    QCOMPARE(DumpYK(db), yk);
    QCOMPARE(DumpKC(db), kc);
    QCOMPARE(comm.Lines(), log);
}

// ---------------------------------------------------------------- orders and checks

void DocumentPostingTest::orderAndCheck_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("orderRule");
    QTest::addColumn<int>("checkRule");
    // "o" steps post an order quantity, "c" steps post a checked quantity with the employee who
    // scanned it.
    QTest::addColumn<QStringList>("steps"); // o|barcode|order|quantity  or  c|barcode|order|quantity|employee
    QTest::addColumn<QStringList>("yd");
    QTest::addColumn<QStringList>("log");
    const QString t = kDashed;
    const int strict = int(QuantityRule::StrictEntry), upload = int(QuantityRule::Upload);
    // Ordered quantities add, 5 + 2 = 7; scans add, 3 + 0 = 3; the row keeps the employee of the
    // last check, e2.
    KindRows("order then checks", strict, upload, QStringList{"o|b1|O1|5", "o|b1|O1|2", "c|b1|O1|3|e1", "c|b1|O1|0|e2"},
             QStringList{"b1|O1|7|3|e2|NULL|" + t}, QStringList());
    // A check before any order creates the row with 0 ordered and 2 scanned; the later order sets
    // it to 4; an order on its own leaves the employee empty.
    KindRows("check of a barcode not ordered, then ordered", strict, upload,
             QStringList{"c|b2|O1|2|e1", "o|b2|O1|4", "o|b1|O2|1"},
             QStringList{"b2|O1|4|2|e1|NULL|" + t, "b1|O2|1|0||NULL|" + t}, QStringList());
    // Under Upload both the empty and the x scan become 0 and are logged, on one row.
    KindRows("upload check quantity rule", strict, upload, QStringList{"c|b1|O1||e1", "c|b1|O1|x|e1"},
             QStringList{"b1|O1|0|0|e1|NULL|" + t},
             QStringList{"提示|已扫数量  不是纯数值,已自动改为 0", "提示|已扫数量 x 不是纯数值,已自动改为 0"});
    // Order import makes the empty order 0 and then adds 2.5; grid entry makes the empty scan 1
    // and then adds 0.1, giving 1.1.
    KindRows("order import and grid check", int(QuantityRule::OrderImport), int(QuantityRule::GridEntry),
             QStringList{"o|b1|O1|", "o|b1|O1|2.5", "c|b1|O1||e1", "c|b1|O1|0.1|e1"},
             QStringList{"b1|O1|2.5|1.1|e1|NULL|" + t}, QStringList());
}

void DocumentPostingTest::orderAndCheck()
{
    QFETCH(int, kind);
    QFETCH(int, orderRule);
    QFETCH(int, checkRule);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, yd);
    QFETCH(QStringList, log);
    DbGateway db;
    QVERIFY(Open(db, kind));
    CommLog comm;
    for (const QString &step : steps) {
        const QStringList f = Fields(step);
        // Order lines take barcode, order, quantity and time; check lines add the employee.
        const PostingResult r =
            f[0] == "o" ? PostOrderLine(db, &comm, {f[1], f[2], f[3], kTime}, {QuantityRule(orderRule)})
                        : PostCheckLine(db, &comm, {f[1], f[2], f[3], kTime, f[4]}, {QuantityRule(checkRule)});
        QVERIFY2(r.ok, qPrintable(r.error));
    }
    QCOMPARE(DumpYD(db), yd);
    QCOMPARE(comm.Lines(), log);
}

// ---------------------------------------------------------------- reads

void DocumentPostingTest::reads_data()
{
    QTest::addColumn<int>("kind");
    KindRows("reads");
}

void DocumentPostingTest::reads()
{
    QFETCH(int, kind);
    DbGateway db;
    QVERIFY(Open(db, kind));
    // "p_1" and "pX1" differ only where a LIKE underscore would match any character, so the reads
    // below show that keys are compared as plain text.
    Seed(db, {"INSERT INTO JBZL (条码, 进价, 售价) VALUES ('p_1', 6, 9)",
              "INSERT INTO JBZL (条码, 进价, 售价) VALUES ('pX1', 1, 2)",
              "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('p_1', 'w1', 3, 1, 2)"});
    ProductPrices prices = ReadProductPrices(db, "p_1");
    QVERIFY(prices.found);
    QCOMPARE(prices.salePrice, 9.0);
    QCOMPARE(prices.costPrice, 6.0);
    // "p%" must not match "p_1": a read finds nothing and returns zero prices.
    prices = ReadProductPrices(db, "p%");
    QVERIFY(!prices.found);
    QCOMPARE(prices.salePrice, 0.0);
    StockRow row = ReadStockRow(db, "p_1", "w1");
    QVERIFY(row.found);
    QCOMPARE(row.inbound, 3.0);
    QCOMPARE(row.outbound, 1.0);
    QCOMPARE(row.stock, 2.0);
    // pX1 has prices but no stock row, so no stock row may be found for it.
    QVERIFY(!ReadStockRow(db, "pX1", "w1").found);
    // A failed read is told to the caller.
    db.Close();
    QString error;
    row = ReadStockRow(db, "p_1", "w1", &error);
    QVERIFY(!row.found);
    QVERIFY(!error.isEmpty());
    error.clear();
    ReadProductPrices(db, "p_1", &error);
    QVERIFY(!error.isEmpty());
    // A posting on a closed connection fails with an error, here with no log given.
    const PostingResult r = PostInboundLine(db, nullptr, {"b", "p", "1", kTime, "w", "D", "e"}, {});
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
}

// ---------------------------------------------------------------- failures

void DocumentPostingTest::injectedFailure_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("posting");
    // Each case makes one write of one table fail through a trigger and checks that the posting
    // leaves no trace.
    QTest::addColumn<QString>("table");     // the table whose write fails
    QTest::addColumn<QString>("event");     // INSERT or UPDATE
    QTest::addColumn<QString>("warehouse"); // only writes of this warehouse fail, when given
    const QStringList none;
    // Fails the update of the seeded stock row p1/w1.
    KindRows("inbound, stock update fails", QString("inbound"), QString("KC"), QString("UPDATE"), QString());
    // The merge goes into the seeded D1 line in w2, which has no stock row yet, so the stock
    // insert is the write that fails.
    KindRows("inbound merge, stock insert fails", QString("inbound merge"), QString("KC"), QString("INSERT"),
             QString());
    KindRows("outbound, stock update fails", QString("outbound"), QString("KC"), QString("UPDATE"), QString());
    KindRows("outbound, sales figures fail", QString("outbound"), QString("XSTJ"), QString("INSERT"), QString());
    KindRows("outbound merge, stock fails", QString("outbound merge"), QString("KC"), QString("UPDATE"), QString());
    // The stocktake count row for p1/w1 already exists, so its total is updated before the line
    // insert fails; both must be undone.
    KindRows("stocktake, line fails after the total", QString("stocktake"), QString("PD"), QString("INSERT"),
             QString());
    // The WHEN clause fails only writes of w9, so the source row has been updated before the
    // target insert fails.
    KindRows("transfer, target row fails", QString("transfer"), QString("KC"), QString("INSERT"), QString("w9"));
    KindRows("transfer, source row fails", QString("transfer"), QString("KC"), QString("UPDATE"), QString("w1"));
    KindRows("check, row update fails", QString("check"), QString("YD"), QString("UPDATE"), QString());
}

namespace {

// Posts one fixed line of the named kind, with no log and default options unless the case needs a
// merge.
PostingResult PostOne(DbGateway &db, const QString &posting)
{
    if (posting == "inbound")
        return PostInboundLine(db, nullptr, {"b1", "p1", "2", kTime, "w1", "D1", "e"}, {});
    if (posting == "inbound merge")
        return PostInboundLine(db, nullptr, {"b1", "p1", "2", kTime, "w2", "D1", "e"},
                               {QuantityRule::InboundEntry, true, std::nullopt});
    if (posting == "outbound") {
        OutboundOptions o;
        o.warnLowStock = true;
        // Sold to customer k at 10 with cost 6 from w1, where the seeded stock row gets updated.
        return PostOutboundLine(db, nullptr, {"b1", "p1", "2", kTime, "w1", "D1", "e", "10", "", 0, 6, "k"}, o);
    }
    if (posting == "outbound merge") {
        OutboundOptions o;
        o.mergeSameLine = true;
        o.quantityRule = QuantityRule::OutboundEntry;
        o.priceRule = PriceRule::Entry;
        // Merges into the seeded CK line of b1, w1, D1 and customer k.
        return PostOutboundLine(db, nullptr, {"b1", "p1", "2", kTime, "w1", "D1", "e", "12", "", 0, 6, "k"}, o);
    }
    if (posting == "stocktake")
        return PostStocktakeLine(db, nullptr, {"b1", "p1", "w1", "N1", "2", kTime, "e"}, {});
    // Transfers from the seeded w1 row to w9, which has no stock row, so the target row is
    // inserted.
    if (posting == "transfer")
        return PostTransferLine(db, nullptr, {"b1", "p1", "w1", "w9", "N1", "2", kTime, "e"},
                                {QuantityRule::SheetImport, {}});
    return PostCheckLine(db, nullptr, {"b1", "O1", "2", kTime, "e"}, {});
}

QString FailTrigger(DbKind kind, const QString &table, const QString &event, const QString &warehouse)
{
    // Limits the failure to rows whose 仓库 column equals the given warehouse; with no warehouse
    // every row of the table fails.
    const QString when = warehouse.isEmpty() ? QString() : QStringLiteral(" WHEN (NEW.仓库 = '%1')").arg(warehouse);
    // The Access kind gets a trigger that raises the error in its own body; every other kind calls
    // the function injected_failure, which injectedFailure creates first for the Mssql kind.
    if (kind == DbKind::Access)
        return QStringLiteral("CREATE TRIGGER injected_failure BEFORE %1 ON %2 FOR EACH ROW%3 BEGIN SELECT "
                              "RAISE(ABORT, 'injected'); END")
            .arg(event, table, when);
    return QStringLiteral(
               "CREATE TRIGGER injected_failure BEFORE %1 ON %2 FOR EACH ROW%3 EXECUTE FUNCTION injected_failure()")
        .arg(event, table, when);
}

} // namespace

void DocumentPostingTest::injectedFailure()
{
    QFETCH(int, kind);
    QFETCH(QString, posting);
    QFETCH(QString, table);
    QFETCH(QString, event);
    QFETCH(QString, warehouse);
    DbGateway db;
    QVERIFY(Open(db, kind));
    // Lines of the same keys already posted, so the next ones merge and update.
    Seed(db, {"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('p1', 'w1', 5, 0, 5)",
              "INSERT INTO RK (条码, 编码, 入库数量, 入库仓库, 入库单据) VALUES ('b1', 'p1', 1, 'w2', 'D1')",
              "INSERT INTO CK (条码, 编码, 出库数量, 售价, 出库仓库, 出库单据, 客户编号) VALUES ('b1', 'p1', 1, 10, "
              "'w1', 'D1', 'k')",
              "INSERT INTO PDTJ (条码, 仓库, 盘点库存) VALUES ('p1', 'w1', 4)",
              "INSERT INTO YD (条码, 单据, 应扫数量, 已扫数量) VALUES ('b1', 'O1', 5, 1)"});
    if (DbKind(kind) == DbKind::Mssql)
        Seed(db, {"CREATE FUNCTION injected_failure() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'injected'; END $$ "
                  "LANGUAGE plpgsql"});
    Seed(db, {FailTrigger(DbKind(kind), table, event, warehouse)});
    // Snapshot of every table, taken after seeding and before the failing posting.
    const QStringList before = DumpAll(db);
    const PostingResult r = PostOne(db, posting);
    QVERIFY(!r.ok);
    // The database's own message must come through in the posting's error.
    QVERIFY2(r.error.contains("injected"), qPrintable(r.error));
    QCOMPARE(DumpAll(db), before);
    QVERIFY(!db.InTransaction());
    // The connection goes on working once the fault is gone.
    Seed(db, {"DROP TRIGGER injected_failure" + QString(DbKind(kind) == DbKind::Mssql ? " ON " + table : "")});
    const PostingResult again = PostOne(db, posting);
    QVERIFY2(again.ok, qPrintable(again.error));
    // With the trigger gone the same posting succeeds and changes at least one table.
    QVERIFY(DumpAll(db) != before);
}

void DocumentPostingTest::outerTransaction_data()
{
    QTest::addColumn<int>("kind");
    KindRows("outer");
}

void DocumentPostingTest::outerTransaction()
{
    QFETCH(int, kind);
    DbGateway db;
    QVERIFY(Open(db, kind));
    Seed(db, {"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('p1', 'w1', 5, 0, 5)"});
    const QStringList before = DumpAll(db);
    {
        // A caller's own bookkeeping fails after the posting: nothing stays.
        DbTransaction outer(db);
        // The posting itself succeeds inside the caller's transaction.
        QVERIFY(PostInboundLine(db, nullptr, {"b1", "p1", "2", kTime, "w1", "D1", "e"}, {}).ok);
        QVERIFY(!db.Exec("INSERT INTO nosuchtable VALUES (1)").Ok());
    }
    QCOMPARE(DumpAll(db), before);
    {
        // A posting that fails inside an outer transaction fails the outer commit.
        DbTransaction outer(db);
        QVERIFY(PostInboundLine(db, nullptr, {"b1", "p1", "2", kTime, "w1", "D1", "e"}, {}).ok);
        // Strict entry refuses the quantity "x", so this posting fails inside the outer
        // transaction.
        QVERIFY(!PostTransferLine(db, nullptr, {"b1", "p1", "w1", "w2", "N", "x", kTime, "e"},
                                  {QuantityRule::StrictEntry, {}})
                     .ok);
        // After a failed posting inside it the outer transaction may not commit, and the inbound
        // line posted first is lost too.
        QVERIFY(!outer.Commit());
    }
    QCOMPARE(DumpAll(db), before);
    {
        DbTransaction outer(db);
        QVERIFY(PostInboundLine(db, nullptr, {"b1", "p1", "2", kTime, "w1", "D1", "e"}, {}).ok);
        QVERIFY(outer.Commit());
    }
    // The committed posting adds 2 to the seeded 5, and only this posting is left.
    QCOMPARE(DumpKC(db), QStringList{"p1|w1|7|0|7"});
}

// ---------------------------------------------------------------- literal keys

void DocumentPostingTest::literalKeys_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("value");
    // Each case pairs a key with quotes, % or _ in it with a neighbour key that a LIKE match on
    // the key would also hit.
    QTest::addColumn<QString>("neighbour"); // a key that LIKE with the value would also match
    KindRows("quote", QString("O'Neil"), QString("O'Neil2"));
    KindRows("percent", QString("5%"), QString("5xyz"));
    KindRows("underscore", QString("a_b"), QString("aXb"));
    KindRows("percent and underscore", QString("%_"), QString("zz"));
    // The backslash case covers an escape character in front of _.
    KindRows("backslash", QString("a\\_b"), QString("a\\Xb"));
}

void DocumentPostingTest::literalKeys()
{
    QFETCH(int, kind);
    QFETCH(QString, value);
    QFETCH(QString, neighbour);
    DbGateway db;
    QVERIFY(Open(db, kind));
    // Every key field holds the same text: barcode, product code, warehouse,
    // document, customer and order.
    auto postAll = [&](const QString &v) {
        // The inbound line merges on the second run, so RK holds one line of 2 + 2 = 4.
        QVERIFY(PostInboundLine(db, nullptr, {v, v, "2", kTime, v, v, "e"},
                                {QuantityRule::InboundEntry, true, std::nullopt})
                    .ok);
        OutboundOptions o = OutboundCaller("window");
        // Figures are posted with each line, since this test posts no per-document figures
        // afterwards.
        o.salesFiguresPerLine = true;
        QVERIFY(PostOutboundLine(db, nullptr, {v, v, "1", kTime, v, v, "e", "3", "", 0, 1, v}, o).ok);
        QVERIFY(PostStocktakeLine(db, nullptr, {v, v, v, v, "4", kTime, "e"}, {}).ok);
        // Transfers 1 unit from the key's own warehouse to "T" each run.
        QVERIFY(PostTransferLine(db, nullptr, {v, v, v, "T", v, "1", kTime, "e"}, {QuantityRule::SheetImport, {}}).ok);
        QVERIFY(PostOrderLine(db, nullptr, {v, v, "5", kTime}, {}).ok);
        QVERIFY(PostCheckLine(db, nullptr, {v, v, "1", kTime, "e"}, {}).ok);
    };
    // The neighbour is posted first; posting the key twice afterwards must not alter any of its
    // rows.
    postAll(neighbour);
    const QStringList neighbourRows = DumpAll(db);
    postAll(value);
    postAll(value);
    const QStringList all = DumpAll(db);
    // The neighbour's rows are exactly as they were.
    for (const QString &row : neighbourRows)
        QVERIFY2(all.contains(row), qPrintable(row));
    const QString v = value;
    // Two runs of the key: inbound 4, merged outbound 2 at price 3 for sales 6, count 4 + 4 = 8,
    // order 5 + 5 = 10 and scans 1 + 1 = 2; the key's warehouse stock is 4 - 2 - 2 = 0 and "T" has
    // 2.
    QCOMPARE(DumpRows(db, "SELECT 入库数量, 入库时间 FROM RK WHERE 条码 = ?", {v}), QStringList{"4|" + kDashed});
    QCOMPARE(DumpRows(db, "SELECT 入库数量, 出库数量, 库存 FROM KC WHERE 条码 = ? ORDER BY 入库数量 DESC", {v}),
             (QStringList{"4|2|0", "0|0|2"})); // the value's own warehouse, then "T"
    QCOMPARE(DumpRows(db, "SELECT 出库数量, 客户编号 FROM CK WHERE 出库单据 = ?", {v}), QStringList{"2|" + v});
    QCOMPARE(DumpRows(db, "SELECT 销售额 FROM XSTJ WHERE 出库单据 = ?", {v}), QStringList{"6"});
    QCOMPARE(DumpRows(db, "SELECT 盘点库存 FROM PDTJ WHERE 条码 = ? AND 仓库 = ?", {v, v}), QStringList{"8"});
    QCOMPARE(DumpRows(db, "SELECT 应扫数量, 已扫数量 FROM YD WHERE 条码 = ? AND 单据 = ?", {v, v}), QStringList{"10|2"});
}

// ---------------------------------------------------------------- two servers

void DocumentPostingTest::concurrentServers_data()
{
    QTest::addColumn<int>("kind");
    KindRows("two connections");
}

void DocumentPostingTest::concurrentServers()
{
    QFETCH(int, kind);
    DbGateway db;
    QVERIFY(Open(db, kind));
    // Connection settings of the test database, so each thread opens its own connection to the
    // same data.
    const DbConnectParams params = db.Params();
    // Lines each server posts of every kind.
    constexpr int kLines = 200;
    constexpr int kServerLockWaitMs = 240000;
    QMutex mutex;
    QStringList errors;
    // One server: opens its own connection and posts kLines rounds of inbound, outbound, transfer,
    // stocktake and check lines, collecting any failure instead of stopping.
    auto server = [&](int n) {
        DbGateway g; // made and used in this thread only
        QString error;
        if (!g.Open(params, &error)) {
            QMutexLocker lock(&mutex);
            errors << error;
            return;
        }
        // Database file: each server posts its next line the moment the last
        // one commits, and SQLite's lock wait (a sleep and a retry) is not
        // fair: on a loaded machine the other server's lines could hold the
        // lock at each retry for the whole 10 s.  What is checked here is
        // what two servers make of the same rows, not how soon a lock comes:
        // the wait is generous.
        g.SetBusyWait(kServerLockWaitMs);
        // Collects failed postings under the mutex, since both threads append to the same list.
        auto check = [&](const PostingResult &r) {
            if (!r.ok) {
                QMutexLocker lock(&mutex);
                errors << r.error;
            }
        };
        // The two servers move stock in opposite directions between w1 and w2.
        const QString from = n == 0 ? "w1" : "w2", to = n == 0 ? "w2" : "w1";
        for (int i = 0; i < kLines; ++i) {
            // Both servers create the merged line and the order row of each
            // key at about the same moment.
            const QString key = QString::number(i);
            // Both servers post to the same document "D"+key with merging on, so each document
            // must end with one line of 1 + 1 = 2.
            check(PostInboundLine(g, nullptr, {"b1", "p1", "1", kTime, "w1", "D" + key, "e"},
                                  {QuantityRule::InboundEntry, true, std::nullopt}));
            OutboundOptions o;
            o.warnLowStock = true;
            // 400 sales of 0.5 at price 2 and cost 1 on one document: 200 units out, sales 400,
            // cost 200, profit 200.
            check(PostOutboundLine(g, nullptr, {"b1", "p1", "0.5", kTime, "w1", "X1", "e", "2", "", 0, 1, ""}, o));
            // Each server moves 0.25 per round in opposite directions, so the transfers cancel and
            // w2 ends at zero.
            check(PostTransferLine(g, nullptr, {"b1", "p1", from, to, "N", "0.25", kTime, "e"}, {}));
            // 400 counts of 1 in w1 must total 400 with no count lost.
            check(PostStocktakeLine(g, nullptr, {"b1", "p1", "w1", "N", "1", kTime, "e"}, {}));
            // Both servers scan order "O"+key once, so each of the kLines rows must end with 2
            // scanned.
            check(PostCheckLine(g, nullptr, {"b1", "O" + key, "1", kTime, "e"}, {}));
        }
    };
    // Each thread runs the server with its own number, which sets its transfer direction.
    QThread *a = QThread::create(server, 0);
    QThread *b = QThread::create(server, 1);
    a->start();
    b->start();
    // Each server is given 300 s to finish before the test fails.
    QVERIFY(a->wait(QDeadlineTimer(300000)));
    QVERIFY(b->wait(QDeadlineTimer(300000)));
    delete a;
    delete b;
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    // One merged line per document, each of quantity 2: no duplicate line from two servers merging
    // at the same moment.
    QCOMPARE(DumpRows(db, "SELECT COUNT(*), COUNT(DISTINCT 入库单据), MIN(入库数量), MAX(入库数量) FROM RK"),
             QStringList{QString("%1|%1|2|2").arg(kLines)});
    // w1 received 400 and sent out 200 units, leaving 200; the transfers leave both rows' totals
    // and w2's stock at zero.
    QCOMPARE(DumpKC(db), (QStringList{"p1|w1|400|200|200", "p1|w2|0|0|0"}));
    // Only the total sold is checked: the outbound lines must add up to 200 units.
    QCOMPARE(DumpRows(db, "SELECT COUNT(*), SUM(出库数量) FROM CK").value(0).section('|', 1), QString("200"));
    QCOMPARE(DumpRows(db, "SELECT 出库单据, 成本, 销售额, 利润 FROM XSTJ"), QStringList{"X1|200|400|200"});
    QCOMPARE(DumpPDTJ(db), QStringList{"p1|w1|400"});
    QCOMPARE(DumpRows(db, "SELECT COUNT(*), COUNT(DISTINCT 单据), MIN(已扫数量), MAX(已扫数量) FROM YD"),
             QStringList{QString("%1|%1|2|2").arg(kLines)});
    // Transfer lines are not merged: 400 lines, one per transfer.
    QCOMPARE(DumpRows(db, "SELECT COUNT(*) FROM YK").value(0), QString("400"));
}

QTEST_GUILESS_MAIN(DocumentPostingTest)
#include "test_document_posting.moc"
