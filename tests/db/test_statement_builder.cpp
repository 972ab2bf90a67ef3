// The searches of the warehouse, product, customer and inbound lists, each
// composed by the statement builder and run on both database kinds against
// one small fixture whose rows hold quotes, %, _, \ and mixed case.
#include "db/statement_builder.h"
#include "test_support.h"

#include <QtTest>

using namespace vkt;

namespace
{

// Ten searchable columns indexed 0 to 9: index 4 is 进价, and Contains refuses 10 or -1 and adds no
// condition.
const FixedColumns kProductSearch{"名称", "货号", "规格", "型号", "进价", "售价", "单位", "备注一", "备注二", "备注三"};
// Eleven fields with 条码 at index 0, so the inbound filter "bar=1" searches 名称.
const FixedColumns kProductFields{"条码", "名称", "货号",   "规格",   "型号",  "进价",
                                  "售价", "单位", "备注一", "备注二", "备注三"};
const FixedColumns kCustomerSearch{"联系人",   "拼音码", "公司名称", "公司职位", "联系电话", "地址",
                                   "电子邮箱", "QQ号码", "微信",     "备注一",   "备注二"};

// LEFT JOINs keep a line whose 编码 has no JBZL row or whose 员工编号 has no YG row, such as the NOPE
// line, with NULL 名称 and 员工姓名.
const char *kInboundView = "SELECT RK.*, JBZL.名称, JBZL.进价, YG.员工姓名 FROM (RK LEFT JOIN JBZL ON RK.编码 = "
                           "JBZL.条码) LEFT JOIN YG ON RK.员工编号 = YG.员工编号";
// Sums the same joined lines the view lists: 2 + 3 + 5 + 7 = 17 with no condition.
const char *kInboundTotals = "SELECT SUM(入库数量) AS 总数量 FROM (RK LEFT JOIN JBZL ON RK.编码 = JBZL.条码) "
                             "LEFT JOIN YG ON RK.员工编号 = YG.员工编号";

// "name=value" entries: a filter is ticked when its name is there.
QHash<QString, QString> Ticked(const QStringList &filters)
{
    QHash<QString, QString> out;
    for (const QString &f : filters) {
        // With no '=' indexOf gives -1, so left(-1) and mid(0) both return the whole entry as name
        // and value.
        const int eq = f.indexOf(QLatin1Char('='));
        // A repeated name replaces the earlier value, so the last entry wins.
        out.insert(f.left(eq), f.mid(eq + 1));
    }
    return out;
}

QString Trimmed(const QHash<QString, QString> &in, const char *key)
{
    // An absent name and a blank value both give an empty string, so callers that must tell
    // "ticked empty" apart use contains() instead.
    return in.value(QString::fromUtf8(key)).trimmed();
}

} // namespace

class StatementBuilderTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void composition();
    void search_data();
    void search();
    void inboundTotals_data();
    void inboundTotals();

  private:
    DbGateway &Db(int kind) { return dbs_.At(kind); }
    QStringList Keys(DbGateway &db, const QString &sql, const QVariantList &values, const QString &key);
    test::FreshDatabases dbs_;
};

void StatementBuilderTest::initTestCase()
{
    const QStringList fixture = {
        "INSERT INTO STORE(仓库,地址) VALUES('O''Brien仓','北京路1号')",
        "INSERT INTO STORE(仓库,地址) VALUES('100%仓','a_b')",
        "INSERT INTO STORE(仓库,地址) VALUES('100X仓','aXb')",
        "INSERT INTO STORE(仓库,地址) VALUES('abc','Road 5')",
        "INSERT INTO STORE(仓库,地址) VALUES('ABC','东路')",
        "INSERT INTO STORE(仓库,地址) VALUES('D\\1','x')",
        "INSERT INTO JBZL(条码,名称,进价) VALUES('P1','abc',12.5)",
        "INSERT INTO JBZL(条码,名称,进价) VALUES('P_1','Abc饭煲',3)",
        "INSERT INTO JBZL(条码,名称,进价) VALUES('PX1','电饭煲',4)",
        "INSERT INTO JBZL(条码,名称,进价) VALUES('Q%1','水壶',5)",
        "INSERT INTO JBZL(条码,名称,进价) VALUES('p1x','x',1)",
        "INSERT INTO KH(客户编号,联系人,公司名称) VALUES('K001','张三','O''Neil公司')",
        "INSERT INTO KH(客户编号,联系人,公司名称) VALUES('K_01','李四','大华')",
        "INSERT INTO KH(客户编号,联系人,公司名称) VALUES('KX01','王五','daHua')",
        "INSERT INTO KH(客户编号,联系人,公司名称) VALUES('k001','赵六','x')",
        "INSERT INTO YG(员工编号,员工姓名,密码) VALUES('02','张三','')",
        "INSERT INTO YG(员工编号,员工姓名,密码) VALUES('0_2','李四','')",
        "INSERT INTO RK(条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
        "VALUES('P1','P1',2,'2026-12-01 08:00:00','CK001','DH_1','02')",
        "INSERT INTO RK(条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
        "VALUES('PX1','PX1',3,'2026-12-02 10:00:00','CK001','DHX1','0_2')",
        "INSERT INTO RK(条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
        "VALUES('P1','P1',5,'2026-12-03 23:59:59','ck001','DH2','02')",
        "INSERT INTO RK(条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
        "VALUES('NOPE','NOPE',7,'2026-12-04','CK%','dh_1','01')",
    };
    QString error;
    QVERIFY2(dbs_.Open(&error), qPrintable(error));
    for (const auto &[kind, db] : dbs_.All())
        for (const QString &sql : fixture) {
            DbResult r = db->Exec(sql);
            QVERIFY2(r.Ok(), qPrintable(sql + ": " + r.errorText));
        }
}

