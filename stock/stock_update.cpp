#include "stock_update.h"

#include "db/gateway.h"
#include "db/own_write_lock.h"
#include "db/sqlite_checkpointer.h"
#include "db/wal_syncer.h"
#include "documents/document_posting.h"

#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <vector>

namespace vkt
{

namespace
{
// The counted figure of each trimmed key.  Two counted rows whose product
// codes (or warehouses) differ only by blanks are one key (uploads keep a
// barcode as scanned when no cut rule applies): both hold lines counted of
// the same goods, so the key's count is their sum, pid its first row.
const QString kCountedKeys = QStringLiteral(
    "(SELECT COALESCE(TRIM(条码), '') AS k1, COALESCE(TRIM(仓库), '') AS k2, SUM(盘点库存) AS c, MIN(编号) AS pid "
    "FROM PDTJ GROUP BY COALESCE(TRIM(条码), ''), COALESCE(TRIM(仓库), '')) AS p");

// How many counted rows the run takes (the n of its progress line).
DbResult CountedRows(DbGateway &db, int *rows)
{
    DbResult counted = db.Exec(QStringLiteral("SELECT COUNT(*) FROM PDTJ"));
    if (counted.Ok())
        *rows = counted.Next() ? counted.Value(0).toInt() : 0;
    counted.query.finish();
    return counted;
}

// Way one: the counted keys as the stock table takes them, in the counted
// rows' order.
DbResult Rebuild(DbGateway &db, int *rows)
{
    DbResult counted = CountedRows(db, rows);
    if (!counted.Ok())
        return counted;
    DbResult cleared = db.Exec(QStringLiteral("DELETE FROM KC"));
    if (!cleared.Ok())
        return cleared;
    return db.Exec(QStringLiteral("INSERT INTO KC (条码, 仓库, 库存) SELECT p.k1, p.k2, p.c FROM ") + kCountedKeys +
                   QStringLiteral(" ORDER BY p.pid"));
}

// Way two writes only what changes: the writer's lock (one at a time on
// SQLite) and the new row versions (PostgreSQL) are spent on the rows whose
// stock differs and on the missing ones, not on every counted row.  In one
// statement, where the counted rows changed after they were read (below):
// the upsert over those rows.  Returns the counted rows, as the upsert over
// all of them did.
// The counted keys whose stock differs, or that have none.
const QString kDiffering = QStringLiteral("FROM ") + kCountedKeys +
                           QStringLiteral(" LEFT JOIN KC ON KC.条码 = p.k1 AND KC.仓库 = p.k2 "
                                          "WHERE (KC.编号 IS NULL OR KC.库存 IS DISTINCT FROM p.c)");

// notTaken: the condition on p that leaves out the keys whose stock an
// untrimmed row took (StockTwins).
DbResult SetCounted(DbGateway &db, int *rows, const QString &notTaken)
{
    DbResult counted = CountedRows(db, rows);
    if (!counted.Ok())
        return counted;
    return db.Exec(QStringLiteral("INSERT INTO KC (条码, 仓库, 库存) SELECT p.k1, p.k2, p.c ") + kDiffering + notTaken +
                   QStringLiteral(" ORDER BY p.pid ON CONFLICT (条码, 仓库) DO UPDATE SET 库存 = excluded.库存"));
}

// Stock rows stored under a product code or warehouse with blanks around
// it: an upload in Base64 keeps the barcode and warehouse as they decode,
// and a barcode that no cut rule shortens is the product code as scanned.
// Such a row holds stock of the trimmed key, as such counted rows hold
// counts of it: way two sets the key's stock across all its rows, not
// beside them.  The row stored trimmed takes the count, else the first
// made of the others; the rest of the key's rows hold 0.  No row is added
// for a key that has one.  Their running totals stay.
// On the database file the untrimmed rows are found before the writer's
// lock (a walk through the stock table's key index); under it only the rows
// made since are looked at.  Row numbers only grow (AUTOINCREMENT) and stock
// rows never change their key.  PostgreSQL finds them in the transaction,
// under its table lock: its row numbers are drawn before the commit, not in
// commit order.
class StockTwins
{
  public:
    explicit StockTwins(DbGateway &db) : db_(db) {}
    ~StockTwins()
    {
        if (made_ && !db_.InTransaction())
            Drop();
    }
    StockTwins(const StockTwins &) = delete;
    StockTwins &operator=(const StockTwins &) = delete;

