#include "order_check_entry_window.h"

TForm25 *Form25 = nullptr;

TForm25::TForm25() : VktForm(QStringLiteral("商品验单"))
{
    Form25 = this;
}
