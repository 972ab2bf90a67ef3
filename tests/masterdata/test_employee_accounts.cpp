// The employee list's search and the rights window's account and switch
// operations, on both database kinds, and the login that reads what they wrote.
#include "commit_cut_proxy.h"
#include "core/commit_failure_text.h"
#include "core/ini_settings.h"
#include "core/login.h"
#include "core/session.h"
#include "db/password_hash.h"
#include "db/schema.h"
#include "masterdata/employee_accounts.h"
#include "test_support.h"

#include <QtTest>
#include <memory>

using namespace vkt;

namespace
{
using O = AccountOutcome;
// The super account's number and the acting employee in most rows; init() resets its name and
// password before each row.
const QString kSuper = QStringLiteral("01");

// YG as "number|name" lines, by number.
QStringList Employees(DbGateway &db)
{
    // Ordering is left to the server; several tests sort the result again before comparing.
    return test::DumpRows(db, "SELECT 员工编号, 员工姓名 FROM YG ORDER BY 员工编号");
}

QString StoredHash(DbGateway &db, const QString &number)
{
    // The number is bound as a parameter; an unknown number gives an empty QString.
    DbResult r = db.Exec("SELECT 密码 FROM YG WHERE 员工编号 = ?", {number});
    return r.Next() ? r.Text("密码") : QString();
}

QStringList SwitchRows(DbGateway &db)
{
    // Ordered by both columns so that duplicate keys come back in a fixed order.
    return test::DumpRows(db, "SELECT 序列号, 注册码 FROM ZC ORDER BY 序列号, 注册码");
}

// A data folder whose settings point the login at a fresh database of one kind.
class LoginFolder
{
  public:
    explicit LoginFolder(DbKind kind)
    {
        if (kind == DbKind::Access) {
            DbConnectParams p;
            p.file = folder_.File("VKT.db");
            // Because of &&, CreateFreshSchema runs only when Open succeeded, and ok_ holds only
            // if both succeeded.
            ok_ = db_.Open(p, &error_) && CreateFreshSchema(db_, QString::fromLatin1(kSuperPasswordDefault), &error_);
            folder_.WriteSettings("[Sys]\nDbKind=DB_ACCESS\n");
        } else {
            // Other kinds open a fresh test database and write its host, port, database and login
            // with an empty password; arg(p.database, p.user) fills %3 and %4.
            ok_ = test::OpenFreshDatabase(db_, kind, folder_.Path(), &error_);
            const DbConnectParams &p = db_.Params();
            folder_.WriteSettings(
                QStringLiteral("[Sys]\nDbKind=DB_MSSQL\n服务器名称=%1:%2\n数据库名称=%3\n登录名=%4\n密码=\n")
                    .arg(p.host)
                    .arg(p.port)
                    .arg(p.database, p.user));
        }
    }
    bool Ok() const { return ok_; }
    QString Error() const { return error_; }
    DbGateway &Db() { return db_; }

    // A session logged in as the window would be after creation, show and login.
    std::unique_ptr<LoginSession> Login(const QString &number, const QString &password, LoginOutcome *outcome)
    {
        // The session is initialised and reset as it is on show before RunLogin. Only the outcome
        // goes out through the pointer, and the session is returned even when the login fails.
        auto s = std::make_unique<LoginSession>();
        InitSession(*s);
        ResetSessionOnShow(*s);
        *outcome = RunLogin(*s, number, password).outcome;
        return s;
    }

  private:
    // Declared before db_, so the folder is built first and destroyed after the connection.
    test::TempDataFolder folder_;
    DbGateway db_;
    bool ok_ = false;
    QString error_;
};
} // namespace

// QtTest runs each test slot once per row of its _data twin, with init() before every row, and
// each row names the database kind it runs on.
class EmployeeAccountsTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void ownPassword_data();
    void ownPassword();
    void addAccount_data();
    void addAccount();
    void deleteAccount_data();
    void deleteAccount();
    void ownName_data();
    void ownName();
    void switches_data();
    void switches();
    void search_data();
    void search();
    void failedStatements_data();
    void failedStatements();
    void loginReadsChanges_data();
    void loginReadsChanges();
    void writeWhoseCommitAnswerIsLost_data();
    void writeWhoseCommitAnswerIsLost();

  private:
    // The shared row set for tests that vary only by database kind.
    void kinds_data();
    DbGateway &Db(int kind) { return dbs_.At(kind); }
    test::FreshDatabases dbs_;
};

