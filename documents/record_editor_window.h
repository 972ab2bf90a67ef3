#pragma once
#include "core/form_base_window.h"

// "编辑": not built yet; the window exists so the window set is whole.
class TEditData : public VktForm {
    Q_OBJECT
public:
    TEditData();
};

extern TEditData *EditData;
