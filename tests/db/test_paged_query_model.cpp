// The list windows' model: pages fetched on demand, ORDER BY sorting, and
// one forward pass in the same order.
#include "db/paged_query_model.h"
#include "commit_cut_proxy.h"
#include "db/database_return_watch.h"
#include "db/read_snapshot.h"
#include "db/statement_builder.h"
#include "test_support.h"

#include <QtTest>
#include <atomic>
#include <functional>
#include <mutex>
#include <chrono>
#include <thread>

using namespace vkt;

class PagedQueryModelTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void kinds_data();
    void pages_data() { kinds_data(); }
    void pages();
    void sortAndPass_data();
    void sortAndPass();
    void joinedView_data() { kinds_data(); }
    void joinedView();
    void statementDuringPass_data() { kinds_data(); }
    void statementDuringPass();
    void refused_data() { kinds_data(); }
    void refused();
    void countedBeside_data() { kinds_data(); }
    void countedBeside();
    void newerQueryWins_data() { kinds_data(); }
    void newerQueryWins();
    void firstPageBeside_data();
    void firstPageBeside();
    void eventsServedWhileReading_data() { kinds_data(); }
    void eventsServedWhileReading();
    void farJumpReadBeside_data() { kinds_data(); }
    void farJumpReadBeside();
    void farPageCutShort_data() { kinds_data(); }
    void farPageCutShort();
    void farPageLocated_data();
    void farPageLocated();
    void sortReadBeside_data() { kinds_data(); }
    void sortReadBeside();
    void nulInValue_data() { kinds_data(); }
    void nulInValue();
    void countAgreesWithTotals_data();
    void countAgreesWithTotals();
    void growStep_data();
    void growStep();
    void orderKept_data();
    void orderKept();
    void orderKeptRowGone_data() { kinds_data(); }
    void orderKeptRowGone();
    void orderKeptAfterRerun_data() { kinds_data(); }
    void orderKeptAfterRerun();
    void failedReadBeside_data();
    void failedReadBeside();
    void sortSideRefusedBeside_data() { kinds_data(); }
    void sortSideRefusedBeside();
    void newOrderEndsBeforeItsKeys_data() { kinds_data(); }
    void newOrderEndsBeforeItsKeys();
    void newOrderEndsByTheirKeys_data();
    void newOrderEndsByTheirKeys();
    void returnWatch();
    void newOrderMiddleBeforeItsKeys_data();
    void newOrderMiddleBeforeItsKeys();
    void newOrderMiddleWithoutNames_data();
    void newOrderMiddleWithoutNames();
    void newOrderRowsStayWhenKeysCome_data();
    void newOrderWithoutJoins_data();
    void newOrderWithoutJoins();
    void newOrderRowsStayWhenKeysCome();
    void joinedSnapshot();
    void cleanup()
    {
        PagedQueryModel::SetBesideReadHook({});
        PagedQueryModel::SetPageReadHook({});
        SetBetweenSnapshotReadsHook({});
    }

  private:
    DbGateway &Db(int kind) { return dbs_.At(kind); }
    test::FreshDatabases dbs_;
};

static const int kRows = 2500; // ten grid pages, two pages of a pass on PostgreSQL

void PagedQueryModelTest::initTestCase()
{
    QString error;
    QVERIFY2(dbs_.Open(&error), qPrintable(error));
    for (const auto &[kind, db] : dbs_.All()) {
        DbTransaction tx(*db);
        for (int i = 1; i <= kRows; ++i) {
            // Names repeat every 7 rows, so a sort by name needs the key to stay stable.
            const QString name = QStringLiteral("W%1").arg(i % 7);
            QVERIFY(db->Exec("INSERT INTO STORE(仓库,地址) VALUES(?,?)", {name, QString::number(kRows - i)}).Ok());
        }
        QVERIFY(tx.Commit());
        // Which connection read a side figure (a TEMP table of the same name
        // shadows it on the gateway's connection).
        QVERIFY(db->Exec("CREATE TABLE SIDE_WHO (v VARCHAR(10))").Ok());
        QVERIFY(db->Exec("INSERT INTO SIDE_WHO (v) VALUES ('shared')").Ok());
    }
}

void PagedQueryModelTest::kinds_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows("store");
}

void PagedQueryModelTest::pages()
{
    QFETCH(int, kind);
    PagedQueryModel m(Db(kind));
    QVERIFY(m.SetQuery("SELECT * FROM STORE", {}, {"编号"}));
    QCOMPARE(m.rowCount(), kRows + 1);
    QCOMPARE(m.columnCount(), 3);
    QCOMPARE(m.headerData(1, Qt::Horizontal).toString(), QString("仓库"));
    QCOMPARE(m.data(m.index(0, 1)).toString(), QString("CK001"));
    // From the last row back to the first: every row right, pages dropped on the way.
    for (int r = kRows; r >= 1; r -= 97)
        QCOMPARE(m.Value(r, "地址").toString(), QString::number(kRows - r));
    QVERIFY(m.Record(kRows + 1).isEmpty());
    QVERIFY(m.Record(-1).isEmpty());

    StatementBuilder b(Db(kind).Dialect());
    b.Equals("仓库", "W3");
    QVERIFY(m.SetQuery(b.Statement("SELECT * FROM STORE"), b.Values(), {"编号"}));
    QCOMPARE(m.rowCount(), (kRows - 3) / 7 + 1);
}

void PagedQueryModelTest::sortAndPass_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("descending");
    test::KindRows("name ascending", QString("仓库"), false);
    test::KindRows("name descending", QString("仓库"), true);
    test::KindRows("key descending", QString("编号"), true);
}

// The grid's rows and the one forward pass (exports, prints) agree row for
// row, and the rows are in the order asked for.
void PagedQueryModelTest::sortAndPass()
{
    QFETCH(int, kind);
    QFETCH(QString, field);
    QFETCH(bool, descending);
    PagedQueryModel m(Db(kind));
    QVERIFY(m.SetQuery("SELECT * FROM STORE", {}, {"编号"}));
    QVERIFY(m.SortBy(field, descending ? Qt::DescendingOrder : Qt::AscendingOrder));
    QCOMPARE(m.SortField(), field);
    QStringList shown;
    for (int r = 0; r < m.rowCount(); ++r)
        shown << m.Value(r, field).toString() + "/" + m.Value(r, "编号").toString();
    QStringList passed;
    QVERIFY(m.ForEachRow([&](const QSqlRecord &rec) {
        passed << rec.value(field).toString() + "/" + rec.value("编号").toString();
        return true;
    }));
    QCOMPARE(passed, shown);
    for (int r = 1; r < m.rowCount(); ++r) {
        const QVariant a = m.Value(r - 1, field), b = m.Value(r, field);
        const bool inOrder = field == "编号"
                                 ? (descending ? a.toLongLong() > b.toLongLong() : a.toLongLong() < b.toLongLong())
                                 : (descending ? a.toString() >= b.toString() : a.toString() <= b.toString());
        QVERIFY2(inOrder, qPrintable(QString::number(r)));
    }
    QVERIFY(!m.SortBy("没有", Qt::AscendingOrder));
}

// A view over joined tables, filtered and sorted, as the order-line chooser
// runs it: on both kinds the wrapped statement keeps its columns.
void PagedQueryModelTest::joinedView()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    QVERIFY(db.Exec("DELETE FROM YD").Ok());
    QVERIFY(db.Exec("INSERT INTO YD(条码,应扫数量,已扫数量,单据,编码,员工编号) VALUES('P1',3,1,'DD1','P1','01')").Ok());
    QVERIFY(
        db.Exec("INSERT INTO YD(条码,应扫数量,已扫数量,单据,编码,员工编号) VALUES('NOPE',2,0,'DD1','NOPE','01')").Ok());
    QVERIFY(db.Exec("DELETE FROM JBZL").Ok());
    QVERIFY(db.Exec("INSERT INTO JBZL(条码,名称) VALUES('P1','电饭煲')").Ok());
    const QString view =
        "SELECT YD.*, YG.员工姓名, JBZL.名称, JBZL.货号 FROM (YD LEFT JOIN JBZL ON YD.编码 = JBZL.条码) "
        "LEFT JOIN YG ON YD.员工编号 = YG.员工编号";
    StatementBuilder b(db.Dialect());
    b.Contains("名称", ""); // an empty text keeps the condition: lines without a product go
    PagedQueryModel m(db);
    QVERIFY2(m.SetQuery(b.Statement(view), b.Values(), {"编号"}), qPrintable(m.ErrorText()));
    QCOMPARE(m.rowCount(), 1);
    QCOMPARE(m.Value(0, "名称").toString(), QString("电饭煲"));
    QCOMPARE(m.Value(0, "应扫数量").toDouble(), 3.0);
    StatementBuilder all(db.Dialect());
    all.Contains("YD.条码", "");
    QVERIFY(m.SetQuery(all.Statement(view), all.Values(), {"编号"}));
    QVERIFY(m.SortBy("条码", Qt::AscendingOrder));
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(m.Value(0, "条码").toString(), QString("NOPE"));
    QVERIFY(m.Record(0).isNull("名称"));
}

// Another statement in the middle of the pass (what a terminal's upload does
// while an export processes events) cuts no rows off.
void PagedQueryModelTest::statementDuringPass()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    PagedQueryModel m(db);
    QVERIFY(m.SetQuery("SELECT * FROM STORE", {}, {"编号"}));
    int rows = 0;
    const bool whole = m.ForEachRow([&](const QSqlRecord &) {
        if (++rows == 10)
            db.Exec("SELECT COUNT(*) FROM YG");
        return true;
    });
    QVERIFY(whole);
    QCOMPARE(rows, m.rowCount());
}

void PagedQueryModelTest::refused()
{
    QFETCH(int, kind);
    PagedQueryModel m(Db(kind));
    QVERIFY(!m.SetQuery("SELECT * FROM NOSUCH", {}, {"编号"}));
    QVERIFY(!m.IsOpen());
    QVERIFY(!m.ErrorText().isEmpty());
    QCOMPARE(m.rowCount(), 0);
    QVERIFY(!m.SortBy("编号", Qt::AscendingOrder));
}

