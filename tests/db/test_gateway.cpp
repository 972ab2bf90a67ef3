#include "db/gateway.h"
#include "db/password_hash.h"
#include "db/schema.h"
#include "db/sqlite_checkpointer.h"
#include "db/wal_syncer.h"
#include "test_support.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>
#include <array>
#include <atomic>

using namespace vkt;

namespace {
// The serial numbers in ZC, in order: what the transactions left behind.
QStringList Serials(DbGateway &db)
{
    DbResult r = db.Exec("SELECT 序列号 FROM ZC ORDER BY 序列号");
    QStringList got;
    while (r.Next())
        got << r.Text("序列号");
    return got;
}

// The program's connection to a fresh database file (it holds the
// checkpointer thread) and a writer beside it whose log is counted from its
// commits; each row it writes fills a page of its own.
struct CountedWriter {
    QTemporaryDir here;
    DbGateway db;
    DbGateway side;
    DbConnectParams params;
    int row = 0;

    bool Open(QString *error)
    {
        if (!test::OpenFreshDatabase(db, DbKind::Access, here.path(), error))
            return false;
        params = db.Params();
        side.SetBeside(true);
        if (!side.Open(params, error))
            return false;
        constexpr qint64 kNever = qint64(1) << 40;
        return !side.CheckpointWhenLogOver(kNever); // from here on the hook counts
    }
    // A row at a time until the writer's own copy at limit finds the log
    // whole, so that the next write starts it afresh.  Tried until a deadline,
    // not a count: on a loaded machine the checkpointer thread's copies may
    // keep the writer's from the whole log for a while.
    bool CopyWhole(qint64 limit)
    {
        constexpr qint64 kNever = qint64(1) << 40;
        QDeadlineTimer deadline(60000);
        do {
            if (!Write(1))
                return false;
            // A read beside that held a copy back (the checkpointer's
            // connection still opening) leaves the copies to the checkpointer
            // thread until the log is under the limit again, which it never
            // is under a limit below a page: a look with a limit it is under
            // ends that, as the log's next start afresh would.
            side.CheckpointWhenLogOver(kNever);
            if (side.CheckpointWhenLogOver(limit))
                return true;
            // Copied at once (a limit below a page): a copy of the checkpointer
            // thread's under way kept this one from the whole log (every try,
            // on a loaded machine); it is let end.
            if (limit < 4096)
                SqliteCheckpointer::WaitForCopies(QFileInfo(params.file).absoluteFilePath(), std::chrono::seconds(2));
        } while (!deadline.hasExpired());
        return false;
    }
    bool Write(int rows)
    {
        const QString filler(3000, QLatin1Char('y'));
        DbTransaction tx(side);
        for (int i = 0; i < rows; ++i)
            if (!side.Exec("INSERT INTO ZC (序列号, 注册码) VALUES (?, ?)", {QString::number(row++), filler}).Ok())
                return false;
        return tx.Commit();
    }
};
} // namespace

class GatewayTest : public QObject {
    Q_OBJECT
private slots:
    void translate_data();
    void translate();
    void kinds_data();
    void freshSchema_data() { kinds_data(); }
    void freshSchema();
    void passwordHashCost();
    void literalValues_data() { kinds_data(); }
    void literalValues();
    void nestedTransactions_data() { kinds_data(); }
    void nestedTransactions();
    void savepoints_data() { kinds_data(); }
    void savepoints();
    void outcomeNumbers_data() { kinds_data(); }
    void outcomeNumbers();
    void whenDurable_data() { kinds_data(); }
    void whenDurable();
    void besideConnection();
    void syncsOverlapAndAnswerInOrder();
    void failedSyncFailsEveryLaterOne();
    void countedLogKeepsItsBackstop();
    void writerNearItsLimitIsLeftTheCopy();
    void smallBatchesAreCopiedUpToTheirLastFew();
    void copyAtTheLimitWaitsForTheCheckpointer();
    void logHeldBackByAReadIsCutInSteps();
    void keptStatementsFollowTheConnection_data() { kinds_data(); }
    void keptStatementsFollowTheConnection();
    void lockWaitThatFailsWhileFetching();
    void fewRowsReadWhole_data() { kinds_data(); }
    void fewRowsReadWhole();
    void textsStoredAsTheirUtf8();

private:
    QTemporaryDir dir_;
};

void GatewayTest::translate_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("top") << 0 << "SELECT TOP 1 编号 FROM RK" << "SELECT 编号 FROM RK LIMIT 1";
    QTest::newRow("top2 pg") << 1 << "SELECT TOP 2 客户编号 FROM CK" << "SELECT 客户编号 FROM CK LIMIT 2";
    QTest::newRow("brackets") << 0 << "ALTER TABLE [RK] ADD [编码] VARCHAR(50)" << "ALTER TABLE RK ADD 编码 VARCHAR(50)";
    QTest::newRow("identity sqlite") << 0 << "CREATE TABLE KH (编号 int IDENTITY (1,1) NOT NULL PRIMARY KEY, a TEXT)"
                                     << "CREATE TABLE KH (编号 INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT)";
    QTest::newRow("identity pg") << 1 << "ALTER TABLE [RK] ADD [编号] int IDENTITY (1,1) NOT NULL PRIMARY KEY"
                                 << "ALTER TABLE RK ADD 编号 SERIAL PRIMARY KEY";
    QTest::newRow("literal kept") << 0 << "INSERT INTO [STORE](仓库,地址) VALUES('[CK001]','x')"
                                  << "INSERT INTO STORE(仓库,地址) VALUES('[CK001]','x')";
}

void GatewayTest::translate()
{
    QFETCH(int, kind);
    QFETCH(QString, in);
    QFETCH(QString, out);
    auto d = SqlDialect::Create(kind ? DbKind::Mssql : DbKind::Access);
    QCOMPARE(d->Translate(in), out);
}

