// The desktop's one-transaction jobs on PostgreSQL when another connection
// takes the same rows crosswise: PostgreSQL cancels the job to break the
// deadlock, and the job runs again and posts whole, once.  And the run-again
// rule itself: on which failures, how often, and what it keeps of a run.
#include "core/comm_log.h"
#include "db/gateway.h"
#include "documents/record_edit.h"
#include "documents/sales_entry.h"
#include "documents/transient_retry.h"
#include "stock/stock_entry.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QtTest>
#include <atomic>
#include <functional>
#include <thread>

using namespace vkt;

namespace
{

const QString kTime = QStringLiteral("2026-12-12 10:00:00");

QString Same(const QString &b)
{
    return b;
}

qint64 BackendPid(DbGateway &db)
{
    DbResult r = db.Exec(QStringLiteral("SELECT pg_backend_pid()"));
    return r.Ok() && r.Next() ? r.Value(0).toLongLong() : 0;
}

// Waits for a condition, not for a time: the deadline only ends a test that
// went wrong instead of hanging it.
bool WaitFor(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(60000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool Waiting(DbGateway &monitor, qint64 pid)
{
    DbResult r = monitor.Exec(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE pid = ? AND NOT granted"), {pid});
    return r.Ok() && r.Next() && r.Value(0).toInt() > 0;
}

// The rows a job takes in its order, first, middle and last, as another
// connection meets them: what locks the middle one, what writes the last one
// and then the first.
struct Crosswise {
    QString holdMiddle;
    QString otherLast;
    QString otherFirst;
};

// Runs job while a connection C holds the job's middle row, so that the job
// waits there holding its first; another connection B writes the job's last
// row and then waits for its first; C lets go, and the job, going on to its
// last row, closes the circle itself.  B does not look for deadlocks (a long
// deadlock_timeout), so PostgreSQL cancels the job, not B.  The job's failed
// statement waits until B has committed: a run again that came first would
// otherwise take its first row ahead of B and meet B crosswise once more.
void RunCrosswise(DbGateway &db, const Crosswise &c, const std::function<void()> &job, QStringList *errors)
{
    const DbConnectParams params = db.Params();
    const qint64 jobPid = BackendPid(db);
    std::atomic<qint64> otherPid{0};
    std::atomic<bool> otherHolds{false}, middleHeld{false}, go{false}, otherDone{false}, failed{false};
    QStringList otherErrors, holderErrors;
    std::thread other([&] {
        DbGateway b;
        auto fail = [&](const QString &what) {
            otherErrors << what + ": " + b.LastErrorText();
            failed = true;
            return false;
        };
        [&] {
            if (!b.Open(params))
                return fail("open");
            if (!b.Exec(QStringLiteral("SET deadlock_timeout = '10min'")).Ok())
                return fail("deadlock_timeout");
            otherPid = BackendPid(b);
            if (!b.Begin() || !b.Exec(c.otherLast).Ok())
                return fail("the last row");
            otherHolds = true;
            WaitFor([&] { return go || failed; });
            if (!b.Exec(c.otherFirst).Ok())
                return fail("the first row");
            return b.Commit() || fail("commit");
        }();
        if (b.InTransaction())
            b.Rollback();
        otherHolds = true;
        otherDone = true;
    });
    std::thread holder([&] {
        DbGateway h, monitor;
        auto fail = [&](const QString &what) {
            holderErrors << what;
            failed = true;
            return false;
        };
        [&] {
            if (!h.Open(params) || !monitor.Open(params))
                return fail("open");
            if (!h.Begin() || !h.Exec(c.holdMiddle).Ok())
                return fail("the middle row: " + h.LastErrorText());
            middleHeld = true;
            if (!WaitFor([&] { return failed || Waiting(monitor, jobPid); }))
                return fail("the job never waited for the middle row");
            go = true;
            if (!WaitFor([&] { return failed || (otherPid && Waiting(monitor, otherPid)); }))
                return fail("the other never waited for the job's first row");
            return true;
        }();
        go = true;
        if (h.InTransaction())
            h.Rollback();
        middleHeld = true;
    });
    const QMetaObject::Connection afterFailure =
        QObject::connect(&db, &DbGateway::CommandCompleted, [&](int, const QString &, const QString &errorText) {
            if (!errorText.isEmpty())
                WaitFor([&] { return otherDone || failed; });
        });
    if (WaitFor([&] { return (otherHolds && middleHeld) || failed; }) && !failed)
        job();
    else
        failed = true;
    QObject::disconnect(afterFailure);
    other.join();
    holder.join();
    *errors = otherErrors + holderErrors;
}

struct TableDump {
    QString sql;
    QStringList rows;
};

} // namespace

class DesktopDeadlockTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void jobRunsAgain_data();
    void jobRunsAgain();
    void runAgainRule_data();
    void runAgainRule();

  private:
    QTemporaryDir dir_;
};

void DesktopDeadlockTest::initTestCase()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL test server");
}

void DesktopDeadlockTest::jobRunsAgain_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<QString>("holdMiddle");
    QTest::addColumn<QString>("otherLast");
    QTest::addColumn<QString>("otherFirst");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("rows");

