#include "detail_query.h"

#include "core/number_format.h"
#include "core/shared_views.h"
#include "db/gateway.h"
#include "db/read_snapshot.h"

#include <functional>
#include <limits>

namespace vkt
{

namespace
{

bool In(DocumentKind k)
{
    return k == DocumentKind::Inbound;
}

QString Col(DocumentKind k, const char *inbound, const char *outbound)
{
    return QString::fromUtf8(In(k) ? inbound : outbound);
}

// The product-field filter applied after grouping, on the summary's own
// columns; the entries that filter before grouping are empty here.
const FixedColumns &SummaryAfterColumns(DocumentKind k)
{
    static const FixedColumns inbound{"", "名称", "货号", "规格", "型号", "进价", "售价", "单位", "备注一", "备注二", "备注三"};
    static const FixedColumns outbound{"", "名称", "货号", "规格", "型号", "进价", "", "单位", "备注一", "备注二", "备注三"};
    return In(k) ? inbound : outbound;
}

// The same filter before grouping, on the lines.
QString SummaryBeforeColumn(DocumentKind k, int entry)
{
    if (entry == 0)
        return Col(k, "RK.条码", "CK.条码");
    if (entry == 6 && !In(k))
        return QStringLiteral("CK.售价");
    return QString();
}

// The product's columns of a summary row after its code (the outbound row
// has no 售价 of the product: its 售价 is the line's).
QStringList ProductColumns()
{
    return {QStringLiteral("名称"), QStringLiteral("货号"), QStringLiteral("规格"), QStringLiteral("型号"),
            QStringLiteral("进价"), QStringLiteral("单位"), QStringLiteral("备注一"), QStringLiteral("备注二"),
            QStringLiteral("备注三")};
}

// The detail view with its lines cut to the first N by 编号 (N bound last)
// before the joins, or empty where a condition is on a joined table's
// column.  The joins only add columns (or a row for a product listed
// twice), so the first N lines hold the view's first N rows: a page reads
// N lines, not every line of the filter with its product and employee.
QString LinesCutFirst(DocumentKind kind, const DetailFilters &f, const QString &where)
{
    const QString table = In(kind) ? QStringLiteral("RK") : QStringLiteral("CK");
    if (f.employeeName)
        return QString();
    if (f.product && !ProductFilterColumns(kind).At(f.productField).startsWith(table + QLatin1Char('.')))
        return QString();
    const QString view = DetailView(kind);
    const QString from = QStringLiteral("(") + table + QStringLiteral(" LEFT JOIN ");
    const qsizetype at = view.indexOf(from);
    if (at < 0)
        return QString();
    return view.left(at + 1) + QStringLiteral("(SELECT * FROM %1%2 ORDER BY %1.编号 LIMIT ?) AS %1").arg(table, where) +
           view.mid(at + 1 + table.size());
}

} // namespace

const FixedColumns &ProductFilterColumns(DocumentKind kind)
{
    static const FixedColumns inbound{"RK.条码", "名称", "货号", "规格", "型号", "进价", "售价", "单位", "备注一", "备注二", "备注三"};
    static const FixedColumns outbound{"CK.条码", "名称",    "货号", "规格", "型号",       "进价",
                                       "CK.售价", "单位", "JBZL.备注一", "JBZL.备注二", "备注三"};
    return In(kind) ? inbound : outbound;
}

const QStringList &ExportColumns(DocumentKind kind)
{
    static const QStringList inbound{"条码", "入库数量", "入库时间", "入库仓库", "入库单据", "员工编号",
                                     "员工姓名", "名称", "货号", "规格", "型号", "进价", "售价", "单位",
                                     "备注一", "备注二", "备注三"};
    static const QStringList outbound{"条码", "出库数量", "出库时间", "出库仓库", "出库单据", "员工编号", "员工姓名",
                                      "客户编号", "联系人", "公司名称", "名称", "货号", "规格", "型号",
                                      "进价", "售价", "单位", "备注一", "备注二", "备注三"};
    return In(kind) ? inbound : outbound;
}

const QStringList &ReceiptColumnNames()
{
    static const QStringList names{"", "条码", "名称", "货号", "规格", "型号", "进价",
                                   "售价", "单位", "备注一", "备注二", "备注三"};
    return names;
}

const QStringList &GridFields(DocumentKind kind)
{
    static const QStringList inbound{"条码", "名称", "货号", "规格", "型号", "进价", "售价", "单位", "备注一",
                                     "备注二", "备注三", "入库数量", "入库时间", "入库仓库", "入库单据", "员工编号",
                                     "员工姓名"};
    static const QStringList outbound{"条码", "名称", "货号", "规格", "型号", "进价", "售价",
                                      "单位", "备注一", "备注二", "备注三", "出库数量", "出库时间", "出库仓库",
                                      "出库单据", "员工编号", "员工姓名", "客户编号", "联系人", "公司名称"};
    return In(kind) ? inbound : outbound;
}

QString DetailView(DocumentKind kind)
{
    return ViewSqlTexts().value(In(kind) ? QStringLiteral("RK") : QStringLiteral("CK"));
}

DetailStatements BuildDetailQuery(const SqlDialect &dialect, DocumentKind kind, const DetailFilters &f,
                                  bool summary)
{
    // C the detail lines, D the lines before grouping, E the grouped rows.
    StatementBuilder c(dialect), d(dialect), e(dialect);
    if (f.product) {
        const QString text = f.productText.trimmed();
        c.Contains(ProductFilterColumns(kind), f.productField, text);
        const QString before = SummaryBeforeColumn(kind, f.productField);
        if (!before.isEmpty())
            d.Contains(before, text);
        else
            e.Contains(SummaryAfterColumns(kind), f.productField, text);
    }
    const QString time = Col(kind, "入库时间", "出库时间");
    const QString store = Col(kind, "入库仓库", "出库仓库");
    const QString doc = Col(kind, "入库单据", "出库单据");
    const QString employee = Col(kind, "RK.员工编号", "CK.员工编号");
    for (StatementBuilder *b : {&c, &d}) {
        if (f.days)
            b->DayRange(time, f.day1, f.day2);
        if (f.warehouse)
            b->Equals(store, f.warehouseText.trimmed());
        if (f.document) {
            if (f.documentExact)
                b->Equals(doc, f.documentText.trimmed());
            else
                b->Contains(doc, f.documentText.trimmed());
        }
        if (f.employeeNo)
            b->Equals(employee, f.employeeNoText.trimmed());
        if (f.employeeName)
            b->Equals(QStringLiteral("YG.员工姓名"), f.employeeNameText.trimmed());
    }

    DetailStatements out;
    out.detail = c.Statement(DetailView(kind));
    out.detailValues = c.Values();
    // The status line's totals read the same on every read of the same lines.
    out.totals = In(kind) ? QStringLiteral("SELECT %1 AS 总数量, %2 AS 总价 FROM (RK LEFT JOIN JBZL ON RK.编码 = "
                                           "JBZL.条码) LEFT JOIN YG ON RK.员工编号 = YG.员工编号")
                                .arg(dialect.ExactSum(QStringLiteral("入库数量")),
                                     dialect.ExactSum(QStringLiteral("入库数量*进价")))
                          : QStringLiteral("SELECT %1 AS 总数量, %2 AS 总价 FROM ((CK LEFT JOIN JBZL ON CK.编码 = "
                                           "JBZL.条码) LEFT JOIN YG ON CK.员工编号 = YG.员工编号) LEFT JOIN KH ON "
                                           "CK.客户编号 = KH.客户编号")
                                .arg(dialect.ExactSum(QStringLiteral("出库数量")),
                                     dialect.ExactSum(QStringLiteral("出库数量*CK.售价")));
    out.totals += c.Where();
    out.totalsValues = c.Values();
    if (!summary) {
        out.grid = out.detail;
        out.gridValues = out.detailValues;
        // A line shows twice where its product, employee or customer is
        // listed twice; the grid's model orders such twins where the
        // database would not (PostgreSQL), so 编号 stays the key here.
        out.gridKeys = {QStringLiteral("编号")};
        out.gridFirstRows = LinesCutFirst(kind, f, c.Where());
        out.gridKeyEnd = QStringLiteral("SELECT MAX(编号) FROM ") + (In(kind) ? QStringLiteral("RK") : QStringLiteral("CK"));
        // No index more on the lines: every handheld's line would pay for it.
        // A line shows twice where its product, employee (or customer) is
        // listed twice; while none is, those joins add no row and a title's
        // order is that of the lines (and products) alone, and while one is,
        // these give no rows and the order's own sort counts off.  Under a
        // filter the filter's own index reads fewer lines.
        if (c.Where().isEmpty()) {
            const QString table = In(kind) ? QStringLiteral("RK") : QStringLiteral("CK");
            const auto listedOnce = [](const char *t, const char *column) {
                return QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM %1 WHERE %2 IS NOT NULL GROUP BY %2 HAVING "
                                      "COUNT(*) > 1)")
                    .arg(QLatin1String(t), QString::fromUtf8(column));
            };
            QString once = listedOnce("YG", "员工编号");
            if (!In(kind))
                once += listedOnce("KH", "客户编号");
            // The products' codes with their names (the index on both), then
            // each product's lines by the code's index the summary reads too
            // (a product listed twice is read twice), sorted by name.
            out.gridByIndex << IndexedOrder{QStringLiteral("名称"),
                                            QStringLiteral("SELECT %1.编号 AS 编号, JBZL.名称 AS 名称 FROM JBZL CROSS "
                                                           "JOIN %1 ON %1.编码 = JBZL.条码 WHERE JBZL.名称 IS NOT NULL")
                                                    .arg(table) +
                                                once,
                                            true};
            // The lines' barcodes, sorted without a join a line: the pages
            // counted off, the ends and the keys.
            const QString barcodes =
                QStringLiteral("SELECT %1.编号 AS 编号, %1.条码 AS 条码 FROM %1 WHERE ").arg(table);
            const QString alone = listedOnce("JBZL", "条码") + once;
            out.gridByIndex << IndexedOrder{QStringLiteral("条码"),
                                            barcodes + QStringLiteral("%1.条码 IS NOT NULL").arg(table) + alone, true,
                                            barcodes + QStringLiteral("1 = 1") + alone};
        }
        return out;
    }
    // The lines before grouping.  With no filter on them the grouping reads
    // the product code's index in its own order, so that a page in that
    // order stops after its groups.  A filter on the lines has an index of
    // its own (a day, a warehouse) that reads far fewer of them: the LIMIT,
    // which bounds nothing, keeps them a query of its own, as SQLite, which
    // has no statistics here, would otherwise read the code's whole index
    // for its order.
    QString lineWhere = d.Where();
    QVariantList lineValues = d.Values();
    if (!lineWhere.isEmpty()) {
        lineWhere += QStringLiteral(" LIMIT ?");
        lineValues << std::numeric_limits<qint64>::max();
    }
    // A title click's order names each group by its first line (MIN(编号):
    // a line a handheld adds later comes after it) and reads a page's groups
    // by those names: only the lines of their products are grouped again
    // (the code's index), and of those groups the ones named.  Lines without
    // a code (kept from before codes were stored) are found by their
    // document instead, and those without either by what is left.
    const QChar names(1); // where the names go, between two parts
    const auto lineWhereAnd = [&](const QString &condition) {
        return (d.Where().isEmpty() ? QStringLiteral(" WHERE ") : d.Where() + QStringLiteral(" AND ")) + condition;
    };
    const auto byKeysLines = [&](const QString &lineSelect, const QString &table) {
        const QString named = QStringLiteral(" AS K WHERE K.编号 IN (") + names + QStringLiteral("))");
        return lineSelect + lineWhereAnd(table + QStringLiteral(".编码 IN (SELECT K.编码 FROM ") + table + named) +
               QStringLiteral(" UNION ALL ") + lineSelect +
               lineWhereAnd(table + QStringLiteral(".编码 IS NULL AND %1.%2 IN (SELECT K.%2 FROM %1 AS K WHERE K.编码 IS "
                                                   "NULL AND K.编号 IN (")
                                        .arg(table, doc) +
                            names + QStringLiteral("))")) +
               QStringLiteral(" UNION ALL ") + lineSelect +
               lineWhereAnd(table + QStringLiteral(".编码 IS NULL AND %1.%2 IS NULL AND EXISTS (SELECT 1 FROM %1 AS K "
                                                   "WHERE K.编码 IS NULL AND K.%2 IS NULL AND K.编号 IN (")
                                        .arg(table, doc) +
                            names + QStringLiteral("))"));
    };
    // lines: the lines' subquery; tail: what ends the grouping (the cut's
    // ORDER BY and LIMIT, or the names' HAVING).
    QString keys;
    QString alias;
    QString lineSelect;
    std::function<QString(const QString &lines, const QString &tail)> statement;
    if (In(kind)) {
        alias = QStringLiteral("YRK");
        lineSelect = QStringLiteral("SELECT RK.编号, 编码, 入库数量, 入库单据, 入库仓库, YG.员工姓名 FROM RK LEFT JOIN YG "
                                    "ON RK.员工编号 = YG.员工编号");
        keys = QStringLiteral("YRK.编码, YRK.入库单据, YRK.入库仓库");
        // The total orders the rows and anchors their pages: it reads the
        // same on every read, however the plan adds the lines.
        const QString total = dialect.StableSum(QStringLiteral("YRK.入库数量"));
        statement = [=](const QString &lines, const QString &tail) {
            const QString grouped = QStringLiteral(" (SELECT MIN(YRK.编号) AS 组编号, YRK.编码, ") + total +
                                    QStringLiteral(" AS 入库数量, YRK.入库单据, YRK.入库仓库 FROM ") + lines +
                                    QStringLiteral(" GROUP BY ") + keys + tail + QStringLiteral(") AS HZRK ");
            return QStringLiteral("SELECT HZRK.编码 AS 条码, HZRK.入库数量, HZRK.入库单据, HZRK.入库仓库, JBZL.名称, "
                                  "JBZL.货号, JBZL.规格, JBZL.型号, JBZL.进价, JBZL.售价, JBZL.单位, JBZL.备注一, "
                                  "JBZL.备注二, JBZL.备注三, HZRK.组编号 FROM ") +
                   grouped + QStringLiteral(" LEFT JOIN JBZL ON HZRK.编码 = JBZL.条码") + e.Where();
        };
        // A product with two rows gives its group twice: their own columns
        // order the two, so that no page shows one of them twice.
        out.gridKeys = {QStringLiteral("条码"), QStringLiteral("入库单据"), QStringLiteral("入库仓库")};
        out.gridKeys << ProductColumns() << QStringLiteral("售价");
    } else {
        alias = QStringLiteral("YCK");
        lineSelect = QStringLiteral("SELECT 编码, 出库数量, 出库单据, 出库仓库, 客户编号, CK.编号, YG.员工姓名 FROM CK "
                                    "LEFT JOIN YG ON CK.员工编号 = YG.员工编号");
        keys = QStringLiteral("YCK.编码, YCK.出库单据, YCK.出库仓库, YCK.客户编号");
        const QString total = dialect.StableSum(QStringLiteral("YCK.出库数量"));
        statement = [=](const QString &lines, const QString &tail) {
            const QString grouped =
                QStringLiteral(" (SELECT MAX(YCK.编号) AS 编号, MIN(YCK.编号) AS 组编号, YCK.编码, ") + total +
                QStringLiteral(" AS 出库数量, YCK.出库单据, YCK.出库仓库, YCK.客户编号 FROM ") + lines +
                QStringLiteral(" GROUP BY ") + keys + tail + QStringLiteral(") AS HZCK ");
            return QStringLiteral("SELECT ZHZCK.*, YG.员工姓名 FROM (SELECT HZCK.编号, HZCK.编码 AS 条码, HZCK.出库数量, "
                                  "HZCK.出库单据, HZCK.出库仓库, CK.售价, CK.出库时间, CK.员工编号, JBZL.名称, "
                                  "JBZL.货号, JBZL.规格, JBZL.型号, JBZL.进价, JBZL.单位, JBZL.备注一, JBZL.备注二, "
                                  "JBZL.备注三, HZCK.客户编号, KH.联系人, KH.公司名称, HZCK.组编号 FROM ((") +
                   grouped +
                   QStringLiteral(" LEFT JOIN JBZL ON HZCK.编码 = JBZL.条码) LEFT JOIN KH ON HZCK.客户编号 = "
                                  "KH.客户编号) LEFT JOIN CK ON HZCK.编号 = CK.编号) AS ZHZCK LEFT JOIN YG ON "
                                  "ZHZCK.员工编号 = YG.员工编号") +
                   e.Where();
        };
        // The rows in the order of their group, the order the grouping reads
        // the code's index in.
        out.gridKeys = {QStringLiteral("条码"), QStringLiteral("出库单据"), QStringLiteral("出库仓库"),
                        QStringLiteral("客户编号")};
        out.gridKeys << ProductColumns() << QStringLiteral("联系人") << QStringLiteral("公司名称")
                     << QStringLiteral("员工姓名");
    }
    const QString table = In(kind) ? QStringLiteral("RK") : QStringLiteral("CK");
    const QString lines = QStringLiteral(" (") + lineSelect + lineWhere + QStringLiteral(") AS ") + alias + QLatin1Char(' ');
    out.grid = statement(lines, QString());
    // The joins after grouping only add rows to a group, so the first N
    // groups hold the first N rows; a filter after grouping may drop groups.
    if (e.Where().isEmpty())
        out.gridFirstRows = statement(lines, QStringLiteral(" ORDER BY ") + keys + QStringLiteral(" LIMIT ?"));
    out.gridValues = lineValues + e.Values();
    out.gridByKeys.keyField = QStringLiteral("组编号");
    out.gridByKeys.parts =
        statement(QStringLiteral(" (") + byKeysLines(lineSelect, table) + QStringLiteral(") AS ") + alias + QLatin1Char(' '),
                  QStringLiteral(" HAVING MIN(") + alias + QStringLiteral(".编号) IN (") + names + QLatin1Char(')'))
            .split(names);
    out.gridByKeys.values = {d.Values(), d.Values(), d.Values(), {}, e.Values()};
    return out;
}

