// Lines posted as a set against the same lines posted one by one: on two
// fresh databases of each kind with the same stored rows, every table must
// come out the same, figures to the last bit; and a set that fails leaves
// every table as it was.
#include "core/comm_log.h"
#include "db/gateway.h"
#include "documents/document_posting.h"
#include "documents/line_set_posting.h"
#include "test_support.h"

#include <QSqlRecord>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace vkt;

namespace {

const QString kTime = QStringLiteral("2024/05/06 07:08:09");

// Every table the postings write, with doubles in full.
QStringList DumpTables(DbGateway &db)
{
    return test::DumpExact(db, test::PostingTableQueries());
}

// A case's lines: "barcode|code|quantity|warehouse|document|extra", extra
// being the target warehouse of a transfer and the price of an outbound line.
struct Lines {
    QStringList specs;
    QString field(int line, int i) const { return specs[line].split(QLatin1Char('|')).value(i); }
};

PostingResult PostOne(DbGateway &db, CommLog *log, const QString &kind, const QStringList &f, QuantityRule rule)
{
    if (kind == "in")
        return PostInboundLine(db, log, {f[0], f[1], f[2], kTime, f[3], f[4], "e"}, {rule, false, {}});
    if (kind == "out") {
        OutboundOptions o;
        o.quantityRule = rule;
        o.priceRule = PriceRule::Import;
        o.warnLowStock = true;
        return PostOutboundLine(db, log, {f[0], f[1], f[2], kTime, f[3], f[4], "e", f[5], "", 3.5, 1.1, f.value(6)},
                                o);
    }
    if (kind == "pd")
        return PostStocktakeLine(db, log, {f[0], f[1], f[3], f[4], f[2], kTime, "e"}, {rule});
    if (kind == "yk")
        return PostTransferLine(db, log, {f[0], f[1], f[3], f[5], f[4], f[2], kTime, "e"}, {rule, {}});
    if (kind == "order")
        return PostOrderLine(db, log, {f[0], f[4], f[2], kTime}, {rule});
    if (kind == "check")
        return PostCheckLine(db, log, {f[0], f[4], f[2], kTime, f[3]}, {rule});
    return PostStockFigureLine(db, log, {f[1], f[3], f[2]}, {rule});
}

// The lines one by one in one transaction of the upload rule, as the
// equal-result cases compare them.
bool PostOneByOne(DbGateway &db, CommLog *log, const QString &kind, const QList<QStringList> &lines)
{
    DbTransaction tx(db);
    for (const QStringList &f : lines)
        if (!PostOne(db, log, kind, f, QuantityRule::Upload).ok)
            return false;
    return tx.Commit();
}

LineSetResult PostSet(DbGateway &db, CommLog *log, const QString &kind, const QList<QStringList> &lines,
                      QuantityRule rule)
{
    if (kind == "in") {
        QList<InboundLine> l;
        for (const QStringList &f : lines)
            l.append({f[0], f[1], f[2], kTime, f[3], f[4], "e"});
        return PostInboundLineSet(db, log, l, rule);
    }
    if (kind == "out") {
        QList<OutboundLine> l;
        for (const QStringList &f : lines)
            l.append({f[0], f[1], f[2], kTime, f[3], f[4], "e", f[5], "", 3.5, 1.1, f.value(6)});
        return PostOutboundLineSet(db, log, l, {rule, PriceRule::Import, true, true});
    }
    if (kind == "pd") {
        QList<StocktakeLine> l;
        for (const QStringList &f : lines)
            l.append({f[0], f[1], f[3], f[4], f[2], kTime, "e"});
        return PostStocktakeLineSet(db, log, l, rule);
    }
    if (kind == "yk") {
        QList<TransferLine> l;
        for (const QStringList &f : lines)
            l.append({f[0], f[1], f[3], f[5], f[4], f[2], kTime, "e"});
        return PostTransferLineSet(db, log, l, rule);
    }
    if (kind == "order") {
        QList<OrderLine> l;
        for (const QStringList &f : lines)
            l.append({f[0], f[4], f[2], kTime});
        return PostOrderLineSet(db, log, l, rule);
    }
    if (kind == "check") {
        QList<CheckLine> l;
        for (const QStringList &f : lines)
            l.append({f[0], f[4], f[2], kTime, f[3]});
        return PostCheckLineSet(db, log, l, rule);
    }
    QList<StockFigureLine> l;
    for (const QStringList &f : lines)
        l.append({f[1], f[3], f[2]});
    return PostStockFigureLineSet(db, log, l, rule);
}

// Stored rows the lines meet: fractions that do not add up exactly, empty
// figures, a YD key with two rows, a document with figures.
const QStringList kSeed = {
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('p1', 'w1', 0.1, 0.2, 0.30000000000000004)",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('p2', 'w2', NULL, NULL, 7.7)",
    "INSERT INTO KC (条码, 仓库, 库存) VALUES ('p3', 'w1', 1e-7)",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('p1', 0.1, 'w1')",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('p2', NULL, 'w2')",
    "INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES ('D1', 0.1, 0.7, 0.6, 't0', 'old')",
    "INSERT INTO YD (条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号) VALUES ('b1', 0.1, NULL, 't0', 'O1', 'x')",
    "INSERT INTO YD (条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号) VALUES ('b1', 5, 5, 't0', 'O1', 'y')",
    "INSERT INTO YD (条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号) VALUES ('b2', NULL, 0.3, 't0', 'O2', 'z')",
};

// Tables the connection holds of its own (SQLite): none once a set is done.
int TempTables(DbGateway &db)
{
    if (db.Kind() != DbKind::Access)
        return 0;
    DbResult r = db.Exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_temp_master"));
    return r.Next() ? r.Value(0).toInt() : -1;
}

// Every table the postings write; the lines' keys are left out and the
// lines sorted, where another connection's line went in among the set's.
QStringList DumpInAnyOrder(DbGateway &db)
{
    QStringList out;
    const QStringList queries = test::PostingTableQueries();
    for (const QString &sql : queries) {
        QStringList rows = test::DumpExact(db, {sql});
        if (sql.contains(QStringLiteral("ORDER BY 编号"))) {
            for (int i = 1; i < rows.size(); ++i) // the first names the query
                rows[i] = rows[i].section(QLatin1Char('|'), 1);
            std::sort(rows.begin() + 1, rows.end());
        }
        out << rows;
    }
    return out;
}

// The running totals' keys in the order of their numbers (on the server:
// the values themselves differ, its upsert draws one per call).
QStringList RowOrder(DbGateway &db)
{
    if (db.Kind() != DbKind::Mssql)
        return {};
    return test::DumpExact(db, {QStringLiteral("SELECT 条码, 仓库 FROM KC ORDER BY 编号"),
                                QStringLiteral("SELECT 条码, 仓库 FROM PDTJ ORDER BY 编号")});
}

// The same lines in many copies, so that keys repeat across statement chunks.
QStringList Repeated(const QStringList &specs, int times)
{
    QStringList out;
    for (int i = 0; i < times; ++i)
        out << specs;
    return out;
}

} // namespace

