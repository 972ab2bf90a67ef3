// The inbound and outbound detail queries on both database kinds against one
// fixture: each filter alone and together, the summary's filters before and
// after grouping, the totals, the export's column refusals and the print's
// one-document rule.
#include "core/number_format.h"
#include "db/background_reader.h"
#include "db/gateway.h"
#include "db/paged_query_model.h"
#include "db/read_snapshot.h"
#include "documents/detail_query.h"
#include "test_support.h"

#include <QSqlRecord>
#include <QtTest>

using namespace vkt;

namespace
{

// "name=value" entries: a filter is ticked when its name is there.
DetailFilters Filters(const QStringList &entries)
{
    DetailFilters f;
    for (const QString &e : entries) {
        const int eq = e.indexOf(QLatin1Char('='));
        const QString name = e.left(eq), value = e.mid(eq + 1);
        if (name == "bar") {
            f.product = true;
            f.productField = value.section(',', 0, 0).toInt();
            f.productText = value.section(',', 1);
        } else if (name == "days") {
            f.days = true;
            f.day1 = QDate::fromString(value.section(',', 0, 0), Qt::ISODate);
            f.day2 = QDate::fromString(value.section(',', 1, 1), Qt::ISODate);
        } else if (name == "ck") {
            f.warehouse = true;
            f.warehouseText = value;
        } else if (name == "dj") {
            f.document = true;
            f.documentText = value;
        } else if (name == "bh") {
            f.employeeNo = true;
            f.employeeNoText = value;
        } else if (name == "nm") {
            f.employeeName = true;
            f.employeeNameText = value;
        }
    }
    return f;
}

// What a row shows of itself in the expectations.
QString Projection(DocumentKind kind, bool summary)
{
    if (!summary)
        return "编号";
    return kind == DocumentKind::Inbound ? "条码, 入库数量, 入库单据, 入库仓库, 名称"
                                         : "条码, 出库数量, 出库单据, 客户编号, 售价, 出库时间, 员工姓名, 公司名称";
}

} // namespace

class DetailQueryTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void noFilterNoWhere();
    void rows_data();
    void rows();
    void detailCutWhereLinesFilter_data();
    void detailCutWhereLinesFilter();
    void summaryPagesMatchWholeResult_data();
    void summaryPagesMatchWholeResult();
    void summaryPlans_data();
    void summaryPlans();
    void orderWithoutJoins_data();
    void orderWithoutJoins();
    void pagesByKeyMatchPagesByOffset_data();
    void pagesByKeyMatchPagesByOffset();
    void summaryTotalsFollowNoOrder_data();
    void summaryOrderKept_data();
    void summaryOrderKept();
    void summaryTotalsFollowNoOrder();
    void totals_data();
    void totals();
    void totalsExact();
    void statusText();
    void exportColumns_data();
    void exportColumns();
    void printedDocument_data();
    void printedDocument();
    void printSettings();
    void printedLinesAgreeWithTotals_data();
    void printedLinesAgreeWithTotals();
    void cleanup() { SetBetweenSnapshotReadsHook({}); }

  private:
    test::FreshDatabases dbs_;
};

void DetailQueryTest::initTestCase()
{
    const QStringList fixture = {
        "INSERT INTO JBZL(条码,名称,货号,进价,售价,备注一,备注二) VALUES('P1','电饭煲','H1',10,15,'r1','s1')",
        "INSERT INTO JBZL(条码,名称,货号,进价,售价,备注一,备注二) VALUES('P2','水壶','H2',4,6,'x','y')",
        "INSERT INTO YG(员工编号,员工姓名,密码) VALUES('02','张三','')",
        "INSERT INTO YG(员工编号,员工姓名,密码) VALUES('03','李四','')",
        "INSERT INTO KH(客户编号,联系人,公司名称) VALUES('K1','王','公司A')",
        "INSERT INTO KH(客户编号,联系人,公司名称) VALUES('K2','赵','公司B')",
        "INSERT INTO RK(编号,条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
        "VALUES(1,'S-P1','P1',2,'2026-12-01 08:00:00','CK001','A1','02')",
        "INSERT INTO RK(编号,条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
        "VALUES(2,'S-P1','P1',3,'2026-12-02 10:00:00','CK001','A1','03')",
        "INSERT INTO RK(编号,条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
        "VALUES(3,'S-P2','P2',5,'2026-12-03 23:59:59','CK002','A10','02')",
        "INSERT INTO RK(编号,条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
        "VALUES(4,'NOPE','NOPE',7,'2026-12-04','','B_2','03')",
        "INSERT INTO CK(编号,条码,编码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,客户编号) "
        "VALUES(1,'S-P1','P1',1,'2026-12-01 09:00:00','CK001','A1','02',20,'K1')",
        "INSERT INTO CK(编号,条码,编码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,客户编号) "
        "VALUES(2,'S-P1','P1',2,'2026-12-02 09:00:00','CK001','A1','03',18,'K2')",
        "INSERT INTO CK(编号,条码,编码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,客户编号) "
        "VALUES(3,'S-P1','P1',4,'2026-12-03 09:00:00','CK001','A1','02',19,'K1')",
        "INSERT INTO CK(编号,条码,编码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,客户编号) "
        "VALUES(4,'S-P2','P2',3,'2026-12-03 10:00:00','CK002','A10','03',6.5,'K2')",
    };
    QString error;
    QVERIFY2(dbs_.Open(&error), qPrintable(error));
    for (const auto &[kind, db] : dbs_.All())
        QVERIFY2(test::RunStatements(*db, fixture, &error), qPrintable(error));
}

void DetailQueryTest::noFilterNoWhere()
{
    auto dialect = SqlDialect::Create(DbKind::Access);
    for (DocumentKind k : {DocumentKind::Inbound, DocumentKind::Outbound})
        for (bool summary : {false, true}) {
            const DetailStatements s = BuildDetailQuery(*dialect, k, DetailFilters{}, summary);
            QVERIFY2(!s.grid.contains("WHERE"), qPrintable(s.grid));
            QVERIFY2(!s.totals.contains("WHERE"), qPrintable(s.totals));
            QVERIFY(s.gridValues.isEmpty() && s.totalsValues.isEmpty());
        }
}

