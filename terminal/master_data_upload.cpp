#include "master_data_upload.h"

#include "app/barcode_cut.h"
#include "app/number_format.h"
#include "app/session.h"
#include "terminal/upload_record.h"

namespace vkt {

namespace {

// A price text read as a number; a text that is none becomes 0 with a log line.
double PriceValue(LoginSession &s, int field, const QString &text)
{
    double v = 0;
    if (ParseNumber(text, &v))
        return v;
    s.Log().Add(QStringLiteral("提示|%1 %2 不是纯数值,已自动改为 0").arg(s.Caption(field), text));
    s.Log().ScrollToEnd();
    return 0;
}

QStringList CommaFields(bool base64, const QString &text, int count)
{
    const QStringList raw = (text + QLatin1Char(',')).split(QLatin1Char(','));
    QStringList out;
    for (int i = 0; i < count; ++i) {
        QString v = i < raw.size() ? TrimControl(raw.at(i)) : QString();
        QString d;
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

} // namespace

MasterDataResult ApplyProductUpload(LoginSession &s, const QStringList &values)
{
    DbGateway &db = s.Db();
    auto value = [&](int field) { return values.value(field - 1); };
    const QString code = value(1);
    const bool priceRight = s.PriceRight == QLatin1String("show");
    DbTransaction tx(db);
    DbResult found = db.Exec(QStringLiteral("SELECT COUNT(*) FROM JBZL WHERE 条码 = ?"), {code});
    if (!found.Ok() || !found.Next())
        return Fail(found);
    const QStringList &cols = ProductColumns();
    QStringList assignments;
    QVariantList binds;
    if (found.Value(0).toInt() > 0) {
        for (int field = 2; field <= 11; ++field) {
            const QString v = value(field);
            if (v.isEmpty())
                continue;
            if (field == 6 && !priceRight)
                continue;
            assignments << cols.at(field - 1) + QStringLiteral(" = ?");
            if (field == 6 || field == 7)
                binds << PriceValue(s, field, v);
            else
                binds << (field == 3 ? TrimControl(v) : v);
        }
        if (assignments.isEmpty()) {
            tx.Commit(); // only a read: nothing to undo
            return {MasterDataResult::NothingToWrite, QString()};
        }
        binds << code;
        DbResult r = db.Exec(QStringLiteral("UPDATE JBZL SET %1 WHERE 条码 = ?").arg(assignments.join(QStringLiteral(", "))),
                             binds);
        if (!r.Ok())
            return Fail(r);
    } else {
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
                binds << (v.isEmpty() ? QStringLiteral("   ") : v);
            }
        }
        QStringList marks;
        for (int i = 0; i < names.size(); ++i)
            marks << QStringLiteral("?");
        DbResult r = db.Exec(QStringLiteral("INSERT INTO JBZL (%1) VALUES (%2)")
                                 .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                             binds);
        if (!r.Ok())
            return Fail(r);
    }
    if (!tx.Commit())
        return {MasterDataResult::Failed, db.LastErrorText()};
    return {};
}

MasterDataResult ApplyCustomerUpload(LoginSession &s, bool base64, const QString &text)
{
    const QString t = TrimControl(text);
    if (t.isEmpty())
        return {MasterDataResult::NothingToWrite, QString()};
    const QStringList f = CommaFields(base64, t, 12);
    if (f.at(0).isEmpty() || f.at(3).isEmpty())
        return {MasterDataResult::NothingToWrite, QString()};
    DbGateway &db = s.Db();
    DbTransaction tx(db);
    DbResult found = db.Exec(QStringLiteral("SELECT 编号 FROM KH WHERE 客户编号 = ?"), {f.at(0)});
    if (!found.Ok())
        return Fail(found);
    const QStringList &cols = CustomerColumns();
    QVariantList binds;
    for (const QString &v : f)
        binds << v;
    DbResult r;
    if (found.Next()) {
        binds << found.Value(0);
        QStringList set;
        for (const QString &c : cols)
            set << c + QStringLiteral(" = ?");
        r = db.Exec(QStringLiteral("UPDATE KH SET %1 WHERE 编号 = ?").arg(set.join(QStringLiteral(", "))), binds);
    } else {
        r = db.Exec(QStringLiteral("INSERT INTO KH (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                        .arg(cols.join(QStringLiteral(", "))),
                    binds);
    }
    if (!r.Ok())
        return Fail(r);
    if (!tx.Commit())
        return {MasterDataResult::Failed, db.LastErrorText()};
    return {};
}

MasterDataResult ApplyWarehouseUpload(LoginSession &s, bool base64, const QString &text)
{
    const QString t = TrimControl(text);
    if (t.isEmpty())
        return {MasterDataResult::NothingToWrite, QString()};
    const QStringList f = CommaFields(base64, t, 2);
    if (f.at(0).isEmpty())
        return {MasterDataResult::NothingToWrite, QString()};
    DbGateway &db = s.Db();
    DbTransaction tx(db);
    DbResult found = db.Exec(QStringLiteral("SELECT 编号 FROM STORE WHERE 仓库 = ?"), {f.at(0)});
    if (!found.Ok())
        return Fail(found);
    DbResult r;
    if (found.Next())
        r = db.Exec(QStringLiteral("UPDATE STORE SET 仓库 = ?, 地址 = ? WHERE 编号 = ?"), {f.at(0), f.at(1), found.Value(0)});
    else
        r = db.Exec(QStringLiteral("INSERT INTO STORE (仓库, 地址) VALUES (?, ?)"), {f.at(0), f.at(1)});
    if (!r.Ok())
        return Fail(r);
    if (!tx.Commit())
        return {MasterDataResult::Failed, db.LastErrorText()};
    return {};
}

} // namespace vkt
