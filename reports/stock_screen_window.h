#pragma once
#include "core/form_base_widget.h"

// "库存查询与导入导出": not built yet; the window exists so the window set is whole.
class TForm12 : public VktForm {
    Q_OBJECT
public:
    TForm12();
};

extern TForm12 *Form12;
