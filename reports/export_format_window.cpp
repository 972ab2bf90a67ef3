#include "export_format_window.h"

TForm17 *Form17 = nullptr;

TForm17::TForm17() : VktForm(QStringLiteral("导出格式设置"))
{
    Form17 = this;
}
