// The save of the record editor on a fresh database of each kind: one table of
// edits per kind of row with the figures each moves, the refusals that must
// write nothing, and a failure inside the save that must leave no trace.
#include "core/number_format.h"
#include "db/gateway.h"
#include "documents/document_posting.h"
#include "documents/record_edit.h"
#include "commit_cut_proxy.h"
#include "test_support.h"

#include <QSqlField>
#include <QSqlRecord>
#include <QtTest>

using namespace vkt;
using test::KindRows;

namespace {

// A fixed time goes into every edit, so any row the save creates carries a known 时间 that an
// expected list can name, as in the XSTJ row of the outbound "rows missing" case.
const QString kTime = QStringLiteral("2024-05-06 07:08:09");

// Runs one query and turns each result row into "tag:cell|cell|...", with every column rendered by
// VariantText. The tag keeps rows of different tables apart once all dumps are merged and sorted.
QStringList Dump(DbGateway &db, const QString &tag, const QString &sql)
{
    DbResult r = db.Exec(sql);
    // A failed query yields a single "error: ..." line instead of rows. A comparison of dumps then
    // fails with the database's text visible, rather than passing on two empty lists.
    if (!r.Ok())
        return {QStringLiteral("error: ") + r.errorText};
    QStringList rows;
    // The column count is read once from the record, before stepping, and used for every row.
    const int n = r.query.record().count();
    while (r.Next()) {
        QStringList cells;
        for (int i = 0; i < n; ++i)
            cells << VariantText(r.Value(i));
        rows << tag + QLatin1Char(':') + cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Every table a save may touch, one line per row.
QStringList DumpAll(DbGateway &db)
{
    // Ordered by the same keys the expected lists use: 条码 and 仓库 for KC and PDTJ, 编号 for the line
    // tables. Each table therefore comes out in a stable order, though edits() still sorts the
    // merged list before comparing.
    return Dump(db, "KC", "SELECT 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 条码, 仓库") +
           Dump(db, "PDTJ", "SELECT 条码, 仓库, 盘点库存 FROM PDTJ ORDER BY 条码, 仓库") +
           Dump(db, "XSTJ", "SELECT 出库单据, 成本, 销售额, 利润, 时间, 员工编号 FROM XSTJ ORDER BY 出库单据") +
           Dump(db, "RK", "SELECT 编号, 入库数量, 入库仓库 FROM RK ORDER BY 编号") +
           Dump(db, "CK", "SELECT 编号, 出库数量, 售价, 出库仓库 FROM CK ORDER BY 编号") +
           Dump(db, "PD", "SELECT 编号, 盘点库存, 仓库 FROM PD ORDER BY 编号") +
           Dump(db, "YK", "SELECT 编号, 原仓库, 目的仓库, 数量 FROM YK ORDER BY 编号");
}

// The lines every case starts from, 编号 1 each, product code P1.
const QStringList kLines = {
    "INSERT INTO RK (条码, 编码, 入库数量, 入库仓库, 入库单据, 员工编号) VALUES ('X1', 'P1', 5, 'A', 'D1', '01')",
    "INSERT INTO CK (条码, 编码, 出库数量, 售价, 出库仓库, 出库单据, 员工编号) VALUES ('X1', 'P1', 3, 10, 'A', 'D1', "
    "'01')",
    "INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号, 员工编号) VALUES ('X1', 'P1', 4, 'A', 'D1', '01')",
    "INSERT INTO YK (条码, 编码, 数量, 原仓库, 目的仓库, 移库单号, 员工编号) VALUES ('X1', 'P1', 5, 'A', 'C', 'D1', "
    "'01')",
};

// "key=value;..." into the editor's texts; unnamed texts are those of the
// line the case starts from, so a case names only what the user changed.
RecordEdit Edit(const QString &mode, const QString &changes)
{
    // Starts from the texts the editor would show for the seeded line of this mode: employee 01,
    // row 1, code P1, warehouse A, document D1, price 10 and purchase price 7.
    RecordEdit e;
    e.mode = mode;
    e.employee = QStringLiteral("01");
    e.id = QStringLiteral("1");
    e.code = QStringLiteral("P1");
    e.warehouse = e.oldWarehouse = QStringLiteral("A");
    e.document = QStringLiteral("D1");
    e.time = kTime;
    e.price = e.oldPrice = QStringLiteral("10");
    // The outbound cases multiply this purchase price into XSTJ 成本: for example, 3 to 5 gives 7 ×
    // 5 = 35.
    e.costPrice = 7;
    // Quantities mirror the seeded lines: RK 5, CK 3, PD 4 and YK 5. Any other mode starts from 9,
    // the 库存 of the KC row the stock cases seed, so only a write that changes that 9 makes a stock
    // row stale.
    if (mode == kEditInbound || mode == kEditTransfer)
        e.quantity = e.oldQuantity = QStringLiteral("5");
    else if (mode == kEditOutbound)
        e.quantity = e.oldQuantity = QStringLiteral("3");
    else if (mode == kEditStocktake)
        e.quantity = e.oldQuantity = QStringLiteral("4");
    else
        e.quantity = e.oldQuantity = QStringLiteral("9");
    // Only a transfer line has a target warehouse; every other mode leaves target and oldTarget
    // empty.
    if (mode == kEditTransfer)
        e.target = e.oldTarget = QStringLiteral("C");
    // Each "key=value" pair overrides one text, and SkipEmptyParts lets "" mean no change. An
    // empty value such as "w=" stores an empty string, which is how the refusal cases model a
    // cleared field.
    for (const QString &pair : changes.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        // section(…, 1) keeps everything after the first '=', so a value may itself contain '='.
        const QString value = pair.section(QLatin1Char('='), 1);
        // Keys ending in 0 set the starting texts the editor remembered when it opened; plain keys
        // set what the user typed. A key that is neither in this chain nor "cost" is ignored.
        QString *field = key == "w"    ? &e.warehouse
                         : key == "w0" ? &e.oldWarehouse
                         : key == "t"  ? &e.target
                         : key == "t0" ? &e.oldTarget
                         : key == "q"  ? &e.quantity
                         : key == "q0" ? &e.oldQuantity
                         : key == "p"  ? &e.price
                         : key == "p0" ? &e.oldPrice
                         : key == "id" ? &e.id
                         : key == "emp" ? &e.employee
                                       : nullptr;
        if (field)
            *field = value;
        else if (key == "cost")
            e.costPrice = value.toDouble();
    }
    return e;
}

} // namespace

// Runs each case against a fresh database in dir_. Data-driven slots cover the save's outcomes,
// and separate slots cover a concurrent writer, exact stored quantities and a connection cut at
// COMMIT.
class RecordEditTest : public QObject {
    Q_OBJECT

private slots:
    void edits_data();
    void edits();
    void injectedFailure_data();
    void injectedFailure();
    void openerTexts();
    void terminalBetweenOpenAndSave_data();
    void terminalBetweenOpenAndSave();
    void mergedLineEditedAfterRequery_data();
    void mergedLineEditedAfterRequery();
    void warehouseMoveKeepsStoredQuantity_data();
    void warehouseMoveKeepsStoredQuantity();
    void saveWhoseCommitAnswerIsLost_data();
    void saveWhoseCommitAnswerIsLost();

private:
    bool Open(DbGateway &db, int kind);
    void Seed(DbGateway &db, const QStringList &statements);
    // Holds the fresh database files of every case and is removed together with the test object.
    QTemporaryDir dir_;
};

// Opens a fresh database of the given kind under dir_. On failure it prints the reason and returns
// false, so the caller's QVERIFY stops the case.
bool RecordEditTest::Open(DbGateway &db, int kind)
{
    QString error;
    const bool ok = test::OpenFreshDatabase(db, DbKind(kind), dir_.path(), &error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    return ok;
}

// Runs the statements in order. A failing one records a failure with the database's error text and
// stops the rest of the list, but the calling test function keeps running.
void RecordEditTest::Seed(DbGateway &db, const QStringList &statements)
{
    for (const QString &s : statements)
        QVERIFY2(db.Exec(s).Ok(), qPrintable(s + ": " + db.LastErrorText()));
}

// One row per case: the seed added on top of kLines, the user's changes, the refusal text expected
// (empty for a save) and the rows expected to differ afterwards.
void RecordEditTest::edits_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("seed"); // besides the lines
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("warn"); // empty: saved
    QTest::addColumn<QStringList>("after"); // rows that differ from the start; empty with a refusal

    const QString kc = "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ";
    // Splits an expected list written as one text on ", ", so no expected cell may contain ", ".
    auto rows = [](const QString &s) { return s.split(QStringLiteral(", "), Qt::SkipEmptyParts); };

    // ---- inbound lines ----
    KindRows("RK warehouse A to B, 5 kept", kEditInbound, QStringList{kc + "('P1', 'A', 5, 0, 5)"}, "w=B", "",
             rows("KC:P1|A|0|0|0, KC:P1|B|5|0|5, RK:1|5|B"));
    // With no KC rows seeded, the save creates both: A takes the removal (-5) and B the addition
    // (+5), so a missing stock row counts as zero.
    KindRows("RK warehouse to B, stock rows missing", kEditInbound, QStringList{}, "w=B", "",
             rows("KC:P1|A|-5|0|-5, KC:P1|B|5|0|5, RK:1|5|B"));
    KindRows("RK 5 to 8", kEditInbound, QStringList{kc + "('P1', 'A', 5, 0, 5)"}, "q=8", "",
             rows("KC:P1|A|8|0|8, RK:1|8|A"));
    // "5.0" is a different text from "5", so the save goes ahead, but the quantity delta is 0. A
    // KC row for A is created with zeros, and RK still holds 5.
    KindRows("RK 5 to 5.0 writes with 0", kEditInbound, QStringList{}, "q=5.0", "", rows("KC:P1|A|0|0|0, RK:1|5|A"));
    // For an inbound line only warehouse and quantity count as changes, so a price alone is
    // refused.
    KindRows("RK price alone is no change", kEditInbound, QStringList{}, "p=12", "没有任何修改，保存失败", QStringList{});
    // Quantity 5 to 6 with no prices at all saves; the delta of 1 creates KC A as 1|0|1.
    KindRows("RK without a price saves", kEditInbound, QStringList{}, "p=;p0=;q=6", "",
             rows("KC:P1|A|1|0|1, RK:1|6|A"));
    KindRows("RK price that is no number is not read", kEditInbound, QStringList{}, "p=12a;q=6", "",
             rows("KC:P1|A|1|0|1, RK:1|6|A"));
    // A text such as "1,5" is refused as not a number rather than read as 1 or 15.
    KindRows("RK pasted quantity", kEditInbound, QStringList{}, "q=1,5", kQuantityNotNumber, QStringList{});
    KindRows("RK empty warehouse", kEditInbound, QStringList{}, "w= ", "【仓库】不能为空！不允许保存！", QStringList{});
    KindRows("RK empty quantity", kEditInbound, QStringList{}, "q= ", "【数量】不能为空！不允许保存！", QStringList{});
    // "id=" clears the row key, as the window does after a save.
    KindRows("RK no row", kEditInbound, QStringList{}, "id=", kEditEmpty, QStringList{});
    // Employee 07 has no edit right, even with a real change.
    KindRows("RK sub-account", kEditInbound, QStringList{}, "emp=07;q=8", kNoEditRight, QStringList{});
    // With the line deleted, no row matches the starting texts, and the save refuses as stale.
    KindRows("RK line deleted meanwhile", kEditInbound, QStringList{"DELETE FROM RK"}, "q=8", kEditStale,
             QStringList{});
    KindRows("RK quantity beyond the bound", kEditInbound, QStringList{}, "q=99999999999999999999", kQuantityTooLarge,
             QStringList{});
    // The field shows the warehouse trimmed; a quantity edit leaves it as stored.
    KindRows("RK unchanged warehouse not written back", kEditInbound, QStringList{"UPDATE RK SET 入库仓库 = 'A '"},
             "q=8", "", rows("KC:P1|A|3|0|3, RK:1|8|A "));

    // ---- outbound lines: price 10, purchase price 7 ----
    const QString ck = kc + "('P1', 'A', 0, 3, -3)";
    // The XSTJ row for D1 as a quantity of 3 at price 10 and cost 7 leaves it: cost 21, sales 30,
    // profit 9.
    const QString xstj =
        "INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES ('D1', 21, 30, 9, 'old', '02')";
    // 3 to 5 adds 2 to KC 出库数量 (库存 -3 to -5). XSTJ is rewritten for 5 as 35, 50 and 15, keeping
    // its stored time and employee.
    KindRows("CK 3 to 5", kEditOutbound, QStringList{ck, xstj}, "q=5", "",
             rows("KC:P1|A|0|5|-5, XSTJ:D1|35|50|15|old|02, CK:1|5|10|A"));
    // With no rows, a price edit creates KC A with zeros and an XSTJ row holding only the
    // difference: (12 - 10) × 3 = 6 of sales and profit, cost 0, stamped with kTime and employee
    // 01.
    KindRows("CK price 10 to 12, rows missing", kEditOutbound, QStringList{}, "p=12", "",
             rows("KC:P1|A|0|0|0, XSTJ:D1|0|6|6|" + kTime + "|01, CK:1|3|12|A"));
    // Changing price and quantity in one save is refused.
    KindRows("CK quantity and price together", kEditOutbound, QStringList{ck, xstj}, "q=5;p=12",
             "请不要同时修改售价和数量，可以分2次修改！", QStringList{});
    // The old 3 leaves A (0|0|0) and the new 4 goes to B (0|4|-4). XSTJ becomes 7 × 4 = 28, 10 × 4
    // = 40, profit 12.
    KindRows("CK warehouse A to B and 3 to 4", kEditOutbound, QStringList{ck, xstj}, "w=B;q=4", "",
             rows("KC:P1|A|0|0|0, KC:P1|B|0|4|-4, XSTJ:D1|28|40|12|old|02, CK:1|4|10|B"));
    // " 3 " is read trimmed, so it equals the starting 3 and the save refuses as unchanged.
    KindRows("CK unchanged", kEditOutbound, QStringList{ck, xstj}, "q= 3 ", "没有任何修改，保存失败！", QStringList{});
    KindRows("CK empty price", kEditOutbound, QStringList{}, "p=", "【售价】不能为空！不允许保存！", QStringList{});
    KindRows("CK pasted price", kEditOutbound, QStringList{}, "p=12a", kPriceNotNumber, QStringList{});
    // A NULL 售价, shown as an empty starting price, is taken as 0: going to 10 adds 10 × 3 = 30 to
    // sales and profit.
    KindRows("CK empty starting price counts as 0", kEditOutbound, QStringList{"UPDATE CK SET 售价 = NULL"}, "p0=;p=10",
             "", rows("KC:P1|A|0|0|0, XSTJ:D1|0|30|30|" + kTime + "|01, CK:1|3|10|A"));
    // "1e13" reads as a number but exceeds the price bound.
    KindRows("CK price beyond the bound", kEditOutbound, QStringList{ck, xstj}, "p=1e13", kPriceTooLarge,
             QStringList{});
    KindRows("CK quantity beyond the bound", kEditOutbound, QStringList{ck, xstj}, "q=1000000000001", kQuantityTooLarge,
             QStringList{});

    // ---- stocktaking lines: counted stock only ----
    const QString pdtj = "INSERT INTO PDTJ (条码, 仓库, 盘点库存) VALUES ('P1', 'A', 4)";
    // Only PDTJ moves: A's counted 4 drops to 0 and B gets 4, while the seeded KC row for A stays
    // as it was.
    KindRows("PD warehouse A to B", kEditStocktake, QStringList{pdtj, kc + "('P1', 'A', 1, 0, 1)"}, "w=B", "",
             rows("PDTJ:P1|A|0, PDTJ:P1|B|4, PD:1|4|B"));
    // 4 to 6 sets PDTJ A to 6.
    KindRows("PD 4 to 6", kEditStocktake, QStringList{pdtj}, "q=6", "", rows("PDTJ:P1|A|6, PD:1|6|A"));
    // With no change at all, the stocktaking save refuses as unchanged.
    KindRows("PD unchanged", kEditStocktake, QStringList{pdtj}, "", "没有任何修改，保存失败", QStringList{});

    // ---- transfer lines: stock only ----
    KindRows("YK source A to B and 5 to 8", kEditTransfer, QStringList{}, "w=B;q=8", "",
             rows("KC:P1|A|0|0|5, KC:P1|B|0|0|-8, KC:P1|C|0|0|3, YK:1|B|C|8"));
    // Quantity only: the source gives up 3 more (库存 4 to 1) and the target gains 3, created as
    // 0|0|3. A transfer never touches the in and out counts.
    KindRows("YK 5 to 8", kEditTransfer, QStringList{kc + "('P1', 'A', 9, 0, 4)"}, "q=8", "",
             rows("KC:P1|A|9|0|1, KC:P1|C|0|0|3, YK:1|A|C|8"));
    // Target only: the old target gives back the 5 (-5) and the new target receives it (+5).
    KindRows("YK target C to D", kEditTransfer, QStringList{}, "t=D", "",
             rows("KC:P1|C|0|0|-5, KC:P1|D|0|0|5, YK:1|A|D|5"));
    // Both ends and the quantity change: A gets its old 5 back, C gives up its old 5, B loses the
    // new 2 and D receives it.
    KindRows("YK source, target and quantity", kEditTransfer, QStringList{}, "w=B;t=D;q=2", "",
             rows("KC:P1|A|0|0|5, KC:P1|B|0|0|-2, KC:P1|C|0|0|-5, KC:P1|D|0|0|2, YK:1|B|D|2"));
    // A target equal to the source warehouse is refused.
    KindRows("YK target set to the source", kEditTransfer, QStringList{}, "t=A",
             "【原仓库】跟【目的仓库】不能相同！不允许保存！", QStringList{});
    KindRows("YK empty target", kEditTransfer, QStringList{}, "t=", "【目的仓库】不能为空！不允许保存！",
             QStringList{});
    KindRows("YK empty source", kEditTransfer, QStringList{}, "w=", "【原仓库】不能为空！不允许保存！", QStringList{});
    // An unchanged transfer is refused with its own wording.
    KindRows("YK unchanged", kEditTransfer, QStringList{}, "", "没有任何修改，无需保存", QStringList{});
    // The target changes too, yet the bad quantity refuses the whole save.
    KindRows("YK pasted quantity", kEditTransfer, QStringList{}, "t=D;q=abc", kQuantityNotNumber, QStringList{});

    // ---- stock rows: 编号 1 is the row of A ----
    const QString kcRow = kc + "('P1', 'A', 20, 11, 9)";
    // The typed 12 replaces 库存 directly; 入库数量 and 出库数量 keep 20 and 11.
    KindRows("KC stock typed", kEditStock, QStringList{kcRow}, "q=12", "", rows("KC:P1|A|20|11|12"));
    // A stock row with no change still saves with an empty warning, writing the same values, so
    // the dump equals the start.
    KindRows("KC unchanged is written again", kEditStock, QStringList{kcRow}, "", "", QStringList{});
    KindRows("KC stock beyond the bound", kEditStock, QStringList{kcRow}, "q=2000000000000", kQuantityTooLarge,
             QStringList{});
}

// Seeds a fresh database and saves the edit. The full dump is compared with the starting dump
// patched by the expected rows. Whether it saved or refused, the save must leave no transaction
// open.
void RecordEditTest::edits()
{
    QFETCH(int, kind);
    QFETCH(QString, mode);
    QFETCH(QStringList, seed);
    QFETCH(QString, changes);
    QFETCH(QString, warn);
    QFETCH(QStringList, after);
    DbGateway db;
    QVERIFY(Open(db, kind));
    Seed(db, kLines);
    Seed(db, seed);
    const QStringList before = DumpAll(db);

    const RecordEditOutcome out = SaveRecordEdit(db, Edit(mode, changes));
    QCOMPARE(out.warn, warn);
    // saved is true exactly when no warning comes back.
    QCOMPARE(out.saved, warn.isEmpty());
    QVERIFY(!db.InTransaction());
    QStringList expected = before;
    for (const QString &row : after) {
        // A listed row replaces the row of its table and key, or is new.
        const QString key = row.section(QLatin1Char('|'), 0, row.startsWith("KC:") || row.startsWith("PDTJ:") ? 1 : 0);
        // A KC or PDTJ row is keyed by tag, 条码 and 仓库 (for example "KC:P1|B"); a line-table row by
        // tag and 编号 (for example "RK:1"). The first dumped row starting with that key and '|' is
        // replaced; otherwise the expected row is appended as new.
        const auto old = std::find_if(expected.begin(), expected.end(),
                                      [&](const QString &r) { return r.startsWith(key + QLatin1Char('|')); });
        if (old != expected.end())
            *old = row;
        else
            expected << row;
    }
    QStringList got = DumpAll(db);
    // Both sides are sorted, so rows the save creates compare regardless of where DumpAll put
    // them.
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
}

// One case per line kind. Each change is chosen so the save reaches an UPDATE of the named table,
// where the trigger aborts it.
void RecordEditTest::injectedFailure_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("table"); // its UPDATE fails, after the first statement of the save
    KindRows("RK", kEditInbound, "w=B", "RK");
    KindRows("CK figures", kEditOutbound, "q=5", "XSTJ");
    KindRows("PD", kEditStocktake, "q=6", "PD");
    KindRows("YK", kEditTransfer, "w=B;t=D;q=2", "YK");
}

// Adds a KC row 5|3|2 and the D1 XSTJ row, so every kind of save finds rows to update.
void RecordEditTest::injectedFailure()
{
    QFETCH(int, kind);
    QFETCH(QString, mode);
    QFETCH(QString, changes);
    QFETCH(QString, table);
    DbGateway db;
    QVERIFY(Open(db, kind));
    Seed(db, kLines);
    Seed(db, {"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'A', 5, 3, 2)",
              "INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES ('D1', 21, 30, 9, 'old', '02')"});
    // For Access the trigger aborts with RAISE(ABORT). For the other kind, a raising function is
    // created first and the trigger calls it.
    if (DbKind(kind) == DbKind::Access) {
        Seed(db, {QStringLiteral("CREATE TRIGGER injected_failure BEFORE UPDATE ON %1 FOR EACH ROW BEGIN SELECT "
                                 "RAISE(ABORT, 'injected'); END")
                      .arg(table)});
    } else {
        Seed(db, {"CREATE FUNCTION injected_failure() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'injected'; END $$ "
                  "LANGUAGE plpgsql",
                  QStringLiteral("CREATE TRIGGER injected_failure BEFORE UPDATE ON %1 FOR EACH ROW EXECUTE FUNCTION "
                                 "injected_failure()")
                      .arg(table)});
    }
    // The dump after the failed save must equal this one, so every statement the save had already
    // run must be undone.
    const QStringList before = DumpAll(db);
    const RecordEdit edit = Edit(mode, changes);
    const RecordEditOutcome failed = SaveRecordEdit(db, edit);
    QCOMPARE(failed.warn, kEditFailed);
    QVERIFY(!failed.saved);
    QCOMPARE(DumpAll(db), before);
    QVERIFY(!db.InTransaction());

    // Pressed again once the fault is gone, the edit applies once.
    Seed(db, {"DROP TRIGGER injected_failure" + QString(DbKind(kind) == DbKind::Mssql ? " ON " + table : "")});
    // The trigger is now dropped; for DbKind::Mssql the DROP also names its table. The same
    // RecordEdit is then saved again on this database.
    QVERIFY(SaveRecordEdit(db, edit).saved);
    const QStringList once = DumpAll(db);
    // The retry must change something. Its dump must also equal that of the same edit saved once
    // on a second, identically seeded database, so the failed attempt left nothing that the retry
    // applies twice.
    QVERIFY(once != before);
    DbGateway fresh;
    QVERIFY(Open(fresh, kind));
    Seed(fresh, kLines);
    Seed(fresh, {"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'A', 5, 3, 2)",
                 "INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES ('D1', 21, 30, 9, 'old', '02')"});
    QVERIFY(SaveRecordEdit(fresh, edit).saved);
    QCOMPARE(once, DumpAll(fresh));
}

// Checks the helpers that read a grid row into the editor's texts, using a hand-built QSqlRecord
// whose fields are typed as strings.
void RecordEditTest::openerTexts()
{
    QSqlRecord row;
    for (const char *name : {"条码", "编码", "入库数量"})
        row.append(QSqlField(QString::fromUtf8(name), QMetaType(QMetaType::QString)));
    row.setValue("条码", " 6901 ");
    // A double is set into a string-typed field; RowText must render it as "2.5".
    row.setValue("入库数量", 2.5);
    // A line without 编码 keeps its stock under its 条码.
    QCOMPARE(RowProductCode(row), QStringLiteral("6901"));
    row.setValue("编码", "P1");
    // Once 编码 is set, it takes precedence over 条码.
    QCOMPARE(RowProductCode(row), QStringLiteral("P1"));
    QCOMPARE(RowText(row, "入库数量"), QStringLiteral("2.5"));
    // A column the record lacks gives a null QString, not an error.
    QCOMPARE(RowText(row, "无此列"), QString());
    // An unknown mode has no layout; the transfer layout has 6 columns.
    QVERIFY(!FindRecordEditLayout("XX"));
    QCOMPARE(FindRecordEditLayout(kEditTransfer)->columns.size(), 6);
}

// terminal is either "post RK"/"post CK" or statements joined by "; ". A leading INSERT must be in
// place before the editor opens.
void RecordEditTest::terminalBetweenOpenAndSave_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("terminal"); // what the second connection writes after the editor opened
    QTest::addColumn<QString>("changes");
    const QString kcRow = "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'A', 20, 11, 9)";
    KindRows("RK merged into", kEditInbound, QString("post RK"), QString("q=6"));
    KindRows("RK moved to another warehouse", kEditInbound, QString("UPDATE RK SET 入库仓库 = 'B'"), QString("q=6"));
    KindRows("RK product code", kEditInbound, QString("UPDATE RK SET 编码 = 'P2'"), QString("w=B"));
    KindRows("RK deleted", kEditInbound, QString("DELETE FROM RK"), QString("q=6"));
    KindRows("CK merged into, price edit", kEditOutbound, QString("post CK"), QString("p=12"));
    KindRows("CK price", kEditOutbound, QString("UPDATE CK SET 售价 = 11"), QString("q=4"));
    KindRows("CK document", kEditOutbound, QString("UPDATE CK SET 出库单据 = 'D2'"), QString("q=4"));
    KindRows("PD counted", kEditStocktake, QString("UPDATE PD SET 盘点库存 = 7"), QString("w=B"));
    KindRows("YK target", kEditTransfer, QString("UPDATE YK SET 目的仓库 = 'E'"), QString("q=8"));
    KindRows("YK quantity", kEditTransfer, QString("UPDATE YK SET 数量 = 6"), QString("t=D"));
    // The INSERT gives the row 库存 9, the starting quantity Edit uses for a stock row; the other
    // connection's UPDATE to 8 makes that 9 stale.
    KindRows("KC sold meanwhile", kEditStock, kcRow + "; UPDATE KC SET 库存 = 8", QString("q=12"));
}

