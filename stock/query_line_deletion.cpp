/*
 * Carries out the three line deletes of the query windows through an EditWriter. Stocktake and
 * transfer deletes read the stored line by key, refuse when it is gone or when the confirmed grid
 * row shows other figures, then delete it and take back its stock effect before Finish commits;
 * the order delete only removes the row.
 */
#include "query_line_deletion.h"

#include "core/number_format.h"
#include "db/gateway.h"
#include "documents/record_edit.h"

#include <QSqlRecord>

namespace vkt
{

namespace
{

// The stored line by its key, read and locked inside the writer's
// transaction: its figures are what the delete takes back.
std::optional<QSqlRecord> ReadLine(DbGateway &db, const QString &table, qint64 key)
{
    DbResult r = db.Exec(QStringLiteral("SELECT * FROM %1 WHERE 编号 = ?").arg(table) + db.Dialect().ForUpdate(), {key});
    // A failed statement and a missing row both give nullopt, reported alike as a line that is
    // gone.
    if (!r.Ok() || !r.Next())
        return std::nullopt;
    return r.query.record();
}

QString CodeOf(const QSqlRecord &line, const CodeOfBarcode &toCode)
{
    const QString code = RowText(line, QStringLiteral("编码"));
    // An empty 编码 falls back to the barcode rule; without a rule the empty code is returned.
    return code.isEmpty() && toCode ? toCode(RowText(line, QStringLiteral("条码"))) : code;
}

// Every figure and warehouse column the grid's row holds agrees with the line.
bool AsShown(const QSqlRecord &line, const QSqlRecord &shown, const QString &quantity, const QStringList &warehouses)
{
    // Only columns present in the shown row are compared, so a grid without 仓库 skips that check;
    // the quantity goes through SameFigure, the warehouses as plain text.
    if (shown.indexOf(quantity) >= 0 && !SameFigure(line.value(quantity), RowText(shown, quantity)))
        return false;
    for (const QString &w : warehouses)
        if (shown.indexOf(w) >= 0 && RowText(shown, w) != RowText(line, w))
            return false;
    return true;
}

LineDeleteResult Finish(EditWriter &w)
{
    const bool ok = w.Commit();
    return {ok, w.Error(), false, w.CommitUnknown()};
}

} // namespace

LineDeleteResult DeleteStocktakeLine(DbGateway &db, qint64 key, const CodeOfBarcode &toCode, const QSqlRecord &shown)
{
    // The writer comes first so the read below happens inside its transaction.
    EditWriter w(db);
    const std::optional<QSqlRecord> line = ReadLine(db, QStringLiteral("PD"), key);
    if (!line)
        return {false, QStringLiteral("the line is gone")};
    if (!shown.isEmpty() && !AsShown(*line, shown, QStringLiteral("盘点库存"), {QStringLiteral("仓库")}))
        return {false, kEditStale, true};
    const double q = line->value(QStringLiteral("盘点库存")).toDouble();
    w.UpdateOneRow(QStringLiteral("DELETE FROM PD WHERE 编号 = ?"), {key});
    // The counted stock drops by the line's quantity: a line of 5 gives -5 on its code and
    // warehouse.
    w.AdjustCountedStock(CodeOf(*line, toCode), RowText(*line, QStringLiteral("仓库")), -q);
    return Finish(w);
}

LineDeleteResult DeleteTransferLine(DbGateway &db, qint64 key, const CodeOfBarcode &toCode, const QSqlRecord &shown)
{
    EditWriter w(db);
    const std::optional<QSqlRecord> line = ReadLine(db, QStringLiteral("YK"), key);
    if (!line)
        return {false, QStringLiteral("the line is gone")};
    if (!shown.isEmpty() &&
        !AsShown(*line, shown, QStringLiteral("数量"), {QStringLiteral("原仓库"), QStringLiteral("目的仓库")}))
        return {false, kEditStale, true};
    const double q = line->value(QStringLiteral("数量")).toDouble();
    const QString code = CodeOf(*line, toCode);
    const QString source = RowText(*line, QStringLiteral("原仓库")), target = RowText(*line, QStringLiteral("目的仓库"));
    w.UpdateOneRow(QStringLiteral("DELETE FROM YK WHERE 编号 = ?"), {key});
    // The goods go back: the source gains what the target loses.  Both rows
    // locked first in the order every other writer takes them.
    w.LockInKeyOrder(QStringLiteral("KC"), {{code, source}, {code, target}});
    // Worked: a line of 3 moved from A to B gives A +3 and B -3.
    w.AdjustStockOnly(code, source, q);
    w.AdjustStockOnly(code, target, -q);
    return Finish(w);
}

LineDeleteResult DeleteOrderLine(DbGateway &db, qint64 key)
{
    EditWriter w(db);
    // No read or stale check here: order lines move no stock.
    w.UpdateOneRow(QStringLiteral("DELETE FROM YD WHERE 编号 = ?"), {key});
    return Finish(w);
}

} // namespace vkt
