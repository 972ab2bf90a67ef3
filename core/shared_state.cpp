/*
 * Holds the program's single SharedState, made on first use, and gives each push kind its busy
 * text.
 */
#include "shared_state.h"

namespace vkt
{

QString PeerPushState::BusyText(const QString &kind) const
{
    static const QStringList texts = {QStringLiteral("正在同步基本资料"), QStringLiteral("正在同步入库数据"),
                                      QStringLiteral("正在同步出库数据"), QStringLiteral("正在同步盘点数据"),
                                      QStringLiteral("正在同步移库数据")};
    bool ok = false;
    const int k = kind.toInt(&ok);
    // A text comes only for "1".."5" equal to the running SyncMode: with SyncMode "3",
    // BusyText("3") gives the third text, and BusyText("2") gives an empty string.
    if (!ok || k < 1 || k > int(texts.size()) || SyncMode != kind)
        return QString();
    return texts.at(k - 1);
}

SharedState &Shared()
{
    static SharedState state;
    return state;
}

} // namespace vkt
