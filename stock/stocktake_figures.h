#pragma once
// The stocktake statistics: the four views that compare the counted stock
// of PDTJ with the book stock of KC, each a grid statement and the totals
// over exactly the same rows, and the status line of a result.
#include "stock/query_statements.h"

#include <QString>
#include <QStringList>

namespace vkt
{

// "盘点汇总表", "盘盈表", "盘亏表", "漏盘表".
enum class StocktakeView { Summary, Surplus, Loss, Missed };

// pdtjView: every PDTJ row with its product fields and book stock; kcPdtjView:
// every KC row with its counted stock (the PDTJ and KC_PDTJ views).  No value
// is bound: the views take no input.  The rows are keyed by 编号.
QueryStatements StocktakeViewQuery(StocktakeView view, const QString &pdtjView, const QString &kcPdtjView);

// The totals' fields: the counted and the book stock.
const QStringList &StocktakeViewTotals();

// The view's caption ("盘点汇总表" ...), as the exports name their sheet.
QString StocktakeViewCaption(StocktakeView view);

// "查询结果    总条数： " ... "盘点总库存： " ... and, for those who may see the
// stock, "实际总库存：  " and the book total.
QString StocktakeStatisticsStatus(int rows, const QString &counted, const QString &book, bool showsStock);

extern const QString kStockUpdateNoRight;       // "当前登陆账号 无权限 操作库存更新 !"
extern const QString kStockUpdateNothingCounted; // the refusal of an empty count

} // namespace vkt
