/*
 * Writes product, customer and warehouse records uploaded by terminals into JBZL, KH and STORE.
 * Each write opens a DbTransaction, locks the record's key with LockRowKeys, checks whether a row
 * with that key exists, then updates it or inserts a new one and commits. A failed statement
 * returns Failed with that statement's error text, before any commit. Customer and warehouse texts
 * are split into fields by CommaFields, and both go through ReplaceByKey; products arrive already
 * split.
 */
#include "master_data_upload.h"

#include "core/barcode_cut.h"
#include "core/session.h"
#include "db/key_locks.h"
#include "documents/quantity_rules.h"
#include "terminal/upload_record.h"

namespace vkt {

namespace {

// A price text read as a number; a text that is none becomes 0 with a log line.
double PriceValue(LoginSession &s, int field, const QString &text)
{
    double v = 0;
    if (ReadFigure(text, &v))
        return v;
    s.Log().Add(QStringLiteral("提示|%1 %2 不是纯数值,已自动改为 0").arg(s.Caption(field), text));
    s.Log().ScrollToEnd();
    return 0;
}

QStringList CommaFields(bool base64, const QString &text, int count)
{
    const QStringList raw = (text + QLatin1Char(',')).split(QLatin1Char(','));
    QStringList out;
    // Fields beyond what the text holds come back empty: with count 12 and the text "A,B", the
    // list is "A", "B" and ten empty strings, so callers may index up to count - 1 without a
    // check.
    for (int i = 0; i < count; ++i) {
        QString v = i < raw.size() ? TrimControl(raw.at(i)) : QString();
        QString d;
        // When Base64Decode fails, the field keeps the text as it was sent.
        if (base64 && Base64Decode(v, &d))
            v = d;
        out << v;
    }
    return out;
}

MasterDataResult Fail(const DbResult &r)
{
    return {MasterDataResult::Failed, r.errorText};
}

// INSERT INTO table (columns) VALUES (?, ...) with the values bound.
DbResult InsertRow(DbGateway &db, const QString &table, const QStringList &columns, const QVariantList &values)
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return db.Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                       .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                   values);
}

} // namespace

MasterDataResult ApplyProductUpload(LoginSession &s, const QStringList &values)
{
    DbGateway &db = s.Db();
    // Field numbers are 1-based; QStringList::value gives an empty string for a field the record
    // did not send.
    auto value = [&](int field) { return values.value(field - 1); };
    const QString code = value(1);
    const bool priceRight = s.PriceRight == QLatin1String("show");
    DbTransaction tx(db);
    // 条码 has no unique index: the desktop or another server creating the
    // same code waits for this check and write, or this one for theirs.
    if (DbResult held = LockRowKeys(db, QStringLiteral("JBZL"), {code}); !held.Ok())
        return Fail(held);
    // COUNT rather than a single-row lookup: the UPDATE below changes every row that carries this
    // code.
    DbResult found = db.Exec(QStringLiteral("SELECT COUNT(*) FROM JBZL WHERE 条码 = ?"), {code});
    if (!found.Ok() || !found.Next())
        return Fail(found);
    const QStringList &cols = ProductColumns();
    QStringList assignments;
    QVariantList binds;
    if (found.Value(0).toInt() > 0) {
        for (int field = 2; field <= 11; ++field) {
            const QString v = value(field);
            // An empty value leaves its column as it is, so a terminal can send only the fields it
            // changes.
            if (v.isEmpty())
                continue;
            if (field == 6 && !priceRight)
                continue;
            assignments << cols.at(field - 1) + QStringLiteral(" = ?");
            // Fields 6 and 7 are prices, bound as numbers; a text that is not a number is stored
            // as 0 and logged.
            if (field == 6 || field == 7)
                binds << PriceValue(s, field, v);
            else
                binds << (field == 3 ? TrimControl(v) : v);
        }
        if (assignments.isEmpty()) {
            // Committed rather than left open, so the transaction holding the key lock is ended
            // before returning.
            tx.Commit(); // only a read: nothing to undo
            return {MasterDataResult::NothingToWrite, QString()};
        }
        binds << code;
        DbResult r = db.Exec(QStringLiteral("UPDATE JBZL SET %1 WHERE 条码 = ?").arg(assignments.join(QStringLiteral(", "))),
                             binds);
        if (!r.Ok())
            return Fail(r);
    } else {
        // Column 0 is the code. The other columns follow in field order, except the purchase
        // price, which is left out without PriceRight.
        QStringList names{cols.at(0)};
        binds << code;
        for (int field = 2; field <= 11; ++field) {
            const QString v = value(field);
            if (field == 6) {
                if (!priceRight)
                    continue; // the column stays unset
                names << cols.at(5);
                binds << (v.isEmpty() ? 0.0 : PriceValue(s, 6, v));
            } else if (field == 7) {
                names << cols.at(6);
                binds << (v.isEmpty() ? 0.0 : PriceValue(s, 7, v));
            } else {
                names << cols.at(field - 1);
                // An empty text column gets three spaces, not an empty string, on insert only.
                binds << (v.isEmpty() ? QStringLiteral("   ") : v);
            }
        }
        DbResult r = InsertRow(db, QStringLiteral("JBZL"), names, binds);
        if (!r.Ok())
            return Fail(r);
    }
    if (!tx.Commit())
        return {MasterDataResult::Failed, db.LastErrorText()};
    return {};
}

