/*
 * Saves a user's edit to one stored line (inbound, outbound, stocktake, transfer or a stock row)
 * and moves the figures derived from it. SaveRecordEdit runs SaveOnce under
 * RunAgainOnTransientFailure. SaveOnce checks every text and number before any statement, then
 * opens an EditWriter, which begins a transaction, reads and locks the row and refuses when it no
 * longer matches what the editor showed. A branch per mode adjusts KC, PDTJ or XSTJ by
 * differences, updates only the changed columns, and the writer commits; after the first failed
 * statement every later one is skipped and Commit refuses.
 */
#include "record_edit.h"

#include "core/number_format.h"
#include "documents/quantity_rules.h"
#include "documents/transient_retry.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vkt {

// These messages sit outside the anonymous namespace, so other files can name them; the ones below
// are used only by the save.
const QString kEditEmpty = QStringLiteral("空数据，无法修改！");
const QString kEditFailed = QStringLiteral("发生错误，修改失败");
const QString kEditSaved = QStringLiteral(" 修改成功");
const QString kQuantityNotNumber = QStringLiteral("【数量】只能填数字！不允许保存！");
const QString kPriceNotNumber = QStringLiteral("【售价】只能填数字！不允许保存！");
const QString kQuantityTooLarge = QStringLiteral("【数量】过大！不允许保存！");
const QString kPriceTooLarge = QStringLiteral("【售价】过大！不允许保存！");
const QString kEditStale = QStringLiteral("数据已被修改，请重新查询");

