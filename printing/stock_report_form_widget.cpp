#include "stock_report_form_widget.h"

#include "core/session.h"
#include "core/shared_state.h"
#include "printing/report_preview_widget.h"

namespace
{
vkt::ReportData DataSetOf(vkt::StockDocKind kind)
{
    vkt::LoginSession *s = vkt::Shared().Session;
    if (!s)
        return vkt::StockData(kind, static_cast<QSqlQueryModel *>(nullptr));
    switch (kind) {
    case vkt::StockDocKind::Transfer:
        return vkt::StockData(kind, s->YK_ADOQuery);
    case vkt::StockDocKind::OrderCheck:
        return vkt::StockData(kind, s->YD_ADOQuery);
    case vkt::StockDocKind::Stocktake:
        break;
    }
    return vkt::StockData(kind, s->PD_ADOQuery);
}
} // namespace

VktStockReport::VktStockReport(const QString &caption, vkt::StockDocKind kind, bool continuous)
    : VktForm(caption),
      QuickRep1(continuous ? vkt::StockReportForms().Continuous(kind) : vkt::StockReportForms().A4(kind)), kind_(kind)
{
}

void VktStockReport::Preview(QSizeF paperMm)
{
    const QStringList printers = vkt::Shared().PrinterNames;
    ReportPreviewDialog::Open(QuickRep1.Prepare(DataSetOf(kind_), paperMm),
                              vkt::PrinterNameAt(printers, PrinterIndex), this);
}
