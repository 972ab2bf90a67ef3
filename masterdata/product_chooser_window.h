#pragma once
#include "core/form_base_window.h"

// "请选择": not built yet; the window exists so the window set is whole.
class TForm32 : public VktForm {
    Q_OBJECT
public:
    TForm32();
};

extern TForm32 *Form32;
