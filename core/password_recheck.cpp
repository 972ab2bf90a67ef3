/*
 * Checks a typed password against the stored hash of the logged-in employee's YG row and returns
 * an outcome with the message the dialog shows.
 */
#include "password_recheck.h"

#include "barcode_cut.h"

#include "db/gateway.h"
#include "db/password_hash.h"

namespace vkt
{

const QString kRecheckEmpty = QStringLiteral("密码不能为空！");
const QString kRecheckWrong = QStringLiteral("密码不对，请重新输入！");

RecheckResult RecheckPassword(DbGateway &db, const QString &currentEmployee, const QString &typed)
{
    RecheckResult r;
    const QString pw = TrimControl(typed);
    if (pw.isEmpty()) {
        r.outcome = RecheckOutcome::Empty;
        r.message = kRecheckEmpty;
        return r;
    }
    DbResult q = db.Exec(QStringLiteral("SELECT 密码 FROM YG WHERE 员工编号 = ?"), {TrimControl(currentEmployee)});
    if (!q.Ok()) {
        r.outcome = RecheckOutcome::DbFailed;
        r.message = q.errorText;
        return r;
    }
    // A missing row or a blank stored value counts as a wrong password, not as an error.
    const QString stored = q.Next() ? TrimControl(q.Value(0).toString()) : QString();
    if (stored.isEmpty() || !VerifyPassword(pw, stored)) {
        r.outcome = RecheckOutcome::Wrong;
        r.message = kRecheckWrong;
        return r;
    }
    // The message stays empty on success.
    r.outcome = RecheckOutcome::Verified;
    return r;
}

} // namespace vkt