void EmployeeAccountsTest::kinds_data()
{
    // One row per kind from TestKinds, named by DbKindName and carrying the kind as an int.
    QTest::addColumn<int>("kind");
    for (DbKind k : test::TestKinds())
        QTest::newRow(qPrintable(DbKindName(k))) << int(k);
}

void EmployeeAccountsTest::initTestCase()
{
    QString error;
    // The databases of all kinds are opened once for the whole run; an error stops it.
    QVERIFY2(dbs_.Open(&error), qPrintable(error));
}

// 01 and three sub-accounts whose numbers a LIKE would mix up: "0_" matches
// "01" and "0a" as a pattern.
void EmployeeAccountsTest::init()
{
    for (const auto &[kind, db] : dbs_.All()) {
        // Keeps 01 and removes every other employee, then gives 01 the name 老板 and the password
        // boss.
        QVERIFY(db->Exec("DELETE FROM YG WHERE 员工编号 <> '01'").Ok());
        QVERIFY(
            db->Exec("UPDATE YG SET 员工姓名 = '老板', 密码 = ? WHERE 员工编号 = '01'", {HashPassword("boss")}).Ok());
        // Each sub-account's password is old followed by its number, e.g. old07, which the later
        // checks verify.
        for (const QString &n : {"0_", "0a", "07"})
            QVERIFY(db->Exec("INSERT INTO YG (员工编号, 员工姓名, 密码) VALUES (?, ?, ?)",
                             {n, "员工" + n, HashPassword("old" + n)})
                        .Ok());
        // ZC is emptied, so the switch tests start with no rows.
        QVERIFY(db->Exec("DELETE FROM ZC").Ok());
    }
}

void EmployeeAccountsTest::ownPassword_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("employee");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("again");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("verifies"); // the password the employee's hash takes afterwards
    // The success message and the single refusal message that covers both an empty and an
    // unmatched password.
    const QString ok = "密码修改成功！", refused = "密码不能为空，并且两次输入一定要一致！";
    // A trailing space in one box only still counts as a match, and the hash verifies abc.
    test::KindRows("trailing space in one box", QString("07"), QString("abc "), QString("abc"), int(O::Done), ok,
                   QString("abc"));
    // Blanks trim to empty and are refused with Mismatch; the old password stays.
    test::KindRows("both blank", QString("07"), QString("  "), QString(""), int(O::Mismatch), refused,
                   QString("old07"));
    test::KindRows("boxes differ", QString("07"), QString("abc"), QString("abd"), int(O::Mismatch), refused,
                   QString("old07"));
    // Single and double quotes are stored as typed.
    test::KindRows("quote", QString("07"), QString("a'b\""), QString("a'b\""), int(O::Done), ok, QString("a'b\""));
    // A pattern sign in the number changes that employee only.
    test::KindRows("underscore number", QString("0_"), QString("new"), QString("new"), int(O::Done), ok,
                   QString("new"));
    // The number is trimmed, so ' 0a ' changes 0a's password.
    test::KindRows("sub-account may", QString(" 0a "), QString("x"), QString("x"), int(O::Done), ok, QString("x"));
    // An unknown number gives NoSuchEmployee, and the empty verifies value is never checked.
    test::KindRows("deleted meanwhile", QString("99"), QString("x"), QString("x"), int(O::NoSuchEmployee),
                   QString("该员工编号不存在！"), QString());
}

void EmployeeAccountsTest::ownPassword()
{
    QFETCH(int, kind);
    QFETCH(QString, employee);
    QFETCH(QString, typed);
    QFETCH(QString, again);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(QString, verifies);
    DbGateway &db = Db(kind);
    const AccountResult r = ChangeOwnPassword(db, employee, typed, again);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.message, message);
    for (const QString &n : {"0_", "0a", "07"}) {
        // Only the trimmed target takes the new password: every other sub-account must still
        // verify old plus its number, and 01 must still verify boss.
        const QString expect = n == employee.trimmed() ? verifies : "old" + n;
        QVERIFY2(VerifyPassword(expect, StoredHash(db, n)), qPrintable(n));
    }
    QVERIFY(VerifyPassword("boss", StoredHash(db, kSuper)));
}

