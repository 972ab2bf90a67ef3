/*
 * A settings window for employee accounts and two visibility switches, built from small helpers
 * that place labelled boxes, buttons and exclusive radio pairs at fixed positions. Each button's
 * slot passes the typed texts and the logged-in employee to an account routine and shows its
 * result message through Tell; a success that changes the account list reruns the employee list
 * query. FormShow runs on each show Qt makes itself: it enables the super-account buttons for "01"
 * and sets both switches from the database, falling back to "隐藏".
 */
#include "rights_window.h"

#include "core/login.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "masterdata/employee_accounts.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

using namespace vkt;

// Set by the constructor, so it points at the most recently built window.
TForm15 *Form15 = nullptr;

namespace
{
QLineEdit *Row(QGroupBox *group, const QString &label, int y, const char *name, bool masked = false)
{
    auto *l = new QLabel(label, group);
    // The label sits 3 pixels lower than its box so the 22-high text lines up with the 26-high box
    // beside it.
    l->setGeometry(14, y + 3, 84, 22);
    auto *e = new QLineEdit(group);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(100, y, 160, 26);
    if (masked)
        e->setEchoMode(QLineEdit::Password); // "*" for each character, as the boxes always showed
    return e;
}

QPushButton *Button(QGroupBox *group, const QString &caption, int y, const char *name)
{
    auto *b = new QPushButton(caption, group);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(100, y, 100, 30);
    return b;
}

QGroupBox *Group(QWidget *parent, const QString &title, const QRect &r, const char *name)
{
    auto *g = new QGroupBox(title, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(r);
    return g;
}

// A switch group: the question and its two exclusive choices, "隐藏" at first.
void Switch(QGroupBox *group, const QString &question, QRadioButton *&shown, QRadioButton *&hidden,
            const char *shownName, const char *hiddenName)
{
    auto *q = new QLabel(question, group);
    q->setGeometry(14, 26, 260, 22);
    shown = new QRadioButton(QStringLiteral("显示"), group);
    hidden = new QRadioButton(QStringLiteral("隐藏"), group);
    shown->setObjectName(QString::fromLatin1(shownName));
    hidden->setObjectName(QString::fromLatin1(hiddenName));
    shown->setGeometry(30, 54, 70, 24);
    hidden->setGeometry(120, 54, 70, 24);
    // The QButtonGroup, owned by the group box, keeps the pair exclusive, so checking one unchecks
    // the other.
    auto *exclusive = new QButtonGroup(group);
    exclusive->addButton(shown);
    exclusive->addButton(hidden);
    hidden->setChecked(true);
}
} // namespace

TForm15::TForm15() : VktForm(QStringLiteral("权限设置"))
{
    Form15 = this;
    setFixedSize(600, 470);

    GroupBox1 = Group(this, QStringLiteral("密码修改"), {10, 8, 285, 132}, "GroupBox1");
    Edit1 = Row(GroupBox1, QStringLiteral("新  密  码："), 26, "Edit1", true);
    Edit2 = Row(GroupBox1, QStringLiteral("密码确认："), 58, "Edit2", true);
    BitBtn1 = Button(GroupBox1, QStringLiteral("确认修改"), 92, "BitBtn1");

    GroupBox2 = Group(this, QStringLiteral("账号添加"), {10, 146, 285, 196}, "GroupBox2");
    Edit3 = Row(GroupBox2, QStringLiteral("员工编号："), 26, "Edit3");
    Edit7 = Row(GroupBox2, QStringLiteral("员工姓名："), 58, "Edit7");
    Edit4 = Row(GroupBox2, QStringLiteral("密        码："), 90, "Edit4", true);
    Edit5 = Row(GroupBox2, QStringLiteral("密码确认："), 122, "Edit5", true);
    BitBtn2 = Button(GroupBox2, QStringLiteral("确认添加"), 156, "BitBtn2");

    GroupBox3 = Group(this, QStringLiteral("账号删除"), {10, 348, 285, 104}, "GroupBox3");
    Edit6 = Row(GroupBox3, QStringLiteral("员工编号："), 26, "Edit6");
    BitBtn3 = Button(GroupBox3, QStringLiteral("确认删除"), 62, "BitBtn3");

    GroupBox4 = Group(this, QStringLiteral("超级编号01姓名设置"), {305, 8, 285, 104}, "GroupBox4");
    Edit8 = Row(GroupBox4, QStringLiteral("员工姓名："), 26, "Edit8");
    Button2 = Button(GroupBox4, QStringLiteral("确定"), 62, "Button2");

    GroupBox5 = Group(this, QStringLiteral("进价显示"), {305, 120, 285, 124}, "GroupBox5");
    Switch(GroupBox5, QStringLiteral("子账号登录时，是否显示进价?"), RadioButton1, RadioButton2, "RadioButton1",
           "RadioButton2");
    Button1 = Button(GroupBox5, QStringLiteral("确认"), 84, "Button1");

    GroupBox6 = Group(this, QStringLiteral("库存显示"), {305, 252, 285, 124}, "GroupBox6");
    Switch(GroupBox6, QStringLiteral("子账号登录时，是否显示库存?"), RadioButton3, RadioButton4, "RadioButton3",
           "RadioButton4");
    Button3 = Button(GroupBox6, QStringLiteral("确认"), 84, "Button3");

    // The super account's buttons wait for its show.
    for (QPushButton *b : {BitBtn2, BitBtn3, Button1, Button2, Button3})
        b->setEnabled(false);

    connect(BitBtn1, &QPushButton::clicked, this, &TForm15::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm15::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm15::BitBtn3Click);
    connect(Button2, &QPushButton::clicked, this, &TForm15::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TForm15::Button1Click);
    connect(Button3, &QPushButton::clicked, this, &TForm15::Button3Click);
}

void TForm15::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore from minimized; only shows
    // that Qt makes itself rerun FormShow, so those do not reread the switches.
    if (!event->spontaneous())
        FormShow();
}

