// Kills a program that restores the database over and over (vkt_restore_host,
// tests only) with SIGKILL at random moments, and checks each time that the
// database file opens, passes integrity_check and is one of the two backups
// whole.  VKT_CRASH_KILLS sets the number of kills (20).
#include "db/gateway.h"
#include "db/schema.h"
#include "reports/database_maintenance.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

using namespace vkt;

class TestRestoreCrash : public QObject
{
    Q_OBJECT
  private slots:
    void killedAtRandom();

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

        DbGateway db;
        DbConnectParams p;
        p.file = live;
        QString error;
        QVERIFY2(db.Open(p, &error), qPrintable(error));
        {
            DbResult check = db.Exec(QStringLiteral("PRAGMA integrity_check"));
            QVERIFY(check.Next());
            QCOMPARE(check.Value(0).toString(), QStringLiteral("ok"));
        }
        DbResult r = db.Exec(QStringLiteral("SELECT 名称, COUNT(*) FROM JBZL GROUP BY 名称"));
        QVERIFY(r.Ok());
        QVERIFY(r.Next());
        const QString marker = r.Value(0).toString();
        const int count = r.Value(1).toInt();
        QVERIFY2(!r.Next(), "rows of both backups in one database");
        const int k = markers[0] == marker ? 0 : 1;
        QCOMPARE(marker, markers[k]);
        QCOMPARE(count, rows[k]);
        ++seen[k];
        r = DbResult();
        db.Close();
        // The copies of a restore cut short are cleared by the next one.
        const QStringList leftover = QDir(data.Path()).entryList({QStringLiteral("VKT.db.restore-*")}, QDir::Files);
        QVERIFY2(leftover.size() <= 2, qPrintable(leftover.join(QLatin1Char(' '))));
    }
    qInfo("after %d kills: backup A %d times, backup B %d times", kills, seen[0], seen[1]);
}

QTEST_GUILESS_MAIN(TestRestoreCrash)
#include "test_restore_crash.moc"
