// Database maintenance without the window, on both kinds: clearing, backup
// and restore, and what each leaves behind when it fails.
#include "commit_cut_proxy.h"
#include "copy_write_gate.h"
#include "core/commit_failure_text.h"
#include "core/connection_monitor.h"
#include "core/login.h"
#include "core/session.h"
#include "db/background_reader.h"
#include "db/beside_wait.h"
#include "db/password_hash.h"
#include "db/schema.h"
#include "documents/document_posting.h"
#include "reports/database_maintenance.h"
#include "test_support.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace vkt;

using test::FileMode;

namespace
{

const QString kInitPassword = QStringLiteral("Init-99");

// Stands in for the terminal server: counts the stops and restarts.
struct FakeServer : TerminalListener {
    int stops = 0;
    int restarts = 0;
    bool listening = true;
    void StopListening() override
    {
        ++stops;
        listening = false;
    }
    void RestartListening() override
    {
        ++restarts;
        listening = true;
    }
};

// A logged-in session of "01" over a database of the kind, in a data folder
// of its own.
struct Fixture {
    explicit Fixture(DbKind k) : kind(k) {}

    int port = 0; // PostgreSQL: where the session connects (a relay), 0 the server itself

    bool Setup(QString *error)
    {
        static int counter = 0;
        if (kind == DbKind::Access) {
            DbGateway db;
            DbConnectParams p;
            p.file = folder.File(QStringLiteral("VKT.db"));
            if (!db.Open(p, error) || !CreateFreshSchema(db, kInitPassword, error))
                return false;
        } else {
            database = QStringLiteral("m%1_%2").arg(getpid()).arg(++counter);
            if (!test::SharedPgServer().CreateDatabase(database)) {
                *error = test::SharedPgServer().Error();
                return false;
            }
            settings = QStringLiteral(
                           "DbKind=DB_MSSQL\n服务器名称=127.0.0.1:%1\n数据库名称=%2\n登录名=postgres\n密码=secret\n")
                           .arg(port ? port : test::SharedPgServer().Port())
                           .arg(database);
        }
        // A new server database gets its tables and "01" at the first login.
        SetSuperPassword(kInitPassword);
        session = std::make_unique<LoginSession>();
        InitSession(*session);
        const LoginResult r = RunLogin(*session, QStringLiteral("01"), kInitPassword);
        if (r.outcome != LoginOutcome::LoggedIn) {
            *error = r.warning;
            return false;
        }
        session->LoggedIn = true;
        session->Monitor().SetListener(&server);
        return true;
    }

    void SetSuperPassword(const QString &password)
    {
        folder.WriteSettings(QStringLiteral("[Sys]\nSuperInitPassword=%1\n").arg(password) + settings);
    }

    ~Fixture()
    {
        if (session)
            session->Monitor().SetListener(nullptr);
        session.reset();
        if (kind == DbKind::Mssql && !database.isEmpty())
            for (const QString &db : Databases())
                DropDb(db);
    }

    DbGateway &Db() { return session->Db(); }

    bool Exec(const QString &sql, const QVariantList &values = {}) { return Db().Exec(sql, values).Ok(); }

    int Count(const QString &table)
    {
        DbResult r = Db().Exec(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        return r.Ok() && r.Next() ? r.Value(0).toInt() : -1;
    }

    // One row in every table the clearing knows, and a second employee.
    bool Fill(const QString &tag = QStringLiteral("A"))
    {
        const QVariantList v{tag};
        return Exec(QStringLiteral("INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES (?, '电视', 10, 20)"), v) &&
               Exec(QStringLiteral(
                        "INSERT INTO RK (条码, 入库数量, 入库仓库, 入库单据, 编码) VALUES (?, 2, 'CK001', 'DH1', 'X')"),
                    v) &&
               Exec(QStringLiteral("INSERT INTO CK (条码, 出库数量, 出库仓库, 出库单据, 售价, 编码) VALUES (?, 1, "
                                   "'CK001', 'DH2', 20, 'X')"),
                    v) &&
               Exec(
                   QStringLiteral("INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES (?, 2, 1, 'CK001', 1)"),
                   v) &&
               Exec(QStringLiteral(
                        "INSERT INTO PD (条码, 盘点库存, 仓库, 单号, 编码) VALUES (?, 3, 'CK001', 'DH3', 'X')"),
                    v) &&
               Exec(QStringLiteral("INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES (?, 3, 'CK001')"), v) &&
               Exec(QStringLiteral("INSERT INTO YK (条码, 数量, 移库单号, 原仓库, 目的仓库, 编码) VALUES (?, 1, 'DH4', "
                                   "'CK001', 'CK002', 'X')"),
                    v) &&
               Exec(QStringLiteral("INSERT INTO YD (条码, 应扫数量, 已扫数量, 单据) VALUES (?, 5, 1, 'DD1')"), v) &&
               Exec(QStringLiteral("INSERT INTO YG (员工编号, 员工姓名, 密码) VALUES (?, '王五', 'x')"),
                    {QStringLiteral("07") + tag}) &&
               Exec(QStringLiteral("INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润) VALUES (?, 10, 20, 10)"), v) &&
               Exec(QStringLiteral("INSERT INTO KH (客户编号, 联系人) VALUES (?, '李四')"), v);
    }

    // Every row of every table, as text, sorted: two snapshots are equal when
    // the databases hold the same rows.
    QStringList Snapshot()
    {
        QStringList rows;
        for (const TableDef &t : SchemaTables()) {
            DbResult r = Db().Exec(QStringLiteral("SELECT * FROM ") + t.name);
            if (!r.Ok()) {
                rows << t.name + QStringLiteral(": ") + r.errorText;
                continue;
            }
            while (r.Next()) {
                QStringList cells;
                for (int i = 0; i < r.query.record().count(); ++i)
                    cells << r.Value(i).toString();
                rows << t.name + QLatin1Char('|') + cells.join(QLatin1Char('|'));
            }
        }
        rows.sort();
        return rows;
    }

    QStringList Databases()
    {
        QStringList names;
        DbGateway admin;
        DbConnectParams p = test::SharedPgServer().Params(QStringLiteral("postgres"));
        if (!admin.Open(p))
            return names;
        DbResult r = admin.Exec(QStringLiteral("SELECT datname FROM pg_database WHERE datname LIKE ?"),
                                {database + QLatin1Char('%')});
        while (r.Next())
            names << r.Value(0).toString();
        return names;
    }

    void DropDb(const QString &name)
    {
        DbGateway admin;
        if (admin.Open(test::SharedPgServer().Params(QStringLiteral("postgres"))))
            admin.Exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name));
    }

