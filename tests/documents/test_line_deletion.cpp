// Deleting saved inbound and outbound lines on a fresh database of each kind:
// the stock and sales roll-back of every form, a line deleted twice, and
// failures that must leave every table as it was.
#include "db/gateway.h"
#include "documents/detail_query_actions.h"
#include "documents/document_posting.h"
#include "documents/line_deletion.h"
#include "documents/line_set_posting.h"
#include "commit_cut_proxy.h"
#include "test_support.h"

#include <QSqlRecord>
#include <QThread>
#include <atomic>
#include <thread>
#include <QtTest>

using namespace vkt;
using test::DumpRows;
using test::KindRows;

namespace {

// Both line tables in key order, the RK (inbound) rows first and then the CK (outbound) rows, each
// row given as its columns joined by '|', as the expected strings below show.
QStringList Lines(DbGateway &db)
{
    return DumpRows(db, "SELECT 条码, 入库数量, 入库仓库, 入库单据 FROM RK ORDER BY 编号") +
           DumpRows(db, "SELECT 条码, 出库数量, 出库仓库, 出库单据, 售价 FROM CK ORDER BY 编号");
}
// Ordered by code and then warehouse, so the expected lists do not depend on the order in which
// rows were inserted or updated.
QStringList Stock(DbGateway &db)
{
    return DumpRows(db, "SELECT 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 条码, 仓库");
}
// One row per outbound document. The time and employee columns are included so a test can see that
// a roll-back leaves them untouched.
QStringList Sales(DbGateway &db)
{
    return DumpRows(db, "SELECT 出库单据, 成本, 销售额, 利润, 时间, 员工编号 FROM XSTJ ORDER BY 出库单据");
}
// Snapshot of every line, stock and sales row. Tests compare two of these to prove that a refused,
// failed or repeated delete changed nothing.
QStringList All(DbGateway &db) { return Lines(db) + Stock(db) + Sales(db); }

// Builds a raw RK insert that goes around posting, so no stock moves. Seeds that need a matching
// stock row add a Kc row beside it. The warehouse defaults to w1 and the document to D1.
QString In(const char *barcode, const char *code, double q, const char *warehouse = "w1", const char *doc = "D1")
{
    return QStringLiteral("INSERT INTO RK (条码, 编码, 入库数量, 入库仓库, 入库单据) VALUES ('%1', '%2', %3, '%4', '%5')")
        .arg(QString::fromUtf8(barcode), QString::fromUtf8(code))
        .arg(q)
        .arg(QString::fromUtf8(warehouse), QString::fromUtf8(doc));
}
// Raw CK insert with the warehouse fixed to w1; the price is the sale price per unit that the
// sales roll-back subtracts.
QString Out(const char *barcode, const char *code, double q, double price, const char *doc = "D1")
{
    return QStringLiteral(
               "INSERT INTO CK (条码, 编码, 出库数量, 售价, 出库仓库, 出库单据) VALUES ('%1', '%2', %3, %4, 'w1', '%5')")
        .arg(QString::fromUtf8(barcode), QString::fromUtf8(code))
        .arg(q)
        .arg(price)
        .arg(QString::fromUtf8(doc));
}
// Figures are written with 17 significant digits so a sum such as 0.1 + 0.2 reaches the database
// as the exact double the test computed. The within-1e-6 cases depend on this.
QString Kc(const char *code, double in, double out, double stock, const char *warehouse = "w1")
{
    return QStringLiteral("INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('%1', '%2', %3, %4, %5)")
        .arg(QString::fromUtf8(code), QString::fromUtf8(warehouse))
        .arg(in, 0, 'g', 17)
        .arg(out, 0, 'g', 17)
        .arg(stock, 0, 'g', 17);
}
// Every sales row gets the same fixed time and employee; rollBack's xstjTail expects both
// unchanged after a partial roll-back.
QString Xstj(const char *doc, double cost, double sales, double profit)
{
    return QStringLiteral("INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES ('%1', %2, %3, %4, "
                          "'2024-01-02 03:04:05', '07')")
        .arg(QString::fromUtf8(doc))
        .arg(cost, 0, 'g', 17)
        .arg(sales, 0, 'g', 17)
        .arg(profit, 0, 'g', 17);
}
// The JBZL purchase price is the cost used when sales figures are rolled back, read at delete time
// and not at posting time.
QString Product(const char *code, double cost, double sale)
{
    return QStringLiteral("INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('%1', 'n', %2, %3)")
        .arg(QString::fromUtf8(code))
        .arg(cost)
        .arg(sale);
}

// The session rule in the tests: the product code is the first four characters.
QString FirstFour(const QString &barcode) { return barcode.left(4); }

// Anything that is not Inbound maps to the outbound table, so the kind alone picks the table the
// keys come from.
QString Table(int doc) { return DocumentKind(doc) == DocumentKind::Inbound ? "RK" : "CK"; }

// Keys come back in ascending order, so position n in the data tables below means the nth key of a
// fresh seed.
QList<qint64> Keys(DbGateway &db, int doc)
{
    QList<qint64> keys;
    for (const QString &k : DumpRows(db, "SELECT 编号 FROM " + Table(doc) + " ORDER BY 编号"))
        keys << k.toLongLong();
    return keys;
}

} // namespace

// Each slot runs once per data row. The *_data slots give the database kind, the document kind and
// the expected rows.
class LineDeletionTest : public QObject {
    Q_OBJECT
  private slots:
    void rollBack_data();
    void rollBack();
    void secondDeleteChangesNothing_data();
    void secondDeleteChangesNothing();
    void injectedFailure_data();
    void injectedFailure();
    void queriedBatch_data();
    void queriedBatch();
    void batchOfWhatWasShown_data();
    void batchOfWhatWasShown();
    void keysRightsAndGuards();
    void changedSinceShown_data();
    void changedSinceShown();
    void setSameAsOneByOne_data();
    void setSameAsOneByOne();
    void changedBeforeTheLock_data();
    void changedBeforeTheLock();
    void tenThousandLinesBeside_data();
    void tenThousandLinesBeside();
    void boundWaitsForOpenLines();
    void deleteWhoseCommitAnswerIsLost_data();
    void deleteWhoseCommitAnswerIsLost();

  private:
    // Directory passed to OpenSeededDatabase for every seeded database these slots open.
    QTemporaryDir dir_;
};

// ---------------------------------------------------------------- roll-back

