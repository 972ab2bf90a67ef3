#include "handheld_import_window.h"

TUploadData *UploadData = nullptr;

TUploadData::TUploadData() : VktForm(QStringLiteral("手持机数据导入"))
{
    UploadData = this;
}