void GatewayTest::kinds_data()
{
    QTest::addColumn<int>("kind");
    for (DbKind k : test::TestKinds())
        QTest::newRow(qPrintable(DbKindName(k))) << int(k);
}

// PostgreSQL: the driver streams a query without values, so a locking read
// that cannot have one of its later rows fails while that row is fetched,
// not when it runs.  That failure is the gateway's as any other: counted as
// another writer's (work that is run again) and kept as the last error, not
// taken for "no such row".
void GatewayTest::lockWaitThatFailsWhileFetching()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL");
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    QVERIFY(db.Exec("INSERT INTO ZC (序列号) VALUES ('a'), ('held')").Ok());
    DbGateway holder;
    QVERIFY2(holder.Open(db.Params(), &error), qPrintable(error));
    DbTransaction held(holder);
    QVERIFY(holder.Exec("UPDATE ZC SET 注册码 = 'x' WHERE 序列号 = 'held'").Ok());
    QVERIFY(db.Exec("SET lock_timeout = 200").Ok());
    const quint64 transientBefore = db.TransientFailures();
    const quint64 failuresBefore = db.Failures();
    {
        DbTransaction tx(db);
        // Without values the driver streams a query row by row: 'a' comes,
        // then 'held' does not.
        DbResult r = db.Exec("SELECT 序列号 FROM ZC ORDER BY 序列号 FOR UPDATE");
        QVERIFY(r.Ok());
        QVERIFY(r.Next());
        QCOMPARE(r.Value(0).toString(), QStringLiteral("a"));
        QVERIFY(!r.Next());
        QVERIFY(!r.Ok());
        QCOMPARE(db.TransientFailures(), transientBefore + 1);
        QCOMPARE(db.Failures(), failuresBefore + 1);
        QVERIFY2(db.LastErrorText().contains("lock"), qPrintable(db.LastErrorText()));
    }
    held.Commit();
}

// New hashes cost what is set (the interactive cost by default), and a stored
// hash verifies whatever cost it was made with.
void GatewayTest::passwordHashCost()
{
    SetPasswordHashCost(DefaultPasswordHashCost());
    const QString real = HashPassword("604827");
    SetPasswordHashCost(LowestPasswordHashCost());
    const QString cheap = HashPassword("604827");
    QVERIFY2(real.startsWith("$argon2id$v=19$m=65536,t=2,p=1$"), qPrintable(real));
    QVERIFY2(cheap.startsWith("$argon2id$v=19$m=8,t=1,p=1$"), qPrintable(cheap));
    for (const QString &stored : {real, cheap}) {
        QVERIFY(LooksLikePasswordHash(stored));
        QVERIFY(VerifyPassword("604827", stored));
        QVERIFY(!VerifyPassword("604828", stored));
    }
    SetPasswordHashCost(DefaultPasswordHashCost());
    QVERIFY(VerifyPassword("604827", cheap));
    SetPasswordHashCost(LowestPasswordHashCost());
}

void GatewayTest::freshSchema()
{
    QFETCH(int, kind);
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), dir_.path(), &error), qPrintable(error));
    DbResult r = db.Exec("SELECT 仓库, 地址 FROM STORE");
    QVERIFY(r.Next());
    QCOMPARE(r.Text("仓库"), QString("CK001"));
    QCOMPARE(r.Text("地址"), QString(" "));
    QVERIFY(!r.Next());
    r = db.Exec("SELECT 员工编号, 密码 FROM YG");
    QVERIFY(r.Next());
    QCOMPARE(r.Text("员工编号"), QString("01"));
    QVERIFY(r.Text("密码") != "604827");
    QVERIFY(VerifyPassword("604827", r.Text("密码")));
    QVERIFY(!VerifyPassword("604828", r.Text("密码")));
    // Every table of the schema answers, with its identity key where it has one.
    for (const TableDef &t : SchemaTables())
        QVERIFY2(db.Exec(QStringLiteral("SELECT TOP 1 * FROM %1").arg(t.name)).Ok(), qPrintable(t.name));
    QVERIFY(db.Exec("INSERT INTO RK (条码, 入库数量) VALUES (?, ?)", {"a", 1.5}).Ok());
    QVERIFY(db.Exec("INSERT INTO RK (条码, 入库数量) VALUES (?, ?)", {"b", 2}).Ok());
    r = db.Exec("SELECT 编号 FROM RK ORDER BY 编号");
    QVERIFY(r.Next());
    QCOMPARE(r.Value(0).toInt(), 1);
    QVERIFY(r.Next());
    QCOMPARE(r.Value(0).toInt(), 2);
    // One stock row per product and warehouse.
    QVERIFY(db.Exec("INSERT INTO KC (条码, 仓库, 库存) VALUES ('p', 'w', 1)").Ok());
    QCOMPARE(db.Exec("INSERT INTO KC (条码, 仓库, 库存) VALUES ('p', 'w', 2)").number, kAdoStatementError);
}

void GatewayTest::literalValues()
{
    QFETCH(int, kind);
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), dir_.path(), &error), qPrintable(error));
    const QStringList values = {"O'Brien", "50%", "a_b", "a%", "ab", "aXb", "条码'--", "x\\y"};
    for (const QString &v : values)
        QVERIFY(db.Exec("INSERT INTO JBZL (条码, 名称) VALUES (?, ?)", {v, v + "!"}).Ok());
    for (const QString &v : values) {
        DbResult r = db.Exec("SELECT 条码, 名称 FROM JBZL WHERE 条码 = ?", {v});
        QVERIFY(r.Ok());
        QVERIFY(r.Next());
        QCOMPARE(r.Text("条码"), v);
        QCOMPARE(r.Text("名称"), v + "!");
        QVERIFY2(!r.Next(), qPrintable(v)); // matches only itself
    }
    // An exact match is case-sensitive.
    QVERIFY(db.Exec("INSERT INTO JBZL (条码) VALUES ('ABC')").Ok());
    DbResult r = db.Exec("SELECT COUNT(*) FROM JBZL WHERE 条码 = ?", {"abc"});
    QVERIFY(r.Next());
    QCOMPARE(r.Value(0).toInt(), 0);
}

