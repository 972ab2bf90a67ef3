#include "database_maintenance.h"

#include "core/commit_failure_text.h"
#include "core/connection_monitor.h"
#include "core/ini_settings.h"
#include "core/schema_upgrade.h"
#include "core/session.h"
#include "core/text_helpers.h"
#include "db/beside_wait.h"
#include "db/read_connections.h"
#include "db/schema.h"
#include "documents/transient_retry.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QVersionNumber>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vkt
{

namespace
{

const QString kClearDone = QStringLiteral("清空完成");
const QString kClearFailed = QStringLiteral("清空失败");
const QString kBackupDone = QStringLiteral("备份成功");
const QString kBackupFailed = QStringLiteral("备份失败");
const QString kRestoreDone = QStringLiteral("恢复成功");
const QString kRestoreFailed = QStringLiteral("恢复失败");
const QString kConnectFailed = QStringLiteral("数据库连接错误");

MaintenanceResult Failed(const QString &message, const QString &reason)
{
    return {false, message, reason};
}

QString Stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
}

QString Unique()
{
    return QString::number(QRandomGenerator::global()->generate(), 36);
}

bool Cancelled(const std::atomic_bool *cancel)
{
    return cancel && cancel->load();
}

// --- files ---

bool SyncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A rename is on the disk only once its folder is.
bool SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// rename(2): replaces the target in one step, which QFile::rename does not.
bool RenameOver(const QString &from, const QString &to, QString *error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Two names of one file, told by stat alone: no descriptor of the live
// database is ever opened outside SQLite (closing one would drop its locks).
bool SameFile(const QString &a, const QString &b)
{
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void RemoveWithJournals(const QString &file)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

// An empty file that only its owner may read, made before anything is written
// into it: a copy of the database is never readable by others, not even for
// a moment.
bool MakePrivateFile(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::close(fd);
    return true;
}

// --- what a killed job leaves ---

// The files that jobs of this process write now: a cleanup never takes them
// (or their journals).
std::mutex jobFilesLock;
QSet<QString> jobFiles;

void HoldJobFile(const QString &path)
{
    std::lock_guard<std::mutex> lock(jobFilesLock);
    jobFiles.insert(QFileInfo(path).absoluteFilePath());
}

void ReleaseJobFile(const QString &path)
{
    std::lock_guard<std::mutex> lock(jobFilesLock);
    jobFiles.remove(QFileInfo(path).absoluteFilePath());
}

bool JobFileHeld(const QString &path)
{
    std::lock_guard<std::mutex> lock(jobFilesLock);
    return jobFiles.contains(path);
}

const QString kJournalSuffixes = QStringLiteral("(?:-journal|-wal|-shm)?");

// A backup's file while it is written: ".<name>.part-<id>".
QRegularExpression BackupPartPattern(const QString &name)
{
    return QRegularExpression(QStringLiteral("^(\\.%1\\.part-[0-9a-z]{1,7})%2$")
                                  .arg(QRegularExpression::escape(name), kJournalSuffixes));
}

// A restore's checked copy: "<database file>.restore-<yyyyMMddhhmmss>-<id>".
QRegularExpression RestoreCopyPattern(const QString &liveName)
{
    return QRegularExpression(QStringLiteral("^(%1\\.restore-[0-9]{14}-[0-9a-z]{1,7})%2$")
                                  .arg(QRegularExpression::escape(liveName), kJournalSuffixes));
}

// Removes the files of the folder whose whole name the pattern takes, except
// those of a job still running here.  Names only: nothing is opened (a
// descriptor of the live database closed outside SQLite drops its locks).
QStringList RemoveLeftovers(const QDir &dir, const QRegularExpression &pattern)
{
    QStringList removed;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch() || JobFileHeld(dir.absoluteFilePath(m.captured(1))))
            continue;
        if (QFile::remove(dir.absoluteFilePath(name)))
            removed << name;
    }
    return removed;
}

// --- SQLite files on a connection of their own (any thread) ---

class SideConnection
{
  public:
    // With cancel, a statement under way stops soon after *cancel is set (a
    // copy of half a gigabyte would otherwise run to its end).
    SideConnection(const QString &file, bool readOnly, const std::atomic_bool *cancel = nullptr)
        : name_(QStringLiteral("vkt_maintenance_%1").arg(Unique()))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(file);
        db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000")
                                      : QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open()) {
            error_ = db.lastError().text();
            return;
        }
        const QVariant handle = db.driver()->handle();
        if (cancel && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            sqlite3_progress_handler(
                *static_cast<sqlite3 *const *>(handle.constData()), 1000,
                [](void *flag) { return static_cast<const std::atomic_bool *>(flag)->load() ? 1 : 0; },
                const_cast<std::atomic_bool *>(cancel));
    }
    ~SideConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    bool Open() const { return error_.isEmpty(); }
    QString Error() const { return error_; }
    QSqlDatabase Db() const { return QSqlDatabase::database(name_, false); }

  private:
    QString name_;
    QString error_;
};

