// Desktop jobs that move two or more stock rows in one transaction against a
// writer that takes its rows in key order (an upload batch, a line set), on
// PostgreSQL.  The two are made to meet halfway: the other writer holds its
// first row, the desktop job starts and waits, then the other writer goes on
// to its next row.  Taken in one order, neither waits for the other in a
// circle: both commit, and the stock is the sum of both moves.
#include "documents/record_edit.h"
#include "stock/query_line_deletion.h"
#include "stock/stock_entry.h"
#include "test_support.h"

#include <QtTest>
#include <thread>

using namespace vkt;
using test::DumpRows;

namespace
{

enum class Job { DeleteTransfer, EditTransfer, EditInbound, EditOutbound, TransferEntry, StocktakeEntry };

const QString kStock = QStringLiteral("SELECT 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 条码, 仓库");
const QString kCounted = QStringLiteral("SELECT 条码, 仓库, 盘点库存 FROM PDTJ ORDER BY 条码, 仓库");

RecordEdit Edit(const QString &mode, qint64 key, const QString &warehouse, const QString &oldWarehouse, const QString &quantity,
                const QString &oldQuantity)
{
    RecordEdit e;
    e.mode = mode;
    e.employee = QStringLiteral("01");
    e.id = QString::number(key);
    e.code = QStringLiteral("P1");
    e.warehouse = warehouse;
    e.oldWarehouse = oldWarehouse;
    e.quantity = quantity;
    e.oldQuantity = oldQuantity;
    e.time = QStringLiteral("2026-12-14 10:00:00");
    return e;
}

// The job on a connection of its own, over the line of that key; its error,
// or empty when it committed.
QString RunJob(DbGateway &db, Job job, qint64 key)
{
    switch (job) {
    case Job::DeleteTransfer: {
        const LineDeleteResult r = DeleteTransferLine(db, key, {});
        return r.ok ? QString() : QStringLiteral("delete: ") + r.error;
    }
    case Job::EditTransfer:
    case Job::EditInbound:
    case Job::EditOutbound: {
        RecordEdit e;
        if (job == Job::EditTransfer) {
            // 3 moved from B to A becomes 5.
            e = Edit(kEditTransfer, key, QStringLiteral("B"), QStringLiteral("B"), QStringLiteral("5"), QStringLiteral("3"));
            e.target = e.oldTarget = QStringLiteral("A");
        } else if (job == Job::EditInbound) {
            e = Edit(kEditInbound, key, QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("4"), QStringLiteral("4"));
        } else {
            e = Edit(kEditOutbound, key, QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("2"));
            e.price = e.oldPrice = QStringLiteral("9");
            e.document = QStringLiteral("D1");
            e.costPrice = 5;
        }
        const RecordEditOutcome r = SaveRecordEdit(db, e);
        return r.saved ? QString() : QStringLiteral("edit: ") + r.warn;
    }
    case Job::TransferEntry:
    case Job::StocktakeEntry: {
        const bool transfer = job == Job::TransferEntry;
        StockEntryHeader h{QStringLiteral("D1"), QStringLiteral("A"), transfer ? QStringLiteral("B") : QString(),
                           QStringLiteral("01")};
        // The grid's rows out of key order.
        const QList<StockEntryRow> rows = {{1, QStringLiteral("P2"), QStringLiteral("1")},
                                           {2, QStringLiteral("P1"), QStringLiteral("1")}};
        StockEntryUi ui;
        ui.ask = [](const QString &) { return true; };
        ui.tell = [](const QString &) {};
        const EntryCommitResult r = CommitStockEntry(
            db, nullptr, transfer ? StockEntryKind::Transfer : StockEntryKind::Stocktake, h, rows, {}, ui,
            [] { return QDateTime(QDate(2026, 12, 14), QTime(10, 0)); });
        return r.outcome == EntryCommitOutcome::Posted ? QString() : QStringLiteral("entry: ") + r.error;
    }
    }
    return QStringLiteral("no job");
}

} // namespace

class TestStockRowLockOrder : public QObject
{
    Q_OBJECT
    test::FreshDatabases dbs_;

  private slots:
    void initTestCase()
    {
        if (!test::TestKinds().contains(DbKind::Mssql))
            QSKIP("no PostgreSQL");
        QString error;
        QVERIFY2(dbs_.Open(&error), qPrintable(error));
    }

