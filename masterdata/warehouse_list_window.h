#pragma once
#include "core/form_base_window.h"

// "仓库信息管理": not built yet; the window exists so the window set is whole.
class TStore : public VktForm {
    Q_OBJECT
public:
    TStore();
};

extern TStore *Store;
