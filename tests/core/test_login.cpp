/*
 * Drives the login end to end against fresh databases of each test kind, and checks the helpers it
 * relies on. A Fixture builds a temporary data folder holding a database and the settings that
 * point the login at it, seeds employees and rights rows, and hands out sessions prepared as the
 * window prepares them: InitSession, then ResetSessionOnShow. Each test calls RunLogin and checks
 * the outcome, the warning, the status texts passed to the callback, the session fields, and what
 * ended up in the settings or the database. The tests rely on a newly made TempDataFolder becoming
 * the folder whose settings and database the login and IniSettings read.
 */
#include "core/barcode_cut.h"
#include "core/ini_settings.h"
#include "core/login.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "db/background_reader.h"
#include "db/password_hash.h"
#include "db/read_connections.h"
#include "db/schema.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlRecord>
#include <QtTest>
#include <memory>

using namespace vkt;

namespace {

// The exact registration value that turns a right on for a sub employee. Blanks around it are
// still accepted, but an upper-cased copy or any other text gives "unshow" in the loginCases rows.
const QString kMarker = QStringLiteral("e81b-04dc-92a6");
// Sentinel: SetRight inserts no row at all for it, and StoredPassword returns the same text when
// the employee is missing.
const QString kNoRow = QStringLiteral("<none>");

// A data folder holding a fresh database of one kind and the settings that
// point the login at it, plus an own connection to arrange rows.
class Fixture {
public:
    // Access creates VKT.db in the folder with a fresh schema, and its settings name only the
    // kind. Every other kind gets a fresh database from test support, and its settings are marked
    // DB_MSSQL with host:port, database name, user and an empty password. ok_ is false if either
    // step failed, so every test checks Ok() before it seeds rows.
    explicit Fixture(DbKind kind) : kind_(kind)
    {
        if (kind == DbKind::Access) {
            DbConnectParams p;
            p.file = folder_.File(QStringLiteral("VKT.db"));
            // && short-circuits, so no schema is made when the open fails, and error_ keeps that
            // first failure.
            ok_ = db_.Open(p, &error_)
                && CreateFreshSchema(db_, QString::fromLatin1(kSuperPasswordDefault), &error_);
            folder_.WriteSettings(QStringLiteral("[Sys]\nDbKind=DB_ACCESS\n"));
        } else {
            ok_ = test::OpenFreshDatabase(db_, kind, folder_.Path(), &error_);
            const DbConnectParams &p = db_.Params();
            folder_.WriteSettings(QStringLiteral("[Sys]\nDbKind=DB_MSSQL\n服务器名称=%1:%2\n数据库名称=%3\n登录名=%4\n密码=\n")
                                      .arg(p.host)
                                      .arg(p.port)
                                      .arg(p.database, p.user));
        }
    }
    bool Ok() const { return ok_; }
    QString Error() const { return error_; }
    DbGateway &Db() { return db_; }
    const test::TempDataFolder &Folder() const { return folder_; }

    // Stores the HashPassword result, never the typed text. QVERIFY in a void helper returns only
    // from the helper, but it still records the failure for the running test.
    void AddEmployee(const QString &number, const QString &password, const QString &name = QString())
    {
        QVERIFY(db_.Exec(QStringLiteral("INSERT INTO YG (员工编号, 员工姓名, 密码) VALUES (?, ?, ?)"),
                         {number, name, HashPassword(password)})
                    .Ok());
    }
    // key is the ZC serial and value its registration code. kNoRow leaves the table without that
    // serial, which differs from a row holding an empty or other value.
    void SetRight(const QString &key, const QString &value)
    {
        if (value == kNoRow)
            return;
        QVERIFY(db_.Exec(QStringLiteral("INSERT INTO ZC (序列号, 注册码) VALUES (?, ?)"), {key, value}).Ok());
    }
    // The SQL text is the failure message, so a broken seed statement names itself.
    void Exec(const QString &sql, const QVariantList &values = {}) { QVERIFY2(db_.Exec(sql, values).Ok(), qPrintable(sql)); }

    // A session as the login window holds it after creation and show.
    std::unique_ptr<LoginSession> NewSession()
    {
        auto s = std::make_unique<LoginSession>();
        InitSession(*s);
        ResetSessionOnShow(*s);
        return s;
    }

private:
    // Declared before db_, so db_ is destroyed first and its connection closes before the folder
    // goes away.
    test::TempDataFolder folder_;
    DbKind kind_;
    DbGateway db_;
    bool ok_ = false;
    QString error_;
};

// Walks every session log line looking for a substring. Used to prove that typed or default
// passwords never reach the log.
bool LogMentions(LoginSession &s, const QString &secret)
{
    for (const QString &line : s.Log().Lines())
        if (line.contains(secret))
            return true;
    return false;
}

} // namespace

// Qt runs each slot once per row of the _data slot of the same name. The slots that reuse
// kinds_data run once per database kind.
class LoginTest : public QObject {
    Q_OBJECT
private slots:
    void loginCases_data();
    void loginCases();
    void retryKeepsConnection_data() { kinds_data(); }
    void retryKeepsConnection();
    void missingOrBrokenFile();
    void databaseFileFailures_data();
    void databaseFileFailures();
    void serverDefaultsWrittenBack();
    void unansweredServer_data();
    void unansweredServer();
    void views_data() { kinds_data(); }
    void views();
    void sendBackNumber_data();
    void sendBackNumber();
    void sendBackColumns();
    void plainPasswords_data();
    void plainPasswords();
    void emptyServerDatabase();
    void emptyDatabaseNameIsVeruvo();
    void makedbOnServer();
    void refusedPostingsAreAnnounced();

private:
    void kinds_data();
};

// One row per test kind, named by DbKindName. The kind is stored as an int and cast back with
// DbKind(kind) in each test.
void LoginTest::kinds_data()
{
    QTest::addColumn<int>("kind");
    for (DbKind k : test::TestKinds())
        QTest::newRow(qPrintable(DbKindName(k))) << int(k);
}

