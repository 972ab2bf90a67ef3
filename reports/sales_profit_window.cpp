#include "sales_profit_window.h"

TForm21 *Form21 = nullptr;

TForm21::TForm21() : VktForm(QStringLiteral("销售利润查询"))
{
    Form21 = this;
}
