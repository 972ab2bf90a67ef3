#include "warehouse_list_window.h"

TStore *Store = nullptr;

TStore::TStore() : VktForm(QStringLiteral("仓库信息管理"))
{
    Store = this;
}