// Each case is repeated for every kind. Rights are given as the 注册码 of the two ZC rows, and the
// expected employee, price and stock rights are the session values after RunLogin.
void LoginTest::loginCases_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("priceRow");  // 注册码 of the price-right row, or <none>
    QTest::addColumn<QString>("stockRow");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("employee");  // CurrentEmployee afterwards
    QTest::addColumn<QString>("priceRight");
    QTest::addColumn<QString>("stockRight");

    // Short names for the two outcomes most rows expect.
    const int ok = int(LoginOutcome::LoggedIn), bad = int(LoginOutcome::Mismatch);
    // blank is the CurrentEmployee left after any failed or refused login. show and unshow are the
    // two right values.
    const QString show = QStringLiteral("show"), unshow = QStringLiteral("unshow"), blank = QStringLiteral(" ");
    for (DbKind k : test::TestKinds()) {
        const int kind = int(k);
        // A lambda with auto return type would return a copy of the QTestData. std::ref keeps the
        // reference, so the following << calls fill the same row, which is already named with the
        // kind and given its kind column.
        auto row = [&](const char *name) {
            return std::ref(QTest::newRow(qPrintable(DbKindName(k) + QLatin1Char(' ') + QLatin1String(name))) << kind);
        };
        // Whitespace only counts as empty, and the check comes before the database, so both rights
        // stay "".
        row("empty number") << "  \t" << "secret" << kMarker << kMarker << int(LoginOutcome::EmptyName) << blank << ""
                            << "";
        row("empty password") << "02" << " \t " << kMarker << kMarker << int(LoginOutcome::EmptyPassword) << blank
                              << "" << "";
        // Sub employee 02 gets show for each right whose row holds the marker.
        row("sub, both markers") << "02" << "secret" << kMarker << kMarker << ok << "02" << show << show;
        row("sub, marker with blanks") << "02" << "secret" << (QStringLiteral(" ") + kMarker + QStringLiteral("\t"))
                                       << kNoRow << ok << "02" << show << unshow;
        row("sub, other values") << "02" << "secret" << kMarker.toUpper() << "yes" << ok << "02" << unshow << unshow;
        row("sub, no rows") << "02" << "secret" << kNoRow << kNoRow << ok << "02" << unshow << unshow;
        // Employee 01 from the fresh schema logs in with 604827 and gets both rights whatever the
        // ZC rows hold, even values like "no" or "".
        row("super, no rows") << "01" << "604827" << kNoRow << kNoRow << ok << "01" << show << show;
        row("super, other values") << "01" << "604827" << "no" << "" << ok << "01" << show << show;
        // Number and password are both trimmed before lookup, so "  02 " and "\tsecret  " log in
        // as 02.
        row("blanks around both") << "  02 " << "\tsecret  " << kNoRow << kMarker << ok << "02" << unshow << show;
        // The password comparison is case sensitive. The rights are still read even though the
        // login fails.
        row("password case") << "02" << "Secret" << kMarker << kNoRow << bad << blank << show << unshow;
        // Numbers match case sensitively: "AB" misses the row stored as "ab", while the next row
        // with "ab" logs in.
        row("number case") << "AB" << "Mixed" << kNoRow << kNoRow << bad << blank << unshow << unshow;
        row("number case right") << "ab" << "Mixed" << kNoRow << kNoRow << ok << "ab" << unshow << unshow;
        row("unknown number") << "99" << "secret" << kNoRow << kNoRow << bad << blank << unshow << unshow;
        // % and _ are matched literally, not as LIKE wildcards: "0%" finds nothing, while "5%"
        // finds the employee stored as "5%".
        row("percent is no wildcard") << "0%" << "604827" << kNoRow << kNoRow << bad << blank << unshow << unshow;
        row("underscore is no wildcard") << "_1" << "604827" << kNoRow << kNoRow << bad << blank << unshow << unshow;
        row("percent finds itself") << "5%" << "pct" << kNoRow << kNoRow << ok << "5%" << unshow << unshow;
        // A quote in the number is simply not found, and the login neither errors nor throws.
        row("quote in number") << "0'1" << "604827" << kNoRow << kNoRow << bad << blank << unshow << unshow;
        // The super's password does not open employee 02.
        row("another's password") << "02" << "604827" << kNoRow << kNoRow << bad << blank << unshow << unshow;
    }
}

void LoginTest::loginCases()
{
    QFETCH(int, kind);
    QFETCH(QString, number);
    QFETCH(QString, password);
    QFETCH(QString, priceRow);
    QFETCH(QString, stockRow);
    QFETCH(int, outcome);
    QFETCH(QString, employee);
    QFETCH(QString, priceRight);
    QFETCH(QString, stockRight);

    Fixture f{DbKind(kind)};
    QVERIFY2(f.Ok(), qPrintable(f.Error()));
    f.AddEmployee(QStringLiteral("02"), QStringLiteral("secret"));
    f.AddEmployee(QStringLiteral("ab"), QStringLiteral("Mixed"));
    f.AddEmployee(QStringLiteral("5%"), QStringLiteral("pct"));
    // Two ZC serials, one for the price right and one for the stock right, matching the priceRow
    // and stockRow columns.
    f.SetRight(QStringLiteral("9c1e08bf6d2p"), priceRow);
    f.SetRight(QStringLiteral("9c1e08bf6d2q"), stockRow);

    auto s = f.NewSession();
    QStringList said;
    // The callback records every status text the login would show on its label, in order.
    const LoginResult r = RunLogin(*s, number, password, [&](const QString &t) { said << t; });

    // Expected warning text for each outcome; a successful login has an empty warning.
    const QHash<int, QString> warnings = {
        {int(LoginOutcome::LoggedIn), QString()},
        {int(LoginOutcome::EmptyName), QStringLiteral("用户名不能为空！")},
        {int(LoginOutcome::EmptyPassword), QStringLiteral("密码不能为空！")},
        {int(LoginOutcome::Mismatch), QStringLiteral("密码与用户名不匹配，请重新输入！")},
    };
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.warning, warnings.value(outcome));
    // The last status text shown is always the warning, so a successful login leaves the label
    // cleared.
    QCOMPARE(said.last(), r.warning);
    QCOMPARE(s->CurrentEmployee, employee);
    QCOMPARE(s->PriceRight, priceRight);
    QCOMPARE(s->StockRight, stockRight);
    QCOMPARE(s->LoggedIn, outcome == int(LoginOutcome::LoggedIn));
    // Only the two empty-input outcomes stop before the database. A mismatch has already
    // connected, so DbConnected is 1.
    const bool reachedDb = outcome != int(LoginOutcome::EmptyName) && outcome != int(LoginOutcome::EmptyPassword);
    QCOMPARE(s->DbConnected, reachedDb ? 1 : 0);
    if (outcome == int(LoginOutcome::LoggedIn)) {
        // Success shows a cleared label, then three progress texts, then clears the label again.
        QCOMPARE(said, (QStringList{QString(), QStringLiteral("正在连接数据库..."), QStringLiteral("正在初始化相关配置..."),
                                    QStringLiteral("正在检验数据库..."), QString()}));
        QCOMPARE(s->CustomerPickMode, QStringLiteral("NOR"));
        // Settings initialised during login: customer pick mode, store pick caller, the nine view
        // queries and the send-back columns.
        QCOMPARE(s->StorePickCaller, QStringLiteral("NULL"));
        QCOMPARE(s->ViewSql.size(), 9);
        QCOMPARE(s->SendBackColumns[kSendBackCK][0].column, QStringLiteral("名称"));
        // The barcode-cut settings were missing: 0, written back as "0".
        QCOMPARE(s->BarcodeLength, 0);
        // The missing barcode-cut setting is written back to the settings file, not only held in
        // the session.
        QCOMPARE(IniSettings().Read(QStringLiteral("SPBarStartNum")), QStringLiteral("0"));
    }
    // The typed password reaches neither the log nor the label.
    if (!TrimControl(password).isEmpty()) {
        // The guard above is needed because a string contains an empty needle, so the check would
        // fail for blank passwords.
        QVERIFY(!LogMentions(*s, TrimControl(password)));
        for (const QString &t : said)
            QVERIFY(!t.contains(TrimControl(password)));
    }
}