void DetailQueryTest::rows_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("doc");
    QTest::addColumn<bool>("summary");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QStringList>("expected");
    using L = QStringList;
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    auto rows = [](const char *name, int doc, bool summary, const L &filters, const L &expected) {
        test::KindRows(name, doc, summary, filters, expected);
    };

    rows("in/none", in, false, L{}, L{"1", "2", "3", "4"});
    rows("in/scanned barcode, not the code", in, false, L{"bar=0,S-P"}, L{"1", "2", "3"});
    rows("in/product name", in, false, L{"bar=1,饭煲"}, L{"1", "2"});
    rows("in/field entry outside the list adds nothing", in, false, L{"bar=11,x"}, L{"1", "2", "3", "4"});
    rows("in/days both included", in, false, L{"days=2026-12-02,2026-12-03"}, L{"2", "3"});
    rows("in/bare day", in, false, L{"days=2026-12-04,2026-12-04"}, L{"4"});
    rows("in/d1 after d2", in, false, L{"days=2026-12-03,2026-12-01"}, L{});
    rows("in/warehouse exact", in, false, L{"ck= CK001 "}, L{"1", "2"});
    rows("in/warehouse is no pattern", in, false, L{"ck=CK00"}, L{});
    rows("in/warehouse ticked empty", in, false, L{"ck="}, L{"4"});
    rows("in/document contains", in, false, L{"dj=A1"}, L{"1", "2", "3"});
    rows("in/document underscore is itself", in, false, L{"dj=B_"}, L{"4"});
    rows("in/document underscore no wildcard", in, false, L{"dj=A_"}, L{});
    rows("in/document ticked empty", in, false, L{"dj="}, L{"1", "2", "3", "4"});
    rows("in/employee number", in, false, L{"bh=02"}, L{"1", "3"});
    rows("in/employee number exact", in, false, L{"bh=0"}, L{});
    rows("in/employee name", in, false, L{"nm=李四"}, L{"2", "4"});
    rows("in/all", in, false,
         L{"bar=0,S-P1", "days=2026-12-01,2026-12-02", "ck=CK001", "dj=A", "bh=03", "nm=李四"}, L{"2"});
    rows("in/quote", in, false, L{"dj=A'1", "nm=O'B"}, L{});

    rows("in/summary none", in, true, L{},
         L{"NOPE|7|B_2||NULL", "P1|5|A1|CK001|电饭煲", "P2|5|A10|CK002|水壶"});
    rows("in/summary item 0 before grouping", in, true, L{"bar=0,S-P1"}, L{"P1|5|A1|CK001|电饭煲"});
    rows("in/summary item 1 after grouping", in, true, L{"bar=1,水"}, L{"P2|5|A10|CK002|水壶"});
    rows("in/summary item 5 price after grouping", in, true, L{"bar=5,10"}, L{"P1|5|A1|CK001|电饭煲"});
    rows("in/summary employee before grouping", in, true, L{"bh=02"},
         L{"P1|2|A1|CK001|电饭煲", "P2|5|A10|CK002|水壶"});
    rows("in/summary name and days", in, true, L{"days=2026-12-01,2026-12-03", "nm=李四"},
         L{"P1|3|A1|CK001|电饭煲"});

    rows("out/none", out, false, L{}, L{"1", "2", "3", "4"});
    rows("out/sale price of the line", out, false, L{"bar=6,18"}, L{"2"});
    rows("out/product remark", out, false, L{"bar=8,r"}, L{"1", "2", "3"});
    rows("out/warehouse and document", out, false, L{"ck=CK001", "dj=a1"}, L{"1", "2", "3"});
    rows("out/employee name", out, false, L{"nm=张三"}, L{"1", "3"});

    rows("out/summary two customers of one product", out, true, L{"dj=A1"},
         L{"P1|2|A1|K2|18|2026-12-02 09:00:00|李四|公司B", "P1|5|A1|K1|19|2026-12-03 09:00:00|张三|公司A",
           "P2|3|A10|K2|6.5|2026-12-03 10:00:00|李四|公司B"});
    rows("out/summary item 6 before grouping", out, true, L{"bar=6,20"},
         L{"P1|1|A1|K1|20|2026-12-01 09:00:00|张三|公司A"});
    rows("out/summary item 8 after grouping", out, true, L{"bar=8,x"},
         L{"P2|3|A10|K2|6.5|2026-12-03 10:00:00|李四|公司B"});
    rows("out/summary item 9 after grouping", out, true, L{"bar=9,s1"},
         L{"P1|2|A1|K2|18|2026-12-02 09:00:00|李四|公司B", "P1|5|A1|K1|19|2026-12-03 09:00:00|张三|公司A"});
    rows("out/summary item 0 before grouping", out, true, L{"bar=0,P2"},
         L{"P2|3|A10|K2|6.5|2026-12-03 10:00:00|李四|公司B"});
    rows("out/summary d1 after d2", out, true, L{"days=2026-12-03,2026-12-01"}, L{});
    rows("out/summary filters before and after grouping", out, true, L{"dj=A1", "bar=8,x"},
         L{"P2|3|A10|K2|6.5|2026-12-03 10:00:00|李四|公司B"});
}

void DetailQueryTest::rows()
{
    QFETCH(int, kind);
    QFETCH(int, doc);
    QFETCH(bool, summary);
    QFETCH(QStringList, filters);
    QFETCH(QStringList, expected);
    DbGateway &db = dbs_.At(kind);
    const auto k = DocumentKind(doc);
    const DetailStatements s = BuildDetailQuery(db.Dialect(), k, Filters(filters), summary);
    const QString projection = Projection(k, summary);
    QStringList got = test::DumpRows(db, "SELECT " + projection + " FROM (" + s.grid + ") AS q", s.gridValues);
    got.sort();
    QCOMPARE(got, expected);
    // The statement cut to its first N rows (a page's), N bound last: the
    // whole statement's first N in the grid's order, for every N.
    if (!s.gridFirstRows.isEmpty()) {
        const QString order = " ORDER BY \"" + s.gridKeys.join("\", \"") + "\"";
        const QStringList whole =
            test::DumpRows(db, "SELECT " + projection + " FROM (" + s.grid + ") AS q" + order, s.gridValues);
        for (int n = 1; n <= whole.size() + 1; ++n)
            QCOMPARE(test::DumpRows(db, "SELECT " + projection + " FROM (" + s.gridFirstRows + ") AS q" + order +
                                            " LIMIT ?",
                                    s.gridValues + QVariantList{n, n}),
                     whole.mid(0, n));
    }
    // The totals run on the same filters.
    DbResult totals = db.Exec(s.totals, s.totalsValues);
    QVERIFY2(totals.Ok(), qPrintable(totals.errorText));
}

void DetailQueryTest::detailCutWhereLinesFilter_data()
{
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<bool>("cut");
    using L = QStringList;
    QTest::newRow("none") << L{} << true;
    QTest::newRow("day, warehouse, document, employee number")
        << L{"days=2026-12-01,2026-12-02", "ck=CK001", "dj=A", "bh=03"} << true;
    QTest::newRow("scanned barcode") << L{"bar=0,S-P"} << true;
    QTest::newRow("product name") << L{"bar=1,饭煲"} << false;
    QTest::newRow("employee name") << L{"days=2026-12-01,2026-12-02", "nm=李四"} << false;
}

// The detail grid's pages read the lines cut first, then join them, where
// every filter is on the lines; a filter on the product's or the
// employee's columns keeps the whole statement.
void DetailQueryTest::detailCutWhereLinesFilter()
{
    QFETCH(QStringList, filters);
    QFETCH(bool, cut);
    auto dialect = SqlDialect::Create(DbKind::Access);
    for (DocumentKind k : {DocumentKind::Inbound, DocumentKind::Outbound}) {
        const DetailStatements s = BuildDetailQuery(*dialect, k, Filters(filters), false);
        QCOMPARE(!s.gridFirstRows.isEmpty(), cut);
        if (cut)
            QVERIFY2(s.gridFirstRows.contains("LIMIT ?) AS " + QString(k == DocumentKind::Inbound ? "RK" : "CK")),
                     qPrintable(s.gridFirstRows));
    }
    // The outbound line's own sale price is a line filter.
    QVERIFY(!BuildDetailQuery(*dialect, DocumentKind::Outbound, Filters({"bar=6,18"}), false).gridFirstRows.isEmpty());
}

