#include "line_set_posting.h"

#include "core/barcode_cut.h"
#include "core/comm_log.h"
#include "core/text_helpers.h"
#include "db/gateway.h"
#include "db/key_locks.h"
#include "db/own_write_lock.h"
#include "db/sqlite_checkpointer.h"
#include "db/wal_syncer.h"
#include "documents/posting_runner.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

namespace vkt {

namespace {

// Rows per statement: well inside either database's bound values.  On
// SQLite (no round trip to save) fewer: its cost per bound value grows with
// the values of the statement, and 50 rows wrote the stock twice as fast.
constexpr int kRows = 500;
constexpr int kSqliteRows = 50;

QVariant Txt(const QString &s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

QString DashedTime(QString time) { return time.replace(QLatin1Char('/'), QLatin1Char('-')); }

QVariant Figure(const std::optional<double> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<double>());
}

QString Placeholders(int width)
{
    return Repeated(QStringLiteral("("), QStringLiteral("?"), QStringLiteral(", "), QStringLiteral(")"), width);
}

// rows groups of width placeholders: "(?, ?), (?, ?)".
QString Marks(int width, int rows)
{
    return Repeated(QString(), Placeholders(width), QStringLiteral(", "), QString(), rows);
}

using Key = QStringList;
using Figures = QVector<std::optional<double>>;
using Texts = QVector<std::optional<QString>>;

// A key as its parts, without a list of its own: a look-up of a key that is
// there already allocates nothing.  Made from a Key or from braces, for the
// call it is passed to (the braces' values end with the statement).
struct KeyArg {
    KeyArg(const Key &key) : part(key.constData()), size(key.size()) {}
    KeyArg(const std::initializer_list<QString> &key) : part(std::data(key)), size(qsizetype(key.size())) {}
    KeyArg(const QString *parts, qsizetype count) : part(parts), size(count) {}
    Key ToKey() const { return Key(part, part + size); }
    const QString *part;
    qsizetype size;
};

// The order of QStringList's operator<, for a Key and a KeyArg alike.
struct KeyLess {
    using is_transparent = void;
    bool operator()(const Key &a, const Key &b) const { return a < b; }
    bool operator()(const Key &a, const KeyArg &b) const
    {
        return std::lexicographical_compare(a.cbegin(), a.cend(), b.part, b.part + b.size);
    }
    bool operator()(const KeyArg &a, const Key &b) const
    {
        return std::lexicographical_compare(a.part, a.part + a.size, b.cbegin(), b.cend());
    }
};

// Figures as a move takes them: a Figures, or braces (no list made).
struct FigureArg {
    FigureArg() = default;
    FigureArg(const Figures &f) : data(f.constData()), size(f.size()) {}
    FigureArg(const std::initializer_list<std::optional<double>> &f) : data(std::data(f)), size(qsizetype(f.size())) {}
    const std::optional<double> *data = nullptr;
    qsizetype size = 0;
};

QString Same(const QString &table, const QStringList &columns, int first);

// The statements a caller put around the next set on a connection of this thread.
struct Around {
    DbGateway *db = nullptr;
    std::function<bool()> before, after;
};
thread_local Around *tAround = nullptr;

std::function<void(DbGateway &)> &BeforeLockHook()
{
    static std::function<void(DbGateway &)> hook;
    return hook;
}

std::function<void(DbGateway &)> &BeforeTotalsLockHook()
{
    static std::function<void(DbGateway &)> hook;
    return hook;
}

std::function<void(DbGateway &)> &AfterTotalsReadHook()
{
    static std::function<void(DbGateway &)> hook;
    return hook;
}

int &UnlockedReadFrom()
{
    static int rows = kRows;
    return rows;
}

// The statements of one set; a refused line is named by its index.
//
// On the database file the write lock is one for every connection, and the
// terminals' uploads wait for it: there a set outside a transaction is
// staged.  Everything that binds values runs before the lock: the running
// totals are read (unlocked), moved in memory, and the lines and the totals'
// new rows go into temporary tables of the connection's own (writing them
// locks nothing of the file).  Under the lock run only statements that copy
// from those tables, after one check per table that every row read is
// still as read.  Where one is not (another connection wrote it meanwhile),
// the set runs again the plain way under a new lock.
class SetPosting : public PostingRunner {
  public:
    SetPosting(DbGateway &db, CommLog *log, bool staged) : PostingRunner(db, log, PostingRunner::Later), staged_(staged)
    {
        if (!staged_) {
            const bool outermost = !db.InTransaction();
            if (Begin() && outermost)
                HoldLock();
        }
    }
    ~SetPosting()
    {
        // The uploads that wait for our lock hear of it once it is gone.
        End();
        held_.reset();
        DropTemps();
    }

    bool Staged() const { return staged_; }
    // On the server: a large set's running totals are read without a lock
    // and written only where they still stand as read (see Settle).
    bool Optimistic() { return !staged_ && Db().Kind() == DbKind::Mssql; }
    // The rows read before the lock had changed: nothing was written.
    bool Changed() const { return changed_; }

    // The caller's statements, under the lock before the set's and after them.
    std::function<bool()> before, after;
    bool RunBefore() { return Ok() && (!before || before() || Fail(Db().LastErrorText())); }
    bool RunAfter() { return Ok() && (!after || after() || Fail(Db().LastErrorText())); }

    int Rows() { return Db().Kind() == DbKind::Access ? kSqliteRows : kRows; }

    bool Fail(const QString &error, int index = -1)
    {
        if (Ok())
            failedIndex_ = index;
        return PostingRunner::Fail(error);
    }

    // Held back while staged (a set that runs again logs once) and on the
    // server (moves made again over totals changed meanwhile log once).
    void Log(const QString &line)
    {
        if (staged_ || Optimistic())
            logs_ << line;
        else
            PostingRunner::Log(line);
    }
    qsizetype LogMark() const { return logs_.size(); }
    void DropLogs(qsizetype mark) { logs_.resize(std::min(mark, logs_.size())); }

    // head + "(?, ...), (?, ...)" + tail for every Rows() rows of flat,
    // width values to a row: a full statement's text made once, each value
    // copied once (not at all when the list fits one statement).
    bool RunRows(const QString &head, const QString &tail, int width, const QVariantList &flat)
    {
        const qsizetype per = qsizetype(Rows()) * width;
        QString full;
        for (qsizetype from = 0; from < flat.size(); from += per) {
            const qsizetype n = std::min(per, flat.size() - from);
            if (n == per && full.isEmpty())
                full = head + Marks(width, int(n / width)) + tail;
            const QVariantList values = n == flat.size() ? flat : QVariantList(flat.cbegin() + from, flat.cbegin() + from + n);
            if (!Run(n == per ? full : head + Marks(width, int(n / width)) + tail, values))
                return false;
        }
        return true;
    }

    // A temporary table of columns named c1.. (no types: a value keeps the
    // type it was bound with) after the given ones, filled with the values
    // of flat, width to a row.
    QString Temp(const QString &leading, int width, const QVariantList &flat)
    {
        // The temporary tables' undo log in memory (on a file, dropping the
        // tables of 10,000 lines wrote it 1,200 times; they die with the
        // connection anyway), and room for their pages: past the 2 MB of
        // the default cache the 20,000-line stocktake file's went out to a
        // file and were read back under the lock.
        if (temps_.isEmpty() && (!Run(QStringLiteral("PRAGMA temp.journal_mode = MEMORY"), {}) ||
                                 !Run(QStringLiteral("PRAGMA temp.cache_size = -16384"), {})))
            return QString();
        const QString name = QStringLiteral("vkt_set_%1").arg(temps_.size() + 1);
        temps_ << name;
        QStringList columns;
        for (int c = 1; c <= width; ++c)
            columns << QStringLiteral("c%1").arg(c);
        const QString list = columns.join(QStringLiteral(", "));
        if (Run(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(name), {}) &&
            Run(QStringLiteral("CREATE TEMP TABLE %1 (%2%3)").arg(name, leading, list), {}))
            RunRows(QStringLiteral("INSERT INTO temp.%1 (%2) VALUES ").arg(name, list), QString(), width, flat);
        return QStringLiteral("temp.") + name;
    }

    // A temporary table no longer needed, dropped before the set's
    // transaction begins.
    bool DropTemp(const QString &table)
    {
        return Db().InTransaction() || Run(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table), {});
    }

    // Under the lock, before anything is written: a count of the rows read
    // before it that are no longer as read.
    void Check(const QString &sql) { checks_ << sql; }

    // Rows of table read before the lock by a key column: under it each
    // must still be as read.  found: the key, then the columns' values as
    // read; missing: keys no row had.  The table holds c1 the key, c2 1 for
    // a row found, then the values.
    QString Watch(const QString &table, const QString &key, const QStringList &columns,
                  const QVector<QVariantList> &found, const QVariantList &missing)
    {
        const int width = 2 + int(columns.size());
        QVariantList flat;
        flat.reserve((found.size() + missing.size()) * width);
        for (const QVariantList &row : found) {
            flat << row.value(0) << 1;
            for (int c = 1; c < width - 1; ++c)
                flat << row.value(c);
        }
        for (const QVariant &k : missing) {
            flat << k << 0;
            for (int c = 2; c < width; ++c)
                flat << QVariant();
        }
        const QString temp = Temp(QString(), width, flat);
        Check(QStringLiteral("SELECT COUNT(*) FROM %1 AS s LEFT JOIN %2 ON %2.%3 = s.c1 WHERE (%2.rowid IS NULL) = "
                             "(s.c2 = 1) OR (s.c2 = 1 AND NOT (%4))")
                  .arg(temp, table, key, Same(table, columns, 3)));
        return temp;
    }
    // Under the lock, in order.
    // Under the lock, in order.  rows: how many rows it must change; fewer
    // or more mean a row read before the lock is no longer as read.
    void Then(const QString &sql, qsizetype rows = -1) { later_.push_back({sql, rows}); }