    // What lies beside the database: the file, its log, rollback copies.
    QStringList DataFiles() { return QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    QString BackupName() { return BackupFileName(Db().Params()); }

    // KC's rows as a list counts them beside the event loop, on a read
    // connection kept open afterwards; -1 when the read failed.
    int KcRowsBeside()
    {
        int rows = 0;
        const bool ok = ReadEveryRow(Db().Params(), {QStringLiteral("SELECT * FROM KC"), {}}, [&](const QSqlQuery &) {
            ++rows;
            return true;
        });
        return ok ? rows : -1;
    }

    MaintenanceResult Restore(const QString &from, const RestoreStepHook &hook = {})
    {
        RestoreCandidate c;
        MaintenanceResult r = PrepareRestore(Db().Params(), from, &c);
        if (!r.ok)
            return r;
        return ApplyRestore(*session, c, hook);
    }

    DbKind kind;
    QString settings; // the connection keys
    test::TempDataFolder folder;
    QString database;
    std::unique_ptr<LoginSession> session;
    FakeServer server;
};

// A custom-format dump made straight with pg_dump, whatever it holds.
bool PgDump(const DbConnectParams &p, const QString &file)
{
    QProcess dump;
    dump.start(PgTool(QStringLiteral("pg_dump")),
               {QStringLiteral("-Fc"), QStringLiteral("-h"), p.host, QStringLiteral("-p"), QString::number(p.port),
                QStringLiteral("-U"), p.user, QStringLiteral("-f"), file, p.database});
    return dump.waitForFinished(60000) && dump.exitStatus() == QProcess::NormalExit && dump.exitCode() == 0;
}

} // namespace

class TestDatabaseMaintenance : public QObject
{
    Q_OBJECT
  private slots:
    void clearEachBox_data();
    void clearEachBox();
    void clearNothing_data();
    void clearNothing();
    void clearFailsMidway_data();
    void clearFailsMidway();
    void backupAndRestore_data();
    void backupAndRestore();
    void backupWhileWriting_data();
    void backupWhileWriting();
    void restoreRefused_data();
    void restoreRefused();
    void restoreFailsAtStep_data();
    void restoreFailsAtStep();
    void restoreCannotReopenTheOld_data();
    void restoreCannotReopenTheOld();
    void serverRestoreWithOtherConnection_data();
    void serverRestoreWithOtherConnection();
    void backupFailures_data();
    void backupFailures();
    void restoreDuringADesktopJob_data();
    void restoreDuringADesktopJob();
    void clearBesideAnOpenUpload_data();
    void clearBesideAnOpenUpload();
    void clearWhoseCommitAnswerIsLost_data();
    void clearWhoseCommitAnswerIsLost();
    void backupRemovesWhatAKilledBackupLeft_data();
    void backupRemovesWhatAKilledBackupLeft();
    void startRemovesWhatAKilledRestoreLeft();
    void stoppedMidCopy_data();
    void stoppedMidCopy();
    void stoppedRestoreDropsItsDatabase();
};

#define SETUP(f)                                                                                                       \
    Fixture f{DbKind(kind)};                                                                                           \
    {                                                                                                                  \
        QString error_;                                                                                                \
        QVERIFY2(f.Setup(&error_), qPrintable(error_));                                                                \
    }

void TestDatabaseMaintenance::clearEachBox_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("box");
    for (const ClearBox &b : ClearBoxes())
        test::KindRows(b.name + QLatin1Char(' ') + b.caption, b.name);
}

// Each box empties just its tables, in one go, and resets their keys on the
// embedded kind; "员工表" leaves only "01" with the initial password.
void TestDatabaseMaintenance::clearEachBox()
{
    QFETCH(int, kind);
    QFETCH(QString, box);
    SETUP(f);
    QVERIFY(f.Fill());
    QVERIFY(f.Fill(QStringLiteral("B")));
    const ClearBox *b = FindClearBox(box);
    QVERIFY(b);
    QStringList all = BaseTables();
    all << QStringLiteral("KH");
    QHash<QString, int> before;
    for (const QString &t : all)
        before[t] = f.Count(t);
    // A grid showing a table that is cleared shows it empty afterwards.
    const QString shown = b->tables.first();
    QVERIFY(f.session->OpenQuery(f.session->RK_ADOQuery, QStringLiteral("SELECT * FROM ") + shown));
    QVERIFY(f.session->RK_ADOQuery->rowCount() > 0);

    // The account comes back with the password configured now.
    f.SetSuperPassword(QStringLiteral("Init-77"));
    const MaintenanceResult r = ClearTables(*f.session, {box}, ConfiguredSuperPassword());
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(r.message, QStringLiteral("清空完成"));

    for (const QString &t : all) {
        if (!b->tables.contains(t))
            QCOMPARE(f.Count(t), before[t]);
        else if (t != QLatin1String("YG"))
            QCOMPARE(f.Count(t), 0);
    }
    QCOMPARE(f.session->RK_ADOQuery->rowCount(), f.Count(shown));
    if (box == QLatin1String("CheckBox8")) {
        DbResult yg = f.Db().Exec(QStringLiteral("SELECT 员工编号, 员工姓名, 密码 FROM YG"));
        QVERIFY(yg.Next());
        QCOMPARE(yg.Text(QStringLiteral("员工编号")), QStringLiteral("01"));
        QVERIFY(yg.Text(QStringLiteral("员工姓名")).isEmpty());
        QVERIFY(VerifyPassword(QStringLiteral("Init-77"), yg.Text(QStringLiteral("密码"))));
        QVERIFY(!yg.Next());
        yg = DbResult();
        LoginSession again;
        InitSession(again);
        QCOMPARE(RunLogin(again, QStringLiteral("01"), QStringLiteral("Init-77")).outcome, LoginOutcome::LoggedIn);
    }
    // The counters start again at 1 on the embedded kind.
    if (DbKind(kind) == DbKind::Access) {
        for (const QString &t : b->counterResets) {
            QVERIFY(f.Exec(QStringLiteral("INSERT INTO %1 (条码) VALUES ('N')").arg(t)));
            DbResult k = f.Db().Exec(QStringLiteral("SELECT 编号 FROM %1 WHERE 条码 = 'N'").arg(t));
            QVERIFY(k.Next());
            QCOMPARE(k.Value(0).toInt(), 1);
        }
    }
}

void TestDatabaseMaintenance::clearNothing_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows(QStringLiteral("none"));
}

void TestDatabaseMaintenance::clearNothing()
{
    QFETCH(int, kind);
    SETUP(f);
    QVERIFY(f.Fill());
    const QStringList before = f.Snapshot();
    const MaintenanceResult r = ClearTables(*f.session, {}, ConfiguredSuperPassword());
    QVERIFY(r.ok);
    QCOMPARE(r.message, QStringLiteral("清空完成"));
    QCOMPARE(f.Snapshot(), before);
}

void TestDatabaseMaintenance::clearFailsMidway_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows(QStringLiteral("XSTJ missing"));
}

// A table that cannot be emptied after others were: nothing is cleared.
void TestDatabaseMaintenance::clearFailsMidway()
{
    QFETCH(int, kind);
    SETUP(f);
    QVERIFY(f.Fill());
    QVERIFY(f.session->OpenQuery(f.session->RK_ADOQuery, QStringLiteral("SELECT * FROM RK")));
    QVERIFY(f.Exec(QStringLiteral("DROP TABLE XSTJ")));
    const QStringList before = f.Snapshot();
    const MaintenanceResult r = ClearTables(*f.session,
                                            {QStringLiteral("CheckBox2"), QStringLiteral("CheckBox8"),
                                             QStringLiteral("CheckBox9"), QStringLiteral("CheckBox11")},
                                            ConfiguredSuperPassword());
    QVERIFY(!r.ok);
    QCOMPARE(r.message, QStringLiteral("清空失败"));
    QVERIFY(!r.reason.isEmpty());
    QCOMPARE(f.Snapshot(), before);
    QCOMPARE(f.Count(QStringLiteral("RK")), 1);
    QCOMPARE(f.session->RK_ADOQuery->rowCount(), 1);
}

