#include "stocktake_print_info_dialog.h"

TForm36 *Form36 = nullptr;

TForm36::TForm36() : VktForm(QStringLiteral("盘点单据打印信息输入"))
{
    Form36 = this;
}