class LineSetPostingTest : public QObject {
    Q_OBJECT
  private slots:
    void sameAsOneByOne_data();
    void sameAsOneByOne();
    void failureLeavesNothing_data();
    void failureLeavesNothing();
    void changedBeforeTheLock_data();
    void changedBeforeTheLock();
    void createdBeforeTheLockWithoutTheKeyIndex();
    void postedBeforeTheTotalsLock_data();
    void postedBeforeTheTotalsLock();
    void changedAfterTheTotalsRead_data();
    void changedAfterTheTotalsRead();
    void twoSetsCreatingTheSameKeys_data();
    void twoSetsCreatingTheSameKeys();
    void rowCreatedMeanwhileLockedInKeyOrder();
    void counterNotOwnedByTheColumn_data();
    void counterNotOwnedByTheColumn();

  private:
    void InCommitOrder(void (*hook)(std::function<void(DbGateway &)>), const QStringList &lines);
    // Copied for every case: each compares two databases equal at the start.
    test::SeededDatabases seeded_{kSeed};
};

void LineSetPostingTest::sameAsOneByOne_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("lineKind");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QStringList>("lines");
    using Q = QuantityRule;
    const QStringList inbound = {"b1|p1|0.1|w1|D1", "b2|p2|0.2|w2|D1", "b9|p9|0.3|w1|D2", "b1|p1|0.7|w1|D1",
                                 "b1|p1|x|w9|D3",   "b9|p9||w1|D2",    "b1|p1|-0.1|w1|D1"};
    test::KindRows("inbound upload", QString("in"), int(Q::Upload), inbound);
    test::KindRows("inbound text", QString("in"), int(Q::TextImport), inbound);
    test::KindRows("inbound sheet, keys over chunks", QString("in"), int(Q::SheetImport), Repeated(inbound, 80));
    const QStringList outbound = {"b1|p1|0.1|w1|D1|9.9",   "b2|p2|0.2|w2|D1|x|c1", "b9|p9|3|w1|D2|0.3",
                                  "b1|p1|0.7|w1|D1|0.1", "b9|p9||w1|D9|", "b1|p1|-0.1|w1|D2|2|c2"};
    test::KindRows("outbound import", QString("out"), int(Q::SheetImport), outbound);
    test::KindRows("outbound upload, keys over chunks", QString("out"), int(Q::Upload), Repeated(outbound, 90));
    const QStringList stocktake = {"b1|p1|0.1|w1|N1", "b2|p2|0.2|w2|N1", "b8|p8|0.3|w3|N2", "b1|p1|0.7|w1|N2",
                                   "b8|p8||w3|N2"};
    test::KindRows("stocktake", QString("pd"), int(Q::TextImport), stocktake);
    test::KindRows("stocktake, keys over chunks", QString("pd"), int(Q::SheetImport), Repeated(stocktake, 110));
    const QStringList transfer = {"b1|p1|0.1|w1|N1|w2", "b2|p2|0.2|w2|N1|w1", "b1|p1|0.3|w3|N2|w3",
                                  "b8|p8|0.7|w9|N2|w1", "b1|p1|x|w2|N3|w1"};
    test::KindRows("transfer", QString("yk"), int(Q::SheetImport), transfer);
    test::KindRows("transfer, keys over chunks", QString("yk"), int(Q::TextImport), Repeated(transfer, 110));
    const QStringList yd = {"b1|b1|0.1|e1|O1", "b2|b2|0.2|e2|O2", "b3|b3|0.3|e3|O3",
                            "b3|b3|0.7|e4|O3", "b1|b1||e5|O1",    "b4|b4|x|e6|"};
    test::KindRows("order", QString("order"), int(Q::OrderImport), yd);
    test::KindRows("check", QString("check"), int(Q::TextImport), yd);
    test::KindRows("check, keys over chunks", QString("check"), int(Q::SheetImport), Repeated(yd, 90));
    const QStringList stock = {"b1|p1|0.1|w1", "b2|p2|0.2|w2", "b3|p3|0.3|w1", "b7|p7|0.7|w7", "b7|p7|x|w7"};
    test::KindRows("stock figures", QString("stock"), int(Q::OrderImport), stock);
}

