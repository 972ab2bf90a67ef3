#include "warehouse_editor_window.h"

TEditStore *EditStore = nullptr;

TEditStore::TEditStore() : VktForm(QStringLiteral("仓库信息编辑"))
{
    EditStore = this;
}
