#include "schema.h"

#include "password_hash.h"

#include <QHash>
#include <QSet>
#include <QSqlRecord>

namespace vkt {

namespace {
ColumnDef K(const char *n) { return {QString::fromUtf8(n), ColumnDef::Key, 0, true}; }
ColumnDef T(const char *n) { return {QString::fromUtf8(n), ColumnDef::Text, 0, false}; }
ColumnDef R(const char *n) { return {QString::fromUtf8(n), ColumnDef::Real, 0, false}; }
ColumnDef V(const char *n, int size, bool notNull = false) { return {QString::fromUtf8(n), ColumnDef::VarChar, size, notNull}; }
ColumnDef I(const char *n) { return {QString::fromUtf8(n), ColumnDef::Int, 0, false}; }
} // namespace

const QVector<TableDef> &SchemaTables()
{
    static const QVector<TableDef> tables = {
        {"RK", {K("编号"), T("条码"), R("入库数量"), T("入库时间"), T("入库仓库"), T("入库单据"), T("员工编号"), V("编码", 50)}},
        {"CK", {K("编号"), T("条码"), R("出库数量"), T("出库时间"), T("出库仓库"), T("出库单据"), T("员工编号"), R("售价"),
                V("客户编号", 50), V("编码", 50)}},
        {"KC", {K("编号"), T("条码"), R("入库数量"), R("出库数量"), T("仓库"), R("库存")}},
        {"PD", {K("编号"), T("条码"), R("盘点库存"), T("仓库"), T("单号"), T("盘点时间"), T("员工编号"), V("编码", 50)}},
        {"PDTJ", {K("编号"), T("条码"), R("盘点库存"), T("仓库")}},
        {"YK", {K("编号"), T("条码"), R("数量"), T("移库时间"), T("移库单号"), T("原仓库"), T("目的仓库"), T("员工编号"),
                V("编码", 50)}},
        {"YD", {K("编号"), T("条码"), R("应扫数量"), R("已扫数量"), T("时间"), T("单据"), T("员工编号"), V("编码", 50)}},
        {"JBZL", {T("条码"), T("名称"), T("货号"), T("规格"), T("型号"), R("进价"), R("售价"), T("单位"), T("备注一"), T("备注二"),
                  T("备注三")}},
        {"YG", {T("员工编号"), T("员工姓名"), T("密码")}},
        {"XSTJ", {T("出库单据"), R("成本"), R("销售额"), R("利润"), T("时间"), T("员工编号")}},
        {"ZC", {T("序列号"), T("注册码")}},
        {"KH", {K("编号"), V("客户编号", 50), V("联系人", 50), V("拼音码", 50), V("公司名称", 50), V("公司职位", 50), V("联系电话", 30),
                V("地址", 50), V("电子邮箱", 50), V("QQ号码", 50), V("微信", 50), V("备注一", 50), V("备注二", 50)},
         true},
        {"STORE", {K("编号"), V("仓库", 50), V("地址", 50)}, true},
        {"CACHE", {K("Id"), V("MachMAC", 50, true), V("DataNO", 30), V("LastTime", 30)}, true},
        // The upload sequence of each device, kept so that a restart of the
        // server does not apply a packet a second time.
        {"DEVSEQ", {K("Id"), V("DeviceId", 100, true), V("NextPacketNo", 10), V("DeviceState", 10), V("DataSet", 30),
                    V("Applied", 10), V("Position", 10), V("LastTime", 30)},
         true},
        // A digest of the record taken at each position of a device's data
        // set, so that a resent record is told from a new one at its place.
        {"DEVPOS", {K("Id"), V("DeviceId", 100, true), I("Position"), V("Digest", 64)}, true},
        // Each handheld file imported, and how far: a stopped import goes on
        // after its last line, a finished one is not applied again unasked.
        {"HHFILE", {K("Id"), V("FileName", 255), I("FileSize"), V("Sha256", 64), V("ImportTime", 30), I("LineCount"),
                    I("LinesDone"), I("LinesApplied")},
         true},
        // An uploaded record that failed three times and was answered all the
        // same, so that one record cannot stop its terminal: kept whole here,
        // in the transaction that lets the answer go, so nothing answered is lost.
        {"SKIPREC", {K("Id"), V("DeviceId", 100, true), I("PacketNo"), T("RecordText"), I("Base64"), T("DbMessage"),
                     V("SkipTime", 30)},
         true},
    };
    return tables;
}

const TableDef *FindTable(const QString &name)
{
    for (const TableDef &t : SchemaTables())
        if (t.name == name)
            return &t;
    return nullptr;
}

const QVector<IndexDef> &SchemaIndexes()
{
    // Keys that rows are found by.  KC, PDTJ and XSTJ hold one row per key.
    static const QVector<IndexDef> indexes = {
        {"ix_kc_key", "KC", {"条码", "仓库"}, true},
        {"ix_pdtj_key", "PDTJ", {"条码", "仓库"}, true},
        {"ix_xstj_key", "XSTJ", {"出库单据"}, true},
        // On the file the code's index with the name beside it (below) finds
        // a code as well: one index of the products less for an import's
        // every row to update.
        {"ix_jbzl_code", "JBZL", {"条码"}, false, false, true},
        // SQLite joins each line with its product by a lookup: with the name
        // beside the code, ordering a million lines by 名称 reads this index
        // alone, not a product's row a line (half the time).  PostgreSQL
        // joins the products in one pass, and its index entries have a
        // bound a long name could pass.
        {"ix_jbzl_code_name", "JBZL", {"条码", "名称"}, false, true},
        {"ix_yg_no", "YG", {"员工编号"}, false},
        {"ix_yd_key", "YD", {"条码", "单据"}, false},
        // A terminal's subtotal asks for one product within one document, and a
        // document can hold thousands of lines: the product is in the key too.
        {"ix_rk_doc_code", "RK", {"入库单据", "编码"}, false},
        {"ix_ck_doc_code", "CK", {"出库单据", "编码"}, false},
        {"ix_pd_doc_code", "PD", {"单号", "编码"}, false},
        {"ix_yk_doc_code", "YK", {"移库单号", "编码"}, false},
        // What the query windows filter the line tables by: a day or a range of
        // days (times are text, so a range is an index range), a product code,
        // a warehouse.  Without them a filter reads every line of five years.
        // The product code's index holds the rest of the summary's group in
        // its order, so the summary groups as it reads the index and its first
        // page is read without grouping all lines first.
        {"ix_rk_time", "RK", {"入库时间"}, false},
        {"ix_rk_code_group", "RK", {"编码", "入库单据", "入库仓库"}, false},
        {"ix_rk_store", "RK", {"入库仓库"}, false},
        {"ix_ck_time", "CK", {"出库时间"}, false},
        {"ix_ck_code_group", "CK", {"编码", "出库单据", "出库仓库", "客户编号"}, false},
        {"ix_ck_store", "CK", {"出库仓库"}, false},
        {"ix_pd_time", "PD", {"盘点时间"}, false},
        {"ix_pd_code", "PD", {"编码"}, false},
        {"ix_pd_store", "PD", {"仓库"}, false},
        {"ix_yk_time", "YK", {"移库时间"}, false},
        {"ix_yk_code", "YK", {"编码"}, false},
        {"ix_yk_source", "YK", {"原仓库"}, false},
        {"ix_yk_target", "YK", {"目的仓库"}, false},
        {"ix_kh_no", "KH", {"客户编号"}, false},
        {"ix_store_name", "STORE", {"仓库"}, false},
        {"ix_cache_mac", "CACHE", {"MachMAC"}, false},
        {"ix_devseq_id", "DEVSEQ", {"DeviceId"}, true},
        {"ix_devpos_key", "DEVPOS", {"DeviceId", "Position"}, true},
        {"ix_hhfile_sha", "HHFILE", {"Sha256"}, false},
    };
    return indexes;
}

QVector<IndexDef> SchemaIndexes(DbKind kind)
{
    QVector<IndexDef> out;
    for (const IndexDef &i : SchemaIndexes())
        if (kind == DbKind::Access ? !i.serverOnly : !i.fileOnly)
            out << i;
    return out;
}

QString ColumnSql(const SqlDialect &d, const ColumnDef &c)
{
    QString type;
    switch (c.type) {
    case ColumnDef::Key:
        return c.name + QLatin1Char(' ') + d.IdentityKeyType();
    case ColumnDef::Text:
        type = d.TextType();
        break;
    case ColumnDef::Real:
        type = d.RealType();
        break;
    case ColumnDef::VarChar:
        type = d.VarCharType(c.size);
        break;
    case ColumnDef::Int:
        type = QStringLiteral("INTEGER");
        break;
    }
    return c.name + QLatin1Char(' ') + type + (c.notNull ? QStringLiteral(" NOT NULL") : QString());
}

QString CreateTableSql(const SqlDialect &d, const TableDef &t)
{
    QStringList cols;
    for (const ColumnDef &c : t.columns)
        cols << ColumnSql(d, c);
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(t.name, cols.join(QStringLiteral(", ")));
}

QString CreateIndexSql(const IndexDef &i)
{
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
        .arg(i.unique ? QStringLiteral("UNIQUE ") : QString(), i.name, i.table, i.columns.join(QStringLiteral(", ")));
}

DbResult InsertSuperAccount(DbGateway &db, const QString &superPassword)
{
    return db.Exec(QStringLiteral("INSERT INTO YG (员工编号, 员工姓名, 密码) VALUES (?, ?, ?)"),
                   {QStringLiteral("01"), QString(), HashPassword(superPassword)});
}

bool CreateFreshSchema(DbGateway &db, const QString &superPassword, QString *error)
{
    DbTransaction tx(db);
    auto fail = [&](const DbResult &r) {
        if (error)
            *error = r.errorText;
        return false;
    };
    for (const TableDef &t : SchemaTables()) {
        DbResult r = db.Exec(CreateTableSql(db.Dialect(), t));
        if (!r.Ok())
            return fail(r);
    }
    for (const IndexDef &i : SchemaIndexes(db.Kind())) {
        DbResult r = db.Exec(CreateIndexSql(i));
        if (!r.Ok())
            return fail(r);
    }
    DbResult r = db.Exec(QStringLiteral("INSERT INTO STORE (仓库, 地址) VALUES (?, ?)"), {QStringLiteral("CK001"), QStringLiteral(" ")});
    if (!r.Ok())
        return fail(r);
    r = InsertSuperAccount(db, superPassword);
    if (!r.Ok())
        return fail(r);
    if (!tx.Commit()) {
        if (error)
            *error = QStringLiteral("commit failed");
        return false;
    }
    return true;
}

bool CreateSchemaIfEmpty(DbGateway &db, const QString &superPassword, bool *created, QString *error)
{
    *created = false;
    DbTransaction tx(db);
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!tx.Active())
        return fail(db.LastErrorText());
    const QString lock = db.Dialect().KeyLock();
    if (!lock.isEmpty()) {
        // Any fixed number: the key of "the schema is being made".
        DbResult r = db.Exec(lock, {qint64(0x766b7473636865)});
        if (!r.Ok())
            return fail(r.errorText);
    }
    bool empty = false;
    {
        DbResult r = db.Exec(db.Dialect().AnyTableQuery());
        if (!r.Ok())
            return fail(r.errorText);
        empty = !r.Next();
    }
    if (empty && !CreateFreshSchema(db, superPassword, error))
        return false;
    if (!tx.Commit())
        return fail(db.LastErrorText().isEmpty() ? QStringLiteral("commit failed") : db.LastErrorText());
    *created = empty;
    return true;
}