void EmployeeAccountsTest::addAccount_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("employee");
    QTest::addColumn<QStringList>("boxes"); // number, name, password, repeat
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("added"); // "number|name" now in YG, empty for none
    using L = QStringList;
    // Number, name and password are trimmed: the name is stored as 张三 and the hash verifies pw.
    test::KindRows("added", kSuper, L{" 08 ", " 张三 ", "pw ", "pw"}, int(O::Done), QString("员工编号添加成功！"),
                   QString("08|张三"));
    test::KindRows("quote in name and password", kSuper, L{"09", "O'Neil", "p'w", "p'w"}, int(O::Done),
                   QString("员工编号添加成功！"), QString("09|O'Neil"));
    // Each empty box has its own outcome and message; pw and pW count as different, so the
    // comparison is case-sensitive.
    test::KindRows("empty number", kSuper, L{" ", "张三", "pw", "pw"}, int(O::EmptyNumber),
                   QString("员工编号不能为空！"), QString());
    test::KindRows("empty name", kSuper, L{"08", "", "pw", "pw"}, int(O::EmptyName), QString("员工姓名不能为空！"),
                   QString());
    test::KindRows("empty password", kSuper, L{"08", "张三", " ", "pw"}, int(O::EmptyPassword),
                   QString("密码不能为空！"), QString());
    test::KindRows("empty repeat", kSuper, L{"08", "张三", "pw", ""}, int(O::EmptyRepeat), QString("请重复输入密码"),
                   QString());
    test::KindRows("repeat differs", kSuper, L{"08", "张三", "pw", "pW"}, int(O::Mismatch),
                   QString("两次输入的密码不一致，请重新输入"), QString());
    // An existing number is refused rather than overwritten.
    test::KindRows("existing number", kSuper, L{"07", "张三", "pw", "pw"}, int(O::Duplicate),
                   QString("该员工编号已经存在，不可重复添加！"), QString());
    // "0%" is a new number, not a pattern that finds 0_, 0a and 07.
    test::KindRows("percent number is new", kSuper, L{"0%", "百分", "pw", "pw"}, int(O::Done),
                   QString("员工编号添加成功！"), QString("0%|百分"));
    // Employee 07 is refused even with valid boxes.
    test::KindRows("sub-account refused", QString("07"), L{"08", "张三", "pw", "pw"}, int(O::Refused),
                   QString("当前登陆账号 没有编辑的权限!"), QString());
}

void EmployeeAccountsTest::addAccount()
{
    QFETCH(int, kind);
    QFETCH(QString, employee);
    QFETCH(QStringList, boxes);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(QString, added);
    DbGateway &db = Db(kind);
    // The expected rows are the rows before plus the added line, both sorted, so a refused add
    // must leave YG exactly as it was.
    QStringList before = Employees(db);
    const AccountResult r = AddAccount(db, employee, boxes.at(0), boxes.at(1), boxes.at(2), boxes.at(3));
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.message, message);
    if (!added.isEmpty()) {
        before << added;
        before.sort();
    }
    QStringList after = Employees(db);
    after.sort();
    QCOMPARE(after, before);
    if (!added.isEmpty()) {
        const QString number = added.section('|', 0, 0);
        // The password stored is the trimmed repeat box.
        QVERIFY(VerifyPassword(boxes.at(3).trimmed(), StoredHash(db, number)));
        // A hash, not the password: a short password may by chance stand inside
        // the salt's text, so the stored value is compared whole.
        QVERIFY(StoredHash(db, number).startsWith(QLatin1String("$argon2id$")));
        QVERIFY(StoredHash(db, number) != boxes.at(3).trimmed());
    }
}

