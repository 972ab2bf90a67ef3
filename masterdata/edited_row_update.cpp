/*
 * Saves an edited master row against what is stored now, not against what the editor opened with.
 * CheckStored reads every row of the key with the dialect's lock clause. It refuses with Stale
 * when a column the user changed now holds a third value written by someone else, or when no row
 * exists. UpdateEditedColumns then sends one UPDATE holding only the changed columns.
 * MergeEditedColumns instead hands back a full value list for a delete and insert, taking stored
 * values for the untouched columns. The width checks only read the schema definitions and never
 * the database.
 */
#include "edited_row_update.h"

#include "core/number_format.h"
#include "db/gateway.h"
#include "db/schema.h"

namespace vkt
{

const QString kStoredRowChanged = QStringLiteral("数据已被修改，请重新查询");

// Only a VARCHAR column of a known table has a width. An unknown table, an unknown column or any
// other type gives 0, which FirstTooLong treats as unbounded.
int ColumnWidth(const QString &table, const QString &column)
{
    if (const TableDef *t = FindTable(table))
        for (const ColumnDef &c : t->columns)
            if (c.name == column && c.type == ColumnDef::VarChar)
                return c.size;
    return 0;
}

int FirstTooLong(const QString &table, const QStringList &columns, const QStringList &texts)
{
    for (int i = 0; i < columns.size() && i < texts.size(); ++i) {
        const int width = ColumnWidth(table, columns.at(i));
        // Length is counted in code points through toUcs4, so a surrogate pair counts once. For
        // example, a width of 10 takes ten Chinese characters.
        if (width > 0 && texts.at(i).toUcs4().size() > width)
            return i;
    }
    return -1;
}

QString TooLongText(const QString &name, int width)
{
    return QStringLiteral("%1 超过%2个字，不能保存！").arg(name).arg(width);
}

namespace
{
// Figure columns compare through SameFigure. Text compares after trimming, so only adding or
// removing spaces at the ends is not a change.
bool Changed(const EditedColumn &c)
{
    if (c.figure)
        return !SameFigure(c.typed, c.shown);
    return c.typed.toString().trimmed() != c.shown.trimmed();
}

bool Same(const QVariant &stored, const QString &text, bool figure)
{
    return figure ? SameFigure(stored, text) : VariantText(stored).trimmed() == text.trimmed();
}

// The read and the check of both forms; *first: the first stored row.
EditedRowResult CheckStored(DbGateway &db, const QString &table, const QString &keyColumn, const QVariant &key,
                            const QList<EditedColumn> &columns, QVariantList *first)
{
    EditedRowResult result;
    QStringList names;
    for (const EditedColumn &c : columns)
        names << c.column;
    DbResult stored = db.Exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                      .arg(names.join(QStringLiteral(", ")), table, keyColumn) +
                                  db.Dialect().ForUpdate(),
                              {key});
    if (!stored.Ok()) {
        result.error = stored.errorText;
        return result;
    }
    bool any = false;
    // Every row of the key is checked, not just one. The first row alone fills *first, because any
    // turns true after that row.
    while (stored.Next()) {
        for (int i = 0; i < columns.size(); ++i) {
            const EditedColumn &c = columns.at(i);
            const QVariant now = stored.Value(i);
            if (!any && first)
                *first << now;
            // Someone else's change to a column the user left stays; one to
            // a column the user changed too is a conflict, unless both wrote the same.
            if (Changed(c) && !Same(now, c.shown, c.figure) &&
                !Same(now, c.figure ? FormatGeneral(c.typed.toDouble()) : c.typed.toString(), c.figure)) {
                // The third comparison lets the save through when the other writer stored exactly
                // what the user typed. A figure is first formatted with FormatGeneral so both
                // sides compare alike.
                result.outcome = EditedRowOutcome::Stale;
                return result;
            }
        }
        any = true;
    }
    // Frees the SELECT's result before the write that follows on the same connection.
    stored.query.finish();
    // No row read means the row is gone. This is reported as Stale, the same as a conflict.
    result.outcome = any ? EditedRowOutcome::Written : EditedRowOutcome::Stale;
    return result;
}

// An emptied text is stored empty, not NULL, as the editors always did.
QVariant Stored(const QVariant &typed)
{
    // Only a null QString becomes an empty string. Other types and non-null empty strings pass
    // through unchanged.
    const bool emptyText = typed.typeId() == QMetaType::QString && typed.toString().isNull();
    return emptyText ? QVariant(QStringLiteral("")) : typed;
}
} // namespace

EditedRowResult UpdateEditedColumns(DbGateway &db, const QString &table, const QString &keyColumn, const QVariant &key,
                                    const QList<EditedColumn> &columns)
{
    EditedRowResult result = CheckStored(db, table, keyColumn, key, columns, nullptr);
    if (result.outcome != EditedRowOutcome::Written)
        return result;
    QStringList set;
    QVariantList values;
    for (const EditedColumn &c : columns) {
        if (!Changed(c))
            continue;
        set << c.column + QStringLiteral(" = ?");
        values << Stored(c.typed);
    }
    // When nothing changed, the result is Written with written 0 and no UPDATE is sent.
    if (set.isEmpty())
        return result;
    values << key;
    DbResult r = db.Exec(
        QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?").arg(table, set.join(QStringLiteral(", ")), keyColumn), values);
    if (!r.Ok()) {
        result.outcome = EditedRowOutcome::Failed;
        result.error = r.errorText;
        return result;
    }
    // written counts the columns set, not rows. The UPDATE touches every row of the key.
    result.written = int(set.size());
    return result;
}

EditedRowResult MergeEditedColumns(DbGateway &db, const QString &table, const QString &keyColumn, const QVariant &key,
                                   const QList<EditedColumn> &columns, QVariantList *merged)
{
    QVariantList first;
    EditedRowResult result = CheckStored(db, table, keyColumn, key, columns, &first);
    if (result.outcome != EditedRowOutcome::Written)
        return result;
    // merged must not be null. It is cleared only after the check passes, so a Stale or failed
    // check leaves the caller's list untouched.
    merged->clear();
    for (int i = 0; i < columns.size(); ++i) {
        const bool changed = Changed(columns.at(i));
        *merged << (changed ? Stored(columns.at(i).typed) : first.value(i));
        result.written += changed ? 1 : 0;
    }
    return result;
}

} // namespace vkt
