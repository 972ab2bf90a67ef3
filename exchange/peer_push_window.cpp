/*
 * Holds the peer's name, IP and port in three edits saved to the settings, opens the data window
 * of each of the five kinds with its push button shown, and builds a PeerPushRun wired to its
 * message boxes, status bar and stop button. That run is installed as the shared state's Start, so
 * data windows begin their runs through this window. The lookup button asks for an account, drops
 * the push connection and sends a request to the directory client. LookupState is "0" while a
 * lookup runs; the reply, a failure, or a push start (through EndLookup) sets it back to "1".
 */
#include "peer_push_window.h"

#include "core/barcode_cut.h"
#include "core/ini_settings.h"
#include "core/session.h"
#include "core/startup.h"
#include "exchange/peer_directory.h"
#include "exchange/peer_push.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

// Set by the constructor; the destructor clears it only while it still points at that window.
TForm38 *Form38 = nullptr;

using namespace vkt;

namespace
{

void Inform(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Information, kAppTitle, text, QMessageBox::Ok, parent);
    box.exec();
}

QLabel *RedLabel(const QString &text)
{
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color: red;"));
    l->setWordWrap(true);
    return l;
}

struct DataWindow {
    const char *form;
    const char *button;
};
// Modes "1" to "4" have their own form and button; every other mode, "5" included, falls to TForm9
// and BitBtn3. For example, "4" gives TForm34 with BitBtn1.
DataWindow DataWindowOf(const QString &mode)
{
    if (mode == QLatin1String("1"))
        return {"TForm14", "BitBtn6"};
    if (mode == QLatin1String("2"))
        return {"TForm4", "BitBtn6"};
    if (mode == QLatin1String("3"))
        return {"TForm6", "BitBtn6"};
    if (mode == QLatin1String("4"))
        return {"TForm34", "BitBtn1"};
    return {"TForm9", "BitBtn3"};
}

} // namespace

