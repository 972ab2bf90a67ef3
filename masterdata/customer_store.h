#pragma once
// The customer list, editor and import without their windows: the search,
// the delete, the pinyin initials of a contact, the checks and save of a KH
// row, the import of a spreadsheet and the export of every customer.  A
// customer is changed by replacing its row (delete and insert) in one
// transaction, so a failed write keeps the old customer.
#include "core/spreadsheet_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace vkt
{

class DbGateway;
class SqlDialect;
class FixedColumns;

// Longest contact and telephone, counted in GBK bytes.
constexpr int kContactBytes = 26;
constexpr int kPhoneBytes = 30;

// The capital letter of one double-byte GB2312 character (two bytes), 0 for none.
char HanziInitial(const QByteArray &hz);
// The initials of a contact: printable ASCII kept as it is, each pair of
// other GBK bytes replaced by its letter (or nothing), a lone last byte dropped.
QString PinyinInitials(const QString &text);

// The contact without the keys that cannot be typed into it: "," "-" "|".
QString DropContactKeys(const QString &typed);

struct CustomerQuery {
    QString sql;
    QVariantList values;
};
// The columns of the column search, by drop-down entry: every KH column but 客户编号.
const FixedColumns &CustomerSearchColumns();
// The number as a typed pattern (% and _ are the user's wildcards) and the
// chosen column containing the other text; blank boxes add nothing, and an
// entry outside the list adds nothing.  Rows in key order (the model adds it).
CustomerQuery CustomerSearch(const SqlDialect &dialect, const QString &numberText, int columnEntry,
                             const QString &columnText);

// Unknown: the COMMIT's answer was lost and PostgreSQL could not say
// whether it went through; the row may be gone (error: CommitUnknownText).
enum class CustomerDeleteOutcome { Deleted, Refused, NoRow, Failed, Unknown };
// Deletes the customer of key id; "01" only; a key of 0 or less is no row.
CustomerDeleteOutcome DeleteCustomer(DbGateway &db, const QString &employee, qint64 id, QString *error = nullptr);

enum class CustomerSaveOutcome {
    Saved,
    EmptyField, // field: the first empty required one (0, 1 or 3)
    Duplicate,  // a new customer's number is taken; the number turns red
    Failed,     // the database refused, or a lost COMMIT answer left it unknown (message says which); fields stay
    TooLong,    // field: a text longer than its column; nothing written
    Changed,    // the stored customer is no longer what the editor opened: nothing written
};
struct CustomerSaveResult {
    CustomerSaveOutcome outcome = CustomerSaveOutcome::Failed;
    int field = -1;
    QString message; // for the editor's Warn panel
};
// fields: the twelve texts of the editor in KH column order, as typed;
// id the editor's hidden key (empty for a new customer); names the twelve
// CustomerColumnNames, for the messages.  shown: the twelve texts the
// editor opened the customer with; given, an edit writes only the fields the
// user changed (refusing, Changed, where someone else changed one of them
// meanwhile or the customer is gone); without it the row is replaced whole.
CustomerSaveResult SaveCustomer(DbGateway &db, const QStringList &fields, const QString &id,
                                const QStringList &names, const QStringList &shown = {});

struct CustomerImportResult {
    enum Outcome { Done, Unreadable, HeaderRefused, RowFailed, Cancelled } outcome = Unreadable;
    int imported = 0;   // rows written
    QString message;    // for the window's message panel
    bool Ok() const { return outcome == Done; }
};
// Each row of the worksheet replaces the customers with exactly its number,
// one row in one transaction.  Rows with an empty number or contact are
// skipped.  progress(rows so far) after each row; false cancels (the rows
// done stay).  The first row that cannot be written stops the import.
// The file is read whole first, through beside when given.
CustomerImportResult ImportCustomers(DbGateway &db, const QString &path, const QStringList &names,
                                     const std::function<bool(int rows)> &progress = {},
                                     const std::function<void(const std::function<void()> &read)> &beside = {});

// The import as the window runs it, the event loop turning meanwhile (the
// terminals are answered): the file is read and checked, and the rows
// written, on a thread and a connection of its own (made from db's
// parameters); progress(rows) comes to this thread, the newest count at
// least once more before it returns.  stopped, asked here after progress,
// true: the import stops after the row under way (Cancelled).  Only when
// that connection cannot be opened do the rows go through db here, the file
// still read beside and events let in between rows.
CustomerImportResult ImportCustomersBesideEventLoop(DbGateway &db, const QString &path, const QStringList &names,
                                                    const std::function<void(int rows)> &progress = {},
                                                    const std::function<bool()> &stopped = {});

// Every customer in key order, "KH" rows of the twelve columns, to the
// spreadsheet.  progress(done, total) after each row; false cancels.
ExportResult ExportCustomers(DbGateway &db, const QString &fileName, const ExportSessionInfo &info,
                             const IniSettings &settings, const std::function<bool(int done, int total)> &progress = {});

// The customer import template: the header row of the twelve names.
ExportResult WriteCustomerTemplate(const QString &folder, const ExportSessionInfo &info, const IniSettings &settings);

} // namespace vkt
