#pragma once
#include "core/form_base_widget.h"

// "销售利润查询": not built yet; the window exists so the window set is whole.
class TForm21 : public VktForm {
    Q_OBJECT
public:
    TForm21();
};

extern TForm21 *Form21;
