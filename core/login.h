#pragma once
// The login, without any window: connect by database kind, read the rights,
// check the employee's password, fill the session state and bring the schema
// up to date.  TForm1 wires its edits, buttons and warning label to it.
#include "db/gateway.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace vkt {

class IniSettings;
class LoginSession;

// The two switch rows of ZC, found by 序列号: sub-accounts see purchase
// prices (stock) while the row of its key holds the granted marker in 注册码.
// The texts stay as older databases hold them.
extern const QString kPriceRightKey; // "9c1e08bf6d2p"
extern const QString kStockRightKey; // "9c1e08bf6d2q"
extern const QString kRightGranted;  // "e81b-04dc-92a6"
extern const QString kRightDenied;   // "7d20-b19e-c4a8"

// The [Sys] keys of the PostgreSQL server (kind DB_MSSQL): host (with an
// optional ":port"), database, login name, password.
const QStringList &ServerKeys();
// The server those keys name.  With all four empty their defaults; an empty
// database name is "VERUVO".
DbConnectParams ServerConnectParams(const IniSettings &ini);

// Window creation: database kind, version text, captions, customer columns.
void InitSession(LoginSession &session);
void InitSession(LoginSession &session, const IniSettings &ini);
// Window shown: the connection counts as not connected, nobody logged in.
void ResetSessionOnShow(LoginSession &session);

enum class LoginOutcome {
    LoggedIn,
    EmptyName,      // focus goes to the number edit
    EmptyPassword,  // focus goes to the password edit
    ConnectFailed,
    Mismatch,
    UpgradeFailed,  // a table could not be created
};

struct LoginResult {
    LoginOutcome outcome = LoginOutcome::LoggedIn;
    QString warning; // the text the warning label keeps; empty after a login
    // After a login, what the window shows in a box before the work starts
    // (terminal postings refused); empty when all is well.
    QString notice;
};

// Why the database file could not be opened, for the operator: a data
// folder the program cannot write in (SQLite keeps its log files there), a
// file without read and write rights, a damaged file, or else the general
// failure, each naming the place and the driver's text.
QString DatabaseFileFailure(const QString &file, const QString &driverError, bool fileReadWrite, bool folderWritable);

// How long the login waits for a database server to take a connection.
constexpr int kLoginConnectWaitMs = 5000;
// Why the login could not connect to the database server, naming it
// ("host:port") and with the driver's message (or the wait that ran out).
QString ServerConnectFailure(const DbConnectParams &params, const QString &driverError);

// Receives every status and failure text of the login for the warning label;
// the window repaints there.
using LoginStatus = std::function<void(const QString &)>;

// The login click.  Throws std::runtime_error with the database's message
// when a statement the login does not expect to fail fails (the window shows
// it in a message box and stays as it is).
LoginResult RunLogin(LoginSession &session, const QString &name, const QString &password,
                     const LoginStatus &status = {});

} // namespace vkt
