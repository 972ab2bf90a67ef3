#include "label_settings_window.h"

TForm40 *Form40 = nullptr;

TForm40::TForm40() : VktForm(QStringLiteral("条形码打印设置"))
{
    Form40 = this;
}
