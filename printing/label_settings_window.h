#pragma once
#include "core/form_base_widget.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// "条形码打印设置": which product field the labels print as their third line.
// The first two are always 条码 and 名称 (shown, not edited).
class TForm40 : public VktForm
{
    Q_OBJECT
  public:
    TForm40();

    QLineEdit *Edit1 = nullptr; // caption of field 0
    QLineEdit *Edit2 = nullptr; // caption of field 1
    QComboBox *CB1 = nullptr;   // the eleven captions; the choice is the third field
    QPushButton *Button1 = nullptr;

    void FormShow();

  public slots:
    void Button1Click();

  protected:
    void showEvent(QShowEvent *event) override;
};

extern TForm40 *Form40;
