#include "print_template_holder_window.h"

TPrintModeSet *PrintModeSet = nullptr;

TPrintModeSet::TPrintModeSet() : VktForm(QStringLiteral("PrintModeSet"))
{
    PrintModeSet = this;
}
