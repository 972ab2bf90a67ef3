#include "outbound_entry_window.h"

TForm5 *Form5 = nullptr;

TForm5::TForm5() : VktForm(QStringLiteral("新建出库单"))
{
    Form5 = this;
}
