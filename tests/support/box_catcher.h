#pragma once
// For window tests only (it needs Widgets): answers every message box with
// the given button and keeps its text.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

namespace vkt::test
{

class BoxCatcher
{
  public:
    explicit BoxCatcher(QMessageBox::StandardButton answer = QMessageBox::Ok)
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, answer]() {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->text();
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

} // namespace vkt::test