void LineDeletionTest::rollBack_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("doc");
    QTest::addColumn<bool>("batch");
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<QList<int>>("lines"); // positions of the lines to delete, from 1
    QTest::addColumn<QStringList>("stock");
    QTest::addColumn<QStringList>("sales");
    QTest::addColumn<int>("linesLeft");
    // Kinds are carried as ints in the data columns and cast back with DocumentKind(doc) in the
    // test bodies.
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    // Matches the fixed time and employee that Xstj writes, so a kept sales row's expected string
    // is its figures plus this tail.
    const QString xstjTail = "|2024-01-02 03:04:05|07";

    // One line.
    KindRows("one inbound 5 of 8/0/8", in, false, QStringList{In("b1", "p1", 5), Kc("p1", 8, 0, 8)}, QList<int>{1},
             QStringList{"p1|w1|3|0|3"}, QStringList(), 0);
    // Without a stock row, the single-line form inserts one holding the negated quantity: 0 - 5
    // gives in -5 and stock -5.
    KindRows("one inbound, no stock row: inserted negated", in, false, QStringList{In("b1", "p1", 5)}, QList<int>{1},
             QStringList{"p1|w1|-5|0|-5"}, QStringList(), 0);
    // Outbound works the same way on the out column: out becomes -5 and stock becomes 0 - (-5) =
    // 5.
    KindRows("one outbound, no stock row: inserted negated", out, false, QStringList{Out("b1", "p1", 5, 10)},
             QList<int>{1}, QStringList{"p1|w1|0|-5|5"}, QStringList(), 0);
    // The single-line form keeps a row that reaches 0/0/0; only the batch form deletes emptied
    // rows, as the batch cases below show.
    KindRows("one inbound to 0/0/0: the row stays", in, false, QStringList{In("b1", "p1", 5), Kc("p1", 5, 0, 5)},
             QList<int>{1}, QStringList{"p1|w1|0|0|0"}, QStringList(), 0);
    // Taking 5 back from out 8 leaves out 3, and stock rises from -8 to -3.
    KindRows("one outbound 5 of 0/8/-8", out, false, QStringList{Out("b1", "p1", 5, 10), Kc("p1", 0, 8, -8)},
             QList<int>{1}, QStringList{"p1|w1|0|3|-3"}, QStringList(), 0);
    // The line's code is empty, so FirstFour cuts "1234" from barcode "12345678" and that stock
    // row is the one adjusted.
    KindRows("one inbound, empty code: cut from the barcode by today's rule", in, false,
             QStringList{In("12345678", "", 5), Kc("1234", 8, 0, 8)}, QList<int>{1}, QStringList{"1234|w1|3|0|3"},
             QStringList(), 0);
    // The line's warehouse " w1 " is trimmed before matching, so the w1 row moves from 8 to 3 and
    // no second row appears.
    KindRows("one inbound, warehouse with blanks matches the trimmed row", in, false,
             QStringList{In("b1", "p1", 5, " w1 "), Kc("p1", 8, 0, 8)}, QList<int>{1}, QStringList{"p1|w1|3|0|3"},
             QStringList(), 0);

    // The batch.
    KindRows("batch 3 and 5 on 8/0/8: updated, then deleted", in, true,
             QStringList{In("b1", "p1", 3), In("b1", "p1", 5), Kc("p1", 8, 0, 8)}, QList<int>{1, 2}, QStringList(),
             QStringList(), 0);
    // Only the 3 goes: 8 - 3 leaves 5/0/5 and the 5 line stays, hence one line left.
    KindRows("batch 3 of 3 and 5 on 8/0/8: updated only", in, true,
             QStringList{In("b1", "p1", 3), In("b1", "p1", 5), Kc("p1", 8, 0, 8)}, QList<int>{1},
             QStringList{"p1|w1|5|0|5"}, QStringList(), 1);
    // In reaches 0 but out stays 2, so the row is not empty and is kept as 0/2/-2.
    KindRows("batch 3 and 5 on 8/2/6: never emptied", in, true,
             QStringList{In("b1", "p1", 3), In("b1", "p1", 5), Kc("p1", 8, 2, 6)}, QList<int>{1, 2},
             QStringList{"p1|w1|0|2|-2"}, QStringList(), 0);
    // Unlike the single form above, the batch inserts no negated row when a line has no stock row.
    KindRows("batch, no stock row: none created", in, true, QStringList{In("b1", "p1", 3), In("b2", "p2", 5)},
             QList<int>{1, 2}, QStringList(), QStringList(), 0);
    KindRows("batch outbound, no stock row: none created", out, true, QStringList{Out("b1", "p1", 3, 10)},
             QList<int>{1}, QStringList(), QStringList(), 0);
    // Keys are given in reverse order: 3 and 5 together take out from 8 to 0 and the emptied row
    // is deleted.
    KindRows("batch outbound 3 and 5 on 0/8/-8: deleted", out, true,
             QStringList{Out("b1", "p1", 3, 10), Out("b1", "p1", 5, 10), Kc("p1", 0, 8, -8)}, QList<int>{2, 1},
             QStringList(), QStringList(), 0);
    // The row's in is the double 0.1 + 0.2, and subtracting the two lines leaves a residue near
    // zero. Because it is within 1e-6 the row counts as empty and goes.
    KindRows("batch 0.1 and 0.2 on 0.3: emptied within 1e-6", in, true,
             QStringList{In("b1", "p1", 0.1), In("b1", "p1", 0.2), Kc("p1", 0.1 + 0.2, 0, 0.1 + 0.2)},
             QList<int>{1, 2}, QStringList(), QStringList(), 0);
    const double justOver = 0.5 + 1.0 / 524288; // 0.5 + 1.9E-6, exact in binary
    // 0.5 + 2^-19 minus 0.5 leaves 1.9073486328125E-6, above the 1e-6 limit, so the row stays with
    // that residue while the line itself is deleted.
    KindRows("batch 0.5 of 0.5000019: not emptied", in, true,
             QStringList{In("b1", "p1", 0.5), Kc("p1", justOver, 0, justOver)}, QList<int>{1},
             QStringList{"p1|w1|1.9073486328125E-6|0|1.9073486328125E-6"}, QStringList(), 0);

    // Sales figures, cost at today's purchase price (6 when the lines were posted).
    for (bool batch : {false, true}) {
        // Each sales case runs in both forms. Where they differ, the single form keeps the emptied
        // 0/0/0 stock row and the batch deletes it.
        const QString form = batch ? "batch: " : "one: ";
        // Cost 30 = 5 × 6, sales 50 = 5 × 10, profit 20: the only line takes everything back and
        // the sales row is removed.
        KindRows(form + "XSTJ removed with the only line", out, batch,
                 QStringList{Product("p1", 6, 9), Out("b1", "p1", 5, 10), Kc("p1", 0, 5, -5), Xstj("D1", 30, 50, 20)},
                 QList<int>{1}, batch ? QStringList() : QStringList{"p1|w1|0|0|0"}, QStringList(), 0);
        // Taking back the first line removes cost 5 × 6 = 30, sales 50 and profit 20, leaving
        // 42-30 = 12, 74-50 = 24 and 32-20 = 12.
        KindRows(form + "XSTJ kept with a second line", out, batch,
                 QStringList{Product("p1", 6, 9), Out("b1", "p1", 5, 10), Out("b1", "p1", 2, 12),
                             Kc("p1", 0, 7, -7), Xstj("D1", 42, 74, 32)},
                 QList<int>{1}, QStringList{"p1|w1|0|2|-2"}, QStringList{"D1|12|24|12" + xstjTail}, 1);
        // The purchase price is now 7, so 5 × 7 = 35 comes off cost 30, leaving -5. Sales 50 - 50
        // = 0 and profit 20 - 15 = 5 keep the row, since it is not empty.
        KindRows(form + "XSTJ remainder after a price change", out, batch,
                 QStringList{Product("p1", 7, 9), Out("b1", "p1", 5, 10), Kc("p1", 0, 5, -5), Xstj("D1", 30, 50, 20)},
                 QList<int>{1}, batch ? QStringList() : QStringList{"p1|w1|0|0|0"},
                 QStringList{"D1|-5|0|5" + xstjTail}, 0);
        // No product row, so the cost taken back is 0. Sales 0.3 - 3 × 0.1 and profit likewise end
        // within 1e-6 of zero, so the row is removed.
        KindRows(form + "XSTJ emptied within 1e-6", out, batch,
                 QStringList{Out("b1", "p1", 3, 0.1), Kc("p1", 0, 3, -3), Xstj("D1", 0, 0.3, 0.3)}, QList<int>{1},
                 batch ? QStringList() : QStringList{"p1|w1|0|0|0"}, QStringList(), 0);
        // With no sales row to adjust, neither form creates one.
        KindRows(form + "no XSTJ row: none created", out, batch,
                 QStringList{Product("p1", 6, 9), Out("b1", "p1", 5, 10), Kc("p1", 0, 5, -5)}, QList<int>{1},
                 batch ? QStringList() : QStringList{"p1|w1|0|0|0"}, QStringList(), 0);
        // With no JBZL row the cost is 0: sales 60 - 50 = 10, profit 60 - (50 - 0) = 10, and cost
        // stays 0.
        KindRows(form + "no product row: cost 0", out, batch,
                 QStringList{Out("b1", "p1", 5, 10), Kc("p1", 0, 5, -5), Xstj("D1", 0, 60, 60)}, QList<int>{1},
                 batch ? QStringList() : QStringList{"p1|w1|0|0|0"}, QStringList{"D1|0|10|10" + xstjTail}, 0);
    }
}

