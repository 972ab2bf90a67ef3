#pragma once
// Window tests: answering the message boxes a handler opens, and acting
// inside a modal window while its opener waits.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace vkt::test
{

// Answers every message box that opens while it lives, with the given button,
// and keeps its text.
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

} // namespace vkt::test
