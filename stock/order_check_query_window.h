#pragma once
#include "core/form_base_window.h"

// "验单查询": not built yet; the window exists so the window set is whole.
class TForm10 : public VktForm {
    Q_OBJECT
public:
    TForm10();
};

extern TForm10 *Form10;
