#include "transfer_query_window.h"

TForm9 *Form9 = nullptr;

TForm9::TForm9() : VktForm(QStringLiteral("移库查询"))
{
    Form9 = this;
}
