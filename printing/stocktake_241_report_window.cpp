#include "stocktake_241_report_window.h"

TPDprint241_2 *PDprint241_2 = nullptr;

TPDprint241_2::TPDprint241_2() : VktForm(QStringLiteral("盘点单打印"))
{
    PDprint241_2 = this;
}
