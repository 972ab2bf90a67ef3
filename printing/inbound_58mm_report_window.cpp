/*
 * Window for the 58 mm inbound receipt; Preview fills the shared RKPrint58 report from the
 * session's RK_ADOQuery rather than from caller-supplied rows, then opens the preview dialog on
 * the printer PrinterIndex selects.
 */
#include "inbound_58mm_report_window.h"

#include "core/session.h"
#include "core/shared_state.h"
#include "printing/print_settings.h"
#include "printing/report_preview_widget.h"

TRKPrint58 *RKPrint58 = nullptr;

TRKPrint58::TRKPrint58() : VktForm(QStringLiteral("入库小票打印")), QuickRep1(vkt::InboundReportForms().RKPrint58)
{
    RKPrint58 = this;
}

void TRKPrint58::Preview(QSizeF paperMm)
{
    const QStringList printers = vkt::Shared().PrinterNames;
    ReportPreviewDialog::Open(QuickRep1.Prepare(vkt::InboundData(vkt::Shared().Session->RK_ADOQuery), paperMm),
                              vkt::PrinterNameAt(printers, PrinterIndex), this);
}
