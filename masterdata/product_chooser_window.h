#pragma once
#include "core/form_base_widget.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vkt
{
class DataGrid;
}

// "请选择": the product chooser of the five entry windows.  A double click
// writes the chosen product into the grid of the window whose tag was set
// last (ProductPickCaller) and closes.  Its rows are the product list's.
class TForm32 : public VktForm
{
    Q_OBJECT
  public:
    TForm32();

    QComboBox *ComboBox1 = nullptr; // search column
    QLineEdit *Edit1 = nullptr;
    QPushButton *BitBtn1 = nullptr; // "查询"
    QLabel *Label1 = nullptr;
    vkt::DataGrid *DBGrid1 = nullptr;
    QString ProductPickCaller;

  public slots:
    void FormCreate();
    void BitBtn1Click();
    void DBGrid1CellClick();
    void DBGrid1DblClick();

  protected:
    void resizeEvent(QResizeEvent *event) override;
};

extern TForm32 *Form32;
