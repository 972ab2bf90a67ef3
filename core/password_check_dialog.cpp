/*
 * Builds the password re-check window and turns its answer into the shared PasswordVerified flag.
 * Each non-spontaneous show resets the flag to "N" and empties the field and message. Return or
 * the Ok button runs RecheckPassword against the session's database and current employee. Only a
 * Verified outcome sets "Y", clears the field and closes the window. Any other outcome shows the
 * result's message in the red label and leaves the window open.
 */
#include "password_check_dialog.h"

#include "core/session.h"
#include "core/shared_state.h"
#include "core/password_recheck.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TTestPW *TestPW = nullptr;

TTestPW::TTestPW() : VktForm(QStringLiteral("登录密码验证"))
{
    // The global TestPW points at the dialog built last; constructing a second one replaces it.
    TestPW = this;
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(500, 300);

    auto *v = new QVBoxLayout(this);
    auto *top = new QGroupBox;
    auto *topLayout = new QVBoxLayout(top);
    Warn = new QLabel(QStringLiteral("当前操作需要 验证账号密码，才能继续执行。"));
    Warn->setObjectName(QStringLiteral("Warn"));
    Warn->setAlignment(Qt::AlignCenter);
    Warn->setWordWrap(true);
    QFont bold = Warn->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    Warn->setFont(bold);
    topLayout->addWidget(Warn);
    v->addWidget(top, 1);

    auto *bottom = new QGroupBox;
    auto *b = new QVBoxLayout(bottom);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("请输入当前账号密码：")));
    PW = new QLineEdit;
    PW->setObjectName(QStringLiteral("PW"));
    PW->setEchoMode(QLineEdit::Password);
    PW->setMaxLength(50);
    row->addWidget(PW, 1);
    b->addLayout(row);
    InputWarn = new QLabel;
    InputWarn->setObjectName(QStringLiteral("InputWarn"));
    InputWarn->setAlignment(Qt::AlignCenter);
    InputWarn->setStyleSheet(QStringLiteral("color: red;"));
    b->addWidget(InputWarn);
    Ok = new QPushButton(QStringLiteral("确定"));
    Ok->setObjectName(QStringLiteral("Ok"));
    Ok->setDefault(true);
    b->addWidget(Ok, 0, Qt::AlignHCenter);
    v->addWidget(bottom, 1);

    connect(PW, &QLineEdit::textChanged, this, &TTestPW::PWChange);
    connect(PW, &QLineEdit::returnPressed, this, &TTestPW::OkClick);
    connect(Ok, &QPushButton::clicked, this, &TTestPW::OkClick);
}

void TTestPW::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore after minimizing; only a
    // show() call starts a new question.
    if (!event->spontaneous())
        FormShow();
}

void TTestPW::FormShow()
{
    vkt::Shared().PasswordVerified = QStringLiteral("N");
    // Every question starts empty: a refused try left in the field would
    // stand before the right password typed next time.
    PW->clear();
    InputWarn->clear();
    PW->setFocus();
}

void TTestPW::PWChange()
{
    InputWarn->clear();
}

void TTestPW::OkClick()
{
    vkt::LoginSession &session = *vkt::Shared().Session;
    // The typed text goes in untrimmed; RecheckPassword trims it and the employee number itself.
    const vkt::RecheckResult r = vkt::RecheckPassword(session.Db(), session.CurrentEmployee, PW->text());
    if (r.outcome != vkt::RecheckOutcome::Verified) {
        // A refused password goes, so that the next try is typed alone (not
        // added to it); emptied before the message, which any change clears.
        // Unread (the database failed) it stays, selected, for Return again.
        if (r.outcome == vkt::RecheckOutcome::Wrong)
            PW->clear();
        else
            PW->selectAll();
        InputWarn->setText(r.message);
        PW->setFocus();
        return;
    }
    InputWarn->clear();
    // The flag stays "N" on every other path, so a caller reading it after the modal wait sees "Y"
    // only after a match.
    vkt::Shared().PasswordVerified = QStringLiteral("Y");
    // The accepted password is not left in the field once the window closes.
    PW->clear();
    close();
}
