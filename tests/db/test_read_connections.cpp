// The read connections kept between the reads beside the event loop: one
// login for many reads, closed when idle or when asked (a restore, a login
// elsewhere) after the read under way, and a read that meets a dead kept
// connection tried once more on a fresh one.
#include "db/background_reader.h"
#include "db/read_connections.h"
#include "test_support.h"

#include <QtTest>
#include <atomic>
#include <thread>

using namespace vkt;

class ReadConnectionsTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init() { CloseReadConnections(); }
    void cleanup() { SetReadConnectionIdleMs(30000); }
    void kinds_data();
    void keptAndClosed_data() { kinds_data(); }
    void keptAndClosed();
    void closedWhenIdle_data() { kinds_data(); }
    void closedWhenIdle();
    void closeWaitsForTheRead_data() { kinds_data(); }
    void closeWaitsForTheRead();
    void replacedFileIsRead();
    void serverRestartBetweenReads();
    void cutShort_data() { kinds_data(); }
    void cutShort();
    void deepRead_data() { kinds_data(); }
    void deepRead();
    // Last: after the program's end no read gets a connection.
    void failedReadInSnapshotFreesItself();
    void endCutsReadsShort(); // the last: the program's end

  private:
    // The codes of STORE in key order, read beside; "error: ..." when refused.
    static QStringList Codes(const DbConnectParams &p, const QString &where = QStringLiteral("1 = 1"));
    test::FreshDatabases dbs_;
};

void ReadConnectionsTest::initTestCase()
{
    QString error;
    QVERIFY2(dbs_.Open(&error), qPrintable(error));
    for (const auto &[kind, db] : dbs_.All())
        QVERIFY(db->Exec("INSERT INTO STORE(仓库,地址) VALUES(?,?)", {"CK002", "b"}).Ok());
}

void ReadConnectionsTest::kinds_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows("store");
}

QStringList ReadConnectionsTest::Codes(const DbConnectParams &p, const QString &where)
{
    QStringList codes;
    QString error;
    if (!ReadEveryRow(p, {"SELECT 仓库 FROM STORE WHERE " + where + " ORDER BY 编号", {}},
                      [&](const QSqlQuery &q) {
                          codes << q.value(0).toString();
                          return true;
                      },
                      &error))
        return {"error: " + error};
    return codes;
}

// Reads one after another share one login, a count and totals included; a
// refused statement leaves the connection kept (no second try, no login);
// the close call closes it and the next read logs in again.
void ReadConnectionsTest::keptAndClosed()
{
    QFETCH(int, kind);
    const DbConnectParams p = dbs_.At(kind).Params();
    const QStringList both{"CK001", "CK002"};
    const quint64 logins = ReadConnectionLogins();
    QCOMPARE(Codes(p), both);
    QCOMPARE(Codes(p), both);
    QObject owner;
    BackgroundReader reader(&owner, {});
    reader.Start(1, p, {{"SELECT COUNT(*) FROM STORE", {}}});
    QVERIFY(reader.Wait(1));
    QVERIFY(Codes(p, "nosuch = 1").value(0).startsWith("error: "));
    QCOMPARE(Codes(p), both);
    QCOMPARE(ReadConnectionLogins(), logins + 1);
    QCOMPARE(OpenReadConnections(), 1);

    // What the GUI's connection writes, the kept one reads next time.
    QVERIFY(dbs_.At(kind).Exec("INSERT INTO STORE(仓库,地址) VALUES(?,?)", {"CK003", "c"}).Ok());
    QCOMPARE(Codes(p), (QStringList{"CK001", "CK002", "CK003"}));
    QVERIFY(dbs_.At(kind).Exec("DELETE FROM STORE WHERE 仓库 = ?", {"CK003"}).Ok());

    CloseReadConnections();
    QCOMPARE(OpenReadConnections(), 0);
    QCOMPARE(Codes(p), both);
    QCOMPARE(ReadConnectionLogins(), logins + 2);
}

void ReadConnectionsTest::closedWhenIdle()
{
    QFETCH(int, kind);
    const DbConnectParams p = dbs_.At(kind).Params();
    QCOMPARE(Codes(p).size(), 2);
    QCOMPARE(OpenReadConnections(), 1);
    SetReadConnectionIdleMs(20);
    QTRY_COMPARE(OpenReadConnections(), 0);
    const quint64 logins = ReadConnectionLogins();
    QCOMPARE(Codes(p).size(), 2);
    QCOMPARE(ReadConnectionLogins(), logins + 1);
}