    // rows: the lines' values, columns.size() to a line.
    bool Insert(const QString &table, const QStringList &columns, const QVariantList &rows)
    {
        const QString head =
            QStringLiteral("INSERT INTO %1 (%2) ").arg(table, columns.join(QStringLiteral(", ")));
        if (!staged_)
            return RunRows(head + QStringLiteral("VALUES "), QString(), int(columns.size()), rows);
        // seq keeps the lines' order.
        const QString temp = Temp(QStringLiteral("seq INTEGER PRIMARY KEY, "), int(columns.size()), rows);
        QStringList from;
        for (int c = 1; c <= columns.size(); ++c)
            from << QStringLiteral("c%1").arg(c);
        Then(head + QStringLiteral("SELECT %1 FROM %2 ORDER BY seq").arg(from.join(QStringLiteral(", ")), temp));
        return Ok();
    }

    // The quantity by the rule, its log line written (or kept in *later, for
    // a line that logs more after it); nothing when refused.
    std::optional<double> Quantity(QuantityRule rule, LineKind kind, const QString &text, int index,
                                   QString *later = nullptr)
    {
        const QuantityValue q = ApplyQuantityRule(rule, kind, text);
        if (!q.ok) {
            Fail(q.error, index);
            return std::nullopt;
        }
        if (later)
            *later = q.logLine;
        else
            Log(q.logLine);
        return q.value;
    }

    LineSetResult Finish(int lines)
    {
        if (staged_ && Ok())
            WriteStaged();
        LineSetResult result;
        if (changed_) {
            End();
            held_.reset();
            fast_.reset();
            DropTemps();
            result.ok = false;
            return result;
        }
        if (!staged_ && Ok())
            RunAfter();
        result.ok = Commit();
        result.commitUnknown = !result.ok && Db().LastCommitUnknown();
        End();
        // The log's new pages are copied back by the checkpointer's
        // connection, and the lock is released before the log's sync: the
        // uploads' batches start now, and none of them copies our pages.
        if (result.ok && held_)
            SqliteCheckpointer::Nudge(QFileInfo(Db().Params().file).absoluteFilePath());
        held_.reset();
        if (fast_) {
            fast_.reset();
            // The commit did not wait for the disk under the lock: the log is
            // synced now, before anyone is told.  It is committed either way,
            // so the set is not reported failed (a second run would double
            // it); the log says the disk did not confirm it.
            if (result.ok && !WalSyncer::SyncLog(Db().Params().file))
                logs_.append(QStringLiteral("Warn|Lines posted, but the disk did not confirm the write"));
        }
        DropTemps();
        for (const QString &line : logs_)
            PostingRunner::Log(line);
        logs_.clear();
        result.error = Error();
        result.failedIndex = failedIndex_;
        result.posted = result.ok ? lines : 0;
        return result;
    }

  private:
    void WriteStaged()
    {
        if (BeforeLockHook())
            BeforeLockHook()(Db());
        // The connection's setting for its commit, made before the transaction.
        const QString file = Db().Params().file;
        if (!file.isEmpty() && file != QLatin1String(":memory:"))
            fast_.emplace(Db());
        if (!Begin())
            return;
        HoldLock();
        for (const QString &check : checks_) {
            DbResult r;
            if (!Run(check, {}, &r))
                return;
            const bool same = r.Next() && r.Value(0).toLongLong() == 0;
            r.query.finish();
            if (!same) {
                changed_ = true;
                return;
            }
        }
        if (!RunBefore())
            return;
        for (const auto &[sql, rows] : later_) {
            DbResult r;
            if (!Run(sql, {}, rows < 0 ? nullptr : &r))
                return;
            if (rows >= 0 && r.RowsAffected() != rows) {
                changed_ = true;
                return;
            }
        }
        RunAfter();
    }

    // On the database file our transaction holds the write lock: an upload
    // batch that finds it taken waits for its release (OwnWriteLock).
    void HoldLock()
    {
        if (Db().Kind() == DbKind::Access)
            held_.emplace(Db().Params().file);
    }

    void DropTemps()
    {
        // Outside any transaction: a drop inside one that rolls back would stay undone.
        if (Db().InTransaction())
            return;
        for (const QString &name : temps_)
            Db().Exec(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(name));
        temps_.clear();
    }

    bool staged_;
    std::optional<CommitWithoutDiskWait> fast_;
    std::optional<OwnWriteLock> held_;
    bool changed_ = false;
    int failedIndex_ = -1;
    QStringList logs_;
    QStringList temps_;
    QStringList checks_;
    std::vector<std::pair<QString, qsizetype>> later_;
};

// Runs body staged where it may (the database file, no transaction open),
// and once more the plain way when the rows it read changed before the lock.
LineSetResult RunSet(DbGateway &db, CommLog *log, const std::function<LineSetResult(SetPosting &)> &body)
{
    // Taken once: the plain run again, if there is one, writes them instead.
    Around around;
    if (tAround && tAround->db == &db) {
        around = *tAround;
        tAround = nullptr;
    }
    if (db.Kind() == DbKind::Access && !db.InTransaction() && db.IsOpen()) {
        SetPosting staged(db, log, true);
        staged.before = around.before;
        staged.after = around.after;
        const LineSetResult result = body(staged);
        if (!staged.Changed())
            return result;
    }
    SetPosting p(db, log, false);
    p.before = around.before;
    p.after = around.after;
    p.RunBefore();
    return body(p);
}

// The expression that is true where the stored value c of table equals the
// staged value s.cN (IS: NULL equals NULL).
QString Same(const QString &table, const QStringList &columns, int first)
{
    QStringList same;
    for (int i = 0; i < columns.size(); ++i)
        same << QStringLiteral("%1.%2 IS s.c%3").arg(table, columns[i]).arg(first + i);
    return same.isEmpty() ? QStringLiteral("1") : same.join(QStringLiteral(" AND "));
}

// What a running-total table looks like to the set.
struct TotalsShape {
    QString table;
    QStringList keys;    // the row's key columns
    QStringList figures; // the REAL columns the postings move
    QStringList texts;   // text columns the postings write
    QVector<bool> textOnCreateOnly; // per text: written when the row is created only
    bool uniqueKey = true; // an index holds one row per key; else the first row by 编号 takes the moves
    QString serial; // the counter column new rows take their number from, if any
};

struct TotalsRow {
    bool present = false; // stored, or created by an earlier line of the set
    bool stored = false;
    QVariant id;
    int created = -1; // order among the rows the set creates
    bool removed = false; // stored, and deleted by the set
    Figures figures;
    Texts texts;
    Figures storedFigures; // as read, for the staged set's check
    Texts storedTexts;
};

// The rows of a running-total table that a set moves: read once and locked,
// moved in memory line by line, written back at the end.
class Totals {
  public:
    explicit Totals(TotalsShape shape) : s_(std::move(shape)) {}
    // Its index points into its own map.
    Totals(const Totals &) = delete;
    Totals &operator=(const Totals &) = delete;

    void Want(KeyArg key) { Slot(key); }

    // Takes the key locks of a table without a unique key (PostgreSQL: two
    // servers must not both create a key's row), in one order.
    bool LockKeys(SetPosting &p)
    {
        if (s_.uniqueKey || p.Db().Dialect().KeyLock().isEmpty())
            return true;
        std::set<qint64> hashes;
        for (const auto &[key, row] : rows_)
            hashes.insert(KeyLockHash(QStringList{s_.table} + key));
        QVariantList all(hashes.begin(), hashes.end());
        for (int from = 0; from < all.size(); from += kRows) {
            const QVariantList part = all.mid(from, kRows);
            if (!p.Run(p.Db().Dialect().KeyLocks(int(part.size())), part))
                return false;
        }
        return true;
    }

    // Takes one row read (number, keys, then the values): the key's first
    // (by 编号), as stored.
    void Take(const DbResult &r)
    {
        const int width = int(s_.keys.size());
        QVarLengthArray<QString, 4> key;
        for (int k = 0; k < width; ++k)
            key.append(r.Value(1 + k).toString());
        auto it = Find(KeyArg{key.constData(), key.size()});
        if (it == rows_.end() || it->second.present)
            return; // not ours, or not the key's first row
        TotalsRow &row = it->second;
        row.present = row.stored = true;
        row.id = r.Value(0);
        int c = 1 + width;
        row.figures.reserve(s_.figures.size());
        for (int f = 0; f < s_.figures.size(); ++f, ++c) {
            const QVariant v = r.Value(c);
            row.figures << (v.isNull() ? std::nullopt : std::optional<double>(v.toDouble()));
        }
        for (int t = 0; t < s_.texts.size(); ++t, ++c) {
            const QVariant v = r.Value(c);
            row.texts << (v.isNull() ? std::nullopt : std::optional<QString>(v.toString()));
        }
        row.storedFigures = row.figures;
        row.storedTexts = row.texts;
    }

