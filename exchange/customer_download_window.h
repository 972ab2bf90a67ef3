#pragma once
#include "core/form_base_widget.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// "客户资料下载": writes CST.TXT for an offline handheld from a customer
// spreadsheet the user chooses.
class TForm41 : public VktForm
{
    Q_OBJECT
  public:
    TForm41();

    QLineEdit *Edit1 = nullptr;     // the spreadsheet file, chosen or typed
    QPushButton *Button1 = nullptr; // "资料文件"
    QPushButton *Button2 = nullptr; // "下载客户资料到 手持机"
    QPushButton *Button3 = nullptr; // "模板查看"
    QLabel *StatusBar1 = nullptr;

    // Shows the example sheet (TForm42).
    std::function<void()> ShowTemplate;

  public slots:
    void FormShow();
    void Button1Click();
    void Button2Click();
    void Button3Click();

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    bool downloading_ = false;
};

extern TForm41 *Form41;