// Counting beside: the first page at once, the count and the side figures
// later on a connection of the model's own, the rows then grown to the count.
void PagedQueryModelTest::countedBeside()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    const bool beside = BackgroundReader::CanReadBeside(db.Params());
    PagedQueryModel m(db);
    m.SetCountsBeside(true);
    QSignalSpy counted(&m, &PagedQueryModel::Counted);
    QSignalSpy grown(&m, &QAbstractItemModel::rowsInserted);
    const QList<BackgroundRead> side{{"SELECT COUNT(*) AS n, MAX(编号) AS last_key FROM STORE WHERE 编号 > ?", {10}}};
    QVERIFY(m.SetQuery("SELECT * FROM STORE", {}, {"编号"}, side));
    QVERIFY(m.IsOpen());
    if (beside) {
        // The answer comes through the event loop, never before.
        QVERIFY(!m.IsCounted());
        QCOMPARE(m.rowCount(), PagedQueryModel::kPageRows);
        QCOMPARE(counted.count(), 0);
    }
    QCOMPARE(m.Value(0, "仓库").toString(), QString("CK001"));
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(m.rowCount(), kRows + 1);
    QCOMPARE(counted.count(), 1);
    QCOMPARE(grown.count(), beside ? 1 : 0);
    QCOMPARE(m.SideAnswers().size(), 1);
    QVERIFY2(m.SideAnswers().at(0).ok, qPrintable(m.SideAnswers().at(0).error));
    QCOMPARE(m.SideAnswers().at(0).row.value("n").toInt(), kRows + 1 - 10);
    QCOMPARE(m.SideAnswers().at(0).row.value("last_key").toInt(), kRows + 1);
    QCOMPARE(m.Value(kRows, "地址").toString(), QString("0"));
    // A new order keeps the count; the grid stays whole, a second order
    // while the first one's count is still read too.
    QVERIFY(m.SortBy("编号", Qt::AscendingOrder));
    QVERIFY(m.SortBy("编号", Qt::DescendingOrder));
    QVERIFY(m.IsCounted());
    QCOMPARE(m.rowCount(), kRows + 1);
    m.WaitUntilSorted(); // read beside
    QVERIFY(!m.IsSorting());
    QCOMPARE(m.rowCount(), kRows + 1);
    QCOMPARE(m.Value(kRows, "仓库").toString(), QString("CK001"));
    QVERIFY(m.WaitUntilCounted());

    // Lines added after the count, then a new order: the rows keep their
    // count meanwhile, then grow to the new order's count, its figures and
    // its end read together beside.
    for (int i = 0; i < 300; ++i)
        QVERIFY(db.Exec("INSERT INTO STORE(仓库,地址) VALUES(?,?)", {"NEW", "new"}).Ok());
    QVERIFY(m.SortBy("编号", Qt::AscendingOrder));
    QVERIFY(m.IsCounted());
    if (beside)
        QCOMPARE(m.rowCount(), kRows + 1);
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(m.rowCount(), kRows + 301);
    QCOMPARE(m.SideAnswers().at(0).row.value("n").toInt(), kRows + 301 - 10);
    QCOMPARE(m.Value(kRows + 300, "仓库").toString(), QString("NEW"));
    QCOMPARE(m.Value(kRows, "地址").toString(), QString("0"));
    QCOMPARE(m.Value(kRows + 1, "仓库").toString(), QString("NEW"));
    QVERIFY(db.Exec("DELETE FROM STORE WHERE 仓库 = ?", {"NEW"}).Ok());

    // A short result is counted at once, its side figures read with it.
    counted.clear();
    QVERIFY(m.SetQuery("SELECT * FROM STORE WHERE 编号 <= ?", {5}, {"编号"}, side));
    QVERIFY(m.IsCounted());
    QCOMPARE(counted.count(), 1);
    QCOMPARE(m.rowCount(), 5);
    QVERIFY(m.SideAnswers().at(0).ok);

    // Inside a transaction of the GUI's connection the count is read there:
    // another connection would not see the transaction's rows.
    {
        DbTransaction tx(db);
        QVERIFY(db.Exec("INSERT INTO STORE(仓库,地址) VALUES(?,?)", {"TX", "tx"}).Ok());
        QVERIFY(m.SetQuery("SELECT * FROM STORE", {}, {"编号"}));
        QVERIFY(m.IsCounted());
        QCOMPARE(m.rowCount(), kRows + 2);
    }

    // A refused side figure says so; the count still comes.
    QVERIFY(m.SetQuery("SELECT * FROM STORE", {}, {"编号"}, {{"SELECT nothing FROM NOSUCH", {}}}));
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(m.rowCount(), kRows + 1);
    QVERIFY(!m.SideAnswers().at(0).ok);
}

// A newer query supersedes the figures of an older one still being read,
// and a model closed or gone while its reader runs takes no answer.
void PagedQueryModelTest::newerQueryWins()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    PagedQueryModel m(db);
    m.SetCountsBeside(true);
    QSignalSpy counted(&m, &PagedQueryModel::Counted);
    const QString all = "SELECT * FROM STORE WHERE 编号 > ?";
    QVERIFY(m.SetQuery(all, {0}, {"编号"}));
    QVERIFY(m.SetQuery(all, {1000}, {"编号"}));
    QTRY_VERIFY(m.IsCounted());
    QCOMPARE(m.rowCount(), kRows + 1 - 1000);
    // Whatever the first reading left queued is not delivered.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(counted.count(), 1);
    QCOMPARE(m.rowCount(), kRows + 1 - 1000);

    QVERIFY(m.SetQuery(all, {0}, {"编号"}));
    m.Close();
    QVERIFY(!m.WaitUntilCounted());
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(counted.count(), 1);
    QCOMPARE(m.rowCount(), 0);

    // The GUI's connection closed while the reader counts: the reader has
    // its own, and the count still comes.
    counted.clear();
    QVERIFY(m.SetQuery(all, {0}, {"编号"}));
    db.Close();
    QTRY_VERIFY(m.IsCounted());
    QCOMPARE(m.rowCount(), kRows + 1);
    QCOMPARE(counted.count(), 1);
    QVERIFY(db.Reopen());

    // Gone while reading: its destructor waits for the reader, nothing lands.
    auto *gone = new PagedQueryModel(db);
    gone->SetCountsBeside(true);
    QVERIFY(gone->SetQuery(all, {0}, {"编号"}));
    delete gone;
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

void PagedQueryModelTest::firstPageBeside_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("select");
    QTest::addColumn<QVariantList>("values");
    for (DbKind k : test::TestKinds()) {
        const QString kind = DbKindName(k) + QLatin1Char('/');
        QTest::newRow(qPrintable(kind + "pages")) << int(k) << "SELECT * FROM STORE" << QVariantList{};
        QTest::newRow(qPrintable(kind + "filtered")) << int(k) << "SELECT * FROM STORE WHERE 仓库 = ?"
                                                     << QVariantList{"W3"};
        QTest::newRow(qPrintable(kind + "computed"))
            << int(k) << "SELECT 编号, 仓库 || 地址 AS t, 编号 * 2 AS d, NULL AS n FROM STORE WHERE 编号 > ?"
            << QVariantList{2400};
        QTest::newRow(qPrintable(kind + "none")) << int(k) << "SELECT * FROM STORE WHERE 编号 < ?" << QVariantList{0};
        QTest::newRow(qPrintable(kind + "refused")) << int(k) << "SELECT * FROM NOSUCH WHERE x = ?"
                                                    << QVariantList{1};
    }
}

// The first page read on a connection of its own while the event loop
// turns shows what the GUI's connection reads: the same rows, the same
// columns, the same refusal.
void PagedQueryModelTest::firstPageBeside()
{
    QFETCH(int, kind);
    QFETCH(QString, select);
    QFETCH(QVariantList, values);
    DbGateway &db = Db(kind);
    QVERIFY(BackgroundReader::CanReadBeside(db.Params()));
    std::atomic<int> readsBeside{0};
    PagedQueryModel::SetBesideReadHook([&] { ++readsBeside; });

    QVERIFY(db.Exec("CREATE TEMP TABLE IF NOT EXISTS SIDE_WHO (v VARCHAR(10))").Ok());
    QVERIFY(db.Exec("DELETE FROM SIDE_WHO").Ok());
    QVERIFY(db.Exec("INSERT INTO SIDE_WHO (v) VALUES ('gateway')").Ok());
    const QList<BackgroundRead> side{{"SELECT v FROM SIDE_WHO", {}}};

    PagedQueryModel here(db);
    const bool hereOk = here.SetQuery(select, values, {"编号"}, side);
    QCOMPARE(readsBeside.load(), 0);
    PagedQueryModel beside(db);
    beside.SetCountsBeside(true);
    QCOMPARE(beside.SetQuery(select, values, {"编号"}, side), hereOk);
    QCOMPARE(readsBeside.load(), 1);
    QCOMPARE(beside.IsOpen(), here.IsOpen());
    // PostgreSQL's text names the prepared statement, numbered per connection.
    const QRegularExpression statementName("qpsqlpstmt_[0-9a-f]+");
    QCOMPARE(beside.ErrorText().replace(statementName, "s"), here.ErrorText().replace(statementName, "s"));
    QVERIFY(beside.Fields() == here.Fields());
    QCOMPARE(beside.columnCount(), here.columnCount());
    for (int c = 0; c < here.columnCount(); ++c)
        QCOMPARE(beside.headerData(c, Qt::Horizontal), here.headerData(c, Qt::Horizontal));
    QVERIFY(beside.WaitUntilCounted() == here.IsOpen());
    QCOMPARE(beside.rowCount(), here.rowCount());
    for (int r = 0; r < here.rowCount(); ++r)
        QVERIFY2(beside.Record(r) == here.Record(r), qPrintable(QString::number(r)));
    // The side figures too are read beside, a short result's with its page
    // (they scan as long as the rows do).
    if (hereOk) {
        QCOMPARE(here.SideAnswers().value(0).row.value("v").toString(), QString("gateway"));
        QCOMPARE(beside.SideAnswers().value(0).row.value("v").toString(), QString("shared"));
    }

    // A query inside a transaction is read here as before (and supersedes
    // a new order still read beside).
    if (hereOk) {
        QVERIFY(beside.SortBy("编号", Qt::DescendingOrder));
        DbTransaction tx(db);
        QVERIFY(beside.SetQuery(select, values, {"编号"}));
        QCOMPARE(readsBeside.load(), 1);
    }
}

