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

    // A dialog closes on Escape: a window shown modally, a tool window, or
    // one of fixed size.  The login and the main window say no: closing them
    // ends the program.
    bool IsDialog() const;
    void SetClosesOnEscape(bool closes) { closesOnEscape_ = closes; }

    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool closesOnEscape_ = true;
};
