#pragma once
// The three report forms of one inbound document: TRKprint (A4, also on
// 210 x 148 mm paper), TRKprint241_2 (continuous paper, 240 x 140 mm) and
// TRKPrint58 (58 mm receipt).  They read the inbound view's rows as data set
// "RK"; named labels are filled by the caller.
#include "report_form.h"

namespace vkt
{

enum class InboundForm { A4, Continuous, Receipt58 };

// The built-in layout text of a form (our template format).
QString InboundLayoutText(InboundForm form);
ReportLayout InboundLayout(InboundForm form);

// The three forms of the program, alive from first use to exit; the windows
// TRKprint, TRKprint241_2, TRKPrint58 and the remote print share them.
struct InboundForms {
    ReportForm RKprint;
    ReportForm RKprint241_2;
    ReportForm RKPrint58;
};
InboundForms &InboundReportForms();

// The detail data set "RK" from the inbound query (RK_ADOQuery).
ReportData InboundData(QSqlQueryModel *inboundQuery);

// Product column captions as the forms print them (ColumnCaptions, untrimmed).
void SetInboundCaptions(InboundForms &forms, const QStringList &columnCaptions);

struct InboundPrintValues {
    QString title;  // RK3 as read (the 58 mm form trims it itself)
    QString info;   // document information line
    QString remark; // without the "备    注：" prefix
    QString totalQuantity;
    QString totalAmount;
    QString printTime;      // "yyyy-MM-dd HH:mm:ss"
    QString documentNumber; // 58 mm form
    QString address;        // 58 mm form (ADDR)
};

struct InboundPrintPlan {
    ReportForm *form = nullptr; // nullptr: the page kind prints no form
    QSizeF paper;               // mm, set on every print
};

// Picks the form and paper of a page kind and fills its labels:
// 0 A4 form on A4, 4 A4 form on 210 x 148 mm, 1 continuous form on
// 240 x 140 mm, 2 the 58 mm receipt; any other kind prints nothing.
InboundPrintPlan PlanInboundPrint(InboundForms &forms, int pageKind, const InboundPrintValues &values);

class LoginSession;

// The remote print of one inbound document whose lines the session's
// RK_ADOQuery holds: the form of the page kind, filled from the values and the
// session's captions, printed straight to the printer (no preview, no
// dialog).  Page kinds without a form print nothing and return false with
// an empty error.
bool PrintInboundForTerminal(LoginSession &session, int pageKind, const InboundPrintValues &values,
                             const QStringList &printerNames, int printerIndex, QString *error = nullptr);

} // namespace vkt