void DetailQueryTest::summaryPagesMatchWholeResult_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows("summary");
}

// Past its first page the summary is read from its statement cut to the
// first groups, the detail from its lines cut before the joins: page by
// page, in the grid's order, the rows are those of the whole statement, also
// where a product, a customer or an employee has two rows (the joins add
// rows to a group or a line).  Rolled back afterwards.
void DetailQueryTest::summaryPagesMatchWholeResult()
{
    QFETCH(int, kind);
    DbGateway &db = dbs_.At(kind);
    DbTransaction tx(db);
    const int products = PagedQueryModel::kPageRows + 60;
    // Stored last key first: on the server a page that took the lines in
    // the order stored would take the wrong ones.
    for (int i = products - 1; i >= 0; --i) {
        const QString code = QStringLiteral("Q%1").arg(i, 3, 10, QLatin1Char('0'));
        const QString doc = QStringLiteral("D%1").arg(i % 7), store = QStringLiteral("CK00%1").arg(i % 3);
        QVERIFY(db.Exec("INSERT INTO JBZL(条码,名称) VALUES(?,?)", {code, "n" + code}).Ok());
        for (int line = 0; line < 2; ++line) {
            const QString time = QStringLiteral("2026-11-%1 08:00:00").arg(10 + line);
            // The fixture's keys were given, so the identity counter has not moved.
            const int no = 1000 + 2 * i + line;
            QVERIFY(db.Exec("INSERT INTO RK(编号,条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
                            "VALUES(?,?,?,?,?,?,?,?)",
                            {no, code, code, 1 + line + i % 4, time, store, doc, line ? "02" : "03"})
                        .Ok());
            QVERIFY(db.Exec("INSERT INTO CK(编号,条码,编码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,客户编号) "
                            "VALUES(?,?,?,?,?,?,?,?,?,?)",
                            {no, code, code, 2 + line, time, store, doc, line ? "02" : "03", 10 + line,
                             (i % 5 == 0 && line) ? "K2" : "K1"})
                        .Ok());
        }
    }
    QVERIFY(db.Exec("INSERT INTO JBZL(条码,名称) VALUES('Q200','twin')").Ok());
    QVERIFY(db.Exec("INSERT INTO KH(客户编号,联系人,公司名称) VALUES('K1','again','公司C')").Ok());
    QVERIFY(db.Exec("INSERT INTO YG(员工编号,员工姓名) VALUES('02','甲'),('02','乙'),('03','丙')").Ok());

    auto text = [](const QSqlRecord &r) {
        QStringList cells;
        for (int i = 0; i < r.count(); ++i)
            cells << (r.isNull(i) ? QStringLiteral("NULL") : VariantText(r.value(i)));
        return cells.join(QLatin1Char('|'));
    };
    for (DocumentKind k : {DocumentKind::Inbound, DocumentKind::Outbound})
        for (bool summary : {true, false}) {
            const DetailStatements s = BuildDetailQuery(db.Dialect(), k, DetailFilters{}, summary);
            QVERIFY(!s.gridFirstRows.isEmpty());
            QStringList order;
            for (const QString &key : s.gridKeys)
                order << '"' + key + '"';
            DbResult whole = db.Exec("SELECT * FROM (" + s.grid + ") AS q ORDER BY " + order.join(", "), s.gridValues);
            QVERIFY2(whole.Ok(), qPrintable(whole.errorText));
            QStringList expected, expectedKeys;
            while (whole.Next()) {
                const QSqlRecord r = whole.query.record();
                expected << text(r);
                QStringList key;
                for (const QString &f : s.gridKeys)
                    key << r.value(f).toString();
                expectedKeys << key.join(QLatin1Char('|'));
            }
            QVERIFY(expected.size() > PagedQueryModel::kPageRows);

            PagedQueryModel m(db);
            QVERIFY2(m.SetQuery(s.grid, s.gridValues, s.gridKeys, {}, s.gridFirstRows), qPrintable(m.ErrorText()));
            QCOMPARE(m.rowCount(), expected.size());
            QStringList got, gotKeys;
            for (int row = 0; row < m.rowCount(); ++row) {
                const QSqlRecord r = m.Record(row);
                got << text(r);
                QStringList key;
                for (const QString &f : s.gridKeys)
                    key << r.value(f).toString();
                gotKeys << key.join(QLatin1Char('|'));
            }
            QCOMPARE(gotKeys, expectedKeys);
            got.sort();
            expected.sort();
            QCOMPARE(got, expected);
            QVERIFY(!got.filter("twin").isEmpty());
        }
}

void DetailQueryTest::pagesByKeyMatchPagesByOffset_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("doc");
    QTest::addColumn<bool>("summary");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QString>("sort"); // empty: the keys' order
    QTest::addColumn<bool>("descending");
    using L = QStringList;
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    const auto both = [](const QString &name, int doc, bool summary, const L &filters, const QString &sort) {
        for (bool desc : {false, true})
            if (!sort.isEmpty() || !desc)
                test::KindRows(name + (desc ? " desc" : " asc"), doc, summary, filters, sort, desc);
    };
    // Ties and NULLs in every sort column: a time with NULLs, a warehouse
    // with NULLs, a quantity of tenths, names that the joins leave NULL.
    for (const QString &sort : {"", "入库时间", "入库仓库", "入库数量", "员工姓名", "名称", "编号"})
        both("in/" + (sort.isEmpty() ? QString("keys") : sort), in, false, L{}, sort);
    for (const QString &sort : {"", "出库时间", "售价", "公司名称", "客户编号"})
        both("out/" + (sort.isEmpty() ? QString("keys") : sort), out, false, L{}, sort);
    const L filters[] = {L{"days=2026-11-10,2026-11-11"}, L{"ck=CK001"}, L{"dj=D1"}, L{"bar=1,饭煲"},
                         L{"nm=张三"}, L{"bh=03"}};
    for (const L &f : filters) {
        both("in/" + f.join(' ') + "/keys", in, false, f, "");
        both("in/" + f.join(' ') + "/入库仓库", in, false, f, "入库仓库");
        both("out/" + f.join(' ') + "/售价", out, false, f, "售价");
    }
    both("in/summary/keys", in, true, L{}, "");
    both("in/summary/入库数量", in, true, L{}, "入库数量");
    both("in/summary days/名称", in, true, L{"days=2026-11-10,2026-11-12"}, "名称");
    both("out/summary/keys", out, true, L{}, "");
    both("out/summary/公司名称", out, true, L{}, "公司名称");
}