void EmployeeAccountsTest::deleteAccount_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("employee");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("left");
    using L = QStringList;
    // YG after a delete that removes nobody, in sorted order: 07 sorts before 0_ and 0_ before 0a.
    const L all = {"01|老板", "07|员工07", "0_|员工0_", "0a|员工0a"};
    // The trimmed ' 07 ' deletes 07 only.
    test::KindRows("deleted", kSuper, QString(" 07 "), int(O::Done), QString("删除成功"),
                   L{"01|老板", "0_|员工0_", "0a|员工0a"});
    // 0_ deletes only the employee numbered 0_, not 01, 07 or 0a.
    test::KindRows("underscore only itself", kSuper, QString("0_"), int(O::Done), QString("删除成功"),
                   L{"01|老板", "07|员工07", "0a|员工0a"});
    // 0% matches no number literally, so nothing is deleted.
    test::KindRows("percent reaches nobody", kSuper, QString("0%"), int(O::NoSuchEmployee),
                   QString("该员工编号不存在！"), all);
    test::KindRows("unknown", kSuper, QString("99"), int(O::NoSuchEmployee), QString("该员工编号不存在！"), all);
    // 01 cannot be deleted, also when it is typed with spaces.
    test::KindRows("super", kSuper, QString("01"), int(O::SuperAccount), QString("不能删除员工编号01"), all);
    test::KindRows("super with spaces", kSuper, QString(" 01 "), int(O::SuperAccount), QString("不能删除员工编号01"),
                   all);
    test::KindRows("empty", kSuper, QString("  "), int(O::EmptyNumber), QString("员工编号不能为空！"), all);
    // The quoted text is treated as a number that does not exist, not as a condition that selects
    // every row.
    test::KindRows("quote", kSuper, QString("0' OR '1'='1"), int(O::NoSuchEmployee), QString("该员工编号不存在！"),
                   all);
    // A sub-account cannot delete, even another sub-account.
    test::KindRows("sub-account refused", QString("07"), QString("0a"), int(O::Refused),
                   QString("当前登陆账号 没有删除的权限!"), all);
}

void EmployeeAccountsTest::deleteAccount()
{
    QFETCH(int, kind);
    QFETCH(QString, employee);
    QFETCH(QString, typed);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(QStringList, left);
    DbGateway &db = Db(kind);
    const AccountResult r = DeleteAccount(db, employee, typed);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.message, message);
    QStringList rows = Employees(db);
    rows.sort();
    QCOMPARE(rows, left);
}

void EmployeeAccountsTest::ownName_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("employee");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("superName");
    // The name is trimmed before it is stored.
    test::KindRows("named", kSuper, QString(" 王老板 "), int(O::Done), QString("员工姓名设置成功！"),
                   QString("王老板"));
    test::KindRows("quote", kSuper, QString("O'Brien"), int(O::Done), QString("员工姓名设置成功！"),
                   QString("O'Brien"));
    // A blank name is refused and 老板 stays.
    test::KindRows("empty", kSuper, QString(" "), int(O::EmptyName), QString("员工姓名为空，无法设置！"),
                   QString("老板"));
    test::KindRows("sub-account refused", QString("0_"), QString("x"), int(O::Refused),
                   QString("当前登陆账号 没有编辑的权限!"), QString("老板"));
}

void EmployeeAccountsTest::ownName()
{
    QFETCH(int, kind);
    QFETCH(QString, employee);
    QFETCH(QString, typed);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(QString, superName);
    DbGateway &db = Db(kind);
    const AccountResult r = SetOwnName(db, employee, typed);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.message, message);
    // Only 01's name may change; the three sub-accounts keep theirs in every row.
    QCOMPARE(Employees(db), (QStringList{"01|" + superName, "07|员工07", "0_|员工0_", "0a|员工0a"}));
}

