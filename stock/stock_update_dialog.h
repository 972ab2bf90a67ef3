#pragma once
#include "core/form_base_widget.h"

// "更新库存 选择": not built yet; the window exists so the window set is whole.
class TUpdataINVSelect : public VktForm {
    Q_OBJECT
public:
    TUpdataINVSelect();
};

extern TUpdataINVSelect *UpdataINVSelect;