// The editor opened on the lines as seeded; a terminal then changes the row
// before 保存 is pressed: the save refuses and writes nothing.
void RecordEditTest::terminalBetweenOpenAndSave()
{
    QFETCH(int, kind);
    QFETCH(QString, mode);
    QFETCH(QString, terminal);
    QFETCH(QString, changes);
    DbGateway db;
    QVERIFY(Open(db, kind));
    Seed(db, kLines);
    // A second connection, opened with the first one's parameters, plays the other terminal.
    DbGateway other;
    QString error;
    QVERIFY2(other.Open(db.Params(), &error), qPrintable(error));
    const QStringList statements = terminal.split(QStringLiteral("; "));
    // Only a leading INSERT goes through db before the save; the remaining statements run on other
    // below.
    if (terminal.startsWith("INSERT"))
        Seed(db, {statements.first()}); // there before the editor opened
    if (terminal == "post RK") {
        InboundOptions o;
        o.mergeSameLine = true;
        // The merge posts 2 more into the seeded RK line, so its 入库数量 becomes 7 while the editor
        // still holds 5.
        QVERIFY(PostInboundLine(other, nullptr, {"X1", "P1", "2", kTime, "A", "D1", "01"}, o).ok);
    } else if (terminal == "post CK") {
        OutboundOptions o;
        o.mergeSameLine = true;
        // The same merge on the outbound line takes it from 3 to 5 behind the editor's back.
        OutboundLine line{"X1", "P1", "2", kTime, "A", "D1", "01", "10"};
        QVERIFY(PostOutboundLine(other, nullptr, line, o).ok);
    } else {
        Seed(other, terminal.startsWith("INSERT") ? statements.mid(1) : statements);
    }
    // Dumped after the terminal's write, so the comparison shows the refused save wrote nothing of
    // its own.
    const QStringList before = DumpAll(db);
    const RecordEditOutcome out = SaveRecordEdit(db, Edit(mode, changes));
    QCOMPARE(out.warn, kEditStale);
    QVERIFY(!out.saved);
    QCOMPARE(DumpAll(db), before);
    QVERIFY(!db.InTransaction());
}