QString QuotedName(QString name)
{
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

namespace {

// How the rows of one key are made one before a unique index goes on: the
// running totals are summed, the other columns come from the first row in
// this order (the oldest row of the stock tables, the last change of a sale).
struct MergeRule {
    const char *table;
    QStringList summed;
    const char *order;
};

const MergeRule *FindMergeRule(const QString &table)
{
    static const MergeRule rules[] = {
        {"KC", {QStringLiteral("入库数量"), QStringLiteral("出库数量"), QStringLiteral("库存")}, "编号"},
        {"PDTJ", {QStringLiteral("盘点库存")}, "编号"},
        {"XSTJ", {QStringLiteral("成本"), QStringLiteral("销售额"), QStringLiteral("利润")}, "COALESCE(时间, '') DESC"},
    };
    for (const MergeRule &r : rules)
        if (table == QLatin1String(r.table))
            return &r;
    return nullptr;
}

// Makes the rows that share a key of the index one row and puts the index
// on, in one transaction.  A key with an empty (NULL) part is left alone:
// the index lets those repeat.
bool MergeAndIndex(DbGateway &db, const IndexDef &index, const MergeRule &rule, QString *error)
{
    QStringList match, notNull;
    for (const QString &c : index.columns) {
        match << c + QStringLiteral(" = ?");
        notNull << c + QStringLiteral(" IS NOT NULL");
    }
    const QString keyCols = index.columns.join(QStringLiteral(", "));
    const QString where = match.join(QStringLiteral(" AND "));
    auto fail = [&](const DbResult &r) {
        *error = r.errorText;
        return false;
    };
    DbTransaction tx(db);
    if (!tx.Active()) {
        *error = db.LastErrorText();
        return false;
    }
    // Another server's upload that adds to a total of a row read here, or
    // makes a row of a key, and commits before the merged row is written,
    // would be lost, or leave a second row that stops the index.  SQLite's
    // write transaction keeps every other writer out already.
    const QString exclude = db.Dialect().ExcludeWriters(index.table);
    if (!exclude.isEmpty()) {
        DbResult r = db.Exec(exclude);
        if (!r.Ok())
            return fail(r);
    }
    QList<QVariantList> keys;
    {
        DbResult r = db.Exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 GROUP BY %1 HAVING COUNT(*) > 1")
                                 .arg(keyCols, index.table, notNull.join(QStringLiteral(" AND "))));
        if (!r.Ok())
            return fail(r);
        while (r.Next()) {
            QVariantList key;
            for (int i = 0; i < index.columns.size(); ++i)
                key << r.Value(i);
            keys << key;
        }
    }
    for (const QVariantList &key : keys) {
        QStringList columns;
        QVariantList values;
        {
            DbResult r = db.Exec(QStringLiteral("SELECT * FROM %1 WHERE %2 ORDER BY %3")
                                     .arg(index.table, where, QString::fromUtf8(rule.order)),
                                 key);
            if (!r.Ok())
                return fail(r);
            QHash<int, double> sums;
            QSet<int> anyValue;
            bool first = true;
            while (r.Next()) {
                const QSqlRecord rec = r.query.record();
                for (int i = 0; i < rec.count(); ++i) {
                    if (first) {
                        columns << rec.fieldName(i);
                        values << rec.value(i);
                    }
                    if (rule.summed.contains(rec.fieldName(i), Qt::CaseInsensitive) && !rec.isNull(i)) {
                        sums[i] += rec.value(i).toDouble();
                        anyValue.insert(i);
                    }
                }
                first = false;
            }
            for (int i : anyValue)
                values[i] = sums.value(i);
        }
        QStringList quoted, marks;
        for (const QString &c : columns) {
            quoted << QuotedName(c);
            marks << QStringLiteral("?");
        }
        DbResult del = db.Exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(index.table, where), key);
        if (!del.Ok())
            return fail(del);
        DbResult ins = db.Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(index.table, quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                               values);
        if (!ins.Ok())
            return fail(ins);
    }
    DbResult made = db.Exec(CreateIndexSql(index));
    if (!made.Ok())
        return fail(made);
    if (!tx.Commit()) {
        *error = db.LastErrorText().isEmpty() ? QStringLiteral("commit failed") : db.LastErrorText();
        return false;
    }
    return true;
}

} // namespace

