#pragma once
// The one gateway through which every database statement of the program runs.
// It translates the shared SQL form for the database kind, binds every value,
// and reports each command's outcome number (0, E_FAIL, statement rejected)
// through CommandCompleted, which the connection monitor logs.
#include "dialect.h"
#include "sqlite_checkpointer.h"
#include "wal_syncer.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vkt {

// Outcome numbers, as the communication log writes them.
constexpr int kAdoOk = 0;
constexpr int kAdoEFail = -2147467259;          // 0x80004005: the connection is lost
constexpr int kAdoStatementError = -2147217900; // 0x80040E14: the statement was rejected

struct DbConnectParams {
    DbKind kind = DbKind::Access;
    QString file;     // SQLite database file
    QString host;     // PostgreSQL
    int port = 5432;
    QString database;
    QString user;
    QString password;
    // The same database reached the same way.
    bool operator==(const DbConnectParams &) const = default;
};

class DbGateway;

// A value as every connection binds it: PostgreSQL refuses a text holding a
// NUL character and SQLite would store it, so both kinds get the text
// without it, and a record one of them takes the other takes too.  The
// connections beside the gateway's bind the same, or a filter would find
// other rows there.
QVariant WithoutNul(const QVariant &value);

// The result of one command: the outcome number and, for a SELECT, its rows.
// Move-only: a prepared statement goes back to its gateway for reuse when the
// result that holds it ends.
class DbResult {
public:
    DbResult() = default;
    DbResult(DbResult &&other) noexcept;
    DbResult &operator=(DbResult &&other) noexcept;
    DbResult(const DbResult &) = delete;
    DbResult &operator=(const DbResult &) = delete;
    ~DbResult();

    bool Ok() const { return number == kAdoOk; }
    // Its rows were read whole (ExecFew): nothing is open.
    bool ReadWhole() const { return read_; }
    bool Next();
    QVariant Value(int i) const { return read_ ? rows_.value(row_).value(i) : query.value(i); }
    QVariant Value(const QString &column) const;
    QString Text(const QString &column) const { return Value(column).toString(); }
    double Number(const QString &column) const { return Value(column).toDouble(); }
    int RowsAffected() const { return direct_ ? rowsAffected_ : query.numRowsAffected(); }
    QVariant LastInsertId() const { return direct_ ? (lastInsertId_ ? QVariant(lastInsertId_) : QVariant()) : query.lastInsertId(); }

    int number = kAdoOk;
    QString errorText;
    QString sql;
    QSqlQuery query;

private:
    friend class DbGateway;
    void GiveBack();
    QPointer<DbGateway> owner_;
    QString cacheKey_; // the prepared text, when the query may be reused
    quint64 generation_ = 0;
    bool direct_ = false; // ran straight on the SQLite library: no query
    int rowsAffected_ = -1;
    qint64 lastInsertId_ = 0;
    // ExecFew: the rows, read whole, and the columns' names.
    bool read_ = false;
    QList<QVariantList> rows_;
    QStringList columns_;
    qsizetype row_ = -1;
    // PostgreSQL: the gateway that hears of a row that failed to come.
    QPointer<DbGateway> fetchedBy_;
};

// A stored message of a failed command without the driver's words that
// QSqlError::text() adds after the database's own (SQLite's "Unable to fetch
// row" and its kin, also as translated; PostgreSQL's "QPSQL: ..."); a text
// of the driver's words alone stays as it is.
QString WithoutDriverWords(const QString &errorText);

class DbGateway : public QObject {
    Q_OBJECT
public:
    explicit DbGateway(QObject *parent = nullptr);
    ~DbGateway() override;

    // How long a statement waits for another connection's lock (SQLite).
    static constexpr int kBusyWaitMs = 10000;

    // Opens (or reopens) the connection.  On failure returns false and the
    // driver's message in *error.
    bool Open(const DbConnectParams &params, QString *error = nullptr);
    bool Reopen(QString *error = nullptr);
    void Close();
    // The program's last close at its end.  SQLite: its checkpointer and
    // sync threads end first, the log is copied into the file whole and cut
    // to nothing, and the close (the last in the process) removes it, so
    // that the file alone holds every commit.  Returns why the log stays
    // beside the file (another program holds the database open), empty when
    // it went.  Elsewhere a plain Close().
    QString CloseMergingLog();
    // How long that copy waits for another program's read or write.
    static constexpr int kExitCopyWaitMs = 2000;
    bool IsOpen() const;
    DbKind Kind() const { return params_.kind; }
    const SqlDialect &Dialect() const { return *dialect_; }
    QSqlDatabase Database() const;
    const DbConnectParams &Params() const { return params_; }

