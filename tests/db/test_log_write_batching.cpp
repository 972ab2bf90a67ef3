// The log's writes gathered into one call: a commit is in the file, for the
// other connections and for a sync of the log by file name, as soon as SQLite
// returns from it; nothing of a rolled-back transaction shows.
#include "db/connection_settings.h"
#include "db/gateway.h"
#include "db/log_write_batching.h"
#include "db/read_connections.h"
#include "db/wal_syncer.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <sqlite3.h>
#include <unistd.h>

using namespace vkt;

namespace {

struct Handle {
    sqlite3 *db = nullptr;
    ~Handle() { sqlite3_close_v2(db); }
};

bool Exec(sqlite3 *db, const QString &sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK)
        qWarning("%s: %s", qPrintable(sql), message ? message : "?");
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

qint64 Scalar(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    qint64 value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

// The frames in the log after the writer's last commit, as SQLite reports them.
int g_logFrames = 0;
int OnCommit(void *, sqlite3 *, const char *, int frames)
{
    g_logFrames = frames;
    return SQLITE_OK;
}

// A disk that fills up: while set, every write of the unix files fails as
// on a full disk (SQLite's own system-call hooks, beneath the batching).
std::atomic<bool> g_diskFull{false};
ssize_t FullPwrite(int fd, const void *data, size_t n, off_t at)
{
    if (g_diskFull) {
        errno = ENOSPC;
        return -1;
    }
    return ::pwrite(fd, data, n, at);
}
ssize_t FullWrite(int fd, const void *data, size_t n)
{
    if (g_diskFull) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, n);
}
struct DiskFull {
    DiskFull()
    {
        sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
        vfs->xSetSystemCall(vfs, "pwrite", reinterpret_cast<sqlite3_syscall_ptr>(FullPwrite));
        vfs->xSetSystemCall(vfs, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(FullPwrite));
        vfs->xSetSystemCall(vfs, "write", reinterpret_cast<sqlite3_syscall_ptr>(FullWrite));
    }
    ~DiskFull()
    {
        g_diskFull = false;
        sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
        for (const char *call : {"pwrite", "pwrite64", "write"})
            vfs->xSetSystemCall(vfs, call, nullptr);
    }
};

} // namespace

class LogWriteBatchingTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void commitsSeenAtOnce_data();
    void commitsSeenAtOnce();
    void commitFrameLeavesNothingBehind();
    void rolledBackFramesStayOutOfOthersCommits();
    void barrierWritesAWaitingCommit();
    void failedWritesLoseNothing_data();
    void failedWritesLoseNothing();
    void logWithoutPowerSafeOverwrite();
    void bufferWrittenBeforeTheFileIsUsed_data();
    void bufferWrittenBeforeTheFileIsUsed();
    void failedSyncOfSQLiteStopsConfirmations_data();
    void failedSyncOfSQLiteStopsConfirmations();

  private:
    bool OpenWriter();
    QTemporaryDir dir_;
    QString file_;
    QByteArray absolute_;
    Handle writer_;
    Handle other_;
};

void LogWriteBatchingTest::initTestCase()
{
    QVERIFY(InstallLogWriteBatching());
    QCOMPARE(QByteArray(sqlite3_vfs_find(nullptr)->zName), QByteArray("vkt_log_batching"));
}

void LogWriteBatchingTest::init()
{
    static int n = 0;
    file_ = dir_.filePath(QStringLiteral("log%1.db").arg(++n));
    absolute_ = QFileInfo(file_).absoluteFilePath().toUtf8();
    QVERIFY(OpenWriter());
    QCOMPARE(sqlite3_open(file_.toUtf8().constData(), &other_.db), SQLITE_OK);
}

void LogWriteBatchingTest::cleanup()
{
    CloseReadConnections();
    sqlite3_close_v2(other_.db);
    other_.db = nullptr;
    sqlite3_close_v2(writer_.db);
    writer_.db = nullptr;
}