    // Reads the stored rows of every wanted key (or of only those), in key
    // order, locked unless lock is false.
    bool Load(SetPosting &p, bool lock = true, const std::set<Key> *only = nullptr)
    {
        if (p.Staged() && !only)
            return LoadStaged(p);
        if (lock && !LockKeys(p))
            return false;
        if (!only)
            optimistic_ = !lock && s_.uniqueKey;
        else
            for (const Key &key : *only) {
                // Read again: the row as it stands now, or none.
                TotalsRow &row = Slot(key);
                row = TotalsRow();
            }
        const int width = int(s_.keys.size());
        QStringList columns;
        columns << (s_.uniqueKey ? QStringLiteral("NULL") : s_.table + QStringLiteral(".编号"));
        for (int k = 0; k < width; ++k)
            columns << s_.table + QLatin1Char('.') + s_.keys[k];
        for (const QString &c : s_.figures + s_.texts)
            columns << s_.table + QLatin1Char('.') + c;
        std::vector<Key> keys;
        keys.reserve(only ? only->size() : rows_.size());
        if (only)
            keys.assign(only->begin(), only->end());
        else
            for (const auto &[key, row] : rows_)
                keys.push_back(key);
        const size_t rows = size_t(p.Rows());
        if (p.Db().Kind() == DbKind::Access && s_.uniqueKey) {
            // On the file the keys as an OR of equalities, each found by the
            // index: as a table of constants they cost SQLite a table of
            // their own and a sort on every run.  Order does not matter here
            // (one lock for the whole file, one row a key).
            QStringList equal;
            for (const QString &k : s_.keys)
                equal << QStringLiteral("%1.%2 = ?").arg(s_.table, k);
            const QString one = QLatin1Char('(') + equal.join(QStringLiteral(" AND ")) + QLatin1Char(')');
            const QString head = QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(columns.join(QStringLiteral(", ")), s_.table);
            QVariantList values;
            for (size_t from = 0; from < keys.size(); from += rows) {
                const size_t to = std::min(keys.size(), from + rows);
                values.clear();
                values.reserve(qsizetype(to - from) * width);
                for (size_t i = from; i < to; ++i)
                    for (const QString &part : keys[i])
                        values << Txt(part);
                DbResult r;
                if (!p.RunFew(Repeated(head, one, QStringLiteral(" OR "), QString(), int(to - from)), values, &r))
                    return false;
                while (r.Next())
                    Take(r);
            }
            return true;
        }
        // The keys as a table of constants joined to the rows: each is found
        // by its index (an IN over row values scans the whole index).
        QStringList order, join;
        for (int k = 0; k < width; ++k) {
            order << s_.table + QLatin1Char('.') + s_.keys[k];
            join << QStringLiteral("%1.%2 = v.column%3").arg(s_.table, s_.keys[k]).arg(k + 1);
        }
        if (!s_.uniqueKey)
            order << s_.table + QStringLiteral(".编号");
        const QString forUpdate = lock ? p.Db().Dialect().ForUpdate() : QString();
        for (size_t from = 0; from < keys.size(); from += rows) {
            const size_t to = std::min(keys.size(), from + rows);
            QStringList marks;
            QVariantList values;
            for (size_t i = from; i < to; ++i) {
                marks << Placeholders(width);
                for (const QString &part : keys[i])
                    values << Txt(part);
            }
            DbResult r;
            if (!p.RunFew(QStringLiteral("SELECT %1 FROM (VALUES %2) AS v JOIN %3 ON %4 ORDER BY %5")
                               .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")), s_.table,
                                    join.join(QStringLiteral(" AND ")), order.join(QStringLiteral(", "))) +
                           (forUpdate.isEmpty() ? QString() : forUpdate + QStringLiteral(" OF ") + s_.table),
                       values, &r))
                return false;
            while (r.Next())
                Take(r);
            r.query.finish();
        }
        return true;
    }

    // The database file before the lock: the wanted keys go into a temporary
    // table in key order and one join reads their rows (a statement for each
    // few dozen keys, its values bound by the driver, cost more than the
    // reading itself).
    bool LoadStaged(SetPosting &p)
    {
        const int width = int(s_.keys.size());
        QVariantList keys;
        keys.reserve(qsizetype(rows_.size()) * width);
        for (const auto &[key, row] : rows_)
            for (const QString &part : key)
                keys << Txt(part);
        const QString temp = p.Temp(QString(), width, keys);
        if (!p.Ok())
            return false;
        QStringList columns, join;
        columns << (s_.uniqueKey ? QStringLiteral("NULL") : s_.table + QStringLiteral(".编号"));
        for (int k = 0; k < width; ++k) {
            columns << QStringLiteral("s.c%1").arg(k + 1);
            join << QStringLiteral("%1.%2 = s.c%3").arg(s_.table, s_.keys[k]).arg(k + 1);
        }
        for (const QString &c : s_.figures + s_.texts)
            columns << s_.table + QLatin1Char('.') + c;
        // A key's rows together, its first by 编号 first.
        DbResult r;
        if (!p.Run(QStringLiteral("SELECT %1 FROM %2 AS s JOIN %3 ON %4 ORDER BY s.rowid%5")
                       .arg(columns.join(QStringLiteral(", ")), temp, s_.table, join.join(QStringLiteral(" AND ")),
                            s_.uniqueKey ? QString() : QStringLiteral(", %1.编号").arg(s_.table)),
                   {}, &r))
            return false;
        while (r.Next())
            Take(r); // a key's first row only
        r.query.finish();
        // Its pages free for the tables read under the lock: the connection's
        // cache of its temporary tables holds about 2 MB.
        return p.DropTemp(temp);
    }

    // Read without a lock on the server: written by WriteUnlessChanged.
    bool Optimistic() const { return optimistic_; }
    bool UniqueKey() const { return s_.uniqueKey; }
    size_t Size() const { return rows_.size(); }

    // Every row back as read, before the moves are made again.
    void Reset()
    {
        for (auto &[key, row] : rows_) {
            row.present = row.stored;
            row.removed = false;
            row.created = -1;
            row.figures = row.stored ? row.storedFigures : Figures();
            row.texts = row.stored ? row.storedTexts : Texts();
        }
        created_ = 0;
    }

    // The key's row as it stands before the next move (not present: none).
    const TotalsRow &Row(KeyArg key) { return Slot(key); }

    // The key's row goes (a delete's emptied row); a later move would create it again.
    void Remove(KeyArg key)
    {
        TotalsRow &row = Slot(key);
        row.present = false;
        row.removed = row.stored;
    }

    // One posting's move: a missing row is created with the create figures
    // and every text; a present one adds each delta that is set to its
    // figure (an empty figure counting 0) and takes the texts not kept for
    // creation.
    void Move(KeyArg key, FigureArg create, FigureArg delta, const Texts &texts)
    {
        TotalsRow &row = Slot(key);
        if (!row.present) {
            row.present = true;
            row.created = created_++;
            row.figures = Figures(create.data, create.data + create.size);
            row.texts = texts;
            return;
        }
        for (qsizetype f = 0; f < delta.size; ++f)
            if (delta.data[f])
                row.figures[f] = row.figures[f].value_or(0) + *delta.data[f];
        for (int t = 0; t < texts.size(); ++t)
            if (!s_.textOnCreateOnly[t])
                row.texts[t] = texts[t];
    }

    // Writes the rows the set moved (or only those of the keys given); on the
    // server they are locked already.
    bool Write(SetPosting &p, const std::set<Key> *only = nullptr)
    {
        if (p.Staged())
            return WriteStaged(p);
        const QStringList columns = s_.keys + s_.figures + s_.texts;
        std::vector<std::pair<int, const Key *>> created;
        QVariantList stored; // flat: the rows' values one after another
        std::vector<const Key *> removed;
        const qsizetype storedWidth = (s_.uniqueKey ? 0 : 1) + columns.size();
        for (const auto &[key, row] : rows_) {
            if (only && !only->count(key))
                continue;
            if (row.removed) {
                removed.push_back(&key);
            } else if (row.stored) {
                if (stored.isEmpty())
                    stored.reserve(qsizetype(rows_.size()) * storedWidth);
                AddValues(&stored, key, row, true);
            } else if (row.present) {
                created.push_back({row.created, &key});
            }
        }
        if (!WriteRemoved(p, removed))
            return false;
        std::sort(created.begin(), created.end());
        // On the server the new rows go in by key, as WriteUnlessChanged
        // inserts them (two writers creating the same keys in different
        // orders deadlock), each with the number it would have had in the
        // order created.
        QStringList freshColumns = columns;
        QVariantList numbers;
        if (p.Db().Kind() == DbKind::Mssql && s_.uniqueKey &&
            !std::is_sorted(created.begin(), created.end(), [](const auto &a, const auto &b) { return *a.second < *b.second; })) {
            if (!s_.serial.isEmpty()) {
                if (!DrawNumbers(p, created.size(), &numbers))
                    return false;
                if (!numbers.isEmpty()) {
                    for (size_t i = 0; i < created.size(); ++i)
                        created[i].first = int(i); // numbers[i] is row i's, in the order created
                    freshColumns.prepend(s_.serial);
                }
            }
            std::sort(created.begin(), created.end(), [](const auto &a, const auto &b) { return *a.second < *b.second; });
        }
        QVariantList fresh; // flat, as stored
        for (const auto &[order, key] : created) {
            if (!numbers.isEmpty())
                fresh << numbers[order];
            AddValues(&fresh, *key, Slot(*key), false);
        }

        // Stored rows are locked: their new figures are written whole.
        const QString target = s_.uniqueKey ? s_.keys.join(QStringLiteral(", ")) : QStringLiteral("编号");
        if (!stored.isEmpty()) {
            QStringList assign;
            for (const QString &c : s_.figures + s_.texts)
                assign << QStringLiteral("%1 = excluded.%1").arg(c);
            const QStringList storedColumns = (s_.uniqueKey ? QStringList() : QStringList{QStringLiteral("编号")}) + columns;
            if (!p.RunRows(QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(s_.table, storedColumns.join(QStringLiteral(", "))),
                           QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET %2").arg(target, assign.join(QStringLiteral(", "))),
                           int(storedColumns.size()), stored))
                return false;
        }
        if (fresh.isEmpty())
            return true;

        // A row created meanwhile by another server (a unique key only: the
        // key locks keep the others out) takes the set's moves on top.
        QString tail;
        if (s_.uniqueKey) {
            QStringList add;
            for (const QString &c : s_.figures)
                add << QStringLiteral("%1 = CASE WHEN excluded.%1 IS NULL THEN %2.%1 ELSE COALESCE(%2.%1, 0) + excluded.%1 END")
                           .arg(c, s_.table);
            for (int t = 0; t < s_.texts.size(); ++t)
                if (!s_.textOnCreateOnly[t])
                    add << QStringLiteral("%1 = excluded.%1").arg(s_.texts[t]);
            tail = QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET %2").arg(target, add.join(QStringLiteral(", ")));
        }
        return p.RunRows(QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(s_.table, freshColumns.join(QStringLiteral(", "))),
                         tail, int(freshColumns.size()), fresh);
    }