    // Before the transaction.  False: Write looks at every stock row.
    bool Read()
    {
        DbResult last = db_.Exec(QStringLiteral("SELECT MAX(编号) FROM KC"));
        if (!last.Ok())
            return false;
        const qint64 upTo = last.Next() ? last.Value(0).toLongLong() : 0;
        last.query.finish();
        // Unbounded, so that the key's covering index is walked rather than
        // the table; a row made meanwhile is found again under the lock.
        if (!Scan(QString(), 0).Ok()) {
            rows_.clear();
            return false;
        }
        last_ = upTo;
        read_ = true;
        return true;
    }

    // In the transaction, before the counted keys are written.
    DbResult Write()
    {
        DbResult r = read_ ? Scan(QStringLiteral("编号 > ?"), last_) : Scan(QString(), 0);
        if (!r.Ok() || rows_.empty())
            return r;
        std::sort(rows_.begin(), rows_.end(), [](const Row &a, const Row &b) { return a.kid < b.kid; });
        rows_.erase(std::unique(rows_.begin(), rows_.end(), [](const Row &a, const Row &b) { return a.kid == b.kid; }),
                    rows_.end());
        made_ = true;
        Drop();
        const QString real = db_.Dialect().RealType();
        for (const QString &sql :
             {QStringLiteral("CREATE TEMP TABLE stock_update_twins (kid INTEGER PRIMARY KEY, k1 TEXT, k2 TEXT)"),
              QStringLiteral("CREATE TEMP TABLE stock_update_moves (kid INTEGER PRIMARY KEY, k1 TEXT, k2 TEXT, c %1, "
                             "takes INTEGER)")
                  .arg(real)}) {
            r = db_.Exec(sql);
            if (!r.Ok())
                return r;
        }
        constexpr size_t kPerStatement = 300; // three values a row, under the 999 an older SQLite binds
        for (size_t from = 0; from < rows_.size(); from += kPerStatement) {
            QStringList marks;
            QVariantList values;
            for (size_t i = from; i < std::min(rows_.size(), from + kPerStatement); ++i) {
                marks << QStringLiteral("(?, ?, ?)");
                values << rows_[i].kid << rows_[i].k1 << rows_[i].k2;
            }
            r = db_.Exec(QStringLiteral("INSERT INTO stock_update_twins (kid, k1, k2) VALUES ") +
                             marks.join(QLatin1Char(',')),
                         values);
            if (!r.Ok())
                return r;
        }
        // Found before the lock and gone since.
        r = db_.Exec(QStringLiteral("DELETE FROM stock_update_twins WHERE NOT EXISTS (SELECT 1 FROM KC WHERE "
                                    "KC.编号 = stock_update_twins.kid)"));
        if (!r.Ok())
            return r;
        // The counted keys' untrimmed rows and the stock each is to hold.
        const QString takes = QStringLiteral("e.编号 IS NULL AND t.kid = f.first");
        r = db_.Exec(QStringLiteral("INSERT INTO stock_update_moves (kid, k1, k2, c, takes) SELECT t.kid, t.k1, t.k2, "
                                    "CASE WHEN %1 THEN p.c ELSE 0 END, CASE WHEN %1 THEN 1 ELSE 0 END "
                                    "FROM stock_update_twins AS t JOIN (SELECT k1, k2, MIN(kid) AS first FROM "
                                    "stock_update_twins GROUP BY k1, k2) AS f ON f.k1 = t.k1 AND f.k2 = t.k2 JOIN ")
                         .arg(takes) +
                     kCountedKeys +
                     QStringLiteral(" ON p.k1 = t.k1 AND p.k2 = t.k2 LEFT JOIN KC AS e ON e.条码 = t.k1 AND "
                                    "e.仓库 = t.k2"));
        if (!r.Ok())
            return r;
        const QString moved = QStringLiteral("(SELECT m.c FROM stock_update_moves AS m WHERE m.kid = KC.编号)");
        r = db_.Exec(QStringLiteral("UPDATE KC SET 库存 = %1 WHERE 编号 IN (SELECT kid FROM stock_update_moves) AND "
                                    "库存 IS DISTINCT FROM %1")
                         .arg(moved));
        if (!r.Ok())
            return r;
        r = db_.Exec(QStringLiteral("SELECT COUNT(*) FROM stock_update_moves WHERE takes = 1"));
        if (!r.Ok())
            return r;
        taken_ = r.Next() && r.Value(0).toInt() > 0;
        r.query.finish();
        return r;
    }