// A consistent copy of a database that others may be writing: VACUUM INTO
// reads it in one read transaction, so the copy is one moment of it, and
// writes a plain file without a log beside it.
bool VacuumInto(const QString &source, const QString &target, QString *error, const std::atomic_bool *cancel)
{
    RemoveWithJournals(target);
    // VACUUM INTO writes into an empty file that exists.
    if (!MakePrivateFile(target, error))
        return false;
    SideConnection side(source, true, cancel);
    if (!side.Open()) {
        *error = side.Error();
        return false;
    }
    QSqlQuery q(side.Db());
    if (!q.prepare(QStringLiteral("VACUUM INTO ?"))) {
        *error = q.lastError().text();
        return false;
    }
    q.addBindValue(target);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

bool HasBaseTables(const std::function<bool(const QString &)> &probe, QString *error)
{
    QStringList missing;
    for (const QString &t : BaseTables())
        if (!probe(t))
            missing << t;
    if (missing.isEmpty())
        return true;
    *error = QStringLiteral("不是本系统的数据库，缺少数据表：") + missing.join(QStringLiteral("、"));
    return false;
}

// The copy opens, its pages are sound and it holds every base table.
bool CheckSqliteFile(const QString &file, QString *error, const std::atomic_bool *cancel)
{
    SideConnection side(file, true, cancel);
    if (!side.Open()) {
        *error = side.Error();
        return false;
    }
    QSqlQuery q(side.Db());
    if (!q.exec(QStringLiteral("PRAGMA integrity_check"))) {
        *error = q.lastError().text();
        return false;
    }
    QStringList problems;
    while (q.next())
        problems << q.value(0).toString();
    q.finish();
    if (problems != QStringList{QStringLiteral("ok")}) {
        *error = QStringLiteral("数据库文件已损坏：") + problems.mid(0, 3).join(QStringLiteral("; "));
        return false;
    }
    return HasBaseTables(
        [&](const QString &t) {
            QSqlQuery probe(side.Db());
            return probe.exec(QStringLiteral("SELECT 1 FROM %1 WHERE 1 = 0").arg(t));
        },
        error);
}

// --- PostgreSQL ---

QString QuotedIdentifier(QString name)
{
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// A database name made from the configured one: PostgreSQL keeps 63 bytes.
QString DerivedName(const QString &database, const QString &suffix)
{
    QString base = database;
    while ((base + suffix).toUtf8().size() > 63)
        base.chop(1);
    return base + suffix;
}

// A name of that form that no database has yet: a number follows when one does.
QString FreeDatabaseName(DbGateway &admin, const QString &database, const QString &suffix)
{
    for (int n = 1; n < 100; ++n) {
        const QString name = DerivedName(database, n == 1 ? suffix : suffix + QStringLiteral("_%1").arg(n));
        DbResult r = admin.Exec(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {name});
        if (!r.Ok())
            return QString();
        if (!r.Next())
            return name;
    }
    return QString();
}

// The program with the connection in its arguments and the password in its
// environment only: a command line is visible to every user of the machine.
bool RunPgTool(const QString &tool, const QStringList &args, const DbConnectParams *connect,
               const std::atomic_bool *cancel, QString *error, QByteArray *output = nullptr)
{
    const QString program = PgTool(tool);
    if (program.isEmpty()) {
        *error = QStringLiteral("找不到程序 %1").arg(tool);
        return false;
    }
    QStringList all;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (connect) {
        all << QStringLiteral("-h") << connect->host << QStringLiteral("-p") << QString::number(connect->port);
        if (!connect->user.isEmpty())
            all << QStringLiteral("-U") << connect->user;
        all << QStringLiteral("--no-password");
        env.insert(QStringLiteral("PGPASSWORD"), connect->password);
        env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    }
    all << args;
    p.setProcessEnvironment(env);
    p.start(program, all);
    if (!p.waitForStarted()) {
        *error = p.errorString();
        return false;
    }
    QByteArray out, err;
    while (!p.waitForFinished(200)) {
        // Both pipes are drained as the program writes, so that it never blocks on a full one.
        out += p.readAllStandardOutput();
        err += p.readAllStandardError();
        if (p.state() == QProcess::NotRunning)
            break;
        if (Cancelled(cancel)) {
            p.kill(); // the one we started
            p.waitForFinished();
            *error = QStringLiteral("已取消");
            return false;
        }
    }
    out += p.readAllStandardOutput();
    if (output)
        *output = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QString text = QString::fromLocal8Bit(err + p.readAllStandardError()).trimmed();
        if (text.size() > 600)
            text = text.left(600) + QStringLiteral("…");
        *error = text.isEmpty() ? QStringLiteral("%1 结束码 %2").arg(tool).arg(p.exitCode()) : text;
        return false;
    }
    return true;
}

// A custom-format dump that pg_restore can read and that holds every base table.
bool CheckDump(const QString &file, const std::atomic_bool *cancel, QString *error)
{
    QByteArray list;
    if (!RunPgTool(QStringLiteral("pg_restore"), {QStringLiteral("-l"), file}, nullptr, cancel, error, &list)) {
        *error = QStringLiteral("备份文件无法读取：") + *error;
        return false;
    }
    const QString text = QString::fromUtf8(list);
    return HasBaseTables(
        [&](const QString &t) {
            // "; 218 1259 16390 TABLE public rk postgres"
            return text.contains(QStringLiteral(" TABLE public %1 ").arg(t), Qt::CaseInsensitive);
        },
        error);
}

// A connection to the server's maintenance database, for what cannot be
// done from inside the database it concerns.
bool OpenAdmin(DbGateway &admin, const DbConnectParams &params, QString *error)
{
    for (const char *name : {"postgres", "template1"}) {
        DbConnectParams p = params;
        p.database = QLatin1String(name);
        if (admin.Open(p, error))
            return true;
    }
    return false;
}

bool ExecOk(DbGateway &db, const QString &sql, QString *error, const QVariantList &values = {})
{
    DbResult r = db.Exec(sql, values);
    if (!r.Ok() && error)
        *error = r.errorText;
    return r.Ok();
}

// Drops a database of our own making (a restore's candidate).  A pg_restore
// stopped midway leaves its server process on it until that process next
// reads from the program that is gone; FORCE ends it (from PostgreSQL 13),
// where a plain DROP would refuse and leave the candidate behind.
bool DropDatabase(const DbConnectParams &params, const QString &database)
{
    DbGateway admin;
    QString error;
    if (!OpenAdmin(admin, params, &error))
        return false;
    DbResult version = admin.Exec(QStringLiteral("SELECT current_setting('server_version_num')"));
    const bool force = version.Ok() && version.Next() && version.Value(0).toInt() >= 130000;
    version = DbResult();
    return ExecOk(admin,
                  QStringLiteral("DROP DATABASE IF EXISTS ") + QuotedIdentifier(database) +
                      (force ? QStringLiteral(" WITH (FORCE)") : QString()),
                  &error);
}

// Renames the databases in one transaction: either every name changes or none.
bool RenameDatabases(DbGateway &admin, const QList<QPair<QString, QString>> &renames, QString *error,
                     const std::function<bool()> &beforeCommit = {})
{
    DbTransaction tx(admin);
    if (!tx.Active()) {
        *error = admin.LastErrorText();
        return false;
    }
    for (const auto &r : renames)
        if (!ExecOk(admin,
                    QStringLiteral("ALTER DATABASE %1 RENAME TO %2")
                        .arg(QuotedIdentifier(r.first), QuotedIdentifier(r.second)),
                    error))
            return false;
    if (beforeCommit && !beforeCommit()) {
        *error = QStringLiteral("中止");
        return false;
    }
    if (!tx.Commit()) {
        *error = admin.LastErrorText();
        return false;
    }
    return true;
}

// --- the terminals' conversation, carried into the restored database ---

struct CarriedTable {
    const TableDef *def = nullptr;
    QStringList columns; // all but the counter key, which the target numbers itself
    QList<QVariantList> rows;
};

bool ReadConversation(DbGateway &from, QList<CarriedTable> *tables, QString *error)
{
    for (const QString &name : ConversationTables()) {
        CarriedTable t;
        t.def = FindTable(name);
        if (!t.def) {
            *error = QStringLiteral("未知的数据表 ") + name;
            return false;
        }
        for (const ColumnDef &c : t.def->columns)
            if (c.type != ColumnDef::Key)
                t.columns << c.name;
        DbResult r = from.Exec(QStringLiteral("SELECT %1 FROM %2").arg(t.columns.join(QStringLiteral(", ")), name));
        if (!r.Ok()) {
            *error = r.errorText;
            return false;
        }
        while (r.Next()) {
            QVariantList row;
            row.reserve(t.columns.size());
            for (int i = 0; i < t.columns.size(); ++i)
                row << r.Value(i);
            t.rows << row;
        }
        tables->append(std::move(t));
    }
    return true;
}

// The candidate's rows of those tables give way to the current ones, in one
// transaction.  A backup made before a table existed gets it made.
bool WriteConversation(DbGateway &to, const QList<CarriedTable> &tables, QString *error)
{
    // Asked before the transaction: on PostgreSQL a statement that fails
    // spoils the transaction around it.
    QList<bool> present;
    for (const CarriedTable &t : tables)
        present << to.Exec(QStringLiteral("SELECT 1 FROM %1 WHERE 1 = 0").arg(t.def->name)).Ok();
    DbTransaction tx(to);
    if (!tx.Active()) {
        *error = to.LastErrorText();
        return false;
    }
    // Well below either kind's bound on the values of one statement.
    constexpr int kValuesPerStatement = 700;
    for (qsizetype i = 0; i < tables.size(); ++i) {
        const CarriedTable &t = tables.at(i);
        if (present.at(i)) {
            if (!ExecOk(to, QStringLiteral("DELETE FROM ") + t.def->name, error))
                return false;
        } else {
            if (!ExecOk(to, CreateTableSql(to.Dialect(), *t.def), error))
                return false;
            for (const IndexDef &index : SchemaIndexes(to.Kind()))
                if (index.table == t.def->name && !ExecOk(to, CreateIndexSql(index), error))
                    return false;
        }
        const int perStatement = std::max<int>(1, kValuesPerStatement / int(t.columns.size()));
        const QString head =
            QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(t.def->name, t.columns.join(QStringLiteral(", ")));
        const QString one = QLatin1Char('(') + QStringList(t.columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
                            QLatin1Char(')');
        for (qsizetype from = 0; from < t.rows.size(); from += perStatement) {
            const int n = int(std::min<qsizetype>(perStatement, t.rows.size() - from));
            QVariantList values;
            values.reserve(n * t.columns.size());
            for (qsizetype k = from; k < from + n; ++k)
                values << t.rows.at(k);
            if (!ExecOk(to, Repeated(head, one, QStringLiteral(", "), QString(), n), error, values))
                return false;
        }
    }
    if (!tx.Commit()) {
        *error = to.LastErrorText();
        return false;
    }
    return true;
}

// --- the restore's swap ---

// How long a just-closed connection may take to leave the server's list.
constexpr int kOtherUsersSettleMs = 2000;

class Restore
{
  public:
    Restore(LoginSession &s, const RestoreCandidate &c, const RestoreStepHook &hook)
        : s_(s), db_(s.Db()), c_(c), params_(s.Db().Params()), hook_(hook), server_(s.Monitor().Listener())
    {
    }

    MaintenanceResult Run()
    {
        if (!c_.valid)
            return Failed(kRestoreFailed, QStringLiteral("没有可恢复的备份"));
        // Run from the event loop of a desktop job that waits (the check's
        // end comes in whatever loop runs): the job's own connection would
        // go on writing into the file or database put aside.
        if (BesideWaitsRunning() > 0) {
            DiscardCandidate(c_);
            return Failed(kRestoreFailed, QStringLiteral("另一项操作正在进行，请等它结束后再恢复；原数据库保持不变"));
        }
        CloseOurOtherConnections();
        if (params_.kind == DbKind::Mssql) {
            QString why = QStringLiteral("无法检查数据库的其他连接");
            if (!Step(RestoreStep::CheckUsers) || !NoOtherUsers(&why)) {
                DiscardCandidate(c_);
                return Failed(kRestoreFailed, why + QStringLiteral("；原数据库保持不变"));
            }
        }
        if (!Step(RestoreStep::StopServer)) {
            DiscardCandidate(c_);
            return Failed(kRestoreFailed, QStringLiteral("终端服务未能停止；原数据库保持不变"));
        }
        if (server_)
            server_->StopListening();
        parked_ = s_.ParkOpenModels();
        // With the server stopped and the uploads' connection closed, no
        // packet moves a sequence between this and the swap: the swap itself
        // brings the restored data in with the current conversation.
        QString error;
        if (!Step(RestoreStep::CarryConversation) || !CarryConversation(&error)) {
            DiscardCandidate(c_);
            return ReopenOld(kRestoreFailed, QStringLiteral("终端的上传序号未能带入恢复的数据库") + Colon(error));
        }
        return params_.kind == DbKind::Mssql ? SwapDatabases() : SwapFiles();
    }

  private:
    bool Step(RestoreStep step) { return !hook_ || hook_(step); }

    // The lists' kept read connections and the terminal uploads' one: the
    // file they hold would stay in use, and a database with connections
    // cannot be renamed.  Their owners open them again when next needed.
    void CloseOurOtherConnections()
    {
        CloseReadConnections();
        s_.CloseSideConnections();
    }

    bool NoOtherUsers(QString *why)
    {
        // A connection closed a moment ago (our own kept readers, just shut)
        // stays in pg_stat_activity until its server process has exited, so
        // a count above nought is asked again for a short while before it
        // counts as a user.
        QDeadlineTimer settle(kOtherUsersSettleMs);
        for (;;) {
            // Only clients count: the server's own workers make way for a rename.
            DbResult r = db_.Exec(
                QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = ? AND pid <> pg_backend_pid() "
                               "AND backend_type = 'client backend'"),
                {params_.database});
            if (!r.Ok()) {
                *why = r.errorText;
                return false;
            }
            const int others = r.Next() ? r.Value(0).toInt() : 0;
            if (others == 0)
                return true;
            if (settle.hasExpired()) {
                *why = QStringLiteral("数据库 %1 还有 %2 个其他连接在使用，请先关闭它们").arg(params_.database).arg(others);
                return false;
            }
            QThread::msleep(20);
        }
    }

    // The rows of the conversation tables, from the database in use into the
    // candidate: for the embedded kind the checked copy, written, merged and
    // on the disk before its rename; for the server kind the restored
    // database, before the databases change names.
    bool CarryConversation(QString *error)
    {
        QList<CarriedTable> tables;
        if (!ReadConversation(db_, &tables, error))
            return false;
        DbConnectParams p = params_;
        if (params_.kind == DbKind::Mssql) {
            p.database = c_.database;
            DbGateway candidate;
            return candidate.Open(p, error) && WriteConversation(candidate, tables, error);
        }
        p.file = c_.file;
        {
            DbGateway candidate;
            // No checkpoint or sync thread of its own for a file nobody else uses.
            candidate.SetBeside(true);
            if (!candidate.Open(p, error))
                return false;
            // Written with a rollback journal, as the copy was made: what
            // commits is in the file itself, and a kill leaves no log beside it.
            DbResult mode = candidate.Exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
            if (!mode.Ok() || !mode.Next() || mode.Value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0) {
                *error = mode.Ok() ? QStringLiteral("journal_mode") : mode.errorText;
                return false;
            }
            mode = DbResult();
            if (!WriteConversation(candidate, tables, error))
                return false;
        }
        // A log left beside it would not go with it through the rename.
        const QFileInfo wal(c_.file + QStringLiteral("-wal"));
        if (wal.exists() && wal.size() > 0) {
            *error = QStringLiteral("日志未能并入 ") + c_.file;
            return false;
        }
        QFile::remove(c_.file + QStringLiteral("-wal"));
        QFile::remove(c_.file + QStringLiteral("-shm"));
        if (!SyncFile(c_.file)) {
            *error = QStringLiteral("无法写入 ") + c_.file;
            return false;
        }
        return true;
    }

    // The embedded kind: the file is closed with its log merged in, kept
    // under a second name (a hard link, no copy), and the candidate renamed
    // over it.
    MaintenanceResult SwapFiles()
    {
        const QString live = params_.file;
        const QString folder = QFileInfo(live).absolutePath();
        db_.Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        db_.Close();
        QString error;
        rollback_ = live + QStringLiteral(".before-restore-") + Stamp();
        if (QFile::exists(rollback_))
            rollback_ += QLatin1Char('-') + Unique();
        if (!Step(RestoreStep::KeepRollback) || !KeepCopy(live, rollback_, &error)) {
            QFile::remove(rollback_);
            DiscardCandidate(c_);
            return ReopenOld(kRestoreFailed, QStringLiteral("未能保留当前数据库的副本") + Colon(error));
        }
        // The log of the old file must not stay beside the new one: SQLite
        // would apply it to the new file.
        const QFileInfo wal(live + QStringLiteral("-wal"));
        if (wal.exists() && wal.size() > 0) {
            QFile::remove(rollback_);
            DiscardCandidate(c_);
            return ReopenOld(kRestoreFailed, QStringLiteral("当前数据库的日志未能并入数据库"));
        }
        QFile::remove(live + QStringLiteral("-wal"));
        QFile::remove(live + QStringLiteral("-shm"));
        if (!Step(RestoreStep::Swap) || !RenameOver(c_.file, live, &error)) {
            QFile::remove(rollback_);
            DiscardCandidate(c_);
            return ReopenOld(kRestoreFailed, QStringLiteral("未能替换数据库文件") + Colon(error));
        }
        SyncFolder(folder);
        return OpenNew();
    }

    // The server kind: the live database and the candidate change names in
    // one transaction.
    MaintenanceResult SwapDatabases()
    {
        db_.Close();
        QString error;
        if (!OpenAdmin(admin_, params_, &error)) {
            DiscardCandidate(c_);
            return ReopenOld(kRestoreFailed, error);
        }
        rollback_ = FreeDatabaseName(admin_, params_.database, QStringLiteral("_before_restore_") + Stamp());
        if (!Step(RestoreStep::KeepRollback) ||
            !RenameDatabases(admin_, {{params_.database, rollback_}, {c_.database, params_.database}}, &error,
                             [this]() { return Step(RestoreStep::Swap); })) {
            admin_.Close();
            DiscardCandidate(c_);
            return ReopenOld(kRestoreFailed, QStringLiteral("未能替换数据库") + Colon(error));
        }
        return OpenNew();
    }

    MaintenanceResult OpenNew()
    {
        QString error;
        if (!Step(RestoreStep::Reconnect) || !db_.Reopen(&error))
            return PutBack(kConnectFailed, QStringLiteral("无法连接恢复后的数据库") + Colon(error));
        QString warning;
        try {
            if (!Step(RestoreStep::Upgrade) || !RunSchemaUpgrade(s_, &warning))
                return PutBack(kRestoreFailed, QStringLiteral("数据库升级失败") + Colon(warning));
        } catch (const std::exception &e) {
            return PutBack(kRestoreFailed, QStringLiteral("数据库升级失败") + Colon(QString::fromStdString(e.what())));
        }
        if (!Step(RestoreStep::Requery) || !s_.ReopenModels(parked_, &error))
            return PutBack(kRestoreFailed, QStringLiteral("数据未能重新读取") + Colon(error));
        if (!Step(RestoreStep::Listen))
            return PutBack(kRestoreFailed, QStringLiteral("终端服务未能重新启动"));
        s_.DbConnected = 1;
        if (server_)
            server_->RestartListening();
        return {true, kRestoreDone, QString()};
    }

    // The new database failed after the swap: the old one takes its name again.
    MaintenanceResult PutBack(const QString &message, const QString &why)
    {
        s_.ParkOpenModels(); // what the upgrade opened on the new database
        CloseOurOtherConnections();
        QString error;
        if (params_.kind == DbKind::Mssql) {
            db_.Close();
            const QString failed =
                FreeDatabaseName(admin_, params_.database, QStringLiteral("_failed_restore_") + Stamp());
            if (!RenameDatabases(admin_, {{params_.database, failed}, {rollback_, params_.database}}, &error))
                return Stranded(message, why, error);
            ExecOk(admin_, QStringLiteral("DROP DATABASE IF EXISTS ") + QuotedIdentifier(failed), &error);
            admin_.Close();
        } else {
            const QString live = params_.file;
            if (db_.IsOpen())
                db_.Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            db_.Close();
            // The new file's log goes with it, never beside the old file.
            const QString failed = live + QStringLiteral(".failed-restore-") + Stamp();
            const QFileInfo wal(live + QStringLiteral("-wal"));
            if (wal.exists() && wal.size() > 0 && !RenameOver(wal.filePath(), failed + QStringLiteral("-wal"), &error))
                return Stranded(message, why, error);
            QFile::remove(live + QStringLiteral("-wal"));
            QFile::remove(live + QStringLiteral("-shm"));
            if (!RenameOver(rollback_, live, &error))
                return Stranded(message, why, error);
            SyncFolder(QFileInfo(live).absolutePath());
            QFile::remove(failed + QStringLiteral("-wal"));
        }
        rollback_.clear();
        return ReopenOld(message, why);
    }

    // The old database is in place again (or never left): open it and serve.
    MaintenanceResult ReopenOld(const QString &message, const QString &why)
    {
        QString error;
        if (!db_.Reopen(&error) || !s_.ReopenModels(parked_, &error)) {
            // Lost as on any failure of the connection: the main window
            // shows it, and the monitor keeps trying and restarts the server
            // once it connects.
            db_.Close();
            s_.Monitor().MarkLost();
            return Failed(kConnectFailed, why + QStringLiteral("；原数据库未能重新打开") + Colon(error));
        }
        s_.DbConnected = 1;
        if (server_)
            server_->RestartListening();
        return Failed(message, why + QStringLiteral("；原数据库保持不变"));
    }

    // The old database could not take its name back: say where it is.
    MaintenanceResult Stranded(const QString &message, const QString &why, const QString &error)
    {
        db_.Close();
        s_.DbConnected = 0;
        return Failed(message, why + QStringLiteral("；原数据库未能放回（%1），它保存为 %2").arg(error, rollback_));
    }

    static QString Colon(const QString &detail) { return detail.isEmpty() ? QString() : QStringLiteral("：") + detail; }

    // A second name for the closed file: a hard link where the file system
    // has them, else a copy written whole under a temporary name first.
    static bool KeepCopy(const QString &file, const QString &copy, QString *error)
    {
        if (::link(QFile::encodeName(file).constData(), QFile::encodeName(copy).constData()) == 0)
            return SyncFolder(QFileInfo(copy).absolutePath());
        const QString part = copy + QStringLiteral(".part");
        QFile::remove(part);
        if (!QFile::copy(file, part) || !SyncFile(part) || !RenameOver(part, copy, error)) {
            QFile::remove(part);
            if (error && error->isEmpty())
                *error = QStringLiteral("复制失败");
            return false;
        }
        return SyncFolder(QFileInfo(copy).absolutePath());
    }

  public:
    QString rollback_;

  private:
    LoginSession &s_;
    DbGateway &db_;
    const RestoreCandidate &c_;
    const DbConnectParams params_;
    const RestoreStepHook &hook_;
    TerminalListener *server_;
    QList<LoginSession::ParkedModel> parked_;
    DbGateway admin_;
};

} // namespace

