/*
 * Window for the A4 inbound form: Preview prepares the shared RKprint report with the caller's
 * rows and paper size and opens the preview dialog on the printer at PrinterIndex.
 */
#include "inbound_a4_report_window.h"

#include "core/session.h"
#include "core/shared_state.h"
#include "printing/print_settings.h"
#include "printing/report_preview_widget.h"

TRKprint *RKprint = nullptr;

TRKprint::TRKprint() : VktForm(QStringLiteral("入库单打印")), QuickRep1(vkt::InboundReportForms().RKprint)
{
    RKprint = this;
}

void TRKprint::Preview(QSizeF paperMm, const vkt::ReportData &rows)
{
    const QStringList printers = vkt::Shared().PrinterNames;
    ReportPreviewDialog::Open(QuickRep1.Prepare(rows, paperMm), vkt::PrinterNameAt(printers, PrinterIndex), this);
}