void TestDatabaseMaintenance::backupAndRestore_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows(QStringLiteral("round trip"));
}

// Back up, change and delete rows, restore: every table holds the backup's
// rows, "01" logs in, the terminal server stopped and listens again, and the
// database as it was before the restore is kept.
void TestDatabaseMaintenance::backupAndRestore()
{
    QFETCH(int, kind);
    SETUP(f);
    QVERIFY(f.Fill());
    QTemporaryDir backups;
    // An older backup in the folder is replaced.
    QFile old(QDir(backups.path()).filePath(f.BackupName()));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older backup");
    old.close();
    if (DbKind(kind) == DbKind::Access) {
        QFile staleLog(QDir(backups.path()).filePath(f.BackupName() + QStringLiteral("-wal")));
        QVERIFY(staleLog.open(QIODevice::WriteOnly));
        staleLog.write(QByteArray(4096, 'x'));
    }
    // The copies hold the data and the password hashes: the owner's alone when written.
    const mode_t oldMask = ::umask(022);
    const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
    MaintenanceResult r = BackupDatabase(f.Db().Params(), backups.path());
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(r.message, QStringLiteral("备份成功"));
    QCOMPARE(QDir(backups.path()).entryList(QDir::Files | QDir::Hidden), QStringList{f.BackupName()});
    if (DbKind(kind) == DbKind::Access)
        QCOMPARE(FileMode(QDir(backups.path()).filePath(f.BackupName())), 0600);
    const QStringList backedUp = f.Snapshot();

    QVERIFY(f.Exec(QStringLiteral("UPDATE KC SET 库存 = 99")));
    QVERIFY(f.Exec(QStringLiteral("DELETE FROM RK")));
    QVERIFY(f.Exec(QStringLiteral("DELETE FROM YG WHERE 员工编号 = '07A'")));
    QVERIFY(f.Fill(QStringLiteral("C")));
    const QStringList changed = f.Snapshot();
    QVERIFY(changed != backedUp);
    QVERIFY(f.session->OpenQuery(f.session->KC_ADOQuery, QStringLiteral("SELECT * FROM KC")));
    QCOMPARE(f.session->KC_ADOQuery->rowCount(), 2);
    QCOMPARE(f.KcRowsBeside(), 2);

    r = f.Restore(backups.path());
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(r.message, QStringLiteral("恢复成功"));
    QCOMPARE(f.Snapshot(), backedUp);
    QCOMPARE(f.KcRowsBeside(), 1);
    if (DbKind(kind) == DbKind::Access)
        for (const char *name : {"VKT.db", "VKT.db-wal", "VKT.db-shm"})
            QVERIFY2(!QFile::exists(f.folder.File(QLatin1String(name))) || FileMode(f.folder.File(QLatin1String(name))) == 0600,
                     name);
    QCOMPARE(f.server.stops, 1);
    QCOMPARE(f.server.restarts, 1);
    QCOMPARE(f.session->DbConnected, 1);
    // The grids show the restored rows.
    QCOMPARE(f.session->KC_ADOQuery->rowCount(), 1);
    QCOMPARE(f.session->KC_ADOQuery->Select().contains(QStringLiteral("KC")), true);

    {
        LoginSession again;
        InitSession(again);
        QCOMPARE(RunLogin(again, QStringLiteral("01"), kInitPassword).outcome, LoginOutcome::LoggedIn);
    }

    // The database before the restore is kept, under the name the message gives.
    const QString kept = r.reason.section(QLatin1Char(' '), -1);
    QVERIFY(!kept.isEmpty());
    if (DbKind(kind) == DbKind::Access) {
        QVERIFY2(QFile::exists(f.folder.File(kept)), qPrintable(kept));
        DbGateway rollback;
        DbConnectParams p;
        p.file = f.folder.File(kept);
        QVERIFY(rollback.Open(p));
        DbResult n = rollback.Exec(QStringLiteral("SELECT COUNT(*) FROM KC"));
        QVERIFY(n.Next());
        QCOMPARE(n.Value(0).toInt(), 2);
        // No copy or log left beside the database but the rollback copy.
        QStringList files = f.DataFiles();
        files.removeIf([&](const QString &name) { return name.startsWith(kept); });
        files.removeAll(QStringLiteral("configinfo.ini"));
        for (const QString &name : files)
            QVERIFY2(name == QLatin1String("VKT.db") || name == QLatin1String("VKT.db-wal") ||
                         name == QLatin1String("VKT.db-shm"),
                     qPrintable(name));
    } else {
        QVERIFY2(f.Databases().contains(kept), qPrintable(f.Databases().join(QLatin1Char(' '))));
        QCOMPARE(f.Databases().size(), 2);
    }
    // And a second restore of the same backup works too.
    QVERIFY(f.Exec(QStringLiteral("DELETE FROM JBZL")));
    r = f.Restore(backups.path());
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(f.Snapshot(), backedUp);
}

void TestDatabaseMaintenance::backupWhileWriting_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows(QStringLiteral("uploads"));
}

// A backup taken while terminal lines are posted is one moment of the database:
// restored, every product's stock equals the sum of its lines.
void TestDatabaseMaintenance::backupWhileWriting()
{
    QFETCH(int, kind);
    SETUP(f);
    {
        DbTransaction tx(f.Db());
        for (int i = 0; i < 20000; ++i)
            QVERIFY(f.Exec(QStringLiteral("INSERT INTO JBZL (条码, 名称, 备注一) VALUES (?, '填充', ?)"),
                           {QStringLiteral("F%1").arg(i), QString(200, QLatin1Char('z'))}));
        QVERIFY(tx.Commit());
    }
    // Lines posted as a terminal's upload posts them, stock and all.
    auto post = [&](int i) {
        InboundLine line;
        line.barcode = line.productCode = QStringLiteral("P");
        line.quantityText = QString::number(i % 7 + 1);
        line.time = QStringLiteral("2026-12-12 10:00:00");
        line.warehouse = QStringLiteral("CK001");
        line.document = QStringLiteral("DH1");
        line.employee = QStringLiteral("01");
        return PostInboundLine(f.Db(), &f.session->Log(), line, InboundOptions()).ok;
    };
    QTemporaryDir backups;
    MaintenanceResult r;
    const DbConnectParams params = f.Db().Params();
    QThread *worker = QThread::create([&]() { r = BackupDatabase(params, backups.path()); });
    int during = 0, i = 0;
    QVERIFY(post(i++));
    worker->start();
    while (!worker->isFinished()) {
        QVERIFY(post(i++));
        ++during;
    }
    worker->wait();
    delete worker;
    QVERIFY2(r.ok, qPrintable(r.reason));
    qInfo("%d lines posted while the backup ran", during);
    QVERIFY(during > 0);

    r = f.Restore(backups.path());
    QVERIFY2(r.ok, qPrintable(r.reason));
    DbResult sum = f.Db().Exec(QStringLiteral("SELECT COUNT(*), SUM(入库数量) FROM RK WHERE 条码 = 'P'"));
    QVERIFY(sum.Next());
    const int lines = sum.Value(0).toInt();
    const double total = sum.Value(1).toDouble();
    sum = DbResult();
    DbResult kc = f.Db().Exec(QStringLiteral("SELECT 入库数量, 库存 FROM KC WHERE 条码 = 'P'"));
    QVERIFY(kc.Next());
    QVERIFY(lines >= 1);
    QCOMPARE(kc.Value(0).toDouble(), total);
    QCOMPARE(kc.Value(1).toDouble(), total);
    QCOMPARE(f.Count(QStringLiteral("JBZL")), 20000);
}

