#pragma once
#include "stock/stock_entry_grid_widget.h"

// "商品盘点": counted quantities of one warehouse, posted as stocktaking
// lines and added to the counted stock.
class TForm22 : public VktStockEntryForm
{
    Q_OBJECT
  public:
    TForm22();

    QLineEdit *Edit2 = nullptr; // "单号："
    QLineEdit *Edit1 = nullptr; // "仓库："
    QPushButton *SearchStore = nullptr;
    QPushButton *Button2 = nullptr; // "新建单据"

  public slots:
    void Button1Click();
    void Button2Click();
    void CheckBox1Click();
    void SearchStoreClick();
    void Edit2KeyDown();
    void Edit1KeyDown();

  protected:
    QStringList LaterHeaders() const override;
    QList<int> ColumnWidths() const override;
    QLineEdit *NumberField() const override { return Edit2; }
    void ClearHeaderFields() override;
    void ProposeNumber() override;
    void NewDocumentClick() override { Button2Click(); }
    void Commit() override { Button1Click(); }
};

extern TForm22 *Form22;
