#include "transfer_241_report_window.h"

TYKprint241_2 *YKprint241_2 = nullptr;

TYKprint241_2::TYKprint241_2() : VktForm(QStringLiteral("移库单打印"))
{
    YKprint241_2 = this;
}