void TestDatabaseMaintenance::restoreRefused_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("what");
    for (const char *what : {"no backup", "garbage", "truncated", "other kind", "other schema"})
        test::KindRows(QString::fromLatin1(what), QString::fromLatin1(what));
}

// A backup that is missing, damaged, of the other kind or of another schema
// is refused before anything changes: the database stays as it is, open.
void TestDatabaseMaintenance::restoreRefused()
{
    QFETCH(int, kind);
    QFETCH(QString, what);
    SETUP(f);
    QVERIFY(f.Fill());
    QTemporaryDir backups;
    const QString target = QDir(backups.path()).filePath(f.BackupName());
    if (what == QLatin1String("garbage")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, '\x5a'));
    } else if (what == QLatin1String("truncated")) {
        QVERIFY(BackupDatabase(f.Db().Params(), backups.path()).ok);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
    } else if (what == QLatin1String("other kind")) {
        // A backup of the other kind under this kind's name.
        if (DbKind(kind) == DbKind::Access) {
            if (!test::SharedPgServer().Available())
                QSKIP("no PostgreSQL");
            QVERIFY(PgDump(test::SharedPgServer().Params(QStringLiteral("postgres")), target));
        } else {
            QTemporaryDir other;
            DbConnectParams p;
            p.file = QDir(other.path()).filePath(QStringLiteral("VKT.db"));
            {
                DbGateway db;
                QVERIFY(db.Open(p));
                QVERIFY(CreateFreshSchema(db, QStringLiteral("x")));
            }
            // Into a folder of its own: a backup beside the live file is refused.
            QTemporaryDir backups;
            QVERIFY(BackupDatabase(p, backups.path()).ok);
            QVERIFY(QFile::copy(QDir(backups.path()).filePath(BackupFileName(p)), target));
        }
    } else if (what == QLatin1String("other schema")) {
        // A database of another program: one table of the same name, the rest its own.
        const QStringList statements = {QStringLiteral("CREATE TABLE RK (条码 TEXT)"),
                                        QStringLiteral("CREATE TABLE foo (x INTEGER)")};
        if (DbKind(kind) == DbKind::Access) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other_schema"));
            db.setDatabaseName(target);
            QVERIFY(db.open());
            for (const QString &sql : statements)
                QVERIFY(QSqlQuery(db).exec(sql));
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("other_schema"));
        } else {
            const QString name = f.database + QStringLiteral("_other");
            QVERIFY(test::SharedPgServer().CreateDatabase(name));
            {
                DbGateway db;
                QVERIFY(db.Open(test::SharedPgServer().Params(name)));
                for (const QString &sql : statements)
                    QVERIFY(db.Exec(sql).Ok());
            }
            QVERIFY(PgDump(test::SharedPgServer().Params(name), target));
            f.DropDb(name);
        }
    }
    const QStringList before = f.Snapshot();
    const QStringList databases = DbKind(kind) == DbKind::Mssql ? f.Databases() : QStringList();
    const MaintenanceResult r = f.Restore(backups.path());
    QVERIFY(!r.ok);
    QCOMPARE(r.message, QStringLiteral("恢复失败"));
    qInfo("%s", qPrintable(r.reason));
    QVERIFY(!r.reason.isEmpty());
    QVERIFY(f.Db().IsOpen());
    QCOMPARE(f.Snapshot(), before);
    QCOMPARE(f.server.stops, 0);
    if (DbKind(kind) == DbKind::Access) {
        for (const QString &name : f.DataFiles())
            QVERIFY2(!name.contains(QLatin1String(".restore-")), qPrintable(name));
    } else {
        QCOMPARE(f.Databases(), databases);
    }
}

void TestDatabaseMaintenance::restoreFailsAtStep_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("step");
    const QList<QPair<const char *, RestoreStep>> steps = {{"check users", RestoreStep::CheckUsers},
                                                           {"stop server", RestoreStep::StopServer},
                                                           {"carry conversation", RestoreStep::CarryConversation},
                                                           {"keep rollback", RestoreStep::KeepRollback},
                                                           {"swap", RestoreStep::Swap},
                                                           {"reconnect", RestoreStep::Reconnect},
                                                           {"upgrade", RestoreStep::Upgrade},
                                                           {"requery", RestoreStep::Requery},
                                                           {"listen", RestoreStep::Listen}};
    for (const auto &s : steps)
        test::KindRows(QString::fromLatin1(s.first), int(s.second));
}

// A failure at any step of the swap leaves the old database in place, open,
// its grids read again and the terminal server listening.
void TestDatabaseMaintenance::restoreFailsAtStep()
{
    QFETCH(int, kind);
    QFETCH(int, step);
    SETUP(f);
    QVERIFY(f.Fill());
    QTemporaryDir backups;
    QVERIFY(BackupDatabase(f.Db().Params(), backups.path()).ok);
    QVERIFY(f.Exec(QStringLiteral("DELETE FROM KC")));
    QVERIFY(f.Fill(QStringLiteral("D")));
    QVERIFY(f.session->OpenQuery(f.session->KC_ADOQuery, QStringLiteral("SELECT * FROM KC")));
    const QStringList before = f.Snapshot();
    const QStringList databases = DbKind(kind) == DbKind::Mssql ? f.Databases() : QStringList();
    const QStringList files = f.DataFiles();
    QCOMPARE(f.KcRowsBeside(), 1);
    bool reached = false;
    int besideNew = -1;
    const MaintenanceResult r = f.Restore(backups.path(), [&](RestoreStep s) {
        if (s != RestoreStep(step))
            return true;
        reached = true;
        // Once the restored database is in place a list may read it; the
        // old one must still take its place back.
        if (s >= RestoreStep::Reconnect)
            besideNew = f.KcRowsBeside();
        return false;
    });
    if (!reached)
        QSKIP("not a step of this kind");
    QVERIFY(!r.ok);
    qInfo("%s %s", qPrintable(r.message), qPrintable(r.reason));
    QVERIFY(r.reason.contains(QStringLiteral("原数据库保持不变")));
    QVERIFY(f.Db().IsOpen());
    QCOMPARE(f.session->DbConnected, 1);
    QCOMPARE(f.Snapshot(), before);
    QCOMPARE(f.session->KC_ADOQuery->rowCount(), 1);
    if (RestoreStep(step) >= RestoreStep::Reconnect)
        QCOMPARE(besideNew, 1); // the backup's one row
    QCOMPARE(f.KcRowsBeside(), 1);
    QCOMPARE(f.server.stops, f.server.restarts);
    QVERIFY(f.server.listening);
    if (DbKind(kind) == DbKind::Mssql) {
        QCOMPARE(f.Databases(), databases);
    } else {
        QStringList now = f.DataFiles();
        QStringList was = files;
        for (QStringList *l : {&now, &was}) {
            l->removeAll(QStringLiteral("VKT.db-wal"));
            l->removeAll(QStringLiteral("VKT.db-shm"));
        }
        QCOMPARE(now, was);
    }
}

