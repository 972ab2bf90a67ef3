#pragma once
#include "core/form_base_widget.h"

// "销售单据": not built yet; the window exists so the window set is whole.
class TForm24 : public VktForm {
    Q_OBJECT
public:
    TForm24();
};

extern TForm24 *Form24;
