#pragma once
#include "core/form_base_window.h"

// "盘点明细查询": not built yet; the window exists so the window set is whole.
class TForm34 : public VktForm {
    Q_OBJECT
public:
    TForm34();
};

extern TForm34 *Form34;