// One case per kind; the row name is the product code used below.
void RecordEditTest::mergedLineEditedAfterRequery_data()
{
    QTest::addColumn<int>("kind");
    KindRows("A001");
}

// Saved ×8, a terminal adds ×2 to the same line: the edit of the 8 the grid
// still shows is refused; after a new query the 10 is edited to 9 and the
// stock stays the sum of the lines.
void RecordEditTest::mergedLineEditedAfterRequery()
{
    // Starts without kLines, so the posted line becomes 编号 1, the id that Edit supplies.
    QFETCH(int, kind);
    DbGateway db;
    QVERIFY(Open(db, kind));
    DbGateway terminal;
    QString error;
    QVERIFY2(terminal.Open(db.Params(), &error), qPrintable(error));
    InboundOptions merge;
    merge.mergeSameLine = true;
    // Posting 8 creates the line and its KC row. The terminal's post of 2 merges into that line,
    // so RK holds 10 and KC 10|10.
    QVERIFY(PostInboundLine(db, nullptr, {"A001", "A001", "8", kTime, "A", "X", "01"}, merge).ok);
    QVERIFY(PostInboundLine(terminal, nullptr, {"A001", "A001", "2", kTime, "A", "X", "01"}, merge).ok);
    // The grid still shows 8, so the edit from 8 to 9 must be refused and KC must keep 10|10.
    RecordEdit e = Edit(kEditInbound, "q0=8;q=9");
    e.code = "A001";
    e.document = "X";
    const RecordEditOutcome stale = SaveRecordEdit(db, e);
    QCOMPARE(stale.warn, kEditStale);
    QCOMPARE(test::DumpRows(db, "SELECT 入库数量, 库存 FROM KC"), QStringList{"10|10"});
    // After a requery the starting quantity is 10. Going to 9 is a delta of -1, leaving RK at 9
    // and KC at 9|9, the sum of the lines.
    e.oldQuantity = "10";
    QVERIFY(SaveRecordEdit(db, e).saved);
    QCOMPARE(test::DumpRows(db, "SELECT 入库数量 FROM RK"), QStringList{"9"});
    QCOMPARE(test::DumpRows(db, "SELECT 入库数量, 库存 FROM KC"), QStringList{"9|9"});
}


