#include "about_dialog.h"

TForm39 *Form39 = nullptr;

TForm39::TForm39() : VktForm(QStringLiteral("关于我们"))
{
    Form39 = this;
}
