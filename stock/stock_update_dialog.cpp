#include "stock_update_dialog.h"

TUpdataINVSelect *UpdataINVSelect = nullptr;

TUpdataINVSelect::TUpdataINVSelect() : VktForm(QStringLiteral("更新库存 选择"))
{
    UpdataINVSelect = this;
}
