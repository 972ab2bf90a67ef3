#include "template_view_window.h"

TForm42 *Form42 = nullptr;

TForm42::TForm42() : VktForm(QStringLiteral("模板查看"))
{
    Form42 = this;
}
