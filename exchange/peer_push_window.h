#pragma once
#include "app/form_base_window.h"

// "进销存网络应用": not built yet; the window exists so the window set is whole.
// Its push state is here already: the list windows read SyncMode as their
// busy guard.
class TForm38 : public VktForm {
    Q_OBJECT
public:
    TForm38();

    // The kind of push in progress: "0" none, "1" products, "2" inbound,
    // "3" outbound, "4" stocktaking, "5" transfer lines.
    QString SyncMode = QStringLiteral("0");
    int SyncSeq = 21;  // sequence number of the record in flight
    int SyncCount = 0; // records acknowledged in this run
    // "0" while a peer lookup waits for its answer.
    QString LookupState = QStringLiteral("1");
};

extern TForm38 *Form38;
