#pragma once
// The stock update from counted figures: writes the counted stock of PDTJ
// into the book stock of KC, in one transaction.  Either every counted row
// lands or KC stays exactly as it was.
#include <QString>

#include <functional>

namespace vkt
{

class DbGateway;

enum class StockUpdateWay {
    Rebuild,    // "方式一：" KC emptied, then one row per counted product code and warehouse
    SetCounted, // "方式二：" the stock of each counted product code and warehouse set, the rest kept
};

struct StockUpdateResult {
    bool ok = false;
    int rows = 0;  // counted rows taken
    QString error; // the database's message when not ok (when ok: the disk did not confirm the write)
    // Not ok at COMMIT, its answer lost and not found out afterwards: the
    // stock may have been updated (error is CommitUnknownText()).
    bool commitUnknown = false;
};

// Product code and warehouse are taken trimmed; counted rows that meet in
// one trimmed key are one count, their sum.  Rebuild leaves the running
// totals of the new rows empty; SetCounted sets 库存 alone on a row that
// exists (one row per key, found by the unique key; a row already holding
// its count is not written) and adds a missing one with empty running
// totals.  Stock rows stored under the key with blanks around it are rows
// of that key: the one stored trimmed, else the first of them, holds the
// count and the others 0, so that the key's stock is its count.  Nothing
// in between reaches the event loop.  The stock is compared as it stands
// inside the transaction; way two reads the counted rows before it, so that
// the write locks last a short while, and afterRead (for tests) runs
// between that reading and the transaction.
StockUpdateResult UpdateStockFromCounts(DbGateway &db, StockUpdateWay way,
                                        const std::function<void()> &afterRead = {});

// The text the password re-check shows.
extern const QString kStockUpdateReason;
// "所有已盘点仓库(不包括未盘商品)"
extern const QString kStockUpdateRange;
extern const QString kStockUpdateHint; // the start button's hint
QString StockUpdateProgressText(int done, int rows); // "正在更新盘点库存（实盘库存）：%d/%d"
QString StockUpdateDoneText(int done, int rows);     // "盘点库存（实盘库存）更新完成：%d/%d"
// A failed run: nothing was changed, and why.
QString StockUpdateFailedText(const QString &error);

} // namespace vkt
