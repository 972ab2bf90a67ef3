#pragma once
// Every window of the system: created once at start-up, hidden, and shown or
// hidden from then on.  Closing one only hides it.
#include <QList>
#include <QWidget>

class VktForm : public QWidget {
    Q_OBJECT
public:
    explicit VktForm(const QString &caption, QWidget *parent = nullptr);

    // Every window in the order it was created.
    static const QList<VktForm *> &CreationOrder();
};
