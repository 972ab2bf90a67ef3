#include "peer_push_window.h"

TForm38 *Form38 = nullptr;

TForm38::TForm38() : VktForm(QStringLiteral("进销存网络应用"))
{
    Form38 = this;
}