void LineSetPostingTest::sameAsOneByOne()
{
    QFETCH(int, kind);
    QFETCH(QString, lineKind);
    QFETCH(int, rule);
    QFETCH(QStringList, lines);
    QList<QStringList> fields;
    for (const QString &s : lines)
        fields << s.split(QLatin1Char('|'));

    DbGateway one;
    QVERIFY(seeded_.OpenCopy(one, DbKind(kind)));
    CommLog oneLog;
    {
        // As the imports post them: one transaction around all lines.
        DbTransaction tx(one);
        for (const QStringList &f : fields) {
            const PostingResult r = PostOne(one, &oneLog, lineKind, f, QuantityRule(rule));
            QVERIFY2(r.ok, qPrintable(r.error));
        }
        QVERIFY(tx.Commit());
    }
    const QStringList expected = DumpTables(one);
    const QStringList expectedOrder = RowOrder(one);
    // The server reads a large set's totals without a lock, a small one's locked.
    for (int unlockedFrom : DbKind(kind) == DbKind::Mssql ? QList<int>{1, 500} : QList<int>{500}) {
        DbGateway set;
        QVERIFY(seeded_.OpenCopy(set, DbKind(kind)));
        CommLog setLog;
        SetUnlockedTotalsReadFrom(unlockedFrom);
        const LineSetResult r = PostSet(set, &setLog, lineKind, fields, QuantityRule(rule));
        SetUnlockedTotalsReadFrom(500);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.posted, int(lines.size()));
        QVERIFY(!set.InTransaction());
        QCOMPARE(DumpTables(set), expected);
        QCOMPARE(RowOrder(set), expectedOrder);
        QCOMPARE(setLog.Lines(), oneLog.Lines());
    }
}

