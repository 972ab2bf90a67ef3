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
};

const QVector<TableDef> &SchemaTables();
const TableDef *FindTable(const QString &name);
const QVector<IndexDef> &SchemaIndexes();

QString ColumnSql(const SqlDialect &d, const ColumnDef &c);
QString CreateTableSql(const SqlDialect &d, const TableDef &t);
QString CreateIndexSql(const IndexDef &i);

// Creates every table and index of an empty database, the warehouse "CK001"
// and the super account "01" with the hash of superPassword.  One transaction.
bool CreateFreshSchema(DbGateway &db, const QString &superPassword, QString *error = nullptr);
// Creates the indexes that are missing; a unique index that the rows violate
// is reported and skipped.  Returns the names created.
QStringList EnsureIndexes(DbGateway &db);

// The setting that holds the initial password of the super account.
inline const char *kSuperPasswordKey = "SuperInitPassword";
inline const char *kSuperPasswordDefault = "604827";

} // namespace vkt
