#include "server_port_dialog.h"

#include "core/ini_settings.h"
#include "terminal/terminal_server.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

TForm23 *Form23 = nullptr;

TForm23::TForm23() : VktForm(QStringLiteral("服务器端口设置"))
{
    Form23 = this;
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(368, 265);

    Label1 = new QLabel(QStringLiteral("端口："), this);
    Label1->setGeometry(40, 34, 60, 24);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(100, 32, 130, 26);
    BitBtn1 = new QPushButton(QStringLiteral("设置"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(246, 30, 82, 30);

    const QString texts[5] = {QStringLiteral("说明：建议端口设置范围为 10000~60000之间"),
                              QStringLiteral("使用例如14737 这样的数字"), QStringLiteral("而不选用整数"),
                              QStringLiteral("或者10001、10002等"), QStringLiteral("很多人可能使用的数字")};
    QLabel **labels[5] = {&Label2, &Label3, &Label4, &Label5, &Label6};
    for (int i = 0; i < 5; ++i) {
        auto *l = new QLabel(texts[i], this);
        l->setStyleSheet(QStringLiteral("color: blue;"));
        // The first line carries "说明：", the others line up under its text.
        l->setGeometry(i == 0 ? 24 : 66, 86 + i * 32, 330, 24);
        *labels[i] = l;
    }

    connect(BitBtn1, &QPushButton::clicked, this, &TForm23::BitBtn1Click);
    connect(Edit1, &QLineEdit::returnPressed, this, &TForm23::BitBtn1Click);
}

void TForm23::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm23::FormShow()
{
    vkt::IniSettings ini;
    Edit1->setText(ini.Read(QStringLiteral("port"), QStringLiteral("10000")));
}

void TForm23::BitBtn1Click()
{
    vkt::TerminalServer *server = Server;
    if (!server) {
        QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("通信服务尚未启动，请先登录"));
        return;
    }
    vkt::IniSettings ini;
    const vkt::PortApplyResult r = vkt::ApplyServerPort(Edit1->text(), *server, ini);
    if (r.moved && PortMoved)
        PortMoved(r.port);
    if (!r.ok) {
        QMessageBox::warning(this, QStringLiteral("提示"), r.error);
        return;
    }
    QMessageBox::information(this, QStringLiteral("提示"),
                             QStringList{QStringLiteral("设置成功"), QStringLiteral("盘点机里边的端口必须也设置成同一个"),
                                         QStringLiteral("设置步骤如下："), QStringLiteral("盘点机开机"),
                                         QStringLiteral("【系统设置】"), QStringLiteral("服务器连接设置"),
                                         QStringLiteral("端口设置")}
                                 .join(QLatin1Char('\n')));
}
