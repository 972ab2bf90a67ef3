/*
 * Sets the test process up: password hashes at the lowest cost, a temporary VKT_HOME, a meter for
 * event-loop stalls and a loopback port that never answers. It also runs a private PostgreSQL
 * server through initdb and pg_ctl, and opens empty, fresh or seeded databases of each DbKind. A
 * fresh or seeded database is built once per kind and process, closed, then copied for each case.
 * A SQLite file is copied byte for byte, and a PostgreSQL database is made with CREATE DATABASE
 * from a template. DbKind::Mssql connects to that PostgreSQL server. The dump helpers turn query
 * results into lines of text that tests compare.
 */
#include "test_support.h"

#include "core/number_format.h"

#include "db/password_hash.h"
#include "db/schema.h"

#include <QAtomicInt>
#include <QXmlStreamReader>
#include <zip.h>
#include <QMutex>
#include <QTemporaryDir>
#include <map>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vkt::test {

namespace {
// The hashes the tests make (accounts by the dozen, a fresh schema per case)
// at the lowest cost; the one test of the real cost sets it back.
const bool g_cheapHashes = [] {
    // Runs during this file's static initialisation, so the hashes of every test in the process
    // use the cheapest cost.
    SetPasswordHashCost(LowestPasswordHashCost());
    return true;
}();
} // namespace

// VKT_HOME points at the temporary folder for the object's lifetime; the earlier value is kept for
// the destructor.
TempDataFolder::TempDataFolder() : oldHome_(qgetenv("VKT_HOME"))
{
    qputenv("VKT_HOME", dir_.path().toLocal8Bit());
}

TempDataFolder::~TempDataFolder()
{
    // An empty earlier value counts as unset: a VKT_HOME that was set to "" is unset afterwards,
    // not restored as "".
    if (oldHome_.isEmpty())
        qunsetenv("VKT_HOME");
    else
        qputenv("VKT_HOME", oldHome_);
}

QString TempDataFolder::File(const QString &name) const { return QDir(dir_.path()).filePath(name); }

void TempDataFolder::WriteSettings(const QString &text) const
{
    QFile f(File(QStringLiteral("configinfo.ini")));
    // Truncate replaces any earlier settings file as a whole.
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
}

LoopStopMeter::LoopStopMeter()
{
    // Every 10 ms tick records the time since the tick before, so longest_ holds the longest gap.
    // A loop blocked for 300 ms shows about 300. Ticks come only while the event loop runs.
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        longest_ = std::max(longest_, since_.restart());
    });
    since_.start();
    timer_.start();
}

DeafPort::DeafPort(Mode mode, const QString &host)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Only the loopback net: nothing of a test goes off the machine.
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127)
        return;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t len = sizeof a;
    // Nothing is ever accepted from the queue: one place, or room for many.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&a), len) != 0
        || ::listen(listener_, mode == DropsConnects ? 0 : 64) != 0
        || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return;
    if (mode == DropsConnects) {
        // One connection fills the queue; the kernel drops the connects after it.
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(filler_, reinterpret_cast<sockaddr *>(&a), len);
        // The pause lets the filler's non-blocking connect land in the queue before a test
        // connects.
        QThread::msleep(50);
    }
    // The port is set only when every step worked; the kernel picked it, since the address was
    // bound with port 0.
    port_ = ntohs(a.sin_port);
}

DeafPort::~DeafPort()
{
    if (filler_ >= 0)
        ::close(filler_);
    if (listener_ >= 0)
        ::close(listener_);
}

namespace {
QString FindPgBin()
{
    // Version folders are sorted by name and tried from the last one that holds initdb. With 14
    // and 16 both installed, 16/bin is taken. The order is by text, not by number.
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (int i = int(versions.size()) - 1; i >= 0; --i) {
        QString bin = root.filePath(versions.at(i) + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}
} // namespace

PgServer::PgServer()
{
    bin_ = FindPgBin();
    if (bin_.isEmpty()) {
        error_ = QStringLiteral("PostgreSQL is not installed");
        return;
    }
    // The process id and the object's address in hex keep two servers, in one process or in two,
    // out of each other's folders.
    QString base = QDir::tempPath() + QStringLiteral("/vkt-pg-%1-%2").arg(getpid()).arg(quintptr(this), 0, 16);
    QDir().mkpath(base);
    dir_ = base;
    // As root, the folder is handed to the postgres user, since initdb and the server run as that
    // user through runuser.
    if (geteuid() == 0)
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), dir_});
    QString out;
    // Trust authentication lets the tests connect as postgres with no password.
    if (!RunAsPostgres({bin_ + QStringLiteral("/initdb"), QStringLiteral("-D"), dir_ + QStringLiteral("/data"),
                        QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("--auth=trust"),
                        QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8")},
                       &out)) {
        error_ = QStringLiteral("initdb failed: ") + out;
        return;
    }
    // The port is chosen once and used again by Start and Restart.
    port_ = FreePort();
    Start();
}