void EmployeeAccountsTest::switches_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("seed"); // ZC rows "key|value" before
    QTest::addColumn<QString>("employee");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("rows");
    using L = QStringList;
    // p and q are the two switch keys, and yes and no are their stored values.
    const QString p = kPriceRightKey, q = kStockRightKey, yes = kRightGranted, no = kRightDenied;
    // With no rows, a save inserts one row for the key, granted when shown and denied when hidden.
    test::KindRows("stock hidden, no rows", L{}, kSuper, q, false, int(O::Done), L{q + "|" + no});
    test::KindRows("price shown, no rows", L{}, kSuper, p, true, int(O::Done), L{p + "|" + yes});
    // Duplicate rows for the key collapse into one with the new value, and the other key's row is
    // left as it was.
    test::KindRows("duplicates become one", L{p + "|" + no, p + "|" + no, q + "|" + yes}, kSuper, p, true, int(O::Done),
                   L{p + "|" + yes, q + "|" + yes});
    // A row whose key contains % is kept: the save touches its own key only, not rows that a LIKE
    // pattern would match.
    test::KindRows("other key kept", L{"9c1e08bf6d2%|x"}, kSuper, q, true, int(O::Done),
                   L{"9c1e08bf6d2%|x", q + "|" + yes});
    // A sub-account's save is refused and the seeded row stays.
    test::KindRows("sub-account refused", L{p + "|" + yes}, QString("07"), p, false, int(O::Refused), L{p + "|" + yes});
}

void EmployeeAccountsTest::switches()
{
    QFETCH(int, kind);
    QFETCH(QStringList, seed);
    QFETCH(QString, employee);
    QFETCH(QString, key);
    QFETCH(bool, shown);
    QFETCH(int, outcome);
    QFETCH(QStringList, rows);
    DbGateway &db = Db(kind);
    // Seeds ZC by splitting each line at its first bar into key and value.
    for (const QString &row : seed)
        QVERIFY(db.Exec("INSERT INTO ZC (序列号, 注册码) VALUES (?, ?)", {row.section('|', 0, 0), row.section('|', 1)})
                    .Ok());
    // Price reads as shown only when a granted price row was seeded; with no row, or with denied
    // duplicates, it reads hidden.
    QVERIFY(!RightSwitchShown(db, kPriceRightKey) || seed.contains(kPriceRightKey + "|" + kRightGranted));
    const AccountResult r = SaveRightSwitch(db, employee, key, shown);
    QCOMPARE(int(r.outcome), outcome);
    // On success the message is fixed, and reading the switch back gives what was saved.
    if (r.Ok())
        QCOMPARE(r.message, QString("设置成功"));
    QCOMPARE(SwitchRows(db), rows);
    if (r.Ok())
        QCOMPARE(RightSwitchShown(db, key), shown);
}

void EmployeeAccountsTest::search_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    using L = QStringList;
    test::KindRows("empty lists all", QString("  "), L{"01|老板", "07|员工07", "0_|员工0_", "0a|员工0a"});
    test::KindRows("0 misses 01", QString("0"), L{});
    test::KindRows("0% finds all", QString("0%"), L{"01|老板", "07|员工07", "0_|员工0_", "0a|员工0a"});
    test::KindRows("exact number", QString(" 07 "), L{"07|员工07"});
    test::KindRows("typed underscore is a pattern", QString("0_"), L{"01|老板", "07|员工07", "0_|员工0_", "0a|员工0a"});
    test::KindRows("quote", QString("0'"), L{});
}

void EmployeeAccountsTest::search()
{
    QFETCH(int, kind);
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    DbGateway &db = Db(kind);
    const EmployeeQuery q = EmployeeSearch(typed);
    QVERIFY(!q.sql.contains("密码"));
    QVERIFY(!q.sql.contains("*"));
    QStringList rows = test::DumpRows(db, q.sql, q.values);
    rows.sort();
    QCOMPARE(rows, found);
}

// A statement that fails shows its error and leaves everything as it was:
// a switch keeps its old row, an account is not half added.
void EmployeeAccountsTest::failedStatements_data()
{
    kinds_data();
}

