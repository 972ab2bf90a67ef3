/*
 * Builds the frameless login window and runs the login. The constructor registers the window as
 * the shared session, draws a blue band with a hand-made close mark, and places the name and
 * password edits on a light panel. It then calls FormCreate to start the session. Mouse and key
 * events for the band, the mark and both edits go through eventFilter, which routes them to small
 * handlers. Enter moves from name to password and then logs in, the band drags the window, and the
 * mark closes it. A successful login shows Form2 and hides this window.
 */
#include "login_window.h"
#include "core/startup.h"

#include "core/ini_settings.h"
#include "core/login.h"
#include "app/main_window.h"
#include "core/spreadsheet_export.h"
#include "core/text_helpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <exception>

TForm1 *Form1 = nullptr;

namespace {

const QColor kBand(0x1f, 0x5f, 0x9f);
const QColor kMaroon(0x80, 0x00, 0x00);

// The two small pictures beside the edits: a person and a padlock.
QPixmap Picture(bool lock)
{
    // The ratio falls back to 1 when no application exists yet. The pixmap is allocated in device
    // pixels and tagged with the ratio, so it draws at 28 logical pixels on dense screens.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(28, 28) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBand);
    if (lock) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kBand, 3));
        // Angles are in sixteenths of a degree, so 180 * 16 is a half circle from 0 to 180
        // degrees: the shackle's top. The two lines are its legs.
        p.drawArc(QRectF(8, 3, 12, 14), 0, 180 * 16);
        p.drawLine(QPointF(8, 10), QPointF(8, 13));
        p.drawLine(QPointF(20, 10), QPointF(20, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(kBand);
        // The filled body is drawn over the legs' ends, and a white dot on it is the keyhole.
        p.drawRoundedRect(QRectF(4, 12, 20, 14), 3, 3);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(14, 18), 2.2, 2.2);
    } else {
        // A head circle above a closed curve that forms the shoulders.
        p.drawEllipse(QRectF(8, 2, 12, 12));
        QPainterPath body;
        body.moveTo(3, 27);
        body.cubicTo(3, 14, 25, 14, 25, 27);
        body.closeSubpath();
        p.drawPath(body);
    }
    return pm;
}

QLabel *MakeLabel(QWidget *parent, const QString &text, const QRect &geometry)
{
    auto *l = new QLabel(text, parent);
    l->setGeometry(geometry);
    return l;
}

} // namespace