    // Every row read (or found missing) goes into a temporary table with
    // what the set makes of it; under the lock one check that each is still
    // as read, then one statement each for the rows deleted, rewritten and
    // created.
    bool WriteStaged(SetPosting &p)
    {
        const int width = int(s_.keys.size());
        const QStringList values = s_.figures + s_.texts;
        const int n = int(values.size());
        // c1..: keys, id, stored, the values as read, action, the new values.
        const int id = width + 1, stored = width + 2, was = width + 3, action = width + 3 + n, now = action + 1;
        enum { Keep = 0, Rewrite = 1, Create = 2, Delete = 3 };
        const int rowWidth = now - 1 + n;
        const QVariant noId(QMetaType::fromType<qlonglong>()), noText(QMetaType::fromType<QString>());
        // The rows the set creates last, in the order created: their insert
        // under the lock reads them in table order, without a sort.
        std::vector<std::pair<const Key *, const TotalsRow *>> order;
        order.reserve(rows_.size());
        std::vector<std::pair<int, std::pair<const Key *, const TotalsRow *>>> created;
        for (const auto &[key, row] : rows_) {
            if (!row.removed && !row.stored && row.present)
                created.push_back({row.created, {&key, &row}});
            else
                order.push_back({&key, &row});
        }
        std::sort(created.begin(), created.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[when, entry] : created)
            order.push_back(entry);
        QVariantList v;
        v.reserve(qsizetype(rows_.size()) * rowWidth);
        qsizetype count[4] = {0, 0, 0, 0};
        for (const auto &[keyOf, rowOf] : order) {
            const Key &key = *keyOf;
            const TotalsRow &row = *rowOf;
            ++count[row.removed ? Delete : row.stored ? Rewrite : row.present ? Create : Keep];
            const qsizetype start = v.size();
            for (const QString &k : key)
                v << Txt(k);
            v << (row.stored && !s_.uniqueKey ? row.id : noId);
            v << (row.stored ? 1 : 0);
            for (int f = 0; f < s_.figures.size(); ++f)
                v << Figure(row.stored ? row.storedFigures.value(f) : std::nullopt);
            for (int t = 0; t < s_.texts.size(); ++t) {
                const std::optional<QString> text = row.stored ? row.storedTexts.value(t) : std::nullopt;
                v << (text ? Txt(*text) : noText);
            }
            v << (row.removed ? Delete : row.stored ? Rewrite : row.present ? Create : Keep);
            for (const auto &f : row.figures)
                v << Figure(f);
            for (const auto &text : row.texts)
                v << (text ? Txt(*text) : noText);
            // A row never present has no figures: the new values are the old ones.
            while (v.size() - start < rowWidth)
                v << QVariant();
        }
        const QString temp = p.Temp(QString(), rowWidth, v);
        const QString t = s_.table;
        QStringList keyJoin, keyList, c;
        for (int k = 0; k < width; ++k) {
            keyJoin << QStringLiteral("%1.%2 = s.c%3").arg(t, s_.keys[k]).arg(k + 1);
            keyList << QStringLiteral("c%1").arg(k + 1);
        }
        // The key's row, or its first by 编号 where a key may have several.
        const QString join =
            s_.uniqueKey ? keyJoin.join(QStringLiteral(" AND "))
                         : QStringLiteral("%1.编号 = (SELECT MIN(f.编号) FROM %1 AS f WHERE %2)")
                               .arg(t, QString(keyJoin.join(QStringLiteral(" AND "))).replace(t + QLatin1Char('.'),
                                                                                             QStringLiteral("f.")));
        const QString present = s_.uniqueKey ? t + QStringLiteral(".rowid") : t + QStringLiteral(".编号");
        QString same = Same(t, values, was);
        if (!s_.uniqueKey)
            same += QStringLiteral(" AND %1.编号 IS s.c%2").arg(t).arg(id);
        const QString changed = QStringLiteral("(%1 IS NULL) = (s.c%2 = 1) OR (s.c%2 = 1 AND NOT (%3))")
                                    .arg(present)
                                    .arg(stored)
                                    .arg(same);
        // With a unique key the writes below check the rows they write
        // themselves (each finds its row by the key anyway): a rewrite or
        // delete only where the row is still as read, a new row only where
        // none has come, and each statement must change every row it is
        // meant to.  Only the rows the set reads and leaves are looked up
        // first.  Without one, a row another connection added for a key
        // would not stop the insert of ours: every row is checked first.
        const bool selfChecked = s_.uniqueKey && KeyIndexed(p);
        if (!selfChecked)
            p.Check(QStringLiteral("SELECT COUNT(*) FROM %1 AS s LEFT JOIN %2 ON %3 WHERE %4").arg(temp, t, join, changed));
        else if (count[Keep] > 0)
            p.Check(QStringLiteral("SELECT COUNT(*) FROM %1 AS s LEFT JOIN %2 ON %3 WHERE s.c%4 = %5 AND (%6)")
                        .arg(temp, t, join)
                        .arg(action)
                        .arg(int(Keep))
                        .arg(changed));
        const QString keys = width == 1 ? s_.keys[0] : QLatin1Char('(') + s_.keys.join(QStringLiteral(", ")) + QLatin1Char(')');
        if (!selfChecked)
            p.Then(QStringLiteral("DELETE FROM %1 WHERE %2 IN (SELECT %3 FROM %4 WHERE c%5 = %6)")
                       .arg(t, keys, keyList.join(QStringLiteral(", ")), temp)
                       .arg(action)
                       .arg(int(Delete)));
        else if (count[Delete] > 0)
            p.Then(QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT %1.rowid FROM %2 AS s JOIN %1 ON %3 WHERE s.c%4 = %5 "
                                  "AND %6)")
                       .arg(t, temp, keyJoin.join(QStringLiteral(" AND ")))
                       .arg(action)
                       .arg(int(Delete))
                       .arg(same),
                   count[Delete]);
        QStringList assign, fresh;
        for (int i = 0; i < n; ++i) {
            assign << QStringLiteral("%1 = s.c%2").arg(values[i]).arg(now + i);
            fresh << QStringLiteral("c%1").arg(now + i);
        }
        // OR FAIL: a statement that fails fails the set, whose transaction
        // then rolls back whole, so no statement needs undoing alone.  With
        // the default (ABORT) the unique key made SQLite keep a statement
        // journal under the lock, every existing page the insert touched
        // copied out first (about 1,000 writes to a file for 10,000 new rows).
        // (OR IGNORE: a row come meanwhile is counted, not a failure.)
        if (!selfChecked || count[Rewrite] > 0)
            p.Then(QStringLiteral("UPDATE OR FAIL %1 SET %2 FROM %3 AS s WHERE s.c%4 = %5 AND %6")
                       .arg(t, assign.join(QStringLiteral(", ")), temp)
                       .arg(action)
                       .arg(int(Rewrite))
                       .arg(selfChecked ? keyJoin.join(QStringLiteral(" AND ")) + QStringLiteral(" AND ") + same
                                        : QStringLiteral("%1.编号 = s.c%2").arg(t).arg(id)),
                   selfChecked ? count[Rewrite] : -1);
        if (!selfChecked || count[Create] > 0)
            p.Then(QStringLiteral("INSERT OR %1 INTO %2 (%3) SELECT %4 FROM %5 WHERE c%6 = %7 ORDER BY rowid")
                       .arg(selfChecked ? QStringLiteral("IGNORE") : QStringLiteral("FAIL"), t,
                            (s_.keys + values).join(QStringLiteral(", ")), (keyList + fresh).join(QStringLiteral(", ")),
                            temp)
                       .arg(action)
                       .arg(int(Create)),
                   selfChecked ? count[Create] : -1);
        return p.Ok();
    }

    // The server's write of rows read without a lock, in one statement.  It
    // locks in key order every row of the set's keys that stands now: the
    // stored ones, rewritten (or deleted) where they still hold the values
    // read, and any row a key the set creates has gained meanwhile.  Only
    // then it inserts the rows the set creates, by key, and locks at once a
    // row that came meanwhile where one goes in (DO UPDATE … WHERE FALSE
    // writes nothing but locks).  So no row is locked after the new rows
    // out of key order: there a row another connection held while it went
    // on to create one of the set's new keys deadlocked.  Stored rows before
    // new ones, as every other posting takes them: the inserts first
    // deadlocked with upload batches that held a stored row and waited for
    // a new one.  The new rows go in key order too (two sets creating the
    // same keys in different orders deadlocked), each with the number it
    // would have had in the order created, drawn before anything is locked.
    // One statement, so that its values are sent, read and looked up before
    // its first lock, not between a rewrite and an insert.  (A single upsert
    // of every row was slower: its inserts took twice as long.)  *changed:
    // the keys written neither way (locked now, or gone), each as it stands
    // now, but those in *reread, which must be read again.
    bool WriteUnlessChanged(SetPosting &p, std::set<Key> *changed, std::set<Key> *reread)
    {
        const int width = int(s_.keys.size());
        const QStringList values = s_.figures + s_.texts;
        const int n = int(values.size());
        enum { Create = 0, Rewrite = 1, Delete = 3 };
        // Every key the set writes, in key order, and what it does there.
        std::vector<std::pair<const Key *, const TotalsRow *>> written;
        std::vector<int> ranks; // the created rows' order, ascending
        bool inKeyOrder = true; // created in key order: the counter's default numbers them as created
        for (const auto &[key, row] : rows_) {
            const bool create = !row.stored && row.present;
            if (!create && !(row.stored && (row.removed || row.present)))
                continue;
            written.push_back({&key, &row});
            if (create) {
                inKeyOrder = inKeyOrder && (ranks.empty() || row.created > ranks.back());
                ranks.push_back(row.created);
            }
        }
        if (written.empty())
            return p.Ok();
        QVariantList numbers;
        if (!s_.serial.isEmpty() && !inKeyOrder && !DrawNumbers(p, ranks.size(), &numbers))
            return false;
        std::sort(ranks.begin(), ranks.end());
        // Columns: [number,] keys, action, values as read, new values.
        const int numbered = numbers.isEmpty() ? 0 : 1;
        QVector<QStringList> columns(numbered + width + 1 + 2 * n);
        for (const auto &[key, row] : written) {
            const bool create = !row->stored;
            int c = 0;
            if (numbered)
                columns[c++] << (create ? numbers[std::lower_bound(ranks.begin(), ranks.end(), row->created) - ranks.begin()]
                                              .toString()
                                        : QStringLiteral("NULL"));
            for (const QString &k : *key)
                columns[c++] << ArrayText(k);
            columns[c++] << QString::number(create ? Create : row->removed ? Delete : Rewrite);
            for (int f = 0; f < s_.figures.size(); ++f)
                columns[c++] << ArrayFigure(create ? std::nullopt : row->storedFigures.value(f));
            for (int t = 0; t < s_.texts.size(); ++t)
                columns[c++] << ArrayText(create ? std::nullopt : row->storedTexts.value(t));
            for (int f = 0; f < s_.figures.size(); ++f)
                columns[c++] << ArrayFigure(row->removed ? std::nullopt : row->figures.value(f));
            for (int t = 0; t < s_.texts.size(); ++t)
                columns[c++] << ArrayText(row->removed ? std::nullopt : row->texts.value(t));
        }
        const QString t = s_.table;
        QStringList keyNames, vKeys, keyJoin, mKeyJoin, vKeyJoin, iKeyJoin, order;
        for (int k = 0; k < width; ++k) {
            keyNames << QStringLiteral("k%1").arg(k + 1);
            vKeys << QStringLiteral("v.k%1").arg(k + 1);
            keyJoin << QStringLiteral("t.%1 = v.k%2").arg(s_.keys[k]).arg(k + 1);
            mKeyJoin << QStringLiteral("t.%1 = m.k%2").arg(s_.keys[k]).arg(k + 1);
            vKeyJoin << QStringLiteral("m.k%1 = v.k%1").arg(k + 1);
            iKeyJoin << QStringLiteral("i.%1 = v.k%2").arg(s_.keys[k]).arg(k + 1);
            order << QStringLiteral("t.") + s_.keys[k];
        }
        QStringList arrays, names, read, same, assign, newValues;
        QVariantList bound;
        if (numbered)
            names << QStringLiteral("id");
        names << keyNames << QStringLiteral("a");
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < n; ++i)
                names << QStringLiteral("%1%2").arg(pass ? QStringLiteral("n") : QStringLiteral("o")).arg(i + 1);
        for (int c = 0; c < columns.size(); ++c) {
            const int value = (c - numbered - width - 1) % qMax(n, 1);
            const QString kind = c < numbered            ? QStringLiteral("bigint")
                                 : c < numbered + width  ? QStringLiteral("text")
                                 : c == numbered + width ? QStringLiteral("integer")
                                 : value < s_.figures.size() ? QStringLiteral("double precision")
                                                             : QStringLiteral("text");
            arrays << QStringLiteral("CAST(? AS %1[])").arg(kind);
            bound << ArrayLiteral(columns[c]);
        }
        for (int i = 0; i < n; ++i) {
            read << QStringLiteral("t.%1 AS c%2").arg(values[i]).arg(i + 1);
            same << QStringLiteral("c%1 IS NOT DISTINCT FROM o%1").arg(i + 1);
            assign << QStringLiteral("%1 = m.n%2").arg(values[i]).arg(i + 1);
            newValues << QStringLiteral("v.n%1").arg(i + 1);
        }
        const QStringList insertColumns = (numbered ? QStringList{s_.serial} : QStringList()) + s_.keys + values;
        const QStringList insertValues = (numbered ? QStringList{QStringLiteral("v.id")} : QStringList()) + vKeys + newValues;
        // v: every key, read once before the first lock.  l locks every row
        // still there in key order (the newest version of each, as it stands
        // after any commit it waited for), once the whole join is sorted.  i
        // inserts only once l has locked them all.  Sent back, as Load reads
        // a row (number, keys, values), then 0 for a row locked here (a
        // stored one not as read, or one a created key found), 1 for a
        // stored row gone, 2 for a created key that met a row in the insert
        // (locked, to be read again).
        QStringList current, none;
        for (int i = 0; i < n; ++i) {
            current << QStringLiteral("l.c%1").arg(i + 1);
            none << QStringLiteral("CAST(NULL AS %1)")
                        .arg(i < s_.figures.size() ? QStringLiteral("double precision") : QStringLiteral("text"));
        }
        const QString sql =
            QStringLiteral(
                "WITH v AS MATERIALIZED (SELECT * FROM unnest(%1) WITH ORDINALITY AS v (%2, r)), "
                "l AS (SELECT %3, v.* FROM v JOIN %4 AS t ON %5 ORDER BY %6 FOR UPDATE OF t), "
                "m AS (SELECT * FROM l WHERE a <> %7 AND %8), "
                "u AS (UPDATE %4 AS t SET %9 FROM m WHERE m.a = %10 AND %11 RETURNING 1), "
                "d AS (DELETE FROM %4 AS t USING m WHERE m.a = %12 AND %11 RETURNING 1), "
                "i AS (INSERT INTO %4 (%13) SELECT %14 FROM v WHERE v.a = %7 AND (SELECT COUNT(*) FROM l) >= 0 "
                "ORDER BY v.r ON CONFLICT (%15) DO UPDATE SET %16 = %4.%16 WHERE FALSE RETURNING %15) "
                "SELECT NULL, %17, %18, 0 FROM l WHERE NOT (l.a <> %7 AND %8) "
                "UNION ALL SELECT NULL, %19, %20, 1 FROM v WHERE v.a <> %7 AND NOT EXISTS (SELECT 1 FROM l AS m WHERE %21) "
                "UNION ALL SELECT NULL, %19, %20, 2 FROM v WHERE v.a = %7 AND (SELECT COUNT(*) FROM i) < %22 "
                "AND NOT EXISTS (SELECT 1 FROM i WHERE %23) AND NOT EXISTS (SELECT 1 FROM l AS m WHERE %21)")
                .arg(arrays.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")), read.join(QStringLiteral(", ")),
                     t, keyJoin.join(QStringLiteral(" AND ")), order.join(QStringLiteral(", ")))
                .arg(int(Create))
                .arg(same.isEmpty() ? QStringLiteral("TRUE") : same.join(QStringLiteral(" AND ")),
                     assign.join(QStringLiteral(", ")))
                .arg(int(Rewrite))
                .arg(mKeyJoin.join(QStringLiteral(" AND ")))
                .arg(int(Delete))
                .arg(insertColumns.join(QStringLiteral(", ")), insertValues.join(QStringLiteral(", ")),
                     s_.keys.join(QStringLiteral(", ")), values.value(0),
                     QStringList(keyNames).replaceInStrings(QStringLiteral("k"), QStringLiteral("l.k")).join(QStringLiteral(", ")),
                     current.join(QStringLiteral(", ")), vKeys.join(QStringLiteral(", ")), none.join(QStringLiteral(", ")),
                     vKeyJoin.join(QStringLiteral(" AND ")))
                .arg(qulonglong(ranks.size()))
                .arg(iKeyJoin.join(QStringLiteral(" AND ")));
        // Read whole: a failure after the first rows came (a deadlock in the
        // insert) fails the statement instead of ending its rows.
        DbResult r;
        if (!p.RunFew(sql, bound, &r))
            return false;
        while (r.Next()) {
            Key key;
            for (int k = 0; k < width; ++k)
                key << r.Value(1 + k).toString();
            changed->insert(key);
            const int how = r.Value(1 + width + n).toInt();
            // Taken as a read under the lock would take it.
            Slot(key) = TotalsRow();
            if (how == 0)
                Take(r);
            else if (how == 2)
                reread->insert(key);
        }
        r.query.finish();
        return p.Ok();
    }

  private:
    // The key has a unique index (a database whose upgrade could not make
    // it has none): only then does an insert stop at a row come meanwhile.
    bool KeyIndexed(SetPosting &p)
    {
        // Unanswered: the set checks every row first, as without one.
        DbResult r = p.Db().ExecFew(QStringLiteral("SELECT COUNT(*) FROM pragma_index_list(?) AS l WHERE l.\"unique\" = 1 "
                                                   "AND (SELECT group_concat(name, '|') FROM (SELECT name FROM "
                                                   "pragma_index_info(l.name) ORDER BY seqno)) = ?"),
                                    {s_.table, s_.keys.join(QLatin1Char('|'))});
        return r.Ok() && r.Next() && r.Value(0).toLongLong() > 0;
    }

    // An element of a PostgreSQL array literal: NULL, a double that reads
    // back to the same bits, or a quoted text.
    static QString ArrayFigure(const std::optional<double> &v)
    {
        return v ? QString::number(*v, 'g', 17) : QStringLiteral("NULL");
    }
    static QString ArrayText(const std::optional<QString> &v)
    {
        if (!v)
            return QStringLiteral("NULL");
        QString quoted = *v;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    static QString ArrayLiteral(const QStringList &elements)
    {
        return QLatin1Char('{') + elements.join(QLatin1Char(',')) + QLatin1Char('}');
    }

    // count numbers from the table's counter, ascending; none where the
    // column does not own its counter (a table altered by hand: its default
    // numbers the rows).
    bool DrawNumbers(SetPosting &p, size_t count, QVariantList *numbers)
    {
        DbResult r;
        if (!p.Run(QStringLiteral("SELECT nextval((SELECT CAST(pg_get_serial_sequence('%1', '%2') AS regclass))) "
                                  "FROM generate_series(1, CAST(? AS integer))")
                       .arg(s_.table, s_.serial),
                   {qlonglong(count)}, &r))
            return false;
        bool owned = true;
        while (r.Next()) {
            owned = owned && !r.Value(0).isNull();
            *numbers << r.Value(0).toLongLong();
        }
        r.query.finish();
        if (numbers->size() != qsizetype(count))
            return p.Fail(QStringLiteral("no numbers for the new rows of %1").arg(s_.table));
        if (!owned)
            numbers->clear();
        std::sort(numbers->begin(), numbers->end(),
                  [](const QVariant &a, const QVariant &b) { return a.toLongLong() < b.toLongLong(); });
        return true;
    }

    // Rows per DELETE: a key of several columns is an OR of equalities
    // (each found by the key's index), kept well inside SQLite's depth of
    // expressions.
    static constexpr int kRemovedRows = 100;

    bool WriteRemoved(SetPosting &p, const std::vector<const Key *> &removed)
    {
        const int width = int(s_.keys.size());
        QStringList equal;
        for (const QString &k : s_.keys)
            equal << k + QStringLiteral(" = ?");
        const QString one = QLatin1Char('(') + equal.join(QStringLiteral(" AND ")) + QLatin1Char(')');
        for (size_t from = 0; from < removed.size(); from += kRemovedRows) {
            const size_t to = std::min(removed.size(), from + kRemovedRows);
            QStringList any;
            QVariantList values;
            for (size_t i = from; i < to; ++i) {
                any << one;
                for (int k = 0; k < width; ++k)
                    values << Txt(removed[i]->value(k));
            }
            if (!p.Run(QStringLiteral("DELETE FROM %1 WHERE %2").arg(s_.table, any.join(QStringLiteral(" OR "))), values))
                return false;
        }
        return true;
    }

    void AddValues(QVariantList *v, const Key &key, const TotalsRow &row, bool withId) const
    {
        if (withId && !s_.uniqueKey)
            *v << row.id;
        for (const QString &k : key)
            *v << Txt(k);
        for (const auto &f : row.figures)
            *v << Figure(f);
        for (const auto &t : row.texts)
            *v << (t ? Txt(*t) : QVariant(QMetaType::fromType<QString>()));
    }

    TotalsShape s_;
    using RowMap = std::map<Key, TotalsRow, KeyLess>;

    static size_t HashOf(KeyArg key)
    {
        size_t h = size_t(key.size);
        for (qsizetype i = 0; i < key.size; ++i)
            h ^= qHash(key.part[i]) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }

    static bool Equal(const Key &a, KeyArg b) { return std::equal(a.cbegin(), a.cend(), b.part, b.part + b.size); }

    // The key's row by its hash: a look-up in the ordered map compared
    // barcodes some 15 times, and a set looks each line's key up twice or more.
    RowMap::iterator Find(KeyArg key, size_t hash)
    {
        const auto [from, to] = index_.equal_range(hash);
        for (auto i = from; i != to; ++i)
            if (Equal(i->second->first, key))
                return i->second;
        return rows_.end();
    }
    RowMap::iterator Find(KeyArg key) { return Find(key, HashOf(key)); }

    // The key's row, made (not present) when the key is new.
    TotalsRow &Slot(KeyArg key)
    {
        const size_t hash = HashOf(key);
        auto it = Find(key, hash);
        if (it == rows_.end()) {
            // A file in product order brings each new key after the last:
            // found there by one compare, not by a walk from the root.
            const bool last = rows_.empty() || KeyLess()(std::prev(rows_.end())->first, key);
            it = rows_.emplace_hint(last ? rows_.end() : rows_.lower_bound(key), key.ToKey(), TotalsRow());
            index_.emplace(hash, it);
        }
        return it->second;
    }

    RowMap rows_;
    // Every key of rows_ by its hash (the map's nodes stay put).
    std::unordered_multimap<size_t, RowMap::iterator> index_;
    int created_ = 0;
    bool optimistic_ = false;
};

