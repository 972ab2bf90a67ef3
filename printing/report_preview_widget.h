#pragma once
// The print preview of a prepared report; the user prints from it, on the
// printer it was opened with.  Shown without waiting; deletes itself when closed.
#include "printing/report_renderer.h"

#include <QPrintPreviewDialog>
#include <QPrinter>
#include <memory>

class ReportPreviewDialog : public QPrintPreviewDialog
{
    Q_OBJECT
  public:
    // printerName empty: the system's default printer.
    ReportPreviewDialog(vkt::PreparedReport report, const QString &printerName, QWidget *parent = nullptr);
    ~ReportPreviewDialog() override;

    const vkt::PreparedReport &Report() const { return report_; }
    QPrinter *Printer() const { return printer_.get(); }

    static ReportPreviewDialog *Open(vkt::PreparedReport report, const QString &printerName, QWidget *parent = nullptr);

    // Opens centred on the main window, as every window of the program.
    void setVisible(bool visible) override;

  private:
    void PrintThroughDialog();
    ReportPreviewDialog(std::unique_ptr<QPrinter> printer, vkt::PreparedReport report, QWidget *parent);
    std::unique_ptr<QPrinter> printer_;
    vkt::PreparedReport report_;
};
