#include "order_line_chooser_window.h"

TForm33 *Form33 = nullptr;

TForm33::TForm33() : VktForm(QStringLiteral("请选择"))
{
    Form33 = this;
}
