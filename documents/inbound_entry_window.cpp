#include "inbound_entry_window.h"

TForm3 *Form3 = nullptr;

TForm3::TForm3() : VktForm(QStringLiteral("新建入库单"))
{
    Form3 = this;
}
