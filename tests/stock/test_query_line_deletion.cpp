// Deleting one stocktake, transfer or order line on both database kinds: what
// the line moved is taken back in the same transaction, and a failure after
// the line's delete leaves every table as it was.
#include "stock/query_line_deletion.h"
#include "commit_cut_proxy.h"
#include "documents/document_posting.h"
#include "test_support.h"

#include <QSqlRecord>
#include <QtTest>

using namespace vkt;
using test::DumpRows;
using test::KindRows;

namespace
{

// The barcode rule of the fixture: the first four characters.
QString Cut(const QString &barcode) { return barcode.left(4); }

// Dumps PD, PDTJ, YK, KC and YD into one list, each ordered by its key columns, so a single
// QCOMPARE of a before and an after list catches a change in any of the five tables, whatever
// order the rows are stored in.
QStringList Tables(DbGateway &db)
{
    return DumpRows(db, "SELECT 编号, 条码, 盘点库存, 仓库 FROM PD ORDER BY 编号") +
           DumpRows(db, "SELECT 条码, 仓库, 盘点库存 FROM PDTJ ORDER BY 条码, 仓库") +
           DumpRows(db, "SELECT 编号, 条码, 数量 FROM YK ORDER BY 编号") +
           DumpRows(db, "SELECT 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 条码, 仓库") +
           DumpRows(db, "SELECT 编号, 条码 FROM YD ORDER BY 编号");
}

} // namespace

// Each slot opens its own seeded database in a QTemporaryDir, so no case sees rows that another
// case left behind. The data slots declare the kind column first and name their cases through
// KindRows.
class TestQueryLineDeletion : public QObject
{
    Q_OBJECT

