#include "order_check_query_window.h"

TForm10 *Form10 = nullptr;

TForm10::TForm10() : VktForm(QStringLiteral("验单查询"))
{
    Form10 = this;
}
