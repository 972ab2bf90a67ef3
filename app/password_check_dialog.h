#pragma once
#include "app/form_base_window.h"

// "登录密码验证": not built yet; the window exists so the window set is whole.
class TTestPW : public VktForm {
    Q_OBJECT
public:
    TTestPW();
};

extern TTestPW *TestPW;