// Seeds one database per row, deletes the chosen lines in the chosen form, then checks stock,
// sales, the lines left and that no transaction stayed open.
void LineDeletionTest::rollBack()
{
    QFETCH(int, kind);
    QFETCH(int, doc);
    QFETCH(bool, batch);
    QFETCH(QStringList, seed);
    QFETCH(QList<int>, lines);
    QFETCH(QStringList, stock);
    QFETCH(QStringList, sales);
    QFETCH(int, linesLeft);
    DbGateway db;
    QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir_.path(), seed));
    // Keys are read before deleting, so positions refer to the seed's order and not to what
    // remains after earlier deletes.
    const QList<qint64> all = Keys(db, doc);
    QList<qint64> keys;
    for (int position : lines)
        keys << all.at(position - 1);

    // The batch call must report one deleted line per key. The single form is called key by key
    // and each call must report Deleted.
    if (batch) {
        const DeleteResult r = DeleteSavedLines(db, DocumentKind(doc), keys, FirstFour);
        QVERIFY2(r.Ok(), qPrintable(r.error));
        QCOMPARE(r.linesDeleted, keys.size());
    } else {
        for (qint64 key : keys) {
            const DeleteResult r = DeleteSavedLine(db, DocumentKind(doc), key, FirstFour);
            QVERIFY2(r.outcome == DeleteOutcome::Deleted, qPrintable(r.error));
        }
    }
    QCOMPARE(Stock(db), stock);
    QCOMPARE(Sales(db), sales);
    QCOMPARE(Keys(db, doc).size(), linesLeft);
    // A delete that returns must have committed or rolled back its own transaction; an open one
    // here would leak into later statements on this connection.
    QVERIFY(!db.InTransaction());
}

// ---------------------------------------------------------------- stale rows

void LineDeletionTest::secondDeleteChangesNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("doc");
    QTest::addColumn<bool>("batch");
    KindRows("one inbound", int(DocumentKind::Inbound), false);
    KindRows("one outbound", int(DocumentKind::Outbound), false);
    KindRows("batch inbound", int(DocumentKind::Inbound), true);
    KindRows("batch outbound", int(DocumentKind::Outbound), true);
}

// The seed has two lines of each kind and a sales row, so the first delete of the lowest key moves
// stock and sales while leaving other lines in place.
void LineDeletionTest::secondDeleteChangesNothing()
{
    QFETCH(int, kind);
    QFETCH(int, doc);
    QFETCH(bool, batch);
    DbGateway db;
    QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir_.path(),
                 {Product("p1", 6, 9), In("b1", "p1", 5), In("b1", "p1", 1), Out("b1", "p1", 2, 10),
                  Out("b1", "p1", 1, 10), Kc("p1", 6, 3, 3), Xstj("D1", 18, 30, 12)}));
    // The same key is reused for the second call, standing for a line the grid still shows after
    // it has gone.
    const qint64 key = Keys(db, doc).first();
    // Captures by reference so both calls run the identical delete in the row's form.
    auto remove = [&] {
        return batch ? DeleteSavedLines(db, DocumentKind(doc), {key}, FirstFour)
                     : DeleteSavedLine(db, DocumentKind(doc), key, FirstFour);
    };
    const DeleteResult first = remove();
    QVERIFY2(first.Ok(), qPrintable(first.error));
    QCOMPARE(first.linesDeleted, 1);
    const QStringList after = All(db);

    // The grid still shows the line: deleting it again takes nothing back.
    const DeleteResult second = remove();
    QVERIFY2(second.Ok(), qPrintable(second.error));
    // The second call must succeed yet delete nothing, so nothing is taken back twice.
    QCOMPARE(second.linesDeleted, 0);
    // Only the single form reports NotThere; the batch form just counts zero deleted lines.
    if (!batch)
        QCOMPARE(second.outcome, DeleteOutcome::NotThere);
    // Every table matches the state after the first delete, proving the stale delete changed no
    // stock or sales row.
    QCOMPARE(All(db), after);
}

// ---------------------------------------------------------------- failures