void GatewayTest::nestedTransactions()
{
    QFETCH(int, kind);
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), dir_.path(), &error), qPrintable(error));
    {
        DbTransaction outer(db);
        QVERIFY(db.Exec("INSERT INTO ZC (序列号) VALUES ('a')").Ok());
        {
            DbTransaction inner(db);
            QVERIFY(db.Exec("INSERT INTO ZC (序列号) VALUES ('b')").Ok());
            // inner leaves without committing
        }
        QVERIFY(!outer.Commit()); // the whole thing rolls back
    }
    {
        DbTransaction outer(db);
        QVERIFY(db.Exec("INSERT INTO ZC (序列号) VALUES ('c')").Ok());
        {
            DbTransaction inner(db);
            QVERIFY(db.Exec("INSERT INTO ZC (序列号) VALUES ('d')").Ok());
            QVERIFY(inner.Commit());
        }
        QVERIFY(outer.Commit());
    }
    QCOMPARE(Serials(db), QStringList({"c", "d"}));
    QVERIFY(!db.InTransaction());
    // A statement failed and its caller went on (a locking read's failure
    // shows only when its rows are fetched).  PostgreSQL has ended the
    // transaction and takes the COMMIT as a rollback without an error: the
    // caller must not hear "committed".  SQLite undoes only the statement.
    {
        DbTransaction tx(db);
        QVERIFY(db.Exec("INSERT INTO ZC (序列号) VALUES ('e')").Ok());
        QVERIFY(!db.Exec("SELECT no_such_column FROM ZC").Ok());
        QCOMPARE(tx.Commit(), DbKind(kind) == DbKind::Access);
        // The failure that ended it is what the caller is told.
        if (DbKind(kind) == DbKind::Mssql)
            QVERIFY2(db.LastErrorText().contains("no_such_column"), qPrintable(db.LastErrorText()));
    }
    QVERIFY(!db.InTransaction());
    QCOMPARE(Serials(db), DbKind(kind) == DbKind::Access ? QStringList({"c", "d", "e"}) : QStringList({"c", "d"}));
}

void GatewayTest::savepoints()
{
    QFETCH(int, kind);
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), dir_.path(), &error), qPrintable(error));
    {
        DbTransaction outer(db);
        QVERIFY(db.Exec("INSERT INTO ZC (序列号) VALUES ('a')").Ok());
        {
            // A nested transaction that fails undoes only its savepoint.
            DbSavepoint sp(db);
            QVERIFY(sp.Active());
            {
                DbTransaction inner(db);
                QVERIFY(db.Exec("INSERT INTO ZC (序列号) VALUES ('b')").Ok());
                QVERIFY(!db.Exec("INSERT INTO nosuchtable VALUES (1)").Ok()); // PostgreSQL: the transaction is now aborted
            }
            QVERIFY(!sp.Release());
        }
        {
            DbSavepoint sp(db);
            QVERIFY(db.Exec("INSERT INTO ZC (序列号) VALUES ('c')").Ok());
            // left without Release: undone
        }
        {
            DbSavepoint sp(db);
            QVERIFY(db.Exec("INSERT INTO ZC (序列号) VALUES ('d')").Ok());
            QVERIFY(sp.Release());
        }
        {
            // Savepoints inside savepoints, one after another at each level.
            DbSavepoint sp(db);
            QVERIFY(db.Exec("INSERT INTO ZC (序列号) VALUES ('e')").Ok());
            {
                DbSavepoint inner(db);
                QVERIFY(db.Exec("INSERT INTO ZC (序列号) VALUES ('f')").Ok());
            }
            {
                DbSavepoint inner(db);
                QVERIFY(db.Exec("INSERT INTO ZC (序列号) VALUES ('g')").Ok());
                QVERIFY(inner.Release());
            }
            QVERIFY(sp.Release());
        }
        QVERIFY(outer.Commit());
    }
    QCOMPARE(Serials(db), QStringList({"a", "d", "e", "g"}));
    DbSavepoint outside(db); // no transaction: no savepoint
    QVERIFY(!outside.Active());
}

void GatewayTest::outcomeNumbers()
{
    QFETCH(int, kind);
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QList<int> numbers;
    QStringList sqls;
    connect(&db, &DbGateway::CommandCompleted, this, [&](int n, const QString &sql, const QString &) {
        numbers << n;
        sqls << sql;
    });
    db.Exec("SELECT * FROM RK");
    db.Exec("SELECT nosuchcolumn FROM RK");
    db.Close();
    db.Exec("SELECT * FROM RK");
    QCOMPARE(numbers, QList<int>({kAdoOk, kAdoStatementError, kAdoEFail}));
    QCOMPARE(sqls.at(1), QString("SELECT nosuchcolumn FROM RK"));
}

