#include "stocktake_entry_window.h"

TForm22 *Form22 = nullptr;

TForm22::TForm22() : VktForm(QStringLiteral("商品盘点"))
{
    Form22 = this;
}