// A close asked for while a read runs waits for it: the read gets all its
// rows.  A read meanwhile on another thread gets a connection of its own.
void ReadConnectionsTest::closeWaitsForTheRead()
{
    QFETCH(int, kind);
    const DbConnectParams p = dbs_.At(kind).Params();
    std::atomic<bool> inRead{false}, release{false}, closed{false};
    QStringList rows;
    bool ok = false;
    std::thread reading([&] {
        ok = ReadEveryRow(p, {"SELECT 仓库 FROM STORE ORDER BY 编号", {}}, [&](const QSqlQuery &q) {
            inRead = true;
            while (!release)
                std::this_thread::yield();
            rows << q.value(0).toString();
            return true;
        });
    });
    const auto joined = qScopeGuard([&] {
        release = true;
        if (reading.joinable())
            reading.join();
    });
    QTRY_VERIFY(inRead);
    QCOMPARE(Codes(p).size(), 2);
    QCOMPARE(OpenReadConnections(), 2);
    std::thread closing([&] {
        CloseReadConnections();
        closed = true;
    });
    const auto closeJoined = qScopeGuard([&] {
        release = true;
        if (closing.joinable())
            closing.join();
    });
    // The idle one goes at once; the busy one stays until its read is done.
    QTRY_COMPARE(OpenReadConnections(), 1);
    QVERIFY(!closed);
    release = true;
    reading.join();
    closing.join();
    QVERIFY(ok);
    QCOMPARE(rows, (QStringList{"CK001", "CK002"}));
    QCOMPARE(OpenReadConnections(), 0);
}

// A file put in place of the one a kept connection has open (a restore, a
// copy) is read, not the old one.
void ReadConnectionsTest::replacedFileIsRead()
{
    test::TempDataFolder folder;
    DbGateway live, other;
    QVERIFY(test::OpenSeededDatabase(live, DbKind::Access, folder.Path(), {}));
    QVERIFY(test::OpenSeededDatabase(other, DbKind::Access, folder.Path(),
                                     {"INSERT INTO STORE(仓库,地址) VALUES('NEW','n')"}));
    const DbConnectParams p = live.Params();
    QCOMPARE(Codes(p), QStringList{"CK001"});
    // As a restore does: every log merged into its file first.
    for (DbGateway *db : {&live, &other}) {
        QVERIFY(db->Exec("PRAGMA wal_checkpoint(TRUNCATE)").Ok());
        db->Close();
    }
    QVERIFY(QFile::remove(p.file));
    QVERIFY(QFile::rename(other.Params().file, p.file));
    QCOMPARE(Codes(p), (QStringList{"CK001", "NEW"}));
}

// The server restarted between two reads: the kept connection is dead, the
// read is run again on a new one and nothing is reported; a count too.
void ReadConnectionsTest::serverRestartBetweenReads()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL");
    DbGateway &db = dbs_.At(int(DbKind::Mssql));
    const DbConnectParams p = db.Params();
    test::PgServer &pg = test::SharedPgServer();
    QCOMPARE(Codes(p).size(), 2);
    quint64 logins = ReadConnectionLogins();
    QVERIFY(pg.Stop());
    QVERIFY(pg.Start());
    QCOMPARE(Codes(p).size(), 2);
    QCOMPARE(ReadConnectionLogins(), logins + 1);

    logins = ReadConnectionLogins();
    QVERIFY(pg.Stop());
    QVERIFY(pg.Start());
    QList<BackgroundAnswer> answers;
    QObject owner;
    BackgroundReader reader(&owner, [&](quint64, const QList<BackgroundAnswer> &a) { answers = a; });
    reader.Start(1, p, {{"SELECT COUNT(*) FROM STORE", {}}, {"SELECT MAX(仓库) FROM STORE", {}}});
    QVERIFY(reader.Wait(1));
    QCOMPARE(answers.size(), 2);
    QVERIFY2(answers.at(0).ok, qPrintable(answers.at(0).error));
    QCOMPARE(answers.at(0).row.value(0).toInt(), 2);
    QCOMPARE(answers.at(1).row.value(0).toString(), QString("CK002"));
    QCOMPARE(ReadConnectionLogins(), logins + 1);

    // A server that stays away is reported as before, after one more try.
    QVERIFY(pg.Stop());
    QVERIFY(Codes(p).value(0).startsWith("error: "));
    QVERIFY(pg.Start());
    QCOMPARE(Codes(p).size(), 2);
    QVERIFY(db.Reopen());
}

