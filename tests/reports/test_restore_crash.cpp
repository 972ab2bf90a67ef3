// Kills a program that restores the database over and over (vkt_restore_host,
// tests only) with SIGKILL at random moments, and checks each time that the
// database file opens, passes integrity_check and is one of the two backups
// whole.  VKT_CRASH_KILLS sets the number of kills (20).  Kills at chosen
// steps check what the next start leaves beside the database.
#include "db/gateway.h"
#include "db/schema.h"
#include "reports/database_maintenance.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <sys/stat.h>

using namespace vkt;

namespace
{

// Two names of one file (same device and inode).
bool SameFile(const QString &a, const QString &b)
{
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The backup a database file holds: it opens, passes integrity_check and
// holds the rows of one backup only.  Its marker and rows, or an empty
// marker and *error.
QString BackupIn(const QString &file, int *rows, QString *error)
{
    DbGateway db;
    DbConnectParams p;
    p.file = file;
    if (!db.Open(p, error))
        return QString();
    DbResult check = db.Exec(QStringLiteral("PRAGMA integrity_check"));
    if (!check.Next() || check.Value(0).toString() != QLatin1String("ok")) {
        *error = QStringLiteral("integrity_check: ") + check.Value(0).toString() + check.errorText;
        return QString();
    }
    check = DbResult();
    DbResult r = db.Exec(QStringLiteral("SELECT 名称, COUNT(*) FROM JBZL GROUP BY 名称"));
    if (!r.Next()) {
        *error = QStringLiteral("no rows ") + r.errorText;
        return QString();
    }
    const QString marker = r.Value(0).toString();
    *rows = r.Value(1).toInt();
    if (r.Next()) {
        *error = QStringLiteral("rows of both backups in one database");
        return QString();
    }
    return marker;
}

} // namespace

class TestRestoreCrash : public QObject
{
    Q_OBJECT
  private slots:
    void killedAtRandom();
    void killedAtStep_data();
    void killedAtStep();

  private:
    bool MakeBackup(const QString &folder, const QString &marker, int rows);
};

// A database whose every row tells which backup it came from.
bool TestRestoreCrash::MakeBackup(const QString &folder, const QString &marker, int rows)
{
    QTemporaryDir work;
    DbGateway db;
    DbConnectParams p;
    p.file = QDir(work.path()).filePath(QStringLiteral("VKT.db"));
    if (!db.Open(p) || !CreateFreshSchema(db, QStringLiteral("604827")))
        return false;
    DbTransaction tx(db);
    for (int i = 0; i < rows; ++i)
        if (!db.Exec(QStringLiteral("INSERT INTO JBZL (条码, 名称, 备注一) VALUES (?, ?, ?)"),
                     {QStringLiteral("%1%2").arg(marker).arg(i), marker, QString(100, QLatin1Char('m'))})
                 .Ok())
            return false;
    if (!tx.Commit())
        return false;
    db.Close();
    return QDir().mkpath(folder) && BackupDatabase(p, folder).ok;
}

void TestRestoreCrash::killedAtRandom()
{
    const int kills =
        qEnvironmentVariableIntValue("VKT_CRASH_KILLS") > 0 ? qEnvironmentVariableIntValue("VKT_CRASH_KILLS") : 20;
    const int rows[2] = {3000, 5000};
    const QString markers[2] = {QStringLiteral("A"), QStringLiteral("B")};
    test::TempDataFolder data;
    QTemporaryDir backups;
    const QString folders[2] = {QDir(backups.path()).filePath(QStringLiteral("a")),
                                QDir(backups.path()).filePath(QStringLiteral("b"))};
    for (int k = 0; k < 2; ++k)
        QVERIFY(MakeBackup(folders[k], markers[k], rows[k]));
    const QString live = data.File(QStringLiteral("VKT.db"));
    QVERIFY(QFile::copy(QDir(folders[0]).filePath(QStringLiteral("VKT.db")), live));

    int seen[2] = {0, 0};
    for (int n = 0; n < kills; ++n) {
        QProcess host;
        host.start(QStringLiteral(VKT_RESTORE_HOST), {live, folders[0], folders[1]});
        QVERIFY(host.waitForStarted());
        // Once it has restored at least once, kill it at a random moment.
        while (!host.readAllStandardOutput().contains("RESTORED") && host.state() == QProcess::Running)
            host.waitForReadyRead(100);
        QVERIFY2(host.state() == QProcess::Running, host.readAllStandardError().constData());
        QTest::qSleep(int(QRandomGenerator::global()->bounded(300)));
        host.kill();
        host.waitForFinished();

        int count = 0;
        QString error;
        const QString marker = BackupIn(live, &count, &error);
        QVERIFY2(!marker.isEmpty(), qPrintable(error));
        const int k = markers[0] == marker ? 0 : 1;
        QCOMPARE(marker, markers[k]);
        QCOMPARE(count, rows[k]);
        ++seen[k];
        // The copies of a restore cut short are cleared by the next one.
        const QStringList leftover = QDir(data.Path()).entryList({QStringLiteral("VKT.db.restore-*")}, QDir::Files);
        QVERIFY2(leftover.size() <= 2, qPrintable(leftover.join(QLatin1Char(' '))));
    }
    qInfo("after %d kills: backup A %d times, backup B %d times", kills, seen[0], seen[1]);
}

void TestRestoreCrash::killedAtStep_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("inUse");  // the backup the database holds afterwards
    QTest::addColumn<bool>("keepStays"); // the "before-restore" name is there after the start
    QTest::newRow("after the keep, before the swap") << int(RestoreStep::Swap) << QStringLiteral("A") << false;
    QTest::newRow("after the swap") << int(RestoreStep::Reconnect) << QStringLiteral("B") << true;
}