PgServer::~PgServer()
{
    // dir_ is set only once PostgreSQL was found, so a server that was never set up is neither
    // stopped nor removed.
    if (!dir_.isEmpty()) {
        Stop();
        QDir(dir_).removeRecursively();
    }
}

bool PgServer::RunAsPostgres(const QStringList &args, QString *out, int timeoutMs)
{
    QProcess p;
    // As root, the command runs as postgres through runuser; otherwise args' first entry is the
    // program, so args must not be empty.
    if (geteuid() == 0)
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + args);
    else
        p.start(args.first(), args.mid(1));
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A command still running at the timeout is killed and counts as failed, with out left
    // untouched.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out)
        *out = QString::fromLocal8Bit(p.readAll());
    // Success needs a normal exit with code 0; a crash counts as failure.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

namespace {
QString PgOptions(int port, const QString &dir)
{
    // -k puts the server's Unix socket in the test folder. TCP listens on loopback only, fsync and
    // full-page writes are off, and up to 200 connections are allowed.
    return QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off "
                          "-c max_connections=200")
        .arg(port)
        .arg(dir);
}
} // namespace

bool PgServer::Start()
{
    QString out;
    // -w makes pg_ctl wait until startup is done, so started_ turns true only for a server that
    // came up.
    started_ = RunAsPostgres({bin_ + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dir_ + QStringLiteral("/data"),
                              QStringLiteral("-o"), PgOptions(port_, dir_), QStringLiteral("-l"),
                              dir_ + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("start")},
                             &out);
    if (!started_)
        error_ = QStringLiteral("pg_ctl start failed: ") + out;
    return started_;
}

bool PgServer::Restart(const QString &mode)
{
    QString out;
    // mode goes to -m, pg_ctl's shutdown mode for the restart.
    started_ = RunAsPostgres({bin_ + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dir_ + QStringLiteral("/data"),
                              QStringLiteral("-o"), PgOptions(port_, dir_), QStringLiteral("-l"),
                              dir_ + QStringLiteral("/log"), QStringLiteral("-m"), mode, QStringLiteral("-w"),
                              QStringLiteral("restart")},
                             &out);
    if (!started_)
        error_ = QStringLiteral("pg_ctl restart failed: ") + out;
    return started_;
}

bool PgServer::Stop()
{
    // A server never started, or already stopped, counts as stopped.
    if (!started_)
        return true;
    const bool ok = RunAsPostgres({bin_ + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dir_ + QStringLiteral("/data"),
                                   QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
                                   QStringLiteral("stop")});
    // started_ is cleared even when pg_ctl reported a failure.
    started_ = false;
    return ok;
}

bool PgServer::CreateDatabase(const QString &name, const QString &templateName)
{
    // A connection name per object keeps two servers' admin connections apart in Qt's connection
    // registry.
    const QString conn = QStringLiteral("vkt_pg_admin_%1").arg(quintptr(this));
    bool ok = false;
    {
        // The handle lives in this inner block so that none is left when removeDatabase drops the
        // connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(port_);
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            QSqlQuery q(db);
            // name and templateName go into the SQL as written, so they must be plain identifiers.
            // STRATEGY FILE_COPY is added for every template except template0. PostgreSQL refuses
            // a template that has other sessions connected.
            ok = q.exec(QStringLiteral("CREATE DATABASE ") + name + QStringLiteral(" ENCODING 'UTF8' TEMPLATE ") + templateName
                         + (templateName == QStringLiteral("template0") ? QString() : QStringLiteral(" STRATEGY FILE_COPY")));
            if (!ok)
                error_ = q.lastError().text();
            db.close();
        } else {
            error_ = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    return ok;
}

DbConnectParams PgServer::Params(const QString &database) const
{
    DbConnectParams p;
    // No password is set: the server trusts every connection, as initdb was told.
    p.kind = DbKind::Mssql;
    p.host = QStringLiteral("127.0.0.1");
    p.port = port_;
    p.database = database;
    p.user = QStringLiteral("postgres");
    return p;
}

std::unique_ptr<PgServer> OwnPgServer(const QString &database, const QStringList &seed, QString *error)
{
    auto pg = std::make_unique<PgServer>();
    // error must not be null here, unlike the other helpers.
    if (!pg->Available() || !pg->CreateDatabase(database)) {
        *error = pg->Error();
        return nullptr;
    }
    // This connection ends when db goes out of scope on return; the caller connects again with
    // pg->Params(database).
    DbGateway db;
    if (!db.Open(pg->Params(database), error) || !CreateFreshSchema(db, QString::fromLatin1(kSuperPasswordDefault), error)
        || !RunStatements(db, seed, error))
        return nullptr;
    return pg;
}

PgServer &SharedPgServer()
{
    // Built on first use and stopped at exit; a failed start stays failed, so later calls see the
    // same Error.
    static PgServer server;
    return server;
}

quint16 FreePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe stops listening when it goes out of scope, so the
    // port is free again. A failed listen gives 0.
    return probe.listen(QHostAddress::Any, 0) ? probe.serverPort() : 0;
}