// Commits that skipped the disk wait are reported durable by the sync thread,
// in the order asked; where every commit waits, at once.
void GatewayTest::whenDurable()
{
    QFETCH(int, kind);
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QList<int> answered;
    {
        CommitWithoutDiskWait deferred(db);
        DbTransaction tx(db);
        QVERIFY(db.Exec("INSERT INTO ZC (序列号) VALUES ('x')").Ok());
        QVERIFY(tx.Commit());
    }
    for (int i = 0; i < 3; ++i)
        db.WhenDurable([&answered, i](bool ok) { answered << (ok ? i : -1); });
    if (DbKind(kind) == DbKind::Mssql) {
        QCOMPARE(answered, QList<int>({0, 1, 2}));
        return;
    }
    QVERIFY(db.Syncer());
    QVERIFY(answered.isEmpty()); // never inside the call
    QTRY_COMPARE(answered, QList<int>({0, 1, 2}));
    DbResult r = db.Exec("PRAGMA synchronous");
    QVERIFY(r.Next());
    QCOMPARE(r.Value(0).toInt(), 2); // FULL again after the deferred commit

    // A failing disk says so, and from then on nothing is confirmed, the
    // disk well again or not; a close answers what was asked before it.
    db.Syncer()->SetSyncFunction([](const QString &) { return false; });
    db.WhenDurable([&answered](bool ok) { answered << (ok ? 3 : -1); });
    QTRY_COMPARE(answered.size(), 4);
    QCOMPARE(answered.last(), -1);
    db.Syncer()->SetSyncFunction(&WalSyncer::SyncLog);
    db.WhenDurable([&answered](bool ok) { answered << (ok ? 4 : -1); });
    db.Close();
    QTRY_COMPARE(answered.size(), 5);
    QCOMPARE(answered.last(), -1);
}

// A commit asked for while a sync runs is not covered by that sync: a
// second one starts for it at once (at most WalSyncer::kMaxRunning at a
// time), and the sync that took a request answers it.  The answers keep the
// order asked: a sync answers only the requests it took (nothing asked after
// it started, nor those of an earlier sync still running, even when it ends
// first).  A failed sync fails its own requests and every one asked after
// them, even those a later sync had confirmed; one that began before it
// still answers for its own.
void GatewayTest::syncsOverlapAndAnswerInOrder()
{
    QCOMPARE(WalSyncer::kMaxRunning, 2);
    // Each sync waits for its gate: 1 says the disk has it, 2 says it failed.
    std::array<std::atomic<int>, 8> gate{};
    std::atomic<int> calls{0};
    // A check failing while a sync is held must not leave it waiting for
    // ever (the syncer's end joins it).
    auto release = [&] {
        for (auto &g : gate)
            g = 1;
    };
    auto gated = [&](const QString &) {
        const int i = calls++;
        while (gate[size_t(i)].load() == 0)
            QThread::msleep(1);
        return gate[size_t(i)].load() == 1;
    };
    QObject receiver;
    QList<int> answered; // the request's number, negative when not confirmed
    {
        WalSyncer syncer(dir_.filePath("overlap.db"), &receiver);
        syncer.SetSyncFunction(gated);
        const auto released = qScopeGuard(release);
        auto ask = [&](int n) { syncer.Request([&answered, n](bool ok) { answered << (ok ? n : -n); }); };

        // 1 is being synced when 2 is asked: 2 gets a sync of its own at
        // once.  That one ends first; 2 still waits behind 1, whose own sync
        // has not told yet.
        ask(1);
        QTRY_COMPARE(calls.load(), 1);
        ask(2);
        QTRY_COMPARE(calls.load(), 2);
        gate[1] = 1;
        QTest::qWait(30);
        QCOMPARE(answered, QList<int>{});
        gate[0] = 1;
        QTRY_COMPARE(answered, (QList<int>{1, 2}));

        // Two syncs running: 5 waits for one of them to end.  The first
        // one ends: it answers 3 alone, not 4, asked after it started.
        ask(3);
        QTRY_COMPARE(calls.load(), 3);
        ask(4);
        QTRY_COMPARE(calls.load(), 4);
        ask(5);
        QTest::qWait(30);
        QCOMPARE(calls.load(), 4);
        gate[2] = 1;
        QTRY_COMPARE(answered, (QList<int>{1, 2, 3}));
        QTRY_COMPARE(calls.load(), 5); // 5's own sync
        QTest::qWait(30);
        QCOMPARE(answered, (QList<int>{1, 2, 3}));

        // 5's sync fails while 4's still runs: 5 waits behind 4 and is not
        // confirmed; 4 is, by its own sync, which began before.
        gate[4] = 2;
        QTest::qWait(30);
        QCOMPARE(answered, (QList<int>{1, 2, 3}));
        gate[3] = 1;
        QTRY_COMPARE(answered, (QList<int>{1, 2, 3, 4, -5}));

        // Asked just before the end: answered before it stops, not
        // confirmed, and the disk is not asked.
        ask(6);
    }
    QCoreApplication::sendPostedEvents(&receiver);
    QCOMPARE(answered, (QList<int>{1, 2, 3, 4, -5, -6}));
    QCOMPARE(calls.load(), 5);

    // 2's sync, started later, ends well before 1's fails: 2 is not
    // confirmed by it (that write-back error was 1's sync's alone to see,
    // and 2's lines follow the lost ones in the log).
    answered.clear();
    calls = 0;
    for (auto &g : gate)
        g = 0;
    {
        WalSyncer syncer(dir_.filePath("overlap-later.db"), &receiver);
        syncer.SetSyncFunction(gated);
        const auto released = qScopeGuard(release);
        auto ask = [&](int n) { syncer.Request([&answered, n](bool ok) { answered << (ok ? n : -n); }); };
        ask(1);
        QTRY_COMPARE(calls.load(), 1);
        ask(2);
        QTRY_COMPARE(calls.load(), 2);
        gate[1] = 1;
        QTest::qWait(30);
        QCOMPARE(answered, QList<int>{});
        gate[0] = 2;
        QTRY_COMPARE(answered, (QList<int>{-1, -2}));
    }
}