void LineSetPostingTest::failureLeavesNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("lineKind");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("condition");
    // The last but one of many lines fails, in the lines' table or a total's.
    test::KindRows("inbound line", QString("in"), QString("RK"), QString("NEW.条码 = 'b998'"));
    test::KindRows("inbound stock", QString("in"), QString("KC"), QString("NEW.条码 = 'p998'"));
    test::KindRows("stocktake total", QString("pd"), QString("PDTJ"), QString("NEW.条码 = 'p998'"));
    test::KindRows("check row", QString("check"), QString("YD"), QString("NEW.条码 = 'b998'"));
}

void LineSetPostingTest::failureLeavesNothing()
{
    QFETCH(int, kind);
    QFETCH(QString, lineKind);
    QFETCH(QString, table);
    QFETCH(QString, condition);
    DbGateway db;
    QVERIFY(seeded_.OpenCopy(db, DbKind(kind)));
    const QStringList before = DumpTables(db);
    QList<QStringList> fields;
    for (int i = 0; i < 1000; ++i)
        fields << QString("b%1|p%1|1|w1|D1|w2").arg(i).split(QLatin1Char('|'));
    QVERIFY(test::RunStatements(db, test::FailTrigger(DbKind(kind), table, "INSERT", condition)));
    const LineSetResult r = PostSet(db, nullptr, lineKind, fields, QuantityRule::Upload);
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains("injected"));
    QCOMPARE(r.posted, 0);
    QVERIFY(!db.InTransaction());
    QCOMPARE(DumpTables(db), before);
    QCOMPARE(TempTables(db), 0);

    // The next run on the same connection posts each line once (the
    // database file: its staged set left nothing behind on the connection;
    // PostgreSQL's keys taken by the failed run are not given back).
    if (kind != int(DbKind::Access))
        return;
    QVERIFY(test::RunStatements(db, {QStringLiteral("DROP TRIGGER injected_failure")}));
    DbGateway one;
    QVERIFY(seeded_.OpenCopy(one, DbKind::Access));
    QVERIFY(PostOneByOne(one, nullptr, lineKind, fields));
    const LineSetResult again = PostSet(db, nullptr, lineKind, fields, QuantityRule::Upload);
    QVERIFY2(again.ok, qPrintable(again.error));
    QCOMPARE(again.posted, 1000);
    QCOMPARE(DumpTables(db), DumpTables(one));
    QCOMPARE(TempTables(db), 0);
}

void LineSetPostingTest::changedBeforeTheLock_data()
{
    QTest::addColumn<QString>("lineKind");
    QTest::addColumn<QString>("meanwhile"); // a line another connection posts just before the lock
    // The set's own keys (a stored row, a row the set creates, the first
    // of two YD rows), and a key the set does not touch.
    QTest::newRow("inbound, stored key") << "in" << "b1|p1|2|w1|D1";
    QTest::newRow("inbound, created key") << "in" << "b7|p7|2|w7|D1";
    QTest::newRow("inbound, other key") << "in" << "b9|p9|2|w9|D9";
    QTest::newRow("outbound, sales row") << "out" << "b2|p2|1|w2|D1|4.25";
    QTest::newRow("stocktake") << "pd" << "b1|p1|0.2|w1|S1";
    QTest::newRow("check, first YD row") << "check" << "b1|p1|1|e2|O1";
    QTest::newRow("stock figure") << "kc" << "b3|p3|2|w1|D1";
}

