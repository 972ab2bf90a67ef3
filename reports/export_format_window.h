#pragma once
#include "core/form_base_widget.h"

// "导出格式设置": not built yet; the window exists so the window set is whole.
class TForm17 : public VktForm {
    Q_OBJECT
public:
    TForm17();
};

extern TForm17 *Form17;