    // The job's rows in grid order P1, PX, P2; "an upload" books 10 on P2 and P1 in key order.
    auto kc = [](const QString &code, const QString &warehouse) {
        return QStringLiteral("INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('%1', '%2', 0, 0, 0)")
            .arg(code, warehouse);
    };
    auto hold = [](const QString &code, const QString &warehouse) {
        return QStringLiteral("UPDATE KC SET 库存 = 库存 WHERE 条码 = '%1' AND 仓库 = '%2'").arg(code, warehouse);
    };
    auto upload = [](const QString &code, const QString &warehouse) {
        return QStringLiteral("UPDATE KC SET 入库数量 = 入库数量 + 10, 库存 = 库存 + 10 WHERE 条码 = '%1' AND 仓库 = '%2'")
            .arg(code, warehouse);
    };
    const QStringList inW = {kc("P1", "W"), kc("PX", "W"), kc("P2", "W")};
    const QString stock = "SELECT 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 条码, 仓库";

    QTest::newRow("inbound entry") << "in" << inW << hold("PX", "W") << upload("P2", "W") << upload("P1", "W")
                                   << stock + "; SELECT 条码, 入库数量, 入库单据 FROM RK ORDER BY 条码"
                                   << QStringList{"P1|W|11|0|11", "P2|W|11|0|11", "PX|W|1|0|1",
                                                  "P1|1|D1", "P2|1|D1", "PX|1|D1"};
    QTest::newRow("outbound entry")
        << "out" << inW << hold("PX", "W") << upload("P2", "W") << upload("P1", "W")
        << stock + "; SELECT 条码, 出库数量, 售价 FROM CK ORDER BY 条码; SELECT 出库单据, 成本, 销售额, 利润 FROM XSTJ"
        << QStringList{"P1|W|10|1|9", "P2|W|10|1|9", "PX|W|0|1|-1", "P1|1|10", "P2|1|10", "PX|1|10", "D1|21|30|9"};
    // A transfer locks its stock rows in key order first: P1, P2, PX, each V then W.
    QTest::newRow("transfer commit")
        << "transfer" << inW + QStringList{kc("P1", "V"), kc("PX", "V"), kc("P2", "V")} << hold("P2", "V")
        << upload("PX", "V") << upload("P1", "W")
        << stock + "; SELECT 条码, 数量, 原仓库, 目的仓库 FROM YK ORDER BY 条码"
        << QStringList{"P1|V|0|0|1",   "P1|W|10|0|9",  "P2|V|0|0|1", "P2|W|0|0|-1", "PX|V|10|0|11",
                       "PX|W|0|0|-1",  "P1|1|W|V",     "P2|1|W|V",   "PX|1|W|V"};
    // The editor locks its line, then moves the new warehouse and the old.
    QTest::newRow("record editor, line to another warehouse")
        << "edit"
        << QStringList{"INSERT INTO RK (条码, 编码, 入库数量, 入库仓库, 入库单据, 员工编号) VALUES ('P1', 'P1', 5, 'W', 'D1', '01')",
                       "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'W', 5, 0, 5)", kc("P1", "V")}
        << hold("P1", "V") << upload("P1", "W") << "UPDATE RK SET 入库数量 = 入库数量 WHERE 条码 = 'P1'"
        << stock + "; SELECT 条码, 入库数量, 入库仓库 FROM RK"
        << QStringList{"P1|V|5|0|5", "P1|W|10|0|10", "P1|5|V"};
}

