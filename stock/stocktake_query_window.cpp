#include "stocktake_query_window.h"

TForm34 *Form34 = nullptr;

TForm34::TForm34() : VktForm(QStringLiteral("盘点明细查询"))
{
    Form34 = this;
}
