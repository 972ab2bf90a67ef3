#pragma once
#include "app/form_base_window.h"

// "打印设置": not built yet; the window exists so the window set is whole.
class TPrintSet : public VktForm {
    Q_OBJECT
public:
    TPrintSet();
};

extern TPrintSet *PrintSet;
