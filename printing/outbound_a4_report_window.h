#pragma once
#include "core/form_base_widget.h"

// "出库单打印": not built yet; the window exists so the window set is whole.
class TCKprint : public VktForm {
    Q_OBJECT
public:
    TCKprint();
};

extern TCKprint *CKprint;