// A failed statement yields the single entry "ERROR " plus its text, so the comparison fails and
// shows the error instead of stopping the test.
QStringList StatementBuilderTest::Keys(DbGateway &db, const QString &sql, const QVariantList &values,
                                       const QString &key)
{
    DbResult r = db.Exec(sql, values);
    if (!r.Ok())
        return {QStringLiteral("ERROR ") + r.errorText};
    QStringList keys;
    while (r.Next())
        keys << r.Text(key);
    // The sort is case-sensitive by code point, so "ABC" comes before "abc", "PX1" before "P_1"
    // ('X' < '_') and "p1x" comes last, as the expected lists are written.
    keys.sort();
    return keys;
}

// The text the builder writes, once, on both dialects.
void StatementBuilderTest::composition()
{
    auto lite = SqlDialect::Create(DbKind::Access);
    StatementBuilder a(*lite);
    // A builder with no conditions gives an empty Where, so a statement gets no WHERE at all.
    QVERIFY(a.Where().isEmpty());
    // Conditions join with AND in call order, and each call's value is appended to Values in the
    // same order.
    a.Equals("仓库", "CK001").Contains("地址", "a%b_\\").Pattern("条码", "P%");
    QVERIFY(!a.Contains(kProductSearch, 10, "x"));
    QVERIFY(!a.Contains(kProductSearch, -1, "x"));
    // Equals binds "= ?", Contains binds LIKE with a backslash escape, and Pattern binds a plain
    // LIKE.
    QCOMPARE(a.Where(), QStringLiteral(" WHERE 仓库 = ? AND 地址 LIKE ? ESCAPE '\\' AND 条码 LIKE ?"));
    QCOMPARE(a.Values(), (QVariantList{"CK001", "%a\\%b\\_\\\\%", "P%"}));

    auto pg = SqlDialect::Create(DbKind::Mssql);
    StatementBuilder b(*pg);
    // On this dialect index 4 picks 进价, cast to text and matched with ILIKE; Pattern gets ESCAPE
    // '' so a backslash stays a plain character.
    QVERIFY(b.Contains(kProductSearch, 4, "12"));
    b.Pattern("条码", "P%");
    // Clause is the conditions without the " WHERE " prefix that Where adds.
    QCOMPARE(b.Clause(),
             QStringLiteral("CAST(进价 AS TEXT) ILIKE ? ESCAPE '\\' AND CAST(条码 AS TEXT) ILIKE ? ESCAPE ''"));
}

