#include "transfer_report_window.h"

TYKprint *YKprint = nullptr;

TYKprint::TYKprint() : VktForm(QStringLiteral("移库单打印"))
{
    YKprint = this;
}
