// Reading a query model to its end: it must end on a model that never ran a
// query, on a finished query and on one larger than a fetch.
#include "core/model_reading.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QtTest>

class ModelReadingTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void readsToTheEnd_data();
    void readsToTheEnd();
    void cleanupTestCase();
};

void ModelReadingTest::initTestCase()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reading"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (n INTEGER)")));
    QVERIFY(db.transaction());
    QVERIFY(q.prepare(QStringLiteral("INSERT INTO t VALUES (?)")));
    for (int i = 0; i < 1000; ++i) {
        q.addBindValue(i);
        QVERIFY(q.exec());
    }
    QVERIFY(db.commit());
}

void ModelReadingTest::cleanupTestCase()
{
    QSqlDatabase::removeDatabase(QStringLiteral("reading"));
}

void ModelReadingTest::readsToTheEnd_data()
{
    QTest::addColumn<QString>("sql"); // empty: no query ever run
    QTest::addColumn<int>("rows");
    QTest::newRow("no query ever run") << QString() << 0;
    QTest::newRow("a query that failed") << "SELECT * FROM missing" << 0;
    QTest::newRow("no rows") << "SELECT n FROM t WHERE n < 0" << 0;
    QTest::newRow("fewer than a fetch") << "SELECT n FROM t WHERE n < 10" << 10;
    QTest::newRow("many fetches") << "SELECT n FROM t" << 1000;
}

void ModelReadingTest::readsToTheEnd()
{
    QFETCH(QString, sql);
    QFETCH(int, rows);
    QSqlQueryModel model;
    if (!sql.isEmpty())
        model.setQuery(sql, QSqlDatabase::database(QStringLiteral("reading")));
    QCOMPARE(vkt::ReadModelToEnd(&model), rows);
    QCOMPARE(model.rowCount(), rows);
    QCOMPARE(vkt::ReadModelToEnd(&model), rows); // again: nothing more, and it ends
    QCOMPARE(vkt::ReadModelToEnd(nullptr), 0);
}

QTEST_GUILESS_MAIN(ModelReadingTest)
#include "test_model_reading.moc"
