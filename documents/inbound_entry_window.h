#pragma once
#include "core/form_base_widget.h"

// "新建入库单": not built yet; the window exists so the window set is whole.
class TForm3 : public VktForm {
    Q_OBJECT
public:
    TForm3();
};

extern TForm3 *Form3;
