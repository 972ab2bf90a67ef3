/*
 * Builds the statements and status texts for the stock screen and sales figure windows, and writes
 * the stock list file. Each query function turns a filter struct into FigureStatements: a row
 * statement over the given view, a totals statement of exact sums, the bound values they share,
 * and a key column. Totals are read into lists in the order of the matching ...Totals function,
 * and the ...Status functions pick them by that position. WriteStockLines streams rows, from a
 * model or from a background read, into a QSaveFile as GBK lines.
 */
#include "stock_figures_queries.h"

#include "core/commit_failure_text.h"
#include "core/event_pump.h"
#include "core/gbk.h"
#include "core/number_format.h"
#include "core/spreadsheet_export.h"
#include "db/first_row_read.h"
#include "db/gateway.h"
#include "db/paged_query_model.h"

#include <QDir>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSqlRecord>

namespace vkt
{

namespace
{
// Shown in place of a count or a total that could not be read.
const QString kUnknown = QStringLiteral("Unknown Err");
} // namespace

// The columns the stock screen's text search may pick from. The barcode is qualified with KC
// because the totals join JBZL on 条码 too.
const FixedColumns kStockScreenFields{"KC.条码", "名称", "货号", "规格", "型号", "进价",
                                      "售价",    "单位", "备注一", "备注二", "备注三"};

FigureStatements StockScreenQuery(const SqlDialect &dialect, const QString &kcView, const StockScreenFilters &f)
{
    StatementBuilder b(dialect);
    if (f.fieldOn)
        b.Contains(kStockScreenFields, f.field, f.fieldText.trimmed());
    // The warehouse matches whole: a beginning of a name finds nothing.
    if (f.warehouseOn)
        b.Equals(QStringLiteral("KC.仓库"), f.warehouse.trimmed());
    // Counted stock adds nothing to these sums, so PDTJ is not joined.
    const auto sum = [&](const char *expr) { return dialect.ExactSum(QString::fromUtf8(expr)); };
    // The row and totals statements both come from b and share one set of values, so the sums
    // cover the rows that are listed. 库存*进价 and 库存*售价 give the cost and the sale value of the
    // stock.
    const QString totals = QStringLiteral("SELECT %1 AS 入库总数量 , %2 AS 出库总数量 , %3 AS 总成本, %4 AS 总金额"
                                          ", %5 AS 总库存 FROM KC LEFT JOIN JBZL ON KC.条码 = JBZL.条码")
                               .arg(sum("入库数量"), sum("出库数量"), sum("库存*进价"), sum("库存*售价"), sum("库存"));
    return {b.Statement(kcView), b.Statement(totals), b.Values(), {QStringLiteral("编号")}};
}

const QStringList &StockScreenTotals()
{
    static const QStringList fields = {QStringLiteral("入库总数量"), QStringLiteral("出库总数量"),
                                       QStringLiteral("总库存"), QStringLiteral("总成本"), QStringLiteral("总金额")};
    return fields;
}

QString StockScreenStatus(int rows, const QStringList &totals, bool showsPrice)
{
    // Example: 12 rows with totals 100, 40, 60, 900 and 1500 read 总条数 12, 入库总数量 100, 出库总数量 40, 总库存
    // 60. Next comes 总成本 900, but only when showsPrice is true. 总金额 1500 always ends the line.
    QString text = QStringLiteral("查询结果    总条数： ") + FigureCountText(rows) + QStringLiteral("    入库总数量： ") +
                   totals.value(0) + QStringLiteral("    出库总数量： ") + totals.value(1) +
                   QStringLiteral("    总库存： ") + totals.value(2);
    if (showsPrice)
        text += QStringLiteral("        总成本： ") + totals.value(3);
    return text + QStringLiteral("    总金额： ") + totals.value(4);
}

QString StockListPath(const QString &folder)
{
    // QDir joins with one separator, whether or not the folder ends with one.
    return QDir(folder).filePath(QStringLiteral("DRKC.txt"));
}

QString StockListLine(const QVariant &code, const QVariant &stock, const QVariant &warehouse)
{
    return VariantText(code) + QLatin1Char(',') + VariantText(stock) + QLatin1Char(',') + VariantText(warehouse);
}

namespace
{
// pass calls its function once per row (a QSqlRecord or the query on it).
template <typename Pass> bool WriteStockLines(const Pass &pass, const QString &folder, QString *error)
{
    // QSaveFile replaces DRKC.txt only on commit, so a failed or cancelled write leaves any
    // earlier list in place.
    QSaveFile file(StockListPath(folder));
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray end("\r\n");
    bool written = true;
    // Returning false from the row function stops the pass at the first failed write. written
    // records whether the fault was in writing or in reading.
    const bool read = pass([&](const auto &r) {
        const QString line = StockListLine(r.value(QStringLiteral("条码")), r.value(QStringLiteral("库存")),
                                           r.value(QStringLiteral("仓库")));
        written = file.write(ToGbk(line) + end) >= 0;
        return written;
    });
    if (!read || !written) {
        *error = !written ? file.errorString() : QStringLiteral("读取库存数据失败");
        file.cancelWriting();
        return false;
    }
    // A last CRLF follows the final line's own. Two rows therefore end as "B,3,W2\r\n\r\n".
    if (file.write(end) < 0 || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    HandOnFileMode(StockListPath(folder));
    return true;
}
} // namespace

bool WriteStockList(const PagedQueryModel &rows, const QString &folder, QString *error)
{
    return WriteStockLines(
        [&rows](const std::function<bool(const QSqlRecord &)> &fn) { return rows.ForEachRow(fn); }, folder, error);
}

bool WriteStockList(const DbConnectParams &params, const BackgroundRead &read, const QString &folder, QString *error)
{
    return WriteStockLines(
        [&](const std::function<bool(const QSqlQuery &)> &fn) { return ReadEveryRow(params, read, fn); }, folder,
        error);
}

bool WriteStockListBeside(const PagedQueryModel &rows, const QString &folder, QString *error)
{
    // A model that cannot be read beside writes from its own rows. Otherwise the connection
    // parameters and the ordered read are copied first, and the file is written inside
    // RunBesideEventLoop.
    if (!rows.CanReadBeside())
        return WriteStockList(rows, folder, error);
    const DbConnectParams params = rows.Params();
    const BackgroundRead read = rows.OrderedRead();
    bool written = false;
    RunBesideEventLoop([&] { written = WriteStockList(params, read, folder, error); });
    return written;
}

bool DeleteStockRow(DbGateway &db, qint64 key, QString *error, bool *unknown)
{
    // unknown may be null. When it is given, it tells an outcome that could not be known apart
    // from a plain failure; true is returned only for Done.
    const SingleWrite outcome = RunSingleWrite(db, QStringLiteral("DELETE FROM KC WHERE 编号 = ?"), {key}, error);
    if (unknown)
        *unknown = outcome == SingleWrite::Unknown;
    return outcome == SingleWrite::Done;
}

FigureStatements SalesQuery(const SqlDialect &dialect, const QString &xstjView, const SalesFilters &f)
{
    StatementBuilder b(dialect);
    // The document matches when it contains the text. The employee number and name must match
    // whole.
    if (f.documentOn)
        b.Contains(QStringLiteral("出库单据"), f.document.trimmed());
    if (f.dateOn)
        b.DayRange(QStringLiteral("时间"), f.first, f.last);
    if (f.employeeOn)
        b.Equals(QStringLiteral("XSTJ.员工编号"), f.employee.trimmed());
    if (f.nameOn)
        b.Equals(QStringLiteral("员工姓名"), f.name.trimmed());
    const auto sum = [&](const char *expr) { return dialect.ExactSum(QString::fromUtf8(expr)); };
    const QString totals = QStringLiteral("SELECT %1 AS 总成本 , %2 AS 总利润 , %3 AS 总销售额 "
                                          "FROM XSTJ LEFT JOIN YG ON XSTJ.员工编号 = YG.员工编号")
                               .arg(sum("成本"), sum("利润"), sum("销售额"));
    return {b.Statement(xstjView), b.Statement(totals), b.Values(), {QStringLiteral("出库单据")}};
}

const QStringList &SalesTotals()
{
    static const QStringList fields = {QStringLiteral("总成本"), QStringLiteral("总销售额"), QStringLiteral("总利润")};
    return fields;
}

QString SalesStatus(int rows, const QStringList &totals, bool showsPrice)
{
    QString text = QStringLiteral("查询结果    总条数： ") + FigureCountText(rows);
    if (showsPrice)
        text += QStringLiteral("        总成本： ") + totals.value(0);
    text += QStringLiteral("        总销售额：  ") + totals.value(1);
    // Profit is sales minus cost: whoever may not see the cost may not see it either.
    if (showsPrice)
        text += QStringLiteral("        总利润： ") + totals.value(2);
    return text;
}

FigureStatements SaleDocumentLines(const QString &ckView, const QString &document)
{
    // There is no totals statement, so the document's lines come without sums. The number is bound
    // as a value, not pasted into the SQL.
    return {ckView + QStringLiteral(" WHERE 出库单据 = ?"), QString(), {document}, {QStringLiteral("编号")}};
}

QString SaleDocumentCaption(const QString &document)
{
    return QStringLiteral("销售单据：") + document;
}

QStringList ReadFigureTotals(DbGateway &db, const FigureStatements &q, const QStringList &fields)
{
    return FigureTotalsFromAnswer(ReadFirstRow(db, {q.totals, q.values}), fields);
}

QStringList FigureTotalsFromAnswer(const BackgroundAnswer &answer, const QStringList &fields)
{
    QStringList out;
    for (const QString &f : fields)
        out << (!answer.ok ? kUnknown : answer.hasRow ? VariantText(answer.row.value(f)) : QString());
    return out;
}

QString FigureCountText(int rows)
{
    // A count below zero means unknown. FigureCounts passes -1 for a model that is not open.
    return rows < 0 ? kUnknown : QString::number(rows);
}

CountedFigures FigureCounts(const PagedQueryModel &rows, const QStringList &totalFields)
{
    // The totals come from the model's first side answer.
    return {rows.IsOpen() ? rows.rowCount() : -1, FigureTotalsFromAnswer(rows.SideAnswers().value(0), totalFields)};
}

} // namespace vkt