TotalsShape StockShape()
{
    return {QStringLiteral("KC"),
            {QStringLiteral("条码"), QStringLiteral("仓库")},
            {QStringLiteral("入库数量"), QStringLiteral("出库数量"), QStringLiteral("库存")},
            {},
            {},
            true,
            QStringLiteral("编号")};
}

// MoveStock of the one-by-one postings: all three figures move, a missing
// row is created with them.
void MoveStock(Totals &kc, const QString &code, const QString &warehouse, double in, double out, double stock)
{
    kc.Move({code, warehouse}, {in, out, stock}, {in, out, stock}, {});
}

bool LoadTotals(SetPosting &p, std::initializer_list<Totals *> totals);

// The running totals of a set that also inserts lines are read after the
// lines went in: on the server the rows are locked from here to the commit,
// and the uploads that move them wait only for the totals' statements, not
// for the lines' inserts.  Each table's rows in key order, the tables in the
// order the one-by-one postings lock them.
bool LateLoad(SetPosting &p, std::initializer_list<Totals *> totals)
{
    if (!p.Ok())
        return false;
    if (!p.Staged() && BeforeTotalsLockHook())
        BeforeTotalsLockHook()(p.Db());
    return LoadTotals(p, totals);
}

// Reads the running totals the set moves: locked, except on the server,
// where they are read without a lock and only their write locks them (see
// Settle).
bool LoadTotals(SetPosting &p, std::initializer_list<Totals *> totals)
{
    // A small set (an upload batch) holds its locks briefly anyway: read
    // locked, it takes one statement less for each table.
    size_t rows = 0;
    for (Totals *t : totals)
        rows += t->Size();
    const bool unlocked = p.Optimistic() && rows >= size_t(UnlockedReadFrom());
    for (Totals *t : totals)
        if (!t->Load(p, !(unlocked && t->UniqueKey())))
            return false;
    if (unlocked && AfterTotalsReadHook())
        AfterTotalsReadHook()(p.Db());
    return true;
}