TForm1::TForm1() : VktForm(QStringLiteral("进销存服务器（家电版）--员工登录"))
{
    Form1 = this;
    SetClosesOnEscape(false); // closing the login ends the program
    SetPlacedByOwner(true); // centred on the desktop
    // From here on, later windows find the session. The destructor clears it only if it still
    // points here.
    vkt::Shared().Session = this;
    // No system title bar, so the band provides dragging and the mark provides closing.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(450, 350);

    Panel3 = new QFrame(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setGeometry(0, 0, 450, 72);
    Panel3->setAutoFillBackground(true);
    QPalette band = Panel3->palette();
    band.setColor(QPalette::Window, kBand);
    band.setColor(QPalette::WindowText, Qt::white);
    Panel3->setPalette(band);
    Panel3->setMouseTracking(true);
    // The filter lets the band react to hover and to presses that start a drag.
    Panel3->installEventFilter(this);

    QLabel *system = MakeLabel(Panel3, QStringLiteral("仓库管理系统"), QRect(14, 8, 160, 20));
    // Transparent to the mouse, so presses on the text reach the band and can start a drag.
    system->setAttribute(Qt::WA_TransparentForMouseEvents);
    QLabel *caption = MakeLabel(Panel3, QStringLiteral("家电管理"), QRect(40, 24, 370, 44));
    caption->setAlignment(Qt::AlignCenter);
    QFont big = caption->font();
    big.setPointSize(20);
    big.setBold(true);
    caption->setFont(big);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);

    closeMark = MakeLabel(Panel3, QStringLiteral("x"), QRect(418, 0, 32, 28));
    closeMark->setObjectName(QStringLiteral("close"));
    closeMark->setAlignment(Qt::AlignCenter);
    QFont cf = closeMark->font();
    cf.setPointSize(13);
    cf.setBold(true);
    closeMark->setFont(cf);
    closeMark->setCursor(Qt::PointingHandCursor);
    closeMark->setMouseTracking(true);
    // Mouse tracking delivers moves without a held button, which lights the mark on hover.
    closeMark->installEventFilter(this);
    SetCloseMarkLit(false);

    Panel4 = new QFrame(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setGeometry(0, 72, 450, 278);
    Panel4->setAutoFillBackground(true);
    QPalette light = Panel4->palette();
    light.setColor(QPalette::Window, QColor(0xf2, 0xf5, 0xfa));
    Panel4->setPalette(light);

    QLabel *personPic = MakeLabel(Panel4, QString(), QRect(88, 30, 28, 28));
    personPic->setPixmap(Picture(false));
    QLabel *lockPic = MakeLabel(Panel4, QString(), QRect(88, 78, 28, 28));
    lockPic->setPixmap(Picture(true));

    QFont editFont = font();
    editFont.setPointSize(11);
    name = new QLineEdit(QStringLiteral("01"), Panel4);
    name->setObjectName(QStringLiteral("name"));
    name->setGeometry(124, 28, 230, 32);
    name->setFont(editFont);
    name->installEventFilter(this);
    password = new QLineEdit(Panel4);
    password->setObjectName(QStringLiteral("password"));
    password->setGeometry(124, 76, 230, 32);
    password->setFont(editFont);
    password->setEchoMode(QLineEdit::Password);
    password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    password->installEventFilter(this);

    BitBtn1 = new QPushButton(QStringLiteral("登    录"), Panel4);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(110, 128, 110, 34);
    BitBtn2 = new QPushButton(QStringLiteral("重    置"), Panel4);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(244, 128, 110, 34);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);

    // Room for a server's message (it names the server and says why) in a few lines.
    warn = MakeLabel(Panel4, QString(), QRect(10, 170, 430, 76));
    warn->setObjectName(QStringLiteral("warn"));
    warn->setAlignment(Qt::AlignCenter);
    warn->setWordWrap(true);
    QPalette red = warn->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    warn->setPalette(red);

    SystemInfo = MakeLabel(Panel4, QString(), QRect(0, 248, 450, 30));
    SystemInfo->setObjectName(QStringLiteral("SystemInfo"));
    SystemInfo->setFrameShape(QFrame::StyledPanel);
    SystemInfo->setAutoFillBackground(true);
    QPalette info = SystemInfo->palette();
    info.setColor(QPalette::Window, QColor(0xdd, 0xe4, 0xee));
    SystemInfo->setPalette(info);

    setTabOrder(name, password);
    setTabOrder(password, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    // Runs last, once every child it touches exists.
    FormCreate();
}

void TForm1::FormCreate()
{
    vkt::InitSession(*this);
    SystemInfo->setText(QStringLiteral("  ") + VersionLabel);
}

void TForm1::FormShow()
{
    vkt::ResetSessionOnShow(*this);
    // The tray hint is refreshed on each show, but only if the main window exists.
    if (Form2)
        Form2->SetTrayHint(QStringLiteral("进销存服务器\n") + VersionLabel);
}

void TForm1::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Centred only on the first show; later shows keep wherever the user dragged the window.
    if (!centred_) {
        centred_ = true;
        if (QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    // Only shows the program triggers itself run FormShow. Shows the window system sends, such as
    // a restore from minimised, do not reset the session.
    if (!event->spontaneous())
        FormShow();
}

TForm1::~TForm1()
{
    if (vkt::Shared().Session == this)
        vkt::Shared().Session = nullptr;
}

void TForm1::BitBtn1Click()
{
    // The login lets queued input through at its status steps; a second
    // click or Enter meanwhile must not start another one.
    if (loginRunning_)
        return;
    loginRunning_ = true;
    BitBtn1->setEnabled(false);
    vkt::LoginResult result;
    bool done = false;
    try {
        // Each status step repaints at once and processes pending events, so the text appears
        // during a blocking login. This is why the re-entry guard above is needed.
        result = vkt::RunLogin(*this, name->text(), password->text(), [this](const QString &text) {
            warn->setText(text);
            warn->repaint();
            QCoreApplication::processEvents();
        });
        done = true;
    } catch (const std::exception &e) {
        // An exception becomes a message box. done stays false, so no outcome is acted on.
        QMessageBox::critical(this, vkt::kAppTitle,
                              vkt::UserErrorText(QStringLiteral("登录时出错。"), QString::fromUtf8(e.what())));
    }
    // The button and the guard are restored on both paths before the outcome is handled.
    BitBtn1->setEnabled(true);
    loginRunning_ = false;
    if (!done)
        return;
    switch (result.outcome) {
    case vkt::LoginOutcome::EmptyName:
        name->setFocus();
        break;
    case vkt::LoginOutcome::EmptyPassword:
        password->setFocus();
        break;
    case vkt::LoginOutcome::LoggedIn:
        // The main window is shown before this one hides, and any notice then opens over the main
        // window.
        if (Form2)
            Form2->show();
        hide();
        if (!result.notice.isEmpty())
            QMessageBox::warning(Form2 ? static_cast<QWidget *>(Form2) : this, QApplication::applicationDisplayName(),
                                 result.notice);
        break;
    default:
        break;
    }
}

void TForm1::BitBtn2Click()
{
    name->clear();
    password->clear();
    name->setFocus();
}

void TForm1::nameKeyDown(int key)
{
    // Both the main Return key and the keypad Enter count.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        password->setFocus();
}

void TForm1::passwordKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        BitBtn1Click();
}

void TForm1::closeClick() { close(); }

void TForm1::closeMouseMove() { SetCloseMarkLit(true); }

void TForm1::Panel3MouseMove() { SetCloseMarkLit(false); }

void TForm1::SetCloseMarkLit(bool lit)
{
    closeMark->setAutoFillBackground(lit);
    QPalette p = closeMark->palette();
    p.setColor(QPalette::Window, lit ? kMaroon : Qt::transparent);
    p.setColor(QPalette::WindowText, Qt::white);
    closeMark->setPalette(p);
    closeMark->update();
}

void TForm1::Panel3MouseDown(Qt::MouseButton button, const QPoint &globalPos)
{
    update();
    if (button != Qt::LeftButton)
        return;
    // The window manager moves a borderless window when it can; otherwise
    // the band follows the pointer itself.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // Manual drag: the offset keeps the pointer's distance from the top-left corner. For example,
    // a press at (500, 300) on a window at (400, 250) stores (100, 50), and each move then places
    // the window at the pointer minus (100, 50).
    dragging_ = true;
    dragOffset_ = globalPos - frameGeometry().topLeft();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == name || watched == password)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == name)
                nameKeyDown(key);
            else
                passwordKeyDown(key);
            // Enter is consumed so the edit's own handling never sees it. Other keys pass through.
            return true;
        }
        return false;
    }
    if (watched == closeMark) {
        // Consumed here: the band behind the mark would unlight it or start a drag.
        switch (event->type()) {
        case QEvent::MouseMove:
            closeMouseMove();
            return true;
        case QEvent::MouseButtonPress:
            return true;
        case QEvent::MouseButtonRelease:
            // Closes only when the left button is released inside the mark, so pressing and then
            // sliding off cancels.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
                && closeMark->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                closeClick();
            return true;
        default:
            return false;
        }
    }
    if (watched == Panel3) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *me = static_cast<QMouseEvent *>(event);
            Panel3MouseDown(me->button(), me->globalPosition().toPoint());
            // Consumed so nothing behind the band reacts to the press.
            return true;
        }
        case QEvent::MouseMove: {
            auto *me = static_cast<QMouseEvent *>(event);
            Panel3MouseMove();
            if (dragging_ && (me->buttons() & Qt::LeftButton))
                move(me->globalPosition().toPoint() - dragOffset_);
            // Moves are consumed only while dragging. Otherwise they go on to normal handling.
            return dragging_;
        }
        case QEvent::MouseButtonRelease:
            // The release ends any drag but still returns false, so normal handling sees it.
            dragging_ = false;
            return false;
        default:
            break;
        }
    }
    return VktForm::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Closing the login always quits the whole application, whatever other window is open.
    qApp->quit();
}

bool TForm1::WriteImportTemplates()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("请选择 下载路径"));
    // An empty folder means the dialog was cancelled, and nothing is written.
    if (folder.isEmpty())
        return false;
    const vkt::TemplatesResult r =
        vkt::WriteImportTemplates(folder, vkt::ExportSessionInfo::From(*this), vkt::IniSettings());
    if (!r.ok) {
        // Only a warning, because some templates may already have been written.
        QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), r.message, QMessageBox::Ok, this);
        box.exec();
    }
    // A spreadsheet that could not be written leaves the text template useful.
    return r.written.contains(QDir(folder).filePath(QStringLiteral("商品资料导入模板.txt")));
}
