#include "interface_settings_window.h"

TForm18 *Form18 = nullptr;

TForm18::TForm18() : VktForm(QStringLiteral("界面设置"))
{
    Form18 = this;
}
