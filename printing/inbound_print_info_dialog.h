#pragma once
#include "printing/print_info_form_widget.h"
#include "printing/report_layout.h"

#include <QSizeF>
#include <functional>

class QLineEdit;
class QPushButton;

// "入库单据打印信息输入": asks for the document-information line and the remark,
// fills the header of the A4 or continuous inbound form and opens its preview.
// The inbound query window hands over its print state with ShowFor.
class TForm27 : public VktPrintInfoForm
{
    Q_OBJECT
  public:
    TForm27();


    // Read from the inbound query window at its print button.
    int PrintPageKind = 0;
    int PrintPrinterIndex = -1;
    QString TotalQuantityText;
    QString TotalAmountText;
    // The previews of the A4 and the continuous (241) form, on a printer
    // index, paper and rows; the shell hands the report windows' previews.
    std::function<void(int printerIndex, QSizeF paperMm, const vkt::ReportData &rows)> PreviewA4, Preview241;

    // Takes the query window's print state and shows the dialog without
    // waiting.  The document's lines are taken now, with its totals: the
    // shared query may show other rows by the time "确定" is pressed.
    void ShowFor(int pageKind, int printerIndex, const QString &totalQuantity, const QString &totalAmount);

  public slots:
    void Button1Click();

  private:
    vkt::ReportData rows_;
};

extern TForm27 *Form27;
