/*
 * Reads the first row of a background read into one BackgroundAnswer shape, either on the gateway
 * or on a read connection of its own. The beside form falls back to the gateway when a second
 * connection cannot be used or its read failed.
 */
#include "first_row_read.h"

#include "beside_wait.h"
#include "gateway.h"

#include <QSqlQuery>

namespace vkt
{

BackgroundAnswer ReadFirstRow(DbGateway &db, const BackgroundRead &read)
{
    BackgroundAnswer a;
    DbResult r = db.Exec(read.sql, read.values);
    a.ok = r.Ok();
    a.error = r.errorText;
    if (a.ok && r.Next()) {
        a.hasRow = true;
        a.row = r.query.record();
    }
    return a;
}

BackgroundAnswer ReadFirstRow(const DbConnectParams &params, const BackgroundRead &read)
{
    BackgroundAnswer a;
    a.ok = ReadEveryRow(
        params, read,
        [&](const QSqlQuery &q) {
            a.hasRow = true;
            a.row = q.record();
            // Returning false stops ReadEveryRow after the first row.
            return false;
        },
        &a.error);
    return a;
}

BackgroundAnswer ReadFirstRowBeside(DbGateway &db, const BackgroundRead &read)
{
    if (db.IsOpen() && !db.InTransaction() && BackgroundReader::CanReadBeside(db.Params())) {
        const DbConnectParams params = db.Params();
        BackgroundAnswer a;
        RunBesideEventLoop([&] { a = ReadFirstRow(params, read); }, QEventLoop::ExcludeUserInputEvents);
        // A failed read beside is not returned: the read runs again on the gateway, and the
        // gateway's error text is the one reported.
        if (a.ok)
            return a;
    }
    return ReadFirstRow(db, read);
}

} // namespace vkt