// While the first page is read beside, timers are served (the terminals'
// answers wait for nothing); a query run again from such an event is shown,
// and the older read lands nowhere.
void PagedQueryModelTest::eventsServedWhileReading()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    std::atomic<bool> fired{false};
    std::atomic<int> readsBeside{0};
    // The read does not begin until the timer fired (or gives up after a
    // while, so a stalled loop fails the test rather than hanging it).
    PagedQueryModel::SetBesideReadHook([&] {
        ++readsBeside;
        for (int i = 0; i < 20000 && !fired; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    PagedQueryModel m(db);
    m.SetCountsBeside(true);
    QTimer::singleShot(0, [&] { fired = true; });
    QVERIFY(m.SetQuery("SELECT * FROM STORE WHERE 编号 > ?", {0}, {"编号"}));
    QVERIFY(fired);
    QCOMPARE(m.rowCount(), PagedQueryModel::kPageRows);
    QCOMPARE(m.Value(0, "仓库").toString(), QString("CK001"));

    // Requeried from an event meanwhile: that (newer) query reads at once
    // on the GUI's connection and stays shown.
    fired = false;
    bool rerun = false;
    QTimer::singleShot(0, [&] {
        rerun = m.SetQuery("SELECT * FROM STORE WHERE 仓库 = ?", {"W3"}, {"编号"});
        fired = true;
    });
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    QVERIFY(m.SetQuery("SELECT * FROM STORE WHERE 编号 > ?", {2000}, {"编号"}));
    QVERIFY(rerun);
    QCOMPARE(readsBeside.load(), 2);
    QCOMPARE(reset.count(), 1);
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(m.rowCount(), (kRows - 3) / 7 + 1);
    for (int r = 0; r < m.rowCount(); r += 50)
        QCOMPARE(m.Value(r, "仓库").toString(), QString("W3"));
}

// A jump to the end (Ctrl+End) asks the grid for a page not held: it is read
// on another thread while the event loop turns, its rows show empty until
// it comes, and dataChanged then shows them.  The pages above it (Page Up)
// are read from its first row by key, beside as well.
void PagedQueryModelTest::farJumpReadBeside()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    std::atomic<bool> release{false};
    std::atomic<int> readsOffGui{0}, readsOnGui{0};
    const auto gui = std::this_thread::get_id();
    PagedQueryModel::SetPageReadHook([&](int) {
        ++(std::this_thread::get_id() == gui ? readsOnGui : readsOffGui);
        for (int i = 0; i < 20000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    PagedQueryModel m(db);
    m.SetCountsBeside(true);
    QVERIFY(m.SetQuery("SELECT * FROM STORE", {}, {"编号"}));
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(m.rowCount(), kRows + 1);
    QSignalSpy shown(&m, &QAbstractItemModel::dataChanged);
    const int last = kRows; // 地址 "0"

    QCOMPARE(m.data(m.index(last, 2)).toString(), QString()); // not held: empty, no wait
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    QTRY_VERIFY(fired); // the loop turns while the page is held back
    QCOMPARE(shown.count(), 0);
    release = true;
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(readsOffGui.load(), 1);
    QCOMPARE(readsOnGui.load(), 0);
    const QModelIndex from = shown.at(0).at(0).value<QModelIndex>(), to = shown.at(0).at(1).value<QModelIndex>();
    QVERIFY(from.row() <= last && last <= to.row());
    QCOMPARE(m.data(m.index(last, 2)).toString(), QString("0"));
    // The last page came from the end the count saw (its last row), not
    // counted off from the top.
    QVERIFY2(m.PageReads().constLast().contains(" WHERE ") && m.PageReads().constLast().contains(" DESC") &&
                 !m.PageReads().constLast().contains(" ASC"),
             qPrintable(m.PageReads().constLast()));

    // Page Up: the page above is read from the last page's first row.
    const int above = (last / PagedQueryModel::kPageRows) * PagedQueryModel::kPageRows - 1;
    QCOMPARE(m.data(m.index(above, 2)).toString(), QString());
    QTRY_COMPARE(shown.count(), 2);
    QCOMPARE(m.data(m.index(above, 2)).toString(), QString::number(kRows - above));
    QVERIFY2(m.PageReads().constLast().contains(" WHERE "), qPrintable(m.PageReads().constLast()));
    QCOMPARE(readsOffGui.load(), 2);
    QCOMPARE(readsOnGui.load(), 0);

    // A new query drops a page still being read for the old one.
    release = false;
    QVERIFY(m.data(m.index(1000, 2)).toString().isEmpty());
    QVERIFY(m.SetQuery("SELECT * FROM STORE WHERE 编号 > ?", {0}, {"编号"}));
    QVERIFY(m.WaitUntilCounted());
    release = true;
    QTRY_COMPARE(readsOffGui.load(), 3);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(shown.count(), 2);
    QCOMPARE(m.Value(1000, "地址").toString(), QString::number(kRows - 1000));
}

// A drag of the scroll bar: the page of a place the grid has left is not
// read to its end (nor kept), and the page where it stops is read next.
void PagedQueryModelTest::farPageCutShort()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    std::atomic<int> held{-1};
    std::atomic<bool> release{false};
    QList<int> order;
    std::mutex orderLock;
    PagedQueryModel::SetPageReadHook([&](int page) {
        {
            std::lock_guard<std::mutex> lock(orderLock);
            order << page;
        }
        if (page == held)
            for (int i = 0; i < 20000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const auto asked = [&](int page) {
        std::lock_guard<std::mutex> lock(orderLock);
        return order.contains(page);
    };
    PagedQueryModel m(db);
    m.SetCountsBeside(true);
    QVERIFY(m.SetQuery("SELECT * FROM STORE", {}, {"编号"}));
    QVERIFY(m.WaitUntilCounted());
    QSignalSpy shown(&m, &QAbstractItemModel::dataChanged);
    const int rows = PagedQueryModel::kPageRows;
    const int left = 9 * rows + 3, stop = 4 * rows + 3; // pages 9 and 4

    held = 9;
    QVERIFY(m.data(m.index(left, 2)).toString().isEmpty());
    QTRY_VERIFY(asked(9));
    // The thumb moves on before page 9 came: 9 is cut short, 4 read next.
    QVERIFY(m.data(m.index(stop, 2)).toString().isEmpty());
    release = true;
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).value<QModelIndex>().row(), 4 * rows);
    QCOMPARE(m.data(m.index(stop, 2)).toString(), QString::number(kRows - stop));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(shown.count(), 1); // page 9 never came
    // Asked for again, page 9 is read again, and shows.
    QVERIFY(m.data(m.index(left, 2)).toString().isEmpty());
    QTRY_COMPARE(shown.count(), 2);
    QCOMPARE(m.data(m.index(left, 2)).toString(), QString::number(kRows - left));
    // A neighbouring page does not cut the read under way.
    held = 5;
    release = false;
    QVERIFY(m.data(m.index(5 * rows, 2)).toString().isEmpty());
    QTRY_VERIFY(asked(5));
    QVERIFY(m.data(m.index(6 * rows, 2)).toString().isEmpty());
    release = true;
    QTRY_COMPARE(shown.count(), 4);
    QCOMPARE(m.data(m.index(5 * rows, 2)).toString(), QString::number(kRows - 5 * rows));
    QCOMPARE(m.data(m.index(6 * rows, 2)).toString(), QString::number(kRows - 6 * rows));
}

// A jump far from both ends: the page's first row is counted off by the
// order's columns alone, then the page is read from it.  Twins under the
// key straddle the pages' edges; a run of twins longer than the rows read
// before the page is counted off whole instead.
void PagedQueryModelTest::farPageLocated_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("located");
    QTest::addColumn<bool>("cut");
    const int rows = PagedQueryModel::kPageRows;
    for (DbKind k : test::TestKinds()) {
        const QString kind = DbKindName(k);
        // 1,536 lies in a run of 40 twins (1,500-1,539).
        QTest::newRow(qPrintable(kind + "/in a long run of twins")) << int(k) << 1536 / rows << false << false;
        // 2,048 is the second of three twins; counted off from the top.
        QTest::newRow(qPrintable(kind + "/second twin, from the top")) << int(k) << 2048 / rows << true << false;
        // Counted off from the end: the page's last row is found, here the
        // second of three twins, and the first.
        QTest::newRow(qPrintable(kind + "/from the end")) << int(k) << 4352 / rows << true << false;
        QTest::newRow(qPrintable(kind + "/near the middle, from the end")) << int(k) << 3328 / rows << true << false;
        // Rows cut first in key order (a window's lines): the top's rows
        // are counted off from those.
        QTest::newRow(qPrintable(kind + "/second twin, lines cut first")) << int(k) << 2048 / rows << true << true;
        // Too near an end to be worth locating.
        QTest::newRow(qPrintable(kind + "/near the top")) << int(k) << 3 << false << false;
    }
}

void PagedQueryModelTest::farPageLocated()
{
    QFETCH(int, kind);
    QFETCH(int, page);
    QFETCH(bool, located);
    QFETCH(bool, cut);
    DbGateway &db = Db(kind);
    const int n = 6000;
    const auto keyOf = [](int i) { return i < 1500 ? i / 3 : i < 1540 ? 500 : 501 + (i - 1540) / 3; };
    if (!db.Exec("SELECT 1 FROM TWINS").Ok()) {
        QVERIFY(db.Exec("CREATE TABLE TWINS (k INTEGER, v VARCHAR(10))").Ok());
        DbTransaction tx(db);
        for (int i = 0; i < n; ++i)
            QVERIFY(db.Exec("INSERT INTO TWINS (k, v) VALUES (?, ?)", {keyOf(i), QString::asprintf("v%05d", i)}).Ok());
        QVERIFY(tx.Commit());
    }
    PagedQueryModel m(db);
    m.SetCountsBeside(true);
    QVERIFY(m.SetQuery("SELECT * FROM TWINS", {}, {"k"}, {},
                       cut ? "SELECT * FROM (SELECT * FROM TWINS ORDER BY k LIMIT ?) AS t" : QString()));
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(m.rowCount(), n);
    QSignalSpy shown(&m, &QAbstractItemModel::dataChanged);
    const int rows = PagedQueryModel::kPageRows, first = page * rows;
    const int reads = m.PageReads().size();
    QVERIFY(m.data(m.index(first + 7, 0)).toString().isEmpty());
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).value<QModelIndex>().row(), first);
    const QStringList made = m.PageReads().mid(reads);
    const bool locateRead = !made.isEmpty() && made.constFirst().startsWith(QLatin1String("SELECT \"k\" FROM"));
    QVERIFY2(locateRead == (page * rows >= PagedQueryModel::kLocateFrom), qPrintable(made.join('\n')));
    QCOMPARE(made.constFirst().contains("LIMIT ?) AS t"), cut);
    // Found, the page is read from its row; a long run of twins, counted off.
    QCOMPARE(made.size(), locateRead ? 2 : 1);
    QCOMPARE(made.constLast().contains(" OFFSET "), !located);
    // Every row where it belongs.  On PostgreSQL twins are ordered by the
    // whole row, so the very rows are known.
    for (int r = first; r < first + rows; ++r) {
        QCOMPARE(m.data(m.index(r, 0)).toInt(), keyOf(r));
        if (DbKind(kind) == DbKind::Mssql)
            QCOMPARE(m.data(m.index(r, 1)).toString(), QString::asprintf("v%05d", r));
    }
    // The neighbours, read from this page's edge rows, line up with it.
    QVERIFY(m.data(m.index(first - 1, 0)).toString().isEmpty());
    QTRY_COMPARE(shown.count(), 2);
    QVERIFY(m.data(m.index(first + rows, 0)).toString().isEmpty());
    QTRY_COMPARE(shown.count(), 3);
    for (int r : {first - 2, first - 1, first + rows, first + rows + 1}) {
        QCOMPARE(m.data(m.index(r, 0)).toInt(), keyOf(r));
        if (DbKind(kind) == DbKind::Mssql)
            QCOMPARE(m.data(m.index(r, 1)).toString(), QString::asprintf("v%05d", r));
    }
}

// A new order's first page is read beside: the call returns at once, the
// rows shown stay meanwhile, the loop turns; then the rows are the new
// order's.  A newer order meanwhile supersedes it.
void PagedQueryModelTest::sortReadBeside()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    if (!BackgroundReader::CanReadBeside(db.Params()))
        QSKIP("no second connection to an in-memory database");
    std::atomic<bool> release{false};
    std::atomic<int> offGui{0};
    const auto gui = std::this_thread::get_id();
    PagedQueryModel::SetPageReadHook([&](int) {
        if (std::this_thread::get_id() != gui)
            ++offGui;
        for (int i = 0; i < 20000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    PagedQueryModel m(db);
    m.SetCountsBeside(true);
    QVERIFY(m.SetQuery("SELECT * FROM STORE", {}, {"编号"}));
    QVERIFY(m.WaitUntilCounted());
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    QSignalSpy counted(&m, &PagedQueryModel::Counted);

    QVERIFY(m.SortBy("编号", Qt::DescendingOrder));
    QTRY_COMPARE(offGui.load(), 1); // read beside, and held there
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    QTRY_VERIFY(fired);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(m.data(m.index(0, 1)).toString(), QString("CK001")); // the order before, still shown
    QCOMPARE(m.rowCount(), kRows + 1);
    // Superseded before it came: the newer order is the one shown.
    QVERIFY(m.SortBy("仓库", Qt::DescendingOrder));
    release = true;
    QTRY_COMPARE(reset.count(), 1);
    QCOMPARE(m.SortField(), QString("仓库"));
    QCOMPARE(m.data(m.index(0, 1)).toString(), QString("W6"));
    QCOMPARE(m.rowCount(), kRows + 1);
    QTRY_COMPARE(counted.count(), 1);
    QCOMPARE(m.rowCount(), kRows + 1);
    QCOMPARE(m.Value(kRows, "仓库").toString(), QString("CK001"));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(reset.count(), 1);

    // A new query meanwhile supersedes a new order.
    release = false;
    const int readsBefore = offGui.load();
    QVERIFY(m.SortBy("编号", Qt::AscendingOrder));
    QTRY_VERIFY(offGui.load() > readsBefore);
    release = true;
    QVERIFY(m.SetQuery("SELECT * FROM STORE WHERE 编号 <= ?", {5}, {"编号"}));
    QCOMPARE(m.rowCount(), 5);
    QVERIFY(!m.IsSorting());
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(m.rowCount(), 5);
    QCOMPARE(m.SortField(), QString());
}

// A filter value holding a NUL finds on the connections beside what it finds
// on the gateway's: the first page, the count, the totals and an export's
// pass all see the same rows.
void PagedQueryModelTest::nulInValue()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    std::atomic<int> readsBeside{0};
    PagedQueryModel::SetBesideReadHook([&] { ++readsBeside; });
    const QString select = "SELECT * FROM STORE WHERE 仓库 = ?";
    const QVariantList values{QString("W") + QChar(0) + QString("3")};
    const QList<BackgroundRead> side{{"SELECT COUNT(*) AS n, MAX(编号) AS last_key FROM STORE WHERE 仓库 = ?", values}};

    PagedQueryModel here(db);
    QVERIFY2(here.SetQuery(select, values, {"编号"}, side), qPrintable(here.ErrorText()));
    QVERIFY(here.rowCount() > PagedQueryModel::kPageRows);
    PagedQueryModel beside(db);
    beside.SetCountsBeside(true);
    QVERIFY2(beside.SetQuery(select, values, {"编号"}, side), qPrintable(beside.ErrorText()));
    QCOMPARE(readsBeside.load(), 1);
    QVERIFY(beside.WaitUntilCounted());
    QCOMPARE(beside.ErrorText(), QString());
    QCOMPARE(beside.rowCount(), here.rowCount());
    for (int r = 0; r < here.rowCount(); ++r)
        QVERIFY2(beside.Record(r) == here.Record(r), qPrintable(QString::number(r)));
    QCOMPARE(beside.SideAnswers().size(), 1);
    QVERIFY2(beside.SideAnswers().at(0).ok, qPrintable(beside.SideAnswers().at(0).error));
    QVERIFY(beside.SideAnswers().at(0).row == here.SideAnswers().at(0).row);

    QVERIFY(beside.CanReadBeside());
    QList<QSqlRecord> passed;
    QString error;
    QVERIFY2(ReadEveryRow(
                 beside.Params(), beside.OrderedRead(),
                 [&](const QSqlQuery &q) {
                     passed << q.record();
                     return true;
                 },
                 &error),
             qPrintable(error));
    QCOMPARE(passed.size(), here.rowCount());
    for (int r = 0; r < here.rowCount(); ++r)
        QVERIFY2(passed.at(r) == here.Record(r), qPrintable(QString::number(r)));
}

void PagedQueryModelTest::countAgreesWithTotals_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("beside");
    QTest::addColumn<int>("lines");
    // A long result is counted by its own statement; a short one's first
    // page is its count.
    test::KindRows("beside/long", true, 3 * PagedQueryModel::kPageRows);
    test::KindRows("beside/short", true, PagedQueryModel::kPageRows / 2);
    test::KindRows("here/long", false, 3 * PagedQueryModel::kPageRows);
    test::KindRows("here/short", false, PagedQueryModel::kPageRows / 2);
}

// The count and the totals shown with it come from one snapshot: a line
// another connection commits between the two reads is in neither.  And no
// read transaction is left open: a later answer sees later lines, and the
// GUI's connection can write.
void PagedQueryModelTest::countAgreesWithTotals()
{
    QFETCH(int, kind);
    QFETCH(bool, beside);
    QFETCH(int, lines);
    DbGateway &db = Db(kind);
    QString error;
    QVERIFY2(test::RunStatements(db, {"DROP TABLE IF EXISTS SNAP_LINES", "CREATE TABLE SNAP_LINES (k INTEGER PRIMARY KEY, q INTEGER)"}, &error),
             qPrintable(error));
    {
        DbTransaction tx(db);
        for (int i = 1; i <= lines; ++i)
            QVERIFY(db.Exec("INSERT INTO SNAP_LINES (k, q) VALUES (?, 1)", {i}).Ok());
        QVERIFY(tx.Commit());
    }
    // A terminal's line, committed on a connection of its own on whatever
    // thread reads.
    const DbConnectParams params = db.Params();
    std::atomic<int> next{lines + 1};
    const auto commitLine = [params, &next] {
        DbGateway other;
        other.SetBeside(true);
        return other.Open(params) && other.Exec("INSERT INTO SNAP_LINES (k, q) VALUES (?, 1)", {next++}).Ok();
    };
    std::atomic<int> between{0};
    std::atomic<bool> committed{true};
    SetBetweenSnapshotReadsHook([&] {
        if (between++ == 0)
            committed = commitLine();
    });
    const QString select = "SELECT * FROM SNAP_LINES WHERE q > ?";
    const QList<BackgroundRead> totals{{"SELECT SUM(q) AS total FROM SNAP_LINES WHERE q > ?", {0}}};
    const auto countAndTotal = [&](PagedQueryModel &m) {
        return QString("%1/%2").arg(m.rowCount()).arg(m.SideAnswers().value(0).row.value("total").toInt());
    };

    PagedQueryModel m(db);
    m.SetCountsBeside(beside);
    QVERIFY2(m.SetQuery(select, {0}, {"k"}, totals), qPrintable(m.ErrorText()));
    QVERIFY(m.WaitUntilCounted());
    // The line came between the count and the totals (a long list reads its
    // last row with them too).
    QVERIFY(between.load() >= 1);
    QVERIFY(committed);
    QCOMPARE(countAndTotal(m), QString("%1/%1").arg(lines));

    // Nothing left open: the next answer sees the line, and the one after
    // it too (the reader's connection is kept).
    SetBetweenSnapshotReadsHook({});
    QVERIFY(m.Rerun());
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(countAndTotal(m), QString("%1/%1").arg(lines + 1));
    QVERIFY(commitLine());
    QVERIFY(m.Rerun());
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(countAndTotal(m), QString("%1/%1").arg(lines + 2));
    // A refused total ends its snapshot too (PostgreSQL would refuse every
    // later read in a failed transaction), and the count still comes.
    QVERIFY(m.SetQuery(select, {0}, {"k"}, {{"SELECT nothing FROM NOSUCH", {}}}));
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(m.rowCount(), lines + 2);
    QVERIFY(!m.SideAnswers().value(0).ok);
    QVERIFY(commitLine());
    QVERIFY(m.SetQuery(select, {0}, {"k"}, totals));
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(countAndTotal(m), QString("%1/%1").arg(lines + 3));
    QVERIFY(!db.InTransaction());
    QVERIFY(db.Begin());
    QVERIFY(db.Exec("INSERT INTO SNAP_LINES (k, q) VALUES (?, 1)", {next++}).Ok());
    QVERIFY(db.Commit());
}

// The rows of the next growth step after one took so long: a quick step
// doubles (up to the most), a slow one shrinks to what fits the time of a
// step at its pace (down to the fewest).
void PagedQueryModelTest::growStep_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<qint64>("tookNs");
    QTest::addColumn<int>("next");
    constexpr qint64 step = PagedQueryModel::kGrowStepNs;
    constexpr int most = PagedQueryModel::kGrowRows, least = PagedQueryModel::kGrowRowsLeast;
    QTest::newRow("quick: twice") << 40000 << step / 10 << 80000;
    QTest::newRow("no time at all: twice") << 40000 << qint64(0) << 80000;
    QTest::newRow("quick: at most kGrowRows") << 200000 << step / 10 << most;
    QTest::newRow("on time: as many") << 100000 << step << 100000;
    QTest::newRow("twice the time: half") << 100000 << step * 2 << 50000;
    QTest::newRow("slow: never fewer than the least") << 100000 << step * 100 << least;
    QTest::newRow("a short last step: the least") << 10 << step / 10 << least;
}