void DesktopDeadlockTest::jobRunsAgain()
{
    QFETCH(QString, job);
    QFETCH(QStringList, seed);
    QFETCH(QString, holdMiddle);
    QFETCH(QString, otherLast);
    QFETCH(QString, otherFirst);
    QFETCH(QString, query);
    QFETCH(QStringList, rows);
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenSeededDatabase(db, DbKind::Mssql, dir_.path(), seed), "seed");
    CommLog log;
    const quint64 transientBefore = db.TransientFailures();
    bool posted = false;
    QString jobError;
    auto run = [&] {
        if (job == "in") {
            const EntrySaveResult r = SaveInboundEntry(db, &log, {"D1", "W", "", "01"},
                                                       {{"", "P1", "", "", "1"}, {"", "PX", "", "", "1"}, {"", "P2", "", "", "1"}},
                                                       Same, kTime);
            posted = r.ok && r.linesPosted == 3;
            jobError = r.error;
        } else if (job == "out") {
            QList<EntryRow> grid = {{"", "P1", "", "10", "1", "7", ""}, {"", "PX", "", "10", "1", "7", ""},
                                    {"", "P2", "", "10", "1", "7", ""}};
            const EntrySaveResult r = SaveOutboundEntry(db, &log, {"D1", "W", "K1", "01"}, grid, Same, false, kTime);
            posted = r.ok && r.linesPosted == 3;
            jobError = r.error;
        } else if (job == "transfer") {
            StockEntryHeader header{"D1", "W", "V", "01"};
            const EntryCommitResult r = CommitStockEntry(db, &log, StockEntryKind::Transfer, header,
                                                         {{1, "P1", "1"}, {2, "PX", "1"}, {3, "P2", "1"}}, Same, {});
            posted = r.outcome == EntryCommitOutcome::Posted && r.lines == 3;
            jobError = r.error;
        } else {
            RecordEdit e;
            e.mode = kEditInbound;
            e.employee = "01";
            e.id = test::DumpRows(db, "SELECT 编号 FROM RK").value(0);
            e.code = "P1";
            e.oldWarehouse = "W";
            e.warehouse = "V";
            e.quantity = e.oldQuantity = "5";
            e.time = kTime;
            const RecordEditOutcome r = SaveRecordEdit(db, e);
            posted = r.saved;
            jobError = r.warn;
        }
    };
    QStringList errors;
    RunCrosswise(db, {holdMiddle, otherLast, otherFirst}, run, &errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    // Cancelled once, then posted whole.
    QCOMPARE(db.TransientFailures() - transientBefore, quint64(1));
    QVERIFY2(posted, qPrintable(jobError));
    QVERIFY(!db.InTransaction());
    QStringList got;
    for (const QString &sql : query.split("; "))
        got << test::DumpRows(db, sql);
    QCOMPARE(got, rows);
    QCOMPARE(log.Lines(), QStringList{});
}

void DesktopDeadlockTest::runAgainRule_data()
{
    QTest::addColumn<int>("transientRuns"); // runs that fail with a transient failure before one that does not
    QTest::addColumn<bool>("lastFails");     // that run fails too, on a plain error
    QTest::addColumn<bool>("inOuter");       // called inside an open transaction
    QTest::addColumn<int>("runs");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("posted at once") << 0 << false << false << 1 << true << QStringList{"run 1"};
    QTest::newRow("cancelled twice, then posted") << 2 << false << false << 3 << true << QStringList{"run 3"};
    QTest::newRow("cancelled every time: bounded") << 99 << false << false << kJobRuns << false
                                                   << QStringList{QString("run %1").arg(kJobRuns)};
    QTest::newRow("a plain failure is not run again") << 0 << true << false << 1 << false << QStringList{"run 1"};
    QTest::newRow("cancelled, then a plain failure") << 1 << true << false << 2 << false << QStringList{"run 2"};
    QTest::newRow("inside another transaction: not again") << 1 << false << true << 1 << false << QStringList{"run 1"};
}

void DesktopDeadlockTest::runAgainRule()
{
    QFETCH(int, transientRuns);
    QFETCH(bool, lastFails);
    QFETCH(bool, inOuter);
    QFETCH(int, runs);
    QFETCH(bool, ok);
    QFETCH(QStringList, log);
    DbGateway db;
    QVERIFY(test::OpenSeededDatabase(db, DbKind::Mssql, dir_.path(), {}));
    if (inOuter)
        QVERIFY(db.Begin());
    CommLog kept;
    int calls = 0;
    const bool result = RunAgainOnTransientFailure(db, &kept, [&](CommLog *runLog) {
        ++calls;
        runLog->Add(QString("run %1").arg(calls));
        DbTransaction tx(db);
        // What PostgreSQL answers a statement it cancelled for a deadlock.
        const QString raise = "DO $$ BEGIN RAISE EXCEPTION 'cancelled' USING ERRCODE = '%1'; END $$";
        if (calls <= transientRuns)
            return db.Exec(raise.arg("40P01")).Ok();
        if (lastFails)
            return db.Exec(raise.arg("22000")).Ok();
        return db.Exec("INSERT INTO XSTJ (出库单据, 成本) VALUES ('D1', 1)").Ok() && tx.Commit();
    });
    if (inOuter)
        db.Rollback();
    QCOMPARE(calls, runs);
    QCOMPARE(result, ok);
    QCOMPARE(kept.Lines(), log);
    QCOMPARE(test::DumpRows(db, "SELECT COUNT(*) FROM XSTJ"), QStringList{ok ? "1" : "0"});
}

QTEST_GUILESS_MAIN(DesktopDeadlockTest)
#include "test_desktop_deadlock.moc"
