#pragma once
// The employee list and the rights window without their windows: the
// number search, the own password, adding and deleting accounts, the super
// account's name and the two visibility switches.  Every call that is the
// super account's checks that itself, whatever the window enabled; every
// change runs in one transaction with its values bound.  Passwords go in
// as typed and are stored as hashes; no result here carries one.
#include <QString>
#include <QVariantList>

namespace vkt
{

class DbGateway;

struct EmployeeQuery {
    QString sql;
    QVariantList values;
};
// The list's statement: numbers and names only, never the password column.
// A blank box lists everybody; else the trimmed text is a LIKE pattern the
// user may type "%" and "_" into (so "0" misses "01" and "0%" finds it).
EmployeeQuery EmployeeSearch(const QString &typed);

enum class AccountOutcome {
    Done,
    EmptyNumber,
    EmptyName,
    EmptyPassword,
    EmptyRepeat,
    Mismatch, // the own-password boxes, or the add's repeat box (emptied, focused)
    Duplicate,
    NoSuchEmployee,
    SuperAccount, // "01" cannot be deleted
    Refused,      // a "01" action asked by anybody else
    Failed,       // the database refused; message is its error
};

struct AccountResult {
    AccountOutcome outcome = AccountOutcome::Failed;
    QString message; // the box the window shows
    bool Ok() const { return outcome == AccountOutcome::Done; }
};

// The logged-in employee's own password; the boxes are trimmed as the login
// trims the typed password.  The old password is not asked for.
AccountResult ChangeOwnPassword(DbGateway &db, const QString &employee, const QString &password, const QString &again);
// A new account, by "01".
AccountResult AddAccount(DbGateway &db, const QString &employee, const QString &number, const QString &name,
                         const QString &password, const QString &again);
// Deletes an account, by "01"; never "01" itself.
AccountResult DeleteAccount(DbGateway &db, const QString &employee, const QString &number);
// The name of the logged-in account, by "01" (so it names the super account).
AccountResult SetOwnName(DbGateway &db, const QString &employee, const QString &name);

// A switch as the rights window shows it: true when the row of the key
// holds the granted marker.  False with *error when the read failed.
bool RightSwitchShown(DbGateway &db, const QString &key, QString *error = nullptr);
// Saves a switch, by "01": afterwards exactly one row holds the key, with the
// granted or the denial marker.
AccountResult SaveRightSwitch(DbGateway &db, const QString &employee, const QString &key, bool shown);

} // namespace vkt