void PagedQueryModelTest::growStep()
{
    QFETCH(int, rows);
    QFETCH(qint64, tookNs);
    QFETCH(int, next);
    QCOMPARE(PagedQueryModel::NextGrowStep(rows, tookNs), next);
}

void PagedQueryModelTest::orderKept_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("select");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("descending");
    const QString twins = "SELECT S.编号, S.仓库, S.地址, T.tag FROM STORE S LEFT JOIN ORDER_TWINS T ON T.仓库 = S.仓库";
    test::KindRows("by a key: name ascending", QString("SELECT * FROM STORE"), QStringList{"编号"}, QString("仓库"),
                   false);
    test::KindRows("by a key: address descending", QString("SELECT * FROM STORE"), QStringList{"编号"},
                   QString("地址"), true);
    // A store listed twice by the join: its rows apart in the order.
    test::KindRows("twins apart", twins, QStringList{"编号"}, QString("tag"), true);
    // ... and side by side (the same address).
    test::KindRows("twins side by side", twins, QStringList{"编号"}, QString("地址"), false);
    test::KindRows("rows kept whole", QString("SELECT * FROM STORE"), QStringList{"仓库", "编号"}, QString("地址"),
                   true);
}

// A title click's order is read once: every later page, wherever the grid
// jumps, is read by its rows' keys (or taken from the rows kept), never
// sorted again; and the rows are those of the order, each once.
void PagedQueryModelTest::orderKept()
{
    QFETCH(int, kind);
    QFETCH(QString, select);
    QFETCH(QStringList, keys);
    QFETCH(QString, field);
    QFETCH(bool, descending);
    DbGateway &db = Db(kind);
    if (!BackgroundReader::CanReadBeside(db.Params()))
        QSKIP("no second connection to an in-memory database");
    QVERIFY(db.Exec("CREATE TABLE IF NOT EXISTS ORDER_TWINS (仓库 VARCHAR(20), tag VARCHAR(20))").Ok());
    QVERIFY(db.Exec("DELETE FROM ORDER_TWINS").Ok());
    for (const char *row : {"('W3','a')", "('W3','b')", "('W5','c')"}) {
        const DbResult r = db.Exec(QString("INSERT INTO ORDER_TWINS (仓库, tag) VALUES ") + row);
        QVERIFY2(r.Ok(), qPrintable(r.errorText));
    }

    // What the database gives in that order (twins in either order).
    const auto rowText = [](const QSqlRecord &r) {
        QStringList t;
        for (int c = 0; c < r.count(); ++c)
            t << r.value(c).toString();
        return t.join('|');
    };
    QStringList expected, expectedRows;
    {
        QString order = " ORDER BY \"" + field + "\"" + (descending ? " DESC" : "");
        for (const QString &k : keys)
            order += ", \"" + k + "\"";
        DbResult r = db.Exec("SELECT * FROM (" + select + ") AS q" + order);
        QVERIFY(r.Ok());
        while (r.Next()) {
            expected << r.query.record().value(field).toString();
            expectedRows << rowText(r.query.record());
        }
    }
    expectedRows.sort();

    PagedQueryModel m(db);
    m.SetCountsBeside(true);
    QVERIFY(m.SetQuery(select, {}, keys));
    QVERIFY(m.WaitUntilCounted());
    QVERIFY(m.SortBy(field, descending ? Qt::DescendingOrder : Qt::AscendingOrder));
    m.WaitUntilSorted();
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(m.rowCount(), int(expected.size()));
    QVERIFY(m.PageReads().isEmpty()); // the pages read since the order came

    // The grid's way: from the last row up, each page read beside.
    const int n = m.rowCount();
    const int key = m.FieldIndex(keys.constLast());
    for (int r = n - 1; r >= 0; --r)
        QTRY_VERIFY_WITH_TIMEOUT(!m.data(m.index(r, key)).toString().isEmpty(), 10000);
    QStringList shown, shownRows;
    for (int r = 0; r < n; ++r) {
        shown << m.Record(r).value(field).toString();
        shownRows << rowText(m.Record(r));
    }
    QCOMPARE(shown, expected);
    shownRows.sort();
    QCOMPARE(shownRows, expectedRows); // each row once
    // Nothing after the order's one read sorted the rows again.
    for (const QString &sql : m.PageReads()) {
        QVERIFY2(!sql.contains("ORDER BY"), qPrintable(sql));
        QVERIFY2(sql.contains(" IN ("), qPrintable(sql));
    }
    if (keys.size() > 1)
        QVERIFY(m.PageReads().isEmpty()); // the rows were kept whole
    else
        QVERIFY(!m.PageReads().isEmpty());
}

