#pragma once
// The SQL forms that differ between the embedded database (SQLite, kind
// "DB_ACCESS") and the server database (PostgreSQL, kind "DB_MSSQL").
// The rest of the program writes one SQL text; the gateway passes it here.
#include <QString>
#include <QStringList>
#include <memory>

namespace vkt {

enum class DbKind { Access, Mssql };

QString DbKindName(DbKind kind);             // "DB_ACCESS" / "DB_MSSQL"
DbKind DbKindFromName(const QString &name);  // anything else reads as DB_ACCESS

class SqlDialect {
public:
    virtual ~SqlDialect() = default;
    virtual DbKind Kind() const = 0;
    virtual QString QtDriver() const = 0;

    // Rewrites a statement in the shared form into this database's form:
    // "SELECT TOP n ..." becomes "... LIMIT n", [name] loses its brackets, and
    // "int IDENTITY (1,1) NOT NULL PRIMARY KEY" becomes the kind's identity key.
    virtual QString Translate(const QString &sql) const;
    // Column types of the schema.
    virtual QString IdentityKeyType() const = 0;
    virtual QString RealType() const = 0;
    virtual QString TextType() const = 0;
    // A text column that the schema gives a length: PostgreSQL refuses a
    // longer value where SQLite takes it, so there it has no bound.
    virtual QString VarCharType(int size) const = 0;
    // A query listing (table, column) of the text columns that still have a
    // bound; empty where a bound is never enforced.
    virtual QString BoundedTextColumnsQuery() const = 0;
    // The name a table object (QSqlTableModel) must be given for table T.
    virtual QString TableObjectName(const QString &table) const = 0;
    // Statements that restart the identity counter of a table.
    virtual QStringList CounterResetStatements(const QString &table) const = 0;
    // A query that returns one row when an index of that name exists.
    virtual QString IndexExistsQuery() const = 0;
    // A query that returns a row when the database holds any table at all.
    virtual QString AnyTableQuery() const = 0;
    // True when the kind cannot add an identity key with ALTER TABLE.
    virtual bool RebuildsForIdentityKey() const = 0;
    // Row-locking suffix for a SELECT inside a transaction.
    virtual QString ForUpdate() const = 0;
    // A statement taking a lock on one 64-bit key (bound as its one value) until
    // the transaction ends, so that two servers cannot both create the row of a
    // key that has no unique index.  Empty where a write transaction already
    // excludes every other writer (SQLite's BEGIN IMMEDIATE).
    virtual QString KeyLock() const = 0;
    // The same for count keys at once, taken in the order they are bound;
    // empty where KeyLock is.
    virtual QString KeyLocks(int count) const = 0;
    // Inside a transaction, waits until every transaction that writes rows
    // into table has ended, and keeps new ones out until this one ends:
    // then every key a sequence has handed out is committed or gone.  Empty
    // where a reader never sees a key below one it saw before (SQLite, one writer).
    virtual QString WaitForWriters(const QString &table) const = 0;
    // The same, and one such transaction at a time: what it read of the
    // table stays true until it commits, and two of them cannot both read and
    // then wait for each other's lock to write.  Empty where a write
    // transaction already excludes every other writer.
    virtual QString ExcludeWriters(const QString &table) const = 0;
    // The LIKE of a "contains" search or a typed pattern: ASCII case ignored
    // on both kinds (SQLite's LIKE already does; PostgreSQL needs ILIKE).
    virtual QString CaselessLike() const = 0;
    // A column as text for that LIKE: PostgreSQL has no LIKE on numbers.
    virtual QString LikeOperand(const QString &column) const = 0;
    // Appended to a typed pattern so that only % and _ are special: SQLite's
    // LIKE has no escape character unless one is named, PostgreSQL's has "".
    virtual QString PatternNoEscape() const = 0;
    // A condition that few lines meet (a short range of days), marked as
    // such where the planner has no statistics to tell (SQLite's
    // likelihood()); unchanged where it has them.
    virtual QString FewRows(const QString &condition) const = 0;
    // True when a result can be read row by row while other statements run
    // on the connection.  PostgreSQL streams a forward-only result in
    // single-row mode, and the next statement discards its rest.
    virtual bool ReadsOnBesideOtherStatements() const = 0;
    // A statement that gives the planner figures of a table that has just
    // been filled, or empty.  PostgreSQL guesses a quarter of a table without
    // figures for a list of 50 keys and scans it whole, until its background
    // analysis comes round; SQLite takes the index either way.
    virtual QString RefreshStatistics(const QString &table) const = 0;
    // Begins a transaction whose reads all see one snapshot and write
    // nothing.  SQLite's deferred BEGIN takes its snapshot at the first read.
    virtual QString BeginReadSnapshot() const = 0;
    // Where NULL comes in an ascending ORDER BY: first on SQLite (NULL is
    // the smallest value), last on PostgreSQL (the largest); a descending
    // one puts it at the other end on both.  A page read from its
    // neighbour's last row must place NULL exactly where the ORDER BY does.
    virtual bool NullsFirstAscending() const = 0;
    // SUM(expr) of a grouping that a list is ordered or read by key by:
    // rounded to kSumDecimals inside the grouping, so that a group's total
    // reads the same whatever order its lines are added in (the last bits
    // of a floating sum follow the plan: 0.6 or 0.6000000000000001).
    // PostgreSQL rounds no double precision to a number of decimals: there
    // the sum goes through numeric, which keeps 15 significant digits.
    virtual QString StableSum(const QString &expr) const = 0;
    // SUM(expr) of a status line's total, the same on every read: SQLite
    // adds the rows one by one in its one plan's order; PostgreSQL may add
    // them in parallel parts in any order, so there each value goes through
    // numeric (15 significant digits, as the value shows) and is added
    // exactly.
    virtual QString ExactSum(const QString &expr) const = 0;
    // More decimals than a quantity is typed with; a sum's error stays far
    // below the last of them up to a billion.
    static constexpr int kSumDecimals = 6;

    static std::unique_ptr<SqlDialect> Create(DbKind kind);
};

} // namespace vkt
