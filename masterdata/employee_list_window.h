#pragma once
#include "core/form_base_window.h"

// "员工资料管理": not built yet; the window exists so the window set is whole.
class TForm13 : public VktForm {
    Q_OBJECT
public:
    TForm13();
};

extern TForm13 *Form13;