const QVector<ClearBox> &ClearBoxes()
{
    static const QVector<ClearBox> boxes = {
        {QStringLiteral("CheckBox1"), QStringLiteral("基本资料表"), {QStringLiteral("JBZL")}, {}},
        {QStringLiteral("CheckBox2"), QStringLiteral("入库明细表"), {QStringLiteral("RK")}, {QStringLiteral("RK")}},
        {QStringLiteral("CheckBox3"), QStringLiteral("出库明细表"), {QStringLiteral("CK")}, {QStringLiteral("CK")}},
        {QStringLiteral("CheckBox7"), QStringLiteral("库存表"), {QStringLiteral("KC")}, {QStringLiteral("KC")}},
        {QStringLiteral("CheckBox4"),
         QStringLiteral("盘点明细表、盘点统计表"),
         {QStringLiteral("PD"), QStringLiteral("PDTJ")},
         {QStringLiteral("PD"), QStringLiteral("PDTJ")}},
        {QStringLiteral("CheckBox5"), QStringLiteral("移库明细表"), {QStringLiteral("YK")}, {QStringLiteral("YK")}},
        {QStringLiteral("CheckBox6"), QStringLiteral("验单明细表"), {QStringLiteral("YD")}, {QStringLiteral("YD")}},
        {QStringLiteral("CheckBox8"), QStringLiteral("员工表"), {QStringLiteral("YG")}, {}},
        {QStringLiteral("CheckBox9"), QStringLiteral("销售利润统计表"), {QStringLiteral("XSTJ")}, {}},
        {QStringLiteral("CheckBox10"),
         QStringLiteral("盘点统计表"),
         {QStringLiteral("PDTJ")},
         {QStringLiteral("PDTJ")},
         true},
        {QStringLiteral("CheckBox11"), QStringLiteral("客户资料表"), {QStringLiteral("KH")}, {}},
    };
    return boxes;
}