// A failed attempt keeps its database connection open, and the retry reuses it even after new
// connections have become impossible.
void LoginTest::retryKeepsConnection()
{
    QFETCH(int, kind);
    Fixture f{DbKind(kind)};
    QVERIFY2(f.Ok(), qPrintable(f.Error()));
    f.AddEmployee(QStringLiteral("02"), QStringLiteral("secret"));
    f.SetRight(QStringLiteral("9c1e08bf6d2q"), kMarker);
    auto s = f.NewSession();

    // The lists' kept read connections belong to the database before the
    // login's: the login closes them.
    {
        // A separate Access database, read through ReadEveryRow, leaves one kept read connection
        // behind to show that the login closes it.
        test::TempDataFolder before;
        DbGateway other;
        QVERIFY(test::OpenSeededDatabase(other, DbKind::Access, before.Path(), {}));
        QVERIFY(ReadEveryRow(other.Params(), {QStringLiteral("SELECT * FROM STORE"), {}},
                             [](const QSqlQuery &) { return true; }));
        QCOMPARE(OpenReadConnections(), 1);
    }
    // A wrong password still closes the old read connections, connects, and loads the stock right
    // from the marker row.
    LoginResult r = RunLogin(*s, QStringLiteral("02"), QStringLiteral("wrong"));
    QCOMPARE(OpenReadConnections(), 0);
    QCOMPARE(int(r.outcome), int(LoginOutcome::Mismatch));
    QCOMPARE(s->DbConnected, 1);
    QCOMPARE(s->StockRight, QStringLiteral("show"));
    QCOMPARE(s->CurrentEmployee, QStringLiteral(" "));

    // From here on a new connection could not be made: the data folder has
    // no database and the server settings point at a closed port.
    test::TempDataFolder elsewhere;
    // A newer folder with no database and server settings pointing at port 1 on localhost, so only
    // an already open connection can succeed.
    elsewhere.WriteSettings(QStringLiteral("[Sys]\nDbKind=%1\n服务器名称=127.0.0.1:1\n数据库名称=x\n登录名=x\n")
                                .arg(DbKindName(DbKind(kind))));
    // A fresh session now fails to connect, which proves that the later success of s comes from
    // its kept connection.
    auto control = f.NewSession();
    QCOMPARE(int(RunLogin(*control, QStringLiteral("02"), QStringLiteral("secret")).outcome),
             int(LoginOutcome::ConnectFailed));

    r = RunLogin(*s, QStringLiteral("02"), QStringLiteral("secret"));
    QCOMPARE(int(r.outcome), int(LoginOutcome::LoggedIn));
    QCOMPARE(s->CurrentEmployee, QStringLiteral("02"));
    QVERIFY(s->LoggedIn);
}

