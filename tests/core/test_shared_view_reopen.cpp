// A shared view reopened after a long write (an import, an outbound save):
// paged in key order, it must hold exactly what the gateway's own read of
// the whole view gives (columns, values and their types, every row, the
// count), its first page and count read from a connection of their own, and
// read through the gateway when a second connection would not see what it
// sees (a transaction open).
#include "core/session.h"
#include "core/shared_views.h"
#include "test_support.h"

#include <QSqlQueryModel>
#include <optional>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using namespace vkt;
using namespace vkt::test;

class SharedViewReopenTest : public QObject
{
    Q_OBJECT
  private slots:
    void sameRowsAsTheGateway_data();
    void sameRowsAsTheGateway();
    void readsOnAConnectionOfItsOwn_data();
    void readsOnAConnectionOfItsOwn();
};

namespace
{

QString Cells(const QSqlRecord &row)
{
    QStringList cells;
    for (int c = 0; c < row.count(); ++c) {
        const QVariant v = row.value(c);
        cells << (v.isNull() ? QStringLiteral("NULL") : v.toString()) + QLatin1Char(':') + v.metaType().name();
    }
    return cells.join(QLatin1Char('|'));
}

QString Names(const QSqlRecord &fields)
{
    QStringList names;
    for (int c = 0; c < fields.count(); ++c)
        names << fields.fieldName(c);
    return names.join(QLatin1Char('|'));
}

// The gateway's whole read, in key order.
QStringList Dump(QSqlQueryModel &model)
{
    while (model.canFetchMore())
        model.fetchMore();
    QStringList out{Names(model.record())};
    for (int r = 0; r < model.rowCount(); ++r)
        out << Cells(model.record(r));
    return out;
}

// The paged view as a grid reads it, row by row through its pages.
QStringList Dump(PagedQueryModel &model)
{
    model.WaitUntilCounted();
    QStringList out{Names(model.Fields())};
    for (int r = 0; r < model.rowCount(); ++r)
        out << Cells(model.Record(r));
    return out;
}

bool Seed(LoginSession &s, DbKind kind, const QString &folder, int rows)
{
    if (!OpenFreshDatabase(s.Db(), kind, folder))
        return false;
    SetViewSql(s);
    QStringList seed;
    for (int i = 0; i < rows; ++i) {
        const QString code = QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0'));
        // Every third product is missing: its columns come back NULL.
        if (i % 3)
            seed << QStringLiteral("INSERT INTO JBZL (条码, 名称, 进价, 售价, 单位) VALUES ('%1', '冰箱%2', %3.25, "
                                   "%3.5, '台')")
                        .arg(code)
                        .arg(i)
                        .arg(i * 10);
        seed << QStringLiteral("INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('%1', 'CK001', %2, 0, %2)")
                    .arg(code)
                    .arg(i);
        // A document's sales figures; every other one by an employee gone.
        seed << QStringLiteral("INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES ('D%1', %2.5, %3, "
                               "%4, '2026-01-02 09:00:00', '%5')")
                    .arg(i, 5, 10, QLatin1Char('0'))
                    .arg(i)
                    .arg(i * 2)
                    .arg(i - 1)
                    .arg(i % 2 ? QStringLiteral("02") : QStringLiteral("09"));
    }
    seed << QStringLiteral("INSERT INTO YG (员工编号, 员工姓名) VALUES ('02', '店员')");
    return RunStatements(s.Db(), seed);
}

} // namespace

void SharedViewReopenTest::sameRowsAsTheGateway_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("rows");
    KindRows(QStringLiteral("stock, more rows than a fetch"), QStringLiteral("KC"), 600);
    KindRows(QStringLiteral("stock, no rows"), QStringLiteral("KC"), 0);
    KindRows(QStringLiteral("counted stock, no rows"), QStringLiteral("PDTJ"), 0);
    // Reopened after every outbound save: one row a document, in document order.
    KindRows(QStringLiteral("sales figures, more rows than a fetch"), QStringLiteral("XSTJ"), 600);
}

void SharedViewReopenTest::sameRowsAsTheGateway()
{
    QFETCH(int, kind);
    QFETCH(QString, view);
    QFETCH(int, rows);
    QTemporaryDir dir;
    LoginSession s;
    QVERIFY(Seed(s, DbKind(kind), dir.path(), rows));
    const QString sql = s.ViewSql.value(view);
    const bool sales = view == QLatin1String("XSTJ");
    const QString key = sales ? QStringLiteral("出库单据") : QStringLiteral("编号");
    QSqlQueryModel here;
    QVERIFY(s.OpenQuery(&here, QStringLiteral("SELECT * FROM (%1) v ORDER BY %2").arg(sql, key)));
    PagedQueryModel *paged = view == QLatin1String("KC") ? s.KC_ADOQuery : sales ? s.XSTJ_ADOQuery : s.PDTJ_ADOQuery;
    QString error;
    QVERIFY2(s.ReopenView(view, &error), qPrintable(error));
    QVERIFY(paged->WaitUntilCounted());
    QCOMPARE(paged->rowCount(), view == QLatin1String("PDTJ") ? 0 : rows);
    const QStringList shown = Dump(*paged);
    QCOMPARE(shown, Dump(here));
    QCOMPARE(paged->Select(), sql);
    QCOMPARE(paged->KeyFields(), QStringList{key});
    // Set aside and opened again (a restore does so): the same rows.
    const QList<LoginSession::ParkedModel> parked = s.ParkOpenModels();
    QCOMPARE(paged->rowCount(), 0);
    QVERIFY(s.ReopenModels(parked));
    QCOMPARE(Dump(*paged), shown);
    // A statement that fails says why.
    s.ViewSql[view] = QStringLiteral("SELECT * FROM missing");
    QVERIFY(!s.ReopenView(view, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!s.ReopenView(QStringLiteral("RK_nothing"), &error));
}

void SharedViewReopenTest::readsOnAConnectionOfItsOwn_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("inTransaction");
    QTest::addColumn<int>("rows");
    // A table of the gateway's own hides the stock from it alone.
    KindRows(QStringLiteral("no transaction open: the file's rows"), false, 4);
    // Beside a transaction its rows would go unseen: it is read here.
    KindRows(QStringLiteral("a transaction open: its rows"), true, 5);
}

void SharedViewReopenTest::readsOnAConnectionOfItsOwn()
{
    QFETCH(int, kind);
    QFETCH(bool, inTransaction);
    QFETCH(int, rows);
    QTemporaryDir dir;
    LoginSession s;
    QVERIFY(Seed(s, DbKind(kind), dir.path(), 4));
    std::optional<DbTransaction> tx;
    if (inTransaction) {
        tx.emplace(s.Db());
        QVERIFY(s.Db()
                    .Exec(QStringLiteral("INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('MINE', 'CK001', "
                                         "1, 0, 1)"))
                    .Ok());
    } else {
        QVERIFY(s.Db().Exec(QStringLiteral("CREATE TEMP TABLE KC AS SELECT * FROM KC WHERE 1 = 0")).Ok());
    }
    QVERIFY(s.ReopenView(QStringLiteral("KC")));
    QVERIFY(s.KC_ADOQuery->WaitUntilCounted());
    QCOMPARE(s.KC_ADOQuery->rowCount(), rows);
    QCOMPARE(Dump(*s.KC_ADOQuery).size(), rows + 1);
}

QTEST_MAIN(SharedViewReopenTest)
#include "test_shared_view_reopen.moc"