const ClearBox *FindClearBox(const QString &name)
{
    for (const ClearBox &b : ClearBoxes())
        if (b.name == name)
            return &b;
    return nullptr;
}

QStringList BaseTables()
{
    QStringList tables;
    for (const TableDef &t : SchemaTables())
        if (!t.createdByUpgrade)
            tables << t.name;
    return tables;
}

QStringList ConversationTables()
{
    return {QStringLiteral("DEVSEQ"), QStringLiteral("DEVPOS"), QStringLiteral("CACHE"), QStringLiteral("SKIPREC")};
}

QStringList RemoveRestoreLeftovers(const QString &dataFolder)
{
    const QDir dir(dataFolder);
    const QString liveName = QStringLiteral("VKT.db");
    QStringList removed = RemoveLeftovers(dir, RestoreCopyPattern(liveName));
    // A restore killed between keeping the database under a second name (a
    // hard link) and the swap leaves that name on the file still in use: the
    // server would write on through both, and whoever took it for the old
    // database would work on the live one.  Only that name goes; a kept copy
    // that is a file of its own stays.  Told by stat, nothing is opened.
    const QString live = dir.absoluteFilePath(liveName);
    const QString prefix = liveName + QStringLiteral(".before-restore-");
    for (const QString &name : dir.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = dir.absoluteFilePath(name);
        if (SameFile(path, live) && ::unlink(QFile::encodeName(path).constData()) == 0)
            removed << name;
    }
    return removed;
}

