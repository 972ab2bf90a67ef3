#include "inbound_58mm_report_window.h"

TRKPrint58 *RKPrint58 = nullptr;

TRKPrint58::TRKPrint58() : VktForm(QStringLiteral("入库小票打印"))
{
    RKPrint58 = this;
}