void EmployeeAccountsTest::failedStatements()
{
    QFETCH(int, kind);
    QTemporaryDir dir;
    DbGateway db;
    // The seed holds one switch row and a trigger that fails ZC inserts meeting the given
    // condition.
    const QStringList seed = QStringList{"INSERT INTO ZC (序列号, 注册码) VALUES ('9c1e08bf6d2q', 'e81b-04dc-92a6')"} +
                             test::FailTrigger(DbKind(kind), "ZC", "INSERT", "NEW.注册码 = '7d20-b19e-c4a8'");
    QVERIFY(test::OpenSeededDatabase(db, DbKind(kind), dir.path(), seed));
    // Hiding stock needs an insert that the trigger rejects. The outcome is Failed with the
    // database's error text, and the old row is still there, so a save whose insert failed removed
    // nothing.
    AccountResult r = SaveRightSwitch(db, kSuper, kStockRightKey, false);
    QCOMPARE(int(r.outcome), int(O::Failed));
    QVERIFY2(r.message.contains("injected"), qPrintable(r.message));
    QCOMPARE(SwitchRows(db), QStringList{QString(kStockRightKey) + "|" + kRightGranted});

    // The statement that drops the trigger differs by kind; a new trigger then fails YG inserts of
    // number 08.
    const QString drop =
        kind == int(DbKind::Access) ? "DROP TRIGGER injected_failure" : "DROP TRIGGER injected_failure ON ZC";
    QVERIFY(test::RunStatements(db, QStringList{drop} +
                                        test::FailTrigger(DbKind(kind), "YG", "INSERT", "NEW.员工编号 = '08'")));
    const QStringList before = Employees(db);
    // The add fails inside the database: the message carries the error but not the typed password,
    // and YG is unchanged.
    r = AddAccount(db, kSuper, "08", "张三", "secret-pw", "secret-pw");
    QCOMPARE(int(r.outcome), int(O::Failed));
    QVERIFY2(r.message.contains("injected"), qPrintable(r.message));
    QVERIFY(!r.message.contains("secret-pw"));
    QCOMPARE(Employees(db), before);
}

void EmployeeAccountsTest::loginReadsChanges_data()
{
    kinds_data();
}

// What the rights window writes is what the next login reads; the session's
// models and log never hold a password or its hash.
void EmployeeAccountsTest::loginReadsChanges()
{
    QFETCH(int, kind);
    LoginFolder f{DbKind(kind)};
    QVERIFY2(f.Ok(), qPrintable(f.Error()));

    LoginOutcome outcome;
    // With no switch rows both read hidden, for the window and for a sub-account.
    QVERIFY(!RightSwitchShown(f.Db(), kPriceRightKey));
    QVERIFY(!RightSwitchShown(f.Db(), kStockRightKey));
    // 01 logs in with the schema's default super password.
    auto boss = f.Login(kSuper, QString::fromLatin1(kSuperPasswordDefault), &outcome);
    QCOMPARE(int(outcome), int(LoginOutcome::LoggedIn));
    DbGateway &db = boss->Db();
    // The password abc with a trailing space is stored as abc, which the sub-account logs in with
    // next.
    QCOMPARE(AddAccount(db, boss->CurrentEmployee, "08", "张三", "abc ", "abc").message, QString("员工编号添加成功！"));
    {
        auto sub = f.Login("08", "abc", &outcome);
        QCOMPARE(int(outcome), int(LoginOutcome::LoggedIn));
        // A new sub-account sees both switches as unshow while ZC has no rows.
        QCOMPARE(sub->PriceRight, QString("unshow"));
        QCOMPARE(sub->StockRight, QString("unshow"));
        // The sub-account changes its own password; the trailing space is trimmed as before, so
        // new'pw is what logs in later.
        QVERIFY(ChangeOwnPassword(sub->Db(), sub->CurrentEmployee, "new'pw ", "new'pw").Ok());
    }
    QVERIFY(SaveRightSwitch(db, boss->CurrentEmployee, kPriceRightKey, true).Ok());
    QVERIFY(SaveRightSwitch(db, boss->CurrentEmployee, kStockRightKey, false).Ok());
    // Rights in force were fixed at login.
    QCOMPARE(boss->PriceRight, QString("show"));
    // The old password now fails with Mismatch; the returned session is discarded.
    f.Login("08", "abc", &outcome);
    QCOMPARE(int(outcome), int(LoginOutcome::Mismatch));
    // The number is trimmed at login too.
    auto sub = f.Login(" 08 ", "new'pw", &outcome);
    QCOMPARE(int(outcome), int(LoginOutcome::LoggedIn));
    // The new login reads the saved switches: price shown and stock hidden for the sub-account.
    QCOMPARE(sub->PriceRight, QString("show"));
    QCOMPARE(sub->StockRight, QString("unshow"));
    auto boss2 = f.Login(kSuper, QString::fromLatin1(kSuperPasswordDefault), &outcome);
    // 01 still sees stock as show, though the stock switch was saved hidden.
    QCOMPARE(boss2->StockRight, QString("show"));

    // The employee model holds numbers and names only.
    const QSqlRecord fields = sub->YG_ADOQuery->Fields();
    QCOMPARE(fields.count(), 2);
    QVERIFY(fields.contains("员工编号") && fields.contains("员工姓名"));
    // Each log line of all three sessions is searched for the stored hash, the new password and
    // the hash prefix.
    const QString hash = StoredHash(f.Db(), "08");
    for (LoginSession *s : {boss.get(), sub.get(), boss2.get()})
        for (const QString &line : s->Log().Lines()) {
            QVERIFY2(!line.contains(hash) && !line.contains("new'pw") && !line.contains("$argon2"), qPrintable(line));
        }
}

