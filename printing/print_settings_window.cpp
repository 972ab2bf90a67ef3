#include "print_settings_window.h"

TPrintSet *PrintSet = nullptr;

TPrintSet::TPrintSet() : VktForm(QStringLiteral("打印设置"))
{
    PrintSet = this;
}
