#pragma once
#include "core/form_base_window.h"

// "盘点单据打印信息输入": not built yet; the window exists so the window set is whole.
class TForm36 : public VktForm {
    Q_OBJECT
public:
    TForm36();
};

extern TForm36 *Form36;