// An empty folder: there are no settings and no VKT.db, and the login looks for the file in the
// data folder.
void LoginTest::missingOrBrokenFile()
{
    test::TempDataFolder folder;
    LoginSession s;
    InitSession(s);
    QStringList said;
    LoginResult r = RunLogin(s, QStringLiteral("01"), QStringLiteral("604827"), [&](const QString &t) { said << t; });
    QCOMPARE(int(r.outcome), int(LoginOutcome::ConnectFailed));
    QCOMPARE(r.warning, QStringLiteral("数据库文件不存在，请确保当前目录存在【VKT.db】文件"));
    // The label shows cleared, then connecting, then the warning; there is no initialising step.
    QCOMPARE(said, (QStringList{QString(), QStringLiteral("正在连接数据库..."), r.warning}));
    QCOMPARE(s.DbConnected, 0);
    // A failed login does not create the missing database file.
    QVERIFY(!QFile::exists(folder.File(QStringLiteral("VKT.db"))));

    // 4096 bytes of 'x' make a file that exists but is not a database.
    QFile junk(folder.File(QStringLiteral("VKT.db")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    r = RunLogin(s, QStringLiteral("01"), QStringLiteral("604827"));
    QCOMPARE(int(r.outcome), int(LoginOutcome::ConnectFailed));
    // A damaged file is told as such, with its place (not "数据库连接出错").
    QVERIFY2(r.warning.startsWith(QStringLiteral("数据库文件【%1】已损坏")
                                      .arg(QDir::toNativeSeparators(folder.File(QStringLiteral("VKT.db"))))),
             qPrintable(r.warning));
    QCOMPARE(s.DbConnected, 0);
}

// An unwritable data folder and a damaged file both read "数据库连接出错":
// the operator is told which, and where.
void LoginTest::databaseFileFailures_data()
{
    // Driver error text, whether the file can be read and written, whether the folder can be
    // written, and the expected start of the text.
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("fileReadWrite");
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<QString>("start");
    // The same "unable to open database file" gives the folder text when the folder is unwritable,
    // and the file text (next rows) when only the file lacks rights.
    QTest::newRow("folder unwritable") << "unable to open database file" << true << false
                                       << "数据文件夹【/data】不能写入";
    // A read-only mount shows writable flags yet still reports the folder, because of the driver's
    // readonly error text.
    QTest::newRow("folder read-only mount") << "attempt to write a readonly database" << true << true
                                            << "数据文件夹【/data】不能写入";
    QTest::newRow("file without rights") << "unable to open database file" << false << true
                                         << "数据库文件【/data/VKT.db】不能读写";
    QTest::newRow("damaged") << "file is not a database Unable to execute statement" << true << true
                             << "数据库文件【/data/VKT.db】已损坏";
    QTest::newRow("malformed") << "database disk image is malformed" << true << true
                               << "数据库文件【/data/VKT.db】已损坏";
    // Anything unrecognised falls back to the general text, with the path and the driver error in
    // brackets.
    QTest::newRow("other") << "out of memory" << true << true
                           << "数据库连接出错，请重试 或者 联系客服（/data/VKT.db：out of memory）";
}

void LoginTest::databaseFileFailures()
{
    QFETCH(QString, error);
    QFETCH(bool, fileReadWrite);
    QFETCH(bool, folderWritable);
    QFETCH(QString, start);
    // Pure text builder: the path, the error and the two flags are passed in, so no real file is
    // touched.
    const QString text = DatabaseFileFailure(QStringLiteral("/data/VKT.db"), error, fileReadWrite, folderWritable);
    QVERIFY2(text.startsWith(start), qPrintable(text));
    // Every variant keeps the driver's own error text.
    QVERIFY2(text.contains(error), qPrintable(text));
}

// With only DbKind=DB_MSSQL set, the login fills in the four server keys with defaults and writes
// them back, while keeping the default password out of what it shows or logs.
void LoginTest::serverDefaultsWrittenBack()
{
    test::TempDataFolder folder;
    // Nothing listens on port 1, so the login stops at the connection.
    folder.WriteSettings(QStringLiteral("[Sys]\nDbKind=DB_MSSQL\n"));
    LoginSession s;
    InitSession(s);
    // InitSession reads the kind from the settings and sets the version label before any login.
    QCOMPARE(s.DbKind, QStringLiteral("DB_MSSQL"));
    QCOMPARE(s.VersionLabel, QStringLiteral("版本号：VKT.net-8.3.3.7 家电版"));
    QStringList said;
    const LoginResult r = RunLogin(s, QStringLiteral("01"), QStringLiteral("typed-secret"),
                                   [&](const QString &t) { said << t; });
    // Only checks that the login did not succeed, since the defaults name a server that is not set
    // up here.
    QVERIFY(r.outcome != LoginOutcome::LoggedIn);
    IniSettings ini;
    QCOMPARE(ini.Read(QStringLiteral("服务器名称")), QStringLiteral("local"));
    QCOMPARE(ini.Read(QStringLiteral("数据库名称")), QStringLiteral("VERUVO"));
    QCOMPARE(ini.Read(QStringLiteral("登录名")), QStringLiteral("sa"));
    QCOMPARE(ini.Read(QStringLiteral("密码")), QStringLiteral("604827"));
    // Neither the default password written to the settings nor the typed password appears in any
    // status text.
    for (const QString &t : said) {
        QVERIFY(!t.contains(QStringLiteral("604827")));
        QVERIFY(!t.contains(QStringLiteral("typed-secret")));
    }
    QVERIFY(!LogMentions(s, QStringLiteral("604827")));

    // One key present: nothing is written.
    folder.WriteSettings(QStringLiteral("[Sys]\nDbKind=DB_MSSQL\n服务器名称=127.0.0.1:1\n"));
    LoginSession s2;
    InitSession(s2);
    QCOMPARE(int(RunLogin(s2, QStringLiteral("01"), QStringLiteral("x")).outcome), int(LoginOutcome::ConnectFailed));
    // ini was loaded before the second login, so Reload rereads the file before Contains is
    // checked.
    ini.Reload();
    QVERIFY(!ini.Contains(QStringLiteral("数据库名称")));
}

void LoginTest::unansweredServer_data()
{
    // -1 uses a free port that nothing listens on. The other rows put a DeafPort there that drops
    // connects or accepts and never answers.
    QTest::addColumn<int>("mode"); // -1: nothing listens; else a DeafPort::Mode
    QTest::newRow("nothing listens") << -1;
    QTest::newRow("connects dropped") << int(test::DeafPort::DropsConnects);
    QTest::newRow("connection taken, never answered") << int(test::DeafPort::NeverAnswers);
}

// A database server that does not answer: the login waits beside the event
// loop (the window repaints, timers run) and for kLoginConnectWaitMs at
// most, saying that it connects, and then names the server it could not
// reach.  The driver's connect held the loop for its whole timeout (8 s).
void LoginTest::unansweredServer()
{
    QFETCH(int, mode);
    std::unique_ptr<test::DeafPort> deaf;
    // FreePort is only used when no DeafPort replaces it.
    quint16 port = test::FreePort();
    if (mode >= 0) {
        deaf = std::make_unique<test::DeafPort>(test::DeafPort::Mode(mode));
        QVERIFY(deaf->Ok());
        port = deaf->Port();
    }
    test::TempDataFolder folder;
    folder.WriteSettings(
        QStringLiteral("[Sys]\nDbKind=DB_MSSQL\n服务器名称=127.0.0.1:%1\n数据库名称=VERUVO\n登录名=sa\n密码=pw\n").arg(port));
    LoginSession s;
    InitSession(s);
    ResetSessionOnShow(s);
    QStringList said;
    // Measures the longest time the event loop is held during the login, to show the connect waits
    // beside the loop.
    test::LoopStopMeter loop;
    QElapsedTimer waited;
    waited.start();
    const LoginResult r = RunLogin(s, QStringLiteral("01"), QStringLiteral("604827"), [&](const QString &t) { said << t; });
    const qint64 took = waited.elapsed();
    qInfo("login gave up after %lld ms, the event loop stopped %lld ms at most", took, loop.LongestMs());
    QCOMPARE(int(r.outcome), int(LoginOutcome::ConnectFailed));
    // The warning names the host:port that could not be reached, followed by a bracketed reason.
    QVERIFY2(r.warning.startsWith(QStringLiteral("无法连接数据库服务器 127.0.0.1:%1（").arg(port)), qPrintable(r.warning));
    QCOMPARE(said, (QStringList{QString(), QStringLiteral("正在连接数据库..."), r.warning}));
    QCOMPARE(s.DbConnected, 0);
    // After the failure the session's gateway is closed and DbConnected is 0.
    QVERIFY(!s.Db().IsOpen());
    // Generous bounds, for a busy machine.
    QVERIFY2(loop.LongestMs() < 1000, qPrintable(QString::number(loop.LongestMs())));
    QVERIFY2(took < kLoginConnectWaitMs + 3000, qPrintable(QString::number(took)));
}

// Seeds each table with one row that joins to product P1, employee 02 and customer C1, and one row
// with no partners. It then runs each of the nine view queries on a session opened directly on the
// fixture's database, without a login.
void LoginTest::views()
{
    QFETCH(int, kind);
    Fixture f{DbKind(kind)};
    QVERIFY2(f.Ok(), qPrintable(f.Error()));
    f.Exec(QStringLiteral("INSERT INTO JBZL (条码, 名称, 货号, 规格, 型号, 进价, 售价, 单位, 备注一, 备注二, 备注三) "
                          "VALUES ('P1', '电视', 'H1', 'G1', 'X1', 100, 150, '台', 'r1', 'r2', 'r3')"));
    f.Exec(QStringLiteral("INSERT INTO YG (员工编号, 员工姓名, 密码) VALUES ('02', '张三', '')"));
    f.Exec(QStringLiteral("INSERT INTO KH (客户编号, 联系人, 公司名称) VALUES ('C1', '李四', '某公司')"));
    // One line that finds its product, employee and customer, one that finds none.
    f.Exec(QStringLiteral("INSERT INTO CK (条码, 出库数量, 出库仓库, 出库单据, 员工编号, 售价, 客户编号, 编码) VALUES "
                          "('xP1', 2, 'CK001', 'D1', '02', 140, 'C1', 'P1'), ('zz', 1, 'CK001', 'D2', '77', 9, '普通客户', 'NO')"));
    f.Exec(QStringLiteral("INSERT INTO RK (条码, 入库数量, 入库仓库, 入库单据, 员工编号, 编码) VALUES "
                          "('xP1', 5, 'CK001', 'D1', '02', 'P1'), ('zz', 1, 'CK001', 'D2', '77', 'NO')"));
    f.Exec(QStringLiteral("INSERT INTO PD (条码, 盘点库存, 仓库, 单号, 员工编号, 编码) VALUES "
                          "('xP1', 4, 'CK001', 'D1', '02', 'P1'), ('zz', 1, 'CK001', 'D2', '77', 'NO')"));
    f.Exec(QStringLiteral("INSERT INTO YK (条码, 数量, 移库单号, 原仓库, 目的仓库, 员工编号, 编码) VALUES "
                          "('xP1', 1, 'D1', 'CK001', 'CK002', '02', 'P1'), ('zz', 1, 'D2', 'CK001', 'CK002', '77', 'NO')"));
    // Order lines keep the barcode as scanned and no product code: they find
    // their product by the barcode.
    f.Exec(QStringLiteral("INSERT INTO YD (条码, 应扫数量, 已扫数量, 单据, 员工编号, 编码) VALUES "
                          "('P1', 3, 1, 'D1', '02', NULL), ('zz', 1, 0, 'D2', '77', NULL)"));
    // Stock and counted stock match on product code and warehouse.
    f.Exec(QStringLiteral("INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES "
                          "('P1', 5, 2, 'CK001', 3), ('P1', 1, 0, 'CK002', 1), ('NO', 1, 0, 'CK001', 1)"));
    f.Exec(QStringLiteral("INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 4, 'CK001'), ('NO', 7, 'CK009')"));
    f.Exec(QStringLiteral("INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 员工编号) VALUES "
                          "('D1', 200, 280, 80, '02'), ('D2', 0, 9, 9, '77')"));

    LoginSession s;
    // SetViewSql needs only an open gateway, so the session reuses the fixture's connection
    // parameters.
    s.Db().Open(f.Db().Params());
    SetViewSql(s);
    QCOMPARE(s.ViewSql.size(), 9);

    // view, the row picked (column = value), columns expected on it, and the
    // row without partners whose joined column comes back empty.
    struct Case {
        // keyCol and keyVal pick the joined row; expect lists column=value pairs on it;
        // orphanJoined is a joined column that must be NULL on the orphan row; rows is the total
        // row count.
        QString view, keyCol, keyVal;
        QStringList expect;
        QString orphanKey, orphanJoined;
        int rows;
    };
    // KC has three rows (P1 in two warehouses plus NO), so its key is warehouse CK002, which only
    // P1 has. KC_PDTJ has three rows, and its warehouse key CK001 matches both P1 and NO.
    const QList<Case> cases = {
        {"CK", "条码", "xP1", {"售价=140", "名称=电视", "进价=100", "备注三=r3", "员工姓名=张三", "联系人=李四", "公司名称=某公司", "编号=1"}, "zz", "名称", 2},
        {"RK", "条码", "xP1", {"售价=150", "名称=电视", "货号=H1", "单位=台", "员工姓名=张三", "入库数量=5"}, "zz", "员工姓名", 2},
        {"PD", "条码", "xP1", {"售价=150", "型号=X1", "员工姓名=张三", "盘点库存=4"}, "zz", "名称", 2},
        {"KC", "仓库", "CK002", {"名称=电视", "进价=100", "售价=150", "库存=1", "备注一=r1"}, "NO", "名称", 3},
        {"YD", "条码", "P1", {"员工姓名=张三", "名称=电视", "规格=G1", "应扫数量=3"}, "zz", "员工姓名", 2},
        {"YK", "条码", "xP1", {"员工姓名=张三", "名称=电视", "备注二=r2", "目的仓库=CK002"}, "zz", "名称", 2},
        {"PDTJ", "条码", "P1", {"盘点库存=4", "库存=3", "名称=电视"}, "NO", "库存", 2},
        {"KC_PDTJ", "仓库", "CK001", {}, "NO", "盘点库存", 3},
        {"XSTJ", "出库单据", "D1", {"员工姓名=张三", "利润=80"}, "D2", "员工姓名", 2},
    };
    // Every view must run, return exactly c.rows rows, and show both the key row and the orphan.
    for (const Case &c : cases) {
        DbResult r = s.Db().Exec(s.ViewSql.value(c.view));
        QVERIFY2(r.Ok(), qPrintable(c.view + QStringLiteral(": ") + r.errorText));
        int rows = 0;
        bool seenKey = false, seenOrphan = false;
        while (r.Next()) {
            ++rows;
            const QString key = r.Text(c.keyCol);
            // CK001 matches two KC_PDTJ rows, so the key row is narrowed to barcode P1.
            if (key == c.keyVal && !(c.view == QLatin1String("KC_PDTJ") && r.Text(QStringLiteral("条码")) != QLatin1String("P1"))) {
                seenKey = true;
                for (const QString &e : c.expect) {
                    // Splits "售价=140" at the first '=' into column 售价 and expected value 140.
                    const QString col = e.section(QLatin1Char('='), 0, 0), want = e.section(QLatin1Char('='), 1);
                    QVERIFY2(r.query.record().indexOf(col) >= 0, qPrintable(c.view + QStringLiteral(" lacks ") + col));
                    QCOMPARE(r.Value(col).toString(), want);
                }
                // KC_PDTJ brings P1's counted stock 4 from PDTJ into the CK001 stock row, and it
                // is compared as a number.
                if (c.view == QLatin1String("KC_PDTJ"))
                    QCOMPARE(r.Value(QStringLiteral("盘点库存")).toDouble(), 4.0);
            }
            // In the stock views the orphan is the barcode NO, not a key value. For example, KC's
            // key column is 仓库, but its orphan is found by 条码.
            if (r.Text(c.view == QLatin1String("KC_PDTJ") || c.view == QLatin1String("KC") || c.view == QLatin1String("PDTJ")
                           ? QStringLiteral("条码")
                           : c.keyCol)
                == c.orphanKey) {
                seenOrphan = true;
                // An orphan row yields NULL in the joined column rather than dropping out of the
                // view.
                QVERIFY2(r.Value(c.orphanJoined).isNull(), qPrintable(c.view + QStringLiteral(": ") + c.orphanJoined));
            }
        }
        QVERIFY2(seenKey, qPrintable(c.view));
        QVERIFY2(seenOrphan, qPrintable(c.view));
        QCOMPARE(rows, c.rows);
    }
    // The outbound view leaves the product's list price out: 售价 is the line's.
    DbResult ck = s.Db().Exec(s.ViewSql.value(QStringLiteral("CK")));
    QVERIFY(ck.Ok());
    QCOMPARE(ck.query.record().count(), 10 + 12);
}

// Each row gives a setting value, the place (1 to 5) and the field number expected. Only plain 1
// to 11 without blanks, sign or leading zero are taken. Anything else gives the place's fallback,
// here 2, 3, 6, 7, 9 for places 1 to 5: "0" at place 1 gives 2, and "abc" at place 4 gives 7.
void LoginTest::sendBackNumber_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("field");
    QTest::newRow("1") << "1" << 3 << 1;
    QTest::newRow("11") << "11" << 1 << 11;
    QTest::newRow("0") << "0" << 1 << 2;
    QTest::newRow("12") << "12" << 2 << 3;
    QTest::newRow("02") << "02" << 3 << 6;
    QTest::newRow("blank around") << " 5" << 4 << 7;
    QTest::newRow("sign") << "+5" << 5 << 9;
    QTest::newRow("negative") << "-1" << 5 << 9;
    QTest::newRow("empty") << "" << 2 << 3;
    QTest::newRow("word") << "abc" << 4 << 7;
}

void LoginTest::sendBackNumber()
{
    QFETCH(QString, value);
    QFETCH(int, place);
    QFETCH(int, field);
    // The returned number is the field shown at that place.
    QCOMPARE(SendBackFieldNumber(value, place), field);
}

void LoginTest::sendBackColumns()
{
    // Creates the data folder whose settings the IniSettings below read.
    test::TempDataFolder folder;
    LoginSession s;
    // Nothing set: every kind shows 名称 货号 进价 售价 备注一.
    {
        IniSettings ini;
        // This InitSession overload takes the settings object, so the same ini is used for both
        // steps.
        InitSession(s, ini);
        ReadSendBackColumns(s, ini);
        // Runs over the send-back kinds from kSendBackRK to kSendBackYK. Their defaults 名称 货号 进价
        // 售价 备注一 are the fallbacks 2, 3, 6, 7, 9 of the five places.
        for (int kind = kSendBackRK; kind <= kSendBackYK; ++kind) {
            QStringList cols;
            for (const SendBackColumn &c : s.SendBackColumns[kind])
                cols << c.column;
            QCOMPARE(cols, (QStringList{"名称", "货号", "进价", "售价", "备注一"}));
        }
        // Keys are lower case, with the place numbered from 1.
        QCOMPARE(SendBackKey(kSendBackYK, 5), QStringLiteral("yksendback5"));
    }
    // rksendback1=11 picks field 11 (备注三, caption 颜色 from inf11). cksendback3=0 falls back to 进价.
    // PDSENDBACK4=12 falls back to 售价, and the upper-case key is still read. ydsendback5=02 falls
    // back to 备注一. yksendback1=1 picks 条码. inf2 renames 名称's caption to 品名.
    folder.WriteSettings(QStringLiteral("[Sys]\ninf11=颜色\ninf2=品名\nrksendback1=11\nrksendback2=11\n"
                                        "cksendback3=0\nPDSENDBACK4=12\nydsendback5=02\nyksendback1=1\n"));
    IniSettings ini;
    InitSession(s, ini);
    ReadSendBackColumns(s, ini);
    // Two places may show the same field; its caption is the configured one.
    QCOMPARE(s.SendBackColumns[kSendBackRK][0].column, QStringLiteral("备注三"));
    QCOMPARE(s.SendBackColumns[kSendBackRK][0].caption, QStringLiteral("颜色"));
    QCOMPARE(s.SendBackColumns[kSendBackRK][1].column, QStringLiteral("备注三"));
    QCOMPARE(s.SendBackColumns[kSendBackCK][2].column, QStringLiteral("进价"));
    QCOMPARE(s.SendBackColumns[kSendBackPD][3].column, QStringLiteral("售价"));
    QCOMPARE(s.SendBackColumns[kSendBackYD][4].column, QStringLiteral("备注一"));
    QCOMPARE(s.SendBackColumns[kSendBackYK][0].column, QStringLiteral("条码"));
    // Unconfigured places keep their default field and caption.
    QCOMPARE(s.SendBackColumns[kSendBackYK][1].caption, QStringLiteral("货号"));
    QCOMPARE(s.SendBackColumns[kSendBackCK][0].caption, QStringLiteral("品名"));
}

namespace {
// The login, a database error that escapes it turned into a failed check.
LoginResult TryLogin(LoginSession &s, const QString &number, const QString &password, bool *threw)
{
    *threw = false;
    // Tests of schema creation and password upgrades use this, so a thrown database error fails
    // the test instead of aborting the run.
    try {
        return RunLogin(s, number, password);
    } catch (const std::exception &e) {
        // The thrown text is logged, threw is set, and a default-constructed LoginResult is
        // returned.
        qWarning("login threw: %s", e.what());
        *threw = true;
        return {};
    }
}

// The multi-argument arg fills %3, %4 and %5 in one pass, so a % inside the database name or user
// is not replaced again. more is appended after the password line.
QString ServerSettings(const DbConnectParams &p, const QString &database, const QString &more = QString())
{
    return QStringLiteral("[Sys]\nDbKind=DB_MSSQL\n服务器名称=%1:%2\n数据库名称=%3\n登录名=%4\n密码=\n%5")
        .arg(p.host)
        .arg(p.port)
        .arg(database, p.user, more);
}

// An empty server database, and settings in the folder that point the login at it.
bool EmptyServerDatabase(const test::TempDataFolder &folder, DbGateway &db, const QString &more, QString *error)
{
    // Writes no settings when the database cannot be opened; error explains why.
    if (!test::OpenEmptyDatabase(db, DbKind::Mssql, folder.Path(), error))
        return false;
    folder.WriteSettings(ServerSettings(db.Params(), db.Params().database, more));
    return true;
}

QString StoredPassword(DbGateway &db, const QString &number)
{
    DbResult r = db.Exec(QStringLiteral("SELECT 密码 FROM YG WHERE 员工编号 = ?"), {number});
    return r.Next() ? r.Text(QStringLiteral("密码")) : QStringLiteral("<none>");
}

// Gives -1 when the count query yields no row.
int CountRows(DbGateway &db, const QString &table)
{
    DbResult r = db.Exec(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    return r.Next() ? r.Value(0).toInt() : -1;
}
} // namespace

// An older YG keeps passwords in the clear: they match exactly (after the
// trim), and the first login that matches leaves only the hash behind.
void LoginTest::plainPasswords_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");
    // stored is written to YG as is, typed is what the operator enters, and matches is the
    // expected result.
    test::KindRows("same", QString("pw3"), QString("pw3"), true);
    // Both sides are trimmed before the exact comparison, so " pw3\t" matches " pw3".
    test::KindRows("blanks around the stored one", QString(" pw3\t"), QString(" pw3"), true);
    test::KindRows("Chinese", QString("密码一"), QString("密码一"), true);
    test::KindRows("differs", QString("pw3"), QString("pw4"), false);
    test::KindRows("prefix", QString("pw3"), QString("pw"), false);
    test::KindRows("longer", QString("pw3"), QString("pw33"), false);
    test::KindRows("case", QString("Pw3"), QString("pw3"), false);
    // An empty stored password never lets anyone in.
    test::KindRows("empty stored", QString(""), QString("x"), false);
}

void LoginTest::plainPasswords()
{
    QFETCH(int, kind);
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    Fixture f{DbKind(kind)};
    QVERIFY2(f.Ok(), qPrintable(f.Error()));
    // Inserts the plain text directly, bypassing the hashing in AddEmployee.
    f.Exec(QStringLiteral("INSERT INTO YG (员工编号, 员工姓名, 密码) VALUES ('03', '', ?)"), {stored});
    // A second employee with a hashed password. The empty case uses "other", since the stored
    // value is empty there.
    f.AddEmployee(QStringLiteral("04"), stored.isEmpty() ? QStringLiteral("other") : stored);

    auto s = f.NewSession();
    bool threw = false;
    const LoginResult r = TryLogin(*s, QStringLiteral("03"), typed, &threw);
    QVERIFY(!threw);
    QCOMPARE(int(r.outcome), int(matches ? LoginOutcome::LoggedIn : LoginOutcome::Mismatch));
    const QString now = StoredPassword(f.Db(), QStringLiteral("03"));
    // A failed match leaves the plain value exactly as it was.
    if (!matches) {
        QCOMPARE(now, stored);
        return;
    }
    // The plain value is replaced by a hash of the trimmed typed password.
    QVERIFY(LooksLikePasswordHash(now));
    QVERIFY(VerifyPassword(TrimControl(typed), now));
    QVERIFY(!LogMentions(*s, TrimControl(typed)));
    // Another employee's row is not touched, and the hash lets the next login in.
    QVERIFY(LooksLikePasswordHash(StoredPassword(f.Db(), QStringLiteral("04"))));
    auto again = f.NewSession();
    QCOMPARE(int(TryLogin(*again, QStringLiteral("03"), typed, &threw).outcome), int(LoginOutcome::LoggedIn));
    // The second login verifies against the hash and does not rewrite it.
    QCOMPARE(StoredPassword(f.Db(), QStringLiteral("03")), now);
}

// The first login on an empty server database makes the tables and the super
// account, with the password of SuperInitPassword; later logins find them.
void LoginTest::emptyServerDatabase()
{
    // Runs only when the server kind is among the test kinds.
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL test server");
    test::TempDataFolder folder;
    DbGateway db;
    QString error;
    QVERIFY2(EmptyServerDatabase(folder, db, QStringLiteral("SuperInitPassword=first-secret\n"), &error), qPrintable(error));

    auto s = std::make_unique<LoginSession>();
    InitSession(*s);
    bool threw = false;
    // Even this refused attempt has made the tables and a hashed super row: SuperInitPassword
    // replaces 604827.
    QCOMPARE(int(TryLogin(*s, QStringLiteral("01"), QStringLiteral("604827"), &threw).outcome), int(LoginOutcome::Mismatch));
    QVERIFY(!threw);
    QVERIFY(LooksLikePasswordHash(StoredPassword(db, QStringLiteral("01"))));
    QCOMPARE(int(TryLogin(*s, QStringLiteral("01"), QStringLiteral("first-secret"), &threw).outcome), int(LoginOutcome::LoggedIn));
    QVERIFY(!LogMentions(*s, QStringLiteral("first-secret")));
    // One employee and one store row after the first successful login.
    QCOMPARE(CountRows(db, QStringLiteral("YG")), 1);
    QCOMPARE(CountRows(db, QStringLiteral("STORE")), 1);
    // The schema includes the ix_kc_key index, looked up through the dialect's own existence
    // query.
    DbResult ix = db.Exec(db.Dialect().IndexExistsQuery(), {QStringLiteral("ix_kc_key")});
    QVERIFY(ix.Next());

    // A second server starting on it makes nothing twice.
    LoginSession second;
    InitSession(second);
    // A second session on the same database logs in without adding rows.
    QCOMPARE(int(TryLogin(second, QStringLiteral("01"), QStringLiteral("first-secret"), &threw).outcome), int(LoginOutcome::LoggedIn));
    QCOMPARE(CountRows(db, QStringLiteral("YG")), 1);
    QCOMPARE(CountRows(db, QStringLiteral("STORE")), 1);
}

// An empty 数据库名称 is VERUVO, whatever the other three keys hold.
void LoginTest::emptyDatabaseNameIsVeruvo()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL test server");
    test::PgServer &pg = test::SharedPgServer();
    // The quotes create the name with its exact case.
    QVERIFY2(pg.CreateDatabase(QStringLiteral("\"VERUVO\"")), qPrintable(pg.Error()));
    test::TempDataFolder folder;
    // The server, user and port come from the test server, and 数据库名称 is empty.
    folder.WriteSettings(ServerSettings(pg.Params(QStringLiteral("x")), QString()));
    LoginSession s;
    InitSession(s);
    bool threw = false;
    QCOMPARE(int(TryLogin(s, QStringLiteral("01"), QStringLiteral("604827"), &threw).outcome), int(LoginOutcome::LoggedIn));
    // The empty name was read as VERUVO for the connection.
    QCOMPARE(s.Db().Params().database, QStringLiteral("VERUVO"));
    // Only the all-empty case writes defaults back.
    QCOMPARE(IniSettings().Read(QStringLiteral("数据库名称"), QStringLiteral("<missing>")), QString());
}

