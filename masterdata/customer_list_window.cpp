#include "customer_list_window.h"

TForm43 *Form43 = nullptr;

TForm43::TForm43() : VktForm(QStringLiteral("客户资料管理"))
{
    Form43 = this;
}
