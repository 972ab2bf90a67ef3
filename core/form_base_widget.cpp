#include "form_base_widget.h"

#include <QKeyEvent>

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

void VktForm::setVisible(bool visible)
{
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
}

void VktForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && IsDialog()) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
