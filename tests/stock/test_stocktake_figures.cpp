// The stocktake statistics' four views and the stock update from counted
// figures, on both database kinds: rows and totals of each view over one
// small fixture, and every way of the update over existing, missing and
// uncounted stock rows, with a failure injected halfway.
#include "core/shared_views.h"
#include "db/own_write_lock.h"
#include "documents/document_posting.h"
#include "stock/stock_update.h"
#include "stock/stocktake_figures.h"
#include "commit_cut_proxy.h"
#include "test_support.h"

#include <QtTest>
#include <atomic>
#include <thread>

using namespace vkt;
using test::DumpRows;
using test::KindRows;

namespace
{

const QString kPdtjView = ViewSqlTexts().value(QStringLiteral("PDTJ"));
const QString kKcPdtjView = ViewSqlTexts().value(QStringLiteral("KC_PDTJ"));

const QStringList kProducts = {
    "INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('P1', 'Kettle', 10, 20)",
    "INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('P2', 'Fan', 5, 9)",
    "INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('P3', 'Iron', 3, 4)",
};

// Book stock: P3 only in B.  Counts: P1 A above the book, P2 A equal, P3
// counted in A (booked only in B), P2 C negative without a book row, P1 B
// below the book.
const QStringList kFigures = {
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'A', 10, 0, 10)",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P2', 'A', 5, 0, 5)",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P3', 'B', 7, 0, 7)",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'B', 6, 0, 6)",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 12, 'A')",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P2', 5, 'A')",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P3', 3, 'A')",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P2', -2, 'C')",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 1, 'B')",
};

// The view's rows as "条码|仓库|盘点库存|库存", in a fixed order.
QStringList ViewRows(DbGateway &db, const QueryStatements &q)
{
    return DumpRows(db,
                    QStringLiteral("SELECT v.条码, v.仓库, v.盘点库存, v.库存 FROM (%1) v ORDER BY v.条码, v.仓库")
                        .arg(q.data),
                    q.values);
}

QString Totals(DbGateway &db, const QueryStatements &q)
{
    const TotalsRead t = ReadTotals(db, q, StocktakeViewTotals());
    return t.ok ? t.texts.join(QLatin1Char('|')) : QStringLiteral("failed");
}

// Stock update fixture: P1 A and P2 A exist (P2 holding 0), P3 B is not
// counted, P4 A is counted without a stock row.
const QStringList kUpdateFigures = {
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'A', 100, 90, 10)",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P2', 'A', 5, 5, 0)",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P3', 'B', 7, 0, 7)",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 0, 'A')",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P2', -2, 'A')",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P4', 3, 'A')",
};
const QString kStockRows = QStringLiteral("SELECT 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 条码, 仓库");
const QStringList kStockBefore = {"P1|A|100|90|10", "P2|A|5|5|0", "P3|B|7|0|7"};

QStringList Reset(DbKind kind, const QStringList &figures)
{
    QStringList s = {"DELETE FROM KC", "DELETE FROM PDTJ"};
    s << (kind == DbKind::Access ? QStringLiteral("DROP TRIGGER IF EXISTS injected_failure")
                                 : QStringLiteral("DROP TRIGGER IF EXISTS injected_failure ON KC"));
    return s + figures;
}

} // namespace

// On the database file the update says it holds the write lock, so that an
// upload batch waiting for it starts at its release; once it ended, failed
// or not, none of it is held.
void LetTheLockGo(DbGateway &db, quint64 releasesBefore)
{
    const QString file = db.Params().file;
    if (db.Kind() != DbKind::Access)
        return;
    QCOMPARE(OwnWriteLock::Releases(file), releasesBefore + 1);
    QCOMPARE(OwnWriteLock::WaitForRelease(file, releasesBefore + 1, 0), OwnWriteLock::Wait::NotOurs);
}

class TestStocktakeFigures : public QObject
{
    Q_OBJECT
    test::FreshDatabases dbs_;

