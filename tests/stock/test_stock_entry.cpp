// The commits and look-ups of the stocktake, transfer, order and order-check
// entry windows, without a window, on both database kinds: what each commit
// writes, its header questions and row checks, one transaction per document,
// and look-ups that find only the barcode typed.
#include "core/session.h"
#include "stock/stock_entry.h"
#include "test_support.h"

#include <QtTest>

using namespace vkt;

namespace
{

using Rows = QList<StockEntryRow>;

// Numbers the rows from 1 in the order given, so a refusal for the third cell pair names row 3
// even when row 2 is blank.
Rows MakeRows(const QList<QPair<QString, QString>> &cells)
{
    Rows out;
    int n = 0;
    for (const auto &[barcode, quantity] : cells)
        out << StockEntryRow{++n, barcode, quantity};
    return out;
}

// Cuts a leading "X" off, like a configured barcode rule would.
QString Cut(const QString &barcode)
{
    // "XP1" becomes "P1"; anything else stays as typed. Stocktake and transfer codes go through
    // it, while order lines keep the typed barcode.
    return barcode.startsWith('X') ? barcode.mid(1) : barcode;
}

// Plays the window's part: records every question asked and every message told, answers each
// question with yes, and keeps what the commit writes back into the number and warehouse fields.
struct Answers {
    bool yes = true;
    QStringList asked, told;
    QString number, warehouse;
    // The four callbacks capture this, so the Answers must outlive the commit they are handed to.
    StockEntryUi Ui()
    {
        return {[this](const QString &q) {
                    asked << q;
                    return yes;
                },
                [this](const QString &t) { told << t; }, [this](const QString &n) { number = n; },
                [this](const QString &w) { warehouse = w; }};
    }
};

// A fixed clock makes every written time read 2026-03-04 05:06:07.
QDateTime Fixed()
{
    return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
}

// These tables are emptied before each slot, and JBZL is refilled there.
const QStringList kTables = {"PD", "PDTJ", "YK", "KC", "YD", "JBZL"};

} // namespace

class StockEntryTest : public QObject
{
    Q_OBJECT
    test::FreshDatabases dbs_;

    // When no Answers is given, a local one that always says yes is used. Every commit uses Cut
    // and Fixed.
    EntryCommitResult Commit(DbGateway &db, StockEntryKind kind, StockEntryHeader h, const Rows &rows,
                             Answers *answers = nullptr)
    {
        Answers local;
        Answers &a = answers ? *answers : local;
        return CommitStockEntry(db, nullptr, kind, h, rows, Cut, a.Ui(), Fixed);
    }