// A page is read from its neighbour's first or last row by its values, or
// counted off from the end: walked forward, backward from the end, and from
// a jump into the middle, every page is the page LIMIT/OFFSET reads of the
// same ordered statement.  Rolled back afterwards.
void DetailQueryTest::pagesByKeyMatchPagesByOffset()
{
    QFETCH(int, kind);
    QFETCH(int, doc);
    QFETCH(bool, summary);
    QFETCH(QStringList, filters);
    QFETCH(QString, sort);
    QFETCH(bool, descending);
    DbGateway &db = dbs_.At(kind);
    DbTransaction tx(db);
    // 3000 lines of each kind, generated by the database; keys given past
    // the fixture's.  Codes without a product row leave its names NULL.
    const QString lines = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) ";
    const QString common =
        "100 + i, 'S' || (i % 9), CASE WHEN i % 9 = 0 THEN 'NOPE' WHEN i % 4 = 0 THEN 'P1' WHEN i % 4 = 1 THEN 'P2' "
        "ELSE 'Q' || (i % 61) END, "
        "1 + (i % 4) * 0.1, CASE WHEN i % 11 = 0 THEN NULL ELSE '2026-11-' || (10 + i % 5) || ' 08:00:00' END, "
        "CASE WHEN i % 13 = 0 THEN NULL ELSE 'CK00' || (i % 3) END, 'D' || (i % 7), "
        "CASE WHEN i % 5 = 0 THEN '09' WHEN i % 2 = 0 THEN '02' ELSE '03' END";
    QVERIFY(db.Exec(lines + "INSERT INTO RK(编号,条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) SELECT " +
                    common + " FROM n")
                .Ok());
    QVERIFY(db.Exec(lines +
                    "INSERT INTO CK(编号,条码,编码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,客户编号) SELECT " +
                    common +
                    ", CASE WHEN i % 17 = 0 THEN NULL ELSE 6 + (i % 6) * 0.1 END, "
                    "CASE WHEN i % 3 = 0 THEN NULL WHEN i % 3 = 1 THEN 'K1' ELSE 'K2' END FROM n")
                .Ok());

    const auto k = DocumentKind(doc);
    const DetailStatements s = BuildDetailQuery(db.Dialect(), k, Filters(filters), summary);
    const auto text = [](const QSqlRecord &r) {
        QStringList cells;
        for (int i = 0; i < r.count(); ++i)
            cells << (r.isNull(i) ? QStringLiteral("NULL") : VariantText(r.value(i)));
        return cells.join(QLatin1Char('|'));
    };
    const auto open = [&](PagedQueryModel &m) {
        QVERIFY2(m.SetQuery(s.grid, s.gridValues, s.gridKeys, {}, s.gridFirstRows), qPrintable(m.ErrorText()));
        if (!sort.isEmpty())
            QVERIFY(m.SortBy(sort, descending ? Qt::DescendingOrder : Qt::AscendingOrder));
    };
    // The pages as LIMIT/OFFSET reads them.
    QStringList byOffset;
    {
        PagedQueryModel m(db);
        open(m);
        const int page = PagedQueryModel::kPageRows;
        for (int offset = 0;; offset += page) {
            DbResult r = db.Exec(m.OrderedStatement() + " LIMIT ? OFFSET ?", s.gridValues + QVariantList{page, offset});
            QVERIFY2(r.Ok(), qPrintable(r.errorText));
            int n = 0;
            for (; r.Next(); ++n)
                byOffset << text(r.query.record());
            if (n < page)
                break;
        }
    }
    const int rows = byOffset.size();
    QVERIFY2(rows > PagedQueryModel::kPageRows + 1, qPrintable(QString::number(rows)));
    QVERIFY(byOffset.size() == QSet<QString>(byOffset.begin(), byOffset.end()).size() || summary);

    const auto walk = [&](QList<int> order) {
        PagedQueryModel m(db);
        open(m);
        QCOMPARE(m.rowCount(), rows);
        for (int row : order)
            QCOMPARE(text(m.Record(row)), byOffset.at(row));
        // Read by key, not counted off page after page.
        QVERIFY2(m.PageReads().filter(" WHERE ").size() >= 1, qPrintable(m.PageReads().join('\n')));
    };
    QList<int> forward, backward, middle;
    for (int r = 0; r < rows; ++r) {
        forward << r;
        backward.prepend(r);
    }
    const int mid = (rows / PagedQueryModel::kPageRows / 2) * PagedQueryModel::kPageRows + 7;
    for (int r = mid; r < rows; ++r)
        middle << r;
    for (int r = mid - 1; r >= 0; --r)
        middle << r;
    walk(forward);
    walk(backward);
    walk(middle);
}

void DetailQueryTest::summaryTotalsFollowNoOrder_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("doc");
    test::KindRows("in", int(DocumentKind::Inbound));
    test::KindRows("out", int(DocumentKind::Outbound));
}

// A group's total does not follow the order its lines are added in: the
// lines 0.1, 0.2, 0.3 make 0.6000000000000001 added in that order and 0.6
// added as 0.2, 0.3, 0.1 (or 0.3, 0.2, 0.1).  The order changes between two
// reads of the summary (a plan after VACUUM, a parallel plan); here a line
// moves behind its group's others: a key past every line, and on the server
// the table rewritten in key order and no sort in the grouping, so that
// the lines are added in an order that follows where they lie.  The totals
// read the same before and after, and the summary ordered by them, read
// page by page from the page before's last row across the change, shows
// every group once.  Rolled back afterwards.
void DetailQueryTest::summaryTotalsFollowNoOrder()
{
    QFETCH(int, kind);
    QFETCH(int, doc);
    DbGateway &db = dbs_.At(kind);
    DbTransaction tx(db);
    const bool in = DocumentKind(doc) == DocumentKind::Inbound;
    const QString table = in ? "RK" : "CK";
    const bool server = db.Kind() == DbKind::Mssql;
    if (server)
        QVERIFY(db.Exec("SET LOCAL enable_sort = off").Ok());
    // Groups T1000.. of three lines each, keys in the order 0.1, 0.2, 0.3.
    const int groups = PagedQueryModel::kPageRows + 44;
    const QString lines = QString("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                              .arg(3 * groups - 1);
    const QString common = "10000 + i, 'T' || (1000 + i / 3), 'T' || (1000 + i / 3), "
                           "CASE i % 3 WHEN 0 THEN 0.1 WHEN 1 THEN 0.2 ELSE 0.3 END, '2026-11-10 08:00:00', 'W1', "
                           "'E1', '02'";
    QVERIFY(db.Exec(lines + (in ? "INSERT INTO RK(编号,条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) SELECT " +
                                      common + " FROM n"
                                : "INSERT INTO CK(编号,条码,编码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,"
                                  "客户编号) SELECT " +
                                      common + ", 10, 'K1' FROM n"))
                .Ok());
    const auto inKeyOrder = [&] {
        if (server)
            QVERIFY(db.Exec("CLUSTER " + table + " USING " + table.toLower() + "_pkey").Ok());
    };
    inKeyOrder();

    const DetailStatements s = BuildDetailQuery(db.Dialect(), DocumentKind(doc), DetailFilters{}, true);
    const QString quantity = in ? "入库数量" : "出库数量";
    const auto totals = [&] {
        QMap<QString, QString> out;
        DbResult r = db.Exec("SELECT 条码, " + quantity + " FROM (" + s.grid + ") AS q WHERE 条码 LIKE 'T%'",
                             s.gridValues);
        while (r.Next())
            out[r.Value(0).toString()] = QString::number(r.Value(1).toDouble(), 'g', 17);
        return out;
    };
    const QMap<QString, QString> before = totals();
    QCOMPARE(before.size(), groups);

    PagedQueryModel m(db);
    QVERIFY2(m.SetQuery(s.grid, s.gridValues, s.gridKeys, {}, s.gridFirstRows), qPrintable(m.ErrorText()));
    QVERIFY(m.SortBy(quantity, Qt::AscendingOrder));
    const int rows = m.rowCount();
    QVERIFY(rows > groups);
    QStringList shown;
    for (int row = 0; row < PagedQueryModel::kPageRows; ++row)
        shown << m.Record(row).value("条码").toString();

    // The first line of every group but the first page's last moves behind
    // the others: added first or last, its group's total moved to one side
    // of that last row's (0.6 and 0.6000000000000001 tie no longer).
    QVERIFY(db.Exec("UPDATE " + table + " SET 编号 = 编号 + 100000 WHERE 编号 >= 10000 AND 编号 % 3 = 1 AND 编号 <> ?",
                    {10000 + 3 * (PagedQueryModel::kPageRows - 1)})
                .Ok());
    inKeyOrder();
    const QMap<QString, QString> after = totals();
    QCOMPARE(after, before);

    QCOMPARE(m.rowCount(), rows);
    for (int row = PagedQueryModel::kPageRows; row < rows; ++row)
        shown << m.Record(row).value("条码").toString();
    const QStringList groupsShown = shown.filter(QRegularExpression("^T"));
    QCOMPARE(QSet<QString>(groupsShown.begin(), groupsShown.end()).size(), groups);
    QCOMPARE(groupsShown.size(), groups);
}

void DetailQueryTest::summaryOrderKept_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("doc");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QString>("sort");
    QTest::addColumn<bool>("descending");
    using L = QStringList;
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    test::KindRows("in/入库数量", in, L{}, QString("入库数量"), false);
    test::KindRows("in/名称 desc", in, L{}, QString("名称"), true);
    test::KindRows("in/days/入库仓库", in, L{"days=2026-11-10,2026-11-12"}, QString("入库仓库"), false);
    test::KindRows("in/名称 filter/入库数量 desc", in, L{"bar=1,n"}, QString("入库数量"), true);
    test::KindRows("out/出库数量", out, L{}, QString("出库数量"), false);
    test::KindRows("out/warehouse/公司名称", out, L{"ck=CK001"}, QString("公司名称"), false);
    // No title clicked: the summary's own order, its names read with its count.
    test::KindRows("in/own order", in, L{}, QString(), false);
    test::KindRows("in/名称 filter/own order", in, L{"bar=1,n"}, QString(), false);
    test::KindRows("out/days/own order", out, L{"days=2026-11-10,2026-11-12"}, QString(), false);
}