// Linux reports a failed write-back once and marks those pages clean: a
// later sync of the log succeeds though the lines before are lost.  After
// one failed sync nothing written to that log is confirmed again, by this
// syncer, by another one on the same file or by a direct sync, while other
// files go on as before.
void GatewayTest::failedSyncFailsEveryLaterOne()
{
    const QString file = dir_.filePath("fails-once.db");
    const QString other = dir_.filePath("fails-never.db");
    for (const QString &log : {file + "-wal", other + "-wal"}) {
        QFile f(log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("frames");
    }
    QVERIFY(WalSyncer::SyncLog(file));
    std::atomic<int> calls{0};
    QObject receiver;
    QList<int> answered;
    {
        WalSyncer syncer(file, &receiver);
        // The first sync succeeds, the second fails, every later one would succeed.
        syncer.SetSyncFunction([&](const QString &f) { return calls++ != 1 && WalSyncer::SyncLog(f); });
        for (int n = 1; n <= 4; ++n) {
            syncer.Request([&answered, n](bool ok) { answered << (ok ? n : -n); });
            QTRY_COMPARE(answered.size(), n);
        }
        QCOMPARE(answered, (QList<int>{1, -2, -3, -4}));
        QCOMPARE(calls.load(), 2);
    }
    QVERIFY(WalSyncer::LogFailed(file));
    QVERIFY(!WalSyncer::SyncLog(file));
    {
        WalSyncer again(file, &receiver);
        again.Request([&answered](bool ok) { answered << (ok ? 5 : -5); });
        QTRY_COMPARE(answered.size(), 5);
        QCOMPARE(answered.last(), -5);
    }
    QVERIFY(!WalSyncer::LogFailed(other));
    QVERIFY(WalSyncer::SyncLog(other));
}

// A connection beside the program's own (the upload thread's) starts no sync
// thread of its own, may commit without the disk wait, and has its commits
// confirmed by the program's connection; once that one is closed, only a
// log still there confirms anything.
void GatewayTest::besideConnection()
{
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind::Access, dir_.path(), &error), qPrintable(error));
    DbGateway side;
    side.SetBeside(true);
    QVERIFY2(side.Open(db.Params(), &error), qPrintable(error));
    QVERIFY(!side.Syncer());
    {
        CommitWithoutDiskWait deferred(side);
        DbResult r = side.Exec("PRAGMA synchronous");
        QVERIFY(r.Next());
        QCOMPARE(r.Value(0).toInt(), 1);
        DbTransaction tx(side);
        QVERIFY(side.Exec("INSERT INTO ZC (序列号) VALUES ('x')").Ok());
        QVERIFY(tx.Commit());
    }
    DbResult r = side.Exec("PRAGMA synchronous");
    QVERIFY(r.Next());
    QCOMPARE(r.Value(0).toInt(), 2);
    QList<int> answered;
    db.WhenDurable([&answered](bool ok) { answered << (ok ? 1 : -1); });
    QTRY_COMPARE(answered, QList<int>{1});
    db.Close();
    db.WhenDurable([&answered](bool ok) { answered << (ok ? 2 : -1); });
    QCOMPARE(answered, (QList<int>{1, 2}));
    side.Close(); // the last connection: its log is copied back and removed
    db.WhenDurable([&answered](bool ok) { answered << (ok ? 3 : -1); });
    QCOMPARE(answered, (QList<int>{1, 2, -1}));
}

void GatewayTest::countedLogKeepsItsBackstop()
{
    DbConnectParams params;
    {
        DbGateway db;
        QString error;
        QVERIFY2(test::OpenFreshDatabase(db, DbKind::Access, dir_.path(), &error), qPrintable(error));
        params = db.Params();
    }
    DbGateway side;
    side.SetBeside(true);
    QString error;
    QVERIFY2(side.Open(params, &error), qPrintable(error));
    constexpr int kBackstop = 40;
    side.SetLogBackstopPages(kBackstop);
    constexpr qint64 kNever = qint64(1) << 40;
    QVERIFY(!side.CheckpointWhenLogOver(kNever)); // from here on the hook counts
    const QString filler(3000, QLatin1Char('y'));
    qint64 walMax = 0;
    for (int i = 0; i < 300; ++i) {
        DbTransaction tx(side);
        QVERIFY(side.Exec("INSERT INTO ZC (序列号, 注册码) VALUES (?, ?)", {QString::number(i), filler}).Ok());
        QVERIFY(tx.Commit());
        QVERIFY(!side.CheckpointWhenLogOver(kNever));
        walMax = std::max(walMax, QFileInfo(params.file + QStringLiteral("-wal")).size());
    }
    // Without the backstop the log holds every commit's frames: about 2 MB.
    qInfo("log at most %lld bytes", walMax);
    QVERIFY2(walMax < 3 * kBackstop * 4120, qPrintable(QString::number(walMax)));
}