void LineDeletionTest::injectedFailure_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("doc");
    QTest::addColumn<bool>("batch");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("condition");
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    KindRows("batch inbound, second line's stock update", in, true, QString("KC"), QString("UPDATE"),
             QString("NEW.条码 = 'p2'"));
    KindRows("batch inbound, emptied row's delete", in, true, QString("KC"), QString("DELETE"),
             QString("OLD.条码 = 'p3'"));
    KindRows("batch inbound, last line's delete", in, true, QString("RK"), QString("DELETE"),
             QString("OLD.条码 = 'b4'"));
    KindRows("batch outbound, second line's sales figures", out, true, QString("XSTJ"), QString("UPDATE"),
             QString("NEW.出库单据 = 'D2'"));
    KindRows("batch outbound, emptied sales row's delete", out, true, QString("XSTJ"), QString("DELETE"),
             QString("OLD.出库单据 = 'D3'"));
    KindRows("one inbound, stock", in, false, QString("KC"), QString("UPDATE"), QString("NEW.条码 = 'p1'"));
    KindRows("one outbound, sales figures", out, false, QString("XSTJ"), QString("UPDATE"),
             QString("NEW.出库单据 = 'D1'"));
}

// A trigger fails one chosen statement midway. The whole delete must then report Failed, leave
// every table as before and end its transaction, and once the trigger is dropped the same call
// succeeds.
void LineDeletionTest::injectedFailure()
{
    QFETCH(int, kind);
    QFETCH(int, doc);
    QFETCH(bool, batch);
    QFETCH(QString, table);
    QFETCH(QString, event);
    QFETCH(QString, condition);
    DbGateway db;
    // Four lines of each kind; p3's stock row and D3's sales row are emptied
    // by their lines, so the batch deletes them.
    QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir_.path(),
                 {Product("p1", 6, 9), In("b1", "p1", 5), In("b2", "p2", 1), In("b3", "p3", 2), In("b4", "p4", 1),
                  Out("b1", "p1", 1, 10, "D1"), Out("b2", "p2", 1, 10, "D2"), Out("b3", "p3", 1, 10, "D3"),
                  Out("b4", "p4", 1, 10, "D4"), Kc("p1", 5, 1, 4), Kc("p2", 1, 1, 0), Kc("p3", 2, 0, 2),
                  Kc("p4", 1, 1, 0), Xstj("D1", 12, 20, 8), Xstj("D2", 0, 20, 20), Xstj("D3", 0, 10, 10),
                  Xstj("D4", 0, 10, 10)}));
    QString error;
    // The trigger fires on the given table, event and condition, so the failure lands on a chosen
    // line or row of the batch and not on the first statement.
    QVERIFY2(test::RunStatements(db, test::FailTrigger(DbKind(kind), table, event, condition), &error),
             qPrintable(error));
    // Taken after the trigger exists and before the delete, so the comparison covers only what the
    // delete did.
    const QStringList before = All(db);
    const QList<qint64> keys = Keys(db, doc);

    const DeleteResult r = batch ? DeleteSavedLines(db, DocumentKind(doc), keys, FirstFour)
                                 : DeleteSavedLine(db, DocumentKind(doc), keys.first(), FirstFour);
    // The error text must come from the trigger, which shows that the failure seen is the injected
    // one and not some other fault.
    QCOMPARE(r.outcome, DeleteOutcome::Failed);
    QVERIFY2(r.error.contains("injected"), qPrintable(r.error));
    QCOMPARE(All(db), before);
    QVERIFY(!db.InTransaction());

    // Once the fault is gone the same delete goes through.
    QVERIFY(test::RunStatements(
        db, {"DROP TRIGGER injected_failure" + QString(DbKind(kind) == DbKind::Mssql ? " ON " + table : "")}));
    // The drop takes " ON table" only on the Mssql kind. The retry reuses the same keys, so a
    // Failed delete must not have consumed any line.
    const DeleteResult again = batch ? DeleteSavedLines(db, DocumentKind(doc), keys, FirstFour)
                                     : DeleteSavedLine(db, DocumentKind(doc), keys.first(), FirstFour);
    QVERIFY2(again.Ok(), qPrintable(again.error));
    // Four lines per kind are seeded, so the batch deletes all four and the single form just the
    // first.
    QCOMPARE(again.linesDeleted, batch ? 4 : 1);
}

// ---------------------------------------------------------------- the window's query

void LineDeletionTest::queriedBatch_data()
{
    QTest::addColumn<int>("kind");
    KindRows("view of the window");
}

// Deletes exactly the rows a detail query returns, using the key column of its rows, with joins, a
// parameter and an order in the statement.
void LineDeletionTest::queriedBatch()
{
    QFETCH(int, kind);
    DbGateway db;
    QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir_.path(),
                 {In("b1", "p1", 3, "w1", "D1"), In("b1", "p1", 5, "w1", "D2"), In("b1", "p1", 5, "w1", "D1"),
                  Kc("p1", 13, 0, 13)}));
    // The detail view as the window runs it: joined columns, a filter, an order.
    const QString sql = "SELECT RK.*, JBZL.名称, YG.员工姓名 FROM (RK LEFT JOIN JBZL ON RK.编码 = JBZL.条码) "
                        "LEFT JOIN YG ON RK.员工编号 = YG.员工编号 WHERE 入库单据 = ? ORDER BY RK.编号 DESC";
    DeleteResult r = DeleteQueriedLines(db, DocumentKind::Inbound, sql, {QString("D1")}, FirstFour);
    QVERIFY2(r.Ok(), qPrintable(r.error));
    QCOMPARE(r.linesDeleted, 2);
    QCOMPARE(Lines(db), QStringList{"b1|5|w1|D2"});
    // Stock 13 - 3 - 5 = 5, and the row stays because it is not empty.
    QCOMPARE(Stock(db), QStringList{"p1|w1|5|0|5"});

    // A query that returns nothing deletes nothing and succeeds.
    r = DeleteQueriedLines(db, DocumentKind::Inbound, sql, {QString("D9")}, FirstFour);
    QVERIFY2(r.Ok(), qPrintable(r.error));
    QCOMPARE(r.linesDeleted, 0);
    QCOMPARE(Lines(db), QStringList{"b1|5|w1|D2"});

    // A statement without the key column changes nothing.
    r = DeleteQueriedLines(db, DocumentKind::Inbound, "SELECT 条码 FROM RK", {}, FirstFour);
    // Without the key column the rows cannot be mapped to lines, so the call fails and deletes
    // nothing.
    QCOMPARE(r.outcome, DeleteOutcome::Failed);
    QCOMPARE(Lines(db), QStringList{"b1|5|w1|D2"});
    QVERIFY(!db.InTransaction());
}

// A line a terminal saves while the question is open was never shown: it
// stays, with its stock, and the message counts the lines that went.
void LineDeletionTest::batchOfWhatWasShown_data()
{
    QTest::addColumn<int>("kind");
    KindRows("inbound upload during the question");
}

