#pragma once
#include "core/form_base_widget.h"

// "客户资料下载": not built yet; the window exists so the window set is whole.
class TForm41 : public VktForm {
    Q_OBJECT
public:
    TForm41();
};

extern TForm41 *Form41;
