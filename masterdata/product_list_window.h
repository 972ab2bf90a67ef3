#pragma once
#include "core/form_base_window.h"

// "商品资料管理": not built yet; the window exists so the window set is whole.
class TForm14 : public VktForm {
    Q_OBJECT
public:
    TForm14();
};

extern TForm14 *Form14;