// While the confirmation is open a second connection posts a new D1 line of 7. Only the two lines
// shown before the question may go.
void LineDeletionTest::batchOfWhatWasShown()
{
    QFETCH(int, kind);
    DbGateway db;
    QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir_.path(),
                                     {In("b1", "p1", 3, "w1", "D1"), In("b1", "p1", 5, "w1", "D1"),
                                      In("b1", "p1", 4, "w1", "D2"), Kc("p1", 12, 0, 12)}));
    // A separate connection on the same database, so the upload commits on its own and is not part
    // of the batch's work.
    DbGateway terminal;
    QVERIFY(terminal.Open(db.Params()));
    QStringList seen;
    DetailQueryUi ui;
    // ask runs between the query and the delete; returning true answers yes, so the delete
    // proceeds after the upload has landed.
    ui.ask = [&](const QString &) {
        // The upload lands on its own connection while the user reads.
        const PostingResult r = PostInboundLine(terminal, nullptr, {"b1", "p1", "7", "2024/01/01 00:00:00", "w1",
                                                                    "D1", "e"}, {});
        if (!r.ok)
            seen << "upload failed: " + r.error;
        // An upload failure is recorded in seen, so the comparison on seen below reports it
        // instead of hiding it.
        return true;
    };
    ui.tell = [&](const QString &t) { seen << t; };
    const QString sql = "SELECT RK.* FROM RK WHERE 入库单据 = ? ORDER BY 编号";
    // An empty second argument and the query text are passed exactly as the window's batch would
    // pass them.
    const DeleteResult r = RunBatchDelete(db, DocumentKind::Inbound, "", sql, {QString("D1")}, FirstFour, ui);
    QVERIFY2(r.Ok(), qPrintable(r.error));
    // The count covers only the lines shown: 3 and 5, not the uploaded 7.
    QCOMPARE(r.linesDeleted, 2);
    QCOMPARE(seen, QStringList{"删除成功，共删除 2 条"});
    QCOMPARE(Lines(db), (QStringList{"b1|4|w1|D2", "b1|7|w1|D1"}));
    // 12 + 7 posted - 8 deleted = 11, so the uploaded line's stock stays in place.
    QCOMPARE(Stock(db), QStringList{"p1|w1|11|0|11"});
    QVERIFY(!db.InTransaction());
}

// ---------------------------------------------------------------- handler rules

void LineDeletionTest::keysRightsAndGuards()
{
    // Surrounding blanks are trimmed. Empty text, zero, fractions and letters give no key, so only
    // positive whole numbers are accepted.
    QCOMPARE(LineKeyFromText(" 12 "), std::optional<qint64>(12));
    QCOMPARE(LineKeyFromText(""), std::nullopt);
    QCOMPARE(LineKeyFromText("0"), std::nullopt);
    QCOMPARE(LineKeyFromText("1.5"), std::nullopt);
    QCOMPARE(LineKeyFromText("abc"), std::nullopt);

    // A sub-account may not delete one line; the batch checks no right.
    QVERIFY(MayDeleteOneLine("01"));
    // Among the values shown, only the exact text "01" may delete a single line; "010" is refused
    // as well.
    QVERIFY(!MayDeleteOneLine("02"));
    QVERIFY(!MayDeleteOneLine("010"));
    QCOMPARE(DeleteRefusedText(), QString("当前登陆账号 没有删除的权限!"));

    // Each kind's guard answers only to its own push.
    QCOMPARE(BusyMessage(DocumentKind::Inbound, "2"), QString("正在同步入库数据"));
    // Inbound answers only to "2" and outbound only to "3"; any other value, including empty,
    // gives an empty message, which means not busy.
    QCOMPARE(BusyMessage(DocumentKind::Inbound, "3"), QString());
    QCOMPARE(BusyMessage(DocumentKind::Inbound, "1"), QString());
    QCOMPARE(BusyMessage(DocumentKind::Outbound, "3"), QString("正在同步出库数据"));
    QCOMPARE(BusyMessage(DocumentKind::Outbound, "2"), QString());
    QCOMPARE(BusyMessage(DocumentKind::Outbound, ""), QString());
}

// Each change is applied by a second connection after the grid has read the row, altering a column
// the delete compares against the shown record.
void LineDeletionTest::changedSinceShown_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("doc");
    QTest::addColumn<QString>("change"); // the terminal's, after the grid showed the line
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    KindRows("inbound merged into", in, QString("UPDATE RK SET 入库数量 = 入库数量 + 2"));
    KindRows("inbound warehouse", in, QString("UPDATE RK SET 入库仓库 = 'w2'"));
    KindRows("outbound merged into", out, QString("UPDATE CK SET 出库数量 = 出库数量 + 2"));
    KindRows("outbound re-priced", out, QString("UPDATE CK SET 售价 = 11"));
}

// The grid showed the line; a terminal's upload merged into it before the
// question was answered: nothing is deleted or taken back, and the user is
// sent to query again.  The line as stored then, shown again, goes.
void LineDeletionTest::changedSinceShown()
{
    // The shown record is the delete's guard: a line that differs from it is refused with Changed,
    // and a freshly read record lets the same delete go through.
    QFETCH(int, kind);
    QFETCH(int, doc);
    QFETCH(QString, change);
    DbGateway db;
    QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir_.path(),
                                     {In("b1", "p1", 5), Out("b1", "p1", 5, 10), Kc("p1", 5, 5, 0),
                                      Xstj("D1", 0, 50, 50)}));
    // Reads the first row of the line table as the grid would hold it, or an empty record if there
    // is none.
    auto shownRow = [&] {
        DbResult r = db.Exec("SELECT * FROM " + Table(doc));
        const bool found = r.Next();
        const QSqlRecord row = found ? r.query.record() : QSqlRecord();
        // Finishes the query so its result set no longer holds the table while the other
        // connection writes.
        r.query.finish();
        return row;
    };
    const QSqlRecord shown = shownRow();
    QVERIFY(!shown.isEmpty());
    DbGateway terminal;
    QString error;
    QVERIFY2(terminal.Open(db.Params(), &error), qPrintable(error));
    // Updates every line of the table, which here is the single seeded line.
    QVERIFY(terminal.Exec(change).Ok());
    const QStringList before = All(db);
    // Key 1 is the only line of the freshly seeded table. The stored row no longer equals shown,
    // so nothing may move.
    const DeleteResult refused = DeleteSavedLine(db, DocumentKind(doc), 1, FirstFour, shown);
    QCOMPARE(int(refused.outcome), int(DeleteOutcome::Changed));
    QCOMPARE(All(db), before);
    QVERIFY(!db.InTransaction());
    // Re-reading gives a record that matches the stored line, so the same key now deletes.
    const DeleteResult deleted = DeleteSavedLine(db, DocumentKind(doc), 1, FirstFour, shownRow());
    QCOMPARE(int(deleted.outcome), int(DeleteOutcome::Deleted));
}

// ---------------------------------------------------------------- the set form

