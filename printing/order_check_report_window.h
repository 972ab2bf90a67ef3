#pragma once
#include "printing/stock_report_form_widget.h"

// "验单打印": the A4 form; its preview opens from the print-information dialog.
class TYDprint : public VktStockReport
{
    Q_OBJECT
  public:
    TYDprint();
};

extern TYDprint *YDprint;
