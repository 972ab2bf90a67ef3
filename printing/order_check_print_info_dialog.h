#pragma once
#include "printing/stock_print_info_form_widget.h"

// "验单明细打印信息输入": prints the order-check query's document on the A4 or
// continuous order-check form, with the expected and the scanned total.
class TForm31 : public VktStockPrintInfoForm
{
    Q_OBJECT
  public:
    TForm31();

    QString ExpectedTotalText; // sum of 应扫数量
    QString ScannedTotalText;  // sum of 已扫数量

    // The order-check query window's print state; shows the dialog without waiting.
    void ShowFor(int pageKind, int printerIndex, const QString &expectedTotal, const QString &scannedTotal);

  protected:
    void FillTotals(vkt::StockPrintValues &values) const override
    {
        values.total = ExpectedTotalText;
        values.scannedTotal = ScannedTotalText;
    }
};

extern TForm31 *Form31;
