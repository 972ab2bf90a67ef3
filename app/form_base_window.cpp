#include "form_base_window.h"

VktForm::VktForm(const QString &caption, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(caption);
}
