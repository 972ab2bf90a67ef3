// The program's close at its end after a backup and a restore ran in the
// session, on the database file: the lists' kept read connections (on the
// file before the restore and on the restored one) and the program's own
// connection are closed, the log is merged, and VKT.db alone holds every
// write, the ones after the restore included.  Its own program: the close
// ends the read connections of the process for good.
#include "core/login.h"
#include "core/session.h"
#include "db/background_reader.h"
#include "db/read_connections.h"
#include "db/schema.h"
#include "reports/database_maintenance.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace vkt;

namespace {

const QString kPassword = QStringLiteral("604827");

// The rows a list reads beside the event loop, on a kept read connection.
int RowsBeside(const DbConnectParams &p, const QString &sql)
{
    int rows = 0;
    const bool ok = ReadEveryRow(p, {sql, {}}, [&](const QSqlQuery &) {
        ++rows;
        return true;
    });
    return ok ? rows : -1;
}

QStringList Barcodes(const QString &file)
{
    QStringList out;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("alone"));
        d.setDatabaseName(file);
        d.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery q(d);
        if (d.open() && q.exec(QStringLiteral("SELECT 条码 FROM RK ORDER BY 条码")))
            while (q.next())
                out << q.value(0).toString();
        else
            out << QStringLiteral("error: ") + d.lastError().text() + q.lastError().text();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("alone"));
    return out;
}

} // namespace

class ExitAfterMaintenanceTest : public QObject
{
    Q_OBJECT
  private slots:
    void logMergedAfterBackupAndRestore();
};

void ExitAfterMaintenanceTest::logMergedAfterBackupAndRestore()
{
    test::TempDataFolder folder;
    folder.WriteSettings(QStringLiteral("[Sys]\nSuperInitPassword=%1\n").arg(kPassword));
    {
        DbGateway fresh;
        DbConnectParams p;
        p.file = folder.File(QStringLiteral("VKT.db"));
        QVERIFY(fresh.Open(p));
        QVERIFY(CreateFreshSchema(fresh, kPassword));
    }
    LoginSession session;
    InitSession(session);
    QCOMPARE(RunLogin(session, QStringLiteral("01"), kPassword).outcome, LoginOutcome::LoggedIn);
    session.LoggedIn = true;
    const DbConnectParams p = session.Db().Params();
    const QString db = p.file;
    QCOMPARE(QFileInfo(db).fileName(), QStringLiteral("VKT.db"));
    auto line = [&](const QString &barcode) {
        return session.Db()
            .Exec(QStringLiteral("INSERT INTO RK (条码, 入库数量, 入库仓库, 入库单据, 编码) VALUES (?, 1, 'CK001', 'DH1', 'X')"),
                  {barcode})
            .Ok();
    };

    QVERIFY(line(QStringLiteral("A1")));
    QTemporaryDir backups;
    MaintenanceResult r = BackupDatabase(p, backups.path());
    QVERIFY2(r.ok, qPrintable(r.reason));
    QVERIFY(line(QStringLiteral("A2")));
    QCOMPARE(RowsBeside(p, QStringLiteral("SELECT * FROM RK")), 2);
    RestoreCandidate candidate;
    r = PrepareRestore(p, backups.path(), &candidate);
    QVERIFY2(r.ok, qPrintable(r.reason));
    r = ApplyRestore(session, candidate);
    QVERIFY2(r.ok, qPrintable(r.reason));
    // The restored file in use: written to, and read beside.
    QVERIFY(line(QStringLiteral("B1")));
    QVERIFY(line(QStringLiteral("B2")));
    QCOMPARE(RowsBeside(p, QStringLiteral("SELECT * FROM RK")), 3);
    QVERIFY(OpenReadConnections() > 0);
    QVERIFY(QFile::exists(db + QStringLiteral("-wal")));

    QCOMPARE(session.CloseForExit(), QString());
    QCOMPARE(OpenReadConnections(), 0);
    QVERIFY(!session.Db().IsOpen());
    QVERIFY(!QFile::exists(db + QStringLiteral("-wal")));
    QVERIFY(!QFile::exists(db + QStringLiteral("-shm")));
    // A list's read asked after the close opens nothing.
    QCOMPARE(RowsBeside(p, QStringLiteral("SELECT * FROM RK")), -1);
    QVERIFY(!QFile::exists(db + QStringLiteral("-wal")));

    QTemporaryDir elsewhere;
    const QString copy = QDir(elsewhere.path()).filePath(QStringLiteral("VKT.db"));
    QVERIFY(QFile::copy(db, copy));
    QCOMPARE(Barcodes(copy), (QStringList{QStringLiteral("A1"), QStringLiteral("B1"), QStringLiteral("B2")}));
}

QTEST_MAIN(ExitAfterMaintenanceTest)
#include "test_exit_after_maintenance.moc"