void ReadDetailTotals(DbGateway &db, const DetailStatements &statements, DetailTotals *totals)
{
    BackgroundAnswer a;
    DbResult r = db.Exec(statements.totals, statements.totalsValues);
    a.ok = r.Ok() && r.Next();
    a.hasRow = a.ok;
    if (a.ok)
        a.row = r.query.record();
    DetailTotalsFromAnswer(a, totals);
}

bool ReadPrintedLinesAndTotals(DbGateway &db, const DetailStatements &statements,
                               const std::function<bool()> &openLines, DetailTotals *totals)
{
    DbReadSnapshot snapshot(db);
    const bool linesOk = openLines();
    BetweenSnapshotReads();
    ReadDetailTotals(db, statements, totals);
    snapshot.End(linesOk);
    return linesOk;
}

void DetailTotalsFromAnswer(const BackgroundAnswer &answer, DetailTotals *totals)
{
    if (!answer.ok || !answer.hasRow) {
        // The figure cannot be read: the marker in its place.
        totals->quantity += QStringLiteral("Unknown Err");
        totals->amount += QStringLiteral("Unknown Err");
        return;
    }
    totals->quantity = VariantText(answer.row.value(0));
    totals->amount = VariantText(answer.row.value(1));
}

QString DetailStatusText(DocumentKind kind, const DetailTotals &totals, const QString &priceRight)
{
    const bool blankAmount = In(kind) && priceRight == QLatin1String("unshow");
    return QStringLiteral("查询结果    总条数： ") + totals.count +
           (In(kind) ? QStringLiteral("        入库总数量： ") : QStringLiteral("        出库总数量： ")) +
           totals.quantity + QStringLiteral("        总价：  ") + (blankAmount ? QString() : totals.amount);
}

