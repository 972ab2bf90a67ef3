// The stocktake, transfer and order-check queries: their filters in each
// window's order, bound, on both database kinds over one small fixture whose
// texts hold quotes and wildcards; the totals over the same rows.
#include "core/shared_views.h"
#include "db/dialect.h"
#include "stock/query_statements.h"
#include "test_support.h"

#include <QtTest>

using namespace vkt;
using test::DumpRows;
using test::KindRows;

namespace
{

// The PD and YK view texts come from ViewSqlTexts; QHash::value gives an empty string for an
// absent key. StocktakeQuery and TransferQuery build on them, while the order-check query takes
// none.
const QString kPdView = ViewSqlTexts().value(QStringLiteral("PD"));
const QString kYkView = ViewSqlTexts().value(QStringLiteral("YK"));

const QStringList kSeed = {
    "INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('P1', 'Kettle', 10, 20)",
    "INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('P2', 'Fan''s', 5, 9)",
    "INSERT INTO YG (员工编号, 员工姓名) VALUES ('07', 'Li')",
    "INSERT INTO YG (员工编号, 员工姓名) VALUES ('%', 'Wang')",
    // 1..4: two documents A1 and A10, one day apart, a warehouse with a quote.
    "INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号) VALUES "
    "('P1', 'P1', 5, 'CK001', 'A1', '2024-03-01 08:00:00', '07')",
    "INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号) VALUES "
    "('P2', 'P2', 2.5, 'CK''2', 'A10', '2024-03-31 23:59:59', '%')",
    "INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号) VALUES "
    "('P1', 'P1', 1, 'CK001', 'B2', '2024-04-01 00:00:00', '07')",
    "INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号) VALUES "
    "('X9', '', 4, 'CK001', 'A1', '2024-02-29', '07')",
    "INSERT INTO YK (条码, 编码, 数量, 移库时间, 移库单号, 原仓库, 目的仓库, 员工编号) VALUES "
    "('P1', 'P1', 3, '2024-03-01 08:00:00', 'A1', 'CK001', 'B', '07')",
    "INSERT INTO YK (条码, 编码, 数量, 移库时间, 移库单号, 原仓库, 目的仓库, 员工编号) VALUES "
    "('P2', 'P2', 2.5, '2024-03-31 12:00:00', 'A10', 'CK''2', 'B', '%')",
    "INSERT INTO YK (条码, 编码, 数量, 移库时间, 移库单号, 原仓库, 目的仓库, 员工编号) VALUES "
    "('P1', 'P1', 1, '2024-04-01 00:00:00', 'B2', 'CK001', 'C', '07')",
    // Order lines keep the scanned barcode; 编码 stays empty.
    "INSERT INTO YD (条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号) VALUES ('P1', 5, 5, '2024-03-01 08:00:00', 'A1', '07')",
    "INSERT INTO YD (条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号) VALUES ('P2', 4, 1, '2024-03-31 09:00:00', 'A10', '%')",
    "INSERT INTO YD (条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号) VALUES ('P1', 1, 3, '2024-04-01 10:00:00', 'B2', '07')",
};

// "key=value" entries: a filter is ticked when its key is there.
QHash<QString, QString> Ticked(const QStringList &filters)
{
    QHash<QString, QString> out;
    for (const QString &f : filters) {
        // The split happens at the first '=' only: "doc=A1" gives doc → A1, "date" gives date →
        // empty, and "field=1:" gives field → "1:".
        const int eq = f.indexOf(QLatin1Char('='));
        out.insert(eq < 0 ? f : f.left(eq), eq < 0 ? QString() : f.mid(eq + 1));
    }
    return out;
}

// on is true whenever the key is present, even with an empty value, so "target=" filters on an
// empty target.
TextFilter Text(const QHash<QString, QString> &t, const char *key)
{
    const QString k = QString::fromUtf8(key);
    return {t.contains(k), t.value(k)};
}

// The value has the form "n:text": "5:10" gives field 5 and text "10", and section(':', 1) keeps
// everything after the first colon. Without a field key, on is false and field is 0.
FieldFilter Field(const QHash<QString, QString> &t)
{
    FieldFilter f;
    f.on = t.contains(QStringLiteral("field"));
    const QString v = t.value(QStringLiteral("field"));
    f.field = v.section(QLatin1Char(':'), 0, 0).toInt();
    f.text = v.section(QLatin1Char(':'), 1);
    return f;
}

DayFilter March(const QHash<QString, QString> &t)
{
    return {t.contains(QStringLiteral("date")), QDate(2024, 3, 1), QDate(2024, 3, 31)};
}

// Builds each window's filter list in that window's own positional order. PD takes field, date,
// warehouse, doc, emp, name. YK takes field, doc, date, source, target, emp, name. YD takes field,
// date, doc, emp, name. The target key only reaches YK.
QueryStatements Make(const SqlDialect &d, const QString &window, const QStringList &filters, DocumentMatch m)
{
    const QHash<QString, QString> t = Ticked(filters);
    if (window == QLatin1String("PD"))
        return StocktakeQuery(d, kPdView,
                              {Field(t), March(t), Text(t, "warehouse"), Text(t, "doc"), Text(t, "emp"),
                               Text(t, "name")},
                              m);
    if (window == QLatin1String("YK"))
        return TransferQuery(d, kYkView,
                             {Field(t), Text(t, "doc"), March(t), Text(t, "warehouse"), Text(t, "target"),
                              Text(t, "emp"), Text(t, "name")},
                             m);
    return OrderCheckQuery(d, {Field(t), March(t), Text(t, "doc"), Text(t, "emp"), Text(t, "name")}, m);
}

// Wraps the data statement as a subquery, binds q.values and orders by 编号, so the keys come out
// sorted, as in "1,2,4", whatever the statement's own order.
QString Documents(DbGateway &db, const QueryStatements &q)
{
    return DumpRows(db, QStringLiteral("SELECT t.编号 FROM (%1) t ORDER BY t.编号").arg(q.data), q.values)
        .join(QLatin1Char(','));
}

} // namespace