    // Runs one statement with positional (?) values bound.  Every statement
    // of the program passes through here.
    DbResult Exec(const QString &sql, const QVariantList &values = {});
    // The same, with a scrollable result for a query model.
    DbResult Exec(const QString &sql, const QVariantList &values, bool forwardOnly);
    // A statement that returns few rows (a set's running totals, a look-up
    // by key), its rows read whole before it returns: nothing stays open on
    // the connection.  On SQLite it runs straight on the library, without
    // Qt's binding and row cache.  The result has no query.
    DbResult ExecFew(const QString &sql, const QVariantList &values = {});
    // Runs several statements in one transaction; stops at the first failure.
    bool ExecAll(const QStringList &statements);

    // Transactions nest: only the outermost one talks to the database; an
    // inner one that is not committed makes the outer commit roll back.
    bool Begin();
    bool Commit();
    void Rollback();
    bool InTransaction() const { return depth_ > 0; }
    // PostgreSQL: the last Commit() that returned false lost its connection
    // at COMMIT, and the server could not tell whether it committed.
    bool LastCommitUnknown() const { return lastCommitUnknown_; }

    // A savepoint inside the open transaction: what happens after it can be
    // undone alone, a failed nested transaction included, without dooming
    // the outer one.  See DbSavepoint.
    struct SavepointToken {
        QString name;
        int level = 0; // savepoints open, this one included
        int depth = 0;
        bool outerRollbackOnly = false;
    };
    bool BeginSavepoint(SavepointToken *token);
    // Keeps the work since the savepoint; false (and undone) when a nested
    // transaction inside it failed.
    bool ReleaseSavepoint(const SavepointToken &token);
    void RollbackSavepoint(const SavepointToken &token);

    // SQLite: commits that do not wait for the disk themselves.  Whoever turns
    // this off answers nobody before WhenDurable says the disk has the work
    // (see CommitWithoutDiskWait).  Elsewhere a no-op.
    void SetCommitWaitsForDisk(bool wait);
    bool CommitWaitsForDisk() const { return commitWaitsForDisk_; }
    // Calls done(ok) once every commit made so far is on the disk: at once
    // (and ok) where each commit waited for the disk itself.  ok is false when
    // the disk reported an error.
    void WhenDurable(std::function<void(bool ok)> done);
    // The thread that makes commits durable, or null (tests slow it down).
    WalSyncer *Syncer() const { return syncer_.get(); }
    // SQLite, before Open: a connection beside the program's own one (the
    // upload thread's).  It starts no checkpointer and no syncer of its own
    // (the program's connection has them for the same file); its commits may
    // still skip the disk wait, and whoever lets them asks the program's
    // connection for WhenDurable, whose sync of the log covers them.
    void SetBeside(bool beside) { beside_ = beside; }
    // SQLite: once the log has grown past bytes, copies it into the database
    // file now (PASSIVE: nobody waits).  Called between two write
    // transactions by the connection that writes most, the next of which
    // then starts the log from its beginning again: in a stream of commits
    // the checkpointer's own turns never find the log copied whole.
    // True when a checkpoint ran and copied the whole log.  From its first
    // call the connection counts the log's frames at each commit (no look
    // at the file), and past a quarter of bytes it asks the program's
    // checkpointer to copy the log at once, up to a few batches short of
    // bytes, so that little is left to copy here.
    bool CheckpointWhenLogOver(qint64 bytes);
    // SQLite: the log's pages at which a commit of this connection copies
    // the log itself (SQLite's automatic checkpoint): the backstop should
    // nothing else copy it.  Tests lower it.
    void SetLogBackstopPages(int pages);
    // How long the copy at the limit waits, once until the log starts
    // afresh, for a copy of the checkpointer's still running.  Tests on a
    // slow disk lengthen it.
    void SetCopyWait(int ms) { copyWaitMs_ = ms; }
    // SQLite: how much of a log file that a long read grew far past its
    // limit each start afresh cuts off (64 MB).  Tests lower it.
    void SetLogCutStep(qint64 bytes) { logCutStep_ = bytes; }

