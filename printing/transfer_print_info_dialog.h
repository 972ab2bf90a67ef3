#pragma once
#include "printing/stock_print_info_form_widget.h"

// "移库单据打印信息输入": prints the transfer query's document on the A4 or
// continuous transfer form.
class TForm29 : public VktStockPrintInfoForm
{
    Q_OBJECT
  public:
    TForm29();

    QString TotalQuantityText; // sum of 数量

    // The transfer query window's print state; shows the dialog without waiting.
    void ShowFor(int pageKind, int printerIndex, const QString &totalQuantity);

  protected:
    void FillTotals(vkt::StockPrintValues &values) const override { values.total = TotalQuantityText; }
};

extern TForm29 *Form29;