// A table of 1000 rows, k 0..999 named n0999..n0000, counted beside and
// sorted by name (its keys kept).
static void SortedByName(DbGateway &db, const QString &table, PagedQueryModel &m)
{
    QVERIFY(db.Exec("CREATE TABLE IF NOT EXISTS " + table + " (k INTEGER, name VARCHAR(20))").Ok());
    QVERIFY(db.Exec("DELETE FROM " + table).Ok());
    {
        DbTransaction tx(db);
        for (int i = 0; i < 1000; ++i)
            QVERIFY(db.Exec("INSERT INTO " + table + " (k, name) VALUES (?, ?)", {i, QString::asprintf("n%04d", 999 - i)})
                        .Ok());
        QVERIFY(tx.Commit());
    }
    m.SetCountsBeside(true);
    QVERIFY(m.SetQuery("SELECT * FROM " + table, {}, {"k"}));
    QVERIFY(m.WaitUntilCounted());
    QVERIFY(m.SortBy("name", Qt::AscendingOrder));
    m.WaitUntilSorted();
    QVERIFY(m.WaitUntilCounted());
}

// A row gone after the order was read shows empty where it stood; the rows
// around it keep their places and the count stays.
void PagedQueryModelTest::orderKeptRowGone()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    if (!BackgroundReader::CanReadBeside(db.Params()))
        QSKIP("no second connection to an in-memory database");
    PagedQueryModel m(db);
    SortedByName(db, "GONE_ROWS", m);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(db.Exec("DELETE FROM GONE_ROWS WHERE k = 200").Ok()); // row 799 in the order
    QCOMPARE(m.rowCount(), 1000);
    QVERIFY(m.Record(799).value("k").isNull());
    QCOMPARE(m.Record(798).value("k").toInt(), 201);
    QCOMPARE(m.Record(800).value("k").toInt(), 199);
    QCOMPARE(m.Record(999).value("name").toString(), QString("n0999"));
}

// Run again after a change of its rows (a batch delete, a restore), a list
// in a title's order reads that order once more and keeps its keys: its
// pages are read by key, in the order as it now is, and the count is the new one.
void PagedQueryModelTest::orderKeptAfterRerun()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    if (!BackgroundReader::CanReadBeside(db.Params()))
        QSKIP("no second connection to an in-memory database");
    PagedQueryModel m(db);
    SortedByName(db, "RERUN_ROWS", m);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(db.Exec("DELETE FROM RERUN_ROWS WHERE k < 100").Ok());
    QVERIFY(db.Exec("UPDATE RERUN_ROWS SET name = 'a' || name WHERE k = 500").Ok());
    QVERIFY(m.Rerun());
    m.WaitUntilSorted();
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(m.rowCount(), 900);
    QCOMPARE(m.SortField(), QString("name"));
    QVERIFY(m.PageReads().isEmpty()); // the pages read since the order came
    const int name = m.FieldIndex("name");
    for (int r = m.rowCount() - 1; r >= 0; --r)
        QTRY_VERIFY_WITH_TIMEOUT(!m.data(m.index(r, name)).toString().isEmpty(), 10000);
    QCOMPARE(m.Record(0).value("name").toString(), QString("an0499"));
    QCOMPARE(m.Record(1).value("name").toString(), QString("n0000"));
    QCOMPARE(m.Record(500).value("name").toString(), QString("n0500"));
    QCOMPARE(m.Record(899).value("name").toString(), QString("n0899"));
    QVERIFY(!m.PageReads().isEmpty());
    for (const QString &sql : m.PageReads())
        QVERIFY2(!sql.contains("ORDER BY") && sql.contains(" IN ("), qPrintable(sql));
}

QTEST_GUILESS_MAIN(PagedQueryModelTest)

// A read beside whose connection is cut under it, the server stopped or the
// database up with the read's backend ended twice: nothing is read on the
// GUI thread's connection instead (the loop and the handhelds would wait
// for it), the rows shown stay under their count and the failure is told;
// a 查询 fails with the database's words.  Once the database answers, the
// next want reads it beside: 查询, a title click, the grid asking for the
// page again, the count after a while.
void PagedQueryModelTest::failedReadBeside_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<bool>("down");
    for (const char *read : {"query", "new order", "page", "count"}) {
        QTest::newRow(qPrintable(QString("%1, server stopped").arg(read))) << QString(read) << true;
        QTest::newRow(qPrintable(QString("%1, backend ended twice").arg(read))) << QString(read) << false;
    }
}

void PagedQueryModelTest::failedReadBeside()
{
    QFETCH(QString, read);
    QFETCH(bool, down);
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL");
    const DbConnectParams direct = Db(int(DbKind::Mssql)).Params();
    test::CommitCutProxy proxy(direct.port);
    DbGateway db;
    QString error;
    QVERIFY2(proxy.Open(db, direct, &error), qPrintable(error));
    PagedQueryModel m(db);
    m.SetCountsBeside(true);
    QSignalSpy failed(&m, &PagedQueryModel::ReadFailed);
    QSignalSpy onGui(&db, &DbGateway::CommandCompleted);
    const int total = kRows + 1, row = 2 * PagedQueryModel::kPageRows + 5; // a page counted off
    // Every read of the statement cut while the database is up, until Up().
    const int times = down ? 1 : 1000;
    if (read == "query") {
        // 查询 fails with the database's words and shows nothing; the next
        // 查询 once it answers shows the rows.
        proxy.CutOn(" LIMIT ", times, down);
        QVERIFY(!m.SetQuery("SELECT * FROM STORE", {}, {"编号"}));
        QVERIFY(!m.IsOpen());
        QVERIFY(!m.ErrorText().isEmpty());
        QCOMPARE(m.rowCount(), 0);
        QCOMPARE(onGui.count(), 0);
        proxy.Up();
        QVERIFY2(m.SetQuery("SELECT * FROM STORE", {}, {"编号"}), qPrintable(m.ErrorText()));
        QVERIFY(m.WaitUntilCounted());
        QCOMPARE(m.rowCount(), total);
        QCOMPARE(onGui.count(), 0);
        return;
    }
    if (read == "count")
        proxy.CutOn("COUNT(*)", times, down);
    QVERIFY(m.SetQuery("SELECT * FROM STORE", {}, {"编号"}));
    if (read != "count") {
        QVERIFY(m.WaitUntilCounted());
        QCOMPARE(m.rowCount(), total);
    }
    if (read == "new order") {
        proxy.CutOn(QString("\"仓库\" DESC").toUtf8(), times, down);
        QVERIFY(m.SortBy("仓库", Qt::DescendingOrder));
    } else if (read == "page") {
        proxy.CutOn(" OFFSET ", times, down);
        QVERIFY(m.data(m.index(row, 2)).toString().isEmpty());
    }
    QTRY_VERIFY(failed.count() > 0 || onGui.count() > 0);
    QVERIFY(m.IsOpen());
    QVERIFY(!m.ErrorText().isEmpty());
    if (read == "count") {
        QVERIFY(!m.IsCounted());
        QCOMPARE(m.rowCount(), PagedQueryModel::kPageRows);
    } else {
        QCOMPARE(m.rowCount(), total);
    }
    if (read == "new order") {
        // The order shown stays, its rows with it.
        QVERIFY(!m.IsSorting());
        QCOMPARE(m.SortField(), QString());
        QCOMPARE(m.data(m.index(0, 1)).toString(), QString("CK001"));
        QCOMPARE(m.data(m.index(5, 2)).toString(), QString::number(kRows - 5));
    }
    if (read == "page")
        QVERIFY(m.data(m.index(row, 2)).toString().isEmpty());
    QCOMPARE(onGui.count(), 0);

    proxy.Up();
    if (read == "new order") {
        QVERIFY(m.SortBy("仓库", Qt::DescendingOrder));
        QTRY_VERIFY(!m.IsSorting());
        QCOMPARE(m.SortField(), QString("仓库"));
        QCOMPARE(m.data(m.index(0, 1)).toString(), QString("W6"));
        QVERIFY(m.ErrorText().isEmpty());
    } else if (read == "page") {
        QTRY_COMPARE(m.data(m.index(row, 2)).toString(), QString::number(kRows - row));
    }
    QTRY_VERIFY_WITH_TIMEOUT(m.IsCounted(), 40000); // a failed count is read again after a while
    QCOMPARE(m.rowCount(), total);
    QCOMPARE(onGui.count(), 0);
}

// A new order of a short result whose side figure cannot be read beside
// (a table only the GUI thread's connection sees): the rows come in the new
// order, the figure says it was not read, and nothing is read here again.
void PagedQueryModelTest::sortSideRefusedBeside()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    if (!BackgroundReader::CanReadBeside(db.Params()))
        QSKIP("no second connection to an in-memory database");
    QVERIFY(db.Exec("CREATE TEMP TABLE IF NOT EXISTS GUI_ONLY (v VARCHAR(10))").Ok());
    PagedQueryModel m(db);
    m.SetCountsBeside(true);
    QVERIFY(m.SetQuery("SELECT * FROM STORE WHERE 编号 <= ?", {5}, {"编号"}, {{"SELECT COUNT(*) FROM GUI_ONLY", {}}}));
    QCOMPARE(m.rowCount(), 5);
    QSignalSpy onGui(&db, &DbGateway::CommandCompleted);
    QVERIFY(m.SortBy("编号", Qt::DescendingOrder));
    m.WaitUntilSorted();
    QCOMPARE(onGui.count(), 0);
    QCOMPARE(m.SortField(), QString("编号"));
    QCOMPARE(m.rowCount(), 5);
    QCOMPARE(m.Value(0, "编号").toInt(), 5);
    QCOMPARE(m.SideAnswers().size(), 1);
    QVERIFY(!m.SideAnswers().at(0).ok);
}

