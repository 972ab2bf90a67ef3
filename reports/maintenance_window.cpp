#include "maintenance_window.h"

TForm16 *Form16 = nullptr;

TForm16::TForm16() : VktForm(QStringLiteral("数据维护"))
{
    Form16 = this;
}
