#include "stocktake_statistics_window.h"

TForm7 *Form7 = nullptr;

TForm7::TForm7() : VktForm(QStringLiteral("盘点统计表"))
{
    Form7 = this;
}