namespace {

// Every row of the tables a delete touches, figures to the last bit.
QStringList Exact(DbGateway &db)
{
    QStringList out;
    for (const QString &sql :
         {QString("SELECT 编号, 条码, 编码, 入库数量, 入库仓库, 入库单据 FROM RK ORDER BY 编号"),
          QString("SELECT 编号, 条码, 编码, 出库数量, 出库仓库, 出库单据, 售价 FROM CK ORDER BY 编号"),
          QString("SELECT 编号, 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 编号"),
          QString("SELECT 出库单据, 成本, 销售额, 利润, 时间, 员工编号 FROM XSTJ ORDER BY 出库单据")}) {
        // Any failing query turns the whole dump into one error line, so a comparison fails
        // visibly instead of comparing partial dumps.
        DbResult r = db.Exec(sql);
        if (!r.Ok())
            return {"error: " + r.errorText};
        while (r.Next()) {
            QStringList cells;
            for (int c = 0; c < r.query.record().count(); ++c) {
                const QVariant v = r.Value(c);
                // NULL is written out and doubles are printed with 17 digits, so a missing value
                // or a one-bit difference in a figure makes two dumps unequal.
                cells << (v.isNull() ? QString("NULL")
                          : v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 17)
                                                            : v.toString());
            }
            out << cells.join('|');
        }
    }
    return out;
}

// Lines whose deletes empty stock and sales rows midway (a later line of the
// row then finds none), NULL figures, a missing row, a product code from the
// barcode rule, a product without price, figures that are no binary fractions.
const QStringList kSetSeed = {
    Product("p1", 6, 9), Product("p2", 0.1, 1),
    In("b1", "p1", 5), In("b1", "p1", 3), In("b2", "p2", 0.1), In("b2", "p2", 0.2, "w2"), In("b2222x", "", 2),
    In("b9", "p9", 1), In("b1", "p1", 5, "w1", "D3"), In("b1", "p1", 5, "w3"), In("b1", "p1", 2, "w3"),
    Out("b1", "p1", 2, 10), Out("b1", "p1", 1, 10), Out("b2", "p2", 1, 0.3, "D2"), Out("b3", "p3", 1, 5, "D3"),
    Out("b2222y", "", 0.7, 1.1, "D4"), Out("b2", "p2", 3, 0.3, "D2"),
    Kc("p1", 13, 3, 10), Kc("p2", 0.1, 0, 0.1), Kc("p2", 0.3, 0.1, 0.2, "w2"), Kc("p1", 5, 0, 5, "w3"),
    Kc("p3", 0, 1, -1), Kc("p2", 4, 4, 0.1 + 0.2, "w1x"),
    "INSERT INTO KC (条码, 仓库, 库存) VALUES ('b222', 'w1', 2)",
    Xstj("D1", 18, 30, 12), Xstj("D2", 1.0000000000000002, 1.2, 0.2), Xstj("D4", 0, 0.77, 0.77)};

} // namespace

// Each row lists line positions. Some are chosen so that a stock or sales row empties partway and
// later lines of that row find it gone.
void LineDeletionTest::setSameAsOneByOne_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("doc");
    QTest::addColumn<QList<int>>("lines"); // positions of the lines, from 1; 0 a key no line has
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    using P = QList<int>;
    // With this seed the first nine inbound lines are all of RK, deleted first in key order and
    // then reversed.
    KindRows("inbound, all in order", in, P{1, 2, 3, 4, 5, 6, 7, 8, 9});
    KindRows("inbound, all reversed", in, P{9, 8, 7, 6, 5, 4, 3, 2, 1});
    KindRows("inbound, emptied midway then more", in, P{8, 9, 7, 1, 2});
    // Position 2 appears twice and 0 stands for key 99999, which no line has; the second copy and
    // the unknown key must both be no-ops.
    KindRows("inbound, a key twice and one gone", in, P{2, 0, 2, 5});
    KindRows("outbound, all in order", out, P{1, 2, 3, 4, 5, 6});
    KindRows("outbound, all reversed", out, P{6, 5, 4, 3, 2, 1});
    KindRows("outbound, sales emptied midway then more", out, P{3, 1, 2, 6});
    // Both the set form and the one-by-one form must report the same count with the duplicate and
    // the missing key included.
    KindRows("outbound, a key twice and one gone", out, P{5, 5, 0, 4});
    // An empty key list must succeed and change nothing in either form.
    KindRows("nothing", in, P{});
}

// The set form leaves every table exactly as deleting the lines one by one does.
void LineDeletionTest::setSameAsOneByOne()
{
    // The one-by-one result on one copy is the reference. The set form on a fresh copy must
    // reproduce its count and every figure bit for bit.
    QFETCH(int, kind);
    QFETCH(int, doc);
    QFETCH(QList<int>, lines);
    // Static, so the seed is built once per run and each test copies it instead of seeding again.
    static test::SeededDatabases seeded(kSetSeed);
    DbGateway one;
    QVERIFY(seeded.OpenCopy(one, DbKind(kind)));
    const QList<qint64> all = Keys(one, doc);
    QList<qint64> keys;
    for (int position : lines)
        keys << (position == 0 ? 99999 : all.at(position - 1));
    // Run once before the loop, so every pass of the set form compares against the same reference.
    const DeleteResult oneByOne = DeleteSavedLinesOneByOne(one, DocumentKind(doc), keys, FirstFour);
    QVERIFY2(oneByOne.Ok(), qPrintable(oneByOne.error));
    const QStringList after = Exact(one);
    // The server reads a large set's totals without a lock, a small one's locked.
    for (int unlockedFrom : DbKind(kind) == DbKind::Mssql ? QList<int>{1, 500} : QList<int>{500}) {
        // A new copy per pass, because the set delete changes the database it runs on.
        DbGateway set;
        QVERIFY(seeded.OpenCopy(set, DbKind(kind)));
        // A threshold of 1 makes even this small set read its totals unlocked. 500 is the value
        // restored right after the call, before any check that could return early.
        SetUnlockedTotalsReadFrom(unlockedFrom);
        const DeleteResult bySet = DeleteSavedLines(set, DocumentKind(doc), keys, FirstFour);
        SetUnlockedTotalsReadFrom(500);
        QVERIFY2(bySet.Ok(), qPrintable(bySet.error));
        QCOMPARE(bySet.linesDeleted, oneByOne.linesDeleted);
        QCOMPARE(Exact(set), after);
        QVERIFY(!set.InTransaction());
    }
}

