#pragma once
// The statements of the stocktake, transfer and order-check query windows:
// their filters in each window's fixed order through the statement builder
// (every value bound), the grid's statement and the totals computed by the
// database over the same rows, and the status line of a result.
#include "db/background_reader.h"
#include "db/statement_builder.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace vkt
{

class DbGateway;

// The chooser's columns, by entry (product fields 1 to 11).
extern const FixedColumns kStocktakeFields; // PD.条码 ...
extern const FixedColumns kTransferFields;  // YK.条码 ...
extern const FixedColumns kOrderCheckFields; // YD.条码 ...

// One filter: ticked or not, and its trimmed text.
struct TextFilter {
    bool on = false;
    QString text;
};
struct DayFilter {
    bool on = false;
    QDate first, last;
};
struct FieldFilter {
    bool on = false;
    int field = 0; // the chooser's entry
    QString text;
};

// When a print re-runs the query, the document number matches whole: the
// print covers that document alone.
enum class DocumentMatch { Contains, Exact };

struct StocktakeFilters {
    FieldFilter field;
    DayFilter date;      // 盘点时间
    TextFilter warehouse; // 仓库, whole
    TextFilter document; // 单号, contains
    TextFilter employee; // PD.员工编号, whole
    TextFilter name;     // 员工姓名, whole
};

struct TransferFilters {
    FieldFilter field;
    TextFilter document; // 移库单号, contains
    DayFilter date;      // 移库时间
    TextFilter source;   // 原仓库, whole
    TextFilter target;   // 目的仓库, whole
    TextFilter employee; // YK.员工编号, whole
    TextFilter name;     // 员工姓名, whole
};

struct OrderCheckFilters {
    FieldFilter field;
    DayFilter date;      // 时间
    TextFilter document; // 单据, contains
    TextFilter employee; // YD.员工编号, whole
    TextFilter name;     // 员工姓名, whole
};

// The three quick filters of the order check, over all orders.
enum class CheckResult { Complete, Short, Over }; // 应扫=已扫, 应扫>已扫, 应扫<已扫

struct QueryStatements {
    QString data;   // the grid's rows
    QString totals; // one row of sums over the same rows
    QVariantList values; // bound in both
};

QueryStatements StocktakeQuery(const SqlDialect &dialect, const QString &view, const StocktakeFilters &f,
                               DocumentMatch match = DocumentMatch::Contains);
QueryStatements TransferQuery(const SqlDialect &dialect, const QString &view, const TransferFilters &f,
                              DocumentMatch match = DocumentMatch::Contains);
QueryStatements OrderCheckQuery(const SqlDialect &dialect, const OrderCheckFilters &f,
                                DocumentMatch match = DocumentMatch::Contains);
QueryStatements OrderCheckQuickQuery(CheckResult which);

// The totals row read as people see the numbers: one text per field, empty
// for a sum over no rows.  nullopt-like: ok false when the statement failed.
struct TotalsRead {
    bool ok = false;
    QStringList texts;
};
TotalsRead ReadTotals(DbGateway &db, const QueryStatements &q, const QStringList &fields);
// The same from the totals statement's first row read elsewhere (beside the grid's count).
TotalsRead TotalsFromAnswer(const BackgroundAnswer &answer, const QStringList &fields);

inline const QString kUnknownErr = QStringLiteral("Unknown Err");

// Status lines; rows < 0 stands for a count that could not be read, and a
// total that could not be read is given as kUnknownErr.
QString CountText(int rows);
QString StocktakeSummary(int rows, const QString &total);
QString TransferSummary(int rows, const QString &total);
QString OrderCheckSummary(int rows, const QString &expected, const QString &scanned);
QString OrderCheckQuickSummary(int rows, const QString &expected, const QString &scanned);

// The print's refusal texts (a document number is required).
QString StocktakeNeedsDocumentText();
QString TransferNeedsDocumentText();
QString OrderCheckNeedsDocumentText();

} // namespace vkt
