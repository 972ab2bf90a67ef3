#pragma once
#include "core/form_base_window.h"

// "商品资料导入": not built yet; the window exists so the window set is whole.
class TJBZLIMP : public VktForm {
    Q_OBJECT
public:
    TJBZLIMP();
};

extern TJBZLIMP *JBZLIMP;
