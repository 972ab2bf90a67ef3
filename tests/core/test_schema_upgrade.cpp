#include "core/schema_upgrade.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "db/schema.h"
#include "db/statement_builder.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QSqlRecord>
#include <QThread>
#include <QRandomGenerator>
#include <QtTest>
#include <atomic>
#include <stdexcept>
#include <thread>

using namespace vkt;

namespace {
// The tables that come with an old database file: no line keys, no product
// codes, no customer column; and none of the tables the program adds.
const QStringList kOldTables = {
    "CREATE TABLE RK (条码 TEXT, 入库数量 REAL, 入库时间 TEXT, 入库仓库 TEXT, 入库单据 TEXT, 员工编号 TEXT)",
    "CREATE TABLE CK (条码 TEXT, 出库数量 REAL, 出库时间 TEXT, 出库仓库 TEXT, 出库单据 TEXT, 员工编号 TEXT, 售价 REAL)",
    "CREATE TABLE KC (条码 TEXT, 入库数量 REAL, 出库数量 REAL, 仓库 TEXT, 库存 REAL)",
    "CREATE TABLE PD (条码 TEXT, 盘点库存 REAL, 仓库 TEXT, 单号 TEXT, 盘点时间 TEXT, 员工编号 TEXT)",
    "CREATE TABLE PDTJ (条码 TEXT, 盘点库存 REAL, 仓库 TEXT)",
    "CREATE TABLE YK (条码 TEXT, 数量 REAL, 移库时间 TEXT, 移库单号 TEXT, 原仓库 TEXT, 目的仓库 TEXT, 员工编号 TEXT)",
    "CREATE TABLE YD (条码 TEXT, 应扫数量 REAL, 已扫数量 REAL, 时间 TEXT, 单据 TEXT, 员工编号 TEXT)",
    "CREATE TABLE JBZL (条码 TEXT, 名称 TEXT, 货号 TEXT, 规格 TEXT, 型号 TEXT, 进价 REAL, 售价 REAL, 单位 TEXT, 备注一 TEXT, "
    "备注二 TEXT, 备注三 TEXT)",
    "CREATE TABLE YG (员工编号 TEXT, 员工姓名 TEXT, 密码 TEXT)",
    "CREATE TABLE XSTJ (出库单据 TEXT, 成本 REAL, 销售额 REAL, 利润 REAL, 时间 TEXT, 员工编号 TEXT)",
    "CREATE TABLE ZC (序列号 TEXT, 注册码 TEXT)",
};

// The columns of index name, in order; none where it is missing.
QStringList IndexColumns(DbGateway &g, const QString &name)
{
    const QString sql = g.Dialect().Kind() == DbKind::Access
        ? QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno")
        : QStringLiteral("SELECT pg_get_indexdef(c.oid, k, true) FROM pg_class c JOIN pg_index x ON "
                         "x.indexrelid = c.oid, generate_series(1, x.indnatts) AS k WHERE c.relname = ? ORDER BY k");
    QStringList out;
    DbResult r = g.Exec(sql, {name});
    while (r.Next())
        out << r.Value(0).toString().remove(QLatin1Char('"'));
    return out;
}

// An empty database of the kind holding the old tables.
bool OpenOldDatabase(DbGateway &db, DbKind kind, const QString &folder, QString *error)
{
    if (!test::OpenEmptyDatabase(db, kind, folder, error))
        return false;
    for (const QString &sql : kOldTables)
        if (!db.Exec(sql).Ok()) {
            *error = db.LastErrorText();
            return false;
        }
    return true;
}

// The upgrade run on the session: no warning, nothing thrown.
void Upgrade(LoginSession &s)
{
    QString warning;
    try {
        QVERIFY(RunSchemaUpgrade(s, &warning));
    } catch (const std::runtime_error &e) {
        QFAIL(e.what());
    }
    QVERIFY2(warning.isEmpty(), qPrintable(warning));
}

bool IsSchemaStatement(const QString &sql)
{
    const QString s = sql.trimmed().toUpper();
    return s.startsWith("CREATE") || s.startsWith("ALTER") || s.startsWith("DROP") || s.startsWith("INSERT");
}
} // namespace

