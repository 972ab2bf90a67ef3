#pragma once
#include "app/comm_log.h"
#include "app/form_base_window.h"

// The main window: function menu, communication log, serial printer port.
class TForm2 : public VktForm {
    Q_OBJECT
public:
    TForm2();

    vkt::CommLog *REVLIST = nullptr; // the communication log, shared with the session
};

extern TForm2 *Form2;