TForm38::TForm38() : VktForm(QStringLiteral("进销存网络应用"))
{
    Form38 = this;
    setObjectName(QStringLiteral("Form38"));
    // LookupState "1" is the idle value that EndLookup, the reply and the failure handler all
    // restore.
    Push().SyncMode = QStringLiteral("0");
    Push().LookupState = QStringLiteral("1");

    auto *server = new QGroupBox(QStringLiteral("服务器信息设置"));
    auto *sg = new QGridLayout(server);
    auto edit = [](const char *name) {
        auto *e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    Edit1 = edit("Edit1");
    Edit2 = edit("Edit2");
    Edit3 = edit("Edit3");
    sg->addWidget(new QLabel(QStringLiteral("服务器名称")), 0, 0);
    sg->addWidget(Edit1, 0, 1);
    sg->addWidget(new QLabel(QStringLiteral("服务器IP")), 1, 0);
    sg->addWidget(Edit2, 1, 1);
    sg->addWidget(new QLabel(QStringLiteral("服务器端口")), 2, 0);
    sg->addWidget(Edit3, 2, 1);
    BitBtn1 = new QPushButton(QStringLiteral("网络同步服务器IP"));
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // The edits give way before the button's caption does.
    BitBtn1->setMinimumWidth(BitBtn1->sizeHint().width() + 8);
    sg->addWidget(BitBtn1, 1, 2);

    auto *data = new QGroupBox(QStringLiteral("数据同步"));
    auto *dg = new QGridLayout(data);
    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    Button5 = button("Button5", QStringLiteral("基本资料同步"));
    Button1 = button("Button1", QStringLiteral("入库数据同步"));
    Button2 = button("Button2", QStringLiteral("出库数据同步"));
    Button3 = button("Button3", QStringLiteral("盘点数据同步"));
    Button4 = button("Button4", QStringLiteral("移库数据同步"));
    Button6 = button("Button6", QStringLiteral("停止同步"));
    // Stays disabled until ui.started enables it, and ui.ended disables it again.
    Button6->setEnabled(false);
    dg->addWidget(Button5, 0, 0);
    dg->addWidget(Button1, 0, 1);
    dg->addWidget(Button2, 0, 2);
    dg->addWidget(Button3, 1, 0);
    dg->addWidget(Button4, 1, 1);
    dg->addWidget(Button6, 1, 2);

    StatusBar1 = new QLabel;
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::Panel);
    StatusBar1->setFrameShadow(QFrame::Sunken);
    StatusBar1->setMinimumHeight(22);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(server);
    layout->addWidget(data);
    layout->addWidget(RedLabel(QStringLiteral("功能说明：")));
    layout->addWidget(RedLabel(QStringLiteral("此功能可以将此软件的数据发送到另外一个打开的进销存服务器里边")));
    layout->addWidget(RedLabel(QStringLiteral(
        "1、填写对方服务器的服务器名称、服务器IP和服务器端口；2、点击“数据同步”里的按钮，在打开的窗口里查询要同步的数据，"
        "再点击该窗口的网络同步按钮。")));
    layout->addWidget(RedLabel(QStringLiteral(
        "没有对方服务器的IP时，可以点击“网络同步服务器IP”，输入对方在目录服务器注册的同步账号和密码，自动填写服务器IP。")));
    layout->addWidget(RedLabel(QStringLiteral("同步通过普通TCP连接发送，不加密，只在可信的网络里使用。")));
    layout->addStretch();
    layout->addWidget(StatusBar1);
    resize(560, 420);

    // Fires on every change, including the setText calls in FormShow; Save then skips the write
    // when the stored value already matches.
    connect(Edit1, &QLineEdit::textChanged, this, [this](const QString &t) { Save("Server-QWname", t); });
    connect(Edit2, &QLineEdit::textChanged, this, [this](const QString &t) { Save("Server-QWIP", t); });
    connect(Edit3, &QLineEdit::textChanged, this, [this](const QString &t) { Save("Server-QWPORT", t); });
    connect(BitBtn1, &QPushButton::clicked, this, &TForm38::BitBtn1Click);
    connect(Button5, &QPushButton::clicked, this, [this] { OpenDataWindow(QStringLiteral("1")); });
    connect(Button1, &QPushButton::clicked, this, [this] { OpenDataWindow(QStringLiteral("2")); });
    connect(Button2, &QPushButton::clicked, this, [this] { OpenDataWindow(QStringLiteral("3")); });
    connect(Button3, &QPushButton::clicked, this, [this] { OpenDataWindow(QStringLiteral("4")); });
    connect(Button4, &QPushButton::clicked, this, [this] { OpenDataWindow(QStringLiteral("5")); });

    PeerPushUi ui;
    // The boxes are parented only while this window is visible, so a run started from a data
    // window while it is hidden still shows its boxes.
    ui.inform = [this](const QString &text) { Inform(isVisible() ? this : nullptr, text); };
    ui.ask = [this](const QString &text) {
        QMessageBox box(QMessageBox::Information, kAppTitle, text, QMessageBox::Yes | QMessageBox::No,
                        isVisible() ? this : nullptr);
        return box.exec() == QMessageBox::Yes;
    };
    ui.status = [this](const QString &text) { StatusBar1->setText(text); };
    ui.started = [this] { Button6->setEnabled(true); };
    ui.ended = [this](const PeerPushSource &) { Button6->setEnabled(false); };
    run_ = new PeerPushRun(Push(), ui, this);
    run_->Address = [this] {
        // The fields hold what was saved; a window never shown reads the settings.
        if (!filling_ && Edit2->text().isEmpty() && Edit3->text().isEmpty())
            FormShow();
        return PeerAddress{Edit1->text(), Edit2->text(), Edit3->text()};
    };
    // Only a session whose PriceRight is exactly "show" counts; with no session, purchase prices
    // go as "0".
    run_->PriceRight = [] {
        return Shared().Session && Shared().Session->PriceRight == QLatin1String("show");
    };
    run_->EndLookup = [this] {
        // Acts only while a lookup runs: it cancels the directory request and clears the status
        // text, so the lookup reply never arrives during the push.
        if (Push().LookupState == QLatin1String("0")) {
            directory_->Cancel();
            Push().LookupState = QStringLiteral("1");
            StatusBar1->clear();
        }
    };
    // Stopping goes straight to the client; the run's ended callback then disables the button.
    connect(Button6, &QPushButton::clicked, &run_->Client(), &PeerPushClient::Cancel);
    // Data windows call Start to begin a run; the destructor clears it so no call reaches a
    // destroyed window.
    Push().Start = [this](const PeerPushSource &source) { run_->StartPeerSync(source); };

    directory_ = new PeerDirectoryClient(this);
    connect(directory_, &PeerDirectoryClient::Replied, this, &TForm38::OnLookupReply);
    connect(directory_, &PeerDirectoryClient::Failed, this, [this](const QString &why) {
        Push().LookupState = QStringLiteral("1");
        StatusBar1->clear();
        Inform(this, why);
    });

    AskAccount = [this](QString *account, QString *password) {
        // A cancelled or empty account returns false; a cancelled or empty password asks for the
        // account again from the start.
        for (;;) {
            bool ok = false;
            *account = QInputDialog::getText(this, QStringLiteral("IP网络同步"),
                                             QStringLiteral("请输入同步账号:           "), QLineEdit::Normal,
                                             QString(), &ok);
            if (!ok || account->isEmpty())
                return false;
            *password = QInputDialog::getText(this, QStringLiteral("IP网络同步"),
                                              QStringLiteral("请输入密码:           "), QLineEdit::Password,
                                              QString(), &ok);
            if (ok && !password->isEmpty())
                return true;
        }
    };
}