class SchemaUpgradeTest : public QObject {
    Q_OBJECT
private slots:
    void kinds_data();
    void oldDatabaseIsUpgradedInOrder_data() { kinds_data(); }
    void oldDatabaseIsUpgradedInOrder();
    void freshDatabaseNeedsNothing_data() { kinds_data(); }
    void freshDatabaseNeedsNothing();
    void missingBaseTableStops_data() { kinds_data(); }
    void missingBaseTableStops();
    void documentIndexIsWidened_data() { kinds_data(); }
    void documentIndexIsWidened();
    void codeIndexTakesTheSummaryGroup_data() { kinds_data(); }
    void codeIndexTakesTheSummaryGroup();
    void rebuildAfterLongModels_data();
    void rebuildAfterLongModels();
    void tableModelsHoldNoRows_data() { kinds_data(); }
    void tableModelsHoldNoRows();
    void duplicateKeysAreMerged_data() { kinds_data(); }
    void duplicateKeysAreMerged();
    void unmergeableKeyRefusesPostings();
    void mergeWaitsForAnotherServersWrite();
    void filterIndexesAreAdded_data();
    void filterIndexesAreAdded();
    void oneDayFilterUsesIndex_data();
    void oneDayFilterUsesIndex();
    void productNameBesideCode_data() { kinds_data(); }
    void productNameBesideCode();
    void indexesTheWritesPaidForGo_data() { kinds_data(); }
    void indexesTheWritesPaidForGo();

private:
    QTemporaryDir dir_;
};

void SchemaUpgradeTest::kinds_data()
{
    QTest::addColumn<int>("kind");
    for (DbKind k : test::TestKinds())
        QTest::newRow(qPrintable(DbKindName(k))) << int(k);
}

void SchemaUpgradeTest::oldDatabaseIsUpgradedInOrder()
{
    QFETCH(int, kind);
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenEmptyDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    for (const QString &sql : kOldTables)
        QVERIFY(s.Db().Exec(sql).Ok());
    QVERIFY(s.Db().Exec("INSERT INTO RK (条码, 入库数量) VALUES ('r1', 1)").Ok());
    QVERIFY(s.Db().Exec("INSERT INTO RK (条码, 入库数量) VALUES ('r2', 2)").Ok());
    QVERIFY(s.Db().Exec("INSERT INTO RK (条码, 入库数量) VALUES ('r3', 3)").Ok());
    QVERIFY(s.Db().Exec("INSERT INTO CK (条码, 出库数量) VALUES ('c1', 1)").Ok());

    QStringList executed;
    connect(&s.Db(), &DbGateway::CommandCompleted, this,
            [&](int, const QString &sql, const QString &) {
                if (IsSchemaStatement(sql))
                    executed << sql;
            });
    QString warning;
    QVERIFY(RunSchemaUpgrade(s, &warning));
    QVERIFY(warning.isEmpty());

    // The key of RK comes before its product code, and so on down the tables
    // (SQLite adds a key by rebuilding the table).
    QStringList added;
    static const QRegularExpression alter("^ALTER TABLE \\[(\\w+)\\] ADD \\[(\\S+)\\]");
    static const QRegularExpression rebuild("^CREATE TABLE (\\w+)__rebuild");
    for (const QString &sql : executed) {
        auto m = alter.match(sql);
        if (m.hasMatch())
            added << m.captured(1) + "." + m.captured(2);
        m = rebuild.match(sql);
        if (m.hasMatch())
            added << m.captured(1) + ".编号";
    }
    QCOMPARE(added, QStringList({"RK.编号", "RK.编码", "KC.编号", "CK.客户编号", "CK.编号", "CK.编码", "PD.编号", "PD.编码",
                                 "PDTJ.编号", "YK.编号", "YK.编码", "YD.编号", "YD.编码"}));
    QVERIFY(executed.first().startsWith("CREATE TABLE KH"));

    // Rows are kept and numbered.
    DbResult r = s.Db().Exec("SELECT 编号, 条码, 编码 FROM RK ORDER BY 编号");
    QStringList rows;
    while (r.Next())
        rows << QStringLiteral("%1:%2").arg(r.Value(0).toInt()).arg(r.Text("条码"));
    QCOMPARE(rows, QStringList({"1:r1", "2:r2", "3:r3"}));
    QVERIFY(s.Db().Exec("INSERT INTO RK (条码) VALUES ('r4')").Ok());
    r = s.Db().Exec("SELECT MAX(编号) FROM RK");
    QVERIFY(r.Next());
    QCOMPARE(r.Value(0).toInt(), 4);
    r = s.Db().Exec("SELECT 客户编号, 编号 FROM CK");
    QVERIFY(r.Next());
    QCOMPARE(r.Value(1).toInt(), 1);

    // STORE gets exactly the one row; KH, CACHE and the handheld file record exist.
    r = s.Db().Exec("SELECT 仓库, 地址 FROM STORE");
    QVERIFY(r.Next());
    QCOMPARE(r.Text("仓库"), QString("CK001"));
    QCOMPARE(r.Text("地址"), QString(" "));
    QVERIFY(!r.Next());
    QVERIFY(s.Db().Exec("INSERT INTO CACHE (MachMAC, DataNO) VALUES ('dev', '7')").Ok());
    QVERIFY(s.Db().Exec("INSERT INTO KH (客户编号) VALUES ('k1')").Ok());
    QVERIFY(s.Db().Exec("INSERT INTO HHFILE (FileName, LineCount, LinesDone) VALUES ('未传.TXT', 2, 1)").Ok());
    QCOMPARE(s.CustomerPickMode, QString("NOR"));
    QCOMPARE(s.StorePickCaller, QString("NULL"));

    // The second run changes nothing.
    executed.clear();
    QVERIFY(RunSchemaUpgrade(s, &warning));
    QCOMPARE(executed, QStringList());
}

