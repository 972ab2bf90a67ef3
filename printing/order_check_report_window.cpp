#include "order_check_report_window.h"

TYDprint *YDprint = nullptr;

TYDprint::TYDprint() : VktForm(QStringLiteral("验单打印"))
{
    YDprint = this;
}
