#pragma once
#include "app/form_base_window.h"

// "服务器端口设置": not built yet; the window exists so the window set is whole.
class TForm23 : public VktForm {
    Q_OBJECT
public:
    TForm23();
};

extern TForm23 *Form23;