// A read that fails inside a snapshot's transaction on PostgreSQL (a cut
// short read aborts it) ends the transaction before its statement is let
// go: let go in the aborted transaction, the statement stayed prepared on
// the server and Qt said "Unable to free statement".  The kept connection
// serves the next reads, in a snapshot of their own.
void ReadConnectionsTest::failedReadInSnapshotFreesItself()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL");
    const DbConnectParams p = dbs_.At(int(DbKind::Mssql)).Params();
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        warnings << m;
    });
    const auto restored = qScopeGuard([&] { qInstallMessageHandler(before); });
    QString afterwards, statements;
    for (const bool everyRow : {false, true}) {
        QList<BackgroundAnswer> counts;
        QObject owner;
        BackgroundReader reader(&owner, [&](quint64, const QList<BackgroundAnswer> &a) { counts = a; });
        // The count and the figures in one snapshot, the first failing.
        reader.Start(1, p, {{"SELECT 1 / (COUNT(*) - COUNT(*)) FROM STORE", {0}}, {"SELECT COUNT(*) FROM STORE", {}}});
        QVERIFY(reader.Wait(1));
        QVERIFY(!counts.value(0).ok);
        ReadInOneSnapshot(p, [&](SnapshotReads &reads) {
            QString error;
            if (everyRow)
                QVERIFY(!reads.EveryRowThen({"SELECT 1 / (COUNT(*) - ?) FROM STORE", {2}}, [](const QSqlQuery &) {
                    return true;
                }, &error, nullptr));
            else
                QVERIFY(!reads.FirstRow({"SELECT 1 / (COUNT(*) - ?) FROM STORE", {2}}).ok);
            const BackgroundAnswer next = reads.FirstRow({"SELECT COUNT(*) FROM STORE", {}});
            afterwards = next.ok ? next.row.value(0).toString() : next.error;
            const BackgroundAnswer prepared = reads.FirstRow({"SELECT COUNT(*) FROM pg_prepared_statements", {}});
            statements = prepared.row.value(0).toString();
        });
        QCOMPARE(afterwards, QString("2"));
        QCOMPARE(statements, QString("1")); // itself
    }
    QVERIFY2(warnings.filter("Unable to free statement").isEmpty(), qPrintable(warnings.join(" | ")));
}

QTEST_GUILESS_MAIN(ReadConnectionsTest)

// A read no longer wanted is cut short while its statement runs: it fails
// (a statement that would run for minutes), is not tried again, and the
// kept connection serves the next read, outside any transaction (a
// snapshot left open would hold the database file's log back).  A read
// cancelled before it starts does not start.  A count job superseded by a
// newer one is cut short the same way.
void ReadConnectionsTest::cutShort()
{
    QFETCH(int, kind);
    const DbConnectParams p = dbs_.At(kind).Params();
    const bool pg = kind == int(DbKind::Mssql);
    const QString endless =
        pg ? QStringLiteral("SELECT COUNT(*) FROM generate_series(1, 2000000000) a")
           : QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 4000000000) "
                            "SELECT COUNT(*) FROM c");
    QCOMPARE(Codes(p), QStringList({"CK001", "CK002"})); // a kept connection
    const quint64 logins = ReadConnectionLogins();

    ReadCancel cancel;
    bool ok = true;
    QString error;
    std::thread reading([&] {
        ok = ReadEveryRowThen(
            p, {endless, {}}, [](const QSqlQuery &) { return true; }, &error, nullptr,
            {{"SELECT COUNT(*) FROM STORE", {}}}, {}, nullptr, &cancel);
    });
    // Its snapshot begun and the statement running: cut it then.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel.Cancel();
    reading.join();
    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    QCOMPARE(ReadConnectionLogins(), logins); // not run again on a fresh login

    // The same connection reads on, and sees a line committed since: no
    // snapshot of before the cut is left open on it.
    QVERIFY(dbs_.At(kind).Exec("INSERT INTO STORE(仓库,地址) VALUES(?,?)", {"CK003", "c"}).Ok());
    QCOMPARE(Codes(p), QStringList({"CK001", "CK002", "CK003"}));
    QCOMPARE(ReadConnectionLogins(), logins);
    QVERIFY(dbs_.At(kind).Exec("DELETE FROM STORE WHERE 仓库 = ?", {"CK003"}).Ok());

    // Cancelled before it starts: never run.
    ReadCancel early;
    early.Cancel();
    bool ran = false;
    QVERIFY(!ReadEveryRow(
        p, {"SELECT 仓库 FROM STORE", {}},
        [&](const QSqlQuery &) {
            ran = true;
            return true;
        },
        &error, nullptr, &early));
    QVERIFY(!ran);
    QCOMPARE(error, kReadCancelledText);

    // A count superseded by a newer job is cut short: the newer one's answer
    // comes without waiting for the endless one.
    QObject owner;
    BackgroundReader reader(&owner, {});
    reader.Start(1, p, {{endless, {}}});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reader.Start(2, p, {{"SELECT COUNT(*) FROM STORE", {}}});
    QVERIFY(reader.Wait(2));
    reader.Start(3, p, {{endless, {}}});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reader.Drop(); // and the reader's end waits for no endless statement
}

