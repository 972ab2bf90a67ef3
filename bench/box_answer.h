#pragma once
// Message boxes answered as they come up, as a user at the desk would: "Yes"
// to a question, "OK" to the rest; each box's text kept.  The benches' clicks
// never wait on a box.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

class BoxAnswer
{
  public:
    BoxAnswer()
    {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->text();
                if (QAbstractButton *b = box->button(QMessageBox::Yes))
                    b->click();
                else
                    box->done(QMessageBox::Ok);
            }
        });
        timer_.start();
    }
    QStringList texts;

  private:
    QTimer timer_;
};
