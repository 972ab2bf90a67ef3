// The communication log: a line costs the same however long the server runs.
// Every statement adds a line; each used to reach the view (and the scroll
// to the end) one by one, at a cost that grew with the lines shown.
#include "core/comm_log.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vkt;

class CommLogTest : public QObject {
    Q_OBJECT
private slots:
    void aTurnsLinesReachTheViewTogether();
    void theViewFollowsTheCap_data();
    void theViewFollowsTheCap();
    void clearedInTheMiddleOfATurn_data();
    void clearedInTheMiddleOfATurn();
};

void CommLogTest::aTurnsLinesReachTheViewTogether()
{
    CommLog log;
    QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
    QSignalSpy scrolled(&log, &CommLog::ScrollRequested);
    QSignalSpy added(&log, &CommLog::LineAdded);
    for (int i = 0; i < 1000; ++i) {
        log.Add(QString::number(i));
        log.ScrollToEnd();
    }
    // The log has them at once; the view at the end of the turn, in one go.
    QCOMPARE(log.Count(), 1000);
    QCOMPARE(log.Line(999), QStringLiteral("999"));
    QCOMPARE(added.count(), 1000);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(scrolled.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(scrolled.count(), 1);
    QCOMPARE(log.rowCount(), 1000);
    QCOMPARE(log.data(log.index(999), Qt::DisplayRole).toString(), QStringLiteral("999"));
    // The next turn tells only its own lines.
    log.Add(QStringLiteral("x"));
    QCoreApplication::processEvents();
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(inserted.last().at(1).toInt(), 1000);
    QCOMPARE(inserted.last().at(2).toInt(), 1000);
    QCOMPARE(scrolled.count(), 1);
}

void CommLogTest::theViewFollowsTheCap_data()
{
    QTest::addColumn<int>("before"); // lines shown before the turn
    QTest::addColumn<int>("added");  // lines added in the turn
    QTest::newRow("one turn past the cap") << 0 << CommLog::kMaxLines + 500;
    QTest::newRow("full, a few more") << CommLog::kMaxLines << 10;
    QTest::newRow("full, a cap's worth more") << CommLog::kMaxLines << CommLog::kMaxLines + 3;
    QTest::newRow("half, then past the cap") << CommLog::kMaxLines / 2 << CommLog::kMaxLines;
}

void CommLogTest::theViewFollowsTheCap()
{
    QFETCH(int, before);
    QFETCH(int, added);
    CommLog log;
    for (int i = 0; i < before; ++i)
        log.Add(QString::number(i));
    QCoreApplication::processEvents();
    QCOMPARE(log.rowCount(), before);
    for (int i = before; i < before + added; ++i)
        log.Add(QString::number(i));
    const int total = before + added;
    const int kept = std::min(total, int(CommLog::kMaxLines));
    QCOMPARE(log.Count(), kept);
    QCOMPARE(log.Line(0), QString::number(total - kept));
    QCoreApplication::processEvents();
    QCOMPARE(log.rowCount(), kept);
    QCOMPARE(log.data(log.index(0), Qt::DisplayRole).toString(), QString::number(total - kept));
    QCOMPARE(log.data(log.index(kept - 1), Qt::DisplayRole).toString(), QString::number(total - 1));
}

void CommLogTest::clearedInTheMiddleOfATurn_data()
{
    QTest::addColumn<bool>("taken");
    QTest::newRow("cleared") << false;
    // A database thread's log, handed over whole once a batch.
    QTest::newRow("lines taken") << true;
}

void CommLogTest::clearedInTheMiddleOfATurn()
{
    QFETCH(bool, taken);
    CommLog log;
    log.Add(QStringLiteral("a"));
    QCoreApplication::processEvents();
    log.Add(QStringLiteral("b"));
    if (taken)
        QCOMPARE(log.TakeLines(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    else
        log.Clear();
    QCOMPARE(log.Count(), 0);
    log.Add(QStringLiteral("c"));
    QCoreApplication::processEvents();
    QCOMPARE(log.rowCount(), 1);
    QCOMPARE(log.data(log.index(0), Qt::DisplayRole).toString(), QStringLiteral("c"));
}

QTEST_GUILESS_MAIN(CommLogTest)
#include "test_comm_log.moc"