// Makes the set's moves over the totals read and writes them, table after
// table.  Rows read without a lock are written where they still stand as
// read; where a table has rows that another connection changed meanwhile
// (now locked, or found gone or created), those are read again and every
// move is made again over them, and only they are written once more: the
// same as posting the set after that connection's commit, with the rows
// locked only from their write to the commit.
bool Settle(SetPosting &p, std::initializer_list<Totals *> totals, const std::function<void()> &moves)
{
    if (!p.Ok())
        return false;
    const qsizetype mark = p.LogMark();
    moves();
    for (Totals *t : totals) {
        if (!t->Optimistic()) {
            if (!t->Write(p))
                return false;
            continue;
        }
        std::set<Key> changed, reread;
        if (!t->WriteUnlessChanged(p, &changed, &reread))
            return false;
        if (changed.empty())
            continue;
        if (!reread.empty() && !t->Load(p, true, &reread))
            return false;
        for (Totals *u : totals)
            u->Reset();
        p.DropLogs(mark);
        moves();
        if (!t->Write(p, &changed))
            return false;
    }
    return true;
}

} // namespace

namespace {

// raw: the row kept for each code, as read (条码, 售价, 进价).
std::map<QString, ProductPrices> ReadPriceSet(DbGateway &db, const QStringList &codes, QString *error,
                                              QVector<QVariantList> *raw)
{
    std::map<QString, ProductPrices> prices;
    const std::set<QString> distinct(codes.begin(), codes.end());
    const QStringList all(distinct.begin(), distinct.end());
    for (int from = 0; from < all.size(); from += kRows) {
        const QStringList part = all.mid(from, kRows);
        QStringList marks;
        QVariantList values;
        for (const QString &code : part) {
            marks << QStringLiteral("?");
            values << Txt(code);
        }
        DbResult r = db.Exec(
            QStringLiteral("SELECT 条码, 售价, 进价 FROM JBZL WHERE 条码 IN (%1)").arg(marks.join(QStringLiteral(", "))),
            values);
        if (!r.Ok()) {
            if (error)
                *error = r.errorText;
            return {};
        }
        while (r.Next())
            if (prices.try_emplace(r.Value(0).toString(), ProductPrices{true, r.Value(1).toDouble(), r.Value(2).toDouble()})
                    .second &&
                raw)
                *raw << QVariantList{r.Value(0), r.Value(1), r.Value(2)};
    }
    return prices;
}

} // namespace

std::map<QString, ProductPrices> ReadProductPriceSet(DbGateway &db, const QStringList &codes, QString *error)
{
    return ReadPriceSet(db, codes, error, nullptr);
}

void SetBeforeSetLockHook(std::function<void(DbGateway &)> hook) { BeforeLockHook() = std::move(hook); }

void SetBeforeTotalsLockHook(std::function<void(DbGateway &)> hook) { BeforeTotalsLockHook() = std::move(hook); }

void SetAfterTotalsReadHook(std::function<void(DbGateway &)> hook) { AfterTotalsReadHook() = std::move(hook); }

void SetUnlockedTotalsReadFrom(int rows) { UnlockedReadFrom() = rows; }

LineSetAround::LineSetAround(DbGateway &db, std::function<bool()> before, std::function<bool()> after)
    : around_(new Around{&db, std::move(before), std::move(after)})
{
    tAround = static_cast<Around *>(around_);
}

