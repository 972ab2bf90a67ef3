#pragma once
// What the windows share besides the session, held without any window: the
// printers and page kinds the print windows offer, the serial printer's port,
// and the verdict of the last password re-check.  The login window is the
// session and puts itself here when it is made; the main window fills the
// rest at its show.  A window reads this instead of another window's members,
// so only the shell in app/ knows the windows.
#include "core/serial_printer.h"

#include <QString>
#include <QStringList>

namespace vkt
{

class LoginSession;

struct SharedState {
    LoginSession *Session = nullptr;                // the login's session and its data sets
    SerialPrinter SerialPrinterHandle;              // the receipt and label printer's port
    QStringList PrinterNames;                       // the system's printers, empty until the main window's show
    QStringList PageKinds;                          // the six page kinds
    QString PasswordVerified = QStringLiteral("N"); // "Y" after a password re-check succeeded
};

// The one of this program.
SharedState &Shared();

} // namespace vkt
