#pragma once
#include "core/form_base_window.h"

// "移库单打印": not built yet; the window exists so the window set is whole.
class TYKprint : public VktForm {
    Q_OBJECT
public:
    TYKprint();
};

extern TYKprint *YKprint;
