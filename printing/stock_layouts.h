#pragma once
// The report forms of transfer (YK), order-check (YD) and stocktake (PD)
// documents: an A4 form (also on 210 x 148 mm paper) with the totals and the
// remark on the last line of its page header, and a continuous form (240 x
// 140 mm) with the remark on its own line and the totals in a summary band.
// They read the query window's rows as data set "YK", "YD" or "PD"; named
// labels are filled by the print-information dialogs.
#include "report_form.h"

#include <QSizeF>

class QSqlQueryModel;

namespace vkt
{

enum class StockDocKind { Transfer, OrderCheck, Stocktake };

// The built-in layout text of a form (our template format).
QString StockLayoutText(StockDocKind kind, bool continuous);
ReportLayout StockLayout(StockDocKind kind, bool continuous);

// The six forms of the program, alive from first use to exit; the windows
// TYKprint, TYKprint241_2, TYDprint, TYDprint241_2, TPDprint and
// TPDprint241_2 hold them.
struct StockForms {
    ReportForm YKprint, YKprint241_2;
    ReportForm YDprint, YDprint241_2;
    ReportForm PDprint, PDprint241_2;

    ReportForm &A4(StockDocKind kind);
    ReportForm &Continuous(StockDocKind kind);
};
StockForms &StockReportForms();

// "YK", "YD" or "PD".
QString StockDataSetName(StockDocKind kind);
// The title key of section Sys: "YK3", "YD3" or "PD3".
QString StockTitleKey(StockDocKind kind);
// The detail data set from the query window's query (YK_ADOQuery, YD_ADOQuery, PD_ADOQuery).
ReportData StockData(StockDocKind kind, QSqlQueryModel *query);
ReportData StockData(StockDocKind kind, const PagedQueryModel *query);

// Product column captions from ColumnCaptions, as each form takes them at
// every print: 条码 and 名称 untrimmed (and 货号 on the continuous check and
// stocktake forms); the stocktake A4 form takes 名称 and 货号, trimmed.
void SetStockCaptions(StockForms &forms, const QStringList &columnCaptions);

struct StockPrintValues {
    QString title;        // YK3 / YD3 / PD3 as read
    QString info;         // document information line, trimmed
    QString remark;       // trimmed, without the "备    注：" prefix
    QString total;        // TotalQuantityText, or ExpectedTotalText of the order check
    QString scannedTotal; // ScannedTotalText of the order check
    QString printTime;    // "yyyy-MM-dd HH:mm:ss"
};

struct StockPrintPlan {
    ReportForm *form = nullptr; // nullptr: the page kind prints nothing
    bool continuous = false;
    QSizeF paper; // mm, set on every print
};

// Picks the form and paper of a page kind and fills its labels: 0 the A4
// form on A4, 2 the A4 form on 210 x 148 mm, 1 the continuous form on 240 x
// 140 mm; any other kind prints nothing.
StockPrintPlan PlanStockPrint(StockForms &forms, StockDocKind kind, int pageKind, const StockPrintValues &values);

// The short message of a dialog whose page kind prints nothing.
QString StockPageKindRefusal(StockDocKind kind);

} // namespace vkt
