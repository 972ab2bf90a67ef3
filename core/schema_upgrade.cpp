#include "schema_upgrade.h"

#include "core/session.h"
#include "core/shared_views.h"
#include "db/schema.h"

#include <stdexcept>

namespace vkt {

namespace {

class Upgrade {
public:
    explicit Upgrade(LoginSession &s) : s_(s), db_(s.Db()) {}

    // A probe fails when its SELECT is refused; an empty result is a success.
    bool Probe(const QString &sql) { return s_.OpenQuery(s_.Search_ADOQuery, sql); }

    void Execute(const QString &sql)
    {
        DbResult r = db_.Exec(sql);
        if (!r.Ok())
            throw std::runtime_error(r.errorText.toStdString());
    }

    void Open(QSqlQueryModel *m, const QString &sql, const QVariantList &values = {})
    {
        if (!s_.OpenQuery(m, sql, values))
            throw std::runtime_error(db_.LastErrorText().toStdString());
    }

    void Open(PagedQueryModel *m, const QString &sql, const QStringList &keys = {})
    {
        if (!s_.OpenQuery(m, sql, {}, keys))
            throw std::runtime_error(db_.LastErrorText().toStdString());
    }

    void OpenTable(QSqlTableModel *&m, const QString &table)
    {
        if (!s_.OpenTable(m, table))
            throw std::runtime_error(m->lastError().text().toStdString());
    }

    void AddColumn(const QString &table, const QString &column, const QString &probe)
    {
        if (Probe(probe))
            return;
        if (column == QStringLiteral("编号"))
            AddIdentityKey(table);
        else
            Execute(QStringLiteral("ALTER TABLE [%1] ADD [%2] VARCHAR(50)").arg(table, column));
    }

    // SQLite cannot add a key column to a table that has rows: the table is
    // rebuilt with the key first and its rows numbered in their stored order.
    void AddIdentityKey(const QString &table)
    {
        const QString alter = QStringLiteral("ALTER TABLE [%1] ADD [编号] int IDENTITY (1,1) NOT NULL PRIMARY KEY").arg(table);
        if (!db_.Dialect().RebuildsForIdentityKey()) {
            Execute(alter);
            return;
        }
        QStringList cols, defs;
        {
            DbResult info = db_.Exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
            if (!info.Ok())
                throw std::runtime_error(info.errorText.toStdString());
            while (info.Next()) {
                // The old file's own names: a blank or a keyword among them is
                // harmless once quoted.
                const QString name = QuotedName(info.Text(QStringLiteral("name")));
                cols << name;
                defs << name + QLatin1Char(' ') + info.Text(QStringLiteral("type"));
            }
        }
        const QString tmp = table + QStringLiteral("__rebuild");
        const QList<ParkedModel> parked = ParkOpenModels();
        {
            DbTransaction tx(db_);
            Execute(QStringLiteral("CREATE TABLE %1 (编号 int IDENTITY (1,1) NOT NULL PRIMARY KEY, %2)")
                        .arg(tmp, defs.join(QStringLiteral(", "))));
            Execute(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3 ORDER BY rowid")
                        .arg(tmp, cols.join(QStringLiteral(", ")), table));
            Execute(QStringLiteral("DROP TABLE %1").arg(table));
            Execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(tmp, table));
            if (!tx.Commit())
                throw std::runtime_error("could not rebuild table " + table.toStdString());
        }
        Reopen(parked);
    }

    using ParkedModel = LoginSession::ParkedModel;
    QList<ParkedModel> ParkOpenModels() { return s_.ParkOpenModels(); }

    void Reopen(const QList<ParkedModel> &parked)
    {
        QString error;
        if (!s_.ReopenModels(parked, &error))
            throw std::runtime_error(error.toStdString());
    }

