#pragma once
#include "printing/stock_report_form_widget.h"

// "移库单打印": the A4 form; its preview opens from the print-information dialog.
class TYKprint : public VktStockReport
{
    Q_OBJECT
  public:
    TYKprint();
};

extern TYKprint *YKprint;
