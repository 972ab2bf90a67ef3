#pragma once
#include "core/form_base_widget.h"

class QLabel;
class QLineEdit;
class QPushButton;

// "登录密码验证": asks the logged-in employee for the login password again
// before a guarded operation.  The verdict goes to vkt::Shared().PasswordVerified:
// "Y" after a match, "N" otherwise.  Callers put their reason into Warn and
// show the dialog with vkt::ShowModal (core/modal_widget.h).
class TTestPW : public VktForm
{
    Q_OBJECT
  public:
    TTestPW();

    QLabel *Warn = nullptr; // the caller's explanation
    QLineEdit *PW = nullptr;
    QLabel *InputWarn = nullptr; // red message of a failed try
    QPushButton *Ok = nullptr;

  public slots:
    void FormShow();
    void PWChange();
    void OkClick();

  protected:
    void showEvent(QShowEvent *event) override;
};

extern TTestPW *TestPW;