// As the terminals' uploads write: WAL, synchronous=NORMAL, the log held to a
// size so that it starts afresh.
bool LogWriteBatchingTest::OpenWriter()
{
    if (sqlite3_open(file_.toUtf8().constData(), &writer_.db) != SQLITE_OK)
        return false;
    const bool ok = Exec(writer_.db, "PRAGMA journal_mode=WAL") && Exec(writer_.db, "PRAGMA synchronous=NORMAL")
        && Exec(writer_.db, "PRAGMA wal_autocheckpoint=0") && Exec(writer_.db, "PRAGMA journal_size_limit=65536")
        && Exec(writer_.db, "CREATE TABLE IF NOT EXISTS t(k INTEGER PRIMARY KEY, v BLOB)");
    // After the autocheckpoint setting, which takes the hook over.
    sqlite3_wal_hook(writer_.db, OnCommit, nullptr);
    return ok;
}

void LogWriteBatchingTest::commitsSeenAtOnce_data()
{
    QTest::addColumn<int>("rowBytes");
    QTest::addColumn<int>("rowsPerCommit");
    QTest::addColumn<int>("cachePages");
    // A line a commit, as the terminals send them.
    QTest::newRow("small commits") << 40 << 1 << 2000;
    // More than the page cache holds: SQLite writes frames before the commit,
    // and writes pages it changes again into the frames it already wrote
    // (then rewrites their checksums), all in this buffer.
    QTest::newRow("spilled sets") << 3000 << 60 << 10;
}

