#pragma once
#include "core/form_base_widget.h"

// "模板查看": not built yet; the window exists so the window set is whole.
class TForm42 : public VktForm {
    Q_OBJECT
public:
    TForm42();
};

extern TForm42 *Form42;