    // The driver's message of the last command that failed.
    QString LastErrorText() const { return lastErrorText_; }
    // The database's own words in a message this gateway gave for a recent
    // failure (QSqlError::databaseText): without the driver's words ("Unable
    // to fetch row", "QPSQL: ..."), which tell a reader nothing.  Any other
    // text comes back as WithoutDriverWords makes it.
    QString DatabaseWords(const QString &errorText) const;
    // SQLite: the last command that failed found the database locked by
    // another connection (another program writing).
    bool LastFailureWasBusy() const { return lastFailureBusy_; }
    // SQLite: the last command that failed could not write because a read
    // left open on this connection holds an older snapshot (another
    // connection committed since).  No lock of anyone else's: it lasts until
    // that read ends.
    bool LastFailureWasStaleRead() const { return lastFailureStaleRead_; }
    static constexpr int kSqliteBusySnapshot = 517;
    // PostgreSQL: how many statements so far were cancelled to break a
    // deadlock or a serialisation conflict with another connection (another
    // server on the same database), or gave up a lock wait that the
    // transaction bounded (lock_timeout): work that is simply tried again.
    quint64 TransientFailures() const { return transientFailures_; }
    // How many statements so far failed for the database's own state, not
    // for what they wrote: a full disk, no memory, a read-only database, an
    // administrator's cancel, an I/O error.  Work that waits for the cause
    // to go.
    quint64 EnvironmentFailures() const { return environmentFailures_; }
    // How many statements so far failed, of every kind.
    quint64 Failures() const { return failures_; }
    // SQLite: how long a statement waits for another connection's lock before
    // it fails (10 s from the open).  Elsewhere a no-op.
    void SetBusyWait(int ms);

    // For commands the gateway did not run itself (a table model's select).
    void Report(const QSqlError &error, const QString &sql);
    // The outcome number for a driver error.
    int Classify(const QSqlError &error) const;

signals:
    void CommandCompleted(int number, const QString &sql, const QString &errorText);

private:
    // PostgreSQL: a failure counted by its state (transient, environment).
    void CountServerFailure(const QSqlError &error);
    // A streamed result whose next row failed to come.
    void NoteFetchFailure(DbResult &r);
    QString name_;
    DbConnectParams params_;
    std::unique_ptr<SqlDialect> dialect_;
    int depth_ = 0;
    bool rollbackOnly_ = false;
    bool wrote_ = false; // PostgreSQL: the open transaction ran a writing statement
    bool lastCommitUnknown_ = false;
    QString firstFailureText_; // the first statement that failed in the open transaction
    QString CommitStatus(qint64 xid);
    QString lastErrorText_;
    // The database's own words of the recent failures, by the message given.
    void NoteFailureWords(const QSqlError &error);
    QHash<QString, QString> failureWords_;
    bool lastFailureBusy_ = false;
    bool lastFailureStaleRead_ = false;
    quint64 transientFailures_ = 0;
    quint64 environmentFailures_ = 0;
    quint64 failures_ = 0;
    int savepoints_ = 0; // open savepoints: their names are their levels, so the texts repeat
    std::unique_ptr<SqliteCheckpointer> checkpointer_;
    std::unique_ptr<WalSyncer> syncer_;
    bool commitWaitsForDisk_ = true;
    bool beside_ = false;
    qint64 logLimit_ = -1; // journal_size_limit set on this connection
    qint64 logFileBytes_ = 0; // the log file's size, at least (SizeLogFile)
    qint64 logCutStep_ = 64 * 1024 * 1024;
    // The log file's limit for its next start afresh: its room past bytes,
    // or a step below the size a long read grew it to.
    void SizeLogFile(qint64 bytes, qint64 held, bool afresh);
    // The log's frames after this connection's last commit (SQLite's hook
    // reports them), -1 before the hook is set; the hook also runs the
    // backstop's checkpoint, in place of SQLite's own.
    static int OnLogCommit(void *gateway, sqlite3 *db, const char *name, int frames);
    bool HookLog();
    int logFrames_ = -1;
    // The log's size after the last call of CheckpointWhenLogOver, and what
    // a batch adds to it (smoothed): the checkpointer is left alone for the
    // last few batches before the limit.
    qint64 lastHeld_ = -1;
    qint64 batchGrowth_ = 0;
    static constexpr int kLeftBatches = 4;
    int copyWaitMs_ = 20;
    bool copyWaited_ = false;
    // The last copy here stopped short at a reader's snapshot: until the log
    // starts afresh, the checkpointer thread copies the rest.
    bool heldBack_ = false;
    sqlite3 *hooked_ = nullptr;
    int logPageBytes_ = 0;
    int backstopPages_ = SqliteCheckpointer::kBackstopPages;
    QString absoluteFile_;
    // The program runs a few hundred distinct statement texts, over and over:
    // their translations and prepared statements are kept.
    QHash<QString, QString> translated_;
    QHash<QString, QList<QSqlQuery>> idle_;
    quint64 generation_ = 1;
    // SQLite: a statement that returns no rows runs straight on the library,
    // its prepared form kept by text.  Qt's binding makes a name and a hash
    // entry for every value, which for the many-row writes of an upload batch
    // cost more than SQLite itself.  Texts that return rows, or that the
    // library cannot prepare, take Qt's path (and its error reports).
    enum class DirectRun { NotTaken, Done, Failed };
    DbResult Run(const QString &sql, const QVariantList &values, bool forwardOnly, bool few);
    DirectRun ExecDirect(const QString &text, const QVariantList &values, DbResult &r, QSqlError *error,
                         bool few = false);
    void DropDirect();
    sqlite3 *handle_ = nullptr;
    QHash<QString, sqlite3_stmt *> direct_;
    // The texts bound to the statement running, in UTF-8 one after another:
    // the buffer is kept from statement to statement, and sized before the
    // first text goes in (SQLite holds pointers into it until the bindings
    // are cleared).
    std::vector<char> utf8_;
    QSet<QString> notDirect_;
    friend class DbResult;
};

