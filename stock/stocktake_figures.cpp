/*
 * Builds, for each of the four stocktake views, a grid statement and a totals statement that share
 * the same filter, so the totals cover exactly the grid's rows. It also gives the totals' field
 * names, each view's caption and the status line of a result.
 */
#include "stocktake_figures.h"

namespace vkt
{

namespace
{
// The aliases are the names StocktakeViewTotals returns.
const QString kTotals = QStringLiteral("SELECT sum(盘点库存) AS 盘点总库存 , sum(库存) AS 总库存 ");
// A counted row with no KC row for its barcode and warehouse gets 库存 NULL.
const QString kCountedFrom = QStringLiteral("FROM (PDTJ LEFT JOIN JBZL ON PDTJ.条码 = JBZL.条码) "
                                            "LEFT JOIN KC ON (PDTJ.条码 = KC.条码) AND (PDTJ.仓库 = KC.仓库)");
// Example: counted 5 with book 3, or counted 5 with no stock row, is a surplus; counted 0 with no
// stock row is neither a surplus nor a loss.
const QString kSurplus = QStringLiteral(" WHERE 盘点库存 > 库存 OR (盘点库存 > 0 AND 库存 IS NULL)");
const QString kLoss = QStringLiteral(" WHERE 盘点库存 < 库存 OR (盘点库存 < 0 AND 库存 IS NULL)");
} // namespace

QueryStatements StocktakeViewQuery(StocktakeView view, const QString &pdtjView, const QString &kcPdtjView)
{
    switch (view) {
    case StocktakeView::Summary:
        return {pdtjView, kTotals + kCountedFrom, {}};
    case StocktakeView::Surplus:
        return {pdtjView + kSurplus, kTotals + kCountedFrom + kSurplus, {}};
    case StocktakeView::Loss:
        return {pdtjView + kLoss, kTotals + kCountedFrom + kLoss, {}};
    case StocktakeView::Missed:
        break;
    }
    // Missed starts from KC and keeps the stock rows that no PDTJ row matches. A view value
    // outside the first three cases also lands here.
    return {kcPdtjView + QStringLiteral(" WHERE 盘点库存 IS NULL"),
            kTotals + QStringLiteral("FROM (KC LEFT JOIN JBZL ON KC.条码 = JBZL.条码) LEFT JOIN PDTJ "
                                     "ON (KC.条码 = PDTJ.条码) AND (KC.仓库 = PDTJ.仓库) WHERE 盘点库存 IS NULL"),
            {}};
}

const QStringList &StocktakeViewTotals()
{
    static const QStringList fields = {QStringLiteral("盘点总库存"), QStringLiteral("总库存")};
    return fields;
}

QString StocktakeViewCaption(StocktakeView view)
{
    switch (view) {
    case StocktakeView::Summary:
        return QStringLiteral("盘点汇总表");
    case StocktakeView::Surplus:
        return QStringLiteral("盘盈表");
    case StocktakeView::Loss:
        return QStringLiteral("盘亏表");
    case StocktakeView::Missed:
        break;
    }
    return QStringLiteral("漏盘表");
}

QString StocktakeStatisticsStatus(int rows, const QString &counted, const QString &book, bool showsStock)
{
    // The row count goes through CountText; the counted total is shown as given.
    QString text = QStringLiteral("查询结果    总条数： ") + CountText(rows) + QStringLiteral("        盘点总库存： ") + counted;
    // The book total is stock: hidden from those whose grid hides the stock column.
    if (showsStock)
        text += QStringLiteral("        实际总库存：  ") + book;
    return text;
}

const QString kStockUpdateNoRight = QStringLiteral("当前登陆账号 无权限 操作库存更新 !");
const QString kStockUpdateNothingCounted =
    QStringLiteral("盘点库存（实盘库存）为空，请盘点仓库后 再执行此操作！");

} // namespace vkt