void LineSetPostingTest::changedBeforeTheLock()
{
    // Only the database file stages a set before its lock.
    QFETCH(QString, lineKind);
    QFETCH(QString, meanwhile);
    const QStringList lines = {"b1|p1|1.5|w1|D1|3.3", "b7|p7|2|w7|D1|2.2", "b2|p2|0.1|w2|D2|1.1",
                               "b1|p1|2|w1|O1|3.3",   "b3|p3|1|w1|D1|0.5"};
    QList<QStringList> fields;
    for (const QString &l : lines)
        fields << l.split(QLatin1Char('|'));
    const QStringList other = meanwhile.split(QLatin1Char('|'));

    DbGateway one, set;
    QVERIFY(seeded_.OpenCopy(one, DbKind::Access));
    QVERIFY(seeded_.OpenCopy(set, DbKind::Access));
    QVERIFY(PostOne(one, nullptr, lineKind, other, QuantityRule::Upload).ok);
    CommLog oneLog, setLog;
    QVERIFY(PostOneByOne(one, &oneLog, lineKind, fields));

    int calls = 0;
    SetBeforeSetLockHook([&](DbGateway &db) {
        ++calls;
        DbGateway beside;
        QVERIFY(beside.Open(db.Params()));
        QVERIFY(PostOne(beside, nullptr, lineKind, other, QuantityRule::Upload).ok);
    });
    const LineSetResult r = PostSet(set, &setLog, lineKind, fields, QuantityRule::Upload);
    SetBeforeSetLockHook({});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(calls, 1);
    QCOMPARE(r.posted, int(lines.size()));
    QCOMPARE(DumpTables(set), DumpTables(one));
    QCOMPARE(setLog.Lines(), oneLog.Lines());
    QCOMPARE(TempTables(set), 0);
}

// A database whose stock table lost its unique index (an upgrade that could
// not make it): under the lock the set's insert of a new stock row cannot
// stop at a row another connection added for the key before it, so the set
// looks first.  The key must not end up with two rows.
void LineSetPostingTest::createdBeforeTheLockWithoutTheKeyIndex()
{
    DbGateway set;
    QVERIFY(seeded_.OpenCopy(set, DbKind::Access));
    QVERIFY(set.Exec(QStringLiteral("DROP INDEX ix_kc_key")).Ok());
    SetBeforeSetLockHook([](DbGateway &db) {
        DbGateway beside;
        QVERIFY(beside.Open(db.Params()));
        QVERIFY(beside.Exec(QStringLiteral("INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('p7', 'w7', 1, 0, 1)"))
                    .Ok());
    });
    PostSet(set, nullptr, QStringLiteral("in"), {QStringList{"b7", "p7", "2", "w7", "D1"}}, QuantityRule::Upload);
    SetBeforeSetLockHook({});
    DbResult n = set.Exec(QStringLiteral("SELECT COUNT(*) FROM KC WHERE 条码 = 'p7' AND 仓库 = 'w7'"));
    QVERIFY(n.Next());
    QCOMPARE(n.Value(0).toInt(), 1);
}

void LineSetPostingTest::postedBeforeTheTotalsLock_data()
{
    QTest::addColumn<QString>("lineKind");
    QTest::addColumn<QString>("meanwhile"); // a line another connection commits after the set's lines went in
    QTest::newRow("inbound, stored key") << "in" << "b1|p1|2|w1|D1";
    QTest::newRow("inbound, created key") << "in" << "b7|p7|2|w7|D1";
    QTest::newRow("outbound, stock and sales rows") << "out" << "b2|p2|1|w2|D1|4.25";
    QTest::newRow("stocktake") << "pd" << "b1|p1|0.2|w1|S1";
    QTest::newRow("transfer") << "yk" << "b1|p1|0.5|w1|T1|w7";
}

