#include "barcode_rule_dialog.h"

TSetSPBarLen *SetSPBarLen = nullptr;

TSetSPBarLen::TSetSPBarLen() : VktForm(QStringLiteral("条码规则设置（截取商品码）"))
{
    SetSPBarLen = this;
}
