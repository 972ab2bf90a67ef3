// The stock screen's and the sales query's statements on both database
// kinds: filters bound and in their order, totals over exactly the rows, the
// status lines by right, the stock list file's bytes, and a document's lines.
#include "commit_cut_proxy.h"
#include "core/commit_failure_text.h"
#include "core/gbk.h"
#include "core/shared_views.h"
#include "db/dialect.h"
#include "db/paged_query_model.h"
#include "reports/stock_figures_queries.h"
#include "test_support.h"

#include <QtTest>

using namespace vkt;
using test::DumpRows;
using test::KindRows;

namespace
{

// The view texts are looked up once by key; StockScreenQuery, SalesQuery and SaleDocumentLines
// each wrap one of them, and every database kind runs the same text.
const QString kKcView = ViewSqlTexts().value(QStringLiteral("KC"));
const QString kXstjView = ViewSqlTexts().value(QStringLiteral("XSTJ"));
const QString kCkView = ViewSqlTexts().value(QStringLiteral("CK"));

// Worked totals for the unfiltered stock screen: 入库 12+4+1+2=19, 出库 2+1+4+0=7, 库存 10+3−3+2.5=12.5;
// the expected lists below follow from these rows.
const QStringList kSeed = {
    "INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('P1', '电水壶', 10, 20)",
    "INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('P2', '电风扇', 5, 9)",
    "INSERT INTO YG (员工编号, 员工姓名) VALUES ('07', '张三')",
    // Stock: P9 is no product; CK0 is only the beginning of CK001.
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'CK001', 12, 2, 10)",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P2', 'CK001', 4, 1, 3)",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'CK0', 1, 4, -3)",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P9', 'CK001', 2, 0, 2.5)",
    // Sales: D10 and D1 by 07, X5 by the deleted employee 99.
    "INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES ('D10', 10, 20, 10, '2024-03-05 08:00:00', '07')",
    "INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES ('D1', 5, 9, 4, '2024-03-05 23:59:59', '07')",
    "INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES ('X5', 1, 3, 2, '2024-03-06 00:00:00', '99')",
    "INSERT INTO CK (条码, 编码, 出库数量, 出库时间, 出库仓库, 出库单据, 员工编号, 售价) VALUES "
    "('P1', 'P1', 1, '2024-03-05 08:00:00', 'CK001', 'D10', '07', 20)",
    "INSERT INTO CK (条码, 编码, 出库数量, 出库时间, 出库仓库, 出库单据, 员工编号, 售价) VALUES "
    "('P2', 'P2', 1, '2024-03-05 23:59:59', 'CK001', 'D1', '07', 9)",
    "INSERT INTO CK (条码, 编码, 出库数量, 出库时间, 出库仓库, 出库单据, 员工编号, 售价) VALUES "
    "('P1', 'P1', 1, '2024-03-05 23:59:59', 'CK001', 'D1', '07', 17.5)",
};

// Wraps the data statement as the derived table v and binds q.values in the order given, so a
// value bound out of its place shows up as wrong rows; NULL cells come back as the text NULL, as
// in P9|CK001|NULL.
QStringList Rows(DbGateway &db, const FigureStatements &q, const QString &columns, const QString &order)
{
    return DumpRows(db, QStringLiteral("SELECT %1 FROM (%2) v ORDER BY %3").arg(columns, q.data, order), q.values);
}

} // namespace

// The data functions' expected rows and totals are all worked from kSeed, written once per
// database kind in initTestCase, so any case that changes rows must put them back for the cases
// after it.
class TestStockFiguresQueries : public QObject
{
    Q_OBJECT
    test::FreshDatabases dbs_;
    QTemporaryDir dir_;

  private slots:
    // Every expected row and total depends on the seed, so the seed must be in every open database
    // before any case runs; a failure stops the run with the gateway's error text.
    void initTestCase()
    {
        QString error;
        QVERIFY2(dbs_.Open(&error), qPrintable(error));
        for (const auto &[kind, db] : dbs_.All())
            QVERIFY2(test::RunStatements(*db, kSeed, &error), qPrintable(error));
    }

