#pragma once
#include "core/form_base_window.h"

// "移库单据打印信息输入": not built yet; the window exists so the window set is whole.
class TForm29 : public VktForm {
    Q_OBJECT
public:
    TForm29();
};

extern TForm29 *Form29;
