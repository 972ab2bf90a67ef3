#pragma once
// The statements of the stock screen and of the sales and profit query, and
// what they write: the filters in each window's fixed order through the
// statement builder (every value bound), the grid's statement with the
// totals over the same rows, the status lines, the stock list for handheld
// terminals ("DRKC.txt") and a stock row's delete.
#include "db/background_reader.h"
#include "db/statement_builder.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace vkt
{

class DbGateway;
class PagedQueryModel;
struct BackgroundRead;
struct DbConnectParams;

struct FigureStatements {
    QString data;        // the grid's rows
    QString totals;      // one row of sums over the same rows
    QVariantList values; // bound in both
    QStringList keys;    // the result columns that order the grid's rows
};

// --- stock screen ---

// The chooser's columns, by entry (product fields 1 to 11).
extern const FixedColumns kStockScreenFields; // KC.条码, 名称 ...

struct StockScreenFilters {
    bool fieldOn = false; // KCbar
    int field = 0;        // ComboBox1's entry
    QString fieldText;    // KC_bar, contains
    bool warehouseOn = false; // KCck
    QString warehouse;        // KC_ck, whole
};

// kcView: every KC row with its product fields (the KC view).
FigureStatements StockScreenQuery(const SqlDialect &dialect, const QString &kcView, const StockScreenFilters &f);
// 入库总数量, 出库总数量, 总库存, 总成本, 总金额.
const QStringList &StockScreenTotals();
// The status line; totals in the order of StockScreenTotals, the cost only
// for those who may see prices.
QString StockScreenStatus(int rows, const QStringList &totals, bool showsPrice);

// The stock list for handheld terminals: "DRKC.txt" in the folder, GBK, one
// line "条码,库存,仓库" per row of the query in its order, then one empty
// line, every line ended by CR LF.  Saved whole.  False and why when not.
bool WriteStockList(const PagedQueryModel &rows, const QString &folder, QString *error);
// The same from the list's statement read on a connection of its own
// (PagedQueryModel::OrderedRead): any thread may run it.
bool WriteStockList(const DbConnectParams &params, const BackgroundRead &read, const QString &folder,
                    QString *error);
// The list's way of writing it from a window: its statement read beside the
// event loop (a quarter million stock rows; the terminals are answered
// meanwhile) when it can be, else through the list itself.
bool WriteStockListBeside(const PagedQueryModel &rows, const QString &folder, QString *error);
QString StockListPath(const QString &folder);
// One line of it, without its end.
QString StockListLine(const QVariant &code, const QVariant &stock, const QVariant &warehouse);

// Deletes one stock row by its key: the row alone, nothing derived from it.
// unknown: set when a COMMIT whose answer was lost could not be looked up
// (the row may be gone; error is CommitUnknownText).
bool DeleteStockRow(DbGateway &db, qint64 key, QString *error, bool *unknown = nullptr);

// --- sales and profit ---

struct SalesFilters {
    bool documentOn = false; // CheckBox1
    QString document;        // Edit1, contains
    bool dateOn = false;     // CheckBox2
    QDate first, last;       // DateTimePicker1, DateTimePicker2
    bool employeeOn = false; // CheckBox3
    QString employee;        // Edit3, whole
    bool nameOn = false;     // CheckBox4
    QString name;            // Edit4, whole
};

// xstjView: every XSTJ row with the employee's name (the XSTJ view).
FigureStatements SalesQuery(const SqlDialect &dialect, const QString &xstjView, const SalesFilters &f);
// 总成本, 总销售额, 总利润.
const QStringList &SalesTotals();
// Without the price right only the count and the sales total.
QString SalesStatus(int rows, const QStringList &totals, bool showsPrice);

// The lines of one outbound document, its number matching whole (ckView:
// the CK view, each line with its own sale price).
FigureStatements SaleDocumentLines(const QString &ckView, const QString &document);
QString SaleDocumentCaption(const QString &document); // "销售单据：" + number

// --- both ---

// The totals row as people see the numbers, from the totals statement's
// first row: one text per field, empty for a sum over no rows, "Unknown Err"
// for each when the statement failed.
QStringList FigureTotalsFromAnswer(const BackgroundAnswer &answer, const QStringList &fields);
// The same with the totals read here, on the gateway's connection.
QStringList ReadFigureTotals(DbGateway &db, const FigureStatements &q, const QStringList &fields);
QString FigureCountText(int rows); // "Unknown Err" for rows < 0

// What a counted list shows in its status line once its count and its
// totals (its first side read) are in.
struct CountedFigures {
    int rows = -1;      // -1 when the list is closed
    QStringList totals; // the texts of totalFields
};
CountedFigures FigureCounts(const PagedQueryModel &rows, const QStringList &totalFields);

} // namespace vkt