QString FreePortSettings() { return QStringLiteral("[Sys]\nport=%1\n").arg(FreePort()); }

QList<DbKind> TestKinds()
{
    // SQLite (Access) is always tested. PostgreSQL is added only when VKT_NO_PG is unset and the
    // shared server, started by its first call here, came up.
    QList<DbKind> kinds{DbKind::Access};
    if (qEnvironmentVariableIsSet("VKT_NO_PG"))
        return kinds;
    if (SharedPgServer().Available())
        kinds << DbKind::Mssql;
    else
        qWarning("PostgreSQL test server unavailable: %s", qPrintable(SharedPgServer().Error()));
    return kinds;
}

bool OpenEmptyDatabase(DbGateway &db, DbKind kind, const QString &folder, QString *error)
{
    // One counter for the process, safe from any thread, gives each call its own name: t0.db,
    // t1.db, and so on.
    static QAtomicInt counter;
    const int n = counter.fetchAndAddOrdered(1);
    if (kind == DbKind::Access) {
        DbConnectParams p;
        p.file = QDir(folder).filePath(QStringLiteral("t%1.db").arg(n));
        // A leftover file of the same name goes first, so the database starts empty.
        QFile::remove(p.file);
        return db.Open(p, error);
    }
    PgServer &pg = SharedPgServer();
    // For example t4242_3, made on the shared server.
    const QString name = QStringLiteral("t%1_%2").arg(getpid()).arg(n);
    if (!pg.CreateDatabase(name)) {
        if (error)
            *error = pg.Error();
        return false;
    }
    return db.Open(pg.Params(name), error);
}

namespace {

// The fresh schema made once per kind and process, closed so that it can be
// copied: its own file (SQLite, the log folded in) or database (PostgreSQL,
// nobody connected).
const DbConnectParams *FreshTemplate(DbKind kind, QString *error)
{
    // The folder lives until exit, the map keeps one set of parameters per kind, and the mutex
    // makes each schema once even when threads ask at the same time.
    static QTemporaryDir dir;
    static std::map<int, DbConnectParams> made;
    static QMutex lock;
    QMutexLocker locked(&lock);
    auto it = made.find(int(kind));
    // A failed build stores nothing, so the next call tries again.
    if (it == made.end()) {
        DbGateway maker;
        if (!OpenEmptyDatabase(maker, kind, dir.path(), error)
            || !CreateFreshSchema(maker, QString::fromLatin1(kSuperPasswordDefault), error))
            return nullptr;
        const DbConnectParams params = maker.Params();
        maker.Close();
        it = made.emplace(int(kind), params).first;
    }
    // The pointer stays valid, since std::map elements do not move when later kinds are added.
    return &it->second;
}

} // namespace

