#pragma once
#include "core/form_base_window.h"

// "验单明细打印信息输入": not built yet; the window exists so the window set is whole.
class TForm31 : public VktForm {
    Q_OBJECT
public:
    TForm31();
};

extern TForm31 *Form31;
