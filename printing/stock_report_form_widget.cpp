/*
 * Binds each stock report window to the continuous or A4 form of its document kind, then prepares
 * the given rows on the given paper for preview.
 */
#include "stock_report_form_widget.h"

#include "core/session.h"
#include "core/shared_state.h"
#include "printing/report_preview_widget.h"


VktStockReport::VktStockReport(const QString &caption, vkt::StockDocKind kind, bool continuous)
    : VktForm(caption),
      QuickRep1(continuous ? vkt::StockReportForms().Continuous(kind) : vkt::StockReportForms().A4(kind)), kind_(kind)
{
}

void VktStockReport::Preview(QSizeF paperMm, const vkt::ReportData &rows)
{
    // Printer names are read from the shared state at each preview.
    const QStringList printers = vkt::Shared().PrinterNames;
    ReportPreviewDialog::Open(QuickRep1.Prepare(rows, paperMm), vkt::PrinterNameAt(printers, PrinterIndex), this);
}