// vkt_makedb --server makes the fresh schema in the server database that a
// settings file names, and leaves a database that holds tables alone.
void LoginTest::makedbOnServer()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL test server");
    test::TempDataFolder folder;
    DbGateway db;
    QString error;
    QVERIFY2(EmptyServerDatabase(folder, db, QStringLiteral("SuperInitPassword=made\n"), &error), qPrintable(error));
    // The tool is the one built next to the tests.
    const QString tool = QStringLiteral(VKT_BUILD_DIR "/vkt_makedb");
    const QStringList args{QStringLiteral("--server"), folder.File(QStringLiteral("configinfo.ini"))};
    QProcess p;
    p.start(tool, args);
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    // The super account's password comes from SuperInitPassword in the settings the tool was
    // given.
    QVERIFY(VerifyPassword(QStringLiteral("made"), StoredPassword(db, QStringLiteral("01"))));
    // A row in RK makes the database hold tables before the second run.
    QVERIFY(db.Exec(QStringLiteral("INSERT INTO RK (条码) VALUES ('kept')")).Ok());
    p.start(tool, args);
    QVERIFY(p.waitForFinished(60000));
    // The second run exits with 1 and an "already holds tables" message, and leaves the RK row in
    // place.
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(p.readAllStandardError().contains("already holds tables"));
    QCOMPARE(CountRows(db, QStringLiteral("RK")), 1);
}

