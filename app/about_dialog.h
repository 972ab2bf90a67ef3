#pragma once
#include "app/form_base_window.h"

// "关于我们": not built yet; the window exists so the window set is whole.
class TForm39 : public VktForm {
    Q_OBJECT
public:
    TForm39();
};

extern TForm39 *Form39;