    void desktopJobAgainstKeyOrder_data()
    {
        QTest::addColumn<int>("job");
        QTest::addColumn<QStringList>("seed");
        QTest::addColumn<QStringList>("other"); // its first row, then the rest
        QTest::addColumn<QString>("dump");
        QTest::addColumn<QStringList>("after");
        const QStringList stock = {
            "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'A', 10, 0, 10)",
            "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'B', 10, 0, 10)"};
        // An upload moves 1 of P1 from A to B, A first.
        const QStringList upload = {"UPDATE KC SET 库存 = 库存 - 1 WHERE 条码 = 'P1' AND 仓库 = 'A'",
                                    "UPDATE KC SET 库存 = 库存 + 1 WHERE 条码 = 'P1' AND 仓库 = 'B'"};
        const QString yk = QStringLiteral(
            "INSERT INTO YK (条码, 编码, 数量, 原仓库, 目的仓库, 移库单号, 员工编号) VALUES ('P1', 'P1', 3, 'B', 'A', 'D1', '01')");
        // Deleting "3 from B to A" gives B back 3, source first.
        QTest::newRow("transfer line deleted") << int(Job::DeleteTransfer) << (stock + QStringList{yk}) << upload
                                               << kStock << QStringList{"P1|A|10|0|6", "P1|B|10|0|14"};
        QTest::newRow("transfer line's quantity edited")
            << int(Job::EditTransfer) << (stock + QStringList{yk}) << upload << kStock
            << QStringList{"P1|A|10|0|11", "P1|B|10|0|9"};
        // The new warehouse first, then the old one.
        QTest::newRow("inbound line moved from A to B")
            << int(Job::EditInbound)
            << (stock + QStringList{"INSERT INTO RK (条码, 编码, 入库数量, 入库仓库, 入库单据, 员工编号) VALUES "
                                    "('P1', 'P1', 4, 'A', 'D1', '01')"})
            << upload << kStock << QStringList{"P1|A|6|0|5", "P1|B|14|0|15"};
        QTest::newRow("outbound line moved from A to B")
            << int(Job::EditOutbound)
            << (stock + QStringList{"INSERT INTO CK (条码, 编码, 出库数量, 售价, 出库仓库, 出库单据, 员工编号) VALUES "
                                    "('P1', 'P1', 2, 9, 'A', 'D1', '01')"})
            << upload << kStock << QStringList{"P1|A|10|-2|11", "P1|B|10|2|9"};
        // A document of two rows, P2 before P1, from A to B; the upload
        // moves P1 out of A and P2 into A.
        QTest::newRow("transfer entry, rows out of key order")
            << int(Job::TransferEntry)
            << (stock + QStringList{"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P2', 'A', 10, 0, 10)",
                                    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P2', 'B', 10, 0, 10)"})
            << QStringList{"UPDATE KC SET 库存 = 库存 - 1 WHERE 条码 = 'P1' AND 仓库 = 'A'",
                           "UPDATE KC SET 库存 = 库存 + 1 WHERE 条码 = 'P2' AND 仓库 = 'A'"}
            << kStock << QStringList{"P1|A|10|0|8", "P1|B|10|0|11", "P2|A|10|0|10", "P2|B|10|0|11"};
        QTest::newRow("stocktake entry, rows out of key order")
            << int(Job::StocktakeEntry)
            << QStringList{"INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 0, 'A')",
                           "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P2', 0, 'A')"}
            << QStringList{"UPDATE PDTJ SET 盘点库存 = 盘点库存 + 5 WHERE 条码 = 'P1' AND 仓库 = 'A'",
                           "UPDATE PDTJ SET 盘点库存 = 盘点库存 + 5 WHERE 条码 = 'P2' AND 仓库 = 'A'"}
            << kCounted << QStringList{"P1|A|6", "P2|A|6"};
    }
    void desktopJobAgainstKeyOrder()
    {
        QFETCH(int, job);
        QFETCH(QStringList, seed);
        QFETCH(QStringList, other);
        QFETCH(QString, dump);
        QFETCH(QStringList, after);
        DbGateway &db = dbs_.At(int(DbKind::Mssql));
        QString error;
        const QStringList reset = {"DELETE FROM KC", "DELETE FROM PDTJ", "DELETE FROM YK", "DELETE FROM RK",
                                   "DELETE FROM CK", "DELETE FROM PD", "DELETE FROM XSTJ"};
        QVERIFY2(test::RunStatements(db, reset + seed, &error), qPrintable(error));
        // The one line seeded, if any.
        const qint64 key = DumpRows(db, "SELECT (SELECT COALESCE(MAX(编号), 0) FROM YK) + (SELECT COALESCE(MAX(编号), "
                                        "0) FROM RK) + (SELECT COALESCE(MAX(编号), 0) FROM CK)")
                               .value(0)
                               .toLongLong();
        DbGateway writer;
        QVERIFY2(writer.Open(db.Params(), &error), qPrintable(error));
        QVERIFY2(test::RunStatements(writer, {"BEGIN", other.first()}, &error), qPrintable(error));
        QString jobError = QStringLiteral("not run");
        const DbConnectParams params = db.Params();
        std::thread desk([&] {
            DbGateway own;
            QString e;
            jobError = own.Open(params, &e) ? RunJob(own, Job(job), key) : e;
        });
        // The job waits for the writer's first row, then the writer goes on.
        QTRY_VERIFY_WITH_TIMEOUT(DumpRows(db, "SELECT COUNT(*) FROM pg_locks WHERE NOT granted").value(0).toInt() > 0,
                                 20000);
        QString writerError;
        const bool written = test::RunStatements(writer, other.mid(1) << "COMMIT", &writerError);
        if (!written)
            test::RunStatements(writer, {"ROLLBACK"});
        desk.join();
        QVERIFY2(written, qPrintable(writerError));
        QVERIFY2(jobError.isEmpty(), qPrintable(jobError));
        QCOMPARE(DumpRows(db, dump), after);
    }
};

QTEST_GUILESS_MAIN(TestStockRowLockOrder)
#include "test_stock_row_lock_order.moc"
