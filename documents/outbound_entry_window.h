#pragma once
#include "core/form_base_widget.h"

// "新建出库单": not built yet; the window exists so the window set is whole.
class TForm5 : public VktForm {
    Q_OBJECT
public:
    TForm5();
};

extern TForm5 *Form5;
