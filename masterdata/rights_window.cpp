#include "rights_window.h"

TForm15 *Form15 = nullptr;

TForm15::TForm15() : VktForm(QStringLiteral("权限设置"))
{
    Form15 = this;
}