QString ConfiguredSuperPassword()
{
    return IniSettings().Read(QString::fromLatin1(kSuperPasswordKey), QString::fromLatin1(kSuperPasswordDefault));
}

namespace
{

// PostgreSQL: the chosen tables are taken whole before the first DELETE.
// Row by row, in READ COMMITTED, an upload that has written its line but not
// committed would keep the line from the lines table's DELETE and then lose
// its stock row, increment and all, to the totals' DELETE that waited for it.
// The lines tables first, then the running totals, in the order a posting
// takes them.
QString LockForClearing(const QList<const ClearBox *> &chosen)
{
    static const QStringList totals = {QStringLiteral("KC"), QStringLiteral("PDTJ"), QStringLiteral("XSTJ"),
                                       QStringLiteral("YD")};
    QStringList tables;
    for (const ClearBox *b : chosen)
        for (const QString &t : b->tables)
            if (!totals.contains(t) && !tables.contains(t))
                tables << t;
    for (const QString &t : totals)
        for (const ClearBox *b : chosen)
            if (b->tables.contains(t) && !tables.contains(t))
                tables << t;
    return QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(tables.join(QStringLiteral(", ")));
}

} // namespace

MaintenanceResult ClearTables(LoginSession &session, const QStringList &boxes, const QString &superPassword)
{
    QList<const ClearBox *> chosen;
    for (const ClearBox &b : ClearBoxes())
        if (boxes.contains(b.name))
            chosen << &b;
    if (chosen.isEmpty())
        return {true, kClearDone, QString()};
    DbGateway &db = session.Db();
    const QList<LoginSession::ParkedModel> parked = session.ParkOpenModels();
    QString reason;
    bool unknown = false;
    // Run again when PostgreSQL undid it to end a wait crosswise: an upload
    // batch that moved stock for one line and writes the next one's lines
    // table holds what the clearing waits for, and waits for what it holds.
    RunAgainOnTransientFailure(db, nullptr, [&](CommLog *) {
        reason.clear();
        unknown = false;
        DbTransaction tx(db);
        bool ok = tx.Active();
        if (!ok)
            reason = db.LastErrorText();
        if (ok && db.Kind() == DbKind::Mssql)
            ok = ExecOk(db, LockForClearing(chosen), &reason);
        for (const ClearBox *b : chosen) {
            for (const QString &table : b->tables) {
                if (!ok)
                    break;
                ok = ExecOk(db, QStringLiteral("DELETE FROM ") + table, &reason);
                if (ok && db.Kind() == DbKind::Access && b->counterResets.contains(table)) {
                    // A reset that fails leaves the counter where it was, not the clearing undone.
                    DbSavepoint sp(db);
                    bool reset = sp.Active();
                    for (const QString &sql : db.Dialect().CounterResetStatements(table))
                        reset = reset && db.Exec(sql).Ok();
                    if (reset)
                        sp.Release();
                }
            }
            if (ok && b->tables.contains(QStringLiteral("YG"))) {
                DbResult r = InsertSuperAccount(db, superPassword);
                ok = r.Ok();
                if (!ok)
                    reason = r.errorText;
            }
        }
        if (ok && !tx.Commit()) {
            ok = false;
            unknown = db.LastCommitUnknown();
            reason = db.LastErrorText();
        }
        if (!ok && reason.isEmpty())
            reason = QStringLiteral("未知错误");
        return ok;
    });
    QString requery;
    session.ReopenModels(parked, &requery);
    // Not "清空失败…没有清空任何数据表" when the tables may be empty now.
    if (unknown)
        return Failed(CommitUnknownText(), QString());
    if (!reason.isEmpty())
        return Failed(kClearFailed, reason + QStringLiteral("；没有清空任何数据表"));
    return {true, kClearDone, QString()};
}