// A new order shows its first page and then holds its last one before its
// keys are read, each in the new order and read by the order's own reader:
// Ctrl+End then paints at once, and reads nothing more.
// A new order's keys wait to be read, its first and last pages read, until
// release (at most 20 s: a failed test's model joins its reader).
struct KeysHeld {
    std::atomic<bool> held{false}, release{false};
    KeysHeld()
    {
        PagedQueryModel::SetPageReadHook([this](int page) {
            if (page != -1)
                return;
            held = true;
            for (int i = 0; i < 20000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~KeysHeld() { release = true; }
};

void PagedQueryModelTest::newOrderEndsBeforeItsKeys()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    if (!BackgroundReader::CanReadBeside(db.Params()))
        QSKIP("no second connection to an in-memory database");
    KeysHeld keys;
    PagedQueryModel m(db);
    m.SetCountsBeside(true);
    QVERIFY(m.SetQuery("SELECT * FROM STORE", {}, {"编号"}));
    QVERIFY(m.WaitUntilCounted());
    const int total = m.rowCount();
    QStringList expected;
    {
        DbResult r = db.Exec("SELECT 编号 FROM STORE ORDER BY 仓库 DESC, 编号");
        while (r.Next())
            expected << r.Value(0).toString();
    }
    QCOMPARE(int(expected.size()), total);

    QVERIFY(m.SortBy("仓库", Qt::DescendingOrder));
    QTRY_VERIFY(keys.held);
    QTRY_VERIFY(!m.IsSorting());
    QVERIFY(m.IsReadingKeys());
    QCOMPARE(m.SortField(), QString("仓库"));
    QCOMPARE(m.rowCount(), total);
    const int key = m.FieldIndex("编号");
    const int last = (total - 1) / PagedQueryModel::kPageRows * PagedQueryModel::kPageRows;
    QTRY_VERIFY(!m.data(m.index(total - 1, key)).toString().isEmpty());
    for (int r : {0, 1, PagedQueryModel::kPageRows - 1, last, last + 1, total - 1})
        QCOMPARE(m.data(m.index(r, key)).toString(), expected.at(r));
    QCOMPARE(m.PageReads().size(), 1); // the last page, read by the order's reader
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(m.PageReads().size(), 1);

    // A line a handheld adds between the first page and the keys: the keys
    // are of the pages' snapshot, so the first page shown is still the
    // order's top, and the count the one its end was read with.
    QVERIFY(db.Exec("INSERT INTO STORE(仓库,地址) VALUES('ZZZ','late')").Ok());
    const auto removeLate = qScopeGuard([&] { db.Exec("DELETE FROM STORE WHERE 仓库 = 'ZZZ'"); });
    keys.release = true;
    m.WaitUntilSorted();
    QVERIFY(m.WaitUntilCounted());
    QVERIFY(!m.IsReadingKeys());
    QCOMPARE(m.rowCount(), total);
    QCOMPARE(m.data(m.index(0, key)).toString(), expected.at(0));
    for (int r = total - 1; r >= last; --r)
        QTRY_COMPARE(m.data(m.index(r, key)).toString(), expected.at(r));
    for (const QString &sql : m.PageReads())
        QVERIFY2(!sql.contains("ORDER BY") && sql.contains(" IN ("), qPrintable(sql));
}

// RK and JBZL emptied now and again when it goes.
struct LinesEmptied {
    explicit LinesEmptied(DbGateway &db) : db(db) { Empty(); }
    ~LinesEmptied() { Empty(); }
    void Empty()
    {
        db.Exec("DELETE FROM RK");
        db.Exec("DELETE FROM JBZL");
    }
    DbGateway &db;
};

// The greatest line number, as the detail lines give it.
static const QString kLinesEnd = "SELECT MAX(编号) FROM RK";

// The products' index by name gives that order on the file, then each
// product's lines by its code.
static QList<IndexedOrder> ByNameIndex(bool sorted = false)
{
    return {{"名称",
             "SELECT RK.编号 AS 编号, JBZL.名称 AS 名称 FROM JBZL CROSS JOIN RK ON "
             "RK.编码 = JBZL.条码 WHERE JBZL.名称 IS NOT NULL",
             sorted}};
}

// Goods-in lines under products listed once or twice, some under none, and
// the order the sort by field gives them.
struct ProductLines {
    ProductLines(DbGateway &db, const QString &field, bool descending)
        : emptied(db), db(db), field(field), descending(descending)
    {
    }

    // Products P000..P099: P007 listed twice under two names (AAA, ZZZ),
    // those twoSizes picks twice under one name (sizes x and y), the rest
    // once, named N000..N099.  Line i under P(i*37 % 100) for i < spread,
    // then one line under each code of tail (NOPE: no product).  Then their
    // order read.
    void Add(const std::function<bool(int)> &twoSizes, int spread, const QStringList &tail)
    {
        DbTransaction tx(db);
        for (int p = 0; p < 100; ++p) {
            const QString code = QString::asprintf("P%03d", p);
            if (p == 7) {
                QVERIFY(db.Exec("INSERT INTO JBZL(条码,名称) VALUES(?,'AAA'),(?,'ZZZ')", {code, code}).Ok());
            } else if (twoSizes(p)) {
                QVERIFY(db.Exec("INSERT INTO JBZL(条码,名称,规格) VALUES(?,?,'x'),(?,?,'y')",
                                {code, QString::asprintf("N%03d", p), code, QString::asprintf("N%03d", p)})
                            .Ok());
            } else {
                QVERIFY(db.Exec("INSERT INTO JBZL(条码,名称) VALUES(?,?)", {code, QString::asprintf("N%03d", p)}).Ok());
            }
        }
        for (int i = 0; i < spread + tail.size(); ++i) {
            const QString code = i < spread ? QString::asprintf("P%03d", (i * 37) % 100) : tail.at(i - spread);
            QVERIFY(db.Exec("INSERT INTO RK(编码,条码,入库数量,入库单据) VALUES(?,?,?,'R1')", {code, code, i}).Ok());
        }
        QVERIFY(tx.Commit());
        ReadOrder();
    }

    static QString RowText(const QSqlRecord &r)
    {
        QStringList t;
        for (int c = 0; c < r.count(); ++c)
            t << (r.isNull(c) ? QStringLiteral("<null>") : r.value(c).toString());
        return t.join('|');
    }

    // The view's rows ordered by field, then by key.
    void ReadOrder()
    {
        DbResult r = db.Exec("SELECT * FROM (" + view + ") AS q ORDER BY \"" + field + "\"" +
                             (descending ? " DESC" : "") + ", 编号");
        QVERIFY(r.Ok());
        while (r.Next()) {
            const QSqlRecord rec = r.query.record();
            const QString at = rec.value("编号").toString() + '/' + rec.value(field).toString();
            expected << at;
            rowsOf.insert(at, RowText(rec));
        }
    }

    // m over the view, counted beside, then sorted by field while keys holds
    // its keys' read: the new order's ends read, its keys not yet.
    void SortBeforeKeys(PagedQueryModel &m, const KeysHeld &keys, const QList<IndexedOrder> &byIndex, int total,
                        const QString &keyEnd = {}, const std::function<void()> &beforeClick = {})
    {
        m.SetCountsBeside(true);
        QVERIFY(m.SetQuery(view, {}, {"编号"}, {}, {}, {}, byIndex, keyEnd));
        QVERIFY(m.WaitUntilCounted());
        QCOMPARE(m.rowCount(), total);
        if (beforeClick)
            beforeClick();
        QVERIFY(m.SortBy(field, descending ? Qt::DescendingOrder : Qt::AscendingOrder));
        QTRY_VERIFY(keys.held);
        QTRY_VERIFY(!m.IsSorting());
        QTRY_VERIFY(!m.IsReadingEnd());
        QVERIFY(m.IsReadingKeys());
    }

    LinesEmptied emptied;
    DbGateway &db;
    const QString field;
    const bool descending;
    const QString view = "SELECT RK.*, JBZL.名称, JBZL.规格 FROM RK LEFT JOIN JBZL ON RK.编码 = JBZL.条码";
    QStringList expected;                // key and the title's column, in the order
    QMultiHash<QString, QString> rowsOf; // the rows under each of those
};

void PagedQueryModelTest::newOrderEndsByTheirKeys_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("descending");
    test::KindRows("name ascending", QString("名称"), false);
    test::KindRows("name descending", QString("名称"), true);
    test::KindRows("size descending", QString("规格"), true);
}

// A new order's first and last pages, shown before its keys are in, are its
// rows in its order, each once, where a line's product is listed twice
// (under two names: the line at both ends; under one: its rows side by side)
// and where a line has no product.  On the database file the name's sort
// reads the products' index alone.
void PagedQueryModelTest::newOrderEndsByTheirKeys()
{
    QFETCH(int, kind);
    QFETCH(QString, field);
    QFETCH(bool, descending);
    DbGateway &db = Db(kind);
    if (!BackgroundReader::CanReadBeside(db.Params()))
        QSKIP("no second connection to an in-memory database");
    ProductLines lines(db, field, descending);
    lines.Add([](int p) { return p == 8; }, 600, {"NOPE", "NOPE", "NOPE"});
    if (QTest::currentTestFailed())
        return;
    const QStringList &expected = lines.expected;
    const QMultiHash<QString, QString> &rowsOf = lines.rowsOf;
    QCOMPARE(int(expected.size()), 615);

    KeysHeld keys;
    PagedQueryModel m(db);
    lines.SortBeforeKeys(m, keys, {}, 615);
    if (QTest::currentTestFailed())
        return;
    const QStringList readBeside = m.PageReads(); // before any page of the grid's own
    const int last = (615 - 1) / PagedQueryModel::kPageRows * PagedQueryModel::kPageRows;
    for (const auto &[from, to] : {std::pair{0, PagedQueryModel::kPageRows}, std::pair{last, 615}}) {
        QStringList seen;
        for (int r = from; r < to; ++r) {
            const QSqlRecord rec = m.Record(r);
            const QString at = rec.value("编号").toString() + '/' + rec.value(field).toString();
            QCOMPARE(at, expected.at(r));
            const QString text = ProductLines::RowText(rec);
            QVERIFY2(rowsOf.contains(at, text), qPrintable(text));
            seen << text;
        }
        seen.sort();
        QCOMPARE(seen.removeDuplicates(), 0); // each row once
    }
    QCOMPARE(m.PageReads(), readBeside); // both pages were the order reader's
    keys.release = true;
    m.WaitUntilSorted();
    QVERIFY(!m.IsReadingKeys());

    if (db.Kind() != DbKind::Access || field != QStringLiteral("名称"))
        return;
    // The last page's sort (the first's read went with the rows it
    // replaced) joins each line with the products' index, never with a
    // product's row.
    QCOMPARE(readBeside.size(), 1);
    for (const QString &sql : readBeside) {
        QVERIFY2(sql.startsWith("SELECT \"编号\", \"名称\" FROM"), qPrintable(sql));
        DbResult plan = db.Exec("EXPLAIN QUERY PLAN " + sql, {PagedQueryModel::kPageRows});
        QVERIFY(plan.Ok());
        QStringList steps;
        while (plan.Next())
            steps << plan.query.record().value("detail").toString();
        const QStringList products = steps.filter("JBZL");
        QVERIFY2(products.size() == 1 && products.constFirst().contains("COVERING INDEX"), qPrintable(steps.join("; ")));
    }
}


// The watch a list waits on while its failed reads wait: trials of the
// server while someone waits; Back once a trial gets in after one that did
// not (also where nobody waited in between), or a read succeeds after it,
// and never while the server took every trial (a list whose reads fail on a
// server that answers keeps its wait); no trial once nobody waits.
void PagedQueryModelTest::returnWatch()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL");
    const DbConnectParams direct = Db(int(DbKind::Mssql)).Params();
    test::CommitCutProxy proxy(direct.port);
    DbConnectParams through = direct;
    through.port = proxy.Port();
    DatabaseReturnWatch &watch = DatabaseReturnWatch::Instance();
    QSignalSpy back(&watch, &DatabaseReturnWatch::Back);
    const auto stop = [&] {
        DbGateway db;
        QString error;
        QVERIFY2(proxy.Open(db, direct, &error), qPrintable(error));
        proxy.CutOn("SELECT 1", 1, true);
        QVERIFY(!db.Exec("SELECT 1").Ok());
    };

    QObject waiter;
    bool waits = true;
    watch.Wait(&waiter, through, [&] { return waits; });
    int trials = watch.Trials();
    QTRY_VERIFY(watch.Trials() >= trials + 3); // the server takes them
    watch.Answered(through);
    QCOMPARE(back.count(), 0);

    // Stopped, then back: one Back, for that server.
    stop();
    trials = watch.Trials();
    QTRY_VERIFY(watch.Trials() >= trials + 2);
    QCOMPARE(back.count(), 0);
    proxy.Up();
    QTRY_COMPARE(back.count(), 1);
    QCOMPARE(back.at(0).at(0).value<DbConnectParams>(), through);
    QTRY_VERIFY(watch.Trials() >= trials + 4);
    QCOMPARE(back.count(), 1);

    // Stopped again: a read that succeeds says it is back, at once.
    stop();
    trials = watch.Trials();
    QTRY_VERIFY(watch.Trials() >= trials + 2);
    watch.Answered(direct); // another server's
    QCOMPARE(back.count(), 1);
    proxy.Up();
    watch.Answered(through);
    QCOMPARE(back.count(), 2);

    // Stopped again, and nobody waits for a while (a list's read tried
    // again meanwhile): when one waits again, its first trial that gets in
    // says the server is back.
    stop();
    trials = watch.Trials();
    QTRY_VERIFY(watch.Trials() >= trials + 2);
    waits = false;
    QTest::qWait(2 * DatabaseReturnWatch::kTrialMs);
    QCOMPARE(back.count(), 2);
    proxy.Up();
    waits = true;
    watch.Wait(&waiter, through, [&] { return waits; });
    QTRY_COMPARE(back.count(), 3);

    // Nobody waits: no trial.
    waits = false;
    QTest::qWait(2 * DatabaseReturnWatch::kTrialMs);
    trials = watch.Trials();
    QTest::qWait(3 * DatabaseReturnWatch::kTrialMs);
    QCOMPARE(watch.Trials(), trials);
}

// A new order's pages between its ends, shown before its keys are in: a
// drag to the middle paints the rows of the order there, position by
// position, each once, where a line's product is listed twice (under two
// names; under one, its two rows side by side, also across a page's edge)
// and where a line has no product; every page is read by its rows' keys and
// the title's column, counted off (on the file the name's sort reads the
// products' index alone), then by those keys.
void PagedQueryModelTest::newOrderMiddleBeforeItsKeys_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<bool>("sorted"); // the name's order a sort's, read through, not an index's
    for (const bool sorted : {false, true}) {
        const QString how = sorted ? QStringLiteral(", sorted") : QString();
        test::KindRows(qPrintable("name ascending" + how), QString("名称"), false, sorted);
        test::KindRows(qPrintable("name descending" + how), QString("名称"), true, sorted);
        if (!sorted)
            test::KindRows("size descending", QString("规格"), true, sorted);
    }
}