DetailExportColumns ExportColumnsFor(DocumentKind kind, const QString &setting, const QString &priceRight,
                                     const QStringList &resultFields)
{
    DetailExportColumns out;
    const QStringList &names = ExportColumns(kind);
    const int price = In(kind) ? 11 : 14;
    QList<int> numbers;
    for (const QString &item : setting.split(QLatin1Char(','))) {
        bool ok = false;
        const int n = item.trimmed().toInt(&ok);
        if (!ok) {
            out.refusal = QStringLiteral("导出格式中的列“%1”不是数字，请修改导出格式！").arg(item.trimmed());
            return out;
        }
        if (n == -1)
            break;
        if (n < 0 || n >= names.size()) {
            out.refusal = QStringLiteral("导出格式中没有第 %1 列，请修改导出格式！").arg(n);
            return out;
        }
        numbers << n;
    }
    // The purchase price is refused wherever it stands in the list, also
    // after a -1.
    if (priceRight == QLatin1String("unshow")) {
        for (const QString &item : setting.split(QLatin1Char(',')))
            if (item.trimmed() == QString::number(price)) {
                out.refusal = QStringLiteral("您没有权限导出进价，请修改导出格式！");
                return out;
            }
    }
    for (int n : numbers) {
        if (!resultFields.contains(names.at(n))) {
            out.refusal = QStringLiteral("当前查询没有“%1”这一列，请修改导出格式或改用明细查询！").arg(names.at(n));
            return out;
        }
        out.fields << names.at(n);
    }
    return out;
}