namespace {

const QString kWarehouseEmpty = QStringLiteral("【仓库】不能为空！不允许保存！");
const QString kSourceEmpty = QStringLiteral("【原仓库】不能为空！不允许保存！");
const QString kQuantityEmpty = QStringLiteral("【数量】不能为空！不允许保存！");
const QString kPriceEmpty = QStringLiteral("【售价】不能为空！不允许保存！");
const QString kTargetEmpty = QStringLiteral("【目的仓库】不能为空！不允许保存！");
const QString kSameWarehouses = QStringLiteral("【原仓库】跟【目的仓库】不能相同！不允许保存！");
const QString kUnchanged = QStringLiteral("没有任何修改，保存失败");
// Outbound and transfer saves answer an unchanged edit with their own wording.
const QString kOutboundUnchanged = QStringLiteral("没有任何修改，保存失败！");
const QString kTransferUnchanged = QStringLiteral("没有任何修改，无需保存");
const QString kQuantityAndPrice = QStringLiteral("请不要同时修改售价和数量，可以分2次修改！");

// A null QString binds as SQL NULL; a key must stay text to match itself.
QVariant Txt(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

// An outcome that was not saved; focus names the field the refusal points at.
RecordEditOutcome Refuse(const QString &text, EditField focus = EditField::None)
{
    return {false, text, focus};
}

// A starting value read from the row: an empty one (NULL in the database)
// counts as 0, so such a line can still be corrected.
std::optional<double> StartingNumber(const QString &text)
{
    double v = 0;
    if (text.trimmed().isEmpty())
        return 0.0;
    // Examples: "12.5" gives 12.5, "  " gives 0, and "abc" gives no value, which SaveOnce turns
    // into kEditFailed.
    if (!ParseNumber(text, &v))
        return std::nullopt;
    return v;
}

RecordEditOpener &Opener()
{
    // A function-local static exists before its first use, whichever of SetRecordEditOpener and
    // OpenRecordEditor runs first.
    static RecordEditOpener opener;
    return opener;
}

} // namespace

const RecordEditLayout *FindRecordEditLayout(const QString &mode)
{
    // Built once; the trailing flags fill the remaining RecordEditLayout fields in declaration
    // order, and omitted ones keep their defaults.
    static const QList<RecordEditLayout> layouts = {
        {kEditInbound,
         QStringLiteral("入库数据编辑"),
         {QStringLiteral("员工编号"), QStringLiteral("入库时间"), QStringLiteral("入库单据"), QStringLiteral("入库仓库"),
          QStringLiteral("入库数量")},
         {QStringLiteral("员工编号"), QStringLiteral("入库时间"), QStringLiteral("入库单据"), QStringLiteral("入库仓库"),
          QStringLiteral("入库数量")}},
        {kEditOutbound,
         QStringLiteral("出库数据编辑"),
         {QStringLiteral("员工编号"), QStringLiteral("出库时间"), QStringLiteral("出库单据"), QStringLiteral("出库仓库"),
          QStringLiteral("出库数量")},
         {QStringLiteral("员工编号"), QStringLiteral("出库时间"), QStringLiteral("出库单据"), QStringLiteral("出库仓库"),
          QStringLiteral("出库数量")},
         true,
         false,
         false,
         true,
         true},
        {kEditStocktake,
         QStringLiteral("盘点数据编辑"),
         {QStringLiteral("员工编号"), QStringLiteral("盘点时间"), QStringLiteral("盘点单号"), QStringLiteral("盘点仓库"),
          QStringLiteral("盘点库存")},
         {QStringLiteral("员工编号"), QStringLiteral("盘点时间"), QStringLiteral("单号"), QStringLiteral("仓库"),
          QStringLiteral("盘点库存")}},
        {kEditTransfer,
         QStringLiteral("移库数据编辑"),
         {QStringLiteral("员工编号"), QStringLiteral("移库时间"), QStringLiteral("移库单据"), QStringLiteral("原仓库"),
          QStringLiteral("移库数量"), QStringLiteral("目的仓库")},
         {QStringLiteral("员工编号"), QStringLiteral("移库时间"), QStringLiteral("移库单号"), QStringLiteral("原仓库"),
          QStringLiteral("数量"), QStringLiteral("目的仓库")},
         true,
         true},
        // A stock row: no employee, the warehouse is its key, the code is its 条码.
        {kEditStock,
         QStringLiteral("库存数据编辑"),
         {QString(), QStringLiteral("入库数量"), QStringLiteral("出库数量"), QStringLiteral("仓库"),
          QStringLiteral("库存")},
         {QString(), QStringLiteral("入库数量"), QStringLiteral("出库数量"), QStringLiteral("仓库"),
          QStringLiteral("库存")},
         false,
         false,
         true,
         false},
    };
    // The pointer points into the static list and stays valid; an unknown mode gives null, which
    // SaveOnce refuses as kEditFailed.
    for (const RecordEditLayout &l : layouts)
        if (l.mode == mode)
            return &l;
    return nullptr;
}

bool QuantityKeyAccepted(const QString &text, QChar key)
{
    // Counts digits after the point in the whole text, not at the cursor: with "3.1" a '5' is
    // accepted, with "3.15" it is refused.
    const int point = text.indexOf(QLatin1Char('.'));
    if (key >= QLatin1Char('0') && key <= QLatin1Char('9'))
        return point < 0 || text.size() - point - 1 < 2;
    // A point is accepted only once and only after some text; any other key, '-' included, is
    // refused.
    if (key == QLatin1Char('.'))
        return point < 0 && !text.trimmed().isEmpty();
    return false;
}

QString RowText(const QSqlRecord &row, const QString &column)
{
    const int i = row.indexOf(column);
    // A missing column gives a null QString, which compares equal to an empty text.
    return i < 0 ? QString() : VariantText(row.value(i)).trimmed();
}

QString RowProductCode(const QSqlRecord &row)
{
    const QString code = RowText(row, QStringLiteral("编码"));
    // 编码 is preferred, so a row whose 编码 is empty is matched by its 条码.
    return code.isEmpty() ? RowText(row, QStringLiteral("条码")) : code;
}

// ---- EditWriter ----

EditWriter::EditWriter(DbGateway &db) : db_(db), tx_(db)
{
    // The transaction begins in the initialiser; when it did not, the writer starts failed and
    // every Run returns false.
    if (!tx_.Active())
        Fail(db.IsOpen() ? QStringLiteral("BEGIN failed") : QStringLiteral("database not open"));
}

EditWriter::~EditWriter() = default;

bool EditWriter::Fail(const QString &error)
{
    // Only the first error is kept, with a generic text when the database gave none.
    if (error_.isEmpty())
        error_ = error.isEmpty() ? QStringLiteral("statement failed") : error;
    return false;
}

bool EditWriter::Run(const QString &sql, const QVariantList &values, int *rowsAffected)
{
    if (!Ok())
        return false;
    QVariantList bound = values;
    for (QVariant &v : bound)
        if (v.typeId() == QMetaType::Double)
            v = v.toDouble() + 0.0; // an amount of -0 is stored as 0
    DbResult r = db_.Exec(sql, bound);
    // A PostgreSQL statement cannot be released inside a transaction that a
    // failure has aborted: keep it until the transaction has ended.
    held_.append(r.query);
    if (!r.Ok())
        return Fail(r.errorText);
    if (rowsAffected)
        *rowsAffected = r.RowsAffected();
    r.query.finish();
    return true;
}

bool EditWriter::ReadRow(const QString &sql, const QVariantList &values, QSqlRecord *row)
{
    *row = QSqlRecord();
    if (!Ok())
        return false;
    // ForUpdate appends the dialect's row lock for the read; a missing row leaves an empty record
    // and still returns true, so the caller decides to refuse.
    DbResult r = db_.Exec(sql + db_.Dialect().ForUpdate(), values);
    held_.append(r.query);
    if (!r.Ok())
        return Fail(r.errorText);
    if (r.Next())
        *row = r.query.record();
    r.query.finish();
    return true;
}

bool EditWriter::LockInKeyOrder(const QString &table, const QList<StockKey> &keys)
{
    // Runs each statement KeyOrderLocks builds for the keys, stopping at the first that fails.
    for (const LockStatement &l : KeyOrderLocks(db_.Dialect(), table, keys))
        if (!Run(l.sql, l.values))
            return false;
    return true;
}

bool EditWriter::AdjustInboundStock(const QString &code, const QString &warehouse, double a)
{
    // Each adjustment is an upsert: a missing (条码, 仓库) row is created with the amount, an existing
    // one has it added with NULL counted as 0; a = -3 on 库存 10 leaves 7.
    return Run(QStringLiteral("INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES (?, ?, 0, ?, ?) "
                              "ON CONFLICT (条码, 仓库) DO UPDATE SET "
                              "入库数量 = COALESCE(KC.入库数量, 0) + excluded.入库数量, "
                              "库存 = COALESCE(KC.库存, 0) + excluded.库存"),
               {Txt(code), a, Txt(warehouse), a});
}

bool EditWriter::AdjustOutboundStock(const QString &code, const QString &warehouse, double a)
{
    // One amount raises 出库数量 and lowers 库存: a = 2 takes 出库数量 5 to 7 and 库存 10 to 8.
    return Run(QStringLiteral("INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES (?, 0, ?, ?, ?) "
                              "ON CONFLICT (条码, 仓库) DO UPDATE SET "
                              "出库数量 = COALESCE(KC.出库数量, 0) + excluded.出库数量, "
                              "库存 = COALESCE(KC.库存, 0) + excluded.库存"),
               {Txt(code), a, Txt(warehouse), -a});
}

bool EditWriter::AdjustCountedStock(const QString &code, const QString &warehouse, double a)
{
    // Counted stock lives in PDTJ, keyed like KC, and only 盘点库存 moves.
    return Run(QStringLiteral("INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES (?, ?, ?) "
                              "ON CONFLICT (条码, 仓库) DO UPDATE SET "
                              "盘点库存 = COALESCE(PDTJ.盘点库存, 0) + excluded.盘点库存"),
               {Txt(code), a, Txt(warehouse)});
}

bool EditWriter::AdjustStockOnly(const QString &code, const QString &warehouse, double a)
{
    // Only 库存 moves; 入库数量 and 出库数量 stay as they were.
    return Run(QStringLiteral("INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES (?, 0, 0, ?, ?) "
                              "ON CONFLICT (条码, 仓库) DO UPDATE SET 库存 = COALESCE(KC.库存, 0) + excluded.库存"),
               {Txt(code), Txt(warehouse), a});
}

bool EditWriter::AdjustSalesFigures(const QString &document, double cost, double sales, double profit,
                                    const QString &time, const QString &employee)
{
    // On conflict only the three amounts add up; an existing row keeps its 时间 and 员工编号.
    return Run(QStringLiteral("INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES (?, ?, ?, ?, ?, ?) "
                              "ON CONFLICT (出库单据) DO UPDATE SET "
                              "成本 = COALESCE(XSTJ.成本, 0) + excluded.成本, "
                              "销售额 = COALESCE(XSTJ.销售额, 0) + excluded.销售额, "
                              "利润 = COALESCE(XSTJ.利润, 0) + excluded.利润"),
               {Txt(document), cost, sales, profit, Txt(time), Txt(employee)});
}

bool EditWriter::UpdateOneRow(const QString &sql, const QVariantList &values)
{
    int rows = 0;
    if (!Run(sql, values, &rows))
        return false;
    // The row was deleted since the editor opened: its figures must not move.
    return rows == 1 || Fail(QStringLiteral("the edited row is gone"));
}

bool EditWriter::Commit()
{
    if (!Ok())
        return false;
    if (tx_.Commit())
        return true;
    // The gateway's commit-unknown flag is recorded before failing, since such a COMMIT may or may
    // not have been applied.
    commitUnknown_ = db_.LastCommitUnknown();
    return Fail(CommitFailedText(db_, QStringLiteral("COMMIT failed")));
}

// ---- the save ----

namespace {

struct Numbers {
    // q1 and p1 are the new quantity and price parsed from the editor; q0 and p0 are the stored
    // ones, filled in by StoredRowAgrees.
    qlonglong id = 0;
    double q1 = 0, q0 = 0, p1 = 0, p0 = 0;
};

// The columns of the edited row per mode; empty names are not read.
struct RowColumns {
    QString table, quantity, warehouse, document, target;
    bool price = false;
    bool code = true;
};

RowColumns ColumnsOf(const QString &mode)
{
    if (mode == kEditInbound)
        return {QStringLiteral("RK"), QStringLiteral("入库数量"), QStringLiteral("入库仓库"), QString(), QString()};
    if (mode == kEditOutbound)
        return {QStringLiteral("CK"), QStringLiteral("出库数量"), QStringLiteral("出库仓库"), QStringLiteral("出库单据"),
                QString(), true};
    if (mode == kEditStocktake)
        return {QStringLiteral("PD"), QStringLiteral("盘点库存"), QStringLiteral("仓库"), QString(), QString()};
    if (mode == kEditTransfer)
        return {QStringLiteral("YK"), QStringLiteral("数量"), QStringLiteral("原仓库"), QString(),
                QStringLiteral("目的仓库")};
    // Any mode other than the four named falls to a KC stock row, which has no 编码 column and no
    // price.
    return {QStringLiteral("KC"), QStringLiteral("库存"), QStringLiteral("仓库"), QString(), QString(), false, false};
}

// A stored figure against the text the editor opened with; the stored one
// is what the save starts from.
bool SameFigure(const QVariant &stored, const QString &shown, double *value)
{
    *value = stored.isNull() ? 0 : stored.toDouble();
    // *value is filled even when the figures differ, and a NULL stored figure starts from 0.
    return vkt::SameFigure(stored, shown);
}

bool SameText(const QSqlRecord &row, const QString &column, const QString &shown)
{
    // RowText trims the stored text and this side trims the shown one, so stray blanks never count
    // as a difference.
    return RowText(row, column) == shown.trimmed();
}

// Reads and locks the edited row, refuses when it is gone or differs from
// what the editor opened with, and takes the starting figures from it.
bool StoredRowAgrees(EditWriter &w, const RecordEdit &e, Numbers *n, RecordEditOutcome *refused)
{
    // For outbound the select list is 条码, 出库数量, 出库仓库, 出库单据, 编码, 售价.
    const RowColumns c = ColumnsOf(e.mode);
    QStringList select = {QStringLiteral("条码"), c.quantity, c.warehouse};
    for (const QString &column : {c.document, c.target})
        if (!column.isEmpty())
            select << column;
    if (c.code)
        select << QStringLiteral("编码");
    if (c.price)
        select << QStringLiteral("售价");
    QSqlRecord row;
    if (!w.ReadRow(QStringLiteral("SELECT %1 FROM %2 WHERE 编号 = ?").arg(select.join(QStringLiteral(", ")), c.table),
                   {n->id}, &row))
        return false;
    // An empty record means the row is gone; after the first mismatch later checks are skipped, so
    // p0 is filled only when all earlier columns agree.
    bool same = !row.isEmpty() && SameFigure(row.value(c.quantity), e.oldQuantity, &n->q0) &&
                SameText(row, c.warehouse, e.oldWarehouse);
    if (same && !c.document.isEmpty())
        same = SameText(row, c.document, e.document);
    if (same && !c.target.isEmpty())
        same = SameText(row, c.target, e.oldTarget);
    if (same && c.code)
        same = RowProductCode(row) == e.code.trimmed();
    if (same && c.price)
        same = SameFigure(row.value(QStringLiteral("售价")), e.oldPrice, &n->p0);
    // A stale row returns false with w still Ok, which SaveOnce tells apart from a failed read.
    if (!same)
        *refused = Refuse(kEditStale);
    return same;
}

// "SET a = ?, b = ?" of the columns that changed, with their values.
struct RowUpdate {
    QStringList sets;
    QVariantList values;
    void Set(bool changed, const QString &column, const QVariant &value)
    {
        // Unchanged columns stay out of the UPDATE, so a save never rewrites a value the user left
        // alone.
        if (!changed)
            return;
        sets << column + QStringLiteral(" = ?");
        values << value;
    }
    bool Write(EditWriter &w, const QString &table, qlonglong id) const
    {
        return sets.isEmpty() ||
               w.UpdateOneRow(QStringLiteral("UPDATE %1 SET %2 WHERE 编号 = ?").arg(table, sets.join(QStringLiteral(", "))),
                              values + QVariantList{id});
    }
};

bool QuantityChanged(const RecordEdit &e)
{
    // Texts are compared, so "5" to "5.0" counts as a change though the figure is the same.
    return e.quantity.trimmed() != e.oldQuantity.trimmed();
}

bool InboundBranch(EditWriter &w, const RecordEdit &e, const Numbers &n, bool stocktake, RecordEditOutcome *refused)
{
    const QString w1 = e.warehouse.trimmed(), w0 = e.oldWarehouse.trimmed();
    const QString code = e.code.trimmed();
    auto adjust = [&](const QString &warehouse, double a) {
        return stocktake ? w.AdjustCountedStock(code, warehouse, a) : w.AdjustInboundStock(code, warehouse, a);
    };
    double a = 0;
    // Example, warehouse A to B with 5 changed to 7: B gets +7 and A gets -5; in one warehouse, 5
    // to 7 gives A +2.
    if (w1 != w0) {
        // Return values go unchecked here: after one failure every later Run returns false and
        // Commit refuses.
        w.LockInKeyOrder(stocktake ? QStringLiteral("PDTJ") : QStringLiteral("KC"), {{code, w1}, {code, w0}});
        // What was not changed keeps its stored figure, as the line does.
        adjust(w1, QuantityChanged(e) ? n.q1 : n.q0);
        a = -n.q0;
    } else if (QuantityChanged(e)) {
        a = n.q1 - n.q0;
    } else {
        *refused = Refuse(kUnchanged);
        return false;
    }
    adjust(w0, a);
    RowUpdate u;
    u.Set(QuantityChanged(e), stocktake ? QStringLiteral("盘点库存") : QStringLiteral("入库数量"), n.q1);
    u.Set(w1 != w0, stocktake ? QStringLiteral("仓库") : QStringLiteral("入库仓库"), Txt(w1));
    u.Write(w, stocktake ? QStringLiteral("PD") : QStringLiteral("RK"), n.id);
    return true;
}

bool OutboundBranch(EditWriter &w, const RecordEdit &e, const Numbers &n, RecordEditOutcome *refused)
{
    const QString w1 = e.warehouse.trimmed(), w0 = e.oldWarehouse.trimmed();
    const QString code = e.code.trimmed();
    const bool warehouseChanged = w1 != w0;
    const bool quantityChanged = QuantityChanged(e);
    const bool priceChanged = e.price.trimmed() != e.oldPrice.trimmed();
    if (!warehouseChanged && !quantityChanged && !priceChanged) {
        *refused = Refuse(kOutboundUnchanged);
        return false;
    }
    // A text change with an equal figure, e.g. "5" to "5.00", gives dq 0, so it does not count
    // against a price change.
    const double dq = quantityChanged ? n.q1 - n.q0 : 0, dp = priceChanged ? n.p1 - n.p0 : 0;
    if (dq != 0 && dp != 0) {
        *refused = Refuse(kQuantityAndPrice);
        return false;
    }
    // What was not changed keeps its stored figure.
    const double q1 = quantityChanged ? n.q1 : n.q0;
    double a = 0;
    // Example, A to B with 4 kept: B's 出库数量 rises by 4 and its 库存 falls by 4, and a = -4 reverses
    // both at A.
    if (warehouseChanged) {
        w.LockInKeyOrder(QStringLiteral("KC"), {{code, w1}, {code, w0}});
        w.AdjustOutboundStock(code, w1, q1);
        a = -n.q0;
    } else if (quantityChanged) {
        a = dq;
    }
    w.AdjustOutboundStock(code, w0, a);
    RowUpdate u;
    u.Set(quantityChanged, QStringLiteral("出库数量"), n.q1);
    u.Set(priceChanged, QStringLiteral("售价"), n.p1);
    u.Set(warehouseChanged, QStringLiteral("出库仓库"), Txt(w1));
    u.Write(w, QStringLiteral("CK"), n.id);
    const QString doc = e.document.trimmed();
    const QString employee = e.employee.trimmed();
    // Quantity and price never both move, so the line's price is p0 here.
    if (dq != 0)
        w.AdjustSalesFigures(doc, e.costPrice * dq, n.p0 * dq, (n.p0 - e.costPrice) * dq, e.time, employee);
    if (dp != 0)
        w.AdjustSalesFigures(doc, 0, q1 * dp, q1 * dp, e.time, employee);
    return true;
}

bool TransferBranch(EditWriter &w, const RecordEdit &e, const Numbers &n, RecordEditOutcome *refused)
{
    const QString w1 = e.warehouse.trimmed(), w0 = e.oldWarehouse.trimmed();
    const QString t1 = e.target.trimmed(), t0 = e.oldTarget.trimmed();
    const QString code = e.code.trimmed();
    const bool sourceChanged = w1 != w0;
    const bool targetChanged = t1 != t0;
    const bool quantityChanged = QuantityChanged(e);
    if (!sourceChanged && !targetChanged && !quantityChanged) {
        *refused = Refuse(kTransferUnchanged);
        return false;
    }
    const double q1 = quantityChanged ? n.q1 : n.q0;
    // All four stock rows are locked before the first figure moves.
    w.LockInKeyOrder(QStringLiteral("KC"), {{code, w0}, {code, w1}, {code, t0}, {code, t1}});
    // The old transfer is taken back and the new one applied.
    if (sourceChanged) {
        w.AdjustStockOnly(code, w0, n.q0);
        w.AdjustStockOnly(code, w1, -q1);
    }
    if (targetChanged) {
        w.AdjustStockOnly(code, t0, -n.q0);
        w.AdjustStockOnly(code, t1, q1);
    }
    if (quantityChanged) {
        if (!sourceChanged)
            w.AdjustStockOnly(code, w0, n.q0 - q1);
        if (!targetChanged)
            w.AdjustStockOnly(code, t0, q1 - n.q0);
    }
    RowUpdate u;
    u.Set(sourceChanged, QStringLiteral("原仓库"), Txt(w1));
    u.Set(targetChanged, QStringLiteral("目的仓库"), Txt(t1));
    u.Set(quantityChanged, QStringLiteral("数量"), n.q1);
    u.Write(w, QStringLiteral("YK"), n.id);
    return true;
}

} // namespace

namespace {

RecordEditOutcome SaveOnce(DbGateway &db, const RecordEdit &e)
{
    const QString mode = e.mode;
    const bool outbound = mode == kEditOutbound;
    // The opener checked the account already; the save does not rely on it.
    if (e.employee.trimmed() != QLatin1String("01"))
        return Refuse(kNoEditRight);
    if (e.id.trimmed().isEmpty())
        return Refuse(kEditEmpty);
    // Checks run in field order, so the first empty field is the one reported.
    if (e.warehouse.trimmed().isEmpty())
        return Refuse(mode == kEditTransfer ? kSourceEmpty : kWarehouseEmpty, EditField::Warehouse);
    if (e.quantity.trimmed().isEmpty())
        return Refuse(kQuantityEmpty, EditField::Quantity);
    // Only an outbound line stores its price; elsewhere the field is shown only.
    if (outbound && e.price.trimmed().isEmpty())
        return Refuse(kPriceEmpty, EditField::Price);
    if (mode == kEditTransfer) {
        if (e.target.trimmed().isEmpty())
            return Refuse(kTargetEmpty, EditField::Target);
        // Compared after trimming, so "A " and "A" count as the same warehouse.
        if (e.target.trimmed() == e.warehouse.trimmed())
            return Refuse(kSameWarehouses, EditField::Warehouse);
    }

    // Every number before the first statement.
    Numbers n;
    bool idOk = false;
    // A non-integer id is refused only further down, as kEditFailed, after the quantity and price
    // messages have had their turn.
    n.id = e.id.trimmed().toLongLong(&idOk);
    // Example: "abc" is refused as not a number, while "1e13" parses and is refused as too large.
    if (!ParseNumber(e.quantity, &n.q1))
        return Refuse(kQuantityNotNumber, EditField::Quantity);
    // Beyond the postings' bound a figure could never be taken back again.
    if (!std::isfinite(n.q1) || std::fabs(n.q1) > kLargestFigure)
        return Refuse(kQuantityTooLarge, EditField::Quantity);
    if (outbound && !ParseNumber(e.price, &n.p1))
        return Refuse(kPriceNotNumber, EditField::Price);
    if (outbound && (!std::isfinite(n.p1) || std::fabs(n.p1) > kLargestFigure))
        return Refuse(kPriceTooLarge, EditField::Price);
    // The old texts only need to parse; the starting values come from the stored row.
    if (!idOk || !StartingNumber(e.oldQuantity) || (outbound && !StartingNumber(e.oldPrice)) ||
        !FindRecordEditLayout(mode))
        return Refuse(kEditFailed);

    // The transaction begins here; every check above ran without touching the database.
    EditWriter w(db);
    RecordEditOutcome refused;
    // Terminals post while the editor is open: the save starts from the row
    // as stored, and only when it is still the row the user saw.
    if (!StoredRowAgrees(w, e, &n, &refused))
        return w.Ok() ? refused : Refuse(kEditFailed);
    bool run = true;
    if (mode == kEditInbound || mode == kEditStocktake)
        run = InboundBranch(w, e, n, mode == kEditStocktake, &refused);
    else if (outbound)
        run = OutboundBranch(w, e, n, &refused);
    else if (mode == kEditTransfer)
        run = TransferBranch(w, e, n, &refused);
    else if (QuantityChanged(e))
        w.UpdateOneRow(QStringLiteral("UPDATE KC SET 库存 = ? WHERE 编号 = ?"), {n.q1, n.id});
    // A branch's refusal returns before Commit, so nothing it ran is committed.
    if (!run)
        return refused;
    if (!w.Commit())
        // A COMMIT whose answer was lost may have saved it: the user looks before typing it again.
        return Refuse(CommitFailedText(db, kEditFailed));
    return {true, QString(), EditField::None};
}

} // namespace

RecordEditOutcome SaveRecordEdit(DbGateway &db, const RecordEdit &e)
{
    RecordEditOutcome out;
    // The lambda reports out.saved; RunAgainOnTransientFailure decides what is run again, and out
    // holds the last attempt's outcome.
    RunAgainOnTransientFailure(db, nullptr, [&](CommLog *) {
        out = SaveOnce(db, e);
        return out.saved;
    });
    return out;
}

void SetRecordEditOpener(RecordEditOpener opener)
{
    // An empty opener makes OpenRecordEditor do nothing.
    Opener() = std::move(opener);
}

void OpenRecordEditor(const QString &mode, const QSqlRecord &row, std::function<void()> requery)
{
    // requery is handed to the opener unchanged, for it to call after a save.
    if (Opener())
        Opener()(mode, row, std::move(requery));
}

} // namespace vkt
