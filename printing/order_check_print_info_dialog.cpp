#include "order_check_print_info_dialog.h"

TForm31 *Form31 = nullptr;

TForm31::TForm31() : VktForm(QStringLiteral("验单明细打印信息输入"))
{
    Form31 = this;
}
