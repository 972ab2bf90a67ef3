#include "form_base_widget.h"

#include <algorithm>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace {
QList<VktForm *> &Registry()
{
    static QList<VktForm *> forms;
    return forms;
}

bool FixedSize(const QWidget *w)
{
    return w->minimumSize() == w->maximumSize();
}
} // namespace

VktForm::VktForm(const QString &caption, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(caption);
    Registry().append(this);
}

VktForm::~VktForm()
{
    Registry().removeOne(this);
}

const QList<VktForm *> &VktForm::CreationOrder() { return Registry(); }

VktForm *VktForm::Find(const char *className)
{
    for (VktForm *f : Registry())
        if (qstrcmp(f->metaObject()->className(), className) == 0)
            return f;
    return nullptr;
}

bool VktForm::IsDialog() const
{
    if (!closesOnEscape_ || !isWindow())
        return false;
    const Qt::WindowType type = windowType();
    return windowModality() != Qt::NonModal || type == Qt::Tool || type == Qt::Dialog || FixedSize(this);
}

QPoint VktForm::CentredOnMainWindow(const QWidget *window)
{
    const QWidget *main = Find("TForm2");
    const bool onMain = main && main != window && main->isVisible() && !main->isMinimized();
    QScreen *screen = onMain && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The frame a window manager adds is that of the main window; without
    // one there is none.
    QSize frame = window->size();
    QPoint centre = area.center();
    if (onMain) {
        const QRect outer = main->frameGeometry();
        frame += outer.size() - main->geometry().size();
        centre = outer.center();
    }
    QPoint at = centre - QPoint(frame.width() / 2, frame.height() / 2);
    // Kept within the work area, the title bar first.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - frame.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - frame.height())));
    return at;
}

void VktForm::setVisible(bool visible)
{
    const bool place = visible && isWindow() && !isVisible() && !placedByOwner_ && !isMinimized() && !isMaximized();
    if (place) {
        // A window sized by its layout gets its size now, so it is placed by it.
        if (!testAttribute(Qt::WA_Resized))
            adjustSize();
        move(CentredOnMainWindow(this));
    }
    // A window that cannot grow offers no maximise button; the window
    // manager would otherwise draw one that does nothing.
    if (visible && isWindow() && FixedSize(this) && !windowFlags().testFlag(Qt::FramelessWindowHint)) {
        Qt::WindowFlags f = windowFlags();
        const Qt::WindowFlags buttons = Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
        if (!(f & (buttons | Qt::CustomizeWindowHint)))
            f |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
        if (f.testFlag(Qt::WindowMaximizeButtonHint) || !f.testFlag(Qt::CustomizeWindowHint)) {
            f &= ~Qt::WindowMaximizeButtonHint;
            f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
            if (f != windowFlags())
                setWindowFlags(f);
        }
    }
    QWidget::setVisible(visible);
    // A window that sized itself while being shown is placed by its new size.
    if (place && isVisible() && pos() != CentredOnMainWindow(this))
        move(CentredOnMainWindow(this));
}

void VktForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && IsDialog()) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