// Near its limit the writer copies the log itself between two batches; a
// copy of the checkpointer thread running then would keep the log from
// starting afresh.  A batch of most of the limit is near it at once.
void GatewayTest::writerNearItsLimitIsLeftTheCopy()
{
    CountedWriter w;
    QString error;
    QVERIFY2(w.Open(&error), qPrintable(error));
    DbGateway &side = w.side;
    const DbConnectParams &params = w.params;
    auto write = [&w](int rows) { return w.Write(rows); };
    constexpr qint64 kLimit = 128 * 4120;
    // A copy of the timer's that started just before the writer asked, or a
    // machine too slow to look within the leave, shows a copy all the same:
    // the leave must hold in one of three tries.
    bool left = false;
    for (int attempt = 0; attempt < 3 && !left; ++attempt) {
        QVERIFY(w.CopyWhole(1));
        // A limit of one byte asked for a leave too: it lapses first.
        QTest::qWait(SqliteCheckpointer::kLeaveMs + 250);
        // One commit of about 115 pages: past three quarters of a 128-page limit.
        QVERIFY(write(110));
        QVERIFY(!side.CheckpointWhenLogOver(kLimit));
        QElapsedTimer asked;
        asked.start();
        const qint64 before = QFileInfo(params.file).size();
        // The rows live in the log until a copy brings them to the file; the
        // timer's turn (every 200 ms) comes at least once meanwhile.
        QTest::qWait(SqliteCheckpointer::kLeaveMs / 2);
        left = QFileInfo(params.file).size() == before && asked.elapsed() < SqliteCheckpointer::kLeaveMs - 50;
        QVERIFY(side.CheckpointWhenLogOver(1));
        QVERIFY(QFileInfo(params.file).size() > before);
    }
    QVERIFY(left);
    // A nudge is not left waiting: a long set's pages are copied at once.
    QVERIFY(write(110));
    QVERIFY(!side.CheckpointWhenLogOver(kLimit));
    const qint64 grown = QFileInfo(params.file).size();
    SqliteCheckpointer::Nudge(QFileInfo(params.file).absoluteFilePath());
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo(params.file).size() == grown && waited.elapsed() < 5000) {
        QVERIFY(!side.CheckpointWhenLogOver(kLimit)); // the writer still near its limit
        QTest::qWait(20);
    }
    QVERIFY(QFileInfo(params.file).size() > grown);
}

// Batches small next to the limit are copied by the checkpointer thread past
// three quarters of it too, up to the last few before the limit: the
// writer's own copy at the limit, which every terminal waits for, then
// copies only those.
void GatewayTest::smallBatchesAreCopiedUpToTheirLastFew()
{
    CountedWriter w;
    QString error;
    QVERIFY2(w.Open(&error), qPrintable(error));
    DbGateway &side = w.side;
    const DbConnectParams &params = w.params;
    // A row of its own page: the file grows by a page for each row copied.
    auto write = [&w] { return w.Write(1); };
    QVERIFY(w.CopyWhole(1));
    QTest::qWait(SqliteCheckpointer::kLeaveMs + 250); // the limit of one byte's leave lapses
    // A stream's batches come before a copy of the checkpointer's is whole,
    // so the log never starts afresh before its limit; here a reader that
    // looks after every batch keeps it from that (its snapshot is the last
    // batch's, so it holds nothing back from a copy).
    QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("small_batches_reader"));
    reader.setDatabaseName(params.file);
    QVERIFY(reader.open());
    auto look = [&reader] {
        QSqlQuery q(reader);
        q.exec(QStringLiteral("COMMIT")); // none open at the first look
        return q.exec(QStringLiteral("BEGIN")) && q.exec(QStringLiteral("SELECT COUNT(*) FROM ZC")) && q.next();
    };
    constexpr qint64 kLimit = 160 * 4120;
    int lastCopied = -1; // the batch after which the file last grew
    int batch = 0;
    bool restarted = false;
    for (; batch < 200 && !restarted; ++batch) {
        const qint64 before = QFileInfo(params.file).size();
        QVERIFY(write());
        QVERIFY(look());
        restarted = side.CheckpointWhenLogOver(kLimit);
        if (restarted)
            break;
        // A nudged copy comes within milliseconds; a left one not before the
        // leave lapses, which the next batch renews first.
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(params.file).size() == before && waited.elapsed() < SqliteCheckpointer::kLeaveMs / 4)
            QTest::qWait(5);
        if (QFileInfo(params.file).size() > before)
            lastCopied = batch;
    }
    {
        QSqlQuery(reader).exec(QStringLiteral("COMMIT"));
        reader.close();
    }
    reader = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("small_batches_reader"));
    QVERIFY(restarted);
    // A quarter of the limit was about 14 batches; the last few are about 4.
    const int leftToTheWriter = batch - lastCopied;
    qInfo("batches to the limit %d, the last %d left to the writer", batch, leftToTheWriter);
    QVERIFY2(lastCopied > 0 && leftToTheWriter <= 7, qPrintable(QString::number(leftToTheWriter)));
}

// The writer past its limit finds a copy of the checkpointer's running (a
// long set's nudge): it waits for it, and then copies the rest and starts
// the log afresh, rather than let it grow on.
void GatewayTest::copyAtTheLimitWaitsForTheCheckpointer()
{
    CountedWriter w;
    QString error;
    QVERIFY2(w.Open(&error), qPrintable(error));
    DbGateway &side = w.side;
    const DbConnectParams &params = w.params;
    // A copy of 600 pages with its syncs outlasts the program's 20 ms on a
    // slow disk: here it is the wait that is checked, not the disk.
    side.SetCopyWait(10000);
    auto write = [&w](int rows) { return w.Write(rows); };
    const QString absolute = QFileInfo(params.file).absoluteFilePath();
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A long set, its copy asked of the checkpointer.
        QVERIFY(write(600));
        const qint64 before = QFileInfo(params.file).size();
        SqliteCheckpointer::Nudge(absolute);
        // The copy has begun once the file grew (it is sized first).
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(params.file).size() == before && waited.elapsed() < 5000)
            QThread::usleep(100);
        QVERIFY(QFileInfo(params.file).size() > before);
        // One batch past the limit, while that copy runs: the writer's copy
        // must be whole at once.
        QVERIFY(write(1));
        QVERIFY(side.CheckpointWhenLogOver(1));
    }
}

