#pragma once
#include "app/form_base_window.h"

// "入库小票打印": not built yet; the window exists so the window set is whole.
class TRKPrint58 : public VktForm {
    Q_OBJECT
public:
    TRKPrint58();
};

extern TRKPrint58 *RKPrint58;
