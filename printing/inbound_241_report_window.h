#pragma once
#include "app/form_base_window.h"

// "入库单打印": not built yet; the window exists so the window set is whole.
class TRKprint241_2 : public VktForm {
    Q_OBJECT
public:
    TRKprint241_2();
};

extern TRKprint241_2 *RKprint241_2;