void TestDatabaseMaintenance::restoreCannotReopenTheOld_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows("the old database refuses to open");
}

// The restore failed and the old database would not open again: the program
// is without its database as on any lost connection.  The main window is
// told (ConnectionLost: its status said the server listened), the monitor
// tries again, and once the database opens the terminal server listens.
void TestDatabaseMaintenance::restoreCannotReopenTheOld()
{
    QFETCH(int, kind);
    SETUP(f);
    QVERIFY(f.Fill());
    QTemporaryDir backups;
    QVERIFY(BackupDatabase(f.Db().Params(), backups.path()).ok);
    const QString live = f.Db().Params().file;
    const QString away = live + QStringLiteral(".away");
    const QString allow = QStringLiteral("ALTER DATABASE \"%1\" ALLOW_CONNECTIONS %2").arg(f.database);
    DbGateway admin;
    if (DbKind(kind) == DbKind::Mssql)
        QVERIFY(admin.Open(test::SharedPgServer().Params(QStringLiteral("postgres"))));
    bool refusing = false;
    auto openAgain = [&] {
        if (!std::exchange(refusing, false))
            return;
        if (DbKind(kind) == DbKind::Access)
            QVERIFY(QDir().rmdir(live) && QFile::rename(away, live));
        else
            QVERIFY(admin.Exec(allow.arg(QStringLiteral("true"))).Ok());
    };
    const auto atEnd = qScopeGuard(openAgain);
    QSignalSpy lost(&f.session->Monitor(), &ConnectionMonitor::ConnectionLost);
    const MaintenanceResult r = f.Restore(backups.path(), [&](RestoreStep s) {
        if (s != RestoreStep::KeepRollback)
            return true;
        // The old database closed: it will not open again.
        if (DbKind(kind) == DbKind::Access)
            refusing = QFile::rename(live, away) && QDir().mkdir(live);
        else
            refusing = admin.Exec(allow.arg(QStringLiteral("false"))).Ok();
        return false;
    });
    QVERIFY(refusing);
    QVERIFY(!r.ok);
    QVERIFY2(r.reason.contains(QStringLiteral("原数据库未能重新打开")), qPrintable(r.reason));
    QCOMPARE(lost.count(), 1);
    QCOMPARE(f.session->DbConnected, 0);
    QVERIFY(!f.server.listening);
    QVERIFY(f.session->Monitor().TestConnect().isActive());

    openAgain();
    QSignalSpy back(&f.session->Monitor(), &ConnectionMonitor::Reconnected);
    f.session->Monitor().TestConnectTimer();
    QTRY_COMPARE_WITH_TIMEOUT(back.count(), 1, 15000);
    QCOMPARE(f.session->DbConnected, 1);
    QVERIFY(f.server.listening);
    QCOMPARE(f.Count(QStringLiteral("KC")), 1);
}

void TestDatabaseMaintenance::serverRestoreWithOtherConnection_data()
{
    QTest::addColumn<int>("leavesAfterMs");
    QTest::newRow("stays") << -1;
    QTest::newRow("leaves") << 300;
}

// The server kind cannot swap a database that others are using: refused,
// nothing changed.  A connection on its way out when the restore starts
// (closed a moment later, its server process not yet gone) does not refuse it.
void TestDatabaseMaintenance::serverRestoreWithOtherConnection()
{
    QFETCH(int, leavesAfterMs);
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL");
    const int kind = int(DbKind::Mssql);
    SETUP(f);
    QVERIFY(f.Fill());
    QTemporaryDir backups;
    QVERIFY(BackupDatabase(f.Db().Params(), backups.path()).ok);
    const QStringList backedUp = f.Snapshot();
    QVERIFY(f.Exec(QStringLiteral("DELETE FROM RK")));
    const QStringList before = f.Snapshot();
    const QStringList databases = f.Databases();

    // A second server on the same database, on a thread of its own so that
    // it can leave while the restore runs.
    QSemaphore opened, restored;
    bool otherOk = false, stillAnswers = false;
    const DbConnectParams params = f.Db().Params();
    std::unique_ptr<QThread> other(QThread::create([&] {
        DbGateway g;
        otherOk = g.Open(params) && g.Exec(QStringLiteral("SELECT 1")).Ok();
        opened.release();
        if (leavesAfterMs >= 0) {
            QThread::msleep(leavesAfterMs);
        } else {
            restored.acquire();
            stillAnswers = g.Exec(QStringLiteral("SELECT 1")).Ok();
        }
        g.Close();
    }));
    other->start();
    // Let the thread end however this test ends.
    auto join = qScopeGuard([&] {
        restored.release();
        other->wait();
    });
    opened.acquire();
    QVERIFY(otherOk);
    const MaintenanceResult r = f.Restore(backups.path());
    join.dismiss();
    restored.release();
    other->wait();

    if (leavesAfterMs >= 0) {
        QVERIFY2(r.ok, qPrintable(r.reason));
        QCOMPARE(f.Snapshot(), backedUp);
        QCOMPARE(f.server.stops, 1);
        return;
    }
    QVERIFY(!r.ok);
    QCOMPARE(r.message, QStringLiteral("恢复失败"));
    QVERIFY2(r.reason.contains(QStringLiteral("其他连接")), qPrintable(r.reason));
    QVERIFY(stillAnswers);
    QCOMPARE(f.Snapshot(), before);
    QCOMPARE(f.Databases(), databases);
    QCOMPARE(f.server.stops, 0);
}

void TestDatabaseMaintenance::backupFailures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("what");
    test::KindRows(QStringLiteral("missing folder"), QStringLiteral("missing folder"));
    test::KindRows(QStringLiteral("read-only folder"), QStringLiteral("read-only folder"));
    test::KindRows(QStringLiteral("server gone"), QStringLiteral("server gone"));
}

