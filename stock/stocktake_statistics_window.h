#pragma once
#include "core/form_base_widget.h"

// "盘点统计表": not built yet; the window exists so the window set is whole.
class TForm7 : public VktForm {
    Q_OBJECT
public:
    TForm7();
};

extern TForm7 *Form7;