// A read beside that keeps the log from starting afresh (the count of
// millions of lines) lets it grow far past its limit.  Once the read ends,
// the file is cut back a step at each start afresh, never at once: the cut
// of a gigabyte held one commit, and every terminal, for 0.65 s.
void GatewayTest::logHeldBackByAReadIsCutInSteps()
{
    CountedWriter w;
    QString error;
    QVERIFY2(w.Open(&error), qPrintable(error));
    DbGateway &side = w.side;
    const DbConnectParams &params = w.params;
    constexpr qint64 kLimit = 64 * 4120, kStep = 100 * 4120;
    side.SetLogCutStep(kStep);
    const auto logSize = [&params] { return QFileInfo(params.file + QStringLiteral("-wal")).size(); };
    QVERIFY(w.CopyWhole(kLimit));
    QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("held_back_reader"));
    reader.setDatabaseName(params.file);
    QVERIFY(reader.open());
    {
        QSqlQuery q(reader);
        QVERIFY(q.exec(QStringLiteral("BEGIN")) && q.exec(QStringLiteral("SELECT COUNT(*) FROM ZC")) && q.next());
        for (int i = 0; i < 600; ++i) {
            QVERIFY(w.Write(1));
            QVERIFY(!side.CheckpointWhenLogOver(kLimit));
        }
        q.finish();
        QVERIFY(q.exec(QStringLiteral("COMMIT")));
    }
    reader.close();
    reader = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("held_back_reader"));
    const qint64 grown = logSize();
    QVERIFY2(grown > 8 * kStep, qPrintable(QString::number(grown)));
    qint64 last = grown;
    int cuts = 0;
    for (int i = 0; i < 3000 && last > kLimit + kLimit / 4; ++i) {
        QVERIFY(w.Write(1));
        side.CheckpointWhenLogOver(kLimit);
        const qint64 now = logSize();
        // A step (its limit follows the file's growth a quarter step
        // behind), and the batch that made the cut.
        QVERIFY2(last - now <= kStep + kStep / 4 + 4 * 4120,
                 qPrintable(QStringLiteral("%1 -> %2 bytes in one commit").arg(last).arg(now)));
        cuts += now < last ? 1 : 0;
        last = now;
        QThread::usleep(500); // the checkpointer's copies run meanwhile
    }
    qInfo("log %lld bytes after the read, cut back in %d steps to %lld", grown, cuts, last);
    QVERIFY(last <= kLimit + kLimit / 4);
    QVERIFY(cuts >= 8);
}

// Writes keep their prepared statements: their counts and faults read as
// any statement's, and once the connection is opened again (a restore, a
// lost connection) none of the old connection's is used.
void GatewayTest::keptStatementsFollowTheConnection()
{
    QFETCH(int, kind);
    QTemporaryDir first, second;
    DbGateway db, other;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(other, DbKind(kind), second.path(), &error), qPrintable(error));
    const DbConnectParams otherParams = other.Params();
    other.Close();
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), first.path(), &error), qPrintable(error));
    const DbConnectParams firstParams = db.Params();
    const QString insert = "INSERT INTO JBZL (条码, 名称) VALUES (?, ?)";
    {
        for (const QString &code : {"K1", "K2", "K3"})
            QVERIFY(db.Exec(insert, {code, QString("名")}).Ok());
        DbResult changed = db.Exec("UPDATE JBZL SET 名称 = ? WHERE 条码 <> ?", {QString("新"), QString("K1")});
        QVERIFY(changed.Ok());
        QCOMPARE(changed.RowsAffected(), 2);
        QCOMPARE(db.Exec("UPDATE JBZL SET 名称 = ? WHERE 条码 = ?", {QString("x"), QString("none")}).RowsAffected(), 0);
        // A text with a NUL in it is stored without it, as through every path.
        QVERIFY(db.Exec(insert, {QString("K4"), QString("a") + QChar(0) + QString("b")}).Ok());
        DbResult stored = db.Exec("SELECT 名称 FROM JBZL WHERE 条码 = ?", {QString("K4")});
        QVERIFY(stored.Next());
        QCOMPARE(stored.Text("名称"), QString("ab"));
        // A refused write: the statement's fault, the connection fine.
        QVERIFY(db.Exec("CREATE UNIQUE INDEX test_jbzl_code ON JBZL (条码)").Ok());
        DbResult refused = db.Exec(insert, {QString("K1"), QString("again")});
        QCOMPARE(refused.number, kAdoStatementError);
        QVERIFY(!refused.errorText.isEmpty());
        QVERIFY(db.Exec(insert, {QString("K5"), QString("名")}).Ok());
    }

    // Another database behind the same gateway, as after a restore.
    QVERIFY2(db.Open(otherParams, &error), qPrintable(error));
    QVERIFY(db.Exec(insert, {QString("N1"), QString("名")}).Ok());
    QCOMPARE(db.Exec("UPDATE JBZL SET 名称 = ? WHERE 条码 <> ?", {QString("新"), QString("K1")}).RowsAffected(), 1);
    DbResult here = db.Exec("SELECT COUNT(*) FROM JBZL WHERE 条码 LIKE ?", {QString("K%")});
    QVERIFY(here.Next());
    QCOMPARE(here.Value(0).toInt(), 0);
    // Closed and opened again: the same statements run on the new connection.
    db.Close();
    QVERIFY2(db.Reopen(&error), qPrintable(error));
    QVERIFY(db.Exec(insert, {QString("N2"), QString("名")}).Ok());
    db.Close();
    QVERIFY2(db.Open(firstParams, &error), qPrintable(error));
    DbResult back = db.Exec("SELECT 条码 FROM JBZL WHERE 条码 LIKE ? ORDER BY 条码", {QString("%")});
    QStringList codes;
    while (back.Next())
        codes << back.Text("条码");
    QCOMPARE(codes, (QStringList{"K1", "K2", "K3", "K4", "K5"}));
    db.Close();
    QVERIFY2(other.Open(otherParams, &error), qPrintable(error));
    DbResult there = other.Exec("SELECT 条码 FROM JBZL WHERE 条码 LIKE ? ORDER BY 条码", {QString("%")});
    codes.clear();
    while (there.Next())
        codes << there.Text("条码");
    QCOMPARE(codes, (QStringList{"N1", "N2"}));
}

