#include "outbound_print_info_dialog.h"

TForm26 *Form26 = nullptr;

TForm26::TForm26() : VktForm(QStringLiteral("出库单据打印信息输入"))
{
    Form26 = this;
}
