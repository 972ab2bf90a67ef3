#pragma once
// The tables, written once as data; both CREATE forms come from here.
#include "gateway.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace vkt {

struct ColumnDef {
    enum Type { Key, Text, Real, VarChar, Int };
    QString name;
    Type type = Text;
    int size = 0;        // VarChar only
    bool notNull = false;
};

struct TableDef {
    QString name;
    QVector<ColumnDef> columns;
    bool createdByUpgrade = false; // KH, STORE, CACHE
};

struct IndexDef {
    QString name;
    QString table;
    QStringList columns;
    bool unique = false;
    bool fileOnly = false;   // on the database file (SQLite) only
    bool serverOnly = false; // on PostgreSQL only
};

const QVector<TableDef> &SchemaTables();
const TableDef *FindTable(const QString &name);
const QVector<IndexDef> &SchemaIndexes();
// The indexes a database of kind has.
QVector<IndexDef> SchemaIndexes(DbKind kind);

// A name in double quotes, as both kinds take it (a blank or a keyword in a
// name read from an older file is harmless then).
QString QuotedName(QString name);

QString ColumnSql(const SqlDialect &d, const ColumnDef &c);
QString CreateTableSql(const SqlDialect &d, const TableDef &t);
QString CreateIndexSql(const IndexDef &i);

// Creates every table and index of an empty database, the warehouse "CK001"
// and the super account "01" with the hash of superPassword.  One transaction.
bool CreateFreshSchema(DbGateway &db, const QString &superPassword, QString *error = nullptr);
// Adds the super account "01" with the hash of the password and no name.
DbResult InsertSuperAccount(DbGateway &db, const QString &superPassword);
// The same for a database that holds no table at all (a new PostgreSQL
// database), else nothing; *created tells which.  Under a lock, so that two
// servers that start on one new database at once create it once.
bool CreateSchemaIfEmpty(DbGateway &db, const QString &superPassword, bool *created, QString *error = nullptr);
// Creates the indexes that are missing.  Before a unique index of KC, PDTJ or
// XSTJ goes on, the rows that share its key are merged into one (their running
// totals summed), in one transaction.  Such an index that still cannot be made
// is named, with the reason, in *failed; the postings' upserts need it.
// Returns the names created.
QStringList EnsureIndexes(DbGateway &db, QStringList *failed = nullptr);

// Takes the bound off every text column that still has one, where the kind
// enforces it (PostgreSQL databases made before text columns were unbounded),
// each column in a statement of its own.  Returns the columns widened; those
// that could not be are named, with the reason, in *failed.
QStringList WidenTextColumns(DbGateway &db, QStringList *failed = nullptr);

// The setting that holds the initial password of the super account.
inline const char *kSuperPasswordKey = "SuperInitPassword";
inline const char *kSuperPasswordDefault = "604827";

} // namespace vkt
