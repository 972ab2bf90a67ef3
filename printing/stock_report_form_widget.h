#pragma once
// The six report windows of transfer, order-check and stocktake documents
// look alike: each holds one of the forms of stock_layouts (labels keep
// their texts from one print to the next) and opens its preview over the
// document's rows its dialog took.
#include "core/form_base_widget.h"
#include "printing/stock_layouts.h"

class VktStockReport : public VktForm
{
    Q_OBJECT
  public:
    VktStockReport(const QString &caption, vkt::StockDocKind kind, bool continuous);

    vkt::ReportForm &QuickRep1;
    int PrinterIndex = -1; // into PrinterNames; -1 the default printer

    // Opens the preview of the document's rows on the given paper (mm).
    void Preview(QSizeF paperMm, const vkt::ReportData &rows);

  private:
    vkt::StockDocKind kind_;
};
