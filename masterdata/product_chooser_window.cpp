#include "product_chooser_window.h"

TForm32 *Form32 = nullptr;

TForm32::TForm32() : VktForm(QStringLiteral("请选择"))
{
    Form32 = this;
}
