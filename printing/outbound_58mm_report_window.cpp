/*
 * Outbound 58 mm receipt window wrapping the shared CKPrint58 form.
 */
#include "outbound_58mm_report_window.h"

TCKPrint58 *CKPrint58 = nullptr;

TCKPrint58::TCKPrint58() : VktForm(QStringLiteral("出库小票打印")), QuickRep1(vkt::OutboundReportForms().CKPrint58)
{
    CKPrint58 = this;
}
