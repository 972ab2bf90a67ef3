#pragma once
// The rows of a query as text, for comparing whole tables in the document tests.
#include "core/number_format.h"
#include "db/gateway.h"

#include <QSqlRecord>
#include <QStringList>

namespace vkt::test {

// Every row as its cells joined by "|": NULL as "NULL", numbers in the
// general form; a failed query gives one "error: ..." row.
inline QStringList DumpRows(DbGateway &db, const QString &sql, const QVariantList &values = {})
{
    DbResult r = db.Exec(sql, values);
    if (!r.Ok())
        return {QStringLiteral("error: ") + r.errorText};
    QStringList rows;
    const int n = r.query.record().count();
    while (r.Next()) {
        QStringList cells;
        for (int i = 0; i < n; ++i) {
            const QVariant v = r.Value(i);
            cells << (v.isNull() ? QStringLiteral("NULL") : VariantText(v));
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace vkt::test
