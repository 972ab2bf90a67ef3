#include "customer_import_window.h"

TForm45 *Form45 = nullptr;

TForm45::TForm45() : VktForm(QStringLiteral("客户资料导入"))
{
    Form45 = this;
}
