#pragma once
// Every window of the system: created once at start-up, hidden, and shown or
// hidden from then on.  Closing one only hides it.
#include <QList>
#include <QWidget>

class VktForm : public QWidget {
    Q_OBJECT
public:
    explicit VktForm(const QString &caption, QWidget *parent = nullptr);
    ~VktForm() override;

    // Every window in the order it was created.
    static const QList<VktForm *> &CreationOrder();
    // The window of that class, found without including its header (a
    // chooser writing into its caller, a list opening its editor); null
    // when it is not built.
    static VktForm *Find(const char *className);
    // A control of that window by object name; null when either is missing.
    template <typename T> static T *FindControl(const char *className, const char *objectName)
    {
        VktForm *form = Find(className);
        return form ? form->findChild<T *>(QString::fromUtf8(objectName)) : nullptr;
    }

    // A dialog closes on Escape: a window shown modally, a tool window, or
    // one of fixed size.  The login and the main window say no: closing them
    // ends the program.
    bool IsDialog() const;
    void SetClosesOnEscape(bool closes) { closesOnEscape_ = closes; }

    // Where a window opens each time it is shown: centred on the main
    // window (on the screen while that is not up), kept on the screen; by
    // the program itself, so it looks the same with or without a window
    // manager.  The login and the main window place themselves.
    void SetPlacedByOwner(bool placed) { placedByOwner_ = placed; }
    // The place of a window of that size: its frame centred on the main
    // window's frame, within the screen's work area.
    static QPoint CentredOnMainWindow(const QWidget *window);

    void setVisible(bool visible) override;

    // A clearing or a restore replaced what the tables hold: a list shows
    // the rows they hold now, its count with them, or says it must be
    // searched again.  Called on every window, shown or not.
    virtual void TablesReplaced() {}

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool closesOnEscape_ = true;
    bool placedByOwner_ = false;
};
