#pragma once
#include "printing/stock_report_form_widget.h"

// "盘点单打印": the A4 form; its preview opens from the print-information dialog.
class TPDprint : public VktStockReport
{
    Q_OBJECT
  public:
    TPDprint();
};

extern TPDprint *PDprint;