void PagedQueryModelTest::newOrderMiddleBeforeItsKeys()
{
    QFETCH(int, kind);
    QFETCH(QString, field);
    QFETCH(bool, descending);
    QFETCH(bool, sorted);
    DbGateway &db = Db(kind);
    if (!BackgroundReader::CanReadBeside(db.Params()))
        QSKIP("no second connection to an in-memory database");
    // An order an index gives (the products by name) is walked, not sorted.
    if (!sorted && db.Kind() == DbKind::Access)
        QVERIFY(db.Exec("CREATE INDEX ix_test_name ON JBZL (名称, 条码)").Ok());
    const auto unindexed = qScopeGuard([&] { db.Exec("DROP INDEX IF EXISTS ix_test_name"); });
    ProductLines lines(db, field, descending);
    // With one line more for P001, a line's two rows stand across pages'
    // edges in both halves of every order here, NULLs first or last.
    lines.Add([](int p) { return p % 3 == 0; }, 1500, {"NOPE", "NOPE", "P001"});
    if (QTest::currentTestFailed())
        return;
    const QStringList &expected = lines.expected;
    const QMultiHash<QString, QString> &rowsOf = lines.rowsOf;
    const int total = 1503 + 34 * 15 + 15;
    QCOMPARE(int(expected.size()), total);
    const int pageRows = PagedQueryModel::kPageRows;
    const int lastPage = (total - 1) / pageRows;
    // A line's two rows alike in the order on both sides of a page's edge,
    // in the half counted off from the top and in the one from the end.
    int twinsAcrossEdge[2] = {0, 0};
    for (int p = 1; p < lastPage; ++p)
        if (expected.at(p * pageRows - 1) == expected.at(p * pageRows))
            ++twinsAcrossEdge[total - std::min(total, (p + 1) * pageRows) < p * pageRows];

    KeysHeld keys;
    PagedQueryModel m(db);
    lines.SortBeforeKeys(m, keys, ByNameIndex(sorted), total, kLinesEnd);
    if (QTest::currentTestFailed())
        return;
    const int readBeside = int(m.PageReads().size()); // the first page's and the last page's
    const int key = m.FieldIndex("编号");
    const auto rowAt = [&](int r) {
        QSqlRecord rec = m.Fields();
        for (int c = 0; c < rec.count(); ++c) {
            const QString text = m.data(m.index(r, c)).toString();
            rec.setValue(c, text.isEmpty() && c != key ? QVariant() : QVariant(text));
        }
        return rec;
    };
    const auto rowTextShown = [&](int r) {
        QStringList t;
        for (int c = 0; c < m.columnCount(); ++c) {
            const QString text = m.data(m.index(r, c)).toString();
            t << (text.isEmpty() ? QStringLiteral("<null>") : text);
        }
        return t.join('|');
    };
    const auto shownAt = [&](int r) { return rowAt(r).value("编号").toString() + '/' + rowAt(r).value(field).toString(); };

    // A drag to the middle: the grid asks for the rows it paints there (its
    // data, as it asks on every paint) and paints them as they come.
    const int top = total / 2 - 10, bottom = total / 2 + 20;
    for (int r = top; r <= bottom; ++r)
        m.data(m.index(r, key));
    QTRY_VERIFY(!m.data(m.index(top, key)).toString().isEmpty() && !m.data(m.index(bottom, key)).toString().isEmpty());
    QVERIFY(m.IsReadingKeys());
    for (int r = top; r <= bottom; ++r)
        QCOMPARE(shownAt(r), expected.at(r));
    // Those rows stand across a page's edge: both pages counted off in one read.
    QCOMPARE(top / pageRows + 1, bottom / pageRows);
    QCOMPARE(int(m.PageReads().size()) - readBeside, 1);

    // Every page between the ends, read by the grid's way (the top half
    // counted off from the top, the rest from the end), before the keys.
    QStringList seen;
    for (int p = 1; p < lastPage; ++p) {
        QTRY_VERIFY(!m.data(m.index(p * pageRows, key)).toString().isEmpty());
        for (int r = p * pageRows; r < (p + 1) * pageRows; ++r) {
            QCOMPARE(shownAt(r), expected.at(r));
            const QString text = rowTextShown(r);
            QStringList alike;
            for (const QString &row : rowsOf.values(expected.at(r))) {
                QStringList cells = row.split('|');
                for (QString &c : cells)
                    if (c.isEmpty())
                        c = QStringLiteral("<null>");
                alike << cells.join('|');
            }
            QVERIFY2(alike.contains(text), qPrintable(text));
            seen << text;
        }
    }
    seen.sort();
    QCOMPARE(seen.removeDuplicates(), 0); // each row once
    QVERIFY(m.IsReadingKeys());
    const QStringList pageReads = m.PageReads().mid(readBeside);
    // The page before the last came with the end, the drag's two in one read.
    QVERIFY(pageReads.size() >= lastPage - 3);
    for (const QString &sql : pageReads) {
        // A sort's rows are read through to the page, an index's counted off.
        const bool through = sorted && db.Kind() == DbKind::Access && field == QStringLiteral("名称");
        QVERIFY2(sql.startsWith("SELECT \"编号\", \"" + field + "\" FROM") &&
                     sql.endsWith(" LIMIT ? OFFSET ?") == !through && sql.contains("LIMIT") == !through,
                 qPrintable(sql));
        if (db.Kind() != DbKind::Access || field != QStringLiteral("名称") || through)
            continue;
        // Counted off only up to the greatest line the order's snapshot held.
        QVERIFY2(sql.count('?') == 3, qPrintable(sql));
        DbResult plan = db.Exec("EXPLAIN QUERY PLAN " + sql, {total, pageRows, pageRows});
        QVERIFY(plan.Ok());
        QStringList steps;
        while (plan.Next())
            steps << plan.query.record().value("detail").toString();
        const QStringList products = steps.filter("JBZL");
        QVERIFY2(products.size() == 1 && products.constFirst().contains("COVERING INDEX"), qPrintable(steps.join("; ")));
        // No sort of every line: at most of a product's lines.
        QVERIFY2(steps.filter("FOR ORDER BY").isEmpty() && sql.contains("CROSS JOIN"), qPrintable(steps.join("; ")));
    }
    if (field == QStringLiteral("名称"))
        QVERIFY(twinsAcrossEdge[0] > 0 && twinsAcrossEdge[1] > 0);
    keys.release = true;
    m.WaitUntilSorted();
    QVERIFY(!m.IsReadingKeys());
}

void PagedQueryModelTest::newOrderMiddleWithoutNames_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("descending");
    test::KindRows("ascending", false);
    test::KindRows("descending", true);
}

