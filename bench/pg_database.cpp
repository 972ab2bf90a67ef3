/*
 * Sets up a benchmark's own PostgreSQL database. Both public functions pass the server spec to
 * Make, which connects to the spec's DB, drops the target name, creates it from a template, and
 * fills the connection params.
 */
#include "pg_database.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace vkt::bench {

namespace {

bool Make(const QString &server, const QString &from, const QString &name, DbConnectParams *params, QString *error)
{
    // Fields are HOST:PORT:DB:USER[:PASSWORD]. A missing field reads as empty, so a spec with no
    // password gives an empty password, and a non-numeric port gives 0.
    const QStringList parts = server.split(QLatin1Char(':'));
    DbConnectParams p;
    p.kind = DbKind::Mssql;
    p.host = parts.value(0);
    p.port = parts.value(1).toInt();
    p.user = parts.value(3);
    p.password = parts.value(4);
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench_admin"));
        admin.setHostName(p.host);
        admin.setPort(p.port);
        admin.setUserName(p.user);
        admin.setPassword(p.password);
        admin.setDatabaseName(parts.value(2));
        if (!admin.open()) {
            *error = admin.lastError().text();
            return false;
        }
        QSqlQuery q(admin);
        // Dropping first lets each run reuse the same name. The drop's result is not checked; the
        // CREATE below reports any error.
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + name);
        // UTF-8 whatever the server's default: the names and texts are Chinese.
        if (!q.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE %2")
                        .arg(name, from.isEmpty() ? QStringLiteral("template0") : from))) {
            *error = q.lastError().text();
            return false;
        }
        admin.close();
    }
    // Done after the block, so the admin handle and its query are destroyed before the connection
    // is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("bench_admin"));
    p.database = name;
    *params = p;
    return true;
}

} // namespace

bool MakePgDatabase(const QString &server, const QString &name, DbConnectParams *params, QString *error)
{
    return Make(server, QString(), name, params, error);
}

bool CopyPgDatabase(const QString &server, const QString &from, const QString &name, DbConnectParams *params,
                    QString *error)
{
    return Make(server, from, name, params, error);
}

} // namespace vkt::bench