    // After Write: the condition on the counted key of alias that leaves out
    // the keys an untrimmed row took; empty when none did.
    QString NotTaken(const QString &alias) const
    {
        if (!taken_)
            return QString();
        return QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM stock_update_moves AS m WHERE m.takes = 1 AND "
                              "m.k1 = %1.k1 AND m.k2 = %1.k2)")
            .arg(alias);
    }

  private:
    struct Row {
        qint64 kid;
        QString k1, k2;
    };

    DbResult Scan(const QString &range, qint64 bound)
    {
        QString sql = QStringLiteral("SELECT 编号, COALESCE(TRIM(条码), ''), COALESCE(TRIM(仓库), '') FROM KC "
                                     "WHERE (条码 <> TRIM(条码) OR 仓库 <> TRIM(仓库))");
        QVariantList values;
        if (!range.isEmpty()) {
            sql += QStringLiteral(" AND ") + range;
            values << bound;
        }
        DbResult r = db_.Exec(sql, values);
        if (!r.Ok())
            return r;
        while (r.Next())
            rows_.push_back({r.Value(0).toLongLong(), r.Value(1).toString(), r.Value(2).toString()});
        r.query.finish();
        return r;
    }

    void Drop()
    {
        db_.Exec(QStringLiteral("DROP TABLE IF EXISTS stock_update_twins"));
        db_.Exec(QStringLiteral("DROP TABLE IF EXISTS stock_update_moves"));
    }

    DbGateway &db_;
    std::vector<Row> rows_;
    qint64 last_ = 0;
    bool read_ = false;
    bool made_ = false;
    bool taken_ = false;
};

// Way two with short locks.  The rows to write go into a table of this
// connection's own, then they are written by two short statements: the
// stock rows that differ set, the missing ones added in the counted rows'
// order.
// SQLite (one writer at a time for the whole file): before the write lock
// the counted rows as they stand, their keys trimmed and the stock row of
// each key found through the key's index, are read into a table of the
// connection's own (kept apart from the database file: no lock on it is
// taken).  Under the lock the counted rows must still stand as read, else
// the one upsert runs; the stock rows are compared by their row numbers, so
// the stock compared is the stock as it stands at the commit.
// PostgreSQL reads without holding up anyone: the rows to write are found
// in the transaction, and the stock rows locked only then, at once, in key
// order as the line postings lock theirs.
class ShortWrite
{
  public:
    explicit ShortWrite(DbGateway &db) : db_(db), first_(db.Kind() == DbKind::Access) {}
    ~ShortWrite()
    {
        if (made_)
            Drop();
    }
    ShortWrite(const ShortWrite &) = delete;
    ShortWrite &operator=(const ShortWrite &) = delete;

    // Before the transaction.  False when the way cannot be taken: then the
    // upsert alone does it.
    bool Prepare()
    {
        Drop(); // a run before on this connection may have left them
        made_ = true;
        const QString real = db_.Dialect().RealType();
        QStringList make = {
            QStringLiteral("CREATE TEMP TABLE stock_update_writes (pid INTEGER PRIMARY KEY, kid INTEGER, c %1, "
                           "k1 TEXT, k2 TEXT)")
                .arg(real),
            QStringLiteral("CREATE INDEX stock_update_writes_kid ON stock_update_writes (kid)"),
        };
        if (first_)
            make << QStringLiteral("CREATE TEMP TABLE stock_update_counts (pid INTEGER PRIMARY KEY, 条码 TEXT, "
                                   "仓库 TEXT, 盘点库存 %1, k1 TEXT, k2 TEXT, kid INTEGER)")
                        .arg(real);
        for (const QString &sql : make)
            if (!db_.Exec(sql).Ok())
                return false;
        if (!first_)
            return true;
        DbResult read = db_.Exec(QStringLiteral(
            "INSERT INTO stock_update_counts (pid, 条码, 仓库, 盘点库存, k1, k2, kid) "
            "SELECT p.编号, p.条码, p.仓库, p.盘点库存, p.k1, p.k2, KC.编号 FROM (SELECT 编号, 条码, 仓库, 盘点库存, "
            "COALESCE(TRIM(条码), '') AS k1, COALESCE(TRIM(仓库), '') AS k2 FROM PDTJ) AS p "
            "LEFT JOIN KC ON KC.条码 = p.k1 AND KC.仓库 = p.k2"));
        if (!read.Ok())
            return false;
        rows_ = read.RowsAffected();
        // The counted keys that found a stock row again, by that row's number:
        // under the lock they are compared in the stock table's own order,
        // each of its pages read once (in the counted rows' order every row
        // was a walk from the root to a page read again and again).
        // The rows of one trimmed key found the same stock row: one figure,
        // their sum.  Distinct keys find distinct stock rows, so one stock
        // row's counted rows share k1 and k2 (SQLite takes them from any).
        if (!db_.Exec(QStringLiteral("CREATE TEMP TABLE stock_update_found (kid INTEGER PRIMARY KEY, pid INTEGER, "
                                     "c %1, k1 TEXT, k2 TEXT)")
                          .arg(real))
                 .Ok() ||
            !db_.Exec(QStringLiteral("INSERT INTO stock_update_found (kid, pid, c, k1, k2) SELECT kid, MIN(pid), "
                                     "SUM(盘点库存), k1, k2 FROM stock_update_counts WHERE kid IS NOT NULL "
                                     "GROUP BY kid ORDER BY kid"))
                 .Ok())
            return false;
        // The stock rows compared under the lock read once now: then they
        // come from the page cache, not from the file, unless another
        // connection commits before the lock (SQLite then drops the cache).
        DbResult warm = db_.Exec(QStringLiteral("SELECT COUNT(*) ") + kCompared);
        warm.query.finish();
        return true;
    }