namespace {

// Writes one row found by its key: the row of that key is updated (found by
// its 编号), or a new one is inserted.  One transaction.
MasterDataResult ReplaceByKey(DbGateway &db, const QString &table, const QString &keyColumn, const QStringList &columns,
                              const QStringList &values)
{
    DbTransaction tx(db);
    const QString key = values.value(columns.indexOf(keyColumn));
    // The key has no unique index: as for a product's code.
    if (DbResult held = LockRowKeys(db, table, {key}); !held.Ok())
        return Fail(held);
    DbResult found = db.Exec(QStringLiteral("SELECT 编号 FROM %1 WHERE %2 = ?").arg(table, keyColumn), {key});
    if (!found.Ok())
        return Fail(found);
    QVariantList binds;
    for (const QString &v : values)
        binds << v;
    QStringList set;
    for (const QString &c : columns)
        set << c + QStringLiteral(" = ?");
    DbResult r;
    // Only the first 编号 returned is used. If several rows share the key, one of them is updated.
    if (found.Next()) {
        // 编号 is bound after the column values, to match the trailing "?" of the WHERE clause.
        binds << found.Value(0);
        r = db.Exec(QStringLiteral("UPDATE %1 SET %2 WHERE 编号 = ?").arg(table, set.join(QStringLiteral(", "))), binds);
    } else {
        r = InsertRow(db, table, columns, binds);
    }
    if (!r.Ok())
        return Fail(r);
    if (!tx.Commit())
        return {MasterDataResult::Failed, db.LastErrorText()};
    return {};
}

} // namespace

MasterDataResult ApplyCustomerUpload(LoginSession &s, bool base64, const QString &text)
{
    const QString t = TrimControl(text);
    if (t.isEmpty())
        return {MasterDataResult::NothingToWrite, QString()};
    const QStringList f = CommaFields(base64, t, 12);
    // A customer needs its first and fourth fields (index 0 and 3); without either, nothing is
    // written and no transaction is opened.
    if (f.at(0).isEmpty() || f.at(3).isEmpty())
        return {MasterDataResult::NothingToWrite, QString()};
    return ReplaceByKey(s.Db(), QStringLiteral("KH"), QStringLiteral("客户编号"), CustomerColumns(), f);
}

MasterDataResult ApplyWarehouseUpload(LoginSession &s, bool base64, const QString &text)
{
    const QString t = TrimControl(text);
    if (t.isEmpty())
        return {MasterDataResult::NothingToWrite, QString()};
    const QStringList f = CommaFields(base64, t, 2);
    // A warehouse needs only its name; the address may be empty.
    if (f.at(0).isEmpty())
        return {MasterDataResult::NothingToWrite, QString()};
    return ReplaceByKey(s.Db(), QStringLiteral("STORE"), QStringLiteral("仓库"),
                        {QStringLiteral("仓库"), QStringLiteral("地址")}, f);
}

} // namespace vkt