// Each row names a write another connection makes at the point the set delete is most exposed on
// that database kind.
void LineDeletionTest::changedBeforeTheLock_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("doc");
    QTest::addColumn<QString>("meanwhile"); // another connection's write just before the lock
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    // Data columns are filled directly with the kinds, so each row runs on one chosen kind.
    const int file = int(DbKind::Access), server = int(DbKind::Mssql);
    // The database file reads everything before its lock.
    QTest::newRow("file: inbound line edited")
        << file << in << "UPDATE RK SET 入库数量 = 入库数量 + 1 WHERE 编号 = (SELECT MIN(编号) FROM RK)";
    QTest::newRow("file: inbound line gone") << file << in << "DELETE FROM RK WHERE 编号 = (SELECT MAX(编号) FROM RK)";
    QTest::newRow("file: stock moved") << file << in << "UPDATE KC SET 库存 = 库存 + 1";
    QTest::newRow("file: outbound price edited")
        << file << out << "UPDATE CK SET 售价 = 售价 + 1 WHERE 编号 = (SELECT MIN(编号) FROM CK)";
    // Changes the purchase price the sales roll-back uses, so the cost taken back must be read
    // after this write.
    QTest::newRow("file: purchase price changed") << file << out << "UPDATE JBZL SET 进价 = 进价 + 0.5";
    QTest::newRow("file: sales figures moved") << file << out << "UPDATE XSTJ SET 成本 = 成本 + 1";
    // The server deletes the lines first and reads the totals without a lock.
    if (!test::TestKinds().contains(DbKind::Mssql))
        return;
    // Server rows are added only when the Mssql kind is among the kinds under test.
    QTest::newRow("server: stock moved") << server << in << "UPDATE KC SET 库存 = 库存 + 1 WHERE 仓库 = 'w1'";
    QTest::newRow("server: stock row gone") << server << in << "DELETE FROM KC WHERE 条码 = 'p1' AND 仓库 = 'w3'";
    QTest::newRow("server: emptied row moved") << server << out << "UPDATE KC SET 出库数量 = 2 WHERE 条码 = 'p3'";
    QTest::newRow("server: sales figures moved") << server << out << "UPDATE XSTJ SET 成本 = 成本 + 1 WHERE 出库单据 = 'D2'";
}

// What another connection changes before the lock (on the database file)
// or between the unlocked read of the totals and their write (on the
// server) is taken back as stored then, as one by one after that change.
void LineDeletionTest::changedBeforeTheLock()
{
    // The reference copy gets the write first and is then deleted line by line. The set copy gets
    // the same write from the hook, and both must end up identical.
    QFETCH(int, kind);
    QFETCH(int, doc);
    QFETCH(QString, meanwhile);
    // Shares the seeded copies with setSameAsOneByOne through its own static instance built from
    // the same seed.
    static test::SeededDatabases seeded(kSetSeed);
    DbGateway set, one;
    QVERIFY(seeded.OpenCopy(set, DbKind(kind)));
    QVERIFY(seeded.OpenCopy(one, DbKind(kind)));
    const QList<qint64> keys = Keys(set, doc);
    // Applied before the reference delete, so the reference shows what the set form must produce
    // when it sees the change.
    QVERIFY(test::RunStatements(one, {meanwhile}));
    const DeleteResult oneByOne = DeleteSavedLinesOneByOne(one, DocumentKind(doc), keys, FirstFour);
    QVERIFY2(oneByOne.Ok(), qPrintable(oneByOne.error));

    // Counts hook calls, so the test proves the write really happened once inside the set delete.
    int calls = 0;
    // Writes on its own connection opened from the delete's parameters, so the change is committed
    // apart from the delete's transaction.
    auto hook = [&](DbGateway &db) {
        ++calls;
        DbGateway beside;
        QVERIFY(beside.Open(db.Params()));
        // On the server kind a write blocked by the delete's locks fails after 5000 ms instead of
        // waiting forever.
        if (DbKind(kind) == DbKind::Mssql)
            beside.Exec(QStringLiteral("SET lock_timeout = 5000"));
        QVERIFY(test::RunStatements(beside, {meanwhile}));
    };
    // The file kind is hooked just before its lock, and the server kind just after its unlocked
    // read of the totals.
    if (DbKind(kind) == DbKind::Access)
        SetBeforeSetLockHook(hook);
    else
        SetAfterTotalsReadHook(hook);
    // Forces the unlocked totals read, so the server hook lands between that read and the write.
    SetUnlockedTotalsReadFrom(1);
    const DeleteResult bySet = DeleteSavedLines(set, DocumentKind(doc), keys, FirstFour);
    // The threshold and both hooks are reset before the checks, because a failing QVERIFY returns
    // and would otherwise leave them set for later tests.
    SetUnlockedTotalsReadFrom(500);
    SetBeforeSetLockHook({});
    SetAfterTotalsReadHook({});
    QVERIFY2(bySet.Ok(), qPrintable(bySet.error));
    // Exactly one call: the hook neither missed nor repeated.
    QCOMPARE(calls, 1);
    QCOMPARE(bySet.linesDeleted, oneByOne.linesDeleted);
    // The reference copy is dumped last, after its own delete, so both sides are compared in their
    // final state.
    QCOMPARE(Exact(set), Exact(one));
}

void LineDeletionTest::tenThousandLinesBeside_data()
{
    QTest::addColumn<int>("kind");
    KindRows("10,000 inbound lines of 50 products in 2 warehouses");
}

// The window's batch: 10,000 lines deleted beside the event loop on a
// connection of its own, every stock row they made emptied and gone, the
// count shown while it runs and in the message.
void LineDeletionTest::tenThousandLinesBeside()
{
    // Posts 10,000 lines through the set posting, then runs the window's batch and expects every
    // stock row the lines made to be emptied and deleted.
    QFETCH(int, kind);
    DbGateway db;
    // A line of another document that the D1 query never returns; it and its stock row must
    // survive.
    QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir_.path(), {In("k1", "k1", 4, "w9", "KEEP")}));
    QList<InboundLine> lines;
    // Codes p0 to p49 with quantities 1 to 3. The warehouse switches every 50 lines between w2 and
    // w1, so each code gets a row in both: 100 stock rows.
    for (int i = 0; i < 10000; ++i) {
        const QString code = QString("p%1").arg(i % 50);
        lines.append({code, code, QString::number(1 + i % 3), "2024/01/01 00:00:00", (i / 50) % 2 ? "w1" : "w2", "D1", "e"});
    }
    // Posting builds the stock rows that the batch later empties, unlike the raw inserts of the
    // other tests.
    const LineSetResult posted = PostInboundLineSet(db, nullptr, lines, QuantityRule::Upload);
    QVERIFY2(posted.ok, qPrintable(posted.error));
    // The KEEP line was inserted raw, so its stock row is added by hand: 100 + 1 = 101 rows.
    QVERIFY(test::RunStatements(db, {Kc("k1", 4, 0, 4, "w9")}));
    QCOMPARE(DumpRows(db, "SELECT COUNT(*) FROM KC"), QStringList{"101"});

    QStringList seen;
    QList<int> counts;
    DetailQueryUi ui;
    ui.ask = [&](const QString &) { return true; };
    ui.tell = [&](const QString &t) { seen << t; };
    // deleting reports the count while the delete runs; it is expected exactly once, with 10000.
    ui.deleting = [&](int n) { counts << n; };
    const DeleteResult r = RunBatchDelete(db, DocumentKind::Inbound, "", "SELECT RK.* FROM RK WHERE 入库单据 = ? ORDER BY 编号",
                                          {QString("D1")}, FirstFour, ui);
    QVERIFY2(r.Ok(), qPrintable(r.error));
    QCOMPARE(r.linesDeleted, 10000);
    // Every posted quantity is taken back exactly, so each of the 100 rows ends at 0/0/0 and is
    // deleted, leaving only k1's row.
    QCOMPARE(counts, QList<int>{10000});
    QCOMPARE(seen, QStringList{"删除成功，共删除 10000 条"});
    QCOMPARE(Lines(db), QStringList{"k1|4|w9|KEEP"});
    QCOMPARE(Stock(db), QStringList{"k1|w9|4|0|4"});
    QVERIFY(!db.InTransaction());
}