    // In the transaction.  *same false (and nothing written) when the
    // counted rows changed since they were read.
    DbResult Write(bool *same, int *rows, const StockTwins &twins)
    {
        DbResult r;
        if (first_) {
            r = db_.Exec(QStringLiteral(
                "SELECT COUNT(*), COUNT(c.pid) FROM PDTJ AS p LEFT JOIN stock_update_counts AS c ON c.pid = p.编号 "
                "AND c.条码 IS NOT DISTINCT FROM p.条码 AND c.仓库 IS NOT DISTINCT FROM p.仓库 "
                "AND c.盘点库存 IS NOT DISTINCT FROM p.盘点库存"));
            if (!r.Ok())
                return r;
            *same = r.Next() && r.Value(0).toInt() == rows_ && r.Value(1).toInt() == rows_;
            r.query.finish();
            if (!*same)
                return r;
            // The counted keys without a stock row when read are written
            // whatever stands now (the insert takes a row made meanwhile).
            r = db_.Exec(
                QStringLiteral("INSERT INTO stock_update_writes (pid, kid, c, k1, k2) SELECT MIN(c.pid), NULL, "
                               "SUM(c.盘点库存), c.k1, c.k2 FROM stock_update_counts AS c WHERE c.kid IS NULL") +
                twins.NotTaken(QStringLiteral("c")) + QStringLiteral(" GROUP BY c.k1, c.k2"));
            if (!r.Ok())
                return r;
            r = db_.Exec(
                QStringLiteral("INSERT INTO stock_update_writes (pid, kid, c, k1, k2) SELECT f.pid, k.编号, f.c, f.k1, "
                               "f.k2 ") +
                kCompared);
        } else {
            *same = true;
            r = CountedRows(db_, &rows_);
            if (!r.Ok())
                return r;
            r = db_.Exec(QStringLiteral("INSERT INTO stock_update_writes (pid, kid, c, k1, k2) SELECT p.pid, KC.编号, "
                                        "p.c, p.k1, p.k2 ") +
                         kDiffering + twins.NotTaken(QStringLiteral("p")));
        }
        if (!r.Ok())
            return r;
        *rows = rows_;
        const QString lock = db_.Dialect().ForUpdate();
        if (!lock.isEmpty()) {
            // Counted, and read whole: PostgreSQL streams a locking read's
            // rows, so a row it cannot lock fails the fetch, not the query.
            r = db_.ExecFew(QStringLiteral("SELECT COUNT(*) FROM (SELECT KC.编号 FROM KC JOIN stock_update_writes AS w "
                                           "ON w.kid = KC.编号 ORDER BY KC.条码, KC.仓库") +
                            lock + QStringLiteral(" OF KC) AS locked"));
            if (!r.Ok())
                return r;
        }
        const QString counted = QStringLiteral("(SELECT w.c FROM stock_update_writes AS w WHERE w.kid = KC.编号)");
        r = db_.Exec(QStringLiteral("UPDATE KC SET 库存 = %1 WHERE 编号 IN (SELECT kid FROM stock_update_writes WHERE "
                                    "kid IS NOT NULL) AND 库存 IS DISTINCT FROM %1")
                         .arg(counted));
        if (!r.Ok())
            return r;
        return db_.Exec(QStringLiteral(
            "INSERT INTO KC (条码, 仓库, 库存) SELECT k1, k2, c FROM stock_update_writes WHERE kid IS NULL ORDER BY pid "
            "ON CONFLICT (条码, 仓库) DO UPDATE SET 库存 = excluded.库存 WHERE KC.库存 IS DISTINCT FROM excluded.库存"));
    }

