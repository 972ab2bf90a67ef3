#pragma once
#include "core/form_base_widget.h"

// "商品验单": not built yet; the window exists so the window set is whole.
class TForm25 : public VktForm {
    Q_OBJECT
public:
    TForm25();
};

extern TForm25 *Form25;