// "备份失败" with the reason, and no half-written file left where a good one stood.
void TestDatabaseMaintenance::backupFailures()
{
    QFETCH(int, kind);
    QFETCH(QString, what);
    SETUP(f);
    QTemporaryDir backups;
    QString folder = backups.path();
    DbConnectParams p = f.Db().Params();
    QFile good(QDir(folder).filePath(f.BackupName()));
    QVERIFY(good.open(QIODevice::WriteOnly));
    good.write("the backup of yesterday");
    good.close();
    if (what == QLatin1String("missing folder")) {
        folder = QDir(folder).filePath(QStringLiteral("nowhere"));
    } else if (what == QLatin1String("read-only folder")) {
        if (geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    } else if (DbKind(kind) == DbKind::Mssql) {
        p.port = 1; // nothing listens there
    } else {
        p.file = f.folder.File(QStringLiteral("gone/VKT.db"));
    }
    const MaintenanceResult r = BackupDatabase(p, folder);
    QFile::setPermissions(backups.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!r.ok);
    QCOMPARE(r.message, QStringLiteral("备份失败"));
    qInfo("%s", qPrintable(r.reason));
    QVERIFY(!r.reason.isEmpty());
    QVERIFY(!r.reason.contains(QStringLiteral("secret")));
    QCOMPARE(QDir(backups.path()).entryList(QDir::Files | QDir::Hidden), QStringList{f.BackupName()});
    QVERIFY(good.open(QIODevice::ReadOnly));
    QCOMPARE(good.readAll(), QByteArray("the backup of yesterday"));
}

void TestDatabaseMaintenance::restoreDuringADesktopJob_data()
{
    QTest::addColumn<int>("kind");
    for (DbKind k : test::TestKinds())
        QTest::newRow(qPrintable(DbKindName(k))) << int(k);
}

// The window applies the restore when its check of the backup ends, in
// whatever event loop runs then: inside a desktop job's wait (an import, a
// batch delete, the stock update) on a connection of the job's own.  The
// restore is refused and the line the job then posts is in the database in
// use; once the job has ended, the restore goes ahead.
void TestDatabaseMaintenance::restoreDuringADesktopJob()
{
    QFETCH(int, kind);
    SETUP(f);
    QVERIFY(f.Fill());
    QTemporaryDir backups;
    QVERIFY(BackupDatabase(f.Db().Params(), backups.path()).ok);
    // What the refusal leaves: the databases, or the files beside the live one.
    auto left = [&] {
        return DbKind(kind) == DbKind::Mssql ? f.Databases()
                                             : QFileInfo(f.Db().Params().file).absoluteDir().entryList(QDir::Files);
    };
    const QStringList before = left();
    RestoreCandidate c;
    MaintenanceResult r = PrepareRestore(f.Db().Params(), backups.path(), &c);
    QVERIFY2(r.ok, qPrintable(r.reason));

    // The window's check ends once the job has read what it checks and
    // before it writes: its handler runs in the job's wait.
    MaintenanceResult applied;
    bool restored = false;
    auto checkEnds = [&](int) {
        applied = ApplyRestore(*f.session, c);
        restored = true;
    };
    PostingResult posted;
    auto job = [&](DbGateway &side, BesideCount &shown, const std::atomic<bool> &) {
        side.Exec(QStringLiteral("SELECT COUNT(*) FROM JBZL"));
        shown.Wait(1);
        InboundLine line;
        line.barcode = line.productCode = QStringLiteral("JOB");
        line.quantityText = QStringLiteral("5");
        line.time = QStringLiteral("2026-12-12 10:00:00");
        line.warehouse = QStringLiteral("CK001");
        line.document = QStringLiteral("DH9");
        line.employee = QStringLiteral("01");
        posted = PostInboundLine(side, nullptr, line, InboundOptions());
    };
    QVERIFY(RunOnOwnConnection(f.Db().Params(), checkEnds, {}, job));
    QVERIFY(restored);
    QVERIFY2(posted.ok, qPrintable(posted.error));
    QVERIFY(!applied.ok);
    QCOMPARE(applied.message, QStringLiteral("恢复失败"));
    QCOMPARE(applied.reason, QStringLiteral("另一项操作正在进行，请等它结束后再恢复；原数据库保持不变"));
    QCOMPARE(f.server.stops, 0);
    QCOMPARE(left(), before);
    QCOMPARE(f.Count(QStringLiteral("RK WHERE 条码 = 'JOB'")), 1);

    r = f.Restore(backups.path());
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(f.Count(QStringLiteral("RK WHERE 条码 = 'JOB'")), 0);
}

void TestDatabaseMaintenance::clearBesideAnOpenUpload_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("lineSum");  // the posted lines' sum
    QTest::addColumn<QString>("totalSum"); // the same in the running totals
    const QList<std::tuple<const char *, QStringList, const char *, const char *>> cases = {
        {"inbound", {"CheckBox2", "CheckBox7"}, "SELECT SUM(入库数量) FROM RK", "SELECT SUM(库存) FROM KC"},
        {"outbound", {"CheckBox3", "CheckBox9"}, "SELECT SUM(出库数量 * 售价) FROM CK", "SELECT SUM(销售额) FROM XSTJ"},
        {"stocktake", {"CheckBox4"}, "SELECT SUM(盘点库存) FROM PD", "SELECT SUM(盘点库存) FROM PDTJ"},
        {"transfer",
         {"CheckBox5", "CheckBox7"},
         "SELECT SUM(数量) FROM YK",
         "SELECT SUM(库存) FROM KC WHERE 仓库 = 'CK002'"},
    };
    for (DbKind k : test::TestKinds())
        for (const auto &[line, boxes, lineSum, totalSum] : cases)
            QTest::newRow(qPrintable(DbKindName(k) + QLatin1Char(' ') + QLatin1String(line)))
                << int(k) << QString::fromLatin1(line) << boxes << QString::fromUtf8(lineSum)
                << QString::fromUtf8(totalSum);
}

