#pragma once
// An editor's save of a master row (product, customer, warehouse) while
// terminals may upload the same row: the save starts from what is stored,
// not from what the editor opened with.  Only the columns the user changed
// are written; a changed column that someone else changed meanwhile (to
// another value) refuses the save, and so does a row that is gone.
#include <QList>
#include <QString>
#include <QVariant>

namespace vkt
{

class DbGateway;

struct EditedColumn {
    QString column;
    QString shown;  // the text the editor opened with
    QVariant typed; // the value the save writes
    bool figure = false;
};

extern const QString kStoredRowChanged; // "数据已被修改，请重新查询"

// The width of a VARCHAR column in characters (0: unbounded), and the first
// of texts (in columns' order) longer than its column, -1 when all fit: such
// a text is refused, never cut (PostgreSQL refuses it, SQLite would keep it).
int ColumnWidth(const QString &table, const QString &column);
int FirstTooLong(const QString &table, const QStringList &columns, const QStringList &texts);
// "<name> 超过N个字，不能保存！"
QString TooLongText(const QString &name, int width);

enum class EditedRowOutcome { Written, Stale, Failed };
struct EditedRowResult {
    EditedRowOutcome outcome = EditedRowOutcome::Failed;
    QString error;
    int written = 0; // columns written
};

// Inside the caller's transaction: reads the rows of key locked, compares,
// and updates the changed columns of every row of that key.
EditedRowResult UpdateEditedColumns(DbGateway &db, const QString &table, const QString &keyColumn, const QVariant &key,
                                    const QList<EditedColumn> &columns);
// The same check without the write, for a row that is replaced whole
// (deleted and inserted): *merged gets the columns' values to insert, the
// stored ones where the user changed nothing.
EditedRowResult MergeEditedColumns(DbGateway &db, const QString &table, const QString &keyColumn, const QVariant &key,
                                   const QList<EditedColumn> &columns, QVariantList *merged);

} // namespace vkt
