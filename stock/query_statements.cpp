/*
 * Builds the SQL of the stocktake, transfer and order check queries. Each query feeds its ticked
 * filters to one StatementBuilder, and Compose joins the same WHERE and bound values to both the
 * row statement and its totals statement, so the count and the totals cover the same rows.
 * ReadTotals and TotalsFromAnswer turn a totals row into texts by field name, and the summary
 * functions build the status lines, with CountText showing a negative count as kUnknownErr.
 */
#include "query_statements.h"

#include "core/number_format.h"
#include "core/shared_views.h"
#include "db/gateway.h"

namespace vkt
{

// The barcode is table-qualified because the totals statements join JBZL, whose 条码 column would
// otherwise make it ambiguous.
const FixedColumns kStocktakeFields{"PD.条码", "名称", "货号", "规格", "型号", "进价",
                                    "售价",    "单位", "备注一", "备注二", "备注三"};
const FixedColumns kTransferFields{"YK.条码", "名称", "货号", "规格", "型号", "进价",
                                   "售价",    "单位", "备注一", "备注二", "备注三"};
const FixedColumns kOrderCheckFields{"YD.条码", "名称", "货号", "规格", "型号", "进价",
                                     "售价",    "单位", "备注一", "备注二", "备注三"};

namespace
{

void Field(StatementBuilder &b, const FixedColumns &columns, const FieldFilter &f)
{
    if (f.on)
        b.Contains(columns, f.field, f.text.trimmed());
}

void Day(StatementBuilder &b, const QString &column, const DayFilter &f, bool spread = true)
{
    if (f.on)
        b.DayRange(column, f.first, f.last, spread);
}

// Warehouses and employees are whole values: a typed % is no wildcard.
void Whole(StatementBuilder &b, const QString &column, const TextFilter &f)
{
    if (f.on)
        b.Equals(column, f.text.trimmed());
}

void Document(StatementBuilder &b, const QString &column, const TextFilter &f, DocumentMatch match)
{
    if (!f.on)
        return;
    // Exact is the print's match, so an order number is not found inside a longer one; searches
    // use Contains.
    if (match == DocumentMatch::Exact)
        b.Equals(column, f.text.trimmed());
    else
        b.Contains(column, f.text.trimmed());
}

QueryStatements Compose(const StatementBuilder &b, const QString &view, const QString &totals)
{
    // Where is taken twice from one builder, so both statements share the conditions and the one
    // list of values binds to either.
    return {view + b.Where(), totals + b.Where(), b.Values()};
}

} // namespace

QueryStatements StocktakeQuery(const SqlDialect &dialect, const QString &view, const StocktakeFilters &f,
                               DocumentMatch match)
{
    StatementBuilder b(dialect);
    Field(b, kStocktakeFields, f.field);
    // The stocktake's lines crowd on its evening: a day may be all of them.
    Day(b, QStringLiteral("盘点时间"), f.date, false);
    Whole(b, QStringLiteral("仓库"), f.warehouse);
    Document(b, QStringLiteral("单号"), f.document, match);
    // 员工编号 is qualified because YG, joined on it, has the same column.
    Whole(b, QStringLiteral("PD.员工编号"), f.employee);
    Whole(b, QStringLiteral("员工姓名"), f.name);
    return Compose(b, view,
                   QStringLiteral("SELECT %1 AS 总数量 FROM (PD LEFT JOIN JBZL ON PD.编码 = JBZL.条码) "
                                  "LEFT JOIN YG ON PD.员工编号 = YG.员工编号")
                       .arg(dialect.ExactSum(QStringLiteral("盘点库存"))));
}

QueryStatements TransferQuery(const SqlDialect &dialect, const QString &view, const TransferFilters &f,
                              DocumentMatch match)
{
    StatementBuilder b(dialect);
    Field(b, kTransferFields, f.field);
    Document(b, QStringLiteral("移库单号"), f.document, match);
    Day(b, QStringLiteral("移库时间"), f.date);
    Whole(b, QStringLiteral("原仓库"), f.source);
    Whole(b, QStringLiteral("目的仓库"), f.target);
    Whole(b, QStringLiteral("YK.员工编号"), f.employee);
    Whole(b, QStringLiteral("员工姓名"), f.name);
    return Compose(b, view,
                   QStringLiteral("SELECT %1 AS 总数量 FROM (YK LEFT JOIN JBZL ON YK.编码 = JBZL.条码) "
                                  "LEFT JOIN YG ON YK.员工编号 = YG.员工编号")
                       .arg(dialect.ExactSum(QStringLiteral("数量"))));
}

// The row statement comes from OrderLinesSelect instead of a view argument, and the totals
// statement sums both quantities over OrderLinesFrom.
QueryStatements OrderCheckQuery(const SqlDialect &dialect, const OrderCheckFilters &f, DocumentMatch match)
{
    StatementBuilder b(dialect);
    Field(b, kOrderCheckFields, f.field);
    Day(b, QStringLiteral("YD.时间"), f.date);
    Document(b, QStringLiteral("单据"), f.document, match);
    Whole(b, QStringLiteral("YD.员工编号"), f.employee);
    Whole(b, QStringLiteral("员工姓名"), f.name);
    return Compose(b, OrderLinesSelect(),
                   QStringLiteral("SELECT %1 AS 应扫总数量, %2 AS 已扫总数量 FROM ")
                           .arg(dialect.ExactSum(QStringLiteral("应扫数量")), dialect.ExactSum(QStringLiteral("已扫数量"))) +
                       OrderLinesFrom());
}

QueryStatements OrderCheckQuickQuery(CheckResult which)
{
    // Anything other than Complete or Short is treated as Over.
    const QString where = which == CheckResult::Complete ? QStringLiteral(" WHERE 应扫数量 = 已扫数量")
                          : which == CheckResult::Short  ? QStringLiteral(" WHERE 应扫数量 > 已扫数量")
                                                         : QStringLiteral(" WHERE 应扫数量 < 已扫数量");
    // No builder and no bound values: the condition is literal and the window's filters play no
    // part.
    return {OrderLinesSelect() + where,
            QStringLiteral("SELECT SUM(应扫数量) AS 应扫总数量, SUM(已扫数量) AS 已扫总数量 FROM YD") + where,
            {}};
}

TotalsRead ReadTotals(DbGateway &db, const QueryStatements &q, const QStringList &fields)
{
    BackgroundAnswer a;
    DbResult r = db.Exec(q.totals, q.values);
    a.ok = r.Ok();
    // Next is only tried after a successful Exec; hasRow stays false otherwise.
    a.hasRow = a.ok && r.Next();
    if (a.hasRow)
        a.row = r.query.record();
    return TotalsFromAnswer(a, fields);
}

TotalsRead TotalsFromAnswer(const BackgroundAnswer &answer, const QStringList &fields)
{
    TotalsRead out;
    // A failed statement returns out with no texts, leaving ok as TotalsRead starts it.
    if (!answer.ok)
        return out;
    for (const QString &f : fields)
        out.texts << (answer.hasRow ? VariantText(answer.row.value(f)) : QString());
    out.ok = true;
    return out;
}

QString CountText(int rows)
{
    // Example: -1 shows kUnknownErr, 42 shows "42".
    return rows < 0 ? kUnknownErr : QString::number(rows);
}

QString StocktakeSummary(int rows, const QString &total)
{
    return QStringLiteral("查询结果    总条数： ") + CountText(rows) + QStringLiteral("        盘点总库存： ") + total;
}

QString TransferSummary(int rows, const QString &total)
{
    return QStringLiteral("查询结果    总条数： ") + CountText(rows) + QStringLiteral("        总数量： ") + total;
}

QString OrderCheckSummary(int rows, const QString &expected, const QString &scanned)
{
    return QStringLiteral("查询结果    总条数： ") + CountText(rows) + QStringLiteral("            应扫总数量： ") +
           expected + QStringLiteral("        已扫总数量：  ") + scanned;
}

QString OrderCheckQuickSummary(int rows, const QString &expected, const QString &scanned)
{
    return QStringLiteral("查询结果    总条数： ") + CountText(rows) + QStringLiteral("    应扫总数量： ") + expected +
           QStringLiteral("    已扫总数量： ") + scanned;
}

namespace
{
QString NeedsDocument(const char *setting)
{
    // The setting's name, read as UTF-8, is the only part that differs among the three windows'
    // refusals.
    return QStringLiteral("只能按照单据打印，请先填写单据号！（可进入【系统维护】>【打印设置】>【") +
           QString::fromUtf8(setting) + QStringLiteral("】中设置打印属性）");
}
} // namespace

QString StocktakeNeedsDocumentText() { return NeedsDocument("盘点单打印设置"); }
QString TransferNeedsDocumentText() { return NeedsDocument("移库单打印设置"); }
QString OrderCheckNeedsDocumentText() { return NeedsDocument("验单打印设置"); }

} // namespace vkt