  private slots:
    void stocktake_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("seed");
        QTest::addColumn<QString>("counted"); // PDTJ after the delete
        // Deleting a line of 5 takes 5 off the PDTJ row of its code and warehouse: 12 becomes 7.
        // With no PDTJ row, one is made at -5. A CK002 row keeps its 12 beside the new CK001 row
        // at -5.
        KindRows("12 less 5", QStringList{"INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P001', 12, 'CK001')"},
                 QString("P001|CK001|7"));
        KindRows("no counted row", QStringList{}, QString("P001|CK001|-5"));
        KindRows("other warehouse untouched",
                 QStringList{"INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P001', 12, 'CK002')"},
                 QString("P001|CK001|-5,P001|CK002|12"));
    }
    void stocktake()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, seed);
        QFETCH(QString, counted);
        // Line 1 has its code; line 2 has none and is counted under its cut barcode.
        seed << "INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号) VALUES ('P001', 'P001', 5, 'CK001', 'D1')"
             << "INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号) VALUES ('P001XYZ', '', 5, 'CK001', 'D1')";
        // Each key gets a fresh database, because the first delete has already changed PD and
        // PDTJ. The seed was extended once, before the loop.
        for (qint64 key : {1, 2}) {
            QTemporaryDir d2;
            DbGateway fresh;
            QVERIFY(test::OpenSeededDatabase(fresh, DbKind(kind), d2.path(), seed));
            const LineDeleteResult r = DeleteStocktakeLine(fresh, key, Cut);
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(DumpRows(fresh, "SELECT 条码, 仓库, 盘点库存 FROM PDTJ ORDER BY 条码, 仓库").join(','), counted);
            // Only the other line stays: deleting key 1 leaves 2, and deleting key 2 leaves 1,
            // which is 3 - key.
            QCOMPARE(DumpRows(fresh, "SELECT 编号 FROM PD").join(','), QString::number(3 - key));
            // The same key again: the line is gone, nothing moves twice.
            QVERIFY(!DeleteStocktakeLine(fresh, key, Cut).ok);
            // PDTJ still reads as it did after the first delete, so the refused second call took
            // nothing back.
            QCOMPARE(DumpRows(fresh, "SELECT 条码, 仓库, 盘点库存 FROM PDTJ ORDER BY 条码, 仓库").join(','), counted);
        }
    }

    // The grid showed the line; a terminal or another desk changed it before
    // "是否删除该条数据？" was answered: nothing is deleted or taken back.
    void changedSinceShown_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("change");
        KindRows("stocktake quantity", QString("PD"), QString("UPDATE PD SET 盘点库存 = 6"));
        KindRows("stocktake warehouse", QString("PD"), QString("UPDATE PD SET 仓库 = 'CK002'"));
        KindRows("transfer quantity", QString("YK"), QString("UPDATE YK SET 数量 = 4"));
        KindRows("transfer target", QString("YK"), QString("UPDATE YK SET 目的仓库 = 'C'"));
    }
    void changedSinceShown()
    {
        QFETCH(int, kind);
        QFETCH(QString, table);
        QFETCH(QString, change);
        QTemporaryDir d;
        DbGateway db;
        QVERIFY(test::OpenSeededDatabase(
            db, DbKind(kind), d.path(),
            {"INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号) VALUES ('P001', 'P001', 5, 'CK001', 'D1')",
             "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P001', 5, 'CK001')",
             "INSERT INTO YK (条码, 编码, 数量, 原仓库, 目的仓库, 移库单号) VALUES ('P001', 'P001', 3, 'A', 'B', 'D2')"}));
        // Each table holds one seeded row, key 1, so SELECT * reads the line as the grid would
        // show it, and its record is kept as the shown copy.
        DbResult r = db.Exec("SELECT * FROM " + table);
        QVERIFY(r.Next());
        const QSqlRecord shown = r.query.record();
        // finish ends the read, so only the copied record remains while the second connection
        // changes the row under it.
        r.query.finish();
        // A second connection on the same parameters plays the terminal or the other desk,
        // changing the row outside db's session.
        DbGateway terminal;
        QString error;
        QVERIFY2(terminal.Open(db.Params(), &error), qPrintable(error));
        QVERIFY(terminal.Exec(change).Ok());
        // The snapshot is taken after the change, so the comparison below checks only what the
        // refused delete might have done.
        const QStringList before = Tables(db);
        // Passing the shown record makes the delete compare it with the stored line. The changed
        // quantity, warehouse or target makes it refuse.
        const LineDeleteResult refused = table == "PD" ? DeleteStocktakeLine(db, 1, Cut, shown)
                                                       : DeleteTransferLine(db, 1, Cut, shown);
        QVERIFY(!refused.ok);
        QVERIFY(refused.changed);
        QCOMPARE(refused.error, QStringLiteral("数据已被修改，请重新查询"));
        QCOMPARE(Tables(db), before);
        // The refusal leaves no open transaction behind on db.
        QVERIFY(!db.InTransaction());
        // As stored now, shown again after the query, it goes.
        DbResult again = db.Exec("SELECT * FROM " + table);
        QVERIFY(again.Next());
        const QSqlRecord requeried = again.query.record();
        again.query.finish();
        const LineDeleteResult r2 = table == "PD" ? DeleteStocktakeLine(db, 1, Cut, requeried)
                                                  : DeleteTransferLine(db, 1, Cut, requeried);
        QVERIFY2(r2.ok, qPrintable(r2.error));
    }

    void transfer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("seed");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("stock"); // KC after the delete
        const QStringList both = {"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P001', 'A', 20, 1, 10)",
                                  "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P001', 'B', 8, 0, 7)"};
        // Deleting a transfer of 3 from A to B undoes it: A's 库存 goes from 10 to 13 and B's from 7
        // to 4, while 入库数量 and 出库数量 keep 20/1 and 8/0.
        KindRows("A 10 B 7", both, 3.0, QString("P001|A|20|1|13,P001|B|8|0|4"));
        // With no KC rows, both are created with zero 入库数量 and 出库数量: A at 3 and B at -3.
        KindRows("rows missing", QStringList{}, 3.0, QString("P001|A|0|0|3,P001|B|0|0|-3"));
        // Fractions move as they are: A's 10 plus 2.5 is 12.5, and the missing B row starts at
        // -2.5.
        KindRows("2.5 on 10", QStringList{both.first()}, 2.5, QString("P001|A|20|1|12.5,P001|B|0|0|-2.5"));
    }
    void transfer()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, seed);
        QFETCH(double, quantity);
        QFETCH(QString, stock);
        QTemporaryDir dir;
        DbGateway db;
        // arg(double) writes 3.0 as 3 and 2.5 as 2.5 into the only YK line, key 1.
        seed << QStringLiteral("INSERT INTO YK (条码, 编码, 数量, 移库单号, 原仓库, 目的仓库) VALUES "
                               "('P001', 'P001', %1, 'D1', 'A', 'B')")
                    .arg(quantity);
        QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir.path(), seed));
        const LineDeleteResult r = DeleteTransferLine(db, 1, Cut);
        QVERIFY2(r.ok, qPrintable(r.error));
        // Ordering by warehouse puts A before B.
        QCOMPARE(DumpRows(db, "SELECT 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 仓库").join(','), stock);
        QVERIFY(DumpRows(db, "SELECT 编号 FROM YK").isEmpty());
    }

    // A failure after the line's delete: the line, the counted stock and the
    // stock all stay as they were.
    void failureChangesNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("table");
        KindRows("stocktake", QString("PD"), QString("PDTJ"));
        KindRows("transfer target", QString("YK"), QString("KC"));
        KindRows("order line", QString("YD"), QString("YD"));
    }
    void failureChangesNothing()
    {
        QFETCH(int, kind);
        QFETCH(QString, what);
        QFETCH(QString, table);
        QTemporaryDir dir;
        DbGateway db;
        QStringList seed = {
            "INSERT INTO PD (条码, 编码, 盘点库存, 仓库) VALUES ('P001', 'P001', 5, 'CK001')",
            "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P001', 12, 'CK001')",
            "INSERT INTO YK (条码, 编码, 数量, 原仓库, 目的仓库) VALUES ('P001', 'P001', 3, 'A', 'B')",
            "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P001', 'A', 0, 0, 10)",
            "INSERT INTO YD (条码, 应扫数量, 已扫数量, 单据) VALUES ('P001', 1, 1, 'D1')",
        };
        // PDTJ and KC: their upsert fails (an insert attempt fires first,
        // also where the row exists); YD: the delete itself fails.
        const QString event = table == QLatin1String("YD") ? QStringLiteral("DELETE") : QStringLiteral("INSERT");
        // 1 = 1 makes the trigger fire on every row of its event.
        const QString cond = QStringLiteral("1 = 1");
        QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir.path(), seed));
        // The snapshot is taken before the trigger exists. The trigger changes no data, so the
        // tables after the call are compared with this list.
        const QStringList before = Tables(db);
        QString error;
        QVERIFY2(test::RunStatements(db, test::FailTrigger(DbKind(kind), table, event, cond), &error), qPrintable(error));
        // PD and YK lines are deleted with the barcode rule, while an order line needs none. Each
        // call deletes key 1, the only line of its table.
        const LineDeleteResult r = what == QLatin1String("PD")   ? DeleteStocktakeLine(db, 1, Cut)
                                   : what == QLatin1String("YK") ? DeleteTransferLine(db, 1, Cut)
                                                                 : DeleteOrderLine(db, 1);
        QVERIFY(!r.ok);
        // Equal dumps mean the line's own delete was rolled back along with the failed step.
        QCOMPARE(Tables(db), before);
    }

    // Deleting key 2 removes only the P2 line, and P1 on the same document stays. This slot loops
    // over TestKinds itself instead of using data rows.
    void orderLine()
    {
        for (DbKind k : test::TestKinds()) {
            QTemporaryDir dir;
            DbGateway db;
            QVERIFY(test::OpenSeededDatabase(
                db, k, dir.path(),
                {"INSERT INTO YD (条码, 应扫数量, 已扫数量, 单据) VALUES ('P1', 2, 1, 'D1')",
                 "INSERT INTO YD (条码, 应扫数量, 已扫数量, 单据) VALUES ('P2', 2, 1, 'D1')"}));
            QVERIFY(DeleteOrderLine(db, 2).ok);
            QCOMPARE(DumpRows(db, "SELECT 条码 FROM YD").join(','), QStringLiteral("P1"));
        }
    }

    // PostgreSQL: the connection goes at the delete's COMMIT.  The window says
    // "删除失败" only when the line is still there.
    void transferDeleteWhoseCommitAnswerIsLost_data()
    {
        QTest::addColumn<bool>("reachesServer"); // the COMMIT gets to the server, which commits
        QTest::addColumn<bool>("serverAfter");   // the server can be asked afterwards
        // Only this case expects ok: the COMMIT lands and the server can still be asked to confirm
        // it.
        QTest::newRow("committed, answer lost") << true << true;
        // The server never commits, so the line stays and the result is a plain failure without
        // commitUnknown.
        QTest::newRow("COMMIT never arrives") << false << true;
        // The delete is committed but cannot be confirmed: ok is false, commitUnknown is set, and
        // the error is CommitUnknownText.
        QTest::newRow("committed, server out of reach after") << true << false;
    }
    void transferDeleteWhoseCommitAnswerIsLost()
    {
        QFETCH(bool, reachesServer);
        QFETCH(bool, serverAfter);
        // This case runs only when the server kind is among TestKinds.
        if (!test::TestKinds().contains(DbKind::Mssql))
            QSKIP("PostgreSQL test server unavailable");
        QTemporaryDir dir;
        // direct talks to the server without the proxy, so it can read YK whatever happens to
        // desk's connection.
        DbGateway direct;
        QVERIFY(test::OpenSeededDatabase(
            direct, DbKind::Mssql, dir.path(),
            {"INSERT INTO YK (条码, 编码, 数量, 移库单号, 原仓库, 目的仓库) VALUES ('P001', 'P001', 3, 'D1', 'A', 'B')"}));
        // The proxy forwards to the server's port, and desk connects through it.
        test::CommitCutProxy proxy(direct.Params().port);
        DbGateway desk;
        QString error;
        QVERIFY2(proxy.Open(desk, direct.Params(), &error), qPrintable(error));
        // Arm sets whether the cut COMMIT reaches the server and whether the server answers
        // afterwards.
        proxy.Arm(reachesServer, serverAfter);
        const LineDeleteResult r = DeleteTransferLine(desk, 1, Cut);
        // Exactly one cut happened, at the delete's COMMIT.
        QCOMPARE(proxy.cut.load(), 1);
        // The line is gone exactly when the COMMIT reached the server.
        QCOMPARE(DumpRows(direct, "SELECT 编号 FROM YK").size(), reachesServer ? 0 : 1);
        QCOMPARE(r.ok, reachesServer && serverAfter);
        QCOMPARE(r.commitUnknown, reachesServer && !serverAfter);
        if (r.commitUnknown)
            QCOMPARE(r.error, CommitUnknownText());
    }
};

QTEST_GUILESS_MAIN(TestQueryLineDeletion)
#include "test_query_line_deletion.moc"
