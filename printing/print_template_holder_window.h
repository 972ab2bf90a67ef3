#pragma once
#include "app/form_base_window.h"

// "PrintModeSet": not built yet; the window exists so the window set is whole.
class TPrintModeSet : public VktForm {
    Q_OBJECT
public:
    TPrintModeSet();
};

extern TPrintModeSet *PrintModeSet;
