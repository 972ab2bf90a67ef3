#pragma once
#include "app/form_base_window.h"
#include "app/session.h"

// The login window and, behind it, the session and data-access hub of the
// whole program.  Closing it ends the program.
class TForm1 : public VktForm, public vkt::LoginSession {
    Q_OBJECT
public:
    TForm1();

protected:
    void closeEvent(QCloseEvent *event) override;
};

extern TForm1 *Form1;
