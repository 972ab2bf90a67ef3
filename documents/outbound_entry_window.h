#pragma once
#include "documents/sales_entry_grid_widget.h"

class QFrame;

// "新建出库单": one sales document typed or scanned into the grid and saved
// whole into CK, KC and XSTJ; a print choice hands it to the outbound query
// window.  With "pos出库" it is a till: "确定" opens the settle panel Panel1
// with the receivable, and Space or Enter in the change settles the sale and
// starts the next one.
class TForm5 : public SalesEntryForm
{
    Q_OBJECT
  public:
    TForm5();

    QLineEdit *CK_dj = nullptr;
    QLineEdit *CK_ck = nullptr;
    QLineEdit *CK_kh = nullptr;   // the customer's company name, shown only
    QLineEdit *CK_khbh = nullptr; // the customer number stored, hidden
    QToolButton *SearchKH = nullptr;
    QPushButton *Button3 = nullptr; // "新建单据"
    QLabel *StatusBar1 = nullptr;
    QLabel *Label7 = nullptr;
    // The settle panel.
    QFrame *Panel1 = nullptr;
    QLineEdit *Edit1 = nullptr; // receivable
    QLineEdit *Edit2 = nullptr; // received
    QLineEdit *Edit3 = nullptr; // change
    QPushButton *Button2 = nullptr; // "单据修改"

    // The customer list shown for a pick (the shell sets it).
    std::function<void()> ShowCustomerList;

  public slots:
    void Button1Click();
    void Button2Click();
    void SearchKHClick();
    void Edit2Key();
    void Edit3Key();

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void ShowTotal(double total) override;

  private:
    void OpenSettlePanel();
    vkt::EntryHeader Header() const;
};

extern TForm5 *Form5;
