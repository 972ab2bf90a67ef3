#pragma once
// The inbound and outbound detail queries without their windows: the six
// filters in their fixed order, the grid, totals and summary statements, the
// status text, the export columns and the print's one-document rule.  One
// implementation; the kind picks the table, columns and texts.
#include "db/background_reader.h"
#include "db/page_reader.h"
#include "db/statement_builder.h"
#include "documents/document_kind.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace vkt
{

class DbGateway;
class IniSettings;
class SqlDialect;

// The filters as the window holds them; a text is used trimmed.
struct DetailFilters {
    bool product = false;
    int productField = 0; // the field chooser's entry, 0..10
    QString productText;
    bool days = false;
    QDate day1, day2;
    bool warehouse = false;
    QString warehouseText;
    bool document = false;
    QString documentText;
    bool documentExact = false; // the print's one document: = instead of contains
    bool employeeNo = false;
    QString employeeNoText;
    bool employeeName = false;
    QString employeeNameText;
};

struct DetailStatements {
    QString grid; // the detail or summary rows, no ORDER BY
    QVariantList gridValues;
    QStringList gridKeys; // the result columns that order the rows stably
    // The summary cut to its first groups, the detail to its first lines
    // (PagedQueryModel's firstRows), or empty.
    QString gridFirstRows;
    // The summary's groups read by the names a title click's order keeps
    // (PagedQueryModel's byKeys); not set for the detail lines.
    ReadByKeys gridByKeys;
    // The title columns whose order an index gives (PagedQueryModel's
    // byIndex): the inbound lines by 名称 where no filter cuts them.
    QList<IndexedOrder> gridByIndex;
    // The greatest line number now (PagedQueryModel's keyEnd), for the detail lines.
    QString gridKeyEnd;
    QString totals;       // 总数量 and 总价 over the detail lines
    QVariantList totalsValues;
    QString detail; // the detail statement (the batch delete's rows)
    QVariantList detailValues;
};

// The columns the product-field filter searches, by the chooser's entry.
const FixedColumns &ProductFilterColumns(DocumentKind kind);
// The export's column numbers 0..16 (inbound) or 0..19 (outbound): field names.
const QStringList &ExportColumns(DocumentKind kind);
// The receipt's column numbers 1..11: field names (entry 0 is unused).
const QStringList &ReceiptColumnNames();
// The grid's fixed columns in order (17 inbound, 20 outbound).
const QStringList &GridFields(DocumentKind kind);
// The detail view's shared SELECT (the login's view text).
QString DetailView(DocumentKind kind);

DetailStatements BuildDetailQuery(const SqlDialect &dialect, DocumentKind kind, const DetailFilters &filters,
                                  bool summary);

// The three figures of the status bar, as texts.
struct DetailTotals {
    QString count;
    QString quantity;
    QString amount;
};
// The sums of the totals statement: empty texts when no line matched,
// "Unknown Err" when the statement failed.
void ReadDetailTotals(DbGateway &db, const DetailStatements &statements, DetailTotals *totals);
// A print of one document: its lines, read by openLines into the data set
// the forms print, and the totals printed under them into *totals, from one
// snapshot, so that a line a terminal posts meanwhile is in both or in
// neither.  openLines' outcome.
bool ReadPrintedLinesAndTotals(DbGateway &db, const DetailStatements &statements,
                               const std::function<bool()> &openLines, DetailTotals *totals);
// The same from the totals statement's first row read elsewhere (beside the
// grid's count).
void DetailTotalsFromAnswer(const BackgroundAnswer &answer, DetailTotals *totals);
// "查询结果    总条数： ..." with the kind's quantity label.  Without the
// purchase-price right the inbound 总价 (a purchase value) stays blank.
QString DetailStatusText(DocumentKind kind, const DetailTotals &totals, const QString &priceRight);

// The export's column list from the kind's setting: the field names, or a
// refusal text (empty when it may go on).  Items are trimmed; the list ends
// at the first -1.  fields: the current result's columns.
struct DetailExportColumns {
    QStringList fields;
    QString refusal;
};
DetailExportColumns ExportColumnsFor(DocumentKind kind, const QString &setting, const QString &priceRight,
                                     const QStringList &resultFields);
// "入库明细" / "出库明细"; the tag "RK" / "CK".
QString ExportStem(DocumentKind kind);
QString ExportTag(DocumentKind kind);
QString ExportSettingKey(DocumentKind kind);       // "RK" / "CK"
QString DefaultExportColumns();                     // "0,1,...,16" for both kinds

// "只能按照单据打印，请先填写单据号！..." of the kind.
QString PrintNeedsDocumentText(DocumentKind kind);
extern const QString kNoPurchasePricePrint; // "您没有权限打印出进价"
extern const QString kOpenSerialPortFirst;  // "请先连接打印机（打开串口）"

// A print covers one document: among the detail lines the filters select,
// the one whose number equals the typed text when there is one, else the
// only one found; with several and none exact (or none), empty.
QString PrintedDocument(DbGateway &db, DocumentKind kind, const DetailStatements &statements, const QString &typed);

// The printer index and page kind of a print from their settings.
int ReadPrinterIndex(const QString &text, int printerCount);
int ReadPageKind(const QString &text, int pageKindCount);

} // namespace vkt
