/*
 * Begins and ends the read-only transaction that holds figures read together to one snapshot,
 * through DbReadSnapshot on the gateway or the free functions on a read connection.
 */
#include "read_snapshot.h"

#include <QSqlQuery>

namespace vkt
{

namespace
{
std::function<void()> g_betweenReadsHook;
} // namespace

DbReadSnapshot::DbReadSnapshot(DbGateway &db) : db_(db)
{
    if (db_.IsOpen() && !db_.InTransaction())
        active_ = db_.Exec(db_.Dialect().BeginReadSnapshot()).Ok();
}

void DbReadSnapshot::End(bool readsOk)
{
    // Clearing active_ here makes End run once, so the destructor's End(false) after an End(true)
    // does nothing.
    if (!std::exchange(active_, false))
        return;
    // A refused COMMIT is followed by ROLLBACK too, so no transaction stays open.
    if (!readsOk || !db_.Exec(QStringLiteral("COMMIT")).Ok())
        db_.Exec(QStringLiteral("ROLLBACK"));
}

bool BeginReadSnapshot(QSqlDatabase &db, const SqlDialect &dialect)
{
    QSqlQuery q(db);
    return q.exec(dialect.BeginReadSnapshot());
}

void EndReadSnapshot(QSqlDatabase &db, bool readsOk)
{
    QSqlQuery q(db);
    if (!readsOk || !q.exec(QStringLiteral("COMMIT")))
        q.exec(QStringLiteral("ROLLBACK"));
}

void SetBetweenSnapshotReadsHook(std::function<void()> hook)
{
    g_betweenReadsHook = std::move(hook);
}

void BetweenSnapshotReads()
{
    if (g_betweenReadsHook)
        g_betweenReadsHook();
}

} // namespace vkt
