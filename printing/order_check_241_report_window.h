#pragma once
#include "printing/stock_report_form_widget.h"

// "验单打印": the continuous form; its preview opens from the print-information dialog.
class TYDprint241_2 : public VktStockReport
{
    Q_OBJECT
  public:
    TYDprint241_2();
};

extern TYDprint241_2 *YDprint241_2;
