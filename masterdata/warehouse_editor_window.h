#pragma once
#include "core/form_base_window.h"

// "仓库信息编辑": not built yet; the window exists so the window set is whole.
class TEditStore : public VktForm {
    Q_OBJECT
public:
    TEditStore();
};

extern TEditStore *EditStore;
