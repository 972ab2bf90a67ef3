#include "order_entry_window.h"

TForm11 *Form11 = nullptr;

TForm11::TForm11() : VktForm(QStringLiteral("添加订单"))
{
    Form11 = this;
}
