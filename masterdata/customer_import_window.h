#pragma once
#include "core/form_base_window.h"

// "客户资料导入": not built yet; the window exists so the window set is whole.
class TForm45 : public VktForm {
    Q_OBJECT
public:
    TForm45();
};

extern TForm45 *Form45;
