/*
 * Window for the continuous-paper inbound form; Preview prepares the shared RKprint241_2 report
 * with the caller's rows on the given paper and opens it in the preview dialog on the printer
 * PrinterIndex selects.
 */
#include "inbound_241_report_window.h"

#include "core/session.h"
#include "core/shared_state.h"
#include "printing/print_settings.h"
#include "printing/report_preview_widget.h"

TRKprint241_2 *RKprint241_2 = nullptr;

TRKprint241_2::TRKprint241_2()
    : VktForm(QStringLiteral("入库单打印")), QuickRep1(vkt::InboundReportForms().RKprint241_2)
{
    RKprint241_2 = this;
}

void TRKprint241_2::Preview(QSizeF paperMm, const vkt::ReportData &rows)
{
    const QStringList printers = vkt::Shared().PrinterNames;
    ReportPreviewDialog::Open(QuickRep1.Prepare(rows, paperMm), vkt::PrinterNameAt(printers, PrinterIndex), this);
}
