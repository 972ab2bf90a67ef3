/*
 * Holds the window-free warehouse logic: building the search statement, checking names and
 * addresses, and saving and deleting STORE rows. SaveWarehouse validates first, then inside one
 * transaction locks the names involved, checks the super account for edits, and either updates the
 * edited columns or inserts after a duplicate check. Every failure after the transaction starts
 * returns before Commit is reached. DeleteWarehouse maps RunSingleWrite's three results onto its
 * own outcomes.
 */
#include "warehouse_store.h"

#include "core/commit_failure_text.h"
#include "db/gateway.h"
#include "db/key_locks.h"
#include "db/statement_builder.h"
#include "masterdata/edited_row_update.h"

namespace vkt
{

WarehouseQuery WarehouseSearch(const SqlDialect &dialect, const QString &storeText, const QString &otherText)
{
    // Each non-blank box adds one Contains condition on its trimmed text; for example storeText "
    // A " with an empty otherText gives a single condition on 仓库 for "A".
    StatementBuilder b(dialect);
    if (!storeText.trimmed().isEmpty())
        b.Contains(QStringLiteral("仓库"), storeText.trimmed());
    if (!otherText.trimmed().isEmpty())
        b.Contains(QStringLiteral("地址"), otherText.trimmed());
    // The ORDER BY is appended after Statement has built the SELECT with its conditions.
    return {b.Statement(QStringLiteral("SELECT * FROM STORE")) + QStringLiteral(" ORDER BY 编号"), b.Values()};
}

namespace
{
bool HasNameKey(const QString &text)
{
    // Comma, hyphen and vertical bar are the three characters a name may not contain.
    return text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('-')) || text.contains(QLatin1Char('|'));
}
} // namespace

QString DropNameKeys(const QString &typed)
{
    QString out = typed;
    // Removes every occurrence of the three, so "A-B,C|" becomes "ABC".
    out.remove(QLatin1Char(',')).remove(QLatin1Char('-')).remove(QLatin1Char('|'));
    return out;
}

QString WarehouseNameProblem(const QString &name)
{
    // Checked on the trimmed name; an empty name gives no problem here, since SaveWarehouse tests
    // for emptiness separately.
    return HasNameKey(name.trimmed()) ? QStringLiteral("输入的仓库名称不能出现 , - | 这三个符号") : QString();
}

QString WarehouseAddressProblem(const QString &address)
{
    // Only a comma is refused in an address; hyphen and bar are allowed.
    return address.trimmed().contains(QLatin1Char(',')) ? QStringLiteral("输入的地址不能出现 ,号") : QString();
}

