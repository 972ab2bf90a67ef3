#pragma once
// The benchmarks' --pg HOST:PORT:DB:USER[:PASSWORD]: a database of their own
// on that server, dropped and made anew through a connection to DB.
#include "db/gateway.h"

#include <QString>

namespace vkt::bench {

// Fills *params for the database name on the server HOST:PORT:DB:USER[:PASSWORD] names, after
// dropping and creating it.  name is a plain lower-case SQL name.
bool MakePgDatabase(const QString &server, const QString &name, DbConnectParams *params, QString *error);
// The same, the new database a copy of the database from (nobody else may be
// connected to it meanwhile).
bool CopyPgDatabase(const QString &server, const QString &from, const QString &name, DbConnectParams *params,
                    QString *error);

} // namespace vkt::bench
