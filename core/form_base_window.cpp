/*
 * Each window sets its caption and joins a static list that CreationOrder returns in creation
 * order.
 */
#include "form_base_window.h"

namespace {
QList<VktForm *> &Registry()
{
    static QList<VktForm *> forms;
    return forms;
}
} // namespace

VktForm::VktForm(const QString &caption, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(caption);
    Registry().append(this);
}

const QList<VktForm *> &VktForm::CreationOrder() { return Registry(); }