// Where the index's rows (those with a name) do not reach a page of the new
// order (the lines without a name, first ascending on the file), the page
// is read by the order's own sort: every page before the keys in the order.
void PagedQueryModelTest::newOrderMiddleWithoutNames()
{
    QFETCH(int, kind);
    QFETCH(bool, descending);
    DbGateway &db = Db(kind);
    if (!BackgroundReader::CanReadBeside(db.Params()))
        QSKIP("no second connection to an in-memory database");
    const LinesEmptied emptied(db);
    {
        DbTransaction tx(db);
        for (int p = 0; p < 10; ++p)
            QVERIFY(db.Exec("INSERT INTO JBZL(条码,名称) VALUES(?,?)", {QString::asprintf("P%d", p), QString::asprintf("N%d", p)})
                        .Ok());
        for (int i = 0; i < 1200; ++i) {
            const QString code = i % 2 ? QStringLiteral("NOPE") : QString::asprintf("P%d", (i / 2) % 10);
            QVERIFY(db.Exec("INSERT INTO RK(编码,条码,入库数量,入库单据) VALUES(?,?,?,'R1')", {code, code, i}).Ok());
        }
        QVERIFY(tx.Commit());
    }
    const QString view = "SELECT RK.*, JBZL.名称 FROM RK LEFT JOIN JBZL ON RK.编码 = JBZL.条码";
    QStringList expected;
    {
        DbResult r = db.Exec("SELECT 编号 FROM (" + view + ") AS q ORDER BY 名称" + (descending ? " DESC" : "") +
                             ", 编号");
        while (r.Next())
            expected << r.Value(0).toString();
    }
    QCOMPARE(int(expected.size()), 1200);
    KeysHeld keys;
    PagedQueryModel m(db);
    m.SetCountsBeside(true);
    QVERIFY(m.SetQuery(view, {}, {"编号"}, {}, {}, {}, ByNameIndex()));
    QVERIFY(m.WaitUntilCounted());
    QVERIFY(m.SortBy("名称", descending ? Qt::DescendingOrder : Qt::AscendingOrder));
    QTRY_VERIFY(keys.held);
    QTRY_VERIFY(!m.IsSorting());
    QTRY_VERIFY(!m.IsReadingEnd());
    const int key = m.FieldIndex("编号");
    for (int p = 1; p < 4; ++p) {
        QTRY_VERIFY(!m.data(m.index(p * PagedQueryModel::kPageRows, key)).toString().isEmpty());
        for (int r = p * PagedQueryModel::kPageRows; r < (p + 1) * PagedQueryModel::kPageRows; ++r)
            QCOMPARE(m.data(m.index(r, key)).toString(), expected.at(r));
    }
    QVERIFY(m.IsReadingKeys());
    keys.release = true;
    m.WaitUntilSorted();
}

// Lines handhelds write after a title click, before its keys are in: the
// rows a drag paints meanwhile (in the half counted off from the top and in
// the one from the end) are those of the click's snapshot, the rows its keys
// put there, so their coming changes no row in view.
void PagedQueryModelTest::newOrderRowsStayWhenKeysCome_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<bool>("beforeClick"); // lines written between the count shown and the click too
    for (const bool before : {false, true}) {
        const QString also = before ? QStringLiteral(", before the click too") : QString();
        test::KindRows(qPrintable("name ascending" + also), QString("名称"), false, before);
        test::KindRows(qPrintable("name descending" + also), QString("名称"), true, before);
        test::KindRows(qPrintable("size descending" + also), QString("规格"), true, before);
    }
}

void PagedQueryModelTest::newOrderRowsStayWhenKeysCome()
{
    QFETCH(int, kind);
    QFETCH(QString, field);
    QFETCH(bool, descending);
    QFETCH(bool, beforeClick);
    DbGateway &db = Db(kind);
    if (!BackgroundReader::CanReadBeside(db.Params()))
        QSKIP("no second connection to an in-memory database");
    ProductLines lines(db, field, descending);
    lines.Add([](int p) { return p % 3 == 0; }, 1500, {"NOPE", "NOPE", "P001"});
    if (QTest::currentTestFailed())
        return;
    const QStringList &expected = lines.expected;
    const int total = int(expected.size());
    // Lines under products all through the order, and some under none.
    const auto write = [&](int from, int n) {
        DbTransaction tx(db);
        for (int i = from; i < from + n; ++i) {
            const QString code = i % 10 == 9 ? QStringLiteral("NOPE") : QString::asprintf("P%03d", (i * 13) % 100);
            QVERIFY(db.Exec("INSERT INTO RK(编码,条码,入库数量,入库单据) VALUES(?,?,?,'R2')", {code, code, 5000 + i}).Ok());
        }
        QVERIFY(tx.Commit());
    };
    KeysHeld keys;
    PagedQueryModel m(db);
    // Written after the count shown, before the click: in the click's
    // snapshot, not in the count the rows are counted off from the end by.
    int clicked = total; // the rows in the click's snapshot
    lines.SortBeforeKeys(m, keys, ByNameIndex(), total, kLinesEnd, [&] {
        if (!beforeClick)
            return;
        write(1000, 200);
        DbResult count = db.Exec("SELECT COUNT(*) FROM (" + lines.view + ") AS q");
        QVERIFY(count.Next());
        clicked = count.Value(0).toInt();
    });
    if (QTest::currentTestFailed())
        return;
    // Written now, after the order's snapshot began.
    write(0, 300);
    const int key = m.FieldIndex("编号");
    const auto rowTextShown = [&](int r) {
        QStringList t;
        for (int c = 0; c < m.columnCount(); ++c)
            t << m.data(m.index(r, c)).toString();
        return t.join('|');
    };
    // Two drags: one to a third of the track, one to two thirds.
    const QList<std::pair<int, int>> views{{total / 3 - 10, total / 3 + 20}, {2 * total / 3 - 10, 2 * total / 3 + 20}};
    QStringList before;
    for (const auto &[top, bottom] : views) {
        for (int r = top; r <= bottom; ++r)
            m.data(m.index(r, key));
        QTRY_VERIFY(!m.data(m.index(top, key)).toString().isEmpty() &&
                    !m.data(m.index(bottom, key)).toString().isEmpty());
        QVERIFY(m.IsReadingKeys());
        for (int r = top; r <= bottom; ++r) {
            const QString at = m.data(m.index(r, key)).toString() + '/' +
                               m.data(m.index(r, m.FieldIndex(field))).toString();
            if (!beforeClick) // else the order holds those lines too: the rows as the keys put them, below
                QCOMPARE(at, expected.at(r));
            before << rowTextShown(r);
        }
    }
    keys.release = true;
    m.WaitUntilSorted();
    QVERIFY(m.WaitUntilCounted());
    QVERIFY(!m.IsReadingKeys());
    QCOMPARE(m.rowCount(), clicked); // the click's snapshot's
    QStringList after;
    for (const auto &[top, bottom] : views) {
        for (int r = top; r <= bottom; ++r) {
            QVERIFY(!m.Record(r).isEmpty()); // read again by the keys
            after << rowTextShown(r);
        }
    }
    QCOMPARE(after, before);
}

void PagedQueryModelTest::newOrderWithoutJoins_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<bool>("twins"); // a product listed twice: a line shows twice
    test::KindRows("ascending", false, false);
    test::KindRows("descending", true, false);
    test::KindRows("ascending, twins", false, true);
    test::KindRows("descending, twins", true, true);
}

// A new order whose ends and keys are read from the lines alone (on the
// file) while no product is listed twice, from the list's own rows while one
// is: the same rows in the same order either way, lines without a barcode
// and without a product among them.
void PagedQueryModelTest::newOrderWithoutJoins()
{
    QFETCH(int, kind);
    QFETCH(bool, descending);
    QFETCH(bool, twins);
    DbGateway &db = Db(kind);
    if (!BackgroundReader::CanReadBeside(db.Params()))
        QSKIP("no second connection to an in-memory database");
    ProductLines lines(db, "条码", descending);
    lines.Add([](int) { return false; }, 1500, {"NOPE", "NOPE", "P001"});
    if (QTest::currentTestFailed())
        return;
    if (!twins)
        QVERIFY(db.Exec("DELETE FROM JBZL WHERE 名称 = 'ZZZ'").Ok());
    QVERIFY(db.Exec("INSERT INTO RK(编码,条码,入库数量,入库单据) VALUES('P002',NULL,1,'R1'),('NOPE',NULL,2,'R1')").Ok());
    lines.expected.clear();
    lines.rowsOf.clear();
    lines.ReadOrder();
    const QString once = " NOT EXISTS (SELECT 1 FROM JBZL WHERE 条码 IS NOT NULL GROUP BY 条码 HAVING COUNT(*) > 1)";
    const QList<IndexedOrder> byBarcode{
        {"条码", "SELECT RK.编号 AS 编号, RK.条码 AS 条码 FROM RK WHERE RK.条码 IS NOT NULL AND" + once, true,
         "SELECT RK.编号 AS 编号, RK.条码 AS 条码 FROM RK WHERE" + once}};
    const int total = int(lines.expected.size());
    KeysHeld keys;
    PagedQueryModel m(db);
    lines.SortBeforeKeys(m, keys, byBarcode, total);
    if (QTest::currentTestFailed())
        return;
    // The end's keys read as the first's are: without the joins while they add no row.
    const QString ends = m.PageReads().join(" / ");
    QVERIFY2(ends.contains("UNION ALL") == (db.Kind() == DbKind::Access), qPrintable(ends));
    keys.release = true;
    m.WaitUntilSorted();
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(m.rowCount(), total);
    QStringList shown;
    for (int r = 0; r < m.rowCount(); ++r)
        shown << m.Value(r, "编号").toString() + '/' + m.Value(r, "条码").toString();
    QCOMPARE(shown, lines.expected);
}

// A page's read joins the snapshot an order's read exported while that
// read lasts (PostgreSQL), and reads in a snapshot of its own once it has
// ended.
void PagedQueryModelTest::joinedSnapshot()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL");
    DbGateway &db = Db(int(DbKind::Mssql));
    const LinesEmptied emptied(db);
    DbGateway order;
    QVERIFY(order.Open(db.Params()));
    QVERIFY(order.Exec(order.Dialect().BeginReadSnapshot()).Ok());
    QString exported;
    {
        DbResult r = order.Exec("SELECT pg_export_snapshot()");
        QVERIFY(r.Ok() && r.Next());
        exported = r.Value(0).toString();
    }
    QVERIFY(!exported.isEmpty());
    QVERIFY(db.Exec("INSERT INTO RK(编码,条码,入库数量,入库单据) VALUES('P1','P1',1,'R1')").Ok());
    const auto linesSeen = [&] {
        int lines = -1;
        ReadInOneSnapshot(db.Params(), [&](SnapshotReads &reads) {
            reads.Join(exported);
            reads.EveryRowThen({"SELECT COUNT(*) FROM RK", {}},
                               [&](const QSqlQuery &q) {
                                   lines = q.value(0).toInt();
                                   return true;
                               },
                               nullptr, nullptr);
        });
        return lines;
    };
    QCOMPARE(linesSeen(), 0);
    QVERIFY(order.Exec("COMMIT").Ok());
    QCOMPARE(linesSeen(), 1);
}

#include "test_paged_query_model.moc"
