#include "inbound_241_report_window.h"

TRKprint241_2 *RKprint241_2 = nullptr;

TRKprint241_2::TRKprint241_2() : VktForm(QStringLiteral("入库单打印"))
{
    RKprint241_2 = this;
}