// PostgreSQL: the connection goes at the write's COMMIT.  The database's
// failure only when nothing was written; a write that may have gone through
// says so.
void EmployeeAccountsTest::writeWhoseCommitAnswerIsLost_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<bool>("reachesServer");  // the COMMIT gets to the server, which commits
    QTest::addColumn<bool>("serverAfter");    // the server can be asked afterwards
    QTest::addColumn<QStringList>("written"); // YG when the COMMIT went through
    // Each job paired with YG as it stands once its COMMIT went through; AddCommitCutRows turns
    // these into this test's rows.
    const struct {
        const char *job;
        QStringList written;
    } jobs[] = {
        {"add", {"01|老板", "07|员工07", "08|新人", "0_|员工0_", "0a|员工0a"}},
        {"delete", {"01|老板", "0_|员工0_", "0a|员工0a"}},
        {"own name", {"01|店主", "07|员工07", "0_|员工0_", "0a|员工0a"}},
    };
    for (const auto &j : jobs)
        test::AddCommitCutRows(QString(j.job), j.written);
}

void EmployeeAccountsTest::writeWhoseCommitAnswerIsLost()
{
    QFETCH(QString, job);
    QFETCH(bool, reachesServer);
    QFETCH(bool, serverAfter);
    QFETCH(QStringList, written);
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    // YG is read over the direct connection before and after, while the job runs through desk,
    // which the proxy opens on the server's port.
    DbGateway &direct = Db(int(DbKind::Mssql));
    QStringList before = Employees(direct);
    before.sort();
    test::CommitCutProxy proxy(direct.Params().port);
    DbGateway desk;
    QString error;
    QVERIFY2(proxy.Open(desk, direct.Params(), &error), qPrintable(error));
    // Arm sets whether the cut COMMIT reaches the server and whether the server can be asked
    // afterwards.
    proxy.Arm(reachesServer, serverAfter);
    // Each job is one of the three writes, all made as the super account.
    const AccountResult r = job == "add"      ? AddAccount(desk, kSuper, "08", "新人", "pw", "pw")
                            : job == "delete" ? DeleteAccount(desk, kSuper, "07")
                                              : SetOwnName(desk, kSuper, "店主");
    // Exactly one connection cut happens per job.
    QCOMPARE(proxy.cut.load(), 1);
    QStringList after = Employees(direct);
    after.sort(); // in one order whatever the server's collation
    written.sort();
    // YG holds the written rows if the COMMIT reached the server, and the earlier rows otherwise.
    QCOMPARE(after, reachesServer ? written : before);
    // The write reports success only when it reached the server and the server could confirm it.
    // It reports CommitUnknownText only when the write reached the server but the server could not
    // be asked, and a plain failure otherwise.
    QCOMPARE(r.Ok(), reachesServer && serverAfter);
    QCOMPARE(r.message == CommitUnknownText(), reachesServer && !serverAfter);
}

QTEST_MAIN(EmployeeAccountsTest)
#include "test_employee_accounts.moc"
