#pragma once
#include "core/form_base_widget.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "条码规则设置（截取商品码）": where the product code lies inside a scanned
// barcode, skip N characters then take M.  Open to everybody; a save holds
// for the running program at once and for later starts.
class TSetSPBarLen : public VktForm
{
    Q_OBJECT
  public:
    TSetSPBarLen();

    QLineEdit *StartNum = nullptr;  // N
    QLineEdit *CutNum = nullptr;    // M
    QPushButton *Button1 = nullptr; // "确定"
    QPlainTextEdit *Memo1 = nullptr, *Memo2 = nullptr;
    QWidget *Image1 = nullptr, *Image2 = nullptr; // the two examples drawn

  public slots:
    void FormShow();
    void Button1Click();

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

extern TSetSPBarLen *SetSPBarLen;
