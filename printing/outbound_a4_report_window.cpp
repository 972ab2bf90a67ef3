/*
 * Outbound A4 window wrapping the shared CKprint form from OutboundReportForms.
 */
#include "outbound_a4_report_window.h"

TCKprint *CKprint = nullptr;

TCKprint::TCKprint() : VktForm(QStringLiteral("出库单打印")), QuickRep1(vkt::OutboundReportForms().CKprint)
{
    CKprint = this;
}
