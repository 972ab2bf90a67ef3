#pragma once
#include "core/form_base_window.h"

// "条码规则设置（截取商品码）": not built yet; the window exists so the window set is whole.
class TSetSPBarLen : public VktForm {
    Q_OBJECT
public:
    TSetSPBarLen();
};

extern TSetSPBarLen *SetSPBarLen;
