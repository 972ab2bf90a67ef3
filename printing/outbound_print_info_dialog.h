#pragma once
#include "app/form_base_window.h"

// "出库单据打印信息输入": not built yet; the window exists so the window set is whole.
class TForm26 : public VktForm {
    Q_OBJECT
public:
    TForm26();
};

extern TForm26 *Form26;
