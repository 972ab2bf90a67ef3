#include "first_row_read.h"

#include "gateway.h"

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

} // namespace vkt
