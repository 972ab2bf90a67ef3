#include "main_window.h"

#include "app/login_window.h"

TForm2 *Form2 = nullptr;

TForm2::TForm2() : VktForm(QStringLiteral("进销存服务器"))
{
    Form2 = this;
    REVLIST = &Form1->Log();
}