// An upload has written its line and moved its total, uncommitted, when the
// clearing of both tables starts: the two end alike, both emptied, never the
// line kept and its stock gone.
void TestDatabaseMaintenance::clearBesideAnOpenUpload()
{
    QFETCH(int, kind);
    QFETCH(QString, line);
    QFETCH(QStringList, boxes);
    QFETCH(QString, lineSum);
    QFETCH(QString, totalSum);
    SETUP(f);
    auto postAs = [&](const QString &what, DbGateway &db, const QString &quantity) {
        const QString time = QStringLiteral("2026-12-12 10:00:00");
        const QString code = QStringLiteral("P");
        if (what == QLatin1String("outbound")) {
            OutboundLine l{code,
                           code,
                           quantity,
                           time,
                           QStringLiteral("CK001"),
                           QStringLiteral("DH2"),
                           QStringLiteral("01"),
                           QStringLiteral("10")};
            OutboundOptions o;
            o.salesFiguresPerLine = true;
            return PostOutboundLine(db, nullptr, l, o).ok;
        }
        if (what == QLatin1String("stocktake")) {
            StocktakeLine l;
            l.barcode = l.productCode = code;
            l.quantityText = quantity;
            l.time = time;
            l.warehouse = QStringLiteral("CK001");
            l.document = QStringLiteral("PD1");
            l.employee = QStringLiteral("01");
            return PostStocktakeLine(db, nullptr, l, StocktakeOptions()).ok;
        }
        if (what == QLatin1String("transfer"))
            return PostTransferLine(db, nullptr,
                                    {code, code, QStringLiteral("CK001"), QStringLiteral("CK002"),
                                     QStringLiteral("YK1"), quantity, time, QStringLiteral("01")},
                                    TransferOptions())
                .ok;
        InboundLine l;
        l.barcode = l.productCode = code;
        l.quantityText = quantity;
        l.time = time;
        l.warehouse = QStringLiteral("CK001");
        l.document = QStringLiteral("DH1");
        l.employee = QStringLiteral("01");
        return PostInboundLine(db, nullptr, l, InboundOptions()).ok;
    };
    QVERIFY(postAs(line, f.Db(), QStringLiteral("2")));

    // The upload's connection: its line written, not committed yet, until
    // the clearing waits for it (PostgreSQL shows the wait; SQLite's clearing
    // waits on the write lock the upload took with its line).
    const DbConnectParams params = f.Db().Params();
    QSemaphore written;
    bool uploaded = false;
    std::unique_ptr<QThread> upload(QThread::create([&] {
        DbGateway g;
        if (!g.Open(params)) {
            written.release();
            return;
        }
        // A transfer comes after a line of another kind in its batch: the
        // batch holds its stock rows when it writes YK.
        const bool transfer = line == QLatin1String("transfer");
        DbTransaction tx(g);
        const bool ok = tx.Active() && postAs(transfer ? QStringLiteral("inbound") : line, g, QStringLiteral("5"));
        written.release();
        if (!ok)
            return;
        if (g.Kind() == DbKind::Mssql) {
            QDeadlineTimer hang(30000);
            for (;;) {
                DbResult w = g.Exec(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE NOT granted"));
                if ((w.Next() && w.Value(0).toInt() > 0) || hang.hasExpired())
                    break;
                QThread::msleep(5);
            }
        } else {
            QThread::msleep(200);
        }
        if (transfer && !postAs(line, g, QStringLiteral("5")))
            return;
        uploaded = tx.Commit();
    }));
    upload->start();
    written.acquire();
    const MaintenanceResult r = ClearTables(*f.session, boxes, kInitPassword);
    upload->wait();
    // The transfer's batch and the clearing wait for each other crosswise;
    // PostgreSQL undoes one of the two, and either is run again.
    QVERIFY(uploaded || line == QLatin1String("transfer"));
    QVERIFY2(r.ok, qPrintable(r.reason));
    auto sum = [&](const QString &sql) {
        DbResult s = f.Db().Exec(sql);
        return s.Next() ? s.Value(0).toDouble() : -1;
    };
    QCOMPARE(sum(lineSum), sum(totalSum));
}

// PostgreSQL: the connection goes at the clearing's COMMIT.  "清空失败…没有
// 清空任何数据表" only when the tables are as they were; a clearing that may
// have gone through says so.
void TestDatabaseMaintenance::clearWhoseCommitAnswerIsLost_data()
{
    QTest::addColumn<bool>("reachesServer"); // the COMMIT gets to the server, which commits
    QTest::addColumn<bool>("serverAfter");   // the server can be asked afterwards
    QTest::newRow("committed, answer lost") << true << true;
    QTest::newRow("COMMIT never arrives") << false << true;
    QTest::newRow("committed, server out of reach after") << true << false;
}

void TestDatabaseMaintenance::clearWhoseCommitAnswerIsLost()
{
    QFETCH(bool, reachesServer);
    QFETCH(bool, serverAfter);
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    const int kind = int(DbKind::Mssql);
    test::CommitCutProxy proxy(test::SharedPgServer().Port());
    Fixture f{DbKind(kind)};
    f.port = proxy.Port();
    QString error;
    QVERIFY2(f.Setup(&error), qPrintable(error));
    QVERIFY(f.Fill());
    DbGateway direct;
    QVERIFY2(direct.Open(test::SharedPgServer().Params(f.database), &error), qPrintable(error));
    const ClearBox &box = ClearBoxes().first();
    const QString count = QStringLiteral("SELECT COUNT(*) FROM ") + box.tables.first();
    const QStringList before = test::DumpRows(direct, count);
    QVERIFY(before != QStringList{"0"});
    proxy.Arm(reachesServer, serverAfter);
    const MaintenanceResult r = ClearTables(*f.session, {box.name}, ConfiguredSuperPassword());
    QCOMPARE(proxy.cut.load(), 1);
    QCOMPARE(test::DumpRows(direct, count), reachesServer ? QStringList{"0"} : before);
    QCOMPARE(r.ok, reachesServer && serverAfter);
    const bool unknown = reachesServer && !serverAfter;
    QCOMPARE(r.message, r.ok ? QStringLiteral("清空完成") : unknown ? CommitUnknownText() : QStringLiteral("清空失败"));
}

// Files a killed job might have left, and files that only look like them:
// "<base>" is the backup's or the database's own name.  True: removed.
using Planted = QList<QPair<QString, bool>>;

// Creates each file in the folder; the names that stayed, after run().
QStringList PlantAndRun(const QString &folder, const QString &base, const Planted &planted,
                        const std::function<void()> &run)
{
    for (const auto &p : planted) {
        QFile f(QDir(folder).filePath(QString(p.first).replace(QStringLiteral("<base>"), base)));
        if (!f.open(QIODevice::WriteOnly))
            return {QStringLiteral("cannot plant ") + f.fileName()};
        f.write("x");
    }
    run();
    QStringList wrong;
    for (const auto &p : planted) {
        const QString name = QString(p.first).replace(QStringLiteral("<base>"), base);
        if (QFile::exists(QDir(folder).filePath(name)) == p.second)
            wrong << (p.second ? QStringLiteral("kept ") : QStringLiteral("removed ")) + name;
    }
    return wrong;
}

void TestDatabaseMaintenance::backupRemovesWhatAKilledBackupLeft_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows("planted names");
}

// A backup killed midway leaves its hidden file, and its journal, in the
// chosen folder: the next backup into that folder removes them, and nothing
// there that is not of that pattern.
void TestDatabaseMaintenance::backupRemovesWhatAKilledBackupLeft()
{
    QFETCH(int, kind);
    SETUP(f);
    QVERIFY(f.Fill());
    QTemporaryDir backups;
    const Planted planted = {
        {QStringLiteral(".<base>.part-1z141z3"), true},
        {QStringLiteral(".<base>.part-1z141z3-journal"), true},
        {QStringLiteral(".<base>.part-0"), true},
        {QStringLiteral(".<base>.part-k2-wal"), true},
        {QStringLiteral(".<base>.part-k2-shm"), true},
        {QStringLiteral(".<base>.part-"), false},
        {QStringLiteral(".<base>.part-K2"), false},
        {QStringLiteral(".<base>.part-12345678"), false},
        {QStringLiteral(".<base>.part-k2.txt"), false},
        {QStringLiteral(".<base>.part-k2-journal.x"), false},
        {QStringLiteral("<base>.part-k2"), false},
        {QStringLiteral("x.<base>.part-k2"), false},
        {QStringLiteral(".other.part-k2"), false},
        {QStringLiteral("<base>.before-restore-20261215010101"), false},
        {QStringLiteral("<base>.restore-20261215010101-k2"), false},
    };
    QStringList wrong = PlantAndRun(backups.path(), f.BackupName(), planted, [&] {
        const MaintenanceResult r = BackupDatabase(f.Db().Params(), backups.path());
        QVERIFY2(r.ok, qPrintable(r.reason));
    });
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    QVERIFY(QFile::exists(QDir(backups.path()).filePath(f.BackupName())));
    // The new backup is whole: it restores.
    QVERIFY(f.Restore(backups.path()).ok);
}

