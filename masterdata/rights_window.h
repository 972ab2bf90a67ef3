#pragma once
#include "core/form_base_window.h"

// "权限设置": not built yet; the window exists so the window set is whole.
class TForm15 : public VktForm {
    Q_OBJECT
public:
    TForm15();
};

extern TForm15 *Form15;
