#pragma once
#include "core/form_base_widget.h"

// "出库小票打印": not built yet; the window exists so the window set is whole.
class TCKPrint58 : public VktForm {
    Q_OBJECT
public:
    TCKPrint58();
};

extern TCKPrint58 *CKPrint58;
