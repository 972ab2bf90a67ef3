#pragma once
#include "core/form_base_window.h"

// "条形码打印设置": not built yet; the window exists so the window set is whole.
class TForm40 : public VktForm {
    Q_OBJECT
public:
    TForm40();
};

extern TForm40 *Form40;