void TForm15::FormShow()
{
    LoginSession &s = *Shared().Session;
    if (IsSuperAccount(s.CurrentEmployee.trimmed()))
        for (QPushButton *b : {BitBtn2, BitBtn3, Button1, Button2, Button3})
            b->setEnabled(true);
    // Both switches go back to "隐藏" first, so a closed database or a failed read leaves them
    // hidden.
    RadioButton2->setChecked(true);
    RadioButton4->setChecked(true);
    // Nothing to read before a login has connected.
    if (!s.Db().IsOpen())
        return;
    QString error;
    const bool price = RightSwitchShown(s.Db(), kPriceRightKey, &error);
    // The stock switch is read only when the price read left no error; after a failed price read
    // stock stays false and the one error is shown.
    const bool stock = error.isEmpty() && RightSwitchShown(s.Db(), kStockRightKey, &error);
    (price ? RadioButton1 : RadioButton2)->setChecked(true);
    (stock ? RadioButton3 : RadioButton4)->setChecked(true);
    if (!error.isEmpty())
        QMessageBox::critical(this, QStringLiteral("错误"), error);
}

namespace
{
void Tell(QWidget *parent, const AccountResult &r)
{
    // Only Failed is shown as an error; every other outcome, including a refusal or a mismatch, is
    // shown as information with its message.
    if (r.outcome == AccountOutcome::Failed)
        QMessageBox::critical(parent, QStringLiteral("错误"), r.message);
    else
        QMessageBox::information(parent, QStringLiteral("提示"), r.message);
}
} // namespace

void TForm15::ReopenList()
{
    LoginSession &s = *Shared().Session;
    // A blank search text, so the shared employee list is reopened whole and shows the added,
    // deleted or renamed account.
    const EmployeeQuery q = EmployeeSearch(QString());
    if (!s.OpenQuery(s.YG_ADOQuery, q.sql, q.values, {QStringLiteral("员工编号")}))
        QMessageBox::critical(this, QStringLiteral("错误"), s.YG_ADOQuery->ErrorText());
}

void TForm15::BitBtn1Click()
{
    LoginSession &s = *Shared().Session;
    Tell(this, ChangeOwnPassword(s.Db(), s.CurrentEmployee, Edit1->text(), Edit2->text()));
}

void TForm15::BitBtn2Click()
{
    LoginSession &s = *Shared().Session;
    const AccountResult r =
        AddAccount(s.Db(), s.CurrentEmployee, Edit3->text(), Edit7->text(), Edit4->text(), Edit5->text());
    Tell(this, r);
    // On a mismatched repeat only the repeat box is emptied and focused, so the employee number,
    // name and first password stay typed.
    if (r.outcome == AccountOutcome::Mismatch) {
        Edit5->clear();
        Edit5->setFocus();
    }
    if (r.Ok())
        ReopenList();
}

void TForm15::BitBtn3Click()
{
    LoginSession &s = *Shared().Session;
    const AccountResult r = DeleteAccount(s.Db(), s.CurrentEmployee, Edit6->text());
    Tell(this, r);
    if (r.Ok())
        ReopenList();
}

void TForm15::Button2Click()
{
    LoginSession &s = *Shared().Session;
    const AccountResult r = SetOwnName(s.Db(), s.CurrentEmployee, Edit8->text());
    Tell(this, r);
    if (r.Ok())
        ReopenList();
}

void TForm15::SaveSwitch(const QString &key, QRadioButton *shown)
{
    LoginSession &s = *Shared().Session;
    // The checked state of the "显示" button is what is stored, so the pair's other button, "隐藏",
    // stores false.
    Tell(this, SaveRightSwitch(s.Db(), s.CurrentEmployee, key, shown->isChecked()));
}

void TForm15::Button1Click()
{
    SaveSwitch(kPriceRightKey, RadioButton1);
}

void TForm15::Button3Click()
{
    SaveSwitch(kStockRightKey, RadioButton3);
}
