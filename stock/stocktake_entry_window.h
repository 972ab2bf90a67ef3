#pragma once
#include "core/form_base_widget.h"

// "商品盘点": not built yet; the window exists so the window set is whole.
class TForm22 : public VktForm {
    Q_OBJECT
public:
    TForm22();
};

extern TForm22 *Form22;
