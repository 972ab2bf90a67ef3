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
#include <functional>
#include <sys/stat.h>

class DataFileModesTest : public QObject {
    Q_OBJECT
private slots:
    void secretsGoToTheOwnerAlone();
};

namespace {
int Mode(const QString &path) { return vkt::test::FileMode(path); }

// Opens the database of the folder on a connection of its own, runs the
// statements and, while it is still open, runs more and gives the modes of
// the files as "name 0600" lines.
QStringList ModesWhileOpen(const QDir &d, const QString &database, const QStringList &statements,
                           const QStringList &files, const std::function<void()> &more = {})
{
    static int connections = 0;
    const QString name = QStringLiteral("modes%1").arg(++connections);
    QStringList modes;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(d.filePath(database));
        if (!db.open())
            return {QStringLiteral("cannot open ") + database};
        QSqlQuery q(db);
        for (const QString &sql : statements)
            if (!q.exec(sql))
                return {QStringLiteral("failed: ") + sql};
        for (const QString &file : files)
            modes << file + QStringLiteral(" 0") + QString::number(Mode(d.filePath(file)), 8);
        if (more)
            more();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return modes;
}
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
    QStringList protectFailures{"not run"};
    QCOMPARE(ModesWhileOpen(d, "VKT.db", {"PRAGMA journal_mode=WAL", "CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"},
                            {"VKT.db-wal", "VKT.db-shm"},
                            [&] { protectFailures = vkt::ProtectDataFiles(dir.path()); }),
             QStringList({"VKT.db-wal 0644", "VKT.db-shm 0644"}));
    QCOMPARE(protectFailures, QStringList());
    for (const char *name : {"configinfo.ini", "VKT.db", "VKT.db-wal", "VKT.db-shm"})
        if (QFile::exists(d.filePath(name)))
            QVERIFY2(Mode(d.filePath(name)) == 0600, name);
    // Files of no secret stay as they are.
    QCOMPARE(Mode(d.filePath("notes.txt")), 0644);
    // The log and index files SQLite makes afresh take the database's mode.
    QFile::remove(d.filePath("VKT.db-wal"));
    QFile::remove(d.filePath("VKT.db-shm"));
    QCOMPARE(ModesWhileOpen(d, "VKT.db", {"INSERT INTO t VALUES (2)"}, {"VKT.db-wal", "VKT.db-shm"}),
             QStringList({"VKT.db-wal 0600", "VKT.db-shm 0600"}));
    // From the program's start on, whatever it makes is its user's alone.
    vkt::KeepNewFilesPrivate();
    QCOMPARE(ModesWhileOpen(d, "new.db", {"PRAGMA journal_mode=WAL", "CREATE TABLE t (x)"}, {"new.db", "new.db-wal"}),
             QStringList({"new.db 0600", "new.db-wal 0600"}));
    ::umask(oldMask);
}

QTEST_GUILESS_MAIN(DataFileModesTest)
#include "test_data_file_modes.moc"
