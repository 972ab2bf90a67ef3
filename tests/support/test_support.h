#pragma once
// Shared test fixtures: temporary data folders and throwaway databases.
#include "db/gateway.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QString>
#include <QTimer>
#include <QTest>
#include <QTemporaryDir>
#include <map>
#include <memory>

namespace vkt::test {

// A temporary data folder set as VKT_HOME for the life of the object.
class TempDataFolder {
public:
    TempDataFolder();
    ~TempDataFolder();
    QString Path() const { return dir_.path(); }
    QString File(const QString &name) const;
    void WriteSettings(const QString &text) const;

private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
};

// A TCP port nobody listens on now, for a server under test ([Sys] port 0 is
// refused like any other bad port).
quint16 FreePort();
// "[Sys]\nport=<a free port>\n"
QString FreePortSettings();

// The event loop's longest stop while the object lives: a 10 ms timer notes
// the longest time between two of its turns, the stop under way included.
class LoopStopMeter {
public:
    LoopStopMeter();
    qint64 LongestMs() const { return std::max(longest_, since_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

// A TCP port on the loopback net (127.0.0.1 unless another 127.x.y.z is
// given) that takes no connection as a database server would.
// DropsConnects: a listener whose queue is full, so the kernel drops every
// further connect and it waits, as at a host that does not answer.
// NeverAnswers: the connection is taken and nothing is ever said on it.
class DeafPort {
public:
    enum Mode { DropsConnects, NeverAnswers };
    explicit DeafPort(Mode mode, const QString &host = QStringLiteral("127.0.0.1"));
    ~DeafPort();
    DeafPort(const DeafPort &) = delete;
    DeafPort &operator=(const DeafPort &) = delete;
    bool Ok() const { return port_ != 0; }
    quint16 Port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    quint16 port_ = 0;
};

// A PostgreSQL server of its own (initdb in a temporary folder, started with
// runuser -u postgres on 127.0.0.1 and a free port).  Available() is false
// when PostgreSQL is not installed; tests then skip the PostgreSQL rows.
class PgServer {
public:
    PgServer();
    ~PgServer();
    bool Available() const { return started_; }
    QString Error() const { return error_; }
    int Port() const { return port_; }
    bool Stop();
    bool Start();
    // pg_ctl restart with the shutdown mode given ("fast", "immediate"):
    // the connections the server had are ended, and it takes new ones
    // when this returns.
    bool Restart(const QString &mode);
    // A fresh empty database on the server, or a copy of another one (which
    // nobody may be connected to).
    bool CreateDatabase(const QString &name, const QString &templateName = QStringLiteral("template0"));
    DbConnectParams Params(const QString &database) const;

private:
    bool RunAsPostgres(const QStringList &args, QString *out = nullptr, int timeoutMs = 60000);
    QString bin_;
    QString dir_;
    int port_ = 0;
    bool started_ = false;
    QString error_;
};

// A PostgreSQL server of the test's own (one it may stop and start) holding
// the database name with the fresh schema and the seed statements run; null
// with the reason in *error.
std::unique_ptr<PgServer> OwnPgServer(const QString &database, const QStringList &seed, QString *error);

// The one PostgreSQL server of this test process, started on first use.
PgServer &SharedPgServer();

// The kinds a database test runs on: always SQLite, PostgreSQL when available.
QList<DbKind> TestKinds();

// One data row per kind, named "<kind>/<name>", with the kind as its first
// column (int) and then the given columns.
template <typename... Cols> void KindRows(const QString &name, const Cols &...cols)
{
    for (DbKind k : TestKinds())
        ((QTest::newRow(qPrintable(DbKindName(k) + QLatin1Char('/') + name)) << int(k)) << ... << cols);
}

// An empty database of the given kind (no tables), open in the gateway.
// For SQLite a file in the temporary folder, for PostgreSQL a new database.
bool OpenEmptyDatabase(DbGateway &db, DbKind kind, const QString &folder, QString *error = nullptr);
// The same with the fresh schema created (all tables, "CK001", super account).
bool OpenFreshDatabase(DbGateway &db, DbKind kind, const QString &folder, QString *error = nullptr);

// Runs statements one by one; false and the failing one in *error at the first failure.
bool RunStatements(DbGateway &db, const QStringList &statements, QString *error = nullptr);
// A fresh database (OpenFreshDatabase) with the seed statements run; a
// failure is printed as a warning.
bool OpenSeededDatabase(DbGateway &db, DbKind kind, const QString &folder, const QStringList &seed);
// One seeded database (OpenSeededDatabase) per kind, made on first use and
// then copied for every case: a copy is a file copy or a CREATE DATABASE from
// it as template, far cheaper than the schema's statements again.
class SeededDatabases {
public:
    explicit SeededDatabases(QStringList seed) : seed_(std::move(seed)) {}
    // A fresh copy of the kind's seeded database, open in the gateway.
    bool OpenCopy(DbGateway &db, DbKind kind);

private:
    QTemporaryDir dir_;
    QStringList seed_;
    std::map<int, DbConnectParams> seeded_;
};

// The permission bits of a file (0600...), -1 when it cannot be read.
int FileMode(const QString &path);
// The cells of an .xlsx file's first worksheet, in the order written: "B2 n
// 12.5" for a number cell with its value (%g, 15 digits), "A2 s" for a text
// cell of any kind; one "error: ..." line when the file cannot be read.
QStringList XlsxCellTypes(const QString &path);
// The statements that make a write of a table fail with "injected" where the
// condition (on NEW or OLD) holds: a trigger named injected_failure.
QStringList FailTrigger(DbKind kind, const QString &table, const QString &event, const QString &condition);
// Every row of a query as its cells joined by "|": NULL as "NULL", numbers in
// the general form ("2", "8.5"); a refused query as "error: " and the text.
QStringList DumpRows(DbGateway &db, const QString &sql, const QVariantList &values = {});
// Each query followed by its rows, doubles in full (17 digits): for tables
// that two ways of posting must leave the same to the last bit.
QStringList DumpExact(DbGateway &db, const QStringList &queries);
// Every table the postings write, in full; running totals by key (their
// 编号 means nothing: PostgreSQL's upsert draws one per call).
QStringList PostingTableQueries();
// An editor's save over a terminal's upload: the fields it saves are shown
// (what it opened on) with changes typed over them ("i=text": field i is
// text); meanwhile, the terminal's write (none when empty), lands on db
// first.  False, with the database's message, when that write failed.
bool TypeOverUpload(DbGateway &db, const QString &meanwhile, const QStringList &shown, const QStringList &changes,
                    QStringList *typed, QString *error = nullptr);
// One fresh database per test kind, for the whole of a test case whose
// data rows carry the kind (KindRows).
class FreshDatabases {
public:
    bool Open(QString *error = nullptr);
    DbGateway &At(int kind) { return *dbs_.at(kind); }
    const std::map<int, std::unique_ptr<DbGateway>> &All() const { return dbs_; }

private:
    QTemporaryDir dir_;
    std::map<int, std::unique_ptr<DbGateway>> dbs_;
};

} // namespace vkt::test