// A summary sorted by a title, or in its own order once counted, keeps the
// order's names of its groups (the first line of each) and reads every later
// page by them: only the lines of the page's products are grouped again.  Each page is the ordered
// statement's, each row once, with the groups of lines without a code, a
// product listed twice and NULL documents and warehouses; a line added to a
// group after the click shows in its group's total where the group stood.
void DetailQueryTest::summaryOrderKept()
{
    QFETCH(int, kind);
    QFETCH(int, doc);
    QFETCH(QStringList, filters);
    QFETCH(QString, sort);
    QFETCH(bool, descending);
    DbGateway &db = dbs_.At(kind);
    if (!BackgroundReader::CanReadBeside(db.Params()))
        QSKIP("no second connection to an in-memory database");
    const bool in = DocumentKind(doc) == DocumentKind::Inbound;
    const QString table = in ? "RK" : "CK";
    // Committed (the order is read on a connection of its own), taken away
    // at the end.
    const auto clear = [&] {
        QVERIFY(db.Exec("DELETE FROM " + table + " WHERE 编号 >= 100").Ok());
        QVERIFY(db.Exec("DELETE FROM JBZL WHERE 条码 LIKE 'n%'").Ok());
    };
    clear();
    const auto cleanup = qScopeGuard(clear);
    const QString lines = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2400) ";
    const QString common =
        "100 + i, 'S' || (i % 9), CASE WHEN i % 23 = 0 THEN NULL WHEN i % 4 = 0 THEN 'P1' ELSE 'n' || (i % 97) END, "
        "1 + (i % 4) * 0.1, '2026-11-' || (10 + i % 5) || ' 08:00:00', "
        "CASE WHEN i % 13 = 0 THEN NULL ELSE 'CK00' || (i % 3) END, "
        "CASE WHEN i % 19 = 0 THEN NULL ELSE 'D' || (i % 7) END, "
        "CASE WHEN i % 5 = 0 THEN '09' WHEN i % 2 = 0 THEN '02' ELSE '03' END";
    QVERIFY(db.Exec(lines + (in ? "INSERT INTO RK(编号,条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) SELECT " +
                                      common + " FROM n"
                                : "INSERT INTO CK(编号,条码,编码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,"
                                  "客户编号) SELECT " +
                                      common + ", 6 + (i % 6) * 0.1, CASE WHEN i % 3 = 0 THEN NULL "
                                               "WHEN i % 3 = 1 THEN 'K1' ELSE 'K2' END FROM n"))
                .Ok());
    QVERIFY(db.Exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 96) "
                    "INSERT INTO JBZL(条码,名称) SELECT 'n' || i, 'n' || i FROM n")
                .Ok());
    QVERIFY(db.Exec("INSERT INTO JBZL(条码,名称) VALUES('n5','n5 二')").Ok());

    const DetailStatements s = BuildDetailQuery(db.Dialect(), DocumentKind(doc), Filters(filters), true);
    QVERIFY(s.gridByKeys.IsSet());
    const QStringList group = in ? QStringList{"条码", "入库单据", "入库仓库"}
                                 : QStringList{"条码", "出库单据", "出库仓库", "客户编号"};
    const QString quantity = in ? "入库数量" : "出库数量";
    const auto cell = [](const QSqlRecord &r, const QString &f) {
        return r.isNull(f) ? QStringLiteral("NULL") : VariantText(r.value(f));
    };
    const auto place = [&](const QSqlRecord &r) { // what orders a row, and its group
        QStringList t{cell(r, sort)};
        for (const QString &f : group)
            t << cell(r, f);
        return t.join('|');
    };
    const auto whole = [&](const QSqlRecord &r) {
        QStringList t;
        for (int c = 0; c < r.count(); ++c)
            t << (r.isNull(c) ? QStringLiteral("NULL") : VariantText(r.value(c)));
        return t.join('|');
    };

    PagedQueryModel m(db);
    m.SetCountsBeside(true);
    QVERIFY2(m.SetQuery(s.grid, s.gridValues, s.gridKeys, {}, s.gridFirstRows, s.gridByKeys),
             qPrintable(m.ErrorText()));
    QVERIFY(m.WaitUntilCounted());
    if (!sort.isEmpty())
        QVERIFY(m.SortBy(sort, descending ? Qt::DescendingOrder : Qt::AscendingOrder));
    m.WaitUntilSorted(); // the order shown until then is the one before
    QStringList expected, expectedRows;
    {
        DbResult r = db.Exec(m.OrderedStatement(), s.gridValues);
        QVERIFY2(r.Ok(), qPrintable(r.errorText));
        while (r.Next()) {
            expected << place(r.query.record());
            expectedRows << whole(r.query.record());
        }
    }
    const int rows = int(expected.size());
    QVERIFY2(rows > 2 * PagedQueryModel::kPageRows, qPrintable(QString::number(rows)));
    QVERIFY(!expectedRows.filter("n5 二").isEmpty());
    m.WaitUntilSorted();
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(m.rowCount(), rows);

    // A line more in the group of a row past the first pages, after the click
    // (a group of one product row: a twin's place may be its twin's).
    int changed = std::min(2 * PagedQueryModel::kPageRows + 17, rows / 2 + PagedQueryModel::kPageRows / 2);
    QSqlRecord before;
    for (;; ++changed) {
        DbResult r = db.Exec(m.OrderedStatement() + " LIMIT 1 OFFSET ?", s.gridValues + QVariantList{changed});
        QVERIFY(r.Next());
        before = r.query.record();
        if (!before.isNull("条码") && before.value("条码").toString() != "n5")
            break;
    }
    const QString io = in ? "入库" : "出库";
    QVERIFY(db.Exec("INSERT INTO " + table + "(编号,条码,编码," + io + "数量," + io + "时间," + io + "仓库," + io +
                        "单据,员工编号" + (in ? QString(") VALUES(?,?,?,?,?,?,?,'02')")
                                              : QString(",客户编号) VALUES(?,?,?,?,?,?,?,'02',?)")),
                    QVariantList{90000, "X", before.value("条码"), 100, "2026-11-11 09:00:00", before.value(io + "仓库"),
                                 before.value(io + "单据")} +
                        (in ? QVariantList{} : QVariantList{before.value("客户编号")}))
                .Ok());

    // The grid's way: from the last row up, each page read beside.
    const int quantityColumn = m.FieldIndex(quantity);
    for (int r = rows - 1; r >= 0; --r)
        QTRY_VERIFY_WITH_TIMEOUT(!m.data(m.index(r, quantityColumn)).toString().isEmpty(), 10000);
    QStringList shown, shownRows;
    for (int r = 0; r < rows; ++r) {
        const QSqlRecord rec = m.Record(r);
        if (r == changed) {
            QCOMPARE(rec.value(quantity).toDouble(), before.value(quantity).toDouble() + 100);
            for (const QString &f : group)
                QCOMPARE(cell(rec, f), cell(before, f));
            continue;
        }
        shown << place(rec);
        shownRows << whole(rec);
    }
    expected.removeAt(changed);
    expectedRows.removeAt(changed);
    QCOMPARE(shown, expected);
    shownRows.sort();
    expectedRows.sort();
    QCOMPARE(shownRows, expectedRows); // each row once
    // Every page after the order's one read was read by its groups' names.
    QVERIFY(!m.PageReads().isEmpty());
    for (const QString &sql : m.PageReads()) {
        QVERIFY2(!sql.contains("ORDER BY") && sql.contains("HAVING MIN("), qPrintable(sql));
    }
}

