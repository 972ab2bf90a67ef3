#pragma once
#include "core/form_base_window.h"

// "移库查询": not built yet; the window exists so the window set is whole.
class TForm9 : public VktForm {
    Q_OBJECT
public:
    TForm9();
};

extern TForm9 *Form9;
