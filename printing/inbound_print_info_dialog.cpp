#include "inbound_print_info_dialog.h"

TForm27 *Form27 = nullptr;

TForm27::TForm27() : VktForm(QStringLiteral("入库单据打印信息输入"))
{
    Form27 = this;
}
