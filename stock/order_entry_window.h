#pragma once
#include "core/form_base_widget.h"

// "添加订单": not built yet; the window exists so the window set is whole.
class TForm11 : public VktForm {
    Q_OBJECT
public:
    TForm11();
};

extern TForm11 *Form11;
