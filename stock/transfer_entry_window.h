#pragma once
#include "stock/stock_entry_grid_widget.h"

// "商品移库": goods moved from a source to a target warehouse, posted as
// transfer lines with their stock moves; printed through the transfer query.
class TForm8 : public VktStockEntryForm
{
    Q_OBJECT
  public:
    TForm8();

    QLineEdit *YK_dh = nullptr;  // "移库单号："
    QLineEdit *YK_yck = nullptr; // "原仓库："
    QLineEdit *YK_mck = nullptr; // "目的仓库："
    QPushButton *SearchStore_YCK = nullptr, *SearchStore_MDCK = nullptr;
    QPushButton *Button2 = nullptr;                                // "新建单据"
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr; // "不打印", "打印单据"

    // The transfer query's print of one saved document (TForm9::PrintDocument).
    std::function<void(const QString &number)> PrintDocument;

  public slots:
    void Button1Click();
    void Button2Click();
    void CheckBox1Click();
    void SearchStore_YCKClick();
    void SearchStore_MDCKClick();
    void YK_dhKeyDown();
    void YK_yckKeyDown();
    void YK_mckKeyDown();

  protected:
    QStringList LaterHeaders() const override;
    QList<int> ColumnWidths() const override;
    QLineEdit *NumberField() const override { return YK_dh; }
    void ClearHeaderFields() override;
    void ProposeNumber() override;
    void NewDocumentClick() override { Button2Click(); }
    void Commit() override { Button1Click(); }
};

extern TForm8 *Form8;