void StatementBuilderTest::search_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QStringList>("expected");
    using L = QStringList;
    // CK001 is expected though the fixture inserts no such warehouse, so a fresh database already
    // holds that row.
    const L allStores = {"100%仓", "100X仓", "ABC", "CK001", "D\\1", "O'Brien仓", "abc"};

    // Warehouses: name and address, both "contains".
    test::KindRows("store/none", QString("store"), L{}, allStores);
    test::KindRows("store/name alone", QString("store"), L{"name=仓"}, L{"100%仓", "100X仓", "O'Brien仓"});
    test::KindRows("store/address alone", QString("store"), L{"addr=路"}, L{"ABC", "O'Brien仓"});
    test::KindRows("store/both", QString("store"), L{"name=仓", "addr=北京"}, L{"O'Brien仓"});
    // Both boxes trim to empty, so no condition is added and every warehouse shows.
    test::KindRows("store/blank boxes", QString("store"), L{"name=  ", "addr= "}, allStores);
    test::KindRows("store/quote", QString("store"), L{"name=O'B"}, L{"O'Brien仓"});
    test::KindRows("store/percent", QString("store"), L{"name=100%"}, L{"100%仓"});
    // The underscore is escaped, so 'aXb' does not match.
    test::KindRows("store/underscore", QString("store"), L{"addr=a_b"}, L{"100%仓"});
    test::KindRows("store/backslash", QString("store"), L{"name=\\"}, L{"D\\1"});
    // ASCII letters match regardless of case on both database kinds.
    test::KindRows("store/ascii case", QString("store"), L{"name=abc"}, L{"ABC", "abc"});
    // The text is bound as a value, so it matches no name and runs no second query.
    test::KindRows("store/union", QString("store"), L{"name=x' UNION SELECT 员工编号, 员工姓名, 密码 FROM YG --"}, L{});

    // Products: the code as a typed pattern, a chosen column "contains".
    const L allProducts = {"P1", "PX1", "P_1", "Q%1", "p1x"};
    test::KindRows("product/none", QString("product"), L{}, allProducts);
    test::KindRows("product/code alone", QString("product"), L{"code=P1"}, L{"P1"});
    // Without a wildcard the pattern must match the whole code; case is ignored, so P1 matches but
    // p1x does not.
    test::KindRows("product/code case", QString("product"), L{"code=p1"}, L{"P1"});
    // Three characters with any middle one: PX1 and P_1, but not the two-character P1.
    test::KindRows("product/code underscore is a wildcard", QString("product"), L{"code=P_1"}, L{"PX1", "P_1"});
    test::KindRows("product/code percent is a wildcard", QString("product"), L{"code=P%"},
                   L{"P1", "PX1", "P_1", "p1x"});
    test::KindRows("product/code quote", QString("product"), L{"code=P'1"}, L{});
    // Pattern sets no escape character, so "P\" is a literal backslash and matches no code.
    test::KindRows("product/code backslash stays itself", QString("product"), L{"code=P\\"}, L{});
    test::KindRows("product/name", QString("product"), L{"col=0", "text=ABC"}, L{"P1", "P_1"});
    test::KindRows("product/both", QString("product"), L{"code=PX%", "col=0", "text=饭煲"}, L{"PX1"});
    // 进价 is compared as text, so 12.5 finds P1.
    test::KindRows("product/price column", QString("product"), L{"col=4", "text=12.5"}, L{"P1"});
    test::KindRows("product/percent in name", QString("product"), L{"col=0", "text=%"}, L{});
    // Index 10 lies outside the ten search columns, so Contains adds nothing and every product
    // shows.
    test::KindRows("product/entry outside the list", QString("product"), L{"col=10", "text=abc"}, allProducts);

    // Customers: the number as a typed pattern, a chosen column "contains".
    test::KindRows("customer/none", QString("customer"), L{}, L{"K001", "KX01", "K_01", "k001"});
    test::KindRows("customer/number case", QString("customer"), L{"no=K001"}, L{"K001", "k001"});
    // Underscore and case-insensitivity together let K_01 match all four numbers.
    test::KindRows("customer/number pattern", QString("customer"), L{"no=K_01"}, L{"K001", "KX01", "K_01", "k001"});
    test::KindRows("customer/company case", QString("customer"), L{"col=2", "text=dahua"}, L{"KX01"});
    test::KindRows("customer/company quote", QString("customer"), L{"col=2", "text=O'Neil"}, L{"K001"});
    test::KindRows("customer/both", QString("customer"), L{"no=K%", "col=2", "text=大"}, L{"K_01"});

    // Inbound lines, filters in their fixed order: product field, days,
    // warehouse (=), document (contains), employee number (=), name (=).
    test::KindRows("inbound/none", QString("inbound"), L{}, L{"DH2", "DHX1", "DH_1", "dh_1"});
    test::KindRows("inbound/warehouse exact", QString("inbound"), L{"ck=CK001"}, L{"DHX1", "DH_1"});
    // Equals compares case-sensitively, so ck001 finds only DH2.
    test::KindRows("inbound/warehouse case-sensitive", QString("inbound"), L{"ck=ck001"}, L{"DH2"});
    test::KindRows("inbound/warehouse percent is itself", QString("inbound"), L{"ck=CK%"}, L{"dh_1"});
    // A ticked but empty warehouse compares against '', which no line holds.
    test::KindRows("inbound/warehouse ticked empty", QString("inbound"), L{"ck="}, L{});
    // The escaped underscore plus case-insensitive LIKE give DH_1 and dh_1 but not DHX1.
    test::KindRows("inbound/document contains", QString("inbound"), L{"dj=DH_1"}, L{"DH_1", "dh_1"});
    test::KindRows("inbound/employee number", QString("inbound"), L{"bh=0_2"}, L{"DHX1"});
    // The name comes from the YG join: 张三 is employee 02, who has lines DH_1 and DH2.
    test::KindRows("inbound/employee name", QString("inbound"), L{"nm=张三"}, L{"DH2", "DH_1"});
    test::KindRows("inbound/days", QString("inbound"), L{"days=2026-12-02,2026-12-03"}, L{"DH2", "DHX1"});
    // A time stored without a clock part still falls inside its own day.
    test::KindRows("inbound/bare day", QString("inbound"), L{"days=2026-12-04,2026-12-04"}, L{"dh_1"});
    // Empty text becomes a "contains nothing" condition, which drops the NOPE line because its
    // joined 名称 is NULL.
    test::KindRows("inbound/field ticked empty", QString("inbound"), L{"bar=1,"}, L{"DH2", "DHX1", "DH_1"});
    test::KindRows("inbound/field and warehouse", QString("inbound"), L{"bar=1,饭煲", "ck=CK001"}, L{"DHX1"});
    test::KindRows("inbound/quote", QString("inbound"), L{"nm=O'B", "dj=O'B"}, L{});
}

