#pragma once
#include "core/form_base_window.h"

// "盘点单打印": not built yet; the window exists so the window set is whole.
class TPDprint241_2 : public VktForm {
    Q_OBJECT
public:
    TPDprint241_2();
};

extern TPDprint241_2 *PDprint241_2;
