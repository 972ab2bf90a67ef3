#pragma once
// Helpers of the window tests: message boxes answered, modal windows driven
// while they are up, the desk's session over a fresh database.  Header
// only: the support library has no widgets.
#include "core/session.h"
#include "core/shared_views.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace vkt::test
{

// Answers every message box with the given button and keeps its text.
class BoxCatcher
{
  public:
    explicit BoxCatcher(QMessageBox::StandardButton answer = QMessageBox::Ok)
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, answer]() {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->text();
                // The caller reads the button clicked, not the dialog's result.
                if (QAbstractButton *b = box->button(answer))
                    b->click();
                else
                    box->done(answer);
            }
        });
        timer_.start();
    }
    QStringList texts;

  private:
    QTimer timer_;
};

// Answers whatever modal window comes up: a box with OK, a dialog by
// rejecting it.
class ModalCloser
{
  public:
    ModalCloser()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            QWidget *m = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(m))
                box->done(QMessageBox::Ok);
            else if (auto *d = qobject_cast<QDialog *>(m))
                d->reject();
        });
        timer_.start();
    }

  private:
    QTimer timer_;
};

// Runs open, which shows a modal dialog (no message box), and runs inside
// on that dialog once it is up; fails when none came.  A dialog still up
// when inside returns (its checks ended early, or it refused to close) is
// rejected: one left up would hold the test.
inline void WhileOpen(const std::function<void()> &open, const std::function<void(QDialog *)> &inside)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!d || seen || qobject_cast<QMessageBox *>(d))
            return;
        seen = true;
        poll.stop();
        const QPointer<QDialog> up(d);
        inside(d);
        if (up && up->isVisible())
            up->reject();
    });
    poll.start();
    open();
    QVERIFY(seen);
}

// The desk's session (the login window's) over a fresh database file in
// the data folder with the seed run: the super account at the desk, prices
// and stock shown.
inline bool OpenDeskDatabase(LoginSession &s, const TempDataFolder &folder, const QStringList &seed, QString *error)
{
    if (!OpenFreshDatabase(s.Db(), DbKind::Access, folder.Path(), error))
        return false;
    SetViewSql(s);
    if (!RunStatements(s.Db(), seed, error))
        return false;
    s.CurrentEmployee = QStringLiteral("01");
    s.PriceRight = QStringLiteral("show");
    s.StockRight = QStringLiteral("show");
    return true;
}

// A fresh data folder (the terminals on a free port of their own), the
// shell's windows made over it by create, which returns the login window's
// session, and that session over a fresh desk database (OpenDeskDatabase).
// Null, with why in error, when the database could not be made.
inline std::unique_ptr<TempDataFolder> StartDesk(const std::function<LoginSession &()> &create,
                                                 const QStringList &seed, QString *error)
{
    auto folder = std::make_unique<TempDataFolder>();
    folder->WriteSettings(FreePortSettings());
    if (!OpenDeskDatabase(create(), *folder, seed, error))
        return nullptr;
    return folder;
}

// Runs fn once the modal window is up, then hides it.
inline void WhileModal(QWidget *w, std::function<void()> fn)
{
    QTimer::singleShot(0, w, [w, fn]() {
        fn();
        w->hide();
    });
}

// With VKT_KEEP_SHOTS set to a folder: a picture of the window as name.png.
inline void KeepShot(QWidget *w, const QString &name)
{
    const QByteArray dir = qgetenv("VKT_KEEP_SHOTS");
    if (dir.isEmpty())
        return;
    QTest::qWait(100);
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// With VKT_KEEP_SHOTS set to a folder and a real display: the whole screen
// as name.png (a window's own picture leaves out its pop-ups).
inline void KeepScreen(const QString &name)
{
    if (qEnvironmentVariableIsEmpty("VKT_KEEP_SHOTS") || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QTest::qWait(150);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!screen.isNull())
        screen.save(qEnvironmentVariable("VKT_KEEP_SHOTS") + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace vkt::test