  private:
    // The counted rows found in the stock when read whose stock row is gone
    // or differs, in the stock rows' order.
    static inline const QString kCompared = QStringLiteral(
        "FROM stock_update_found AS f LEFT JOIN KC AS k ON k.编号 = f.kid AND k.条码 = f.k1 AND k.仓库 = f.k2 "
        "WHERE k.编号 IS NULL OR k.库存 IS DISTINCT FROM f.c");

    void Drop()
    {
        if (db_.InTransaction())
            return;
        db_.Exec(QStringLiteral("DROP TABLE IF EXISTS stock_update_writes"));
        if (first_) {
            db_.Exec(QStringLiteral("DROP TABLE IF EXISTS stock_update_counts"));
            db_.Exec(QStringLiteral("DROP TABLE IF EXISTS stock_update_found"));
        }
    }

    DbGateway &db_;
    const bool first_; // the counted rows read before the transaction
    bool made_ = false;
    int rows_ = 0;
};

// SQLite's page cache of 2 MiB holds a fraction of KC and its key: the
// update read the same pages again from the file, under the writer's lock.
// For the update the connection keeps 16 MiB, then its own size again.
class LargerPageCache
{
  public:
    explicit LargerPageCache(DbGateway &db) : db_(db)
    {
        if (db_.Kind() != DbKind::Access)
            return;
        DbResult size = db_.Exec(QStringLiteral("PRAGMA cache_size"));
        if (size.Ok() && size.Next())
            before_ = size.Value(0);
        if (!before_.isNull())
            db_.Exec(QStringLiteral("PRAGMA cache_size = -16384"));
    }
    ~LargerPageCache()
    {
        if (!before_.isNull())
            db_.Exec(QStringLiteral("PRAGMA cache_size = %1").arg(before_.toLongLong()));
    }
    LargerPageCache(const LargerPageCache &) = delete;
    LargerPageCache &operator=(const LargerPageCache &) = delete;

  private:
    DbGateway &db_;
    QVariant before_;
};
// How many times way two runs on PostgreSQL without the table lock before
// it takes it.
constexpr int kOpenRuns = 3;

// One transaction of the update.  open (PostgreSQL, way two): the update
// reads one snapshot of the stock and of the counted rows (repeatable read)
// instead of locking KC against the uploads.  Its writes are blind (the
// counted figure, whatever stood), and a stock row that an upload wrote
// after the snapshot cannot be written by it: PostgreSQL fails the update
// (serialization failure) and it runs again.  So an upload is either wholly
// before the update or wholly after it: a row the update did not write
// because it already held its count keeps the upload's move on top.  The
// uploads wait only for the rows the update writes, while it writes them.
// It waits for a row no longer than lock_timeout: an upload that locks its
// rows in another order than the update's key order then waits that long,
// not the second PostgreSQL lets pass before it breaks a deadlock.
StockUpdateResult RunOnce(DbGateway &db, StockUpdateWay way, bool open, ShortWrite &shortWrite, StockTwins &twins,
                          bool prepared)
{
    StockUpdateResult out;
    // On the database file the commit does not wait for the disk while it
    // holds the writer's lock (the terminals' uploads wait for that lock):
    // the log is synced right after, before the caller hears of the update.
    const QString file = db.Params().file;
    std::optional<CommitWithoutDiskWait> fast;
    if (db.Kind() == DbKind::Access && !file.isEmpty() && file != QLatin1String(":memory:"))
        fast.emplace(db);
    // Made before the transaction, so that it is let go after the rollback
    // too: an upload batch that finds the lock taken by the update waits for
    // that, not for a timer, and is not told of "another program".
    std::optional<OwnWriteLock> held;
    DbTransaction tx(db);
    if (!tx.Active()) {
        out.error = db.LastErrorText();
        return out;
    }
    if (fast)
        held.emplace(file);
    if (open) {
        for (const QString &sql : {QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"),
                                   QStringLiteral("SET LOCAL lock_timeout = '50ms'")}) {
            DbResult r = db.Exec(sql);
            if (!r.Ok()) {
                out.error = r.errorText;
                return out;
            }
        }
    } else if (db.Kind() == DbKind::Mssql) {
        // What the update reads and what it writes must be one moment of the
        // stock: an upload that commits in between (a move out of one row
        // and into another, a row made) would be kept by half.  The uploads
        // wait for the update as they do on the database file; reads go on.
        // Exclusive, not share row exclusive: an upload's set of lines locks
        // its stock rows (FOR UPDATE) before it writes them, and a lock that
        // let it in there would hold its write back while the update waited
        // for its rows, a deadlock the database ends after a second by
        // undoing one of the two.  This waits for such an upload to commit.
        DbResult lock = db.Exec(QStringLiteral("LOCK TABLE KC IN EXCLUSIVE MODE"));
        if (!lock.Ok()) {
            out.error = lock.errorText;
            return out;
        }
    }
    int rows = 0;
    bool same = false;
    DbResult written;
    if (way == StockUpdateWay::Rebuild)
        written = Rebuild(db, &rows);
    else
        written = twins.Write();
    if (way == StockUpdateWay::SetCounted && written.Ok() && prepared)
        written = shortWrite.Write(&same, &rows, twins);
    if (way == StockUpdateWay::SetCounted && written.Ok() && !same)
        written = SetCounted(db, &rows, twins.NotTaken(QStringLiteral("p")));
    if (!written.Ok()) {
        out.error = written.errorText;
        return out;
    }
    if (!tx.Commit()) {
        out.commitUnknown = db.LastCommitUnknown();
        out.error = CommitFailedText(db, db.LastErrorText());
        return out;
    }
    if (fast) {
        held.reset();
        // Its pages are copied to the file by the checkpointer's thread, not
        // by the next upload batch between two of its own.
        SqliteCheckpointer::Nudge(QFileInfo(file).absoluteFilePath());
        fast.reset();
        // Committed either way: a second run would find nothing to do, so
        // the update is not reported failed; the caller hears the disk did
        // not confirm it.
        if (!WalSyncer::SyncLog(file))
            out.error = QStringLiteral("Stock updated, but the disk did not confirm the write");
    }
    out.rows = rows;
    out.ok = true;
    return out;
}
} // namespace

