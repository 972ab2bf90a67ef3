#include "product_list_window.h"

TForm14 *Form14 = nullptr;

TForm14::TForm14() : VktForm(QStringLiteral("商品资料管理"))
{
    Form14 = this;
}
