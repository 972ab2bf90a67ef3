#pragma once
#include "stock/stock_entry_grid_widget.h"

// "添加订单": the quantities an order expects, by the barcode as typed.
class TForm11 : public VktStockEntryForm
{
    Q_OBJECT
  public:
    TForm11();

    QLineEdit *Edit1 = nullptr;     // "单据号："
    QPushButton *Button2 = nullptr; // "新建单据"
    QLabel *StatusBar1 = nullptr;    // the imports' line counter and last word
    QPushButton *BitBtn2 = nullptr; // "导入EXCEL"
    QPushButton *BitBtn1 = nullptr; // "导入TXT"

    // The order imports, handed by the shell; their buttons stay disabled
    // while unset.
    std::function<void()> ImportSheetClick; // BitBtn2
    std::function<void()> ImportTextClick;  // BitBtn1

  public slots:
    void Button1Click();
    void Button2Click();
    void CheckBox1Click();
    void Edit1KeyPress();

  protected:
    QStringList LaterHeaders() const override;
    QList<int> ColumnWidths() const override;
    QLineEdit *NumberField() const override { return Edit1; }
    void ClearHeaderFields() override;
    void ProposeNumber() override {}
    void NewDocumentClick() override { Button2Click(); }
    void Commit() override { Button1Click(); }
};

extern TForm11 *Form11;