bool OpenFreshDatabase(DbGateway &db, DbKind kind, const QString &folder, QString *error)
{
    // A copy of the schema made once: the schema's statements again for
    // every case were much of the tests' time.
    const DbConnectParams *fresh = FreshTemplate(kind, error);
    if (!fresh)
        return false;
    static QAtomicInt counter;
    const int n = counter.fetchAndAddOrdered(1);
    if (kind == DbKind::Access) {
        // The template's parameters are kept, with only the file changed.
        DbConnectParams p = *fresh;
        p.file = QDir(folder).filePath(QStringLiteral("f%1.db").arg(n));
        // O_EXCL below fails on an existing file, so any earlier one is removed.
        QFile::remove(p.file);
        // Made with the mode SQLite gives a file it creates (0644 less the umask).
        QFile from(fresh->file);
        const int to = ::open(QFile::encodeName(p.file).constData(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        QFile copy;
        if (to < 0 || !from.open(QIODevice::ReadOnly)
            || !copy.open(to, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
            || copy.write(from.readAll()) != from.size() || !copy.flush()) {
            // Once copy holds the descriptor it closes it itself; the descriptor is closed here
            // only when copy never opened.
            if (to >= 0 && !copy.isOpen())
                ::close(to);
            if (error)
                *error = QStringLiteral("cannot copy ") + fresh->file;
            return false;
        }
        // The file is closed before SQLite opens it, so every byte is written.
        copy.close();
        return db.Open(p, error);
    }
    PgServer &pg = SharedPgServer();
    const QString name = QStringLiteral("f%1_%2").arg(getpid()).arg(n);
    // The template is the closed fresh database; CREATE DATABASE copies it on the server.
    if (!pg.CreateDatabase(name, fresh->database)) {
        if (error)
            *error = pg.Error();
        return false;
    }
    return db.Open(pg.Params(name), error);
}

bool RunStatements(DbGateway &db, const QStringList &statements, QString *error)
{
    for (const QString &s : statements) {
        // Stops at the first failing statement. The ones before it stay applied, and the error
        // text starts with the failing statement.
        DbResult r = db.Exec(s);
        if (!r.Ok()) {
            if (error)
                *error = s + QStringLiteral(": ") + r.errorText;
            return false;
        }
    }
    return true;
}

bool TypeOverUpload(DbGateway &db, const QString &meanwhile, const QStringList &shown, const QStringList &changes,
                    QStringList *typed, QString *error)
{
    *typed = shown;
    // Each change reads "index=text": "2=abc" sets typed[2] to abc. Everything after the first =
    // is kept, so "2=a=b" gives a=b.
    for (const QString &c : changes)
        (*typed)[c.section(QLatin1Char('='), 0, 0).toInt()] = c.section(QLatin1Char('='), 1);
    // An empty meanwhile succeeds without touching db.
    return meanwhile.isEmpty() || RunStatements(db, {meanwhile}, error);
}

bool FreshDatabases::Open(QString *error)
{
    // Stops at the first kind that fails; databases already opened stay in dbs_.
    for (DbKind k : TestKinds()) {
        auto db = std::make_unique<DbGateway>();
        if (!OpenFreshDatabase(*db, k, dir_.path(), error))
            return false;
        dbs_[int(k)] = std::move(db);
    }
    return true;
}

QStringList XlsxCellTypes(const QString &path)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return {QStringLiteral("error: cannot open %1").arg(path)};
    QByteArray xml;
    // Only the first worksheet's XML is read, in 64 KiB pieces; a missing entry leaves xml empty.
    if (zip_file_t *f = zip_fopen(z, "xl/worksheets/sheet1.xml", 0)) {
        char buf[65536];
        zip_int64_t n = 0;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0)
            xml.append(buf, qsizetype(n));
        zip_fclose(f);
    }
    zip_close(z);
    if (xml.isEmpty())
        return {QStringLiteral("error: no first worksheet in %1").arg(path)};
    QStringList out;
    QXmlStreamReader r(xml);
    QString ref;
    bool number = false;
    while (!r.atEnd()) {
        r.readNext();
        // A cell with no t, or t="n", is numeric and prints as "B2 n 3.5" from its v. Any other
        // type prints as "B2 s" and its v is skipped. A numeric cell with no v prints nothing.
        if (r.isStartElement() && r.name() == QLatin1String("c")) {
            ref = r.attributes().value(QLatin1String("r")).toString();
            const QString t = r.attributes().value(QLatin1String("t")).toString();
            number = t.isEmpty() || t == QLatin1String("n");
            if (!number)
                out << ref + QStringLiteral(" s");
        } else if (r.isStartElement() && r.name() == QLatin1String("v") && number) {
            out << ref + QStringLiteral(" n ") + QString::number(r.readElementText().toDouble(), 'g', 15);
        }
    }
    if (r.hasError())
        return {QStringLiteral("error: ") + r.errorString()};
    return out;
}

int FileMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Only the permission bits are kept: a 0644 file gives 420; a missing file gives -1.
    return int(st.st_mode & 0777);
}

