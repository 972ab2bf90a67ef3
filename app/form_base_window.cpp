/*
 * Keeps one registry of every live VktForm in construction order. Each constructor appends and
 * each destructor removes, so CreationOrder and Find see only forms that still exist.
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
