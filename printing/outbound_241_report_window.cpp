/*
 * Outbound continuous-paper window wrapping the shared CKprint241_2 form.
 */
#include "outbound_241_report_window.h"

TCKprint241_2 *CKprint241_2 = nullptr;

TCKprint241_2::TCKprint241_2() : VktForm(QStringLiteral("出库单打印")), QuickRep1(vkt::OutboundReportForms().CKprint241_2)
{
    CKprint241_2 = this;
}
