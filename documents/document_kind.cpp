/*
 * Maps a document kind to the peer push's sync-mode text and reports a busy message only while
 * that mode is active.
 */
#include "document_kind.h"

namespace vkt {

QString SyncModeOf(DocumentKind kind)
{
    return kind == DocumentKind::Inbound ? QStringLiteral("2") : QStringLiteral("3");
}

QString BusyMessage(DocumentKind kind, const QString &syncMode)
{
    if (syncMode != SyncModeOf(kind))
        return QString();
    return kind == DocumentKind::Inbound ? QStringLiteral("正在同步入库数据") : QStringLiteral("正在同步出库数据");
}

} // namespace vkt
