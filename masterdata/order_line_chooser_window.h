#pragma once
#include "core/form_base_widget.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace vkt
{
class DataGrid;
}

// "请选择": the order-line chooser of the order-check window; a double click
// writes the chosen line into that window's grid and closes.
class TForm33 : public VktForm
{
    Q_OBJECT
  public:
    TForm33();

    QComboBox *ComboBox1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr; // "查询"
    vkt::DataGrid *DBGrid1 = nullptr;

  public slots:
    void FormCreate();
    void Button1Click();
    void DBGrid1CellClick();
    void DBGrid1DblClick();

  protected:
    void resizeEvent(QResizeEvent *event) override;
};

extern TForm33 *Form33;
