#pragma once
#include "core/form_base_widget.h"

// "商品移库": not built yet; the window exists so the window set is whole.
class TForm8 : public VktForm {
    Q_OBJECT
public:
    TForm8();
};

extern TForm8 *Form8;