LineSetAround::~LineSetAround()
{
    if (tAround == around_)
        tAround = nullptr;
    delete static_cast<Around *>(around_);
}

LineSetResult PostInboundLineSet(DbGateway &db, CommLog *log, const QList<InboundLine> &lines, QuantityRule rule)
{
    return RunSet(db, log, [&](SetPosting &p) {
        Totals kc(StockShape());
        QVector<double> q;
        for (int i = 0; i < lines.size() && p.Ok(); ++i) {
            const std::optional<double> v = p.Quantity(rule, LineKind::Inbound, lines[i].quantityText, i);
            q << v.value_or(0);
            kc.Want({lines[i].productCode, lines[i].warehouse});
        }
        if (!p.Ok())
            return p.Finish(0);
        QVariantList rows; // flat: the lines' values one after another
        rows.reserve(lines.size() * 7);
        for (int i = 0; i < lines.size(); ++i) {
            const InboundLine &l = lines[i];
            rows << Txt(l.warehouse) << Txt(l.document) << Txt(l.barcode) << q[i] << Txt(DashedTime(l.time))
                 << Txt(l.employee) << Txt(l.productCode);
        }
        // The lines first, the stock rows locked only then (see LateLoad).
        if (!p.Insert(QStringLiteral("RK"),
                      {QStringLiteral("入库仓库"), QStringLiteral("入库单据"), QStringLiteral("条码"),
                       QStringLiteral("入库数量"), QStringLiteral("入库时间"), QStringLiteral("员工编号"),
                       QStringLiteral("编码")},
                      rows) ||
            !LateLoad(p, {&kc}))
            return p.Finish(0);
        Settle(p, {&kc}, [&] {
            for (int i = 0; i < lines.size(); ++i)
                MoveStock(kc, lines[i].productCode, lines[i].warehouse, q[i], 0, q[i]);
        });
        return p.Finish(int(lines.size()));
    });
}

LineSetResult PostOutboundLineSet(DbGateway &db, CommLog *log, const QList<OutboundLine> &lines,
                                  const OutboundSetOptions &options)
{
    return RunSet(db, log, [&](SetPosting &p) {
        Totals kc(StockShape());
        Totals xstj({QStringLiteral("XSTJ"),
                     {QStringLiteral("出库单据")},
                     {QStringLiteral("成本"), QStringLiteral("销售额"), QStringLiteral("利润")},
                     {QStringLiteral("时间"), QStringLiteral("员工编号")},
                     {false, true},
                     true});
        QVector<double> q;
        QStringList quantityLogs; // logged with the line's low-stock line, in the lines' order
        for (int i = 0; i < lines.size() && p.Ok(); ++i) {
            quantityLogs << QString();
            q << p.Quantity(options.quantityRule, LineKind::Outbound, lines[i].quantityText, i, &quantityLogs.last())
                     .value_or(0);
            kc.Want({lines[i].productCode, lines[i].warehouse});
            if (options.salesFigures)
                xstj.Want({lines[i].document});
        }
        if (!p.Ok())
            return p.Finish(0);
        QVariantList rows; // flat: the lines' values one after another
        QVector<double> prices;
        for (int i = 0; i < lines.size(); ++i) {
            const OutboundLine &l = lines[i];
            prices << ApplyPriceRule(options.priceRule, l.priceText, l.sixthFieldText, l.listSalePrice);
            // As one by one: an empty customer stays unset.
            const QVariant customer =
                l.customer.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : Txt(l.customer);
            rows << QVariantList{Txt(l.warehouse), Txt(l.document), Txt(l.barcode), q[i], Txt(DashedTime(l.time)),
                                 Txt(l.employee), prices[i], Txt(l.productCode), customer};
        }
        if (!p.Insert(QStringLiteral("CK"),
                      {QStringLiteral("出库仓库"), QStringLiteral("出库单据"), QStringLiteral("条码"),
                       QStringLiteral("出库数量"), QStringLiteral("出库时间"), QStringLiteral("员工编号"),
                       QStringLiteral("售价"), QStringLiteral("编码"), QStringLiteral("客户编号")},
                      rows) ||
            !LateLoad(p, {&kc, &xstj}))
            return p.Finish(0);
        Settle(p, {&kc, &xstj}, [&] {
        for (int i = 0; i < lines.size(); ++i) {
            const OutboundLine &l = lines[i];
            p.Log(quantityLogs[i]);
            if (options.warnLowStock) {
                const TotalsRow &row = kc.Row({l.productCode, l.warehouse});
                const double before = row.present ? row.figures[2].value_or(0) : 0;
                if (!(before >= q[i]))
                    p.Log(QStringLiteral("提示|在仓库%1里边，条码%2库存不足").arg(l.warehouse, l.barcode));
            }
            MoveStock(kc, l.productCode, l.warehouse, 0, q[i], -q[i]);
            if (options.salesFigures) {
                const double price = prices[i];
                const Figures plain = {l.costPrice * q[i], price * q[i], (price - l.costPrice) * q[i]};
                xstj.Move({l.document}, plain, plain, {DashedTime(l.time), l.employee});
            }
        }
        });
        return p.Finish(int(lines.size()));
    });
}

LineSetResult PostStocktakeLineSet(DbGateway &db, CommLog *log, const QList<StocktakeLine> &lines,
                                   QuantityRule rule)
{
    return RunSet(db, log, [&](SetPosting &p) {
        Totals pdtj({QStringLiteral("PDTJ"), {QStringLiteral("条码"), QStringLiteral("仓库")}, {QStringLiteral("盘点库存")},
                     {}, {}, true, QStringLiteral("编号")});
        QVector<double> q;
        for (int i = 0; i < lines.size() && p.Ok(); ++i) {
            q << p.Quantity(rule, LineKind::Stocktake, lines[i].quantityText, i).value_or(0);
            pdtj.Want({lines[i].productCode, lines[i].warehouse});
        }
        if (!p.Ok())
            return p.Finish(0);
        QVariantList rows; // flat: the lines' values one after another
        for (int i = 0; i < lines.size(); ++i) {
            const StocktakeLine &l = lines[i];
            rows << QVariantList{Txt(l.barcode), q[i], Txt(l.warehouse), Txt(l.document), Txt(DashedTime(l.time)),
                                 Txt(l.employee), Txt(l.productCode)};
        }
        if (!p.Insert(QStringLiteral("PD"),
                      {QStringLiteral("条码"), QStringLiteral("盘点库存"), QStringLiteral("仓库"), QStringLiteral("单号"),
                       QStringLiteral("盘点时间"), QStringLiteral("员工编号"), QStringLiteral("编码")},
                      rows) ||
            !LateLoad(p, {&pdtj}))
            return p.Finish(0);
        Settle(p, {&pdtj}, [&] {
            for (int i = 0; i < lines.size(); ++i)
                pdtj.Move({lines[i].productCode, lines[i].warehouse}, {q[i]}, {q[i]}, {});
        });
        return p.Finish(int(lines.size()));
    });
}

LineSetResult PostTransferLineSet(DbGateway &db, CommLog *log, const QList<TransferLine> &lines, QuantityRule rule)
{
    return RunSet(db, log, [&](SetPosting &p) {
        Totals kc(StockShape());
        QVector<double> q;
        for (int i = 0; i < lines.size() && p.Ok(); ++i) {
            q << p.Quantity(rule, LineKind::Transfer, lines[i].quantityText, i).value_or(0);
            kc.Want({lines[i].productCode, lines[i].source});
            kc.Want({lines[i].productCode, lines[i].target});
        }
        if (!p.Ok())
            return p.Finish(0);
        QVariantList rows; // flat: the lines' values one after another
        for (int i = 0; i < lines.size(); ++i) {
            const TransferLine &l = lines[i];
            rows << QVariantList{Txt(l.barcode), q[i], Txt(DashedTime(l.time)), Txt(l.document), Txt(l.source),
                                 Txt(l.target), Txt(l.employee), Txt(l.productCode)};
        }
        if (!p.Insert(QStringLiteral("YK"),
                      {QStringLiteral("条码"), QStringLiteral("数量"), QStringLiteral("移库时间"), QStringLiteral("移库单号"),
                       QStringLiteral("原仓库"), QStringLiteral("目的仓库"), QStringLiteral("员工编号"),
                       QStringLiteral("编码")},
                      rows) ||
            !LateLoad(p, {&kc}))
            return p.Finish(0);
        Settle(p, {&kc}, [&] {
        for (int i = 0; i < lines.size(); ++i) {
            const TransferLine &l = lines[i];
            if (l.source == l.target) {
                MoveStock(kc, l.productCode, l.source, 0, 0, 0);
                continue;
            }
            // The warehouses in the order the one-by-one posting moves them.
            const bool sourceFirst = !(l.target < l.source);
            MoveStock(kc, l.productCode, sourceFirst ? l.source : l.target, 0, 0, sourceFirst ? -q[i] : q[i]);
            MoveStock(kc, l.productCode, sourceFirst ? l.target : l.source, 0, 0, sourceFirst ? q[i] : -q[i]);
        }
        });
        return p.Finish(int(lines.size()));
    });
}