// Covers the two line kinds whose warehouse move carries a stored quantity into a per-warehouse
// total.
void RecordEditTest::warehouseMoveKeepsStoredQuantity_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("mode");
    KindRows("RK", kEditInbound);
    KindRows("PD", kEditStocktake);
}

// The field shows 15 digits; a stored figure they do not read back to
// exactly moves whole from the old warehouse to the new one.
void RecordEditTest::warehouseMoveKeepsStoredQuantity()
{
    QFETCH(int, kind);
    QFETCH(QString, mode);
    DbGateway db;
    QVERIFY(Open(db, kind));
    Seed(db, kLines);
    const bool inbound = mode == kEditInbound;
    // RK lines total into KC.库存; PD lines total into PDTJ.盘点库存.
    const QString line = inbound ? "RK" : "PD", column = inbound ? "入库数量" : "盘点库存";
    const QString totals = inbound ? "KC" : "PDTJ", total = inbound ? "库存" : "盘点库存";
    // 0.1 + 0.2 is not exactly 0.3 as a double, yet FormatGeneral shows it as "0.3". The save must
    // therefore move the stored value, not the displayed text.
    const double stored = 0.1 + 0.2;
    QCOMPARE(FormatGeneral(stored), QString("0.3"));
    // The line and the total for A are bound as the same double, so both hold identical bits.
    QVERIFY(db.Exec(QString("UPDATE %1 SET %2 = ?").arg(line, column), {stored}).Ok());
    QVERIFY(db.Exec(QString("INSERT INTO %1 (条码, 仓库, %2) VALUES ('P1', 'A', ?)").arg(totals, total), {stored}).Ok());

    // Moves from A to B, with the displayed text as both the old and the new quantity.
    RecordEdit e = Edit(mode, "w=B");
    e.quantity = e.oldQuantity = FormatGeneral(stored);
    const RecordEditOutcome out = SaveRecordEdit(db, e);
    QVERIFY2(out.saved, qPrintable(out.warn));
    // Compared in the database, to the last bit.
    QCOMPARE(test::DumpRows(db, QString("SELECT 仓库 FROM %1 WHERE %2 = 0").arg(totals, total)), QStringList{"A"});
    // A must end at exactly 0 and B must equal the line's stored value, compared inside the
    // database. Moving the text 0.3 instead would leave A with a remainder of about 5.6e-17.
    QCOMPARE(test::DumpRows(db, QString("SELECT t.仓库 FROM %1 t, %2 l WHERE l.编号 = 1 AND t.%3 = l.%4")
                                    .arg(totals, line, total, column)),
             QStringList{"B"});
}