  private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(dbs_.Open(&error), qPrintable(error));
    }

    // Runs before each slot on both kinds. It drops any trigger a failure case left, empties the
    // tables, and refills JBZL with barcodes holding a quote, % and _. It also adds one order
    // line, O1, expecting 5 of P1 with 1 scanned by employee 07.
    void init()
    {
        for (const auto &[kind, db] : dbs_.All()) {
            // The Access kind's DROP names no table, while the other kind's names it with ON, so
            // it runs once for each of PD, YK and YD. IF EXISTS lets it pass when no trigger is
            // there.
            for (const char *t : {"PD", "YK", "YD"})
                db->Exec(kind == int(DbKind::Access)
                             ? QStringLiteral("DROP TRIGGER IF EXISTS injected_failure")
                             : QStringLiteral("DROP TRIGGER IF EXISTS injected_failure ON %1").arg(t));
            QStringList clear;
            for (const QString &t : kTables)
                clear << "DELETE FROM " + t;
            // '0123' lets a look-up of '123' show that only the exact text typed is matched.
            clear << "INSERT INTO JBZL (条码, 名称, 货号, 规格, 型号, 售价) VALUES ('P1', '电冰箱', 'BX-1', '大', "
                     "'M1', 1500)"
                  << "INSERT INTO JBZL (条码, 名称, 货号, 售价) VALUES ('0123', '洗衣机', 'XY-2', 1200.5)"
                  << "INSERT INTO JBZL (条码, 名称) VALUES ('a''b', '引号')"
                  << "INSERT INTO JBZL (条码, 名称) VALUES ('a%', '百分')"
                  << "INSERT INTO JBZL (条码, 名称) VALUES ('a_', '下划')"
                  << "INSERT INTO JBZL (条码, 名称) VALUES ('aXb', '别的')"
                  << "INSERT INTO YD (条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号) VALUES "
                     "('P1', 5, 1, '2026-01-01 00:00:00', 'O1', '07')";
            QString error;
            QVERIFY2(test::RunStatements(*db, clear, &error), qPrintable(error));
        }
    }

    // Stocktake: lines never merge, the counted stock sums them under the cut code.
    void stocktake_data()
    {
        QTest::addColumn<int>("kind");
        test::KindRows("stocktake");
    }
    // Six rows give five lines. The blank barcode is skipped, "abc" and an empty quantity each
    // count as 1, and -2 and 0 stay as they are. The employee " 07 " is stored trimmed.
    void stocktake()
    {
        QFETCH(int, kind);
        DbGateway &db = dbs_.At(kind);
        const EntryCommitResult r =
            Commit(db, StockEntryKind::Stocktake, {"D1", "W1", {}, " 07 "},
                   MakeRows({{"P1", "2"}, {" ", "9"}, {"XP1", "abc"}, {"P2", ""}, {"P2", "-2"}, {"P3", "0"}}));
        QCOMPARE(int(r.outcome), int(EntryCommitOutcome::Posted));
        QCOMPARE(r.lines, 5);
        QCOMPARE(
            test::DumpRows(db, "SELECT 条码, 编码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号 FROM PD ORDER BY 编号"),
            (QStringList{"P1|P1|2|W1|D1|2026-03-04 05:06:07|07", "XP1|P1|1|W1|D1|2026-03-04 05:06:07|07",
                         "P2|P2|1|W1|D1|2026-03-04 05:06:07|07", "P2|P2|-2|W1|D1|2026-03-04 05:06:07|07",
                         "P3|P3|0|W1|D1|2026-03-04 05:06:07|07"}));
        // PDTJ sums under the cut code: P1 is 2 + XP1's 1 = 3, P2 is 1 - 2 = -1, and P3 is 0. KC
        // is left untouched.
        QCOMPARE(test::DumpRows(db, "SELECT 条码, 盘点库存, 仓库 FROM PDTJ ORDER BY 条码"),
                 (QStringList{"P1|3|W1", "P2|-1|W1", "P3|0|W1"}));
        QCOMPARE(test::DumpRows(db, "SELECT COUNT(*) FROM KC"), QStringList{"0"});
    }

    // Transfer: 2.5 moves as 2.5 from source to target.
    void transfer_data()
    {
        QTest::addColumn<int>("kind");
        test::KindRows("transfer");
    }
    // W1 holds 10 before the commit, and the two lines move 2.5 + 1 = 3.5.
    void transfer()
    {
        QFETCH(int, kind);
        DbGateway &db = dbs_.At(kind);
        QString error;
        QVERIFY2(
            test::RunStatements(
                db, {"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'W1', 4, 1, 10)"}, &error),
            qPrintable(error));
        const EntryCommitResult r =
            Commit(db, StockEntryKind::Transfer, {"T1", "W1", "W2", "07"}, MakeRows({{"XP1", "2.5"}, {"P1", "1"}}));
        QCOMPARE(int(r.outcome), int(EntryCommitOutcome::Posted));
        QCOMPARE(
            test::DumpRows(db, "SELECT 条码, 编码, 数量, 移库单号, 原仓库, 目的仓库, 员工编号 FROM YK ORDER BY 编号"),
            (QStringList{"XP1|P1|2.5|T1|W1|W2|07", "P1|P1|1|T1|W1|W2|07"}));
        // W1 becomes 10 - 3.5 = 6.5 with 入库数量 and 出库数量 unchanged, and W2 is created at 3.5 with
        // zeros beside it.
        QCOMPARE(test::DumpRows(db, "SELECT 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 仓库"),
                 (QStringList{"P1|W1|4|1|6.5", "P1|W2|0|0|3.5"}));
    }

    // Orders: one YD row per barcode and order, barcodes as typed; an existing
    // line keeps its scanned quantity and employee.
    void order_data()
    {
        QTest::addColumn<int>("kind");
        test::KindRows("order");
    }
    // P1 goes onto the seeded O1 line, 5 + 2 = 7, keeping its scanned 1 and employee 07. The two
    // 0123 rows merge into one new line, 1 + 0.5 = 1.5, with no employee. 123 is a line of its
    // own, and 编码 stays NULL.
    void order()
    {
        QFETCH(int, kind);
        DbGateway &db = dbs_.At(kind);
        const EntryCommitResult r = Commit(db, StockEntryKind::Order, {"O1", {}, {}, "09"},
                                           MakeRows({{"P1", "2"}, {"0123", "1"}, {"123", "4"}, {"0123", "0.5"}}));
        QCOMPARE(int(r.outcome), int(EntryCommitOutcome::Posted));
        QCOMPARE(
            test::DumpRows(db, "SELECT 条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号, 编码 FROM YD ORDER BY 编号"),
            (QStringList{"P1|7|1|2026-03-04 05:06:07|O1|07|NULL", "0123|1.5|0|2026-03-04 05:06:07|O1||NULL",
                         "123|4|0|2026-03-04 05:06:07|O1||NULL"}));
    }

    // Checks: 3 on 5/1 gives 4 with the employee; "abc" and empty give 1; a
    // barcode outside the order is a new line expecting 0.
    void check_data()
    {
        QTest::addColumn<int>("kind");
        test::KindRows("check");
    }
    // The header's " O1 " and " 08 " are trimmed. P1's 3 and 0 add to the 1 already scanned,
    // giving 4, and the employee becomes 08. X9 is not cut here and becomes a new line with 应扫 0
    // and 已扫 1 + 1, from "abc" and the empty cell.
    void check()
    {
        QFETCH(int, kind);
        DbGateway &db = dbs_.At(kind);
        const EntryCommitResult r = Commit(db, StockEntryKind::Check, {" O1 ", {}, {}, " 08 "},
                                           MakeRows({{"P1", "3"}, {"X9", "abc"}, {"X9", ""}, {"P1", "0"}}));
        QCOMPARE(int(r.outcome), int(EntryCommitOutcome::Posted));
        QCOMPARE(test::DumpRows(db, "SELECT 条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号 FROM YD ORDER BY 编号"),
                 (QStringList{"P1|5|4|2026-03-04 05:06:07|O1|08", "X9|0|2|2026-03-04 05:06:07|O1|08"}));
    }

    // The header checks: defaults written into the fields, the questions,
    // and a decline that posts nothing.
    void header_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QStringList>("header"); // number, warehouse, target
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("number"); // written into the field
        QTest::addColumn<QString>("warehouse");
        QTest::addColumn<bool>("posted");
        const int st = int(StockEntryKind::Stocktake), tr = int(StockEntryKind::Transfer),
                  od = int(StockEntryKind::Order), ck = int(StockEntryKind::Check);
        using L = QStringList;
        // Empty number and blank warehouse give one question. Declining still writes the default
        // number and warehouse into the fields but posts nothing.
        test::KindRows("stocktake declined", st, L{"", " ", ""}, false, kStocktakeHeaderQuestion, QString(),
                       kDefaultNumber, kDefaultWarehouse, false);
        // With only the warehouse missing, yes fills in the default warehouse and posts the line,
        // leaving the number field alone.
        test::KindRows("stocktake no warehouse, yes", st, L{"D1", "", ""}, true, kStocktakeHeaderQuestion, QString(),
                       QString(), kDefaultWarehouse, true);
        // A whole header asks nothing, so it posts even though the answer would be no.
        test::KindRows("stocktake whole", st, L{"D1", "W", ""}, false, QString(), QString(), QString(), QString(),
                       true);
        // A missing source or target is told, not asked, and refuses the document.
        test::KindRows("transfer no source", tr, L{"", "", "W2"}, true, QString(), kSourceRequired, QString(),
                       QString(), false);
        test::KindRows("transfer no target", tr, L{"T", "W1", " "}, true, QString(), kTargetRequired, QString(),
                       QString(), false);
        // A missing transfer or order number leads to a question. The default number is written
        // into the field whether the answer is yes or no, and only yes posts.
        test::KindRows("transfer declined", tr, L{"", "W1", "W2"}, false, kTransferNumberQuestion, QString(),
                       kDefaultNumber, QString(), false);
        test::KindRows("transfer yes", tr, L{" ", "W1", "W2"}, true, kTransferNumberQuestion, QString(), kDefaultNumber,
                       QString(), true);
        test::KindRows("order declined", od, L{"", "", ""}, false, kOrderNumberQuestion, QString(), kDefaultNumber,
                       QString(), false);
        // A check without an order number is told and refused.
        test::KindRows("check without order", ck, L{" ", "", ""}, true, QString(), kOrderNumberRequired, QString(),
                       QString(), false);
    }
    void header()
    {
        QFETCH(int, kind);
        QFETCH(int, entry);
        QFETCH(QStringList, header);
        QFETCH(bool, yes);
        QFETCH(QString, asked);
        QFETCH(QString, told);
        QFETCH(QString, number);
        QFETCH(QString, warehouse);
        QFETCH(bool, posted);
        DbGateway &db = dbs_.At(kind);
        Answers a;
        a.yes = yes;
        const EntryCommitResult r =
            Commit(db, StockEntryKind(entry), {header[0], header[1], header[2], "07"}, MakeRows({{"P1", "1"}}), &a);
        // Each commit asks at most one question and tells at most one message.
        QCOMPARE(a.asked, asked.isEmpty() ? QStringList() : QStringList{asked});
        QCOMPARE(a.told, told.isEmpty() ? QStringList() : QStringList{told});
        QCOMPARE(a.number, number);
        QCOMPARE(a.warehouse, warehouse);
        QCOMPARE(r.outcome == EntryCommitOutcome::Posted, posted);
        // Counts posted lines: PD and YK rows, plus YD rows other than the seeded O1 line while it
        // still expects 5.
        const int lines = test::DumpRows(db, "SELECT 条码 FROM PD UNION ALL SELECT 条码 FROM YK").size() +
                          test::DumpRows(db, "SELECT 条码 FROM YD WHERE 单据 <> 'O1' OR 应扫数量 <> 5").size();
        QCOMPARE(lines, posted ? 1 : 0);
    }

    // Every row is checked first: a transfer or order quantity that is no
    // number refuses the document, naming its row, and nothing is posted.
    void rowCheck_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("bad");
        test::KindRows("transfer empty", int(StockEntryKind::Transfer), QString());
        test::KindRows("transfer abc", int(StockEntryKind::Transfer), QString("abc"));
        test::KindRows("order empty", int(StockEntryKind::Order), QString(" "));
        // A comma is not read as a decimal point, so "1,5" is refused.
        test::KindRows("order 1,5", int(StockEntryKind::Order), QString("1,5"));
    }
    void rowCheck()
    {
        QFETCH(int, kind);
        QFETCH(int, entry);
        QFETCH(QString, bad);
        DbGateway &db = dbs_.At(kind);
        Answers a;
        // Row 2 is blank and skipped, and row 3 holds the bad quantity. Only row 3 is named, and
        // nothing is written even though rows 1 and 4 are valid.
        const EntryCommitResult r = Commit(db, StockEntryKind(entry), {"N1", "W1", "W2", "07"},
                                           MakeRows({{"P1", "1"}, {"", ""}, {"P2", bad}, {"P3", "2"}}), &a);
        QCOMPARE(int(r.outcome), int(EntryCommitOutcome::Refused));
        QCOMPARE(a.told, QStringList{EntryQuantityRefusal(3, bad)});
        QVERIFY(a.told.first().contains("第3行"));
        // YK and KC stay empty, and YD keeps only its seeded line.
        QCOMPARE(test::DumpRows(db, "SELECT COUNT(*) FROM YK"), QStringList{"0"});
        QCOMPARE(test::DumpRows(db, "SELECT COUNT(*) FROM KC"), QStringList{"0"});
        QCOMPARE(test::DumpRows(db, "SELECT COUNT(*) FROM YD"), QStringList{"1"});
    }

    // A quantity beyond the bound (an EAN-13 in the quantity cell) is refused
    // in every entry, naming its row, where a text that is no number would
    // have been one piece; nothing is posted.
    void tooLargeRefused_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("bad");
        test::KindRows("stocktake", int(StockEntryKind::Stocktake), QString("6901234567890"));
        test::KindRows("transfer", int(StockEntryKind::Transfer), QString("1e13"));
        test::KindRows("order", int(StockEntryKind::Order), QString("6901234567890"));
        test::KindRows("check", int(StockEntryKind::Check), QString("6901234567890"));
    }
    void tooLargeRefused()
    {
        QFETCH(int, kind);
        QFETCH(int, entry);
        QFETCH(QString, bad);
        DbGateway &db = dbs_.At(kind);
        const QString counts = "SELECT (SELECT COUNT(*) FROM PD) + (SELECT COUNT(*) FROM YK) + (SELECT COUNT(*) FROM "
                               "PDTJ) + (SELECT COUNT(*) FROM KC), (SELECT COUNT(*) FROM YD), (SELECT "
                               "COALESCE(SUM(已扫数量), 0) FROM YD)";
        // Reads three figures: the lines of PD, YK, PDTJ and KC together, the YD lines, and YD's
        // scanned sum. A partial post in any entry kind would move one of them.
        const QStringList before = test::DumpRows(db, counts);
        Answers a;
        // Header O1 with W1 and W2 serves all four entry kinds, and for a check it names the
        // seeded order.
        const EntryCommitResult r = Commit(db, StockEntryKind(entry), {"O1", "W1", "W2", "07"},
                                           MakeRows({{"P1", "1"}, {"", ""}, {"P2", bad}}), &a);
        QCOMPARE(int(r.outcome), int(EntryCommitOutcome::Refused));
        QCOMPARE(a.told.size(), 1);
        // Row 2 is blank, so the oversized quantity is reported on row 3.
        QVERIFY2(a.told.first().startsWith("第3行数量过大"), qPrintable(a.told.first()));
        QCOMPARE(test::DumpRows(db, counts), before);
    }

    // A failure at row 3 of 5 leaves nothing of the document; the retry, once
    // the fault is gone, posts each of the five lines once.
    void failureLeavesNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("count");
        // Two figures: the lines and the sum the document moves.
        test::KindRows("stocktake", int(StockEntryKind::Stocktake), QString("PD"),
                       QString("SELECT COUNT(*) FROM PD;SELECT COALESCE(SUM(盘点库存), 0) FROM PDTJ"));
        test::KindRows("transfer", int(StockEntryKind::Transfer), QString("YK"),
                       QString("SELECT COUNT(*) FROM YK;SELECT COALESCE(SUM(库存), 0) FROM KC WHERE 仓库 = 'W2'"));
        test::KindRows("order", int(StockEntryKind::Order), QString("YD"),
                       QString("SELECT COUNT(*) FROM YD;SELECT COALESCE(SUM(应扫数量), 0) FROM YD"));
        test::KindRows("check", int(StockEntryKind::Check), QString("YD"),
                       QString("SELECT COUNT(*) FROM YD;SELECT COALESCE(SUM(已扫数量), 0) FROM YD"));
    }
    // A trigger fails the insert of B3, the third of the five rows.
    void failureLeavesNothing()
    {
        QFETCH(int, kind);
        QFETCH(int, entry);
        QFETCH(QString, table);
        QFETCH(QString, count);
        DbGateway &db = dbs_.At(kind);
        // Reads the first cell of each ';'-separated query as a number; a missing cell reads as 0.
        auto figures = [&]() {
            QList<double> out;
            for (const QString &sql : count.split(';'))
                out << test::DumpRows(db, sql).value(0).toDouble();
            return out;
        };
        const QList<double> before = figures();
        QString error;
        QVERIFY2(test::RunStatements(db, test::FailTrigger(DbKind(kind), table, "INSERT", "NEW.条码 = 'B3'"), &error),
                 qPrintable(error));
        const Rows rows = MakeRows({{"B1", "1"}, {"B2", "1"}, {"B3", "1"}, {"B4", "1"}, {"B5", "1"}});
        StockEntryHeader h{"N1", "W1", "W2", "07"};
        EntryCommitResult r = Commit(db, StockEntryKind(entry), h, rows);
        QCOMPARE(int(r.outcome), int(EntryCommitOutcome::Failed));
        // The error carries the trigger's message.
        QVERIFY2(r.error.contains("injected"), qPrintable(r.error));
        // Neither the line count nor the moved sum changed, so the inserts of B1 and B2 were
        // undone as well.
        QCOMPARE(figures(), before);
        // With the trigger gone, the same header and rows post in full.
        db.Exec(kind == int(DbKind::Access) ? QStringLiteral("DROP TRIGGER injected_failure")
                                            : QStringLiteral("DROP TRIGGER injected_failure ON %1").arg(table));
        r = Commit(db, StockEntryKind(entry), h, rows);
        QCOMPARE(int(r.outcome), int(EntryCommitOutcome::Posted));
        QCOMPARE(r.lines, 5);
        const QList<double> after = figures();
        // Five new lines and five moved units, since each row holds 1.
        QCOMPARE(after[0] - before[0], 5.0);
        QCOMPARE(after[1] - before[1], 5.0);
    }

    // Look-ups: exact and bound, by the cut code, the typed barcode or the
    // order line; a miss gives empty cells ("0", "0" for a check).
    void lookUp_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("cells");
        const int st = int(StockEntryKind::Stocktake), tr = int(StockEntryKind::Transfer),
                  od = int(StockEntryKind::Order), ck = int(StockEntryKind::Check);
        using L = QStringList;
        // Cells per kind: stocktake gives name and 货号; transfer gives name, 货号, 规格 and 型号; order
        // gives name and 售价; check gives name, 应扫 and 已扫. " XP1 " is trimmed and cut to P1.
        test::KindRows("stocktake cut", st, QString(" XP1 "), QString(), L{"电冰箱", "BX-1"});
        test::KindRows("stocktake miss", st, QString("P9"), QString(), L{"", ""});
        test::KindRows("transfer", tr, QString("P1"), QString(), L{"电冰箱", "BX-1", "大", "M1"});
        test::KindRows("order as typed", od, QString("0123"), QString(), L{"洗衣机", "1200.5"});
        // Order look-ups use the barcode as typed: XP1 is not cut, and 123 does not find 0123.
        test::KindRows("order not cut", od, QString("XP1"), QString(), L{"", ""});
        test::KindRows("order 123 is not 0123", od, QString("123"), QString(), L{"", ""});
        // A quote, % and _ match only themselves, and % alone finds nothing.
        test::KindRows("quote", st, QString("a'b"), QString(), L{"引号", ""});
        test::KindRows("percent", od, QString("a%"), QString(), L{"百分", ""});
        test::KindRows("underscore", od, QString("a_"), QString(), L{"下划", ""});
        test::KindRows("percent alone", od, QString("%"), QString(), L{"", ""});
        // A check reads 应扫 and 已扫 from the trimmed order's line for the barcode. Another order, a
        // barcode with no line on the order, or an order text with % gives 0 and 0.
        test::KindRows("check in order", ck, QString("P1"), QString(" O1 "), L{"电冰箱", "5", "1"});
        test::KindRows("check other order", ck, QString("P1"), QString("O2"), L{"电冰箱", "0", "0"});
        test::KindRows("check no line", ck, QString("0123"), QString("O1"), L{"", "0", "0"});
        test::KindRows("check pattern order", ck, QString("P1"), QString("O%"), L{"电冰箱", "0", "0"});
    }
    void lookUp()
    {
        QFETCH(int, kind);
        QFETCH(int, entry);
        QFETCH(QString, barcode);
        QFETCH(QString, order);
        QFETCH(QStringList, cells);
        QCOMPARE(LookUpEntryRow(dbs_.At(kind), StockEntryKind(entry), barcode, order, Cut), cells);
    }

    void nextNumber_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("number");
        const QDateTime now(QDate(2026, 12, 31), QTime(23, 59, 59, 400));
        // Numbers are DH plus now as yyyyMMddhhmmss, with milliseconds dropped.
        QTest::newRow("first") << QString() << now << "DH20261231235959";
        // A last number equal to now moves one second on, here past midnight into 2027.
        QTest::newRow("same second") << "DH20261231235959" << now << "DH20270101000000";
        // A last number later than now, as after the clock moved back, also moves one second past
        // it.
        QTest::newRow("clock went back") << "DH20270101000005" << now << "DH20270101000006";
        // A last number earlier than now, or one not in DH form such as the typed A7, gives now.
        QTest::newRow("older") << "DH20261231235958" << now << "DH20261231235959";
        QTest::newRow("typed number") << "A7" << now << "DH20261231235959";
    }
    void nextNumber()
    {
        QFETCH(QString, last);
        QFETCH(QDateTime, now);
        QFETCH(QString, number);
        QCOMPARE(NextEntryNumber(last, now), number);
    }
};

QTEST_GUILESS_MAIN(StockEntryTest)
#include "test_stock_entry.moc"