    bool Run(QString *warning)
    {
        // 1. Customers.
        bool khOk = s_.OpenQuery(s_.KH_ADOQuery, QStringLiteral("SELECT * FROM KH"), {}, {QStringLiteral("编号")})
            && s_.OpenTable(s_.KH_ADOTable, QStringLiteral("KH"));
        if (!khOk) {
            const QString create = QStringLiteral("CREATE TABLE KH (编号 int IDENTITY (1,1) NOT NULL PRIMARY KEY,%1 %2 %3 %4 %5 %6")
                                       .arg(QStringLiteral("客户编号 varchar(50),联系人 varchar(50),"),
                                            QStringLiteral("拼音码 varchar(50),公司名称 varchar(50),"),
                                            QStringLiteral("公司职位 varchar(50), 联系电话 varchar(30),"),
                                            QStringLiteral("地址 varchar(50),电子邮箱 varchar(50),"),
                                            QStringLiteral("QQ号码 varchar(50),微信 varchar(50),"),
                                            QStringLiteral("备注一 varchar(50),备注二 varchar(50))"));
            if (!db_.Exec(create).Ok()) {
                *warning = QStringLiteral("创建客户表失败,请联系客服");
                return false;
            }
            Open(s_.KH_ADOQuery, QStringLiteral("SELECT * FROM KH"), {QStringLiteral("编号")});
            OpenTable(s_.KH_ADOTable, QStringLiteral("KH"));
        }
        // 2-4.
        AddColumn(QStringLiteral("RK"), QStringLiteral("编号"), QStringLiteral("SELECT TOP 1 编号 FROM RK"));
        AddColumn(QStringLiteral("RK"), QStringLiteral("编码"), QStringLiteral("SELECT TOP 1 编码 FROM RK"));
        AddColumn(QStringLiteral("KC"), QStringLiteral("编号"), QStringLiteral("SELECT TOP 1 编号 FROM KC"));
        // 5.
        Open(s_.KC_ADOQuery, QStringLiteral("SELECT 1 FROM KC"));
        // 6-8.
        AddColumn(QStringLiteral("CK"), QStringLiteral("客户编号"), QStringLiteral("SELECT TOP 2 客户编号 FROM CK"));
        AddColumn(QStringLiteral("CK"), QStringLiteral("编号"), QStringLiteral("SELECT TOP 1 编号 FROM CK"));
        AddColumn(QStringLiteral("CK"), QStringLiteral("编码"), QStringLiteral("SELECT TOP 1 编码 FROM CK"));
        // 9-11.
        AddColumn(QStringLiteral("PD"), QStringLiteral("编号"), QStringLiteral("SELECT TOP 1 编号 FROM PD"));
        AddColumn(QStringLiteral("PD"), QStringLiteral("编码"), QStringLiteral("SELECT TOP 1 编码 FROM PD"));
        OpenTable(s_.PD_ADOTable, QStringLiteral("PD"));
        // 12-13.
        AddColumn(QStringLiteral("PDTJ"), QStringLiteral("编号"), QStringLiteral("SELECT TOP 1 编号 FROM PDTJ"));
        OpenTable(s_.PDTJ_ADOTable, QStringLiteral("PDTJ"));
        // 14-16.
        AddColumn(QStringLiteral("YK"), QStringLiteral("编号"), QStringLiteral("SELECT TOP 1 编号 FROM YK"));
        AddColumn(QStringLiteral("YK"), QStringLiteral("编码"), QStringLiteral("SELECT TOP 1 编码 FROM YK"));
        // The probe's rows would stand in the transfer grid as blank lines
        // until its first query: the grid's own view, with no rows yet.
        Open(s_.YK_ADOQuery, s_.ViewSql.value(QStringLiteral("YK"), QStringLiteral("SELECT * FROM YK")) +
                                 QStringLiteral(" WHERE 1 = 0"));
        OpenTable(s_.YK_ADOTable, QStringLiteral("YK"));
        // 17-19.
        AddColumn(QStringLiteral("YD"), QStringLiteral("编号"), QStringLiteral("SELECT TOP 1 编号 FROM YD"));
        AddColumn(QStringLiteral("YD"), QStringLiteral("编码"), QStringLiteral("SELECT TOP 1 编码 FROM YD"));
        const QString ydView = s_.ViewSql.value(QStringLiteral("YD"), OrderLinesSelect());
        Open(s_.YD_ADOQuery, ydView, {QStringLiteral("编号")});
        OpenTable(s_.YD_ADOTable, QStringLiteral("YD"));
        // 20-23.
        // Every product: a probe's rows would stand in the product list and
        // the chooser as blank lines until their first search.
        QString products;
        if (!s_.OpenEveryProduct(&products))
            throw std::runtime_error(products.toStdString());
        OpenTable(s_.ADOTable1, QStringLiteral("JBZL"));
        // Numbers and names only; accounts are added by a bound INSERT, so
        // no model ever holds the password hashes.
        Open(s_.YG_ADOQuery, QStringLiteral("SELECT 员工编号, 员工姓名 FROM YG"), {QStringLiteral("员工编号")});
        Open(s_.XSTJ_ADOQuery, QStringLiteral("SELECT 1 FROM XSTJ"));
        OpenTable(s_.XSTJ_ADOTable, QStringLiteral("XSTJ"));
        OpenTable(s_.ZC_ADOTable, QStringLiteral("ZC"));
        // 24. The picker modes.
        s_.CustomerPickMode = QStringLiteral("NOR");
        s_.StorePickMode = QStringLiteral("NOR");
        s_.StorePickCaller = QStringLiteral("NULL");
        // 25. Warehouses.
        if (!s_.OpenQuery(s_.Store_ADOQuery, QStringLiteral("SELECT * FROM STORE"), {}, {QStringLiteral("编号")})) {
            const QString create = QStringLiteral("CREATE TABLE STORE (编号 int IDENTITY (1,1) NOT NULL PRIMARY KEY,%1 %2")
                                       .arg(QStringLiteral("仓库 varchar(50),"), QStringLiteral("地址 varchar(50))"));
            if (!db_.Exec(create).Ok()) {
                *warning = QStringLiteral("创建仓库表失败,请联系客服");
                return false;
            }
            DbResult r = db_.Exec(QStringLiteral("INSERT INTO [STORE](仓库,地址) VALUES(?,?)"),
                                  {QStringLiteral("CK001"), QStringLiteral(" ")});
            if (!r.Ok())
                throw std::runtime_error(r.errorText.toStdString());
            Open(s_.Store_ADOQuery, QStringLiteral("SELECT * FROM STORE"), {QStringLiteral("编号")});
        }
        // 26. The per-device sequence cache.
        if (!s_.OpenQuery(s_.Cache_ADOQuery, QStringLiteral("SELECT * FROM CACHE"))) {
            const QString create = QStringLiteral("CREATE TABLE CACHE (Id int IDENTITY (1,1) NOT NULL PRIMARY KEY,%1,%2,%3)")
                                       .arg(QStringLiteral("MachMAC varchar(50) NOT NULL"), QStringLiteral("DataNO varchar(30)"),
                                            QStringLiteral("LastTime varchar(30)"));
            if (!db_.Exec(create).Ok()) {
                *warning = QStringLiteral("序号缓存表 创建失败，请联系客服");
                return false;
            }
            Open(s_.Cache_ADOQuery, QStringLiteral("SELECT * FROM CACHE"));
        }
        // The per-device upload sequence, the digests of the records it took,
        // the handheld files imported and the uploaded records skipped.
        for (const char *own : {"DEVSEQ", "DEVPOS", "HHFILE", "SKIPREC"}) {
            const TableDef *table = FindTable(QLatin1String(own));
            if (Probe(QStringLiteral("SELECT TOP 1 Id FROM ") + table->name))
                continue;
            if (!db_.Exec(CreateTableSql(db_.Dialect(), *table)).Ok()) {
                *warning = QStringLiteral("序号缓存表 创建失败，请联系客服");
                return false;
            }
        }
        // Text columns take what the embedded database takes: a value longer
        // than an old bound was refused and the terminal's line lost.
        QStringList narrow;
        WidenTextColumns(db_, &narrow);
        for (const QString &n : narrow)
            s_.Log().Add(QStringLiteral("Warn|Text column keeps its length limit: ") + n);
        // The keys rows are found by.  Without a one-row-per-key index the
        // postings' upserts cannot run: the terminals' lines are refused (and
        // kept by the terminals) rather than failed and dropped.
        QStringList failed;
        EnsureIndexes(db_, &failed);
        s_.PostingRefusal = failed.join(QStringLiteral("; "));
        return true;
    }

private:
    LoginSession &s_;
    DbGateway &db_;
};

} // namespace

bool RunSchemaUpgrade(LoginSession &session, QString *warning)
{
    QString dummy;
    return Upgrade(session).Run(warning ? warning : &dummy);
}

} // namespace vkt