// PostgreSQL: the connection goes at the save's COMMIT.  What the editor says
// must be what is stored: told "failed", the user types the change again.
void RecordEditTest::saveWhoseCommitAnswerIsLost_data()
{
    // These two flags choose what the proxy does when the save's COMMIT passes through it.
    QTest::addColumn<bool>("reachesServer"); // the COMMIT gets to the server, which commits
    QTest::addColumn<bool>("serverAfter");   // the server can be asked afterwards
    QTest::addColumn<QString>("warn");       // "": saved
    // Committed, answer lost, server reachable afterwards: the save must report saved.
    QTest::newRow("committed, answer lost") << true << true << "";
    // The COMMIT is lost before the server, so nothing is stored and the save reports kEditFailed.
    QTest::newRow("COMMIT never arrives") << false << true << kEditFailed;
    // Committed, but the server cannot be asked afterwards: the save reports CommitUnknownText and
    // not saved, even though the change is stored.
    QTest::newRow("committed, server out of reach after") << true << false << CommitUnknownText();
}

void RecordEditTest::saveWhoseCommitAnswerIsLost()
{
    QFETCH(bool, reachesServer);
    QFETCH(bool, serverAfter);
    QFETCH(QString, warn);
    // Runs only when DbKind::Mssql is among the kinds under test.
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    // direct bypasses the proxy; it seeds the data and reads what is really stored.
    DbGateway direct;
    QVERIFY(Open(direct, int(DbKind::Mssql)));
    Seed(direct, kLines);
    Seed(direct, {"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'A', 5, 3, 2)"});
    // The proxy sits in front of the server's port and desk connects through it, so only desk's
    // traffic is cut.
    test::CommitCutProxy proxy(direct.Params().port);
    DbGateway desk;
    QString error;
    QVERIFY2(proxy.Open(desk, direct.Params(), &error), qPrintable(error));
    proxy.Arm(reachesServer, serverAfter);
    const RecordEditOutcome out = SaveRecordEdit(desk, Edit(kEditInbound, "q=8"));
    // The cut must have happened exactly once, showing the save reached its COMMIT.
    QCOMPARE(proxy.cut.load(), 1);
    QCOMPARE(out.warn, warn);
    QCOMPARE(out.saved, warn.isEmpty());
    // If the COMMIT arrived, RK holds 8 and KC has moved by 3 (入库 5 to 8, 库存 2 to 5). Otherwise RK
    // keeps 5 and KC keeps 5|2.
    QCOMPARE(test::DumpRows(direct, "SELECT 入库数量 FROM RK"), QStringList{reachesServer ? "8" : "5"});
    QCOMPARE(test::DumpRows(direct, "SELECT 入库数量, 库存 FROM KC"),
             QStringList{reachesServer ? "8|5" : "5|2"});
}

// Runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(RecordEditTest)
#include "test_record_edit.moc"
