// The data folder's secrets: the settings file (with the database password)
// kept 0644 when the program never rewrote it, and the database and its log
// files followed the umask.
#include "core/startup.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

class DataFileModesTest : public QObject {
    Q_OBJECT
private slots:
    void secretsGoToTheOwnerAlone();
};

namespace {
int Mode(const QString &path) { return vkt::test::FileMode(path); }
} // namespace

void DataFileModesTest::secretsGoToTheOwnerAlone()
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    const mode_t oldMask = ::umask(022);
    {
        QFile ini(d.filePath("configinfo.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Sys]\nDbKind=DB_MSSQL\n密码=secret\n");
    }
    QFile(d.filePath("notes.txt")).open(QIODevice::WriteOnly);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "modes");
        db.setDatabaseName(d.filePath("VKT.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("PRAGMA journal_mode=WAL"));
        QVERIFY(q.exec("CREATE TABLE t (x)"));
        QVERIFY(q.exec("INSERT INTO t VALUES (1)"));
        QCOMPARE(Mode(d.filePath("VKT.db-wal")), 0644);
        QCOMPARE(Mode(d.filePath("VKT.db-shm")), 0644);
        QCOMPARE(vkt::ProtectDataFiles(dir.path()), QStringList());
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("modes");
    for (const char *name : {"configinfo.ini", "VKT.db", "VKT.db-wal", "VKT.db-shm"})
        if (QFile::exists(d.filePath(name)))
            QVERIFY2(Mode(d.filePath(name)) == 0600, name);
    // Files of no secret stay as they are.
    QCOMPARE(Mode(d.filePath("notes.txt")), 0644);
    // The log and index files SQLite makes afresh take the database's mode.
    QFile::remove(d.filePath("VKT.db-wal"));
    QFile::remove(d.filePath("VKT.db-shm"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "modes2");
        db.setDatabaseName(d.filePath("VKT.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("INSERT INTO t VALUES (2)"));
        QCOMPARE(Mode(d.filePath("VKT.db-wal")), 0600);
        QCOMPARE(Mode(d.filePath("VKT.db-shm")), 0600);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("modes2");
    // From the program's start on, whatever it makes is its user's alone.
    vkt::KeepNewFilesPrivate();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "modes3");
        db.setDatabaseName(d.filePath("new.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("PRAGMA journal_mode=WAL"));
        QVERIFY(q.exec("CREATE TABLE t (x)"));
        QCOMPARE(Mode(d.filePath("new.db")), 0600);
        QCOMPARE(Mode(d.filePath("new.db-wal")), 0600);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("modes3");
    ::umask(oldMask);
}

QTEST_GUILESS_MAIN(DataFileModesTest)
#include "test_data_file_modes.moc"
