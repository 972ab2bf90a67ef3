// The password re-check: the typed password against the stored hash of the
// employee logged in, on both database kinds.
#include "core/password_recheck.h"
#include "db/dialect.h"
#include "db/gateway.h"
#include "db/password_hash.h"
#include "test_support.h"

#include <QtTest>

using namespace vkt;

// Every row runs once for each database kind from test::TestKinds(), checking the outcome and
// message RecheckPassword returns.
class TestPasswordRecheck : public QObject
{
    Q_OBJECT
  private slots:
    void recheck_data();
    void recheck();
};

void TestPasswordRecheck::recheck_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("employee");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");

    // The outcome column is an int, so the enum values are cast here and again when compared.
    const int empty = int(RecheckOutcome::Empty), wrong = int(RecheckOutcome::Wrong),
              ok = int(RecheckOutcome::Verified);
    for (DbKind kind : test::TestKinds()) {
        const QByteArray k = DbKindName(kind).toLatin1();
        // The kind name prefixes each row name so that names stay unique across kinds. newRow
        // returns a reference, whose address is kept so each use can stream values into it.
        auto row = [&](const char *name) { return &QTest::newRow((k + ": " + name).constData()); };
        *row("right password") << int(kind) << "07"
                               << "Abc123" << ok << "";
        *row("blanks around, both sides") << int(kind) << " 07 "
                                          << "  Abc123\t" << ok << "";
        *row("letter case counts") << int(kind) << "07"
                                   << "abc123" << wrong << kRecheckWrong;
        *row("one character short") << int(kind) << "07"
                                    << "Abc12" << wrong << kRecheckWrong;
        *row("empty") << int(kind) << "07"
                      << "" << empty << kRecheckEmpty;
        *row("blank") << int(kind) << "07"
                      << "   " << empty << kRecheckEmpty;
        *row("row deleted meanwhile") << int(kind) << "08"
                                      << "Abc123" << wrong << kRecheckWrong;
        // A clear-text value in the table is no hash and never matches.
        *row("stored clear text") << int(kind) << "09"
                                  << "Abc123" << wrong << kRecheckWrong;
        // The number is matched exactly, never as a pattern.
        *row("pattern in the number") << int(kind) << "0_"
                                      << "Abc123" << wrong << kRecheckWrong;
        *row("quote in the number") << int(kind) << "0'7"
                                    << "Abc123" << wrong << kRecheckWrong;
    }
}

void TestPasswordRecheck::recheck()
{
    QFETCH(int, kind);
    QFETCH(QString, employee);
    QFETCH(QString, typed);
    test::TempDataFolder folder;
    DbGateway db;
    QString error;
    // Each row opens a fresh database in its own temporary folder, so rows share no data.
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), folder.Path(), &error), qPrintable(error));
    const QString insert = QStringLiteral("INSERT INTO YG (员工编号, 员工姓名, 密码) VALUES (?, ?, ?)");
    // "07" has a hashed password and "09" keeps clear text. "08" is never inserted, which gives
    // the deleted-row case.
    QVERIFY(db.Exec(insert, {"07", "王五", HashPassword("Abc123")}).Ok());
    QVERIFY(db.Exec(insert, {"09", "赵六", "Abc123"}).Ok());

    // The rows show that blanks are trimmed from both the number and the typed password before
    // checking.
    const RecheckResult r = RecheckPassword(db, employee, typed);
    QTEST(int(r.outcome), "outcome");
    QTEST(r.message, "message");
}

QTEST_GUILESS_MAIN(TestPasswordRecheck)
#include "test_password_recheck.moc"