// SQLite plans these without statistics.  With no filter the cut summary
// groups as it reads the product code's index, so its first page does not
// wait for every group; a day or a warehouse filter reads the lines by its
// own index, in the count as in the first page.
void DetailQueryTest::summaryPlans_data()
{
    QTest::addColumn<int>("doc");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QString>("index");
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    QTest::newRow("in/none") << in << QStringList{} << "ix_rk_code_group";
    QTest::newRow("in/day") << in << QStringList{"days=2026-12-01,2026-12-01"} << "ix_rk_time";
    QTest::newRow("in/warehouse") << in << QStringList{"ck=CK001"} << "ix_rk_store";
    QTest::newRow("out/none") << out << QStringList{} << "ix_ck_code_group";
    QTest::newRow("out/day") << out << QStringList{"days=2026-12-01,2026-12-01"} << "ix_ck_time";
    QTest::newRow("out/warehouse") << out << QStringList{"ck=CK001"} << "ix_ck_store";
}

void DetailQueryTest::summaryPlans()
{
    QFETCH(int, doc);
    QFETCH(QStringList, filters);
    QFETCH(QString, index);
    DbGateway &db = dbs_.At(int(DbKind::Access));
    const DetailStatements s = BuildDetailQuery(db.Dialect(), DocumentKind(doc), Filters(filters), true);
    QVERIFY(!s.gridFirstRows.isEmpty());
    auto plan = [&](const QString &sql, const QVariantList &values) {
        DbResult r = db.Exec("EXPLAIN QUERY PLAN " + sql, values);
        QStringList steps;
        while (r.Next())
            steps << r.Value(3).toString();
        return steps.join(" / ");
    };
    const int page = PagedQueryModel::kPageRows;
    const QString first = plan("SELECT * FROM (" + s.gridFirstRows + ") AS q ORDER BY \"" + s.gridKeys.join("\", \"") +
                                   "\" LIMIT ?",
                               s.gridValues + QVariantList{page, page});
    const QString count = plan("SELECT COUNT(*) FROM (" + s.grid + ") AS q", s.gridValues);
    for (const QString &p : {first, count})
        QVERIFY2(p.contains("USING INDEX " + index) || p.contains("USING COVERING INDEX " + index), qPrintable(p));
    if (filters.isEmpty())
        QVERIFY2(!first.contains("GROUP BY"), qPrintable(first));
}

// A title's order counted off without the joins of every line: the rows of
// the list in that order while nobody is listed twice; none (the order's own
// sort counts off) while somebody is, but for a product in the walk by name.
void DetailQueryTest::orderWithoutJoins_data()
{
    QTest::addColumn<int>("doc");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("twin"); // a row that lists somebody twice, or none
    QTest::addColumn<bool>("rows");
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    const QString employee = "INSERT INTO YG(员工编号,员工姓名,密码) VALUES('02','张三又','')";
    const QString customer = "INSERT INTO KH(客户编号,联系人,公司名称) VALUES('K1','又','公司C')";
    const QString product = "INSERT INTO JBZL(条码,名称) VALUES('P1','电饭煲二')";
    for (const QString &field : {"名称", "条码"}) {
        for (const int doc : {in, out}) {
            const QString tag = (doc == in ? QStringLiteral("in/") : QStringLiteral("out/")) + field;
            QTest::newRow(qPrintable(tag)) << doc << field << QString() << true;
            QTest::newRow(qPrintable(tag + "/employee twice")) << doc << field << employee << false;
            QTest::newRow(qPrintable(tag + "/product twice")) << doc << field << product << (field == "名称");
        }
        QTest::newRow(qPrintable("out/" + field + "/customer twice")) << out << field << customer << false;
    }
}