WarehouseSaveResult SaveWarehouse(DbGateway &db, const QString &employee, const QString &nameTyped,
                                  const QString &addressTyped, const QString &id, const QStringList &shown)
{
    using O = WarehouseSaveOutcome;
    const QString name = nameTyped.trimmed();
    if (name.isEmpty())
        return {O::EmptyName, QStringLiteral("仓库 不能为空！")};
    // Checks run in the order empty name, bad name, bad address, length, so only the first problem
    // found is reported.
    if (const QString p = WarehouseNameProblem(name); !p.isEmpty())
        return {O::BadName, p};
    if (const QString p = WarehouseAddressProblem(addressTyped); !p.isEmpty())
        return {O::BadAddress, p};
    // A blank address is stored as one space: the list shows such a
    // warehouse as one without address.
    const QString address = addressTyped.trimmed().isEmpty() ? QStringLiteral(" ") : addressTyped.trimmed();
    const QStringList columns{QStringLiteral("仓库"), QStringLiteral("地址")};
    // FirstTooLong gives the index of the first value too long for its STORE column, or a negative
    // number; index 0 means the name, 1 the address.
    if (const int f = FirstTooLong(QStringLiteral("STORE"), columns, {name, address}); f >= 0)
        return {f == 0 ? O::BadName : O::BadAddress,
                TooLongText(columns.at(f), ColumnWidth(QStringLiteral("STORE"), columns.at(f)))};
    const WarehouseSaveResult failed{O::Failed, QStringLiteral(" 发生错误，保存失败！")};

    // All validation happens before the transaction opens, so refused input never reaches the
    // database.
    DbTransaction tx(db);
    if (!tx.Active())
        return failed;
    // 仓库 has no unique index: a terminal's upload of the name saved (or of
    // the one an edit renames) waits for this transaction, or this one for it.
    QStringList names{name};
    // When an edit renames, both the new and the old name are locked; renaming "A" to "B" locks
    // ["B", "A"], while an unchanged name or a new warehouse locks one name.
    if (!shown.isEmpty() && shown.at(0).trimmed() != name)
        names << shown.at(0).trimmed();
    if (!LockRowKeys(db, QStringLiteral("STORE"), names).Ok())
        return failed;
    if (!id.trimmed().isEmpty()) {
        // The rights check sits inside the transaction after the lock; returning here never
        // reaches Commit.
        if (!IsSuperAccount(employee))
            return {O::Refused, kNoEditRight};
        bool ok = false;
        const qint64 key = id.trimmed().toLongLong(&ok);
        // A hidden Id that is not a number counts as a failed save.
        if (!ok)
            return failed;
        // With exactly two shown values the update compares against what the editor opened; with
        // any other count the row is overwritten unconditionally.
        if (shown.size() == 2) {
            // A terminal's upload may have changed the address since the editor opened it.
            const EditedRowResult r = UpdateEditedColumns(db, QStringLiteral("STORE"), QStringLiteral("编号"), key,
                                                          {{columns.at(0), shown.at(0), name},
                                                           {columns.at(1), shown.at(1), address}});
            if (r.outcome == EditedRowOutcome::Stale)
                return {O::Changed, kStoredRowChanged};
            if (r.outcome != EditedRowOutcome::Written)
                return failed;
        } else {
            DbResult r =
                db.Exec(QStringLiteral("UPDATE STORE SET 仓库 = ?, 地址 = ? WHERE 编号 = ?"), {name, address, key});
            if (!r.Ok())
                return failed;
        }
    } else {
        // Exact match on the trimmed name, run after the lock so a concurrent save of the same
        // name waits instead of slipping past this check.
        DbResult dup = db.Exec(QStringLiteral("SELECT 仓库 FROM STORE WHERE 仓库 = ?"), {name});
        if (!dup.Ok())
            return failed;
        if (dup.Next())
            return {O::Duplicate, QStringLiteral("仓库 ") + nameTyped + QStringLiteral(" 已存在，请重新输入！")};
        DbResult r = db.Exec(QStringLiteral("INSERT INTO STORE(仓库,地址) VALUES(?,?)"), {name, address});
        if (!r.Ok())
            return failed;
    }
    // A failed commit gets its text from CommitFailedText, built on the generic failure message.
    if (!tx.Commit())
        return {O::Failed, CommitFailedText(db, failed.message)};
    return {O::Saved, QStringLiteral(" 保存成功！")};
}

WarehouseDeleteOutcome DeleteWarehouse(DbGateway &db, const QString &employee, qint64 id, QString *error)
{
    // The rights check comes before the key check, so a non-super user gets Refused even for key
    // 0.
    if (!IsSuperAccount(employee))
        return WarehouseDeleteOutcome::Refused;
    if (id <= 0)
        return WarehouseDeleteOutcome::NoRow;
    // SingleWrite::Failed breaks out of the switch to the final Failed return.
    switch (RunSingleWrite(db, QStringLiteral("DELETE FROM STORE WHERE 编号 = ?"), {id}, error)) {
    case SingleWrite::Done:
        return WarehouseDeleteOutcome::Deleted;
    case SingleWrite::Unknown:
        return WarehouseDeleteOutcome::Unknown;
    case SingleWrite::Failed:
        break;
    }
    return WarehouseDeleteOutcome::Failed;
}

} // namespace vkt
