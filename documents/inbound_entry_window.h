#pragma once
#include "documents/sales_entry_grid_widget.h"

// "新建入库单": one inbound document typed or scanned into the grid and
// saved whole into RK and KC; a print choice hands it to the inbound query
// window.  "pos入库" books one unit per scan and starts the next document
// right after a save.
class TForm3 : public SalesEntryForm
{
    Q_OBJECT
  public:
    TForm3();

    QLineEdit *RK_dj = nullptr;
    QLineEdit *RK_ck = nullptr;
    QPushButton *Button2 = nullptr; // "新建单据"
    QLabel *Label4 = nullptr;

  public slots:
    void Button1Click();
};

extern TForm3 *Form3;
