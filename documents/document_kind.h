#pragma once
// The two kinds of saved document lines the detail query windows work on,
// and the guard that keeps them from changing rows a peer push is sending.
#include <QString>

namespace vkt {

enum class DocumentKind { Inbound, Outbound };

// The peer-push window's state text while it sends this kind: "2" inbound,
// "3" outbound.
QString SyncModeOf(DocumentKind kind);

// While the push of the kind runs ("正在同步入库数据" / "正在同步出库数据"),
// else empty: the caller shows the text and does nothing else.
QString BusyMessage(DocumentKind kind, const QString &syncMode);

} // namespace vkt