// A savepoint for the life of the object: Release() keeps its work, leaving
// the scope without it undoes just that work.
class DbSavepoint {
public:
    explicit DbSavepoint(DbGateway &db) : db_(db), active_(db.BeginSavepoint(&token_)) {}
    ~DbSavepoint()
    {
        if (active_)
            db_.RollbackSavepoint(token_);
    }
    DbSavepoint(const DbSavepoint &) = delete;
    DbSavepoint &operator=(const DbSavepoint &) = delete;
    bool Active() const { return active_; }
    bool Release()
    {
        if (!active_)
            return false;
        active_ = false;
        return db_.ReleaseSavepoint(token_);
    }

private:
    DbGateway &db_;
    DbGateway::SavepointToken token_;
    bool active_;
};

// For the life of the object, commits on SQLite do not wait for the disk;
// follow with DbGateway::WhenDurable before anything is answered.  Then the
// connection waits as it did before.
class CommitWithoutDiskWait {
public:
    explicit CommitWithoutDiskWait(DbGateway &db) : db_(db), before_(db.CommitWaitsForDisk())
    {
        db_.SetCommitWaitsForDisk(false);
    }
    ~CommitWithoutDiskWait() { db_.SetCommitWaitsForDisk(before_); }
    CommitWithoutDiskWait(const CommitWithoutDiskWait &) = delete;
    CommitWithoutDiskWait &operator=(const CommitWithoutDiskWait &) = delete;

private:
    DbGateway &db_;
    bool before_;
};

// A shorter wait for another program's lock for the life of a scope.
class BriefBusyWait {
public:
    BriefBusyWait(DbGateway &db, int ms) : db_(db) { db_.SetBusyWait(ms); }
    ~BriefBusyWait() { db_.SetBusyWait(DbGateway::kBusyWaitMs); }
    BriefBusyWait(const BriefBusyWait &) = delete;
    BriefBusyWait &operator=(const BriefBusyWait &) = delete;

private:
    DbGateway &db_;
};

// Begins on construction, rolls back on destruction unless Commit() was called.
class DbTransaction {
public:
    explicit DbTransaction(DbGateway &db) : db_(db), active_(db.Begin()) {}
    ~DbTransaction()
    {
        if (active_)
            db_.Rollback();
    }
    DbTransaction(const DbTransaction &) = delete;
    DbTransaction &operator=(const DbTransaction &) = delete;
    bool Active() const { return active_; }
    bool Commit()
    {
        if (!active_)
            return false;
        active_ = false;
        return db_.Commit();
    }

private:
    DbGateway &db_;
    bool active_;
};

} // namespace vkt
