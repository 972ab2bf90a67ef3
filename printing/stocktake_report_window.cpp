#include "stocktake_report_window.h"

TPDprint *PDprint = nullptr;

TPDprint::TPDprint() : VktForm(QStringLiteral("盘点单打印"))
{
    PDprint = this;
}
