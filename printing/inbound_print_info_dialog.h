#pragma once
#include "app/form_base_window.h"

// "入库单据打印信息输入": not built yet; the window exists so the window set is whole.
class TForm27 : public VktForm {
    Q_OBJECT
public:
    TForm27();
};

extern TForm27 *Form27;
