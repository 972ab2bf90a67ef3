#pragma once
#include "printing/stock_report_form_widget.h"

// "盘点单打印": the continuous form; its preview opens from the print-information dialog.
class TPDprint241_2 : public VktStockReport
{
    Q_OBJECT
  public:
    TPDprint241_2();
};

extern TPDprint241_2 *PDprint241_2;
