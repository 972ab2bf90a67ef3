#pragma once
#include "core/form_base_widget.h"

#include "core/shared_state.h"

// "进销存网络应用": not built yet; the window exists so the window set is whole.
// Its push state (SyncMode and the rest) is in the shared state already,
// where the list windows read their busy guard.
class TForm38 : public VktForm {
    Q_OBJECT
public:
    TForm38();

    vkt::PeerPushState &Push() { return vkt::Shared().PeerPush; }
};

extern TForm38 *Form38;