    // Rows and every total under the filters; an unknown product shows with
    // empty fields and adds nothing to cost and value.
    void stockScreen_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("filters");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("totals");
        // Cost and value are 库存 times the product's 进价 and 售价: P1 at CK001 gives 10×10=100 and
        // 10×20=200, P2 gives 15 and 27, P1 at CK0 gives −30 and −60, so 85 and 167; P9 has no
        // product row and adds nothing.
        KindRows("none", QString(), QStringList{"P1|CK0|电水壶", "P1|CK001|电水壶", "P2|CK001|电风扇", "P9|CK001|NULL"},
                 QStringList{"19", "7", "12.5", "85", "167"});
        // A product-field filter matches what contains the text, case ignored.
        KindRows("name contains", QStringLiteral("field=1:风"), QStringList{"P2|CK001|电风扇"},
                 QStringList{"4", "1", "3", "15", "27"});
        // Field 0 is the code; the lowercase p still matches all four codes, P9 included, so the
        // totals equal the unfiltered ones.
        KindRows("code contains", QStringLiteral("field=0:p"),
                 QStringList{"P1|CK0|电水壶", "P1|CK001|电水壶", "P2|CK001|电风扇", "P9|CK001|NULL"},
                 QStringList{"19", "7", "12.5", "85", "167"});
        // The warehouse matches whole: CK0 is not CK001.
        KindRows("warehouse whole", QStringLiteral("warehouse=CK0"), QStringList{"P1|CK0|电水壶"},
                 QStringList{"1", "4", "-3", "-30", "-60"});
        // No row matches, so every total is an empty text, not zero.
        KindRows("warehouse prefix", QStringLiteral("warehouse=CK00"), QStringList{}, QStringList{"", "", "", "", ""});
        // The value is bound, so its quotes and '=' signs are only part of a warehouse name no row
        // has; nothing is found and the totals stay empty.
        KindRows("quote", QStringLiteral("warehouse=CK001' OR '1'='1"), QStringList{},
                 QStringList{"", "", "", "", ""});
        // Both filters apply together: only P1 at CK001, giving 12, 2, 10 and 10×10=100,
        // 10×20=200.
        KindRows("both", QStringLiteral("field=0:P1;warehouse=CK001"), QStringList{"P1|CK001|电水壶"},
                 QStringList{"12", "2", "10", "100", "200"});
    }
    void stockScreen()
    {
        QFETCH(int, kind);
        QFETCH(QString, filters);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, totals);
        DbGateway &db = dbs_.At(kind);
        StockScreenFilters f;
        // Parts are field=index:text or warehouse=text separated by ';'; section with start 1
        // keeps everything after the first '=', so the quote case keeps its own '=' signs.
        for (const QString &part : filters.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString value = part.section(QLatin1Char('='), 1);
            if (part.startsWith(QLatin1String("field="))) {
                f.fieldOn = true;
                // The number before ':' picks the product field, the rest is the text it must
                // contain.
                f.field = value.section(QLatin1Char(':'), 0, 0).toInt();
                f.fieldText = value.section(QLatin1Char(':'), 1);
            } else {
                f.warehouseOn = true;
                f.warehouse = value;
            }
        }
        // One call gives the data statement, its bound values, its keys and the totals statement
        // for the same filters.
        const FigureStatements q = StockScreenQuery(db.Dialect(), kKcView, f);
        QCOMPARE(Rows(db, q, QStringLiteral("v.条码, v.仓库, v.名称"), QStringLiteral("v.条码, v.仓库")), rows);
        // The totals come back in the order in, out, stock, cost, value, computed over the same
        // filters as the rows.
        QCOMPARE(ReadFigureTotals(db, q, StockScreenTotals()), totals);
        // The stock screen's totals must not read the counted-stock table: its statement text
        // never names PDTJ.
        QVERIFY(!q.totals.contains(QStringLiteral("PDTJ")));
    }

    void stockStatus_data()
    {
        QTest::addColumn<bool>("price");
        QTest::addColumn<QString>("text");
        // The same totals as the unfiltered screen; with the price right the cost stands between
        // the stock total and the value.
        QTest::newRow("price right") << true
                                     << "查询结果    总条数： 4    入库总数量： 19    出库总数量： 7    总库存： 12.5"
                                        "        总成本： 85    总金额： 167";
        // Without the price right the cost part is left out entirely and only a shorter gap
        // precedes the value.
        QTest::newRow("no price right") << false
                                        << "查询结果    总条数： 4    入库总数量： 19    出库总数量： 7    总库存： 12.5"
                                           "    总金额： 167";
    }
    void stockStatus()
    {
        QFETCH(bool, price);
        QFETCH(QString, text);
        // Only builds text from the given count and totals; no database is read.
        QCOMPARE(StockScreenStatus(4, {"19", "7", "12.5", "85", "167"}, price), text);
    }

    // The file's bytes: GBK, CR LF, the stock in the general form with its
    // sign, then one empty line; a folder ending in "/" is no problem.
    void stockList_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("warehouse");
        QTest::addColumn<bool>("slash");
        QTest::addColumn<QByteArray>("bytes");
        // In the query's order (the rows' keys).
        // beside: read on a connection of its own, as the window writes it
        // beside the event loop; the same bytes.
        QTest::addColumn<bool>("beside");
        // Every case runs twice, once written on the event loop's connection and once beside it;
        // the ", beside" suffix keeps the row names distinct.
        for (const bool beside : {false, true}) {
            const QString on = beside ? QStringLiteral(", beside") : QString();
            // An empty warehouse turns the filter off, so all four rows come out in key order, P1
            // at CK0 after P2 because it was inserted later; 2.5 and −3 keep their general form.
            KindRows("all" + on, QStringLiteral(""), false,
                     QByteArray("P1,10,CK001\r\nP2,3,CK001\r\nP1,-3,CK0\r\nP9,2.5,CK001\r\n\r\n"), beside);
            // The folder is passed with a trailing '/', yet the file must still land at path +
            // /DRKC.txt.
            KindRows("slash" + on, QStringLiteral("CK0"), true, QByteArray("P1,-3,CK0\r\n\r\n"), beside);
            // No warehouse is named none, so the file holds only the closing empty line.
            KindRows("empty" + on, QStringLiteral("none"), false, QByteArray("\r\n"), beside);
        }
    }
    void stockList()
    {
        QFETCH(int, kind);
        QFETCH(QString, warehouse);
        QFETCH(bool, slash);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, beside);
        DbGateway &db = dbs_.At(kind);
        StockScreenFilters f;
        // An empty warehouse text means no warehouse filter at all.
        f.warehouseOn = !warehouse.isEmpty();
        f.warehouse = warehouse;
        const FigureStatements q = StockScreenQuery(db.Dialect(), kKcView, f);
        PagedQueryModel model(db);
        // The model reads through the same statement, values and keys, and both writers take their
        // rows from the model.
        QVERIFY(model.SetQuery(q.data, q.values, q.keys));
        QTemporaryDir out;
        const QString folder = out.path() + (slash ? QStringLiteral("/") : QString());
        QString error;
        if (beside)
            QVERIFY2(WriteStockListBeside(model, folder, &error), qPrintable(error));
        else
            QVERIFY2(WriteStockList(model, folder, &error), qPrintable(error));
        // The writer picks the file name; the test passes only the folder.
        QFile file(out.path() + QStringLiteral("/DRKC.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }

    void stockListGbk()
    {
        // Compared as GBK bytes; −2.0 is written as -2, without a decimal part.
        QCOMPARE(ToGbk(StockListLine(QStringLiteral("条1"), -2.0, QStringLiteral("仓"))),
                 ToGbk(QStringLiteral("条1,-2,仓")));
        // A null stock value leaves the middle field empty between the two commas.
        QCOMPARE(StockListLine(QStringLiteral("P"), QVariant(), QStringLiteral("A")), QStringLiteral("P,,A"));
    }

    void stockListUnwritable()
    {
        // A path that does not exist must make WriteStockList return false and fill in the error
        // text.
        PagedQueryModel model(dbs_.At(int(DbKind::Access)));
        QVERIFY(model.SetQuery(kKcView, {}, {QStringLiteral("编号")}));
        QString error;
        QVERIFY(!WriteStockList(model, QStringLiteral("/nonexistent/folder"), &error));
        QVERIFY(!error.isEmpty());
    }

    void sales_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("filters");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("totals");
        // Totals 10+5+1=16, 20+9+3=32, 10+4+2=16; X5's employee 99 has no seeded employee row, so
        // its name is NULL.
        KindRows("none", QString(), QStringList{"D1|07|张三", "D10|07|张三", "X5|99|NULL"},
                 QStringList{"16", "32", "16"});
        // The document filter contains; d and D alike.
        KindRows("document contains", QStringLiteral("doc=d1"), QStringList{"D1|07|张三", "D10|07|张三"},
                 QStringList{"15", "29", "14"});
        // '%' is taken as a literal character, not a wildcard, so no document matches.
        KindRows("document wildcard", QStringLiteral("doc=D%"), QStringList{}, QStringList{"", "", ""});
        // Equal dates cover the whole day.
        KindRows("one day", QStringLiteral("date=2024-03-05"), QStringList{"D1|07|张三", "D10|07|张三"},
                 QStringList{"15", "29", "14"});
        // The employee code matches whole: 0 does not find 07.
        KindRows("employee whole", QStringLiteral("emp=0"), QStringList{}, QStringList{"", "", ""});
        // D1 and D10 by 07: 5+10=15, 9+20=29, 4+10=14, the same figures the document filter d1
        // gives.
        KindRows("employee", QStringLiteral("emp=07"), QStringList{"D1|07|张三", "D10|07|张三"},
                 QStringList{"15", "29", "14"});
        // A sale whose employee is gone has no name: no name filter finds it.
        KindRows("name", QStringLiteral("name=张三"), QStringList{"D1|07|张三", "D10|07|张三"},
                 QStringList{"15", "29", "14"});
        // A '%' in the name is literal too, so nothing matches.
        KindRows("name percent", QStringLiteral("name=%"), QStringList{}, QStringList{"", "", ""});
    }
    void sales()
    {
        QFETCH(int, kind);
        QFETCH(QString, filters);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, totals);
        DbGateway &db = dbs_.At(kind);
        SalesFilters f;
        // Each case sets at most one filter; section with start 1 is everything after the first
        // '='.
        const QString value = filters.section(QLatin1Char('='), 1);
        if (filters.startsWith(QLatin1String("doc="))) {
            f.documentOn = true;
            f.document = value;
        } else if (filters.startsWith(QLatin1String("date="))) {
            f.dateOn = true;
            // First and last are the same date; D10 at 08:00 and D1 at 23:59:59 must both be
            // found, while X5 at 00:00:00 on the next day stays out.
            f.first = f.last = QDate::fromString(value, Qt::ISODate);
        } else if (filters.startsWith(QLatin1String("emp="))) {
            f.employeeOn = true;
            f.employee = value;
        } else if (filters.startsWith(QLatin1String("name="))) {
            f.nameOn = true;
            f.name = value;
        }
        const FigureStatements q = SalesQuery(db.Dialect(), kXstjView, f);
        QCOMPARE(Rows(db, q, QStringLiteral("v.出库单据, v.员工编号, v.员工姓名"), QStringLiteral("v.出库单据")), rows);
        QCOMPARE(ReadFigureTotals(db, q, SalesTotals()), totals);
    }

    void salesStatus_data()
    {
        QTest::addColumn<bool>("price");
        QTest::addColumn<QString>("text");
        // 16, 32 and 16 as for the unfiltered sales; the double space after 总销售额： belongs to the
        // expected text.
        QTest::newRow("price right") << true
                                     << "查询结果    总条数： 3        总成本： 16        总销售额：  32        总利润： 16";
        // A sub-account: the count and the sales total only.
        QTest::newRow("sub-account") << false << "查询结果    总条数： 3        总销售额：  32";
    }
    void salesStatus()
    {
        QFETCH(bool, price);
        QFETCH(QString, text);
        QCOMPARE(SalesStatus(3, {"16", "32", "16"}, price), text);
    }

    // Exactly the document's lines, each with its own price.
    void documentLines_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("rows");
        // D1's two lines each carry their own sold price, 17.5 and 9, although P1's product price
        // is 20.
        KindRows("D1", QStringLiteral("D1"), QStringList{"P1|17.5|D1", "P2|9|D1"});
        KindRows("D10", QStringLiteral("D10"), QStringList{"P1|20|D10"});
        // The document is matched as text, so D% finds no lines.
        KindRows("pattern", QStringLiteral("D%"), QStringList{});
    }
    void documentLines()
    {
        QFETCH(int, kind);
        QFETCH(QString, document);
        QFETCH(QStringList, rows);
        DbGateway &db = dbs_.At(kind);
        // Unlike the other two builders this one takes no dialect.
        const FigureStatements q = SaleDocumentLines(kCkView, document);
        QCOMPARE(Rows(db, q, QStringLiteral("v.条码, v.售价, v.出库单据"), QStringLiteral("v.条码")), rows);
        // The caption is 销售单据： followed by the document exactly as given.
        QCOMPARE(SaleDocumentCaption(document), QStringLiteral("销售单据：") + document);
    }

    void deleteStockRow()
    {
        for (const auto &[kind, db] : dbs_.All()) {
            // The row count before the delete, to check that exactly one row goes.
            const QStringList before = DumpRows(*db, QStringLiteral("SELECT COUNT(*) FROM KC"));
            // P9 has exactly one stock row; its 编号 is the key the delete takes.
            const QStringList key = DumpRows(*db, QStringLiteral("SELECT 编号 FROM KC WHERE 条码 = 'P9'"));
            QCOMPARE(key.size(), 1);
            QString error;
            QVERIFY2(DeleteStockRow(*db, key.first().toLongLong(), &error), qPrintable(error));
            QCOMPARE(DumpRows(*db, QStringLiteral("SELECT COUNT(*) FROM KC WHERE 条码 = 'P9'")), QStringList{"0"});
            QCOMPARE(DumpRows(*db, QStringLiteral("SELECT COUNT(*) FROM KC")),
                     QStringList{QString::number(before.first().toInt() - 1)});
            // P9 is put back, under a new key, so later cases, the lost-commit one among them,
            // again find exactly one P9 row.
            QVERIFY(test::RunStatements(
                *db, {"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P9', 'CK001', 2, 0, 2.5)"}));
        }
    }

    // PostgreSQL: the connection goes at the delete's COMMIT.  "删除失败"
    // only when the row is still there.
    void deleteStockRowWhoseCommitAnswerIsLost_data()
    {
        QTest::addColumn<bool>("reachesServer"); // the COMMIT gets to the server, which commits
        QTest::addColumn<bool>("serverAfter");   // the server can be asked afterwards
        // The row is gone and the server can still be asked, so the delete reports success.
        QTest::newRow("committed, answer lost") << true << true;
        // The row stays, so the delete fails and is not reported as unknown.
        QTest::newRow("COMMIT never arrives") << false << true;
        // The row is gone but cannot be confirmed, so the outcome is reported as unknown.
        QTest::newRow("committed, server out of reach after") << true << false;
    }
    void deleteStockRowWhoseCommitAnswerIsLost()
    {
        QFETCH(bool, reachesServer);
        QFETCH(bool, serverAfter);
        // Skipped when this kind is not among the test kinds.
        if (!test::TestKinds().contains(DbKind::Mssql))
            QSKIP("PostgreSQL test server unavailable");
        DbGateway &direct = dbs_.At(int(DbKind::Mssql));
        const QString p9 = QStringLiteral("SELECT COUNT(*) FROM KC WHERE 条码 = 'P9'");
        const QStringList key = DumpRows(direct, QStringLiteral("SELECT 编号 FROM KC WHERE 条码 = 'P9'"));
        QCOMPARE(key.size(), 1);
        // The proxy stands in front of the direct connection's port; desk connects through it
        // while direct keeps its own uncut connection.
        test::CommitCutProxy proxy(direct.Params().port);
        DbGateway desk;
        QString error;
        QVERIFY2(proxy.Open(desk, direct.Params(), &error), qPrintable(error));
        // Armed only after opening, so the cut falls on the delete's COMMIT and not on the
        // connection setup.
        proxy.Arm(reachesServer, serverAfter);
        bool unknown = false;
        const bool ok = DeleteStockRow(desk, key.first().toLongLong(), &error, &unknown);
        // Exactly one cut is made.
        QCOMPARE(proxy.cut.load(), 1);
        // The row is checked over the direct connection, independent of what desk reports.
        QCOMPARE(DumpRows(direct, p9), QStringList{reachesServer ? "0" : "1"});
        QCOMPARE(ok, reachesServer && serverAfter);
        QCOMPARE(unknown, reachesServer && !serverAfter);
        if (unknown)
            QCOMPARE(error, CommitUnknownText());
        // Whenever the row was deleted it is put back for the other rows of this case.
        if (reachesServer)
            QVERIFY(test::RunStatements(
                direct, {"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P9', 'CK001', 2, 0, 2.5)"}));
    }
};

QTEST_GUILESS_MAIN(TestStockFiguresQueries)
#include "test_stock_figures_queries.moc"
