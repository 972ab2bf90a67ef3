#include "customer_editor_window.h"

TForm44 *Form44 = nullptr;

TForm44::TForm44() : VktForm(QStringLiteral("客户资料编辑"))
{
    Form44 = this;
}
