#pragma once
// The three report forms of one outbound document, laid out like the inbound
// ones: TCKprint (A4), TCKprint241_2 (continuous paper, 240 x 140 mm) and
// TCKPrint58 (58 mm receipt).  Outbound documents print through the templates
// (print_templates.h); nothing prints these forms, they are kept with their
// windows.  They read the outbound view's rows as data set "CK"; named labels
// are filled by the caller.
#include "report_form.h"

namespace vkt
{

enum class OutboundForm { A4, Continuous, Receipt58 };

// The built-in layout text of a form (our template format).
QString OutboundLayoutText(OutboundForm form);
ReportLayout OutboundLayout(OutboundForm form);

// The three forms of the program, alive from first use to exit.
struct OutboundForms {
    ReportForm CKprint;
    ReportForm CKprint241_2;
    ReportForm CKPrint58;
};
OutboundForms &OutboundReportForms();

// The detail data set "CK" from the outbound query (CK_ADOQuery).
ReportData OutboundData(QSqlQueryModel *outboundQuery);

// Product column captions as the forms print them (ColumnCaptions, untrimmed):
// A4 条码, 名称, 售价, 规格, 型号; continuous 条码, 名称, 货号, 售价.
void SetOutboundCaptions(OutboundForms &forms, const QStringList &columnCaptions);

} // namespace vkt