  private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(dbs_.Open(&error), qPrintable(error));
        for (const auto &[kind, db] : dbs_.All())
            QVERIFY2(test::RunStatements(*db, kProducts, &error), qPrintable(error));
    }

    // Each view's rows, and totals that cover exactly those rows.
    void views_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("counted");
        QTest::addColumn<int>("view");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("totals");
        const QStringList all = {"P1|A|12|10", "P1|B|1|6", "P2|A|5|5", "P2|C|-2|NULL", "P3|A|3|NULL"};
        KindRows("summary", true, int(StocktakeView::Summary), all, QStringLiteral("19|21"));
        // Counted in A but booked in B: surplus in A, missed in B.
        KindRows("surplus", true, int(StocktakeView::Surplus), QStringList{"P1|A|12|10", "P3|A|3|NULL"},
                 QStringLiteral("15|10"));
        KindRows("loss", true, int(StocktakeView::Loss), QStringList{"P1|B|1|6", "P2|C|-2|NULL"},
                 QStringLiteral("-1|6"));
        KindRows("missed", true, int(StocktakeView::Missed), QStringList{"P3|B|NULL|7"}, QStringLiteral("|7"));
        // Nothing counted: only the missed view has rows.
        KindRows("empty summary", false, int(StocktakeView::Summary), QStringList{}, QStringLiteral("|"));
        KindRows("empty surplus", false, int(StocktakeView::Surplus), QStringList{}, QStringLiteral("|"));
        KindRows("empty loss", false, int(StocktakeView::Loss), QStringList{}, QStringLiteral("|"));
        KindRows("empty missed", false, int(StocktakeView::Missed),
                 QStringList{"P1|A|NULL|10", "P1|B|NULL|6", "P2|A|NULL|5", "P3|B|NULL|7"}, QStringLiteral("|28"));
    }
    void views()
    {
        QFETCH(int, kind);
        QFETCH(bool, counted);
        QFETCH(int, view);
        QFETCH(QStringList, rows);
        QFETCH(QString, totals);
        DbGateway &db = dbs_.At(kind);
        QStringList figures = kFigures;
        if (!counted)
            figures = figures.filter(QStringLiteral("INTO KC"));
        QString error;
        QVERIFY2(test::RunStatements(db, Reset(DbKind(kind), figures), &error), qPrintable(error));
        const QueryStatements q = StocktakeViewQuery(StocktakeView(view), kPdtjView, kKcPdtjView);
        QCOMPARE(ViewRows(db, q), rows);
        QCOMPARE(Totals(db, q), totals);
        // The count equal to the book (P2 A) is in the summary alone.
        if (counted && view != int(StocktakeView::Summary))
            QVERIFY(!ViewRows(db, q).contains(QStringLiteral("P2|A|5|5")));
    }

    void statusLine_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("showsStock");
        QTest::addColumn<QString>("text");
        QTest::newRow("stock right") << 5 << true
                                     << "查询结果    总条数： 5        盘点总库存： 19        实际总库存：  21";
        QTest::newRow("no stock right") << 5 << false << "查询结果    总条数： 5        盘点总库存： 19";
        QTest::newRow("count unknown") << -1 << true
                                       << "查询结果    总条数： Unknown Err        盘点总库存： 19        实际总库存：  21";
    }
    void statusLine()
    {
        QFETCH(int, rows);
        QFETCH(bool, showsStock);
        QFETCH(QString, text);
        QCOMPARE(StocktakeStatisticsStatus(rows, QStringLiteral("19"), QStringLiteral("21"), showsStock), text);
    }

    // Both ways over an existing row, a row holding 0, a missing row and an
    // uncounted warehouse; counts 0 and -2.
    void update_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("way");
        QTest::addColumn<QStringList>("after");
        // Way one: only the counted rows, their running totals empty.
        KindRows("way one", int(StockUpdateWay::Rebuild),
                 QStringList{"P1|A|NULL|NULL|0", "P2|A|NULL|NULL|-2", "P4|A|NULL|NULL|3"});
        // Way two: running totals kept, the row holding 0 stays one row, the
        // missing row added with empty totals, warehouse B untouched.
        KindRows("way two", int(StockUpdateWay::SetCounted),
                 QStringList{"P1|A|100|90|0", "P2|A|5|5|-2", "P3|B|7|0|7", "P4|A|NULL|NULL|3"});
    }
    void update()
    {
        QFETCH(int, kind);
        QFETCH(int, way);
        QFETCH(QStringList, after);
        DbGateway &db = dbs_.At(kind);
        QString error;
        QVERIFY2(test::RunStatements(db, Reset(DbKind(kind), kUpdateFigures), &error), qPrintable(error));
        const quint64 releases = OwnWriteLock::Releases(db.Params().file);
        const StockUpdateResult r = UpdateStockFromCounts(db, StockUpdateWay(way));
        QVERIFY2(r.ok, qPrintable(r.error));
        LetTheLockGo(db, releases);
        QCOMPARE(r.rows, 3);
        QCOMPARE(DumpRows(db, kStockRows), after);
        // A second run leaves the same stock: no key gets a second row.
        QVERIFY(UpdateStockFromCounts(db, StockUpdateWay(way)).ok);
        QCOMPARE(DumpRows(db, kStockRows), after);
        QCOMPARE(DumpRows(db, QStringLiteral("SELECT COUNT(*) FROM PDTJ")), QStringList{"3"});
    }

    // A failure on the last counted row leaves the stock table as it was,
    // also after way one emptied it inside the transaction.
    // Way two also fails on a row that exists and changes (P2) after the
    // rows before it were set.
    void failureChangesNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("row");
        KindRows("way one", int(StockUpdateWay::Rebuild), QStringLiteral("INSERT"), QStringLiteral("P4"));
        KindRows("way two, missing row", int(StockUpdateWay::SetCounted), QStringLiteral("INSERT"),
                 QStringLiteral("P4"));
        KindRows("way two, changed row", int(StockUpdateWay::SetCounted), QStringLiteral("UPDATE"),
                 QStringLiteral("P2"));
    }
    void failureChangesNothing()
    {
        QFETCH(int, kind);
        QFETCH(int, way);
        QFETCH(QString, event);
        QFETCH(QString, row);
        DbGateway &db = dbs_.At(kind);
        QString error;
        QStringList setup = Reset(DbKind(kind), kUpdateFigures);
        setup << test::FailTrigger(DbKind(kind), QStringLiteral("KC"), event,
                                   QStringLiteral("NEW.条码 = '%1'").arg(row));
        QVERIFY2(test::RunStatements(db, setup, &error), qPrintable(error));
        const quint64 releases = OwnWriteLock::Releases(db.Params().file);
        const StockUpdateResult r = UpdateStockFromCounts(db, StockUpdateWay(way));
        QVERIFY(!r.ok);
        LetTheLockGo(db, releases);
        QVERIFY2(r.error.contains(QStringLiteral("injected")), qPrintable(r.error));
        QCOMPARE(r.rows, 0);
        QCOMPARE(DumpRows(db, kStockRows), kStockBefore);
        QVERIFY(!db.InTransaction());
        QVERIFY(StockUpdateFailedText(r.error).contains(r.error));
    }

    // Way two reads the counted rows before its transaction and compares
    // the stock inside it.  What another connection commits in between (an
    // upload, a stocktake line) is part of what the update acts on: the
    // result is the stock and the counts as stored when it commits.  P5 A
    // holds its count when the rows are read.
    void changeBetweenReadAndWrite_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("way");
        QTest::addColumn<QStringList>("between");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("after");
        const int two = int(StockUpdateWay::SetCounted);
        const QStringList untouched = {"P1|A|100|90|0", "P2|A|5|5|-2", "P3|B|7|0|7", "P4|A|NULL|NULL|3",
                                       "P5|A|5|0|5"};
        KindRows("nothing", two, QStringList{}, 4, untouched);
        KindRows("counted row changed to differ", two,
                 QStringList{"UPDATE KC SET 入库数量 = 6, 库存 = 6 WHERE 条码 = 'P5'"}, 4, untouched.mid(0, 4) << "P5|A|6|0|5");
        KindRows("differing row now holds its count", two,
                 QStringList{"UPDATE KC SET 出库数量 = 100, 库存 = 0 WHERE 条码 = 'P1'"}, 4,
                 QStringList{"P1|A|100|100|0"} << untouched.mid(1));
        KindRows("missing row added", two,
                 QStringList{"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P4', 'A', 1, 0, 1)"}, 4,
                 QStringList{"P1|A|100|90|0", "P2|A|5|5|-2", "P3|B|7|0|7", "P4|A|1|0|3", "P5|A|5|0|5"});
        KindRows("stock row removed", two, QStringList{"DELETE FROM KC WHERE 条码 = 'P2'"}, 4,
                 QStringList{"P1|A|100|90|0", "P2|A|NULL|NULL|-2", "P3|B|7|0|7", "P4|A|NULL|NULL|3", "P5|A|5|0|5"});
        KindRows("count changed", two, QStringList{"UPDATE PDTJ SET 盘点库存 = 9 WHERE 条码 = 'P5'"}, 4,
                 untouched.mid(0, 4) << "P5|A|5|0|9");
        KindRows("count added", two, QStringList{"INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P3', 1, 'B')"}, 5,
                 QStringList{"P1|A|100|90|0", "P2|A|5|5|-2", "P3|B|7|0|1", "P4|A|NULL|NULL|3", "P5|A|5|0|5"});
        KindRows("twins counted", two,
                 QStringList{"INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P4 ', 2, 'A')",
                             "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P5', 1, 'A ')"},
                 6, QStringList{"P1|A|100|90|0", "P2|A|5|5|-2", "P3|B|7|0|7", "P4|A|NULL|NULL|5", "P5|A|5|0|6"});
        // An upload in Base64 made P4's stock row under "P4 ": it takes the count.
        KindRows("untrimmed stock row added", two,
                 QStringList{"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P4 ', 'A', 1, 0, 1)"}, 4,
                 QStringList{"P1|A|100|90|0", "P2|A|5|5|-2", "P3|B|7|0|7", "P4 |A|1|0|3", "P5|A|5|0|5"});
        KindRows(
            "untrimmed twin of an existing row added", two,
            QStringList{"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P5', ' A', 2, 0, 2)"}, 4,
            QStringList{"P1|A|100|90|0", "P2|A|5|5|-2", "P3|B|7|0|7", "P4|A|NULL|NULL|3", "P5| A|2|0|0", "P5|A|5|0|5"});
        // The counted rows changed too: the one upsert over them all, without P4.
        KindRows("untrimmed stock row and a count added", two,
                 QStringList{"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P4 ', 'A', 1, 0, 1)",
                             "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P3', 1, 'B')"},
                 5, QStringList{"P1|A|100|90|0", "P2|A|5|5|-2", "P3|B|7|0|1", "P4 |A|1|0|3", "P5|A|5|0|5"});
        KindRows("count removed", two, QStringList{"DELETE FROM PDTJ WHERE 条码 = 'P4'"}, 3,
                 QStringList{"P1|A|100|90|0", "P2|A|5|5|-2", "P3|B|7|0|7", "P5|A|5|0|5"});
        KindRows("count and stock changed", two,
                 QStringList{"UPDATE PDTJ SET 盘点库存 = 8 WHERE 条码 = 'P2'", "UPDATE KC SET 库存 = 4 WHERE 条码 = 'P5'"},
                 4, QStringList{"P1|A|100|90|0", "P2|A|5|5|8", "P3|B|7|0|7", "P4|A|NULL|NULL|3", "P5|A|5|0|5"});
        KindRows("way one, count added", int(StockUpdateWay::Rebuild),
                 QStringList{"INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P3', 1, 'B')"}, 5,
                 QStringList{"P1|A|NULL|NULL|0", "P2|A|NULL|NULL|-2", "P3|B|NULL|NULL|1", "P4|A|NULL|NULL|3",
                             "P5|A|NULL|NULL|5"});
    }
    void changeBetweenReadAndWrite()
    {
        QFETCH(int, kind);
        QFETCH(int, way);
        QFETCH(QStringList, between);
        QFETCH(int, rows);
        QFETCH(QStringList, after);
        DbGateway &db = dbs_.At(kind);
        QString error;
        QStringList setup = Reset(DbKind(kind), kUpdateFigures);
        setup << "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P5', 'A', 5, 0, 5)"
              << "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P5', 5, 'A')";
        QVERIFY2(test::RunStatements(db, setup, &error), qPrintable(error));
        DbGateway other;
        QVERIFY2(other.Open(db.Params(), &error), qPrintable(error));
        bool ran = false;
        const StockUpdateResult r = UpdateStockFromCounts(db, StockUpdateWay(way), [&] {
            ran = test::RunStatements(other, between, &error);
        });
        QVERIFY2(ran, qPrintable(error));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.rows, rows);
        QCOMPARE(DumpRows(db, kStockRows), after);
        // Nothing of the run stays on the connection: a second run is the same.
        QVERIFY(UpdateStockFromCounts(db, StockUpdateWay(way)).ok);
        QCOMPARE(DumpRows(db, kStockRows), after);
    }

    // An upload moves stock between two warehouses and commits while the
    // update waits for it.  The update then takes the stock as the upload
    // left it, whole: half of the move kept would make stock appear.
    // (PostgreSQL: the database file lets one writer in at a time anyway.)
    // An upload's set of lines locks its stock rows first and writes them
    // after (uploadLater, run once the update waits): the update must wait
    // for it without holding what its write needs, or the two deadlock and
    // the database undoes one of them.
    void uploadCommittedMeanwhile_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QStringList>("upload");
        QTest::addColumn<QStringList>("uploadLater");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("way two, A to B")
            << int(StockUpdateWay::SetCounted)
            << QStringList{"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'A', 0, 0, 10)",
                           "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'B', 0, 0, 5)",
                           "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 7, 'A')",
                           "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 5, 'B')"}
            << QStringList{"UPDATE KC SET 库存 = 库存 - 2 WHERE 条码 = 'P1' AND 仓库 = 'A'",
                           "UPDATE KC SET 库存 = 库存 + 2 WHERE 条码 = 'P1' AND 仓库 = 'B'"}
            << QStringList{} << QStringList{"P1|A|7", "P1|B|5"};
        QTest::newRow("way two, rows locked first, written once the update waits")
            << int(StockUpdateWay::SetCounted)
            << QStringList{"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'A', 0, 0, 10)",
                           "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'B', 0, 0, 5)",
                           "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 7, 'A')",
                           "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 5, 'B')"}
            << QStringList{"SELECT 编号 FROM KC WHERE 条码 = 'P1' ORDER BY 仓库 FOR UPDATE"}
            << QStringList{"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'A', 0, 0, 8), "
                           "('P1', 'B', 0, 0, 7) ON CONFLICT (条码, 仓库) DO UPDATE SET 库存 = excluded.库存"}
            << QStringList{"P1|A|7", "P1|B|5"};
        QTest::newRow("way one, A to a new row C")
            << int(StockUpdateWay::Rebuild)
            << QStringList{"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'A', 0, 0, 10)",
                           "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 7, 'A')"}
            << QStringList{"UPDATE KC SET 库存 = 库存 - 2 WHERE 条码 = 'P1' AND 仓库 = 'A'",
                           "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'C', 0, 0, 2)"}
            << QStringList{} << QStringList{"P1|A|7"};
    }
    void uploadCommittedMeanwhile()
    {
        if (!test::TestKinds().contains(DbKind::Mssql))
            QSKIP("no PostgreSQL");
        QFETCH(int, way);
        QFETCH(QStringList, setup);
        QFETCH(QStringList, upload);
        QFETCH(QStringList, uploadLater);
        QFETCH(QStringList, after);
        DbGateway &db = dbs_.At(int(DbKind::Mssql));
        QString error;
        QVERIFY2(test::RunStatements(db, QStringList{"DELETE FROM KC", "DELETE FROM PDTJ"} + setup, &error),
                 qPrintable(error));
        DbGateway uploads;
        QVERIFY2(uploads.Open(db.Params(), &error), qPrintable(error));
        QVERIFY2(test::RunStatements(uploads, QStringList{"BEGIN"} + upload, &error), qPrintable(error));
        StockUpdateResult r;
        const DbConnectParams params = db.Params();
        std::thread update([&] {
            DbGateway own;
            QString e;
            if (own.Open(params, &e))
                r = UpdateStockFromCounts(own, StockUpdateWay(way));
            else
                r.error = e;
        });
        // The update waits for the upload (a lock not granted), then the upload
        // commits.  Seen once is enough: way two's first runs wait a moment
        // each, then run again.
        bool waited = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            waited = waited ||
                     DumpRows(db, "SELECT COUNT(*) FROM pg_locks WHERE NOT granted").value(0).toInt() > 0,
            20000);
        const bool committed = test::RunStatements(uploads, uploadLater + QStringList{"COMMIT"}, &error);
        update.join();
        QVERIFY2(committed, qPrintable(error));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(DumpRows(db, "SELECT 条码, 仓库, 库存 FROM KC ORDER BY 条码, 仓库"), after);
    }

    // PostgreSQL: the update holds no lock on the stock table.  While it is
    // in the middle of writing P1 (a trigger sleeps there), an upload moves
    // a row the update does not write and makes a new one, within a second;
    // the update then ends as if the upload came after it.
    void uploadsGoOnBesideTheUpdate()
    {
        if (!test::TestKinds().contains(DbKind::Mssql))
            QSKIP("no PostgreSQL");
        DbGateway &db = dbs_.At(int(DbKind::Mssql));
        QString error;
        QStringList setup = Reset(DbKind::Mssql, kUpdateFigures);
        setup << "CREATE OR REPLACE FUNCTION slow_stock_write() RETURNS trigger AS $$ BEGIN PERFORM pg_sleep(3); "
                 "RETURN NEW; END $$ LANGUAGE plpgsql"
              << "CREATE TRIGGER injected_failure BEFORE UPDATE ON KC FOR EACH ROW WHEN (NEW.条码 = 'P1' AND "
                 "NEW.库存 = 0) EXECUTE FUNCTION slow_stock_write()";
        QVERIFY2(test::RunStatements(db, setup, &error), qPrintable(error));
        StockUpdateResult r;
        std::atomic<bool> done = false;
        const DbConnectParams params = db.Params();
        std::thread update([&] {
            DbGateway own;
            QString e;
            if (own.Open(params, &e))
                r = UpdateStockFromCounts(own, StockUpdateWay::SetCounted);
            else
                r.error = e;
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(
            DumpRows(db, "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'").value(0).toInt() > 0,
            20000);
        DbGateway uploads;
        QVERIFY2(uploads.Open(db.Params(), &error), qPrintable(error));
        const bool uploaded = test::RunStatements(
            uploads,
            {"SET lock_timeout = 1000", "BEGIN",
             "UPDATE KC SET 入库数量 = 入库数量 + 1, 库存 = 库存 + 1 WHERE 条码 = 'P3' AND 仓库 = 'B'",
             "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P5', 'A', 1, 0, 1)", "COMMIT"},
            &error);
        const bool updateStillRunning = !done;
        update.join();
        QVERIFY2(uploaded, qPrintable(error));
        QVERIFY(updateStillRunning);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(DumpRows(db, kStockRows), (QStringList{"P1|A|100|90|0", "P2|A|5|5|-2", "P3|B|8|0|8",
                                                        "P4|A|NULL|NULL|3", "P5|A|1|0|1"}));
    }

    // PostgreSQL: a run that another writer's row undid (a serialisation
    // failure, here raised by a trigger on the first rows written) runs
    // again, whole; after three such runs the update locks the table for
    // its fourth, and only when that fails too is the user told, with the
    // stock as it was.
    void updateRunsAgainAfterAConflict_data()
    {
        QTest::addColumn<int>("conflicts");
        QTest::addColumn<bool>("ok");
        QTest::newRow("one") << 1 << true;
        QTest::newRow("three, the fourth run locks") << 3 << true;
        QTest::newRow("four") << 4 << false;
    }
    void updateRunsAgainAfterAConflict()
    {
        QFETCH(int, conflicts);
        QFETCH(bool, ok);
        if (!test::TestKinds().contains(DbKind::Mssql))
            QSKIP("no PostgreSQL");
        DbGateway &db = dbs_.At(int(DbKind::Mssql));
        QString error;
        QStringList setup = Reset(DbKind::Mssql, kUpdateFigures);
        // A sequence: what a rolled-back run drew stays drawn.
        setup << "DROP SEQUENCE IF EXISTS stock_conflicts" << "CREATE SEQUENCE stock_conflicts"
              << QStringLiteral("CREATE OR REPLACE FUNCTION conflicting_write() RETURNS trigger AS $$ BEGIN IF "
                                "nextval('stock_conflicts') <= %1 THEN RAISE EXCEPTION 'conflict' USING ERRCODE = "
                                "'serialization_failure'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql")
                     .arg(conflicts)
              << "CREATE TRIGGER injected_failure BEFORE UPDATE ON KC FOR EACH ROW EXECUTE FUNCTION "
                 "conflicting_write()";
        QVERIFY2(test::RunStatements(db, setup, &error), qPrintable(error));
        const StockUpdateResult r = UpdateStockFromCounts(db, StockUpdateWay::SetCounted);
        QCOMPARE(r.ok, ok);
        if (ok)
            QCOMPARE(DumpRows(db, kStockRows),
                     (QStringList{"P1|A|100|90|0", "P2|A|5|5|-2", "P3|B|7|0|7", "P4|A|NULL|NULL|3"}));
        else {
            QVERIFY2(r.error.contains("conflict"), qPrintable(r.error));
            QCOMPARE(DumpRows(db, kStockRows), kStockBefore);
        }
        QVERIFY(!db.InTransaction());
        QCOMPARE(DumpRows(db, "SELECT last_value FROM stock_conflicts").value(0).toInt(), conflicts + (ok ? 2 : 0));
    }

    // Counted rows whose product codes or warehouses differ only by blanks
    // (uploads keep a barcode as scanned when no cut rule applies) are one
    // trimmed key: its stock is the sum of their counts, as if every line had
    // been posted under one code.  T1 has a stock row, T2 none; T4's twins
    // already sum to its stock, so it is not written (an update of T4 fails
    // here).  T3's stock row was made by an upload under "T3 ": it is T3's
    // row, and way two sets its stock rather than adding a row "T3".
    void countedTwins_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("way");
        QTest::addColumn<QStringList>("after");
        KindRows("way one", int(StockUpdateWay::Rebuild),
                 QStringList{"T1|A|NULL|NULL|7", "T2|A|NULL|NULL|7", "T3|A|NULL|NULL|3", "T4|A|NULL|NULL|5"});
        KindRows("way two", int(StockUpdateWay::SetCounted),
                 QStringList{"P3|B|7|0|7", "T1|A|10|0|7", "T2|A|NULL|NULL|7", "T3 |A|9|0|3", "T4|A|5|0|5"});
    }
    void countedTwins()
    {
        QFETCH(int, kind);
        QFETCH(int, way);
        QFETCH(QStringList, after);
        DbGateway &db = dbs_.At(kind);
        QString error;
        QStringList setup = Reset(DbKind(kind), QStringList{});
        setup << "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P3', 'B', 7, 0, 7)"
              << "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('T1', 'A', 10, 0, 10)"
              << "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('T3 ', 'A', 9, 0, 9)"
              << "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('T4', 'A', 5, 0, 5)"
              << "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('T1', 4, 'A')"
              << "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('T2', 2, 'A')"
              << "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('T1 ', 3, 'A')"
              << "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('T2', 5, 'A ')"
              << "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('T3 ', 2, 'A')"
              << "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('T3', 1, 'A')"
              << "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('T4 ', 3, 'A')"
              << "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES (' T4', 2, 'A')";
        setup << test::FailTrigger(DbKind(kind), QStringLiteral("KC"), QStringLiteral("UPDATE"),
                                   QStringLiteral("NEW.条码 = 'T4'"));
        QVERIFY2(test::RunStatements(db, setup, &error), qPrintable(error));
        // "T3 " and "T3" sort apart by collation: compared as a sorted list.
        const auto stock = [&] {
            QStringList rows = DumpRows(db, kStockRows);
            rows.sort();
            return rows;
        };
        const StockUpdateResult r = UpdateStockFromCounts(db, StockUpdateWay(way));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.rows, 8);
        QCOMPARE(stock(), after);
        QVERIFY(UpdateStockFromCounts(db, StockUpdateWay(way)).ok);
        QCOMPARE(stock(), after);
    }

    // Stock rows stored under a product code or warehouse with blanks around
    // it (an upload in Base64 keeps them as decoded) are stock of the trimmed
    // key: after way two the key's rows sum to its count.  U1 has only an
    // untrimmed row: it takes the count, no row "U1" is added.  U2's trimmed
    // row takes it and its two twins hold 0.  U3 has two untrimmed rows: the
    // first made takes it.  U4 is not counted, U5 only counted in another
    // warehouse, U6's twin already holds its count (an update of it fails
    // here).  Way one empties the stock table: one trimmed row per key.
    void untrimmedStockRows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("way");
        QTest::addColumn<QStringList>("after");
        KindRows("way one", int(StockUpdateWay::Rebuild),
                 QStringList{"U1|A|NULL|NULL|3", "U2|A|NULL|NULL|5", "U3|A|NULL|NULL|4", "U5|A|NULL|NULL|2",
                             "U6|A|NULL|NULL|2"});
        KindRows("way two", int(StockUpdateWay::SetCounted),
                 QStringList{" U2|A|1|0|0", "U1 |A|9|0|3", "U2 |A|6|0|0", "U2|A|4|0|5", "U3 |A |2|0|4", "U3|A |7|0|0",
                             "U4 |A|5|0|5", "U5 |B|3|0|3", "U5|A|NULL|NULL|2", "U6 |A|2|0|2"});
    }
    void untrimmedStockRows()
    {
        QFETCH(int, kind);
        QFETCH(int, way);
        QFETCH(QStringList, after);
        DbGateway &db = dbs_.At(kind);
        QString error;
        QStringList setup = Reset(DbKind(kind), QStringList{});
        for (const char *row : {"'U1 ', 'A', 9, 0, 9", "'U2', 'A', 4, 0, 4", "'U2 ', 'A', 6, 0, 6",
                                "' U2', 'A', 1, 0, 1", "'U3 ', 'A ', 2, 0, 2", "'U3', 'A ', 7, 0, 7",
                                "'U4 ', 'A', 5, 0, 5", "'U5 ', 'B', 3, 0, 3", "'U6 ', 'A', 2, 0, 2"})
            setup << QStringLiteral("INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES (%1)")
                         .arg(QLatin1String(row));
        for (const char *row : {"'U1', 3, 'A'", "'U2', 5, 'A'", "'U3', 4, 'A'", "'U5', 2, 'A'", "'U6', 2, 'A'"})
            setup << QStringLiteral("INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES (%1)").arg(QLatin1String(row));
        setup << test::FailTrigger(DbKind(kind), QStringLiteral("KC"), QStringLiteral("UPDATE"),
                                   QStringLiteral("NEW.条码 = 'U6 '"));
        QVERIFY2(test::RunStatements(db, setup, &error), qPrintable(error));
        // Blanks sort apart by collation: compared as a sorted list.
        const auto stock = [&] {
            QStringList rows = DumpRows(db, kStockRows);
            rows.sort();
            return rows;
        };
        const StockUpdateResult r = UpdateStockFromCounts(db, StockUpdateWay(way));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.rows, 5);
        QCOMPARE(stock(), after);
        QVERIFY(UpdateStockFromCounts(db, StockUpdateWay(way)).ok);
        QCOMPARE(stock(), after);
    }

    // Way two writes no row that already holds its count (an update of P3 or
    // P5 fails here), a stock of NULL counted as NULL included, yet counts
    // every counted row; a stock of NULL counted as 4 is set.
    void unchangedRowsAreNotWritten_data()
    {
        QTest::addColumn<int>("kind");
        KindRows("way two");
    }
    void unchangedRowsAreNotWritten()
    {
        QFETCH(int, kind);
        DbGateway &db = dbs_.At(kind);
        QString error;
        QStringList setup = Reset(DbKind(kind), kUpdateFigures);
        setup << "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P5', 'A', 1, 1, NULL)"
              << "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P6', 'A', 2, 0, NULL)"
              << "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P3', 7, 'B')"
              << "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P5', NULL, 'A')"
              << "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES (' P6 ', 4, 'A ')";
        setup << test::FailTrigger(DbKind(kind), QStringLiteral("KC"), QStringLiteral("UPDATE"),
                                   QStringLiteral("NEW.条码 IN ('P3', 'P5')"));
        QVERIFY2(test::RunStatements(db, setup, &error), qPrintable(error));
        const StockUpdateResult r = UpdateStockFromCounts(db, StockUpdateWay::SetCounted);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.rows, 6);
        QCOMPARE(DumpRows(db, kStockRows), (QStringList{"P1|A|100|90|0", "P2|A|5|5|-2", "P3|B|7|0|7",
                                                        "P4|A|NULL|NULL|3", "P5|A|1|1|NULL", "P6|A|2|0|4"}));
    }

    // PostgreSQL: the connection goes at the update's COMMIT.  What the user
    // is told must be what is stored: "库存表没有任何改动" only when so.
    void updateWhoseCommitAnswerIsLost_data()
    {
        QTest::addColumn<bool>("reachesServer"); // the COMMIT gets to the server, which commits
        QTest::addColumn<bool>("serverAfter");   // the server can be asked afterwards
        QTest::newRow("committed, answer lost") << true << true;
        QTest::newRow("COMMIT never arrives") << false << true;
        QTest::newRow("committed, server out of reach after") << true << false;
    }
    void updateWhoseCommitAnswerIsLost()
    {
        QFETCH(bool, reachesServer);
        QFETCH(bool, serverAfter);
        if (!test::TestKinds().contains(DbKind::Mssql))
            QSKIP("PostgreSQL test server unavailable");
        DbGateway &direct = dbs_.At(int(DbKind::Mssql));
        QString error;
        QVERIFY2(test::RunStatements(direct, Reset(DbKind::Mssql, kUpdateFigures), &error), qPrintable(error));
        test::CommitCutProxy proxy(direct.Params().port);
        DbGateway desk;
        QVERIFY2(proxy.Open(desk, direct.Params(), &error), qPrintable(error));
        proxy.Arm(reachesServer, serverAfter);
        const StockUpdateResult r = UpdateStockFromCounts(desk, StockUpdateWay::SetCounted);
        QCOMPARE(proxy.cut.load(), 1);
        const QStringList updated = {"P1|A|100|90|0", "P2|A|5|5|-2", "P3|B|7|0|7", "P4|A|NULL|NULL|3"};
        QCOMPARE(DumpRows(direct, kStockRows), reachesServer ? updated : kStockBefore);
        QCOMPARE(r.ok, reachesServer && serverAfter);
        QCOMPARE(r.commitUnknown, reachesServer && !serverAfter);
        if (r.commitUnknown)
            QCOMPARE(r.error, CommitUnknownText());
    }
};

QTEST_GUILESS_MAIN(TestStocktakeFigures)
#include "test_stocktake_figures.moc"
