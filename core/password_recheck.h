#pragma once
// The password re-check before a guarded operation: the typed password
// against the stored hash of the employee logged in.
#include <QString>

namespace vkt
{

class DbGateway;

extern const QString kRecheckEmpty; // "密码不能为空！"
extern const QString kRecheckWrong; // "密码不对，请重新输入！"

enum class RecheckOutcome { Empty, Wrong, Verified, DbFailed };

struct RecheckResult {
    RecheckOutcome outcome = RecheckOutcome::Wrong;
    QString message; // what the dialog's red label shows; empty when verified
};

// Both sides trimmed; the employee's YG row is found by exact number.  No row
// gives Wrong.  A failing query gives DbFailed with the database's message.
RecheckResult RecheckPassword(DbGateway &db, const QString &currentEmployee, const QString &typed);

} // namespace vkt
