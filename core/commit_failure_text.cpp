/*
 * Gives the message for a COMMIT whose outcome the server could not report, and runs a single
 * statement in its own transaction. The result says whether the write was done, failed or has an
 * unknown outcome.
 */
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

SingleWrite RunSingleWrite(DbGateway &db, const QString &sql, const QVariantList &values, QString *error)
{
    const auto fail = [&](const QString &text, SingleWrite outcome) {
        if (error)
            *error = text;
        return outcome;
    };
    DbTransaction tx(db);
    if (!tx.Active())
        return fail(db.LastErrorText(), SingleWrite::Failed);
    DbResult r = db.Exec(sql, values);
    if (!r.Ok())
        return fail(r.errorText, SingleWrite::Failed);
    // A failed COMMIT is Unknown only when the gateway says the answer was lost. Otherwise it
    // counts as Failed, with the gateway's error text.
    if (!tx.Commit())
        return fail(CommitFailedText(db, db.LastErrorText()),
                    db.LastCommitUnknown() ? SingleWrite::Unknown : SingleWrite::Failed);
    return SingleWrite::Done;
}

} // namespace vkt
