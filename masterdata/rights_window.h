#pragma once
#include "core/form_base_widget.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "权限设置": the logged-in employee's own password for everybody; adding and
// deleting accounts, the super account's name and the two visibility
// switches for "01" alone.  The work is in masterdata/employee_accounts; a
// change here takes effect at the next login.
class TForm15 : public VktForm
{
    Q_OBJECT
  public:
    TForm15();

    QGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr, *GroupBox3 = nullptr, *GroupBox4 = nullptr,
              *GroupBox5 = nullptr, *GroupBox6 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;                                     // new password, repeat
    QLineEdit *Edit3 = nullptr, *Edit7 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr; // account to add
    QLineEdit *Edit6 = nullptr;                                                       // account to delete
    QLineEdit *Edit8 = nullptr;                                                       // the super account's name
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *BitBtn3 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr; // 进价: 显示, 隐藏
    QRadioButton *RadioButton3 = nullptr, *RadioButton4 = nullptr; // 库存: 显示, 隐藏

  public slots:
    void FormShow();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void Button2Click();
    void Button1Click();
    void Button3Click();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void SaveSwitch(const QString &key, QRadioButton *shown);
    void ReopenList();
};

extern TForm15 *Form15;