StockUpdateResult UpdateStockFromCounts(DbGateway &db, StockUpdateWay way, const std::function<void()> &afterRead)
{
    LargerPageCache cache(db);
    ShortWrite shortWrite(db);
    StockTwins twins(db);
    bool prepared = false;
    if (way == StockUpdateWay::SetCounted) {
        prepared = shortWrite.Prepare();
        if (db.Kind() == DbKind::Access)
            twins.Read();
    } else if (db.Kind() == DbKind::Access) {
        // The same pages read once before the writer's lock is taken (its
        // snapshot ended at once): under the lock they come from the cache,
        // not from the file, and the terminals' uploads wait that much less.
        DbResult warm = db.Exec(QStringLiteral("SELECT COUNT(*) ") + kDiffering);
        warm.query.finish();
    }
    if (afterRead)
        afterRead();
    const bool mayRunOpen = db.Kind() == DbKind::Mssql && way == StockUpdateWay::SetCounted;
    for (int run = 1;; ++run) {
        const bool open = mayRunOpen && run <= kOpenRuns;
        const quint64 transientBefore = db.TransientFailures();
        StockUpdateResult out = RunOnce(db, way, open, shortWrite, twins, prepared);
        // Run again only after a run that rolled back whole for another
        // writer's sake.
        if (out.ok || !open || out.commitUnknown || db.InTransaction() || db.TransientFailures() == transientBefore)
            return out;
    }
}

const QString kStockUpdateReason = QStringLiteral("该操作将会把 盘点库存（实盘库存） 更新到 系统库存表，以显示仓库实际库存。"
                                                  "需要验证账号密码才能执行此操作。");
const QString kStockUpdateRange = QStringLiteral("所有已盘点仓库(不包括未盘商品)");
const QString kStockUpdateHint =
    QStringLiteral("该操作将会把 盘点库存（实盘库存） 更新到 系统库存表，以显示仓库实际库存。");

QString StockUpdateProgressText(int done, int rows)
{
    return QStringLiteral("正在更新盘点库存（实盘库存）：%1/%2").arg(done).arg(rows);
}

QString StockUpdateDoneText(int done, int rows)
{
    return QStringLiteral("盘点库存（实盘库存）更新完成：%1/%2").arg(done).arg(rows);
}

QString StockUpdateFailedText(const QString &error)
{
    return QStringLiteral("更新失败，库存表没有任何改动：") + error;
}

} // namespace vkt
