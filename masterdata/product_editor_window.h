#pragma once
#include "core/form_base_window.h"

// "商品资料编辑": not built yet; the window exists so the window set is whole.
class TEditJBZL : public VktForm {
    Q_OBJECT
public:
    TEditJBZL();
};

extern TEditJBZL *EditJBZL;
