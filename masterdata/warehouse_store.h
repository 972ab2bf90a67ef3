#pragma once
// The warehouse list and editor without their windows: the search, the
// delete, the checks and the save of a STORE row.  Deleting and editing are
// the super account's ("01"); every call that changes a row checks that
// itself, whatever the window showed.
#include "core/session.h"

#include <QString>
#include <QVariantList>

namespace vkt
{

class DbGateway;
class SqlDialect;

// Longest name and address, counted in GBK bytes like the STORE columns.
constexpr int kWarehouseNameBytes = 26;
constexpr int kWarehouseAddressBytes = 50;


struct WarehouseQuery {
    QString sql;
    QVariantList values;
};
// Rows whose name and address contain the trimmed search texts (blank boxes
// add nothing).  Sorted by the key so that paging stays stable.
WarehouseQuery WarehouseSearch(const SqlDialect &dialect, const QString &storeText, const QString &otherText);

// The name without the keys that cannot be typed into it.
QString DropNameKeys(const QString &typed);
// The warnings of the editor's live checks and save; empty when fine.
QString WarehouseNameProblem(const QString &name);       // "输入的仓库名称不能出现 , - | 这三个符号"
QString WarehouseAddressProblem(const QString &address); // "输入的地址不能出现 ,号"

enum class WarehouseSaveOutcome {
    Saved,
    EmptyName,  // focus to the name
    BadName,    // name turns yellow
    BadAddress, // address turns yellow
    Duplicate,  // name turns red
    Refused,    // an edit by anyone but "01"
    Failed,     // the database refused, or a lost COMMIT answer left it unknown (message says which); fields stay
    Changed,    // the stored warehouse is no longer what the editor opened: nothing written
};

struct WarehouseSaveResult {
    WarehouseSaveOutcome outcome = WarehouseSaveOutcome::Failed;
    QString message; // for the editor's Warn panel
};

// nameTyped and addressTyped as in the boxes; id the editor's hidden key
// (empty for a new warehouse).  shown: name and address as the editor opened
// them; given, an edit writes only what the user changed, and refuses
// (Changed) where a terminal's upload changed it meanwhile or the row is gone.
// A text longer than its column is refused (BadName, BadAddress), never cut.
WarehouseSaveResult SaveWarehouse(DbGateway &db, const QString &employee, const QString &nameTyped,
                                  const QString &addressTyped, const QString &id, const QStringList &shown = {});

// Unknown: the COMMIT's answer was lost and PostgreSQL could not say
// whether it went through; the row may be gone (error: CommitUnknownText).
enum class WarehouseDeleteOutcome { Deleted, Refused, NoRow, Failed, Unknown };
// Deletes the row of key id (a key of 0 or less is no row).
WarehouseDeleteOutcome DeleteWarehouse(DbGateway &db, const QString &employee, qint64 id, QString *error = nullptr);

} // namespace vkt
