#pragma once
#include "core/form_base_window.h"

// "入库明细查询": not built yet; the window exists so the window set is whole.
class TForm4 : public VktForm {
    Q_OBJECT
public:
    TForm4();
};

extern TForm4 *Form4;
