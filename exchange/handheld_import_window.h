#pragma once
#include "core/form_base_window.h"

// "手持机数据导入": not built yet; the window exists so the window set is whole.
class TUploadData : public VktForm {
    Q_OBJECT
public:
    TUploadData();
};

extern TUploadData *UploadData;