// A restore keeps the database in use under a second name (a hard link)
// before the checked copy is renamed over it.  Killed between the two, the
// old database stays in use, and that second name would be the live file:
// the start removes it, only that name, and the database is whole with its
// rows.  Killed after the swap, the kept name is the replaced database, a
// file of its own: it stays.
void TestRestoreCrash::killedAtStep()
{
    QFETCH(int, step);
    QFETCH(QString, inUse);
    QFETCH(bool, keepStays);
    const QHash<QString, int> rows = {{QStringLiteral("A"), 300}, {QStringLiteral("B"), 500}};
    test::TempDataFolder data;
    QTemporaryDir backups;
    const QString folders[2] = {QDir(backups.path()).filePath(QStringLiteral("a")),
                                QDir(backups.path()).filePath(QStringLiteral("b"))};
    QVERIFY(MakeBackup(folders[0], QStringLiteral("A"), rows[QStringLiteral("A")]));
    QVERIFY(MakeBackup(folders[1], QStringLiteral("B"), rows[QStringLiteral("B")]));
    const QString live = data.File(QStringLiteral("VKT.db"));
    QVERIFY(QFile::copy(QDir(folders[0]).filePath(QStringLiteral("VKT.db")), live));

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VKT_HOST_KILL_AT_STEP"), QString::number(step));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(VKT_RESTORE_HOST), {live, folders[1]});
    QVERIFY(host.waitForStarted());
    QVERIFY(host.waitForFinished(60000));
    QVERIFY2(host.exitStatus() == QProcess::CrashExit, host.readAllStandardError().constData());

    const QDir dir(data.Path());
    const QStringList keeps = dir.entryList({QStringLiteral("VKT.db.before-restore-*")}, QDir::Files);
    QCOMPARE(keeps.size(), 1);
    const QString keep = dir.filePath(keeps.first());
    QCOMPARE(SameFile(keep, live), !keepStays);

    const QStringList removed = RemoveRestoreLeftovers(data.Path());
    QCOMPARE(removed.contains(keeps.first()), !keepStays);
    QCOMPARE(QFile::exists(keep), keepStays);
    QStringList expected = {QStringLiteral("VKT.db")};
    if (keepStays)
        expected << keeps.first();
    QCOMPARE(dir.entryList({QStringLiteral("VKT.db*")}, QDir::Files | QDir::Hidden, QDir::Name), expected);

    int count = 0;
    QString error;
    QCOMPARE(BackupIn(live, &count, &error), inUse);
    QCOMPARE(count, rows[inUse]);
    if (keepStays) {
        QCOMPARE(BackupIn(keep, &count, &error), QStringLiteral("A"));
        QCOMPARE(count, rows[QStringLiteral("A")]);
    }
}

QTEST_GUILESS_MAIN(TestRestoreCrash)
#include "test_restore_crash.moc"