// A restore killed midway leaves its checked copy beside the database: the
// start removes it and its journals, and nothing else, never the database,
// its logs or a kept "before-restore" copy, unless that is the database
// itself under a second name.  A copy that a restore of this process is about
// to swap in stays; so does a file that only begins like one, and the copy a
// finished restore kept.
void TestDatabaseMaintenance::startRemovesWhatAKilledRestoreLeft()
{
    QTemporaryDir data;
    const Planted planted = {
        {QStringLiteral("<base>.restore-20261215023000-k3j9a"), true},
        {QStringLiteral("<base>.restore-20261215023000-k3j9a-journal"), true},
        {QStringLiteral("<base>.restore-20261215023000-k3j9a-wal"), true},
        {QStringLiteral("<base>.restore-20261215023000-k3j9a-shm"), true},
        {QStringLiteral("<base>"), false},
        {QStringLiteral("<base>-wal"), false},
        {QStringLiteral("<base>-shm"), false},
        {QStringLiteral("<base>-journal"), false},
        {QStringLiteral("<base>.before-restore-20261215023000"), false},
        {QStringLiteral("<base>.before-restore-20261215023000-k3j9a"), false},
        {QStringLiteral("<base>.failed-restore-20261215023000-wal"), false},
        {QStringLiteral("<base>.restore-2026-k3j9a"), false},
        {QStringLiteral("<base>.restore-20261215023000-k3j9a.bak"), false},
        {QStringLiteral("<base>.restore-20261215023000-"), false},
        {QStringLiteral("<base>.restore-notes"), false},
        {QStringLiteral("VKTxdb.restore-20261215023000-k3j9a"), false},
        {QStringLiteral("x<base>.restore-20261215023000-k3j9a"), false},
        {QStringLiteral(".<base>.part-k2"), false},
    };
    QStringList removed;
    QStringList wrong = PlantAndRun(data.path(), QStringLiteral("VKT.db"), planted,
                                    [&] { removed = RemoveRestoreLeftovers(data.path()); });
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    QCOMPARE(removed.size(), 4);

    // Killed between keeping the database under a second name and the swap:
    // that name is the file in use and goes, only it.  Other names of the
    // file, and a kept copy of a name alike that is another file, stay.
    const QDir dir(data.path());
    const auto link = [&](const QString &from, const QString &to) {
        return ::link(QFile::encodeName(dir.filePath(from)).constData(),
                      QFile::encodeName(dir.filePath(to)).constData()) == 0;
    };
    QVERIFY(link(QStringLiteral("VKT.db"), QStringLiteral("VKT.db.before-restore-20261215023001")));
    QVERIFY(link(QStringLiteral("VKT.db"), QStringLiteral("VKT.db.other-name")));
    QVERIFY(link(QStringLiteral("VKT.db-wal"), QStringLiteral("VKT.db.before-restore-20261215023002")));
    removed = RemoveRestoreLeftovers(data.path());
    QCOMPARE(removed, QStringList{QStringLiteral("VKT.db.before-restore-20261215023001")});
    for (const char *kept : {"VKT.db", "VKT.db.other-name", "VKT.db.before-restore-20261215023000",
                             "VKT.db.before-restore-20261215023002"})
        QVERIFY2(dir.exists(QString::fromLatin1(kept)), kept);
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("VKT.db"))).size(), 1);

    // A restore's own copy, made and not yet swapped in.
    const int kind = int(DbKind::Access);
    SETUP(f);
    QVERIFY(f.Fill());
    QTemporaryDir backups;
    QVERIFY(BackupDatabase(f.Db().Params(), backups.path()).ok);
    const QString notes = QDir(f.folder.Path()).filePath(QStringLiteral("VKT.db.restore-notes"));
    {
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    RestoreCandidate c;
    QVERIFY(PrepareRestore(f.Db().Params(), backups.path(), &c).ok);
    QVERIFY(QFile::exists(notes));
    QVERIFY(RemoveRestoreLeftovers(f.folder.Path()).isEmpty());
    QVERIFY(QFile::exists(c.file));
    const MaintenanceResult r = ApplyRestore(*f.session, c);
    QVERIFY2(r.ok, qPrintable(r.reason));
    QVERIFY(QFile::exists(notes));
    // The database a finished restore replaced, kept under its own name.
    const QStringList keeps = QDir(f.folder.Path()).entryList({QStringLiteral("VKT.db.before-restore-*")}, QDir::Files);
    QCOMPARE(keeps.size(), 1);
    QVERIFY(RemoveRestoreLeftovers(f.folder.Path()).isEmpty());
    QVERIFY(QFile::exists(QDir(f.folder.Path()).filePath(keeps.first())));
}

void TestDatabaseMaintenance::stoppedMidCopy_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("backup") << false;
    QTest::newRow("restore") << true;
}

// A backup or restore stopped while it copies (the program's end stops it):
// the copy stops soon after the stop, not at its end (half a gigabyte would
// keep the program from ending for minutes), and nothing of it is left: no
// part file in the folder, no copy beside the database.
void TestDatabaseMaintenance::stoppedMidCopy()
{
    QFETCH(bool, restore);
    const int kind = int(DbKind::Access);
    SETUP(f);
    QVERIFY(f.Exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
        "INSERT INTO RK (条码, 入库数量, 入库仓库, 入库单据, 编码) "
        "SELECT 'B' || i || hex(zeroblob(50)), 1, 'CK001', 'DH1', 'X' FROM n")));
    int pages = 0;
    {
        DbResult r = f.Db().Exec(QStringLiteral("PRAGMA page_count"));
        QVERIFY(r.Next());
        pages = r.Value(0).toInt();
    }
    QVERIFY2(pages > 1000, qPrintable(QString::number(pages)));
    const DbConnectParams p = f.Db().Params();
    QTemporaryDir backups;
    if (restore)
        QVERIFY(BackupDatabase(p, backups.path()).ok);
    const QStringList folderBefore = QDir(backups.path()).entryList(QDir::Files | QDir::Hidden);
    const QStringList dataBefore = f.DataFiles();

    std::atomic_bool cancel{false};
    MaintenanceResult r;
    RestoreCandidate candidate;
    int writtenAfterStop = 0;
    {
        test::CopyWriteGate gate;
        std::thread job([&] {
            r = restore ? PrepareRestore(p, backups.path(), &candidate, &cancel)
                        : BackupDatabase(p, backups.path(), &cancel);
        });
        const bool reached = gate.WaitReached();
        cancel = true;
        gate.Open();
        job.join();
        QVERIFY(reached);
        writtenAfterStop = gate.WritesAfterOpen();
    }
    QVERIFY(!r.ok);
    QCOMPARE(r.message, restore ? QStringLiteral("恢复失败") : QStringLiteral("备份失败"));
    QCOMPARE(r.reason, QStringLiteral("已取消"));
    QVERIFY2(writtenAfterStop < pages / 4,
             qPrintable(QStringLiteral("%1 writes after the stop, of %2 pages").arg(writtenAfterStop).arg(pages)));
    QCOMPARE(QDir(backups.path()).entryList(QDir::Files | QDir::Hidden), folderBefore);
    QCOMPARE(f.DataFiles(), dataBefore);
    QVERIFY(!candidate.valid);
}

// A PostgreSQL restore stopped while pg_restore writes: the program kills
// the pg_restore it started, whose session on the new database lingers until
// it next reads from the program.  The candidate database goes all the same.
void TestDatabaseMaintenance::stoppedRestoreDropsItsDatabase()
{
    if (!test::SharedPgServer().Available())
        QSKIP("no PostgreSQL");
    const int kind = int(DbKind::Mssql);
    SETUP(f);
    QTemporaryDir backups;
    QVERIFY(BackupDatabase(f.Db().Params(), backups.path()).ok);
    RestoreCandidate c;
    QVERIFY(PrepareRestore(f.Db().Params(), backups.path(), &c).ok);
    QVERIFY(f.Databases().contains(c.database));
    // The stopped pg_restore's session, still on the candidate.
    DbGateway lingering;
    DbConnectParams p = f.Db().Params();
    p.database = c.database;
    QVERIFY(lingering.Open(p));
    QVERIFY(lingering.Exec(QStringLiteral("SELECT 1")).Ok());
    DiscardCandidate(c);
    QVERIFY2(!f.Databases().contains(c.database), qPrintable(f.Databases().join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(TestDatabaseMaintenance)
#include "test_database_maintenance.moc"
