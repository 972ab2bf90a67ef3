#pragma once
#include "core/form_base_window.h"

// "验单打印": not built yet; the window exists so the window set is whole.
class TYDprint241_2 : public VktForm {
    Q_OBJECT
public:
    TYDprint241_2();
};

extern TYDprint241_2 *YDprint241_2;
