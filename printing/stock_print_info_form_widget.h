#pragma once
// The print-information dialogs of transfer, order-check and stocktake
// documents form one family: the query window hands over its page kind,
// printer index and totals (ShowFor of each dialog), "确定" fills the A4 or
// continuous form of the kind and opens its preview.  A page kind the kind
// cannot print closes the dialog with a short message.
#include "printing/print_info_form_widget.h"
#include "printing/stock_layouts.h"

#include <QSizeF>
#include <functional>

class VktStockPrintInfoForm : public VktPrintInfoForm
{
    Q_OBJECT
  public:
    VktStockPrintInfoForm(const QString &caption, vkt::StockDocKind kind);

    // Read from the query window at its print button.
    int PrintPageKind = 0;
    int PrintPrinterIndex = -1;
    // The previews of the A4 and the continuous form, on a printer index,
    // paper and rows; the shell hands the report windows' previews.
    std::function<void(int printerIndex, QSizeF paperMm, const vkt::ReportData &rows)> PreviewA4, Preview241;

    // The refusal of the last "确定"; empty when it printed.
    QString LastMessage() const { return lastMessage_; }

  public slots:
    void Button1Click();

  protected:
    // Takes the page kind and printer and the document's lines from the
    // query window's data set, which holds the one document now, and shows
    // the dialog without waiting.  The lines go with the totals: the data set
    // may show other rows by the time "确定" is pressed.
    void ShowWith(int pageKind, int printerIndex);
    // The totals of the query window, into the values of the form.
    virtual void FillTotals(vkt::StockPrintValues &values) const = 0;

  private:
    vkt::StockDocKind kind_;
    QString lastMessage_;
    vkt::ReportData rows_;
};