void SchemaUpgradeTest::freshDatabaseNeedsNothing()
{
    QFETCH(int, kind);
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    QStringList executed;
    connect(&s.Db(), &DbGateway::CommandCompleted, this, [&](int, const QString &sql, const QString &) {
        if (IsSchemaStatement(sql))
            executed << sql;
    });
    QString warning;
    QVERIFY(RunSchemaUpgrade(s, &warning));
    QCOMPARE(executed, QStringList());
    // Every probe and open went to the log: "0" lines only.
    QVERIFY(s.Log().Count() > 20);
    QVERIFY(!s.Log().Lines().contains("-2147217900"));
    // An existing empty STORE gets no row.
    QVERIFY(s.Db().Exec("DELETE FROM STORE").Ok());
    QVERIFY(RunSchemaUpgrade(s, &warning));
    DbResult r = s.Db().Exec("SELECT COUNT(*) FROM STORE");
    QVERIFY(r.Next());
    QCOMPARE(r.Value(0).toInt(), 0);
}

void SchemaUpgradeTest::missingBaseTableStops()
{
    QFETCH(int, kind);
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenEmptyDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    for (const QString &sql : kOldTables)
        if (!sql.startsWith("CREATE TABLE KC"))
            QVERIFY(s.Db().Exec(sql).Ok());
    QString warning;
    bool threw = false;
    try {
        RunSchemaUpgrade(s, &warning);
    } catch (const std::runtime_error &e) {
        threw = true;
        QVERIFY(QString::fromUtf8(e.what()).size() > 0);
    }
    QVERIFY(threw);
    // The tables before KC were upgraded already.
    QVERIFY(s.Db().Exec("SELECT TOP 1 编号, 编码 FROM RK").Ok());
    QVERIFY(!s.Db().Exec("SELECT TOP 1 客户编号 FROM CK").Ok());
}


// A database made with the document-only index on RK gets the index on
// document and product, and the old one goes.
void SchemaUpgradeTest::documentIndexIsWidened()
{
    QFETCH(int, kind);
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    DbGateway &db = s.Db();
    QVERIFY(db.Exec("DROP INDEX ix_rk_doc_code").Ok());
    QVERIFY(db.Exec("CREATE INDEX ix_rk_doc ON RK (入库单据)").Ok());
    auto exists = [&](const QString &name) {
        DbResult r = db.Exec(db.Dialect().IndexExistsQuery(), {name});
        return r.Ok() && r.Next();
    };
    QString warning;
    QVERIFY(RunSchemaUpgrade(s, &warning));
    QVERIFY(!exists("ix_rk_doc"));
    QVERIFY(exists("ix_rk_doc_code"));
    if (DbKind(kind) == DbKind::Access) {
        // The terminal's subtotal of one product in one document is found by the key.
        DbResult plan = db.Exec("EXPLAIN QUERY PLAN SELECT SUM(入库数量) FROM RK WHERE 编码 = ? AND 入库单据 = ?", {"P1", "D1"});
        QString text;
        while (plan.Next())
            text += plan.Value(3).toString();
        QVERIFY2(text.contains("ix_rk_doc_code (入库单据=? AND 编码=?)"), qPrintable(text));
    }
}

