#pragma once
#include "core/form_base_window.h"

// "数据维护": not built yet; the window exists so the window set is whole.
class TForm16 : public VktForm {
    Q_OBJECT
public:
    TForm16();
};

extern TForm16 *Form16;
