#pragma once
#include "core/form_base_window.h"

// "客户资料编辑": not built yet; the window exists so the window set is whole.
class TForm44 : public VktForm {
    Q_OBJECT
public:
    TForm44();
};

extern TForm44 *Form44;