void DetailQueryTest::orderWithoutJoins()
{
    QFETCH(int, doc);
    QFETCH(QString, field);
    QFETCH(QString, twin);
    QFETCH(bool, rows);
    DbGateway &db = dbs_.At(int(DbKind::Access));
    const DetailStatements s = BuildDetailQuery(db.Dialect(), DocumentKind(doc), Filters({}), false);
    const auto order = std::find_if(s.gridByIndex.cbegin(), s.gridByIndex.cend(),
                                    [&](const IndexedOrder &o) { return o.field == field; });
    QVERIFY(order != s.gridByIndex.cend());
    // Under a filter the filter's index reads fewer lines.
    QVERIFY(BuildDetailQuery(db.Dialect(), DocumentKind(doc), Filters({"ck=CK001"}), false).gridByIndex.isEmpty());
    const QString table = doc == int(DocumentKind::Inbound) ? "RK" : "CK";
    // Twins of a line and a line with no product among the rows.
    QVERIFY(db.Exec("INSERT INTO " + table + "(编号,条码,编码) VALUES(90,'S-P1','P1'),(91,NULL,'P2'),(92,'Z','ZZ')").Ok());
    if (!twin.isEmpty())
        QVERIFY(db.Exec(twin).Ok());
    const auto dump = [&](const QString &from) {
        return test::DumpRows(db, "SELECT 编号, \"" + field + "\" FROM (" + from + ") AS q WHERE \"" + field +
                                      "\" IS NOT NULL ORDER BY \"" + field + "\", 编号");
    };
    const QStringList listed = dump(s.grid);
    const QStringList counted = dump(order->select);
    // Every row, those without a value too, where the ends and keys are read so.
    const auto dumpAll = [&](const QString &from) {
        return test::DumpRows(db, "SELECT 编号, \"" + field + "\" FROM (" + from + ") AS q ORDER BY \"" + field +
                                      "\", 编号");
    };
    const QStringList all = dumpAll(s.grid);
    const QStringList whole = order->whole.isEmpty() ? QStringList() : dumpAll(order->whole);
    if (!twin.isEmpty()) {
        QVERIFY(db.Exec("DELETE FROM YG WHERE 员工姓名 = '张三又'").Ok());
        QVERIFY(db.Exec("DELETE FROM KH WHERE 联系人 = '又'").Ok());
        QVERIFY(db.Exec("DELETE FROM JBZL WHERE 名称 = '电饭煲二'").Ok());
    }
    QVERIFY(db.Exec("DELETE FROM " + table + " WHERE 编号 >= 90").Ok());
    QVERIFY(!listed.isEmpty());
    QCOMPARE(counted, rows ? listed : QStringList());
    QCOMPARE(order->whole.isEmpty(), field == "名称");
    if (field == "条码") {
        QVERIFY(all.size() > listed.size()); // the line without a barcode
        QCOMPARE(whole, rows ? all : QStringList());
    }
    // By name the products' codes with their names and each product's
    // lines by the code's index the summary reads: indexes alone, not a
    // line's row nor a product's.
    if (field == "名称" && twin.isEmpty()) {
        DbResult r = db.Exec("EXPLAIN QUERY PLAN SELECT 编号, 名称 FROM (" + order->select + ") AS q ORDER BY 名称, 编号");
        QStringList steps;
        while (r.Next())
            steps << r.Value(3).toString();
        const QString plan = steps.join(" / ");
        QVERIFY2(plan.contains("COVERING INDEX ix_jbzl_code_name") &&
                     plan.contains("COVERING INDEX ix_" + table.toLower() + "_code_group"),
                 qPrintable(plan));
    }
}

void DetailQueryTest::totals_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("doc");
    QTest::addColumn<bool>("summary");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("amount");
    using L = QStringList;
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    // Purchase value at the product's price; the line without a product adds nothing.
    test::KindRows("in/all", in, false, L{}, QString("4"), QString("17"), QString("70"));
    test::KindRows("in/summary counts rows, totals lines", in, true, L{}, QString("3"), QString("17"),
                   QString("70"));
    test::KindRows("in/nothing found", in, false, L{"dj=Z"}, QString("0"), QString(), QString());
    // Sales value at each line's own price.
    test::KindRows("out/all", out, false, L{}, QString("4"), QString("10"), QString("151.5"));
    test::KindRows("out/one document", out, false, L{"dj=A10"}, QString("1"), QString("3"), QString("19.5"));
}

void DetailQueryTest::totals()
{
    QFETCH(int, kind);
    QFETCH(int, doc);
    QFETCH(bool, summary);
    QFETCH(QStringList, filters);
    DbGateway &db = dbs_.At(kind);
    const DetailStatements s = BuildDetailQuery(db.Dialect(), DocumentKind(doc), Filters(filters), summary);
    DbResult count = db.Exec("SELECT COUNT(*) FROM (" + s.grid + ") AS q", s.gridValues);
    QVERIFY(count.Ok() && count.Next());
    DetailTotals t;
    t.count = count.Value(0).toString();
    ReadDetailTotals(db, s, &t);
    QTEST(t.count, "count");
    QTEST(t.quantity, "quantity");
    QTEST(t.amount, "amount");
}

// The status line's totals add the lines exactly on PostgreSQL, whatever
// order (or parallel parts) its plan adds them in: ten lines of 0.1 are 1,
// where a floating sum in any order is 0.9999999999999999.  SQLite adds them
// one by one in its one plan's order, the same on every read.
void DetailQueryTest::totalsExact()
{
    if (!dbs_.All().count(int(DbKind::Mssql)))
        QSKIP("no PostgreSQL");
    DbGateway &db = dbs_.At(int(DbKind::Mssql));
    DbTransaction tx(db);
    QVERIFY(db.Exec("INSERT INTO JBZL(条码,名称,进价) VALUES('E1','E1',0.1)").Ok());
    for (int i = 1; i <= 10; ++i) {
        QVERIFY(db.Exec("INSERT INTO RK(编号,条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
                        "VALUES(?,'E1','E1',1,'2026-12-05 08:00:00','CK009','EX','02')",
                        {500 + i})
                    .Ok());
        QVERIFY(db.Exec("INSERT INTO CK(编号,条码,编码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,客户编号) "
                        "VALUES(?,'E1','E1',1,'2026-12-05 08:00:00','CK009','EX','02',0.1,'K1')",
                        {500 + i})
                    .Ok());
    }
    for (DocumentKind k : {DocumentKind::Inbound, DocumentKind::Outbound})
        for (bool summary : {false, true}) {
            const DetailStatements s = BuildDetailQuery(db.Dialect(), k, Filters({"ck=CK009"}), summary);
            DbResult r = db.Exec(s.totals, s.totalsValues);
            QVERIFY2(r.Ok() && r.Next(), qPrintable(r.errorText));
            QCOMPARE(r.Value(0).toDouble(), 10.0);
            QVERIFY2(r.Value(1).toDouble() == 1.0, qPrintable(QString::number(r.Value(1).toDouble(), 'g', 17)));
        }
}

void DetailQueryTest::statusText()
{
    DetailTotals t{"4", "17", "70"};
    QCOMPARE(DetailStatusText(DocumentKind::Inbound, t, "show"),
             QString("查询结果    总条数： 4        入库总数量： 17        总价：  70"));
    QCOMPARE(DetailStatusText(DocumentKind::Inbound, t, "unshow"),
             QString("查询结果    总条数： 4        入库总数量： 17        总价：  "));
    QCOMPARE(DetailStatusText(DocumentKind::Outbound, t, "unshow"),
             QString("查询结果    总条数： 4        出库总数量： 17        总价：  70"));

    // A totals statement that fails marks both figures, after what they held.
    DbGateway &db = dbs_.At(int(DbKind::Access));
    DetailStatements bad;
    bad.totals = "SELECT nothing FROM nowhere";
    DetailTotals u{"1", "5", "9"};
    ReadDetailTotals(db, bad, &u);
    QCOMPARE(u.quantity, QString("5Unknown Err"));
    QCOMPARE(u.amount, QString("9Unknown Err"));
}

