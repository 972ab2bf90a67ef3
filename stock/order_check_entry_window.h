#pragma once
#include "stock/stock_entry_grid_widget.h"

// "商品验单": goods scanned against an order; Space in the grid confirms.
class TForm25 : public VktStockEntryForm
{
    Q_OBJECT
  public:
    TForm25();

    QLineEdit *Edit1 = nullptr;                                    // "单号："
    QPushButton *Button4 = nullptr;                                // "新建验单"
    QLabel *StatusBar1 = nullptr;                                  // the imports' line counter and last word
    QPushButton *Button2 = nullptr;                                // "导入EXCEL"
    QPushButton *Button3 = nullptr;                                // "导入TXT"
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr; // "不打印", "打印单据"

    // The order-check query's print of one order (TForm10::PrintDocument).
    std::function<void(const QString &number)> PrintDocument;
    // The check imports, handed by the shell; their buttons stay disabled
    // while unset.
    std::function<void()> ImportSheetClick; // Button2
    std::function<void()> ImportTextClick;  // Button3

  public slots:
    void Button1Click();
    void Button4Click();

  protected:
    QStringList LaterHeaders() const override;
    QList<int> ColumnWidths() const override;
    QLineEdit *NumberField() const override { return Edit1; }
    void ClearHeaderFields() override;
    void ProposeNumber() override {}
    void NewDocumentClick() override { Button4Click(); }
    void Commit() override { Button1Click(); }
};

extern TForm25 *Form25;