QString ExportStem(DocumentKind kind)
{
    return Col(kind, "入库明细", "出库明细");
}

QString ExportTag(DocumentKind kind)
{
    return Col(kind, "RK", "CK");
}

QString ExportSettingKey(DocumentKind kind)
{
    return ExportTag(kind);
}

QString DefaultExportColumns()
{
    return QStringLiteral("0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
}

const QString kNoPurchasePricePrint = QStringLiteral("您没有权限打印出进价");
const QString kOpenSerialPortFirst = QStringLiteral("请先连接打印机（打开串口）");

QString PrintNeedsDocumentText(DocumentKind kind)
{
    return QStringLiteral("只能按照单据打印，请先填写单据号！（可进入【系统维护】>【打印设置】>%1中设置打印属性）")
        .arg(Col(kind, "【入库单打印设置】", "【出库单打印设置】"));
}

QString PrintedDocument(DbGateway &db, DocumentKind kind, const DetailStatements &statements, const QString &typed)
{
    const QString doc = Col(kind, "入库单据", "出库单据");
    const QString from = QStringLiteral(" FROM (") + statements.detail + QStringLiteral(") AS q");
    DbResult exact = db.Exec(QStringLiteral("SELECT COUNT(*)") + from + QStringLiteral(" WHERE q.") + doc +
                                 QStringLiteral(" = ?"),
                             statements.detailValues + QVariantList{typed});
    if (exact.Ok() && exact.Next() && exact.Value(0).toLongLong() > 0)
        return typed;
    DbResult range = db.Exec(QStringLiteral("SELECT MIN(q.") + doc + QStringLiteral("), MAX(q.") + doc +
                                 QStringLiteral("), COUNT(*)") + from,
                             statements.detailValues);
    if (!range.Ok() || !range.Next() || range.Value(2).toLongLong() == 0)
        return QString();
    const QVariant lo = range.Value(0), hi = range.Value(1);
    if (lo.isNull() || lo.toString() != hi.toString())
        return QString();
    return lo.toString();
}

int ReadPrinterIndex(const QString &text, int printerCount)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n >= printerCount)
        return -1;
    return n;
}

int ReadPageKind(const QString &text, int pageKindCount)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n >= pageKindCount)
        return 0;
    return n;
}

} // namespace vkt
