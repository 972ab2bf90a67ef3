#include "login_window.h"

#include <QApplication>
#include <QCloseEvent>

TForm1 *Form1 = nullptr;

TForm1::TForm1() : VktForm(QStringLiteral("进销存服务器（家电版）--员工登录"))
{
    Form1 = this;
}

void TForm1::closeEvent(QCloseEvent *event)
{
    event->accept();
    qApp->quit();
}