QStringList WidenTextColumns(DbGateway &db, QStringList *failed)
{
    QStringList widened;
    const QString query = db.Dialect().BoundedTextColumnsQuery();
    if (query.isEmpty())
        return widened;
    QList<QPair<QString, QString>> columns;
    {
        DbResult r = db.Exec(query);
        if (!r.Ok()) {
            if (failed)
                failed->append(r.errorText);
            return widened;
        }
        while (r.Next())
            columns.append({r.Value(0).toString(), r.Value(1).toString()});
    }
    for (const auto &[table, column] : columns) {
        // Dropping a length is a change of the catalogue only: no row is rewritten.
        DbResult r = db.Exec(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3")
                                 .arg(QuotedName(table), QuotedName(column), db.Dialect().VarCharType(0)));
        if (r.Ok())
            widened << table + QLatin1Char('.') + column;
        else if (failed)
            failed->append(QStringLiteral("%1.%2: %3").arg(table, column, r.errorText));
    }
    return widened;
}

QStringList EnsureIndexes(DbGateway &db, QStringList *failed)
{
    QStringList made;
    // Keys that a wider index above has replaced, and those a new order by
    // 名称 or 条码 was read along, which every handheld's line
    // (ix_rk_code_staff, ix_rk_barcode) or imported product
    // (ix_jbzl_name_code, in name order at random places) paid updates for.
    QStringList gone = {"ix_rk_doc",  "ix_ck_doc",        "ix_pd_doc",    "ix_yk_doc",
                        "ix_rk_code", "ix_ck_code",       "ix_rk_code_staff", "ix_rk_barcode",
                        "ix_jbzl_name_code"};
    // And those of the other kind only (the file's code index of the products).
    for (const IndexDef &i : SchemaIndexes())
        if (db.Kind() == DbKind::Access ? i.serverOnly : i.fileOnly)
            gone << i.name;
    for (const QString &old : gone) {
        bool present = false;
        {
            // The probe must be done with before SQLite lets the index go.
            DbResult probe = db.Exec(db.Dialect().IndexExistsQuery(), {old});
            present = probe.Ok() && probe.Next();
        }
        if (present)
            db.Exec(QStringLiteral("DROP INDEX ") + old);
    }
    for (const IndexDef &i : SchemaIndexes(db.Kind())) {
        {
            DbResult probe = db.Exec(db.Dialect().IndexExistsQuery(), {i.name});
            if (!probe.Ok() || probe.Next())
                continue;
        }
        if (const MergeRule *rule = i.unique ? FindMergeRule(i.table) : nullptr) {
            QString error;
            if (MergeAndIndex(db, i, *rule, &error))
                made << i.name;
            else if (failed)
                failed->append(QStringLiteral("%1 (%2): %3").arg(i.table, i.columns.join(QStringLiteral(", ")), error));
            continue;
        }
        DbResult r = db.Exec(CreateIndexSql(i));
        if (r.Ok())
            made << i.name;
        else if (failed && i.unique)
            failed->append(QStringLiteral("%1 (%2): %3").arg(i.table, i.columns.join(QStringLiteral(", ")), r.errorText));
    }
    return made;
}

} // namespace vkt