QString BackupFileName(const DbConnectParams &params)
{
    if (params.kind == DbKind::Mssql)
        return params.database + QStringLiteral(".bak");
    return QFileInfo(params.file).fileName();
}

MaintenanceResult BackupDatabase(const DbConnectParams &params, const QString &folder, const std::atomic_bool *cancel)
{
    PendingBackup pending;
    const MaintenanceResult written = WriteBackup(params, folder, &pending, cancel);
    return written.ok ? PlaceBackup(pending) : written;
}

MaintenanceResult WriteBackup(const DbConnectParams &params, const QString &folder, PendingBackup *pending,
                              const std::atomic_bool *cancel)
{
    *pending = PendingBackup();
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return Failed(kBackupFailed, QStringLiteral("文件夹不存在：") + folder);
    const QString name = BackupFileName(params);
    const QString target = dir.filePath(name);
    const QString part = dir.filePath(QLatin1Char('.') + name + QStringLiteral(".part-") + Unique());
    // The folder of the database itself (where the folder dialog opens): the
    // copy would take the database's own name, and its log, from under the
    // running server.
    if (params.kind == DbKind::Access && SameFile(target, params.file))
        return Failed(kBackupFailed,
                      QStringLiteral("不能备份到数据库所在的文件夹（备份会替换正在使用的数据库），请选择其他文件夹：") +
                          QDir::toNativeSeparators(dir.absolutePath()));
    // What an earlier backup into this folder left when it was killed.
    HoldJobFile(part);
    RemoveLeftovers(dir, BackupPartPattern(name));
    QString error;
    bool ok;
    if (params.kind == DbKind::Mssql) {
        ok = RunPgTool(QStringLiteral("pg_dump"),
                       {QStringLiteral("-Fc"), QStringLiteral("-f"), part, QStringLiteral("-d"), params.database},
                       &params, cancel, &error) &&
             CheckDump(part, cancel, &error);
    } else {
        ok = VacuumInto(params.file, part, &error, cancel) && !Cancelled(cancel) &&
             CheckSqliteFile(part, &error, cancel);
    }
    if (Cancelled(cancel)) {
        ok = false;
        error = QStringLiteral("已取消");
    }
    if (ok && !SyncFile(part)) {
        ok = false;
        error = QStringLiteral("无法写入 ") + part;
    }
    if (!ok) {
        RemoveWithJournals(part);
        ReleaseJobFile(part);
        return Failed(kBackupFailed, error);
    }
    *pending = {part, target, params.kind};
    return {true, QString(), QString()};
}