void LineSetPostingTest::postedBeforeTheTotalsLock()
{
    // On the server the set locks its running totals only after its lines
    // went in: an upload to one of its keys meanwhile does not wait for the
    // set, and the totals come out as posted in commit order (the upload's
    // line, then the set's).
    InCommitOrder(SetBeforeTotalsLockHook, {"b1|p1|1.5|w1|D1|w7|3.3", "b7|p7|2|w7|D1|w1|2.2",
                                            "b2|p2|0.1|w2|D2|w1|1.1", "b1|p1|2|w1|D1|w2|3.3"});
}

void LineSetPostingTest::changedAfterTheTotalsRead_data()
{
    QTest::addColumn<QString>("lineKind");
    // What another connection commits between the set's unlocked read of its
    // running totals and their write: a line, or a statement.
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("inbound, stored row changed") << "in" << "b1|p1|2|w1|D1";
    QTest::newRow("inbound, row inserted") << "in" << "b7|p7|2|w7|D1";
    QTest::newRow("inbound, row deleted") << "in" << "DELETE FROM KC WHERE 条码 = 'p1' AND 仓库 = 'w1'";
    QTest::newRow("inbound, other row") << "in" << "b9|p9|2|w9|D9";
    QTest::newRow("outbound, stock and sales rows changed") << "out" << "b2|p2|8|w2|D1|4.25";
    QTest::newRow("outbound, sales row inserted") << "out" << "b9|p9|1|w9|D\\\"2|1.5";
    QTest::newRow("stocktake, row changed") << "pd" << "b1|p1|0.2|w1|S1";
    QTest::newRow("transfer, source changed, target inserted") << "yk" << "b1|p1|0.5|w1|T1|w7";
}

void LineSetPostingTest::changedAfterTheTotalsRead()
{
    // On the server the set reads its running totals without a lock and
    // writes each row only where it still stands as read; the rows changed
    // meanwhile are read again under the lock and the moves made again over
    // them.  The result is the set posted after the other commit.
    SetUnlockedTotalsReadFrom(1);
    InCommitOrder(SetAfterTotalsReadHook,
                  {"b1|p1|1.5|w1|D1|w7|3.3", "b7|p7|2|w7|D1|w1|2.2", "b2|p2|0.1|w2|D\\\"2|w1|1.1",
                   "b1|p1|2|w1|D1|w2|3.3", "b2|p2|0.3|w2|D1|w1|3.3"});
    SetUnlockedTotalsReadFrom(500);
}

void LineSetPostingTest::twoSetsCreatingTheSameKeys_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("totals read without a lock") << 1500;
    QTest::newRow("totals read locked") << 400;
}

