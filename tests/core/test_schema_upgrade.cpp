#include "core/schema_upgrade.h"
#include "core/session.h"
#include "db/schema.h"
#include "test_support.h"

#include <QtTest>
#include <stdexcept>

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

    // STORE gets exactly the one row; KH and CACHE exist.
    r = s.Db().Exec("SELECT 仓库, 地址 FROM STORE");
    QVERIFY(r.Next());
    QCOMPARE(r.Text("仓库"), QString("CK001"));
    QCOMPARE(r.Text("地址"), QString(" "));
    QVERIFY(!r.Next());
    QVERIFY(s.Db().Exec("INSERT INTO CACHE (MachMAC, DataNO) VALUES ('dev', '7')").Ok());
    QVERIFY(s.Db().Exec("INSERT INTO KH (客户编号) VALUES ('k1')").Ok());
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

QTEST_GUILESS_MAIN(SchemaUpgradeTest)
#include "test_schema_upgrade.moc"
