#pragma once
// Helpers of the window tests: message boxes answered and modal windows
// driven while they are up.  Header only: the support library has no widgets.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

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

} // namespace vkt::test