// A statement of few rows gives the rows, values and faults a query gives,
// read whole: a result left half read holds no snapshot of the file, so a
// later write on the same connection is not refused as stale (SQLite 517).
void GatewayTest::fewRowsReadWhole()
{
    QFETCH(int, kind);
    QTemporaryDir here;
    DbGateway db, side;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), here.path(), &error), qPrintable(error));
    QVERIFY2(side.Open(db.Params(), &error), qPrintable(error));
    const QString insert = "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES (?, ?, ?, ?, ?)";
    QVERIFY(db.Exec(insert, {QString("A"), QString("CK001"), 2.5, QVariant(QMetaType::fromType<double>()), -1}).Ok());
    QVERIFY(db.Exec(insert, {QString("B"), QString("仓二"), 1e-6, 3.0, 0.0}).Ok());
    QVERIFY(db.Exec(insert, {QString("C"), QString(""), 7, 0, 7}).Ok());
    const QString select = "SELECT 编号, 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC WHERE 条码 = ? OR 条码 = ? ORDER BY 条码";
    const QVariantList keys{QString("A"), QString("B")};
    // Each read to its end before the other runs (PostgreSQL reads a query row by row).
    auto rowsOf = [](DbResult r) {
        QStringList rows;
        while (r.Next()) {
            QString row;
            for (int c = 0; c < 6; ++c)
                row += QString("%1:%2:%3|").arg(r.Value(c).isNull()).arg(r.Value(c).toString()).arg(r.Value(c).toDouble());
            rows << row + r.Text("仓库") + QString::number(r.Number("库存"));
        }
        return rows;
    };
    DbResult few = db.ExecFew(select, keys);
    QVERIFY(few.Ok());
    const QStringList fewRows = rowsOf(std::move(few));
    DbResult query = db.Exec(select, keys);
    QVERIFY(query.Ok());
    const QStringList queryRows = rowsOf(std::move(query));
    QCOMPARE(fewRows.size(), 2);
    QCOMPARE(fewRows, queryRows);

    // Half read and still held: another connection commits, then this one writes.
    DbResult held = db.ExecFew("SELECT 条码 FROM KC ORDER BY 条码");
    QVERIFY(held.Next());
    QCOMPARE(held.Text("条码"), QString("A"));
    QVERIFY(side.Exec(insert, {QString("D"), QString("CK001"), 1, 0, 1}).Ok());
    DbResult write = db.Exec("UPDATE KC SET 库存 = 库存 + 1 WHERE 条码 = ?", {QString("C")});
    QVERIFY2(write.Ok(), qPrintable(write.errorText));
    QCOMPARE(write.RowsAffected(), 1);
    QVERIFY(held.Next());
    QCOMPARE(held.Text("条码"), QString("B"));

    // A fault reads as any statement's.
    DbResult refused = db.ExecFew("SELECT 没有 FROM KC WHERE 条码 = ?", {QString("A")});
    QCOMPARE(refused.number, kAdoStatementError);
    QVERIFY(!refused.errorText.isEmpty());
    QVERIFY(!refused.Next());

    // A row that fails after others came: the statement failed, no rows cut short.
    const QString third = DbKind(kind) == DbKind::Mssql
                              ? "SELECT 10 / (x - 3) FROM generate_series(1, 5) AS x"
                              : "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < 5) "
                                "SELECT CASE WHEN x = 3 THEN abs(-9223372036854775808) ELSE x END FROM s";
    DbResult cut = db.ExecFew(third);
    QCOMPARE(cut.number, kAdoStatementError);
    QVERIFY(!cut.errorText.isEmpty());
    QVERIFY(!cut.Next());
}

// Many texts bound in one statement are stored as the bytes of their UTF-8,
// each whole and in its place: CJK, a character beyond the basic plane, an
// unpaired surrogate (as Qt converts it), a NUL dropped, an empty text that
// stays empty (not NULL), and a text big enough to outgrow the buffer of the
// statement before.
void GatewayTest::textsStoredAsTheirUtf8()
{
    QTemporaryDir here;
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind::Access, here.path(), &error), qPrintable(error));
    const QChar high(0xD83D), low(0xDE00);
    const QStringList texts = {
        QString("plain"),
        QString("冰箱-海尔 BCD-215"),
        QString("a") + high + low + QString("b"),
        QString("x") + high,
        QString(low) + QString("y"),
        QString("a") + QChar(0) + QString("b") + QChar(0),
        // A NUL beside a surrogate: dropped, and a pair it split is whole again.
        QString(high) + QChar(0) + low,
        QString("a") + QChar(0) + high,
        QString(""),
        QString(200000, QChar(0x6D17)),
        QString("after the big one"),
    };
    QVERIFY(db.Exec("CREATE TABLE T (n INTEGER, t TEXT)").Ok());
    QStringList marks;
    QVariantList values;
    for (int i = 0; i < texts.size(); ++i) {
        marks << "(?, ?)";
        values << i << texts[i];
    }
    // Twice: the second time the buffer is the one the first left.
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(db.Exec("DELETE FROM T").Ok());
        QVERIFY(db.Exec("INSERT INTO T (n, t) VALUES " + marks.join(", "), values).Ok());
        DbResult r = db.Exec("SELECT n, t IS NULL, CAST(t AS BLOB) FROM T ORDER BY n");
        int n = 0;
        while (r.Next()) {
            QCOMPARE(r.Value(0).toInt(), n);
            QCOMPARE(r.Value(1).toInt(), 0);
            QCOMPARE(r.Value(2).toByteArray(), QString(texts[n]).remove(QChar(0)).toUtf8());
            ++n;
        }
        QCOMPARE(n, texts.size());
    }
}

QTEST_GUILESS_MAIN(GatewayTest)
#include "test_gateway.moc"
