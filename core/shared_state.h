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
#include <functional>

class QSqlRecord;

namespace vkt
{

class LoginSession;

// What a data window hands the peer push when its push button is pressed:
// its kind, its query, its rows and its grid and status bar.
struct PeerPushSource {
    QString mode;                   // "1" products .. "5" transfer lines
    std::function<bool()> runQuery; // re-runs the window's query with its filters; false when it failed
    // Every row of the query just run, in its order; the function returns
    // false to stop; the call false when reading failed.
    std::function<bool(const std::function<bool(const QSqlRecord &)> &)> forEachRow;
    std::function<void(bool)> setGridEnabled;
    std::function<void(const QString &)> setStatus; // panel 0 of the window's status bar
};

// The peer push window's run.  The list windows read SyncMode as their busy
// guard, so it lives here rather than on that window.
struct PeerPushState {
    // The kind of push in progress: "0" none, "1" products, "2" inbound,
    // "3" outbound, "4" stocktaking, "5" transfer lines.
    QString SyncMode = QStringLiteral("0");
    int SyncSeq = 21;  // sequence number of the record in flight (21 for the first)
    int SyncCount = 0; // records acknowledged in this run
    QString LookupState = QStringLiteral("1"); // "0" while a peer lookup waits for its answer

    // The busy text of a window guarding the kind ("1".."5") while a push
    // of that kind runs; empty when it may go on.
    QString BusyText(const QString &kind) const;

    // StartPeerSync, set by the push window: a data window's push button calls it.
    std::function<void(const PeerPushSource &)> Start;
};

struct SharedState {
    LoginSession *Session = nullptr;                // the login's session and its data sets
    SerialPrinter SerialPrinterHandle;              // the receipt and label printer's port
    QStringList PrinterNames;                       // the system's printers, empty until the main window's show
    QStringList PageKinds;                          // the six page kinds
    QString PasswordVerified = QStringLiteral("N"); // "Y" after a password re-check succeeded
    PeerPushState PeerPush;
};

// The one of this program.
SharedState &Shared();

} // namespace vkt