// A read deep into its rows is planned for reading them all (PostgreSQL
// without nested loops) within its own transaction: the kept connection
// plans as before afterwards, also after such a read was cut short.
void ReadConnectionsTest::deepRead()
{
    QFETCH(int, kind);
    const DbConnectParams p = dbs_.At(kind).Params();
    const bool pg = kind == int(DbKind::Mssql);
    const auto one = [&](const QString &sql, bool deep) {
        QString value, error;
        if (!ReadEveryRow(p, {sql, {}, deep},
                          [&](const QSqlQuery &q) {
                              value = q.value(0).toString();
                              return true;
                          },
                          &error))
            return QStringLiteral("error: ") + error;
        return value;
    };
    QCOMPARE(Codes(p), QStringList({"CK001", "CK002"})); // a kept connection
    const quint64 logins = ReadConnectionLogins();
    BackgroundRead deep{"SELECT 仓库 FROM STORE ORDER BY 编号 LIMIT 1 OFFSET 1", {}, true};
    QStringList codes;
    QVERIFY(ReadEveryRow(p, deep, [&](const QSqlQuery &q) {
        codes << q.value(0).toString();
        return true;
    }));
    QCOMPARE(codes, QStringList({"CK002"}));
    if (!pg)
        return;
    const QString setting = QStringLiteral("SELECT current_setting('enable_nestloop')");
    QCOMPARE(one(setting, true), QString("off"));
    QCOMPARE(one(setting, false), QString("on"));

    ReadCancel cancel;
    bool ok = true;
    std::thread reading([&] {
        ok = ReadEveryRow(
            p, {"SELECT COUNT(*) FROM generate_series(1, 2000000000) a", {}, true},
            [](const QSqlQuery &) { return true; }, nullptr, nullptr, &cancel);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel.Cancel();
    reading.join();
    QVERIFY(!ok);
    QCOMPARE(one(setting, false), QString("on"));
    QCOMPARE(Codes(p), QStringList({"CK001", "CK002"}));
    QCOMPARE(ReadConnectionLogins(), logins); // the same kept connection throughout
}

// The program's end does not wait for a read under way: one running for
// minutes (a new order's keys over millions of lines), with a cancel of its
// own or without, is cut short on either kind, and every connection closes.
void ReadConnectionsTest::endCutsReadsShort()
{
    struct Running {
        DbConnectParams params;
        bool own = false; // the read has a cancel of its own
        ReadCancel cancel;
        std::atomic<bool> done{false};
        bool ok = true;
        std::thread thread;
    };
    std::vector<std::unique_ptr<Running>> reads;
    for (const auto &[kind, db] : dbs_.All()) {
        const QString endless =
            kind == int(DbKind::Mssql)
                ? QStringLiteral("SELECT COUNT(*) FROM generate_series(1, 2000000000) a")
                : QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 4000000000) "
                                 "SELECT COUNT(*) FROM c");
        for (const bool own : {false, true}) {
            auto r = std::make_unique<Running>();
            r->params = db->Params();
            r->own = own;
            Running *at = r.get();
            r->thread = std::thread([at, endless] {
                at->ok = ReadEveryRow(at->params, {endless, {}}, [](const QSqlQuery &) { return true; }, nullptr,
                                      nullptr, at->own ? &at->cancel : nullptr);
                at->done = true;
            });
            reads.push_back(std::move(r));
        }
    }
    const auto joined = qScopeGuard([&] {
        for (auto &r : reads) {
            r->cancel.Cancel();
            if (r->thread.joinable())
                r->thread.join();
        }
    });
    QTRY_COMPARE(OpenReadConnections(), int(reads.size()));
    // Their statements running.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const auto &r : reads)
        QVERIFY(!r->done);

    std::atomic<bool> ended{false};
    std::thread ending([&] {
        EndReadConnections();
        ended = true;
    });
    const auto endJoined = qScopeGuard([&] {
        if (ending.joinable())
            ending.join();
    });
    QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);
    for (const auto &r : reads) {
        QTRY_VERIFY_WITH_TIMEOUT(r->done.load(), 120000);
        QVERIFY(!r->ok);
    }
    QCOMPARE(OpenReadConnections(), 0);
}

#include "test_read_connections.moc"
