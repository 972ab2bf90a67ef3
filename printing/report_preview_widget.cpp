#include "report_preview_widget.h"

#include "core/form_base_widget.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewWidget>

namespace
{
// Qt's print dialog opens and closes the typed output file before it closes
// (to see that it can be written): on the database that close would drop
// SQLite's locks, and the print would then write over it.  A name of the
// database's files is refused before Qt sees it.
class PrintFileDialog : public QPrintDialog
{
  public:
    using QPrintDialog::QPrintDialog;

    void accept() override
    {
        // The dialog's own output-file field, enabled when printing to a file.
        auto *name = findChild<QLineEdit *>(QStringLiteral("filename"));
        if (name && name->isEnabled()) {
            const QString refusal = vkt::PrintFileRefusal(name->text());
            if (!refusal.isEmpty()) {
                QMessageBox::warning(this, windowTitle(), refusal);
                return;
            }
        }
        QPrintDialog::accept();
    }
};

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
    connect(this, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) {
        QString error;
        if (!vkt::RenderReportOnPrinter(p, report_, &error) && p->outputFormat() == QPrinter::PdfFormat
            && !error.isEmpty())
            QMessageBox::warning(this, windowTitle(), error);
    });
    // The print button opens our dialog instead of Qt's: the same dialog,
    // with the database's files refused as the output file.
    for (QAction *a : findChildren<QAction *>())
        if (disconnect(a, SIGNAL(triggered(bool)), this, SLOT(_q_print())))
            connect(a, &QAction::triggered, this, &ReportPreviewDialog::PrintThroughDialog);
}

void ReportPreviewDialog::PrintThroughDialog()
{
    PrintFileDialog dialog(printer_.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (auto *pages = findChild<QPrintPreviewWidget *>())
        pages->print();
    accept();
}

ReportPreviewDialog::~ReportPreviewDialog() = default;

void ReportPreviewDialog::setVisible(bool visible)
{
    // Placed by the program, not by Qt's dialog (the screen's centre without
    // a parent) nor a window manager: a moved dialog keeps its place.
    if (visible && !isVisible() && isWindow() && !isMaximized())
        move(VktForm::CentredOnMainWindow(this));
    QPrintPreviewDialog::setVisible(visible);
}

ReportPreviewDialog *ReportPreviewDialog::Open(vkt::PreparedReport report, const QString &printerName, QWidget *parent)
{
    auto *d = new ReportPreviewDialog(std::move(report), printerName, parent);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->show();
    return d;
}
