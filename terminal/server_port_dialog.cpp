#include "server_port_dialog.h"

TForm23 *Form23 = nullptr;

TForm23::TForm23() : VktForm(QStringLiteral("服务器端口设置"))
{
    Form23 = this;
}
