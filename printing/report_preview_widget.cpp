#include "report_preview_widget.h"

namespace
{
std::unique_ptr<QPrinter> MakePrinter(const vkt::PreparedReport &report, const QString &printerName)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!printerName.isEmpty())
        printer->setPrinterName(printerName);
    printer->setDocName(report.layout.title);
    printer->setFullPage(true);
    printer->setPageLayout(vkt::PageLayoutForPaper(report.pageWidth, report.pageHeight));
    vkt::AskPortraitOfTheQueue(printer.get());
    return printer;
}
} // namespace

ReportPreviewDialog::ReportPreviewDialog(vkt::PreparedReport report, const QString &printerName, QWidget *parent)
    : ReportPreviewDialog(MakePrinter(report, printerName), std::move(report), parent)
{
}

ReportPreviewDialog::ReportPreviewDialog(std::unique_ptr<QPrinter> printer, vkt::PreparedReport report, QWidget *parent)
    : QPrintPreviewDialog(printer.get(), parent), printer_(std::move(printer)), report_(std::move(report))
{
    setWindowTitle(report_.layout.title.isEmpty() ? QStringLiteral("打印预览") : report_.layout.title);
    resize(900, 700);
    connect(this, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter *p) { vkt::RenderReportOnPrinter(p, report_); });
}

ReportPreviewDialog::~ReportPreviewDialog() = default;

ReportPreviewDialog *ReportPreviewDialog::Open(vkt::PreparedReport report, const QString &printerName, QWidget *parent)
{
    auto *d = new ReportPreviewDialog(std::move(report), printerName, parent);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->show();
    return d;
}
