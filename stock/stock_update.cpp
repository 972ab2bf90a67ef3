#include "stock_update.h"

#include "db/gateway.h"

namespace vkt
{

namespace
{
// Way one: the counted rows as the stock table takes them.
DbResult Rebuild(DbGateway &db)
{
    DbResult cleared = db.Exec(QStringLiteral("DELETE FROM KC"));
    if (!cleared.Ok())
        return cleared;
    return db.Exec(QStringLiteral("INSERT INTO KC (条码, 仓库, 库存) SELECT COALESCE(TRIM(条码), ''), "
                                  "COALESCE(TRIM(仓库), ''), 盘点库存 FROM PDTJ"));
}

// Way two writes only what changes: the writer's lock (one at a time on
// SQLite) and the new row versions (PostgreSQL) are spent on the rows whose
// stock differs and on the missing ones, not on every counted row.  It stays
// the upsert it was, over those rows.  Returns the counted rows, as the
// upsert over all of them did.
// The counted rows whose stock differs, or that have none.
const QString kDiffering = QStringLiteral(
    "FROM (SELECT COALESCE(TRIM(条码), '') AS k1, COALESCE(TRIM(仓库), '') AS k2, 盘点库存 AS c FROM PDTJ) AS p "
    "LEFT JOIN KC ON KC.条码 = p.k1 AND KC.仓库 = p.k2 WHERE KC.编号 IS NULL OR KC.库存 IS DISTINCT FROM p.c");

DbResult SetCounted(DbGateway &db, int *rows)
{
    DbResult counted = db.Exec(QStringLiteral("SELECT COUNT(*) FROM PDTJ"));
    if (!counted.Ok())
        return counted;
    *rows = counted.Next() ? counted.Value(0).toInt() : 0;
    return db.Exec(QStringLiteral("INSERT INTO KC (条码, 仓库, 库存) SELECT p.k1, p.k2, p.c ") + kDiffering +
                   QStringLiteral(" ON CONFLICT (条码, 仓库) DO UPDATE SET 库存 = excluded.库存"));
}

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
} // namespace

StockUpdateResult UpdateStockFromCounts(DbGateway &db, StockUpdateWay way)
{
    StockUpdateResult out;
    LargerPageCache cache(db);
    if (db.Kind() == DbKind::Access) {
        // The same pages read once before the writer's lock is taken (its
        // snapshot ended at once): under the lock they come from the cache,
        // not from the file, and the terminals' uploads wait that much less.
        DbResult warm = db.Exec(QStringLiteral("SELECT COUNT(*) ") + kDiffering);
        warm.query.finish();
    }
    DbTransaction tx(db);
    if (!tx.Active()) {
        out.error = db.LastErrorText();
        return out;
    }
    int rows = 0;
    DbResult written = way == StockUpdateWay::Rebuild ? Rebuild(db) : SetCounted(db, &rows);
    if (!written.Ok()) {
        out.error = written.errorText;
        return out;
    }
    if (way == StockUpdateWay::Rebuild)
        rows = written.RowsAffected();
    if (!tx.Commit()) {
        out.error = db.LastErrorText();
        return out;
    }
    out.rows = rows;
    out.ok = true;
    return out;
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
