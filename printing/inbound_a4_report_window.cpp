#include "inbound_a4_report_window.h"

#include "app/login_window.h"
#include "app/main_window.h"
#include "printing/print_settings.h"
#include "printing/report_preview_dialog.h"

TRKprint *RKprint = nullptr;

TRKprint::TRKprint() : VktForm(QStringLiteral("入库单打印")), QuickRep1(vkt::InboundReportForms().RKprint)
{
    RKprint = this;
}

void TRKprint::Preview(QSizeF paperMm)
{
    const QStringList printers = Form2 ? Form2->PrinterNames : vkt::SystemPrinterNames();
    ReportPreviewDialog::Open(QuickRep1.Prepare(vkt::InboundData(Form1->RK_ADOQuery), paperMm),
                              vkt::PrinterNameAt(printers, PrinterIndex), this);
}