namespace {

TotalsShape OrderShape()
{
    return {QStringLiteral("YD"),
            {QStringLiteral("条码"), QStringLiteral("单据")},
            {QStringLiteral("应扫数量"), QStringLiteral("已扫数量")},
            {QStringLiteral("时间"), QStringLiteral("员工编号")},
            {false, false},
            false};
}

// Order lines (check false) or check lines: the first YD row of the key
// takes the quantity, a missing one is created.
struct YdLine {
    QString barcode, order, quantityText, time;
    std::optional<QString> employee; // check lines write theirs; order lines create with ""
};

LineSetResult PostYdLineSet(DbGateway &db, CommLog *log, const QVector<YdLine> &lines, QuantityRule rule, bool check)
{
    return RunSet(db, log, [&](SetPosting &p) {
        Totals yd(OrderShape());
        QVector<double> q;
        for (int i = 0; i < lines.size() && p.Ok(); ++i) {
            q << p.Quantity(rule, check ? LineKind::Check : LineKind::Order, lines[i].quantityText, i).value_or(0);
            yd.Want({lines[i].barcode, lines[i].order});
        }
        if (!yd.Load(p))
            return p.Finish(0);
        for (int i = 0; i < lines.size(); ++i) {
            const YdLine &l = lines[i];
            const QString time = DashedTime(l.time);
            const Key key = {l.barcode, l.order};
            const bool present = yd.Row(key).present;
            // An order line leaves the employee of a row it adds to.
            const std::optional<QString> employee =
                check ? std::optional<QString>(l.employee.value_or(QString()))
                      : (present ? yd.Row(key).texts.value(1) : std::optional<QString>(QString()));
            if (check)
                yd.Move(key, {0.0, q[i]}, {std::nullopt, q[i]}, {time, employee});
            else
                yd.Move(key, {q[i], 0.0}, {q[i], std::nullopt}, {time, employee});
        }
        yd.Write(p);
        return p.Finish(int(lines.size()));
    });
}

} // namespace

LineSetResult PostOrderLineSet(DbGateway &db, CommLog *log, const QList<OrderLine> &lines, QuantityRule rule)
{
    QVector<YdLine> yd;
    for (const OrderLine &l : lines)
        yd.append({l.barcode, l.order, l.quantityText, l.time, std::nullopt});
    return PostYdLineSet(db, log, yd, rule, false);
}

LineSetResult PostCheckLineSet(DbGateway &db, CommLog *log, const QList<CheckLine> &lines, QuantityRule rule)
{
    QVector<YdLine> yd;
    for (const CheckLine &l : lines)
        yd.append({l.barcode, l.order, l.quantityText, l.time, l.employee});
    return PostYdLineSet(db, log, yd, rule, true);
}

LineSetResult PostStockFigureLineSet(DbGateway &db, CommLog *log, const QList<StockFigureLine> &lines,
                                     QuantityRule rule)
{
    return RunSet(db, log, [&](SetPosting &p) {
        Totals kc(StockShape());
        QVector<double> q;
        for (int i = 0; i < lines.size() && p.Ok(); ++i) {
            q << p.Quantity(rule, LineKind::Order, lines[i].quantityText, i).value_or(0);
            kc.Want({lines[i].productCode, lines[i].warehouse});
        }
        if (!kc.Load(p))
            return p.Finish(0);
        for (int i = 0; i < lines.size(); ++i)
            kc.Move({lines[i].productCode, lines[i].warehouse}, {std::nullopt, std::nullopt, q[i]},
                    {std::nullopt, std::nullopt, q[i]}, {});
        kc.Write(p);
        return p.Finish(int(lines.size()));
    });
}

} // namespace vkt

namespace vkt {

namespace {

// A figure that float arithmetic left a hair away from zero is zero.
bool Emptied(double v) { return std::fabs(v) <= 1e-6; }

} // namespace

SavedLine SavedLineOf(const DbResult &row, int first, bool outbound,
                      const std::function<QString(const QString &barcode)> &toCode)
{
    SavedLine l;
    const QString barcode = TrimControl(row.Value(first).toString());
    l.storedCode = row.Value(first + 1).toString();
    l.productCode = TrimControl(l.storedCode);
    if (l.productCode.isEmpty())
        l.productCode = toCode ? toCode(barcode) : barcode;
    l.quantity = row.Value(first + 2).toDouble();
    l.warehouse = TrimControl(row.Value(first + 3).toString());
    l.document = TrimControl(row.Value(first + 4).toString());
    if (outbound)
        l.salePrice = row.Value(first + 5).toDouble();
    return l;
}

LineSetResult DeleteLineSet(DbGateway &db, DocumentKind kind, const QList<qint64> &keys,
                            const std::function<QString(const QString &barcode)> &toCode)
{
    return RunSet(db, nullptr, [&](SetPosting &p) {
        const bool in = kind == DocumentKind::Inbound;
        const QString table = in ? QStringLiteral("RK") : QStringLiteral("CK");
        const QString columns = in ? QStringLiteral("编号, 条码, 编码, 入库数量, 入库仓库, 入库单据")
                                   : QStringLiteral("编号, 条码, 编码, 出库数量, 出库仓库, 出库单据, 售价");
        // The lines go first, each statement returning what it deleted; a key
        // no line has any more (deleted meanwhile) is passed over.
        std::map<qint64, SavedLine> lines;
        {
            QVector<QVariantList> read;
            const std::set<qint64> distinct(keys.begin(), keys.end());
            const QList<qint64> all(distinct.begin(), distinct.end());
            for (int from = 0; from < all.size() && p.Ok(); from += kRows) {
                QStringList marks;
                QVariantList values;
                for (int i = from; i < std::min<int>(all.size(), from + kRows); ++i) {
                    marks << QStringLiteral("?");
                    values << all[i];
                }
                DbResult r;
                // Staged: read now, deleted under the lock if still as read.
                if (!p.Run((p.Staged() ? QStringLiteral("SELECT %3 FROM %1 WHERE 编号 IN (%2)")
                                       : QStringLiteral("DELETE FROM %1 WHERE 编号 IN (%2) RETURNING %3"))
                               .arg(table, marks.join(QStringLiteral(", ")), columns),
                           values, &r))
                    break;
                while (r.Next()) {
                    lines.emplace(r.Value(0).toLongLong(), SavedLineOf(r, 1, !in, toCode));
                    if (p.Staged()) {
                        QVariantList row;
                        for (int c = 0; c < r.query.record().count(); ++c)
                            row << r.Value(c);
                        read << row;
                    }
                }
                r.query.finish();
            }
            if (p.Staged() && p.Ok()) {
                QVariantList missing;
                for (qint64 key : distinct)
                    if (!lines.count(key))
                        missing << key;
                const QString temp =
                    p.Watch(table, QStringLiteral("编号"), columns.split(QStringLiteral(", ")).mid(1), read, missing);
                p.Then(QStringLiteral("DELETE FROM %1 WHERE 编号 IN (SELECT c1 FROM %2 WHERE c2 = 1)").arg(table, temp));
            }
        }
        if (!p.Ok())
            return p.Finish(0);

        // The running totals the lines move, read once and locked; an outbound
        // line's cost at today's purchase price of its stored code.
        Totals kc(StockShape());
        Totals xstj({QStringLiteral("XSTJ"),
                     {QStringLiteral("出库单据")},
                     {QStringLiteral("成本"), QStringLiteral("销售额"), QStringLiteral("利润")},
                     {},
                     {},
                     true});
        QStringList codes;
        for (const auto &[key, l] : lines) {
            kc.Want({l.productCode, l.warehouse});
            if (!in) {
                xstj.Want({l.document});
                if (!l.storedCode.isEmpty())
                    codes << l.storedCode;
            }
        }
        std::map<QString, ProductPrices> prices;
        if (!in) {
            QString error;
            QVector<QVariantList> read;
            prices = ReadPriceSet(db, codes, &error, p.Staged() ? &read : nullptr);
            if (!error.isEmpty())
                p.Fail(error);
            if (p.Staged() && p.Ok()) {
                // The costs must be the prices as they stand at the commit.
                QVariantList missing;
                for (const QString &code : std::set<QString>(codes.begin(), codes.end()))
                    if (!prices.count(code))
                        missing << Txt(code);
                p.Watch(QStringLiteral("JBZL"), QStringLiteral("条码"), {QStringLiteral("售价"), QStringLiteral("进价")},
                        read, missing);
            }
        }
        if (!p.Ok() || !LoadTotals(p, {&kc, &xstj}))
            return p.Finish(0);

        // Each line in the keys' order, as one by one: its stock row emptied by
        // it goes, a missing one stays missing; the same for its sales row.
        int gone = 0;
        Settle(p, {&kc, &xstj}, [&] {
        gone = 0;
        std::set<qint64> done;
        for (qint64 key : keys) {
            const auto it = lines.find(key);
            if (it == lines.end() || !done.insert(key).second)
                continue;
            const SavedLine &l = it->second;
            ++gone;
            const double q = l.quantity;
            const Key stock = {l.productCode, l.warehouse};
            if (const TotalsRow &row = kc.Row(stock); row.present) {
                const double inbound = row.figures[0].value_or(0), outbound = row.figures[1].value_or(0),
                             left = row.figures[2].value_or(0);
                const bool emptied = in ? Emptied(outbound) && Emptied(inbound - q) && Emptied(left - q)
                                        : Emptied(inbound) && Emptied(outbound - q) && Emptied(left + q);
                if (emptied)
                    kc.Remove(stock);
                else if (in)
                    kc.Move(stock, {}, {-q, std::nullopt, -q}, {});
                else
                    kc.Move(stock, {}, {std::nullopt, -q, q}, {});
            }
            if (in)
                continue;
            double cost = 0;
            if (!l.storedCode.isEmpty())
                if (const auto price = prices.find(l.storedCode); price != prices.end())
                    cost = price->second.costPrice;
            const double sales = q * l.salePrice, c = q * cost, profit = q * (l.salePrice - cost);
            const Key document = {l.document};
            if (const TotalsRow &row = xstj.Row(document); row.present) {
                const bool emptied = Emptied(row.figures[0].value_or(0) - c) && Emptied(row.figures[1].value_or(0) - sales) &&
                                     Emptied(row.figures[2].value_or(0) - profit);
                if (emptied)
                    xstj.Remove(document);
                else
                    xstj.Move(document, {}, {-c, -sales, -profit}, {});
            }
        }
        });
        return p.Finish(gone);
    });
}

} // namespace vkt