MaintenanceResult PlaceBackup(const PendingBackup &pending)
{
    const auto release = qScopeGuard([&] { ReleaseJobFile(pending.part); });
    if (pending.kind == DbKind::Access) {
        // A log left by an older copy of that name would be applied to this one.
        QFile::remove(pending.target + QStringLiteral("-wal"));
        QFile::remove(pending.target + QStringLiteral("-shm"));
        QFile::remove(pending.target + QStringLiteral("-journal"));
    }
    QString error;
    if (!RenameOver(pending.part, pending.target, &error)) {
        RemoveWithJournals(pending.part);
        return Failed(kBackupFailed, error);
    }
    SyncFolder(QFileInfo(pending.target).absolutePath());
    return {true, kBackupDone, QString()};
}

void DropBackup(const PendingBackup &pending)
{
    if (pending.part.isEmpty())
        return;
    RemoveWithJournals(pending.part);
    ReleaseJobFile(pending.part);
}

MaintenanceResult PrepareRestore(const DbConnectParams &params, const QString &folder, RestoreCandidate *candidate,
                                 const std::atomic_bool *cancel)
{
    *candidate = RestoreCandidate();
    candidate->params = params;
    const QString name = BackupFileName(params);
    const QString source = QDir(folder).filePath(name);
    if (folder.isEmpty() || !QFileInfo(source).isFile())
        return Failed(kRestoreFailed, QStringLiteral("所选文件夹里没有备份文件 %1").arg(name));
    QString error;
    if (params.kind == DbKind::Mssql) {
        if (!CheckDump(source, cancel, &error))
            return Failed(kRestoreFailed, error);
        QString database;
        {
            DbGateway admin;
            if (OpenAdmin(admin, params, &error))
                database = FreeDatabaseName(admin, params.database, QStringLiteral("_restore_") + Stamp());
            if (database.isEmpty() || !ExecOk(admin,
                                              QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'")
                                                  .arg(QuotedIdentifier(database)),
                                              &error))
                return Failed(kRestoreFailed, QStringLiteral("无法建立恢复用的数据库：") + error);
        }
        candidate->database = database;
        bool ok = RunPgTool(QStringLiteral("pg_restore"),
                            {QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"),
                             QStringLiteral("--exit-on-error"), QStringLiteral("--single-transaction"),
                             QStringLiteral("-d"), database, source},
                            &params, cancel, &error);
        if (ok) {
            DbGateway check;
            DbConnectParams p = params;
            p.database = database;
            ok = check.Open(p, &error) &&
                 HasBaseTables(
                     [&](const QString &t) {
                         return check.Exec(QStringLiteral("SELECT 1 FROM %1 WHERE 1 = 0").arg(t)).Ok();
                     },
                     &error);
        }
        if (!ok) {
            DiscardCandidate(*candidate);
            *candidate = RestoreCandidate();
            return Failed(kRestoreFailed, error);
        }
    } else {
        // The copy is made beside the database file, so that the swap is a
        // rename within one file system; copies left by an interrupted
        // restore go first.
        const QFileInfo live(params.file);
        const QDir dataDir = live.absoluteDir();
        RemoveLeftovers(dataDir, RestoreCopyPattern(live.fileName()));
        const QString copy = dataDir.filePath(live.fileName() + QStringLiteral(".restore-") + Stamp() + QLatin1Char('-') + Unique());
        HoldJobFile(copy);
        candidate->file = copy;
        // A backup in WAL mode (a copy of VKT.db made by hand) gets a log
        // and its index beside it from the read-only open, which cannot
        // remove them: those made here go again, a log it came with stays.
        const QString sourceWal = source + QStringLiteral("-wal"), sourceShm = source + QStringLiteral("-shm");
        const bool hadWal = QFileInfo::exists(sourceWal), hadShm = QFileInfo::exists(sourceShm);
        bool ok = VacuumInto(source, copy, &error, cancel);
        if (!hadWal && QFileInfo(sourceWal).size() == 0)
            QFile::remove(sourceWal);
        if (!hadShm && !QFileInfo::exists(sourceWal))
            QFile::remove(sourceShm);
        if (!ok)
            error = QStringLiteral("备份文件无法读取：") + error;
        if (!ok || Cancelled(cancel) || !CheckSqliteFile(copy, &error, cancel) || !SyncFile(copy) ||
            Cancelled(cancel)) {
            if (Cancelled(cancel))
                error = QStringLiteral("已取消");
            else if (error.isEmpty())
                error = QStringLiteral("无法写入 ") + copy;
            DiscardCandidate(*candidate);
            *candidate = RestoreCandidate();
            return Failed(kRestoreFailed, error);
        }
    }
    candidate->valid = true;
    return {true, QString(), QString()};
}

