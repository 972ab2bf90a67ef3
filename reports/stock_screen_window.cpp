#include "stock_screen_window.h"

TForm12 *Form12 = nullptr;

TForm12::TForm12() : VktForm(QStringLiteral("库存查询与导入导出"))
{
    Form12 = this;
}