// A database made with the product-code-only index on RK and CK gets the
// index that holds the summary's whole group in its order, and the old one
// goes; a fresh database has the wide one from the start.
void SchemaUpgradeTest::codeIndexTakesTheSummaryGroup()
{
    QFETCH(int, kind);
    LoginSession s;
    QString error;
    QVERIFY2(OpenOldDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    DbGateway &db = s.Db();
    QString warning;
    // The indexes as the previous release left them.
    QVERIFY(RunSchemaUpgrade(s, &warning));
    for (const char *sql : {"DROP INDEX ix_rk_code_group", "DROP INDEX ix_ck_code_group",
                            "CREATE INDEX ix_rk_code ON RK (编码)", "CREATE INDEX ix_ck_code ON CK (编码)"})
        QVERIFY2(db.Exec(sql).Ok(), sql);
    const QStringList rkGroup{"编码", "入库单据", "入库仓库"}, ckGroup{"编码", "出库单据", "出库仓库", "客户编号"};
    QCOMPARE(IndexColumns(db, "ix_rk_code"), QStringList{"编码"});
    QVERIFY(RunSchemaUpgrade(s, &warning));
    QCOMPARE(IndexColumns(db, "ix_rk_code"), QStringList());
    QCOMPARE(IndexColumns(db, "ix_ck_code"), QStringList());
    QCOMPARE(IndexColumns(db, "ix_rk_code_group"), rkGroup);
    QCOMPARE(IndexColumns(db, "ix_ck_code_group"), ckGroup);

    DbGateway fresh;
    QVERIFY2(test::OpenFreshDatabase(fresh, DbKind(kind), dir_.path(), &error), qPrintable(error));
    QCOMPARE(IndexColumns(fresh, "ix_rk_code_group"), rkGroup);
    QCOMPARE(IndexColumns(fresh, "ix_ck_code_group"), ckGroup);
}

// Tables opened before a rebuild whose models hold more rows than their first
// fetch, and old column names that need quoting: the upgrade goes through,
// every row stays, and the models read all their rows again afterwards.
void SchemaUpgradeTest::rebuildAfterLongModels_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("longTable"); // filled with 300 rows
    QTest::addColumn<QStringList>("extra");  // statements after the old tables
    const QStringList none;
    test::KindRows("KH read before RK is rebuilt", QString("KH"),
                   QStringList{"CREATE TABLE KH (编号 int IDENTITY (1,1) NOT NULL PRIMARY KEY, 客户编号 varchar(50))"});
    test::KindRows("KC read before CK is rebuilt", QString("KC"), none);
    test::KindRows("PD table model before PDTJ is rebuilt", QString("PD"), none);
    test::KindRows("old names that need quotes", QString("RK"),
                   QStringList{"ALTER TABLE RK ADD \"备 注\" TEXT", "ALTER TABLE RK ADD \"group\" TEXT",
                               "UPDATE RK SET \"备 注\" = 'a b', \"group\" = 'g'"});
}

void SchemaUpgradeTest::rebuildAfterLongModels()
{
    QFETCH(int, kind);
    QFETCH(QString, longTable);
    QFETCH(QStringList, extra);
    LoginSession s;
    QString error;
    QVERIFY2(OpenOldDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    DbGateway &db = s.Db();
    {
        DbTransaction tx(db);
        for (int i = 0; i < 300; ++i)
            QVERIFY(db.Exec(QStringLiteral("INSERT INTO %1 (条码) VALUES (?)").arg(longTable == "KH" ? "RK" : longTable),
                            {QStringLiteral("c%1").arg(i)})
                        .Ok());
        QVERIFY(tx.Commit());
    }
    for (const QString &sql : extra)
        QVERIFY2(db.Exec(sql).Ok(), qPrintable(sql));
    if (longTable == "KH") {
        DbTransaction tx(db);
        for (int i = 0; i < 300; ++i)
            QVERIFY(db.Exec("INSERT INTO KH (客户编号) VALUES (?)", {QStringLiteral("k%1").arg(i)}).Ok());
        QVERIFY(tx.Commit());
    }

    Upgrade(s);
    if (QTest::currentTestFailed())
        return;

    auto count = [&](const QString &table) {
        DbResult r = db.Exec("SELECT COUNT(*) FROM " + table);
        return r.Next() ? r.Value(0).toInt() : -1;
    };
    const QString table = longTable == "KH" ? "RK" : longTable;
    QCOMPARE(count(table), 300);
    DbResult r = db.Exec(QStringLiteral("SELECT TOP 1 编号 FROM %1 ORDER BY 编号 DESC").arg(table));
    QVERIFY(r.Next());
    QCOMPARE(r.Value(0).toInt(), 300);
    if (!extra.isEmpty() && longTable == "RK") {
        r = db.Exec("SELECT \"备 注\", \"group\" FROM RK WHERE 编号 = 1");
        QVERIFY(r.Next());
        QCOMPARE(r.Value(0).toString(), QString("a b"));
        QCOMPARE(r.Value(1).toString(), QString("g"));
    }

    // Every model the upgrade opened reads all its rows; the table models
    // hold their columns only.
    auto rowsOf = [](QSqlQueryModel *m) {
        for (int guard = 0; guard < 100 && m->canFetchMore(); ++guard)
            m->fetchMore();
        return m->rowCount();
    };
    QVERIFY(s.KH_ADOQuery->WaitUntilCounted());
    QCOMPARE(s.KH_ADOQuery->rowCount(), longTable == "KH" ? 300 : 0);
    QCOMPARE(rowsOf(s.KH_ADOTable), 0);
    QVERIFY(s.KC_ADOQuery->WaitUntilCounted());
    QCOMPARE(s.KC_ADOQuery->rowCount(), longTable == "KC" ? 300 : 0);
    QCOMPARE(rowsOf(s.PD_ADOTable), 0);
    QVERIFY(s.KC_ADOQuery->IsOpen());
    QVERIFY(s.Cache_ADOQuery->query().isActive());
}

// The login's table models show no rows: nothing reads them, and a long
// table read whole at every login costs its time and memory.  They still
// know their table's columns, set themselves aside and open again, and leave
// the session's connection free to write after another connection commits.
void SchemaUpgradeTest::tableModelsHoldNoRows()
{
    QFETCH(int, kind);
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    DbGateway &db = s.Db();
    {
        DbTransaction tx(db);
        for (int i = 0; i < 300; ++i)
            for (const char *table : {"JBZL", "PD", "PDTJ", "YK", "XSTJ"})
                QVERIFY(db.Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)")
                                    .arg(table, QString(table) == "XSTJ" ? "出库单据" : "条码"),
                                {QStringLiteral("c%1").arg(i)})
                            .Ok());
        QVERIFY(tx.Commit());
    }
    Upgrade(s);
    if (QTest::currentTestFailed())
        return;

    const QList<QPair<QSqlTableModel *, QString>> models = {
        {s.ADOTable1, "条码"}, {s.PD_ADOTable, "盘点库存"}, {s.PDTJ_ADOTable, "盘点库存"},
        {s.YK_ADOTable, "目的仓库"}, {s.XSTJ_ADOTable, "利润"}, {s.KH_ADOTable, "客户编号"}};
    for (const auto &[model, column] : models) {
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(!model->canFetchMore());
        QVERIFY2(model->record().indexOf(column) >= 0, qPrintable(model->tableName()));
    }
    const QList<LoginSession::ParkedModel> parked = s.ParkOpenModels();
    QVERIFY(s.ReopenModels(parked, &error));
    QCOMPARE(s.ADOTable1->rowCount(), 0);
    QVERIFY(s.ADOTable1->record().indexOf("售价") >= 0);

    DbGateway other;
    QVERIFY2(other.Open(db.Params(), &error), qPrintable(error));
    QVERIFY(other.Exec("UPDATE JBZL SET 名称 = 'x' WHERE 条码 = 'c1'").Ok());
    DbTransaction tx(db);
    QVERIFY2(tx.Active(), qPrintable(db.LastErrorText()));
    QVERIFY(db.Exec("UPDATE JBZL SET 名称 = 'y' WHERE 条码 = 'c2'").Ok());
    QVERIFY(tx.Commit());
}

