#include "product_import_window.h"

TJBZLIMP *JBZLIMP = nullptr;

TJBZLIMP::TJBZLIMP() : VktForm(QStringLiteral("商品资料导入"))
{
    JBZLIMP = this;
}
