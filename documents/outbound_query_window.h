#pragma once
#include "core/form_base_window.h"

// "出库明细查询": not built yet; the window exists so the window set is whole.
class TForm6 : public VktForm {
    Q_OBJECT
public:
    TForm6();
};

extern TForm6 *Form6;