// An older file with several rows of one key in the one-row-per-key tables:
// the rows become one, totals summed, and the unique keys the postings'
// upserts rely on are there.
void SchemaUpgradeTest::duplicateKeysAreMerged()
{
    QFETCH(int, kind);
    LoginSession s;
    QString error;
    QVERIFY2(OpenOldDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    DbGateway &db = s.Db();
    for (const char *sql : {
             "INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES ('P1', 1, 0, 'CK001', 1)",
             "INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES ('P2', 5, 0, 'CK001', 5)",
             "INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES ('P1', 2, 1, 'CK001', 1)",
             "INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES ('P1', 4, 0, 'CK002', 4)",
             "INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES ('P1', 0.5, NULL, 'CK001', 0.5)",
             "INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES (NULL, 1, 1, 'CK001', 0)",
             "INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES (NULL, 1, 1, 'CK001', 0)",
             "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 3, 'CK001')",
             "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 4, 'CK001')",
             "INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES ('D1', 10, 15, 5, '2026-01-02 10:00:00', '03')",
             "INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES ('D1', 1, 2, 1, '2026-01-01 10:00:00', '02')",
             "INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES ('D2', 1, 2, 1, '2026-01-01 10:00:00', '02')",
         })
        QVERIFY2(db.Exec(QString::fromUtf8(sql)).Ok(), sql);

    QString warning;
    QVERIFY(RunSchemaUpgrade(s, &warning));
    QCOMPARE(s.PostingRefusal, QString());

    auto rows = [&](const QString &sql) {
        QStringList out;
        DbResult r = db.Exec(sql);
        while (r.Next()) {
            QStringList cells;
            for (int i = 0; i < r.query.record().count(); ++i)
                cells << r.Value(i).toString();
            out << cells.join('|');
        }
        return out;
    };
    // The oldest row keeps its number; a key with an empty part is no key.
    QCOMPARE(rows("SELECT 编号, 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 编号"),
             QStringList({"1|P1|CK001|3.5|1|2.5", "2|P2|CK001|5|0|5", "4|P1|CK002|4|0|4", "6||CK001|1|1|0",
                          "7||CK001|1|1|0"}));
    QCOMPARE(rows("SELECT 条码, 仓库, 盘点库存 FROM PDTJ"), QStringList({"P1|CK001|7"}));
    QCOMPARE(rows("SELECT 出库单据, 成本, 销售额, 利润, 时间, 员工编号 FROM XSTJ ORDER BY 出库单据"),
             QStringList({"D1|11|17|6|2026-01-02 10:00:00|03", "D2|1|2|1|2026-01-01 10:00:00|02"}));

    // The postings' upserts find their keys.
    QVERIFY(db.Exec("INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES ('P1', 1, 0, 'CK001', 1) "
                    "ON CONFLICT (条码, 仓库) DO UPDATE SET 库存 = KC.库存 + excluded.库存")
                .Ok());
    QVERIFY(db.Exec("INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 1, 'CK001') "
                    "ON CONFLICT (条码, 仓库) DO UPDATE SET 盘点库存 = PDTJ.盘点库存 + excluded.盘点库存")
                .Ok());
    QVERIFY(db.Exec("INSERT INTO XSTJ (出库单据, 成本) VALUES ('D1', 1) "
                    "ON CONFLICT (出库单据) DO UPDATE SET 成本 = XSTJ.成本 + excluded.成本")
                .Ok());
    QCOMPARE(rows("SELECT 库存 FROM KC WHERE 条码 = 'P1' AND 仓库 = 'CK001'"), QStringList({"3.5"}));
}

// Rows that cannot be merged (here a trigger keeps every KC row): the upgrade
// still ends, and the session refuses terminal postings and says why.
void SchemaUpgradeTest::unmergeableKeyRefusesPostings()
{
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(s.Db(), DbKind::Access, dir_.path(), &error), qPrintable(error));
    DbGateway &db = s.Db();
    QVERIFY(db.Exec("DROP INDEX ix_kc_key").Ok());
    QVERIFY(db.Exec("INSERT INTO KC (条码, 仓库, 库存) VALUES ('P1', 'CK001', 1)").Ok());
    QVERIFY(db.Exec("INSERT INTO KC (条码, 仓库, 库存) VALUES ('P1', 'CK001', 2)").Ok());
    QVERIFY(db.Exec("CREATE TRIGGER keep_kc BEFORE DELETE ON KC BEGIN SELECT RAISE(ABORT, 'kept'); END").Ok());
    QString warning;
    QVERIFY(RunSchemaUpgrade(s, &warning));
    QVERIFY2(s.PostingRefusal.contains("KC (条码, 仓库)"), qPrintable(s.PostingRefusal));
    QVERIFY(!s.PostingRefusal.contains("PDTJ"));
    DbResult r = db.Exec("SELECT COUNT(*) FROM KC");
    QVERIFY(r.Next());
    QCOMPARE(r.Value(0).toInt(), 2); // nothing half-merged

    // Once the rows can go, the next login merges them and takes postings again.
    QVERIFY(db.Exec("DROP TRIGGER keep_kc").Ok());
    QVERIFY(RunSchemaUpgrade(s, &warning));
    QCOMPARE(s.PostingRefusal, QString());
}