void StatementBuilderTest::search()
{
    QFETCH(int, kind);
    QFETCH(QString, list);
    QFETCH(QStringList, filters);
    QFETCH(QStringList, expected);
    DbGateway &db = Db(kind);
    const auto in = Ticked(filters);
    StatementBuilder b(db.Dialect());
    QString select;
    QString key;
    if (list == "store") {
        select = "SELECT * FROM STORE";
        key = "仓库";
        // Store boxes add a condition only when their trimmed text is non-empty.
        if (!Trimmed(in, "name").isEmpty())
            b.Contains("仓库", Trimmed(in, "name"));
        if (!Trimmed(in, "addr").isEmpty())
            b.Contains("地址", Trimmed(in, "addr"));
    } else if (list == "product" || list == "customer") {
        const bool product = list == "product";
        select = product ? "SELECT * FROM JBZL" : "SELECT * FROM KH";
        key = product ? "条码" : "客户编号";
        // The typed pattern matches the list's key column itself.
        const QString whole = Trimmed(in, product ? "code" : "no");
        if (!whole.isEmpty())
            b.Pattern(key, whole);
        if (!Trimmed(in, "text").isEmpty())
            b.Contains(product ? kProductSearch : kCustomerSearch, Trimmed(in, "col").toInt(), Trimmed(in, "text"));
    } else {
        select = kInboundView;
        key = "入库单据";
        // Inbound filters check presence rather than emptiness, so a ticked empty box still adds
        // its condition.
        if (in.contains("bar")) {
            const QStringList bar = in.value("bar").split(',');
            // Without a comma, value(1) is empty and the search is for empty text.
            b.Contains(kProductFields, bar.value(0).toInt(), bar.value(1).trimmed());
        }
        if (in.contains("days")) {
            const QStringList d = in.value("days").split(',');
            b.DayRange("入库时间", QDate::fromString(d.value(0), Qt::ISODate),
                       QDate::fromString(d.value(1), Qt::ISODate));
        }
        if (in.contains("ck"))
            b.Equals("入库仓库", Trimmed(in, "ck"));
        if (in.contains("dj"))
            b.Contains("入库单据", Trimmed(in, "dj"));
        if (in.contains("bh"))
            b.Equals("RK.员工编号", Trimmed(in, "bh"));
        if (in.contains("nm"))
            b.Equals("员工姓名", Trimmed(in, "nm"));
    }
    // Statement appends the builder's Where to the given select, and Values supplies the bound
    // values in the same order.
    QCOMPARE(Keys(db, b.Statement(select), b.Values(), key), expected);
}

void StatementBuilderTest::inboundTotals_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("warehouse");
    QTest::addColumn<double>("total");
    test::KindRows("no filter", QString(), 17.0);
    // Only lines exactly in CK001 (2 + 3) count; the line in ck001 does not.
    test::KindRows("one warehouse", QString("CK001"), 5.0);
    test::KindRows("no line", QString("CK002"), 0.0);
}

// The totals statement takes the same conditions as the rows.
void StatementBuilderTest::inboundTotals()
{
    QFETCH(int, kind);
    QFETCH(QString, warehouse);
    QFETCH(double, total);
    DbGateway &db = Db(kind);
    StatementBuilder b(db.Dialect());
    if (!warehouse.isEmpty())
        b.Equals("入库仓库", warehouse);
    // The totals take the same builder conditions as the rows, appended to the aggregate
    // statement.
    DbResult r = db.Exec(b.Statement(kInboundTotals), b.Values());
    QVERIFY2(r.Ok(), qPrintable(r.errorText));
    // An aggregate with no GROUP BY yields one row even when no line matches, as in the CK002
    // case.
    QVERIFY(r.Next());
    QCOMPARE(r.Number("总数量"), total);
}

QTEST_GUILESS_MAIN(StatementBuilderTest)
#include "test_statement_builder.moc"
