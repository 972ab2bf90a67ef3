#include "stock_update.h"

#include "db/gateway.h"

namespace vkt
{

namespace
{
// The counted rows as the stock table takes them.  "WHERE 1 = 1" keeps
// SQLite from reading ON CONFLICT as part of a join.
const QString kCounted = QStringLiteral("SELECT COALESCE(TRIM(条码), ''), COALESCE(TRIM(仓库), ''), 盘点库存 "
                                        "FROM PDTJ WHERE 1 = 1");
} // namespace

StockUpdateResult UpdateStockFromCounts(DbGateway &db, StockUpdateWay way)
{
    StockUpdateResult out;
    DbTransaction tx(db);
    if (!tx.Active()) {
        out.error = db.LastErrorText();
        return out;
    }
    if (way == StockUpdateWay::Rebuild) {
        DbResult cleared = db.Exec(QStringLiteral("DELETE FROM KC"));
        if (!cleared.Ok()) {
            out.error = cleared.errorText;
            return out;
        }
    }
    // Way two keeps the running totals of a row that exists: the upsert on
    // the unique key sets 库存 alone, so no second row of a key can appear.
    const QString write =
        way == StockUpdateWay::Rebuild
            ? QStringLiteral("INSERT INTO KC (条码, 仓库, 库存) ") + kCounted
            : QStringLiteral("INSERT INTO KC (条码, 仓库, 库存) ") + kCounted +
                  QStringLiteral(" ON CONFLICT (条码, 仓库) DO UPDATE SET 库存 = excluded.库存");
    DbResult written = db.Exec(write);
    if (!written.Ok()) {
        out.error = written.errorText;
        return out;
    }
    out.rows = written.RowsAffected();
    if (!tx.Commit()) {
        out.rows = 0;
        out.error = db.LastErrorText();
        return out;
    }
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
