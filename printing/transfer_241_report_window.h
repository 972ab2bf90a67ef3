#pragma once
#include "printing/stock_report_form_widget.h"

// "移库单打印": the continuous form; its preview opens from the print-information dialog.
class TYKprint241_2 : public VktStockReport
{
    Q_OBJECT
  public:
    TYKprint241_2();
};

extern TYKprint241_2 *YKprint241_2;
