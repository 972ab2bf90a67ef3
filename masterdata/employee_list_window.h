#pragma once
#include "core/form_base_widget.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vkt
{
class DataGrid;
}

// "员工资料管理": the employees' numbers and names, read-only, with a number
// search (a pattern the user types) and a sort by column title (the
// grid's own: ORDER BY in the database, one direction flag for both columns).  It shows
// what YG_ADOQuery holds; the rights window re-opens that after each change.
class TForm13 : public VktForm
{
    Q_OBJECT
  public:
    TForm13();

    QLineEdit *Edit1 = nullptr;     // "员工编号："
    QPushButton *BitBtn2 = nullptr; // "查询"
    vkt::DataGrid *DBGrid1 = nullptr;
    QLabel *StatusBar1 = nullptr;
    QPushButton *SetMax = nullptr, *SetMini = nullptr;

    // The employees read again by the same statement, the count with them.
    void TablesReplaced() override;

  public slots:
    void FormShow();
    void BitBtn2Click();
    void DBGrid1CellClick();
    void SetMaxClick();
    void SetMiniClick();

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void ShowCount();
};

extern TForm13 *Form13;
