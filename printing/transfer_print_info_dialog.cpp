#include "transfer_print_info_dialog.h"

TForm29 *Form29 = nullptr;

TForm29::TForm29() : VktForm(QStringLiteral("移库单据打印信息输入"))
{
    Form29 = this;
}
