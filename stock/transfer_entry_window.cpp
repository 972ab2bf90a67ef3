#include "transfer_entry_window.h"

TForm8 *Form8 = nullptr;

TForm8::TForm8() : VktForm(QStringLiteral("商品移库"))
{
    Form8 = this;
}
