#pragma once
#include "core/form_base_widget.h"

// "界面设置": not built yet; the window exists so the window set is whole.
class TForm18 : public VktForm {
    Q_OBJECT
public:
    TForm18();
};

extern TForm18 *Form18;