// Rows of one stock key that cannot be merged: the login goes through and
// says in its notice that terminal postings are refused.
void LoginTest::refusedPostingsAreAnnounced()
{
    Fixture f{DbKind::Access};
    QVERIFY2(f.Ok(), qPrintable(f.Error()));
    // Dropping the unique index lets two KC rows share one 条码 and 仓库.
    f.Exec(QStringLiteral("DROP INDEX ix_kc_key"));
    f.Exec(QStringLiteral("INSERT INTO KC (条码, 仓库, 库存) VALUES ('P1', 'CK001', 1), ('P1', 'CK001', 2)"));
    // The trigger aborts any delete on KC, so the login cannot merge the duplicate rows.
    f.Exec(QStringLiteral("CREATE TRIGGER keep_kc BEFORE DELETE ON KC BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    auto s = f.NewSession();
    bool threw = false;
    // The login still succeeds. Its notice names the key and says that postings are refused, and
    // the session keeps the refusal.
    LoginResult r = TryLogin(*s, QStringLiteral("01"), QStringLiteral("604827"), &threw);
    QCOMPARE(int(r.outcome), int(LoginOutcome::LoggedIn));
    QVERIFY2(r.notice.contains(QStringLiteral("KC (条码, 仓库)")) && r.notice.contains(QStringLiteral("拒收")),
             qPrintable(r.notice));
    QVERIFY(!s->PostingRefusal.isEmpty());

    // Without the trigger, the next login merges the duplicates into one row and gives no notice.
    f.Exec(QStringLiteral("DROP TRIGGER keep_kc"));
    auto later = f.NewSession();
    r = TryLogin(*later, QStringLiteral("01"), QStringLiteral("604827"), &threw);
    QCOMPARE(int(r.outcome), int(LoginOutcome::LoggedIn));
    QCOMPARE(r.notice, QString());
    QCOMPARE(CountRows(f.Db(), QStringLiteral("KC")), 1);
}

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(LoginTest)
#include "test_login.moc"
