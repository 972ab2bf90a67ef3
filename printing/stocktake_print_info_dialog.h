#pragma once
#include "printing/stock_print_info_form_widget.h"

// "盘点单据打印信息输入": prints the stocktake detail query's document on the A4
// or continuous stocktake form.
class TForm36 : public VktStockPrintInfoForm
{
    Q_OBJECT
  public:
    TForm36();

    QString TotalQuantityText; // sum of 盘点库存

    // The stocktake query window's print state; shows the dialog without waiting.
    void ShowFor(int pageKind, int printerIndex, const QString &totalQuantity);

  protected:
    void FillTotals(vkt::StockPrintValues &values) const override { values.total = TotalQuantityText; }
};

extern TForm36 *Form36;