void DiscardCandidate(const RestoreCandidate &candidate)
{
    if (!candidate.file.isEmpty()) {
        RemoveWithJournals(candidate.file);
        ReleaseJobFile(candidate.file);
    }
    if (!candidate.database.isEmpty())
        DropDatabase(candidate.params, candidate.database);
}

MaintenanceResult ApplyRestore(LoginSession &session, const RestoreCandidate &candidate, const RestoreStepHook &hook)
{
    Restore restore(session, candidate, hook);
    MaintenanceResult r = restore.Run();
    // Renamed into place or discarded: the name is nobody's job any more.
    if (!candidate.file.isEmpty())
        ReleaseJobFile(candidate.file);
    if (r.ok)
        r.reason = QStringLiteral("恢复前的数据库保存为 %1")
                       .arg(session.Db().Kind() == DbKind::Mssql ? restore.rollback_
                                                                 : QFileInfo(restore.rollback_).fileName());
    return r;
}

QString PgTool(const QString &name)
{
    // pg_dump must be at least as new as the server: take the newest there is.
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QList<QVersionNumber> versions;
    for (const QString &v : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        versions << QVersionNumber::fromString(v);
    std::sort(versions.begin(), versions.end());
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString path = root.filePath(it->toString() + QStringLiteral("/bin/") + name);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QStandardPaths::findExecutable(name);
}

} // namespace vkt