// On the server, another server's upload writes the rows being merged: it
// has added to one of them and made one more of the key, and commits only
// once the merge has begun.  The merge waits for it and takes both; the
// unique index is made.
void SchemaUpgradeTest::mergeWaitsForAnotherServersWrite()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(s.Db(), DbKind::Mssql, dir_.path(), &error), qPrintable(error));
    DbGateway &db = s.Db();
    QVERIFY(db.Exec("DROP INDEX ix_kc_key").Ok());
    QVERIFY(db.Exec("INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES ('P1', 5, 0, 'CK001', 5)").Ok());
    QVERIFY(db.Exec("INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES ('P1', 7, 0, 'CK001', 7)").Ok());
    DbResult pid = db.Exec("SELECT pg_backend_pid()");
    QVERIFY(pid.Next());
    const int upgrader = pid.Value(0).toInt();

    // The other server: its transaction is open when the upgrade starts, and
    // commits once the upgrade's connection waits for one of its locks (on
    // the table, or on the row it updated).
    std::atomic<int> stage{0}; // 1 written, 2 committed, -1 failed
    QString otherError;
    std::thread other([&, params = db.Params()] {
        DbGateway writer, watcher;
        QString e;
        if (!writer.Open(params, &e) || !watcher.Open(params, &e)) {
            otherError = e;
            stage = -1;
            return;
        }
        DbTransaction tx(writer);
        if (!tx.Active()
            || !writer.Exec("UPDATE KC SET 入库数量 = 入库数量 + 10, 库存 = 库存 + 10 WHERE 条码 = 'P1' AND 库存 = 5").Ok()
            || !writer.Exec("INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES ('P1', 1, 0, 'CK001', 1)").Ok()) {
            otherError = writer.LastErrorText();
            stage = -1;
            return;
        }
        stage = 1;
        // Bounded only so that a broken upgrade cannot hold the test for ever.
        QDeadlineTimer bound(60000);
        for (;;) {
            DbResult r = watcher.Exec("SELECT wait_event_type FROM pg_stat_activity WHERE pid = ?", {upgrader});
            if ((r.Next() && r.Text("wait_event_type") == "Lock") || bound.hasExpired())
                break;
            QThread::msleep(5);
        }
        if (!tx.Commit()) {
            otherError = writer.LastErrorText();
            stage = -1;
            return;
        }
        stage = 2;
    });
    const auto joined = qScopeGuard([&] {
        if (other.joinable())
            other.join();
    });
    QTRY_VERIFY_WITH_TIMEOUT(stage.load() != 0, 30000);
    QVERIFY2(stage.load() == 1, qPrintable(otherError));

    Upgrade(s);
    other.join();
    QVERIFY2(stage.load() == 2, qPrintable(otherError));
    QCOMPARE(test::DumpRows(db, "SELECT 条码, 仓库, 入库数量, 库存 FROM KC"), QStringList{"P1|CK001|23|23"});
    QCOMPARE(s.PostingRefusal, QString());
    DbResult index = db.Exec(db.Dialect().IndexExistsQuery(), {QStringLiteral("ix_kc_key")});
    QVERIFY(index.Next());
}

