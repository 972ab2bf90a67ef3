/*
 * Builds the login-password check window and records it in TestPW.
 */
#include "password_check_dialog.h"

TTestPW *TestPW = nullptr;

TTestPW::TTestPW() : VktForm(QStringLiteral("登录密码验证"))
{
    TestPW = this;
}