void DetailQueryTest::exportColumns_data()
{
    QTest::addColumn<int>("doc");
    QTest::addColumn<bool>("summary");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("priceRight");
    QTest::addColumn<QString>("fields"); // joined by ",", or "refused"
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    auto row = [](const char *name, int doc, bool summary, const char *setting, const char *right,
                  const char *fields) {
        QTest::newRow(name) << doc << summary << QString(setting) << QString(right) << QString(fields);
    };
    row("in/price refused, items trimmed", in, false, "0, 11", "unshow", "refused");
    row("in/12 passes", in, false, "0,12", "unshow", "条码,售价");
    row("in/price with the right", in, false, "0,11", "show", "条码,进价");
    row("in/-1 ends the list", in, false, "4,-1,2", "show", "入库单据");
    row("in/summary lacks the time", in, true, "0,1,2", "show", "refused");
    row("in/summary columns it has", in, true, "0,1,3,4,7", "show", "条码,入库数量,入库仓库,入库单据,名称");
    row("in/outside the table", in, false, "0,17", "show", "refused");
    row("in/not a number", in, false, "0,x", "show", "refused");
    row("out/price refused like the inbound", out, false, "0,14", "unshow", "refused");
    row("out/customer columns", out, true, "7,8,9,15", "unshow", "客户编号,联系人,公司名称,售价");
    row("out/outside the table", out, false, "20", "show", "refused");
}

void DetailQueryTest::exportColumns()
{
    QFETCH(int, doc);
    QFETCH(bool, summary);
    QFETCH(QString, setting);
    QFETCH(QString, priceRight);
    QFETCH(QString, fields);
    DbGateway &db = dbs_.At(int(DbKind::Access));
    const auto k = DocumentKind(doc);
    const DetailStatements s = BuildDetailQuery(db.Dialect(), k, DetailFilters{}, summary);
    DbResult r = db.Exec("SELECT * FROM (" + s.grid + ") AS q WHERE 1 = 0", s.gridValues);
    QVERIFY(r.Ok());
    QStringList result;
    for (int i = 0; i < r.query.record().count(); ++i)
        result << r.query.record().fieldName(i);
    const DetailExportColumns c = ExportColumnsFor(k, setting, priceRight, result);
    QCOMPARE(c.refusal.isEmpty() ? c.fields.join(',') : QString("refused"), fields);
}

void DetailQueryTest::printedDocument_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("doc");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("printed");
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    test::KindRows("in/A1 beside A10 prints A1", in, QString("A1"), QString("A1"));
    test::KindRows("in/A10", in, QString("A10"), QString("A10"));
    test::KindRows("in/partial number of two documents prints nothing", in, QString("A"), QString());
    test::KindRows("in/partial number of one document", in, QString("B"), QString("B_2"));
    test::KindRows("in/nothing found", in, QString("Z"), QString());
    test::KindRows("out/A1 beside A10 prints A1", out, QString("A1"), QString("A1"));
    test::KindRows("out/partial of two", out, QString("A"), QString());
}

void DetailQueryTest::printedDocument()
{
    QFETCH(int, kind);
    QFETCH(int, doc);
    QFETCH(QString, typed);
    QFETCH(QString, printed);
    DbGateway &db = dbs_.At(kind);
    const auto k = DocumentKind(doc);
    DetailFilters f = Filters({"dj=" + typed});
    const QString chosen = PrintedDocument(db, k, BuildDetailQuery(db.Dialect(), k, f, false), typed);
    QCOMPARE(chosen, printed);
    if (chosen.isEmpty())
        return;
    // The print's query then holds that document alone.
    f.documentText = chosen;
    f.documentExact = true;
    const DetailStatements s = BuildDetailQuery(db.Dialect(), k, f, false);
    const QString col = k == DocumentKind::Inbound ? "入库单据" : "出库单据";
    QCOMPARE(test::DumpRows(db, "SELECT DISTINCT " + col + " FROM (" + s.grid + ") AS q", s.gridValues),
             QStringList{chosen});
}

void DetailQueryTest::printSettings()
{
    QCOMPARE(ReadPrinterIndex("abc", 3), -1);
    QCOMPARE(ReadPrinterIndex("5", 3), -1);
    QCOMPARE(ReadPrinterIndex("-3", 3), -3);
    QCOMPARE(ReadPrinterIndex(" 1 ", 3), 1);
    QCOMPARE(ReadPageKind("9", 6), 0);
    QCOMPARE(ReadPageKind("x", 6), 0);
    QCOMPARE(ReadPageKind("-2", 6), -2);
    QCOMPARE(ReadPageKind("3", 6), 3);
}

void DetailQueryTest::printedLinesAgreeWithTotals_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows("A1");
}

// The print's lines and the totals printed under them come from one
// snapshot: a line a terminal posts to the document in between is in
// neither, and the next print has it in both.
void DetailQueryTest::printedLinesAgreeWithTotals()
{
    QFETCH(int, kind);
    DbGateway &db = dbs_.At(kind);
    DetailFilters f = Filters({"dj=A1"});
    f.documentExact = true;
    const DetailStatements s = BuildDetailQuery(db.Dialect(), DocumentKind::Inbound, f, false);
    const DbConnectParams params = db.Params();
    int posted = 0;
    SetBetweenSnapshotReadsHook([&] {
        DbGateway terminal;
        terminal.SetBeside(true);
        if (terminal.Open(params) &&
            terminal
                .Exec("INSERT INTO RK(编号,条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
                      "VALUES(?,'S-P2','P2',4,'2026-12-02 11:00:00','CK001','A1','02')",
                      {100 + posted})
                .Ok())
            ++posted;
    });
    const auto print = [&](double *linesQuantity) {
        DetailTotals t;
        *linesQuantity = 0;
        const bool ok = ReadPrintedLinesAndTotals(db, s, [&] {
            DbResult r = db.Exec(s.grid, s.gridValues);
            while (r.Ok() && r.Next())
                *linesQuantity += r.Value("入库数量").toDouble();
            return r.Ok();
        }, &t);
        return ok ? t.quantity : QString("lines refused");
    };
    double lines = 0;
    QCOMPARE(print(&lines), QString("5"));
    QCOMPARE(posted, 1);
    QCOMPARE(lines, 5.0);
    // Nothing left open on the connection: the next print sees the line
    // (and not the one posted during it).
    QCOMPARE(print(&lines), QString("9"));
    QCOMPARE(posted, 2);
    QCOMPARE(lines, 9.0);
    SetBetweenSnapshotReadsHook({});
    QVERIFY(!db.InTransaction());
    QVERIFY(db.Exec("DELETE FROM RK WHERE 编号 >= ?", {100}).Ok());
}

QTEST_GUILESS_MAIN(DetailQueryTest)
#include "test_detail_query.moc"