// dbs_ is opened and seeded once, and no slot writes, so every case reads the same kSeed rows.
class TestQueryStatements : public QObject
{
    Q_OBJECT
    test::FreshDatabases dbs_;

  private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(dbs_.Open(&error), qPrintable(error));
        for (const auto &[kind, db] : dbs_.All())
            QVERIFY2(test::RunStatements(*db, kSeed, &error), qPrintable(error));
    }

    // The conditions enter in each window's order, whatever was ticked first.
    // A month's range is marked as few lines for SQLite's planner, except
    // on the stocktake, whose lines crowd on its evening.
    void clauseOrder_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("where");
        QTest::newRow("stocktake") << "PD"
                                   << " WHERE 名称 LIKE ? ESCAPE '\\' AND (盘点时间 >= ? AND 盘点时间 <= ?) AND 仓库 = ? "
                                      "AND 单号 LIKE ? ESCAPE '\\' AND PD.员工编号 = ? AND 员工姓名 = ?";
        QTest::newRow("transfer") << "YK"
                                  << " WHERE 名称 LIKE ? ESCAPE '\\' AND 移库单号 LIKE ? ESCAPE '\\' AND (likelihood(移库时间 >= ?, "
                                     "0.001) AND likelihood(移库时间 <= ?, 0.001)) AND 原仓库 = ? AND 目的仓库 = ? AND YK.员工编号 = ? AND 员工姓名 = ?";
        QTest::newRow("order check") << "YD"
                                     << " WHERE 名称 LIKE ? ESCAPE '\\' AND (likelihood(YD.时间 >= ?, 0.001) AND likelihood(YD.时间 <= ?, 0.001)) AND 单据 LIKE ? "
                                        "ESCAPE '\\' AND YD.员工编号 = ? AND 员工姓名 = ?";
    }
    void clauseOrder()
    {
        QFETCH(QString, window);
        QFETCH(QString, where);
        // The Access dialect's text is the one held in the where column.
        const auto d = SqlDialect::Create(DbKind::Access);
        // Every filter is ticked, listed in no window's order. PD and YD have no target slot, so
        // "target=t" drops out of their statements.
        const QStringList all = {"name=n", "emp=e", "target=t", "warehouse=w", "doc=d", "date", "field=1:x"};
        const QueryStatements q = Make(*d, window, all, DocumentMatch::Contains);
        // data and totals end with the same WHERE, so the totals cover exactly the listed rows.
        QVERIFY2(q.data.endsWith(where), qPrintable(q.data));
        QVERIFY2(q.totals.endsWith(where), qPrintable(q.totals));
        // The date bounds travel as bound values, with the end widened to the day's last second.
        QVERIFY(q.values.contains(QStringLiteral("2024-03-01")));
        QVERIFY(q.values.contains(QStringLiteral("2024-03-31 23:59:59")));
        // With nothing ticked, neither statement gets a WHERE.
        const QueryStatements none = Make(*d, window, {}, DocumentMatch::Contains);
        QVERIFY(!none.data.contains(QStringLiteral("WHERE")));
        QVERIFY(!none.totals.contains(QStringLiteral("WHERE")));
    }

    // The rows and the totals of a filter set, the same on both kinds.
    void rows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<int>("match");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("totals");
        const int c = int(DocumentMatch::Contains), x = int(DocumentMatch::Exact);
        // With no filters, all four lines come back: 5 + 2.5 + 1 + 4 = 12.5.
        KindRows("PD none", QString("PD"), QStringList{}, c, QString("1,2,3,4"), QString("12.5"));
        KindRows("PD March", QString("PD"), QStringList{"date"}, c, QString("1,2"), QString("7.5"));
        KindRows("PD doc contains", QString("PD"), QStringList{"doc=A1"}, c, QString("1,2,4"), QString("11.5"));
        KindRows("PD doc exact", QString("PD"), QStringList{"doc=A1"}, x, QString("1,4"), QString("9"));
        // No match gives no keys and an empty total, not 0.
        KindRows("PD doc A exact", QString("PD"), QStringList{"doc=A"}, x, QString(""), QString(""));
        KindRows("PD warehouse quote", QString("PD"), QStringList{"warehouse=CK'2"}, c, QString("2"), QString("2.5"));
        KindRows("PD warehouse %", QString("PD"), QStringList{"warehouse=%"}, c, QString(""), QString(""));
        KindRows("PD emp % whole", QString("PD"), QStringList{"emp=%"}, c, QString("2"), QString("2.5"));
        KindRows("PD name", QString("PD"), QStringList{"name=Li"}, c, QString("1,3,4"), QString("10"));
        KindRows("PD name quote", QString("PD"), QStringList{"name='"}, c, QString(""), QString(""));
        KindRows("PD field quote", QString("PD"), QStringList{"field=1:s's"}, c, QString(""), QString(""));
        KindRows("PD field name", QString("PD"), QStringList{"field=1:'S"}, c, QString("2"), QString("2.5"));
        KindRows("PD field empty", QString("PD"), QStringList{"field=1:"}, c, QString("1,2,3"), QString("8.5"));
        // "10" in field 5 finds the two P1 lines: 5 + 1 = 6.
        KindRows("PD field price", QString("PD"), QStringList{"field=5:10"}, c, QString("1,3"), QString("6"));
        // '%' in the document text matches no document.
        KindRows("PD doc %", QString("PD"), QStringList{"doc=%"}, c, QString(""), QString(""));
        KindRows("YK none", QString("YK"), QStringList{}, c, QString("1,2,3"), QString("6.5"));
        KindRows("YK March A", QString("YK"), QStringList{"date", "doc=A"}, c, QString("1,2"), QString("5.5"));
        KindRows("YK doc exact", QString("YK"), QStringList{"doc=A1"}, x, QString("1"), QString("3"));
        KindRows("YK source quote", QString("YK"), QStringList{"warehouse=CK'2"}, c, QString("2"), QString("2.5"));
        KindRows("YK target", QString("YK"), QStringList{"target=B"}, c, QString("1,2"), QString("5.5"));
        // An empty target text is still a filter, and no line has an empty target.
        KindRows("YK target empty", QString("YK"), QStringList{"target="}, c, QString(""), QString(""));
        KindRows("YK emp quote", QString("YK"), QStringList{"emp='"}, c, QString(""), QString(""));
        // YD totals read as 应扫|已扫: 5+4+1 = 10 and 5+1+3 = 9.
        KindRows("YD none", QString("YD"), QStringList{}, c, QString("1,2,3"), QString("10|9"));
        KindRows("YD product name", QString("YD"), QStringList{"field=1:kettle"}, c, QString("1,3"), QString("6|8"));
        KindRows("YD doc exact", QString("YD"), QStringList{"doc=A1"}, x, QString("1"), QString("5|5"));
        KindRows("YD March doc", QString("YD"), QStringList{"date", "doc=A"}, c, QString("1,2"), QString("9|6"));
        // With no rows, both totals are empty and join as "|".
        KindRows("YD name quote", QString("YD"), QStringList{"name=Li'"}, c, QString(""), QString("|"));
    }
    void rows()
    {
        QFETCH(int, kind);
        QFETCH(QString, window);
        QFETCH(QStringList, filters);
        QFETCH(int, match);
        QFETCH(QString, keys);
        QFETCH(QString, totals);
        DbGateway &db = dbs_.At(kind);
        const QueryStatements q = Make(db.Dialect(), window, filters, DocumentMatch(match));
        QCOMPARE(Documents(db, q), keys);
        // YD reads two totals; the other windows read one.
        const QStringList fields = window == QLatin1String("YD")
                                       ? QStringList{QStringLiteral("应扫总数量"), QStringLiteral("已扫总数量")}
                                       : QStringList{QStringLiteral("总数量")};
        const TotalsRead t = ReadTotals(db, q, fields);
        QVERIFY(t.ok);
        QCOMPARE(t.texts.join(QLatin1Char('|')), totals);
    }

    // The quick filters cover all orders and ignore the boxes.
    void quickFilters_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("totals");
        KindRows("complete", int(CheckResult::Complete), QString("1"), QString("5|5"));
        KindRows("short", int(CheckResult::Short), QString("2"), QString("4|1"));
        KindRows("over", int(CheckResult::Over), QString("3"), QString("1|3"));
    }
    void quickFilters()
    {
        QFETCH(int, kind);
        QFETCH(int, which);
        QFETCH(QString, keys);
        QFETCH(QString, totals);
        DbGateway &db = dbs_.At(kind);
        const QueryStatements q = OrderCheckQuickQuery(CheckResult(which));
        QCOMPARE(Documents(db, q), keys);
        const TotalsRead t = ReadTotals(db, q, {QStringLiteral("应扫总数量"), QStringLiteral("已扫总数量")});
        QCOMPARE(t.texts.join(QLatin1Char('|')), totals);
    }

    void summaries()
    {
        // A count of -1 and kUnknownErr as a total both show as Unknown Err. The order-check
        // summary pads its fields differently from the quick summary.
        QCOMPARE(StocktakeSummary(3, "7.5"), QStringLiteral("查询结果    总条数： 3        盘点总库存： 7.5"));
        QCOMPARE(TransferSummary(-1, kUnknownErr), QStringLiteral("查询结果    总条数： Unknown Err        总数量： Unknown Err"));
        QCOMPARE(OrderCheckSummary(0, "", ""),
                 QStringLiteral("查询结果    总条数： 0            应扫总数量：         已扫总数量：  "));
        QCOMPARE(OrderCheckQuickSummary(1, "5", "5"), QStringLiteral("查询结果    总条数： 1    应扫总数量： 5    已扫总数量： 5"));
    }
};

QTEST_GUILESS_MAIN(TestQueryStatements)
#include "test_query_statements.moc"
