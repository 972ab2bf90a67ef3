#pragma once
#include "core/form_base_window.h"

// "进销存网络应用": not built yet; the window exists so the window set is whole.
class TForm38 : public VktForm {
    Q_OBJECT
public:
    TForm38();
};

extern TForm38 *Form38;
