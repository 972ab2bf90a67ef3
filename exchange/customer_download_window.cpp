#include "customer_download_window.h"

TForm41 *Form41 = nullptr;

TForm41::TForm41() : VktForm(QStringLiteral("客户资料下载"))
{
    Form41 = this;
}
