#include "inbound_a4_report_window.h"

TRKprint *RKprint = nullptr;

TRKprint::TRKprint() : VktForm(QStringLiteral("入库单打印"))
{
    RKprint = this;
}
