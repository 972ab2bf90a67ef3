#pragma once
#include "core/form_base_window.h"

// "客户资料管理": not built yet; the window exists so the window set is whole.
class TForm43 : public VktForm {
    Q_OBJECT
public:
    TForm43();
};

extern TForm43 *Form43;
