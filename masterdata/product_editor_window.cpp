#include "product_editor_window.h"

TEditJBZL *EditJBZL = nullptr;

TEditJBZL::TEditJBZL() : VktForm(QStringLiteral("商品资料编辑"))
{
    EditJBZL = this;
}