// PostgreSQL: a line numbered before the question, its transaction still
// open, is committed by the time the bound is known, so the grid queried
// after the bound shows it.  Without the wait the bound came back at once,
// above a line nobody could see yet.
void LineDeletionTest::boundWaitsForOpenLines()
{
    // Skipped unless the Mssql kind is under test. The test then polls pg_stat_activity, which
    // only PostgreSQL provides.
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL");
    DbGateway db;
    QVERIFY(test::OpenSeededDatabase(db, DbKind::Mssql, dir_.path(), {In("b1", "p1", 1)}));
    DbGateway slow, quick;
    QVERIFY(slow.Open(db.Params()));
    QVERIFY(quick.Open(db.Params()));
    // slow keeps its insert uncommitted, so its key is taken but not yet visible to other
    // connections.
    QVERIFY(slow.Begin());
    QVERIFY(slow.Exec(In("b2", "p1", 2)).Ok());
    // quick commits a line with a higher key while slow's line is still open.
    QVERIFY(quick.Exec(In("b3", "p1", 3)).Ok()); // a higher key, committed
    // Read on slow's own connection, the only one that can see the uncommitted line.
    const qint64 open = DumpRows(slow, "SELECT MAX(编号) FROM RK WHERE 条码 = 'b2'").value(0).toLongLong();

    // Set by the thread once HighestLineKey returns, which ends the polling loop.
    std::atomic<bool> done{false};
    std::optional<qint64> bound;
    const DbConnectParams params = db.Params();
    // Its own connection on another thread, so the main thread stays free to watch for the wait
    // and commit.
    std::thread asker([&] {
        DbGateway own;
        if (own.Open(params))
            bound = HighestLineKey(own, DocumentKind::Inbound);
        done = true;
    });
    bool committedFirst = false;
    // Polls every 2 ms. If the thread finishes before any session waits on a lock, committedFirst
    // stays false and the last check fails.
    while (!done) {
        // A session in this database waiting on a lock is taken as the bound query blocked behind
        // slow's open line; that is the moment to commit.
        if (DumpRows(db, "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                         "AND datname = current_database()")
                .value(0) != "0") {
            committedFirst = slow.Commit();
            break;
        }
        QThread::msleep(2);
    }
    asker.join();
    // Commits slow if the loop never did, so its open line does not keep the table locked after
    // the test.
    if (slow.InTransaction())
        slow.Commit();
    QVERIFY(bound);
    // The bound must lie above the line that was open, so a grid queried up to it includes that
    // line.
    QVERIFY(*bound > open);
    QVERIFY2(committedFirst, "the bound came back while a line under it was not committed");
}

// PostgreSQL: the connection goes at the delete's COMMIT.  What the user is
// told must be what is stored: "nothing changed" only when nothing did.
void LineDeletionTest::deleteWhoseCommitAnswerIsLost_data()
{
    QTest::addColumn<bool>("batch");
    QTest::addColumn<bool>("reachesServer"); // the COMMIT gets to the server, which commits
    QTest::addColumn<bool>("serverAfter");   // the server can be asked afterwards
    // Three cut cases per form: committed with the answer lost, COMMIT never reaching the server,
    // and committed with the server unreachable afterwards.
    for (const bool batch : {false, true}) {
        const char *what = batch ? "batch" : "one line";
        QTest::addRow("%s, committed, answer lost", what) << batch << true << true;
        QTest::addRow("%s, COMMIT never arrives", what) << batch << false << true;
        QTest::addRow("%s, committed, server out of reach after", what) << batch << true << false;
    }
}

void LineDeletionTest::deleteWhoseCommitAnswerIsLost()
{
    // The proxy drops the link at COMMIT, and the result must then match what the server really
    // stored.
    QFETCH(bool, batch);
    QFETCH(bool, reachesServer);
    QFETCH(bool, serverAfter);
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    const int in = int(DocumentKind::Inbound);
    DbGateway direct;
    QVERIFY(test::OpenSeededDatabase(direct, DbKind::Mssql, dir_.path(),
                                     {In("b1", "p1", 5), In("b2", "p2", 1), Kc("p1", 5, 0, 5), Kc("p2", 1, 0, 1)}));
    // Read on the direct connection before the cut, so counting lines afterwards does not depend
    // on the proxy.
    const QList<qint64> keys = Keys(direct, in);
    // The proxy forwards to the server's port; the desk connection goes through it and the direct
    // one does not.
    test::CommitCutProxy proxy(direct.Params().port);
    DbGateway desk;
    QString error;
    QVERIFY2(proxy.Open(desk, direct.Params(), &error), qPrintable(error));
    // Sets whether the COMMIT reaches the server and whether the server answers afterwards, for
    // the one cut the test expects.
    proxy.Arm(reachesServer, serverAfter);
    const DeleteResult r = batch ? DeleteSavedLines(desk, DocumentKind::Inbound, keys, FirstFour)
                                 : DeleteSavedLine(desk, DocumentKind::Inbound, keys.first(), FirstFour);
    // The link was cut exactly once, at the delete's COMMIT.
    QCOMPARE(proxy.cut.load(), 1);
    // If the COMMIT arrived, the batch removed both lines and the single form one; otherwise both
    // remain.
    QCOMPARE(Keys(direct, in).size(), reachesServer ? (batch ? 0 : 1) : 2);
    // Success is reported only when the commit happened and could be confirmed afterwards.
    QCOMPARE(r.Ok(), reachesServer && serverAfter);
    // A commit the server made but could not confirm is reported as unknown, never as nothing
    // changed. A COMMIT that never arrived is a plain failure.
    QCOMPARE(r.commitUnknown, reachesServer && !serverAfter);
    if (r.commitUnknown)
        QCOMPARE(r.error, CommitUnknownText());
}

// Runs the slots without a GUI application, since none of them opens a window.
QTEST_GUILESS_MAIN(LineDeletionTest)
#include "test_line_deletion.moc"
