#include "commit_failure_text.h"

#include "db/gateway.h"

namespace vkt
{

QString CommitUnknownText()
{
    return QStringLiteral("保存时与数据库的连接断开，不知道单据是否已保存：请先查看单据，确认没有保存后再重新保存。");
}

QString CommitFailedText(const DbGateway &db, const QString &otherwise)
{
    return db.LastCommitUnknown() ? CommitUnknownText() : otherwise;
}

} // namespace vkt