TForm38::~TForm38()
{
    Push().Start = nullptr;
    if (Form38 == this)
        Form38 = nullptr;
}

void TForm38::showEvent(QShowEvent *event)
{
    // Every show reloads the edits from the settings. Nothing typed is lost, because each edit
    // saves as it changes.
    FormShow();
    VktForm::showEvent(event);
}

void TForm38::FormShow()
{
    IniSettings ini;
    filling_ = true;
    Edit1->setText(ini.Read(QStringLiteral("Server-QWname"), QStringLiteral("QW")));
    Edit2->setText(ini.Read(QStringLiteral("Server-QWIP"), QStringLiteral("127.0.0.1")));
    Edit3->setText(ini.Read(QStringLiteral("Server-QWPORT"), QStringLiteral("10000")));
    filling_ = false;
}

void TForm38::Save(const char *key, const QString &text)
{
    IniSettings ini;
    const QString value = TrimControl(text);
    // A missing key reads back as "\x01", which differs from an empty value, so clearing a
    // never-saved field still writes the key.
    if (ini.Read(QString::fromLatin1(key), QStringLiteral("\x01")) != value)
        ini.Write(QString::fromLatin1(key), value);
}

void TForm38::OpenDataWindow(const QString &mode)
{
    const DataWindow d = DataWindowOf(mode);
    VktForm *w = VktForm::Find(d.form);
    // A data window that cannot be found makes the click do nothing, without a message.
    if (!w)
        return;
    // The push button is enabled and shown before the window appears, whatever state the window
    // left it in.
    if (auto *b = VktForm::FindControl<QPushButton>(d.form, d.button)) {
        b->setEnabled(true);
        b->setVisible(true);
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void TForm38::BitBtn1Click()
{
    // No lookup is allowed while a run is in progress.
    if (run_->Client().Running()) {
        Inform(this, QStringLiteral("客户端已经连接服务器，不可以IP同步"));
        return;
    }
    const QString host = TrimControl(IniSettings().Read(QStringLiteral("DirectoryLookupHost")));
    // Without a directory host in the settings, the user gets kDirectoryDown and nothing is sent.
    if (host.isEmpty()) {
        Inform(this, kDirectoryDown);
        return;
    }
    QString account, password;
    if (!AskAccount || !AskAccount(&account, &password))
        return;
    // The push connection points at the old address; the next start opens it anew.
    run_->Client().Disconnect();
    // Stays "0" until OnLookupReply or the Failed handler restores "1", or until a push start ends
    // the lookup.
    Push().LookupState = QStringLiteral("0");
    StatusBar1->setText(QStringLiteral("正在进行IP同步，请稍等"));
    // The request pairs the typed server name from Edit1 with the account and password just
    // entered.
    directory_->Request(host, LookupRequest(Edit1->text(), account, password));
}

void TForm38::OnLookupReply(const QByteArray &reply)
{
    // Any reply ends the lookup. Only an Address reply fills Edit2, and its textChanged handler
    // then saves the new IP to Server-QWIP. Every reply kind shows its text.
    Push().LookupState = QStringLiteral("1");
    StatusBar1->clear();
    const LookupReply r = ReadLookupReply(reply);
    if (r.kind == LookupReply::Address)
        Edit2->setText(r.address);
    Inform(this, LookupReplyText(r));
}
