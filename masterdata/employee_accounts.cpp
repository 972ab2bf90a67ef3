/*
 * Carries out the employee and rights windows' work on the YG and ZC tables. Each write opens a
 * DbTransaction, runs bound statements and commits. A statement error becomes Failed with its
 * text, or a fixed message when the text is empty. A commit whose answer was lost becomes
 * CommitUnknownText. Super-account actions call IsSuperAccount before touching the database.
 * Single-row updates and deletes share ChangeOneEmployee, where zero affected rows means
 * NoSuchEmployee.
 */
#include "employee_accounts.h"

#include "core/barcode_cut.h"
#include "core/commit_failure_text.h"
#include "core/login.h"
#include "core/session.h"
#include "db/gateway.h"
#include "db/password_hash.h"

namespace vkt
{

namespace
{
using O = AccountOutcome;

// One overload takes a failed statement's own result; the other takes the gateway's last error,
// for a begin or commit that failed.
AccountResult Failed(const DbResult &r)
{
    return {O::Failed, r.errorText.isEmpty() ? QStringLiteral("数据库操作失败") : r.errorText};
}

AccountResult Failed(DbGateway &db)
{
    const QString e = db.LastErrorText();
    return {O::Failed, e.isEmpty() ? QStringLiteral("数据库操作失败") : e};
}

// A COMMIT whose answer was lost and could not be looked up may have stored it.
AccountResult CommitFailed(DbGateway &db)
{
    return db.LastCommitUnknown() ? AccountResult{O::Failed, CommitUnknownText()} : Failed(db);
}

// One UPDATE or DELETE of the row of one employee, in its own transaction;
// no row is no success.
AccountResult ChangeOneEmployee(DbGateway &db, const QString &sql, const QVariantList &values, const QString &done)
{
    DbTransaction tx(db);
    if (!tx.Active())
        return Failed(db);
    DbResult r = db.Exec(sql, values);
    if (!r.Ok())
        return Failed(r);
    // Checked before Commit, so a missing employee returns NoSuchEmployee and the transaction is
    // never committed.
    if (r.RowsAffected() == 0)
        return {O::NoSuchEmployee, QStringLiteral("该员工编号不存在！")};
    if (!tx.Commit())
        return CommitFailed(db);
    return {O::Done, done};
}

// Returns false only when the read fails, moving that result into *failed; otherwise *exists says
// whether any row has the number.
bool NumberExists(DbGateway &db, const QString &number, bool *exists, DbResult *failed)
{
    DbResult r = db.Exec(QStringLiteral("SELECT 员工编号 FROM YG WHERE 员工编号 = ?"), {number});
    if (!r.Ok()) {
        *failed = std::move(r);
        return false;
    }
    *exists = r.Next();
    return true;
}
} // namespace

EmployeeQuery EmployeeSearch(const QString &typed)
{
    const QString select = QStringLiteral("SELECT 员工编号, 员工姓名 FROM YG");
    // A blank or all-space box gives the unfiltered select with no bound values.
    const QString number = typed.trimmed();
    if (number.isEmpty())
        return {select, {}};
    // The user's pattern on purpose: "%" and "_" stay wildcards, bound.
    return {select + QStringLiteral(" WHERE 员工编号 LIKE ?"), {number}};
}

AccountResult ChangeOwnPassword(DbGateway &db, const QString &employee, const QString &password, const QString &again)
{
    // An empty password or two differing boxes stop here, before any database call. The stored
    // value is the hash of the trimmed text.
    const QString typed = TrimControl(password);
    if (typed.isEmpty() || typed != TrimControl(again))
        return {O::Mismatch, QStringLiteral("密码不能为空，并且两次输入一定要一致！")};
    // An account deleted while its employee works on changes nothing, and says so.
    return ChangeOneEmployee(db, QStringLiteral("UPDATE YG SET 密码 = ? WHERE 员工编号 = ?"),
                             {HashPassword(typed), employee.trimmed()}, QStringLiteral("密码修改成功！"));
}

AccountResult AddAccount(DbGateway &db, const QString &employee, const QString &numberTyped, const QString &nameTyped,
                         const QString &passwordTyped, const QString &againTyped)
{
    if (!IsSuperAccount(employee))
        return {O::Refused, kNoEditRight};
    const QString number = numberTyped.trimmed(), name = nameTyped.trimmed();
    const QString password = TrimControl(passwordTyped), again = TrimControl(againTyped);
    // The checks run in a fixed order (number, name, password, repeat, match), and only the first
    // failing one is reported.
    if (number.isEmpty())
        return {O::EmptyNumber, QStringLiteral("员工编号不能为空！")};
    if (name.isEmpty())
        return {O::EmptyName, QStringLiteral("员工姓名不能为空！")};
    if (password.isEmpty())
        return {O::EmptyPassword, QStringLiteral("密码不能为空！")};
    if (again.isEmpty())
        return {O::EmptyRepeat, QStringLiteral("请重复输入密码")};
    if (again != password)
        return {O::Mismatch, QStringLiteral("两次输入的密码不一致，请重新输入")};
    DbTransaction tx(db);
    if (!tx.Active())
        return Failed(db);
    bool exists = false;
    DbResult failed;
    // The existence check and the insert share one transaction; a Duplicate return skips the
    // insert and the commit.
    if (!NumberExists(db, number, &exists, &failed))
        return Failed(failed);
    if (exists)
        return {O::Duplicate, QStringLiteral("该员工编号已经存在，不可重复添加！")};
    DbResult r = db.Exec(QStringLiteral("INSERT INTO YG (员工编号, 员工姓名, 密码) VALUES (?, ?, ?)"),
                         {number, name, HashPassword(password)});
    if (!r.Ok())
        return Failed(r);
    if (!tx.Commit())
        return CommitFailed(db);
    return {O::Done, QStringLiteral("员工编号添加成功！")};
}

AccountResult DeleteAccount(DbGateway &db, const QString &employee, const QString &numberTyped)
{
    if (!IsSuperAccount(employee))
        return {O::Refused, kNoDeleteRight};
    const QString number = numberTyped.trimmed();
    if (number.isEmpty())
        return {O::EmptyNumber, QStringLiteral("员工编号不能为空！")};
    // Compared after trimming, so " 01 " is refused as well.
    if (number == QLatin1String("01"))
        return {O::SuperAccount, QStringLiteral("不能删除员工编号01")};
    return ChangeOneEmployee(db, QStringLiteral("DELETE FROM YG WHERE 员工编号 = ?"), {number},
                             QStringLiteral("删除成功"));
}

AccountResult SetOwnName(DbGateway &db, const QString &employee, const QString &nameTyped)
{
    if (!IsSuperAccount(employee))
        return {O::Refused, kNoEditRight};
    const QString name = nameTyped.trimmed();
    if (name.isEmpty())
        return {O::EmptyName, QStringLiteral("员工姓名为空，无法设置！")};
    return ChangeOneEmployee(db, QStringLiteral("UPDATE YG SET 员工姓名 = ? WHERE 员工编号 = ?"),
                             {name, employee.trimmed()}, QStringLiteral("员工姓名设置成功！"));
}

bool RightSwitchShown(DbGateway &db, const QString &key, QString *error)
{
    DbResult r = db.Exec(QStringLiteral("SELECT 注册码 FROM ZC WHERE 序列号 = ?"), {key});
    if (!r.Ok()) {
        if (error)
            *error = r.errorText;
        return false;
    }
    // True only when a row exists and its marker, after TrimControl, equals kRightGranted. A
    // missing row reads as not shown and sets no error.
    return r.Next() && TrimControl(r.Text(QStringLiteral("注册码"))) == kRightGranted;
}

AccountResult SaveRightSwitch(DbGateway &db, const QString &employee, const QString &key, bool shown)
{
    if (!IsSuperAccount(employee))
        return {O::Refused, kNoEditRight};
    // Delete and insert together: a failed insert leaves the old row, never none.
    DbTransaction tx(db);
    if (!tx.Active())
        return Failed(db);
    DbResult del = db.Exec(QStringLiteral("DELETE FROM ZC WHERE 序列号 = ?"), {key});
    if (!del.Ok())
        return Failed(del);
    // A denial is written as its own marker rather than left as no row, so the key always has one
    // row after a successful save.
    DbResult ins = db.Exec(QStringLiteral("INSERT INTO ZC (序列号, 注册码) VALUES (?, ?)"),
                           {key, shown ? kRightGranted : kRightDenied});
    if (!ins.Ok())
        return Failed(ins);
    if (!tx.Commit())
        return CommitFailed(db);
    return {O::Done, QStringLiteral("设置成功")};
}

} // namespace vkt