// Every commit is there for a second connection and a read connection as soon
// as it returns, across restarts of the log; a rolled-back transaction, spilled
// or not, never shows.
void LogWriteBatchingTest::commitsSeenAtOnce()
{
    QFETCH(int, rowBytes);
    QFETCH(int, rowsPerCommit);
    QFETCH(int, cachePages);
    QVERIFY(Exec(writer_.db, QStringLiteral("PRAGMA cache_size=%1").arg(cachePages)));
    const DbConnectParams params{DbKind::Access, file_};
    const LogWriteCounts before = LogWriteCountsNow();
    qint64 committed = 0;
    int restarts = 0;
    int lastFrames = 0;
    int key = 0;
    for (int round = 0; round < 60; ++round) {
        const bool rollBack = round % 7 == 3;
        QVERIFY(Exec(writer_.db, "BEGIN"));
        for (int i = 0; i < rowsPerCommit; ++i)
            QVERIFY(Exec(writer_.db, QStringLiteral("INSERT INTO t(k, v) VALUES(%1, zeroblob(%2))").arg(++key).arg(rowBytes)));
        if (rowsPerCommit > 1)
            // Back to pages written out already within this transaction.
            QVERIFY(Exec(writer_.db, QStringLiteral("UPDATE t SET v = randomblob(%1) WHERE k > %2").arg(rowBytes).arg(key - rowsPerCommit)));
        QVERIFY(Exec(writer_.db, rollBack ? "ROLLBACK" : "COMMIT"));
        if (!rollBack) {
            committed += rowsPerCommit;
            if (g_logFrames < lastFrames)
                ++restarts;
            lastFrames = g_logFrames;
        }
        QCOMPARE(BufferedLogBytes(absolute_.constData()), std::size_t(0));
        QCOMPARE(Scalar(other_.db, "SELECT COUNT(*) FROM t"), committed);
        if (round % 5 == 4) {
            qint64 read = -1;
            UseReadConnection(params, [&](QSqlDatabase *db, const SqlDialect &, const QString &) {
                QSqlQuery q(*db);
                if (q.exec(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(length(v)), 0) FROM t")) && q.next())
                    read = q.value(0).toLongLong() * 1000000 + q.value(1).toLongLong() / rowBytes;
                return false;
            });
            QCOMPARE(read, committed * 1000000 + committed);
        }
        if (round % 10 == 9)
            // Copied back by another connection: the writer's next commit starts the log afresh.
            QCOMPARE(Scalar(other_.db, "PRAGMA wal_checkpoint(PASSIVE)"), qint64(0));
    }
    QVERIFY2(restarts >= 3, qPrintable(QString::number(restarts)));
    QCOMPARE(Scalar(other_.db, "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), qint64(0));
    const LogWriteCounts after = LogWriteCountsNow();
    QCOMPARE(after.backstopFlushes, before.backstopFlushes);
    QVERIFY(after.writesMade - before.writesMade < after.writesAsked - before.writesAsked);
}

// The writer itself puts a commit's frames in the file: the flush at the end
// of the commit frame, not the barrier that publishes the commit.  Were
// SQLite to write a frame's header and page together, or the commit mark
// elsewhere, this fails.
void LogWriteBatchingTest::commitFrameLeavesNothingBehind()
{
    sqlite3_close_v2(other_.db); // no barrier from anyone else
    other_.db = nullptr;
    const qint64 pageSize = Scalar(writer_.db, "PRAGMA page_size");
    for (int i = 0; i < 20; ++i) {
        const LogWriteCounts before = LogWriteCountsNow();
        QVERIFY(Exec(writer_.db, QStringLiteral("INSERT INTO t(v) VALUES(zeroblob(%1))").arg(i * 300)));
        const LogWriteCounts after = LogWriteCountsNow();
        QCOMPARE(after.commitFlushes - before.commitFlushes, quint64(1));
        QCOMPARE(after.backstopFlushes, before.backstopFlushes);
        // The header and page of every frame in one write; the first commit
        // of a fresh log writes the log's header first, and syncs it.
        QVERIFY(after.writesAsked - before.writesAsked >= 2);
        QVERIFY(after.writesMade - before.writesMade <= (i == 0 ? 2u : 1u));
        QCOMPARE(BufferedLogBytes(absolute_.constData()), std::size_t(0));
        // In the file itself, as another program or a sync by name sees it.
        QCOMPARE(QFileInfo(file_ + QStringLiteral("-wal")).size(), 32 + g_logFrames * (24 + pageSize));
    }
}

// Frames a rolled-back transaction left in its connection's buffer are
// gone when it gives up the write lock: written later, they would land on
// the frames another connection committed in their place.
void LogWriteBatchingTest::rolledBackFramesStayOutOfOthersCommits()
{
    QVERIFY(Exec(writer_.db, "PRAGMA cache_size=10"));
    QVERIFY(Exec(other_.db, "PRAGMA synchronous=NORMAL"));
    for (int round = 0; round < 3; ++round) {
        // An empty log: the rollback then reads nothing from it (which
        // would write the buffer out while the lock is still held).
        QCOMPARE(Scalar(other_.db, "PRAGMA wal_checkpoint(TRUNCATE)"), qint64(0));
        QVERIFY(Exec(writer_.db, "BEGIN"));
        QVERIFY(Exec(writer_.db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                                 "INSERT INTO t(v) SELECT randomblob(3000) FROM n"));
        QVERIFY(BufferedLogBytes(absolute_.constData()) > 0); // spilled, part of it still here
        QVERIFY(Exec(writer_.db, "ROLLBACK"));
        QCOMPARE(BufferedLogBytes(absolute_.constData()), std::size_t(0));
        // The other connection commits over the same part of the log.
        for (int i = 0; i < 40; ++i)
            QVERIFY(Exec(other_.db, QStringLiteral("INSERT INTO t(k, v) VALUES(%1, zeroblob(2000))").arg(100000 * (round + 1) + i)));
        // The first connection reads (its log file is read) and writes again.
        QCOMPARE(Scalar(writer_.db, "SELECT COUNT(*) FROM t"), qint64(40 * (round + 1)));
        QVERIFY(Exec(writer_.db, "INSERT INTO t(v) VALUES(zeroblob(10))"));
        QVERIFY(Exec(writer_.db, "DELETE FROM t WHERE length(v) = 10"));
    }
    Handle fresh;
    QCOMPARE(sqlite3_open(file_.toUtf8().constData(), &fresh.db), SQLITE_OK);
    QCOMPARE(Scalar(fresh.db, "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), qint64(0));
    QCOMPARE(Scalar(fresh.db, "SELECT COUNT(*) FROM t WHERE length(v) = 2000"), qint64(120));
}

// The backstop: a commit frame's header left in one connection's buffer goes
// to the file when another connection on the database passes a barrier, as
// a reader does before it reads the log's index.
void LogWriteBatchingTest::barrierWritesAWaitingCommit()
{
    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    const QByteArray main = QFileInfo(dir_.filePath(QStringLiteral("barrier.db"))).absoluteFilePath().toUtf8();
    const QByteArray log = main + "-wal";
    QByteArray logSpace(vfs->szOsFile, '\0'), mainSpace(vfs->szOsFile, '\0');
    auto *logFile = reinterpret_cast<sqlite3_file *>(logSpace.data());
    auto *mainFile = reinterpret_cast<sqlite3_file *>(mainSpace.data());
    // Both names stay where SQLite would keep them: the VFS holds on to them.
    int out = 0;
    QCOMPARE(vfs->xOpen(vfs, main.constData(), mainFile, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &out), SQLITE_OK);
    QCOMPARE(vfs->xOpen(vfs, log.constData(), logFile, SQLITE_OPEN_WAL | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &out), SQLITE_OK);
    // A frame without the commit mark may wait: a barrier leaves it.
    const unsigned char plain[24] = {0, 0, 0, 2};
    QCOMPARE(logFile->pMethods->xWrite(logFile, plain, 24, 32), SQLITE_OK);
    const LogWriteCounts before = LogWriteCountsNow();
    mainFile->pMethods->xShmBarrier(mainFile);
    QCOMPARE(LogWriteCountsNow().backstopFlushes, before.backstopFlushes);
    QCOMPARE(BufferedLogBytes(main.constData()), std::size_t(24));
    // The header of a commit frame (page 1, one page), no page after it yet.
    const unsigned char commit[24] = {0, 0, 0, 1, 0, 0, 0, 1};
    QCOMPARE(logFile->pMethods->xWrite(logFile, commit, 24, 32 + 24), SQLITE_OK);
    QCOMPARE(BufferedLogBytes(main.constData()), std::size_t(48));
    QCOMPARE(QFileInfo(QString::fromUtf8(log)).size(), 0);
    mainFile->pMethods->xShmBarrier(mainFile);
    QCOMPARE(LogWriteCountsNow().backstopFlushes - before.backstopFlushes, quint64(1));
    QCOMPARE(BufferedLogBytes(main.constData()), std::size_t(0));
    QCOMPARE(QFileInfo(QString::fromUtf8(log)).size(), 32 + 48);
    QCOMPARE(logFile->pMethods->xClose(logFile), SQLITE_OK);
    QCOMPARE(mainFile->pMethods->xClose(mainFile), SQLITE_OK);
}

void LogWriteBatchingTest::failedWritesLoseNothing_data()
{
    QTest::addColumn<bool>("failCommit");
    // A statement whose read of the log fails on a full disk is undone
    // alone; the transaction goes on, and the frames it had in the buffer
    // must still reach the file when it commits.
    QTest::newRow("a statement fails, the transaction commits") << false;
    // The commit's own write fails: SQLite undoes the transaction, and
    // nothing of it may turn up in the file later.
    QTest::newRow("the commit fails") << true;
}

void LogWriteBatchingTest::failedWritesLoseNothing()
{
    QFETCH(bool, failCommit);
    DiskFull disk;
    QVERIFY(Exec(writer_.db, "PRAGMA cache_size=5"));
    QVERIFY(Exec(writer_.db, "INSERT INTO t(k, v) VALUES(0, zeroblob(10))"));
    QVERIFY(Exec(writer_.db, "BEGIN"));
    QVERIFY(Exec(writer_.db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                             "INSERT INTO t(k, v) SELECT i, randomblob(3000) FROM n"));
    QVERIFY(BufferedLogBytes(absolute_.constData()) > 0); // spilled, part of it still here
    g_diskFull = true;
    if (failCommit) {
        QVERIFY(!Exec(writer_.db, "COMMIT"));
        g_diskFull = false;
        if (!sqlite3_get_autocommit(writer_.db))
            QVERIFY(Exec(writer_.db, "ROLLBACK"));
    } else {
        QVERIFY(!Exec(writer_.db, "INSERT INTO t(k, v) SELECT k + 1000, v FROM t"));
        g_diskFull = false;
        QVERIFY2(!sqlite3_get_autocommit(writer_.db), "SQLite gave the transaction up: the case is not reached");
        QVERIFY(Exec(writer_.db, "COMMIT"));
    }
    QCOMPARE(BufferedLogBytes(absolute_.constData()), std::size_t(0));
    const qint64 rows = failCommit ? 1 : 41;
    QCOMPARE(Scalar(other_.db, "SELECT COUNT(*) FROM t"), rows);
    QCOMPARE(Scalar(other_.db, "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), qint64(0));
    // The writer goes on over the same part of the log.
    QVERIFY(Exec(writer_.db, "INSERT INTO t(k, v) VALUES(500, randomblob(3000))"));
    cleanup();
    Handle fresh;
    QCOMPARE(sqlite3_open(file_.toUtf8().constData(), &fresh.db), SQLITE_OK);
    QCOMPARE(Scalar(fresh.db, "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), qint64(0));
    QCOMPARE(Scalar(fresh.db, "SELECT COUNT(*) FROM t"), rows + 1);
}

// A database opened without power-safe overwrite pads every commit to a
// sector and splits the write across it: its log is written as SQLite asks,
// and every commit is whole for the others.
void LogWriteBatchingTest::logWithoutPowerSafeOverwrite()
{
    cleanup();
    const QByteArray uri = "file:" + absolute_ + "?psow=0";
    QCOMPARE(sqlite3_open_v2(uri.constData(), &writer_.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr),
             SQLITE_OK);
    QVERIFY(Exec(writer_.db, "PRAGMA journal_mode=WAL") && Exec(writer_.db, "PRAGMA synchronous=FULL")
            && Exec(writer_.db, "PRAGMA wal_autocheckpoint=0") && Exec(writer_.db, "CREATE TABLE IF NOT EXISTS t(k INTEGER PRIMARY KEY, v BLOB)"));
    QCOMPARE(sqlite3_open(file_.toUtf8().constData(), &other_.db), SQLITE_OK);
    for (int i = 1; i <= 6; ++i) {
        QVERIFY(Exec(writer_.db, QStringLiteral("INSERT INTO t(k, v) VALUES(%1, randomblob(100))").arg(i)));
        QCOMPARE(BufferedLogBytes(absolute_.constData()), std::size_t(0));
        QCOMPARE(Scalar(other_.db, "SELECT COUNT(*) FROM t"), qint64(i));
    }
    QCOMPARE(Scalar(other_.db, "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), qint64(0));
}

void LogWriteBatchingTest::bufferWrittenBeforeTheFileIsUsed_data()
{
    QTest::addColumn<QString>("use");
    // A fresh log's header must be on the disk before its frames count.
    QTest::newRow("sync") << QStringLiteral("sync");
    QTest::newRow("size") << QStringLiteral("size");
    QTest::newRow("read") << QStringLiteral("read");
    // Cut back after the buffer's frames: written later they would lengthen it again.
    QTest::newRow("truncate") << QStringLiteral("truncate");
}

// A frame without the commit mark waits in the buffer; whatever SQLite next
// asks of the file itself finds it there.
void LogWriteBatchingTest::bufferWrittenBeforeTheFileIsUsed()
{
    QFETCH(QString, use);
    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    const QByteArray main = QFileInfo(dir_.filePath(QStringLiteral("use_%1.db").arg(use))).absoluteFilePath().toUtf8();
    const QByteArray log = main + "-wal";
    QByteArray logSpace(vfs->szOsFile, '\0');
    auto *logFile = reinterpret_cast<sqlite3_file *>(logSpace.data());
    QFile database(QString::fromUtf8(main)); // the log takes its permissions
    QVERIFY(database.open(QIODevice::WriteOnly));
    database.close();
    int out = 0;
    QCOMPARE(vfs->xOpen(vfs, log.constData(), logFile, SQLITE_OPEN_WAL | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &out), SQLITE_OK);
    const QByteArray header(32, 'h');
    const unsigned char plain[24] = {0, 0, 0, 2};
    const QByteArray page(4096, 'p');
    QCOMPARE(logFile->pMethods->xWrite(logFile, header.constData(), 32, 0), SQLITE_OK);
    QCOMPARE(logFile->pMethods->xWrite(logFile, plain, 24, 32), SQLITE_OK);
    QCOMPARE(logFile->pMethods->xWrite(logFile, page.constData(), 4096, 56), SQLITE_OK);
    QCOMPARE(BufferedLogBytes(main.constData()), std::size_t(32 + 24 + 4096));
    qint64 expected = 32 + 24 + 4096;
    if (use == QLatin1String("sync")) {
        QCOMPARE(logFile->pMethods->xSync(logFile, SQLITE_SYNC_NORMAL), SQLITE_OK);
    } else if (use == QLatin1String("size")) {
        sqlite3_int64 size = 0;
        QCOMPARE(logFile->pMethods->xFileSize(logFile, &size), SQLITE_OK);
        QCOMPARE(size, expected);
    } else if (use == QLatin1String("read")) {
        char back[4] = {};
        QCOMPARE(logFile->pMethods->xRead(logFile, back, 4, 56), SQLITE_OK);
        QCOMPARE(QByteArray(back, 4), QByteArray("pppp"));
    } else {
        QCOMPARE(logFile->pMethods->xTruncate(logFile, 32), SQLITE_OK);
        expected = 32;
    }
    QCOMPARE(BufferedLogBytes(main.constData()), std::size_t(0));
    QCOMPARE(QFileInfo(QString::fromUtf8(log)).size(), expected);
    QCOMPARE(logFile->pMethods->xClose(logFile), SQLITE_OK);
    QCOMPARE(QFileInfo(QString::fromUtf8(log)).size(), expected);
}


void LogWriteBatchingTest::failedSyncOfSQLiteStopsConfirmations_data()
{
    QTest::addColumn<bool>("powerSafe");
    QTest::newRow("log written in batches") << true;
    QTest::newRow("log written as SQLite asks") << false;
}

// A commit that waits for the disk, and whose sync of the log fails: the
// kernel told SQLite, once, and marked the lost pages clean.  Our own sync of
// that log for the terminals' answers would succeed afterwards, and confirm
// uploads committed before it whose frames never reached the disk: it must
// fail from then on, as after a failed sync of our own.
void LogWriteBatchingTest::failedSyncOfSQLiteStopsConfirmations()
{
    QFETCH(bool, powerSafe);
    cleanup();
    const QByteArray uri = "file:" + absolute_ + (powerSafe ? "" : "?psow=0");
    QCOMPARE(sqlite3_open_v2(uri.constData(), &writer_.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                             nullptr),
             SQLITE_OK);
    QVERIFY(Exec(writer_.db, "PRAGMA journal_mode=WAL") && Exec(writer_.db, "PRAGMA synchronous=NORMAL") &&
            Exec(writer_.db, "CREATE TABLE IF NOT EXISTS t(k INTEGER PRIMARY KEY, v BLOB)"));
    // An upload's commit, not yet on the disk; then the desktop's, which waits.
    QVERIFY(Exec(writer_.db, "INSERT INTO t(k, v) VALUES(1, randomblob(100))"));
    QVERIFY(WalSyncer::SyncLog(file_));
    QVERIFY(Exec(writer_.db, "PRAGMA synchronous=FULL"));
    FailLogSyncsForTests(1);
    QVERIFY(!Exec(writer_.db, "INSERT INTO t(k, v) VALUES(2, randomblob(100))"));
    FailLogSyncsForTests(0);
    QVERIFY(WalSyncer::LogFailed(file_));
    QVERIFY(!WalSyncer::SyncLog(file_));
    // Another database's log is still confirmed.
    const QString other = dir_.filePath(QStringLiteral("other%1.db").arg(powerSafe));
    Handle second;
    QCOMPARE(sqlite3_open(other.toUtf8().constData(), &second.db), SQLITE_OK);
    QVERIFY(Exec(second.db, "PRAGMA journal_mode=WAL") && Exec(second.db, "CREATE TABLE t(k INTEGER)") &&
            Exec(second.db, "INSERT INTO t VALUES(1)"));
    QVERIFY(!WalSyncer::LogFailed(other));
    QVERIFY(WalSyncer::SyncLog(other));
}

QTEST_GUILESS_MAIN(LogWriteBatchingTest)
#include "test_log_write_batching.moc"