// An old database gets, at its first login, an index led by every column the
// query windows filter the line tables by.
void SchemaUpgradeTest::filterIndexesAreAdded_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    const char *cases[][2] = {
        {"RK", "入库时间"}, {"RK", "入库单据"}, {"RK", "编码"}, {"RK", "入库仓库"},
        {"CK", "出库时间"}, {"CK", "出库单据"}, {"CK", "编码"}, {"CK", "出库仓库"},
        {"PD", "盘点时间"}, {"PD", "单号"},     {"PD", "编码"}, {"PD", "仓库"},
        {"YK", "移库时间"}, {"YK", "移库单号"}, {"YK", "编码"}, {"YK", "原仓库"}, {"YK", "目的仓库"},
    };
    for (const auto &c : cases)
        test::KindRows(QString::fromUtf8(c[0]) + "." + QString::fromUtf8(c[1]), QString::fromUtf8(c[0]),
                       QString::fromUtf8(c[1]));
}

void SchemaUpgradeTest::filterIndexesAreAdded()
{
    QFETCH(int, kind);
    QFETCH(QString, table);
    QFETCH(QString, column);
    LoginSession s;
    QString error;
    QVERIFY2(OpenOldDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    DbGateway &db = s.Db();
    // Indexes whose first column is the filter's column.
    const QString led = DbKind(kind) == DbKind::Access
        ? QStringLiteral("SELECT l.name FROM pragma_index_list(?) AS l, pragma_index_info(l.name) AS i "
                         "WHERE i.seqno = 0 AND i.name = ?")
        : QStringLiteral("SELECT x.indexrelid FROM pg_index x JOIN pg_class t ON t.oid = x.indrelid "
                         "WHERE t.relname = lower(?) AND pg_get_indexdef(x.indexrelid, 1, true) = quote_ident(?)");
    auto indexed = [&] {
        DbResult r = db.Exec(led, {table, column});
        return r.Ok() && r.Next();
    };
    QVERIFY(!indexed());
    QString warning;
    QVERIFY(RunSchemaUpgrade(s, &warning));
    QVERIFY2(indexed(), qPrintable(table + "." + column));

    // A fresh database has them from the start.
    DbGateway fresh;
    QVERIFY2(test::OpenFreshDatabase(fresh, DbKind(kind), dir_.path(), &error), qPrintable(error));
    DbResult r = fresh.Exec(led, {table, column});
    QVERIFY(r.Ok() && r.Next());
}

// The query windows' one-day filter, on the shared view of each line table,
// is an index range on an upgraded database, not a scan of every line; so is
// the first page of it in the grid's order, which SQLite, without
// statistics, would otherwise read by walking the table in key order.  A
// range of years is walked in key order: the page fills early.
void SchemaUpgradeTest::oneDayFilterUsesIndex_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("days");
    QTest::addColumn<bool>("indexed");
    QTest::newRow("inbound") << "RK" << "入库时间" << 1 << true;
    QTest::newRow("outbound") << "CK" << "出库时间" << 1 << true;
    QTest::newRow("stocktake") << "PD" << "盘点时间" << 1 << true;
    QTest::newRow("stocktake, its evening") << "PD" << "盘点时间" << -1 << false;
    QTest::newRow("transfer") << "YK" << "移库时间" << 1 << true;
    QTest::newRow("transfer, a month") << "YK" << "移库时间" << StatementBuilder::kFewRowsDays << true;
    QTest::newRow("transfer, five years") << "YK" << "移库时间" << 5 * 365 << false;
}

