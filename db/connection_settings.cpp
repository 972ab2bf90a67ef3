/*
 * Applies DbConnectParams to a Qt SQL connection: server, login and an 8-second connect timeout
 * for the DbKind::Mssql kind, otherwise a database file with a busy timeout.
 */
#include "connection_settings.h"

#include "log_write_batching.h"

namespace vkt
{

void SetConnectParams(QSqlDatabase &db, const DbConnectParams &params)
{
    if (params.kind == DbKind::Mssql) {
        db.setHostName(params.host);
        db.setPort(params.port);
        db.setDatabaseName(params.database);
        db.setUserName(params.user);
        db.setPassword(params.password);
        db.setConnectOptions(QStringLiteral("connect_timeout=8"));
    } else {
        // Called every time a file connection is set up, before it is named.
        InstallLogWriteBatching();
        db.setDatabaseName(params.file);
        // A locked database makes SQLite wait up to kBusyWaitMs before the statement fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(DbGateway::kBusyWaitMs));
    }
}

} // namespace vkt