void LineSetPostingTest::twoSetsCreatingTheSameKeys()
{
    // Two sets on the server create the same new stock rows, their lines in
    // opposite orders.  A third connection holds the middle row uncommitted
    // until both sets wait (for it, or for each other), then gives it up.
    // Inserted in the lines' order each set would by then hold rows the
    // other goes on to wait for (the server aborts one); both must commit,
    // as posted one after the other.
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL test server");
    QFETCH(int, lines);
    QList<QStringList> forward, backward;
    for (int i = 0; i < lines; ++i)
        forward << QStringList{QStringLiteral("n%1").arg(i), QStringLiteral("n%1").arg(i), QString::number(i % 7 + 1),
                               QStringLiteral("w1"), QStringLiteral("D1")};
    for (auto it = forward.crbegin(); it != forward.crend(); ++it)
        backward << QStringList{(*it)[0], (*it)[1], (*it)[2], QStringLiteral("w1"), QStringLiteral("D2")};

    DbGateway one, set, third;
    QVERIFY(seeded_.OpenCopy(one, DbKind::Mssql));
    QVERIFY(seeded_.OpenCopy(set, DbKind::Mssql));
    QVERIFY(PostOneByOne(one, nullptr, "in", forward));
    QVERIFY(PostOneByOne(one, nullptr, "in", backward));

    const DbConnectParams params = set.Params();
    QVERIFY(third.Open(params));
    QVERIFY(third.Begin());
    QVERIFY(third.Exec(QStringLiteral("INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES (?, 'w1', 0, 0, 0)"),
                       {QStringLiteral("n%1").arg(lines / 2)})
                .Ok());
    LineSetResult first, second;
    auto post = [&](const QList<QStringList> &l, LineSetResult *out) {
        DbGateway own;
        if (own.Open(params))
            *out = PostSet(own, nullptr, "in", l, QuantityRule::Upload);
    };
    std::thread a(post, forward, &first), b(post, backward, &second);
    bool bothWait = false;
    for (int waited = 0; !bothWait && waited < 2000; ++waited) {
        bothWait = test::DumpRows(set, "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                       "AND datname = current_database()")
                       .value(0) == "2";
        QThread::msleep(10);
    }
    third.Rollback();
    a.join();
    b.join();
    QVERIFY(bothWait);
    QVERIFY2(first.ok, qPrintable(first.error));
    QVERIFY2(second.ok, qPrintable(second.error));
    QCOMPARE(DumpInAnyOrder(set), DumpInAnyOrder(one));
}

void LineSetPostingTest::rowCreatedMeanwhileLockedInKeyOrder()
{
    // Between the set's unlocked read and its write another connection
    // creates a stock row the set creates too (k7, committed), and a second
    // one holds that row and goes on to create another of the set's new rows
    // (k3) once the set waits for it.  The set must lock k7 before it
    // inserts its own new rows: locked after them, it waited for the holder
    // while holding k3, for which the holder waited (the server aborts one).
    // Both must commit, as posted one after the other.
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL test server");
    const QList<QStringList> lines{{"k3", "k3", "2", "w1", "D1"}, {"k5", "k5", "1.5", "w1", "D1"},
                                   {"k7", "k7", "3", "w1", "D1"}, {"b1", "p1", "1", "w1", "D1"}};
    const QStringList created = {"k7", "k7", "4", "w1", "M1"}, held = {"k7", "k7", "0.5", "w1", "M2"},
                      then = {"k3", "k3", "6", "w1", "M2"};
    DbGateway one, set;
    QVERIFY(seeded_.OpenCopy(one, DbKind::Mssql));
    QVERIFY(seeded_.OpenCopy(set, DbKind::Mssql));
    QVERIFY(PostOne(one, nullptr, "in", created, QuantityRule::Upload).ok);
    QVERIFY(PostOneByOne(one, nullptr, "in", {held, then}));
    QVERIFY(PostOneByOne(one, nullptr, "in", lines));

    const DbConnectParams params = set.Params();
    std::atomic<bool> holding{false};
    bool createdOk = false, holderOk = false, setWaited = false;
    // Holds k7 (a line posted to it, uncommitted) until the set waits for a
    // lock, then creates k3 and commits.
    auto hold = [&] {
        DbGateway own;
        if (!own.Open(params) || !own.Begin() || !PostOne(own, nullptr, "in", held, QuantityRule::Upload).ok) {
            holding = true;
            return;
        }
        holding = true;
        for (int waited = 0; !setWaited && waited < 1500; ++waited) {
            QThread::msleep(10);
            setWaited = test::DumpRows(own, "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                            "AND datname = current_database()")
                            .value(0) == "1";
        }
        holderOk = PostOne(own, nullptr, "in", then, QuantityRule::Upload).ok && own.Commit();
    };
    std::thread holder;
    SetUnlockedTotalsReadFrom(1);
    SetAfterTotalsReadHook([&](DbGateway &db) {
        DbGateway beside;
        createdOk = beside.Open(db.Params()) && PostOne(beside, nullptr, "in", created, QuantityRule::Upload).ok;
        holder = std::thread(hold);
        for (int waited = 0; !holding && waited < 1000; ++waited)
            QThread::msleep(10);
    });
    const LineSetResult r = PostSet(set, nullptr, "in", lines, QuantityRule::Upload);
    SetAfterTotalsReadHook({});
    SetUnlockedTotalsReadFrom(500);
    if (holder.joinable())
        holder.join();
    QVERIFY(createdOk);
    QVERIFY(setWaited);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(holderOk);
    QCOMPARE(DumpInAnyOrder(set), DumpInAnyOrder(one));
}

void LineSetPostingTest::counterNotOwnedByTheColumn_data()
{
    QTest::addColumn<int>("unlockedFrom");
    QTest::newRow("totals read without a lock") << 1;
    QTest::newRow("totals read locked") << 500;
}

void LineSetPostingTest::counterNotOwnedByTheColumn()
{
    // A table altered by hand: the stock rows' counter still numbers them by
    // default but the column no longer owns it.  New rows created out of key
    // order cannot have their numbers drawn by the column; the set must post
    // all the same, every figure as one by one.
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL test server");
    QFETCH(int, unlockedFrom);
    const QList<QStringList> lines{{"z9", "z9", "2", "w1", "D1"}, {"a9", "a9", "3", "w1", "D1"},
                                   {"m9", "m9", "1.5", "w1", "D1"}, {"a9", "a9", "1", "w1", "D1"}};
    DbGateway one, set;
    QVERIFY(seeded_.OpenCopy(one, DbKind::Mssql));
    QVERIFY(seeded_.OpenCopy(set, DbKind::Mssql));
    QVERIFY(PostOneByOne(one, nullptr, "in", lines));
    QVERIFY(set.Exec(QStringLiteral("ALTER SEQUENCE %1 OWNED BY NONE")
                         .arg(test::DumpRows(set, "SELECT pg_get_serial_sequence('kc', '编号')").value(0)))
                .Ok());
    SetUnlockedTotalsReadFrom(unlockedFrom);
    const LineSetResult r = PostSet(set, nullptr, "in", lines, QuantityRule::Upload);
    SetUnlockedTotalsReadFrom(500);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(DumpInAnyOrder(set), DumpInAnyOrder(one));
}

// The case's "meanwhile" (a line, or a DELETE) committed by another
// connection where the set on the server calls hook: every table and the
// log must come out as posting that first and the set's lines after it.
void LineSetPostingTest::InCommitOrder(void (*hook)(std::function<void(DbGateway &)>), const QStringList &lines)
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL test server");
    QFETCH(QString, lineKind);
    QFETCH(QString, meanwhile);
    QList<QStringList> fields;
    for (const QString &l : lines) {
        QStringList f = l.split(QLatin1Char('|'));
        // The outbound price stands where a transfer's target does.
        if (lineKind == "out")
            f.removeAt(5);
        fields << f;
    }
    auto other = [&](DbGateway &db) {
        if (meanwhile.startsWith(QLatin1String("DELETE")))
            return db.Exec(meanwhile).Ok();
        return PostOne(db, nullptr, lineKind, meanwhile.split(QLatin1Char('|')), QuantityRule::Upload).ok;
    };

    DbGateway one, set;
    QVERIFY(seeded_.OpenCopy(one, DbKind::Mssql));
    QVERIFY(seeded_.OpenCopy(set, DbKind::Mssql));
    QVERIFY(other(one));
    CommLog oneLog, setLog;
    QVERIFY(PostOneByOne(one, &oneLog, lineKind, fields));

    int calls = 0;
    bool done = false;
    hook([&](DbGateway &db) {
        ++calls;
        DbGateway beside;
        if (!beside.Open(db.Params()))
            return;
        // A lock the set held already would stop the other write here.
        beside.Exec(QStringLiteral("SET lock_timeout = 5000"));
        done = other(beside);
    });
    const LineSetResult r = PostSet(set, &setLog, lineKind, fields, QuantityRule::Upload);
    hook({});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(calls, 1);
    QVERIFY(done);
    QCOMPARE(r.posted, int(lines.size()));
    QCOMPARE(DumpInAnyOrder(set), DumpInAnyOrder(one));
    QCOMPARE(setLog.Lines(), oneLog.Lines());
}

QTEST_GUILESS_MAIN(LineSetPostingTest)
#include "test_line_set_posting.moc"
