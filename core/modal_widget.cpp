#include "modal_widget.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace vkt
{

namespace
{
class HideWatcher : public QObject
{
  public:
    explicit HideWatcher(QEventLoop &loop) : loop_(loop) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A minimized window gets a spontaneous hide; only hide() ends the wait.
        if (event->type() == QEvent::Hide && !event->spontaneous())
            loop_.quit();
        return false;
    }

  private:
    QEventLoop &loop_;
};
} // namespace

void ShowModal(QWidget *window)
{
    if (!window)
        return;
    QPointer<QWidget> w(window);
    const Qt::WindowModality old = w->windowModality();
    // Modality takes effect on show; a window already open is shown again.
    if (w->isVisible())
        w->hide();
    w->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    HideWatcher watcher(loop);
    w->installEventFilter(&watcher);
    w->show();
    w->raise();
    w->activateWindow();
    if (w->isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (w) {
        w->removeEventFilter(&watcher);
        w->setWindowModality(old);
    }
}

} // namespace vkt