bool OpenSeededDatabase(DbGateway &db, DbKind kind, const QString &folder, const QStringList &seed)
{
    QString error;
    if (!OpenFreshDatabase(db, kind, folder, &error) || !RunStatements(db, seed, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

bool SeededDatabases::OpenCopy(DbGateway &db, DbKind kind)
{
    auto seeded = seeded_.find(int(kind));
    if (seeded == seeded_.end()) {
        DbGateway maker;
        if (!OpenSeededDatabase(maker, kind, dir_.path(), seed_))
            return false;
        // Closed so that it can be copied: no connection on the template, and
        // SQLite's write-ahead log folded into the file.
        const DbConnectParams params = maker.Params();
        maker.Close();
        seeded = seeded_.emplace(int(kind), params).first;
    }
    static QAtomicInt copies; // database names are the server's, across every instance
    const QString name = QStringLiteral("copy%1_%2").arg(getpid()).arg(copies.fetchAndAddOrdered(1));
    QString error;
    if (kind == DbKind::Access) {
        DbConnectParams p = seeded->second;
        p.file = QDir(dir_.path()).filePath(name + QStringLiteral(".db"));
        // QFile::copy does not overwrite, but the counter makes each name new.
        if (!QFile::copy(seeded->second.file, p.file)) {
            qWarning("cannot copy %s", qPrintable(seeded->second.file));
            return false;
        }
        if (db.Open(p, &error))
            return true;
    } else {
        PgServer &pg = SharedPgServer();
        if (!pg.CreateDatabase(name, seeded->second.database))
            error = pg.Error();
        else if (db.Open(pg.Params(name), &error))
            return true;
    }
    qWarning("%s", qPrintable(error));
    return false;
}

QStringList FailTrigger(DbKind kind, const QString &table, const QString &event, const QString &condition)
{
    // SQLite raises in the trigger body; PostgreSQL first needs a plpgsql function, replaced if it
    // is there. condition goes into WHEN as written and may use NEW or OLD.
    if (kind == DbKind::Access)
        return {QStringLiteral("CREATE TRIGGER injected_failure BEFORE %1 ON %2 FOR EACH ROW WHEN (%3) BEGIN SELECT "
                               "RAISE(ABORT, 'injected'); END")
                    .arg(event, table, condition)};
    return {QStringLiteral("CREATE OR REPLACE FUNCTION injected_failure() RETURNS trigger AS $$ BEGIN RAISE "
                           "EXCEPTION 'injected'; END $$ LANGUAGE plpgsql"),
            QStringLiteral("CREATE TRIGGER injected_failure BEFORE %1 ON %2 FOR EACH ROW WHEN (%3) EXECUTE FUNCTION "
                           "injected_failure()")
                .arg(event, table, condition)};
}

QStringList DumpExact(DbGateway &db, const QStringList &queries)
{
    QStringList out;
    for (const QString &sql : queries) {
        DbResult r = db.Exec(sql);
        if (!r.Ok())
            return {QStringLiteral("error: ") + r.errorText};
        out << sql;
        // Each query's output begins with its own SQL line, then one line per row with cells
        // joined by |.
        const int n = r.query.record().count();
        while (r.Next()) {
            QStringList cells;
            for (int i = 0; i < n; ++i) {
                const QVariant v = r.Value(i);
                if (v.isNull())
                    cells << QStringLiteral("NULL");
                else if (v.typeId() == QMetaType::Double)
                    cells << QString::number(v.toDouble(), 'g', 17);
                else
                    cells << v.toString();
            }
            out << cells.join(QLatin1Char('|'));
        }
    }
    return out;
}

QStringList PostingTableQueries()
{
    return {
        QStringLiteral("SELECT * FROM RK ORDER BY 编号"),
        QStringLiteral("SELECT * FROM CK ORDER BY 编号"),
        QStringLiteral("SELECT 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 条码, 仓库"),
        QStringLiteral("SELECT * FROM XSTJ ORDER BY 出库单据"),
        QStringLiteral("SELECT * FROM PD ORDER BY 编号"),
        QStringLiteral("SELECT 条码, 仓库, 盘点库存 FROM PDTJ ORDER BY 条码, 仓库"),
        QStringLiteral("SELECT * FROM YK ORDER BY 编号"),
        QStringLiteral("SELECT * FROM YD ORDER BY 编号"),
    };
}

QStringList DumpRows(DbGateway &db, const QString &sql, const QVariantList &values)
{
    DbResult r = db.Exec(sql, values);
    if (!r.Ok())
        return {QStringLiteral("error: ") + r.errorText};
    QStringList rows;
    const int n = r.query.record().count();
    while (r.Next()) {
        QStringList cells;
        for (int i = 0; i < n; ++i) {
            const QVariant v = r.Value(i);
            // Cells go through VariantText, not DumpExact's 17-digit doubles, so the dump shows
            // values as that function formats them.
            cells << (v.isNull() ? QStringLiteral("NULL") : VariantText(v));
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace vkt::test
