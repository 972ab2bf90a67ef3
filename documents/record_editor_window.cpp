#include "record_editor_window.h"

TEditData *EditData = nullptr;

TEditData::TEditData() : VktForm(QStringLiteral("编辑"))
{
    EditData = this;
}