void SchemaUpgradeTest::oneDayFilterUsesIndex()
{
    QFETCH(QString, view);
    QFETCH(QString, column);
    QFETCH(int, days);
    QFETCH(bool, indexed);
    LoginSession s;
    QString error;
    QVERIFY2(OpenOldDatabase(s.Db(), DbKind::Access, dir_.path(), &error), qPrintable(error));
    QString warning;
    QVERIFY(RunSchemaUpgrade(s, &warning));
    DbGateway &db = s.Db();
    StatementBuilder b(db.Dialect());
    // days -1: one day of a table whose lines crowd on a few days.
    b.DayRange(column, QDate(2026, 3, 5), QDate(2026, 3, 5).addDays(qMax(days, 1) - 1), days > 0);
    const QString sql = b.Statement(ViewSqlTexts().value(view));
    const QString range = QStringLiteral("(%1>? AND %1<?)").arg(column);
    auto plan = [&](const QString &statement, const QVariantList &values) {
        DbResult r = db.Exec("EXPLAIN QUERY PLAN " + statement, values);
        QStringList steps;
        while (r.Next())
            steps << r.Value(3).toString();
        return steps;
    };
    const QStringList whole = plan(sql, b.Values());
    QVERIFY2(whole.value(0).startsWith("SEARCH " + view + " USING INDEX") && whole.value(0).contains(range),
             qPrintable(whole.join(" / ")));
    const QStringList page = plan("SELECT * FROM (" + sql + ") AS q ORDER BY \"编号\" LIMIT ?", b.Values() + QVariantList{256});
    QCOMPARE(page.value(0).startsWith("SEARCH " + view + " USING INDEX") && page.value(0).contains(range), indexed);
    if (!indexed)
        QCOMPARE(page.value(0), "SCAN " + view);
}

// An older shop gets the products' code-and-name index on the database file
// (a list ordered by name reads it instead of each product's row); on
// PostgreSQL, whose index entries have a bound, a product with a long name
// is still taken.
void SchemaUpgradeTest::productNameBesideCode()
{
    QFETCH(int, kind);
    LoginSession s;
    QString error;
    QVERIFY2(OpenOldDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    DbGateway &db = s.Db();
    QString warning;
    QVERIFY(RunSchemaUpgrade(s, &warning));
    const QStringList expected =
        DbKind(kind) == DbKind::Access ? QStringList{"条码", "名称"} : QStringList();
    QCOMPARE(IndexColumns(db, "ix_jbzl_code_name"), expected);
    QString name;
    QRandomGenerator random(7);
    while (name.size() < 12000)
        name += QString::number(random.generate64(), 36);
    QVERIFY(db.Exec("INSERT INTO JBZL (条码, 名称) VALUES ('LONG1', ?)", {name}).Ok());
    DbResult r = db.Exec("SELECT 名称 FROM JBZL WHERE 条码 = 'LONG1'");
    QVERIFY(r.Next());
    QCOMPARE(r.Value(0).toString(), name);
}

QTEST_GUILESS_MAIN(SchemaUpgradeTest)
// The last release's indexes that no read needs any more go at the next
// login: two of the lines, which every handheld's line paid for, the
// products' by name, and on the file the products' code index, whose codes
// the code-and-name index finds.
void SchemaUpgradeTest::indexesTheWritesPaidForGo()
{
    QFETCH(int, kind);
    const bool file = DbKind(kind) == DbKind::Access;
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    DbGateway &db = s.Db();
    QCOMPARE(IndexColumns(db, "ix_jbzl_code"), file ? QStringList() : QStringList{"条码"});
    for (const char *sql : {"CREATE INDEX ix_rk_code_staff ON RK (编码, 员工编号)",
                            "CREATE INDEX ix_rk_barcode ON RK (条码, 编码, 员工编号)"})
        QVERIFY2(db.Exec(sql).Ok(), sql);
    if (file) {
        QVERIFY(db.Exec("CREATE INDEX ix_jbzl_code ON JBZL (条码)").Ok());
        QVERIFY(db.Exec("CREATE INDEX ix_jbzl_name_code ON JBZL (名称, 条码)").Ok());
    }
    QString warning;
    QVERIFY(RunSchemaUpgrade(s, &warning));
    QCOMPARE(IndexColumns(db, "ix_rk_code_staff"), QStringList());
    QCOMPARE(IndexColumns(db, "ix_rk_barcode"), QStringList());
    QCOMPARE(IndexColumns(db, "ix_jbzl_code"), file ? QStringList() : QStringList{"条码"});
    QCOMPARE(IndexColumns(db, "ix_jbzl_name_code"), QStringList());
    QCOMPARE(IndexColumns(db, "ix_rk_code_group"), (QStringList{"编码", "入库单据", "入库仓库"}));
    if (file) {
        // A product is still found by its code through an index.
        DbResult plan = db.Exec("EXPLAIN QUERY PLAN SELECT 进价 FROM JBZL WHERE 条码 = ?", {"P1"});
        QString text;
        while (plan.Next())
            text += plan.Value(3).toString();
        QVERIFY2(text.contains("ix_jbzl_code_name (条码=?)"), qPrintable(text));
    }
}

#include "test_schema_upgrade.moc"
