#pragma once
// Database maintenance without any window: clearing chosen tables, backing
// the database up into a folder and restoring it from one.  TForm16 wires
// its boxes and buttons to it; tests drive it directly.
//
// A restore never loses the database in use.  The candidate is made and
// checked beside it first (PrepareRestore, any thread); only then does
// ApplyRestore (GUI thread) stop the terminal server, keep the current
// database as a rollback copy and swap the two in one atomic rename, so that
// an interruption at any moment leaves the old or the new database whole.
#include "db/gateway.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <functional>

namespace vkt
{

class LoginSession;

// One box of the clearing panel: its tables in the order they are emptied.
struct ClearBox {
    QString name;    // CheckBox1 ...
    QString caption; // "基本资料表" ...
    QStringList tables;
    QStringList counterResets; // the tables whose 编号 starts again at 1 (embedded kind)
    bool hidden = false;       // CheckBox10: shown only with ShowHiddenFunctions
};

// Every box, in the order the clearing handles them.
const QVector<ClearBox> &ClearBoxes();
const ClearBox *FindClearBox(const QString &name);

// The eleven tables that come with the database file; a backup or restore
// candidate without any of them is not a database of this system.
QStringList BaseTables();

struct MaintenanceResult {
    bool ok = false;
    QString message; // what the user is told: "清空完成", "备份成功", "恢复失败"...
    QString reason;  // why it failed, in the user's words; empty on success
};

// Empties the tables of the named boxes in one transaction: everything or
// nothing.  "员工表" adds the super account "01" again with the hash of
// superPassword.  Every shared model is read again afterwards, whatever
// the outcome.  No box named: "清空完成" and nothing done.
// The initial password of the super account: [Sys] SuperInitPassword.
QString ConfiguredSuperPassword();
MaintenanceResult ClearTables(LoginSession &session, const QStringList &boxes, const QString &superPassword);

// The file a backup writes and a restore reads in the chosen folder: the
// database file's own name, or the server database's name with ".bak".
QString BackupFileName(const DbConnectParams &params);

// Backs the database up into the folder: a consistent copy of the live
// database written under a temporary name, checked, then renamed.  Runs on
// its own connection or program, so it may run on a worker thread while the
// server goes on serving.  Setting *cancel stops it; nothing is left behind.
// What a killed backup into the folder left (its hidden ".<name>.part-<id>"
// files and their journals) is removed first; nothing else is.
MaintenanceResult BackupDatabase(const DbConnectParams &params, const QString &folder,
                                 const std::atomic_bool *cancel = nullptr);

// A backup written and checked under its temporary name, not yet in place:
// the older backup of that name is untouched until PlaceBackup renames the
// part over it; DropBackup removes the part instead.  Until one of the two,
// the part is a file of this process's job, which no cleanup takes.
struct PendingBackup {
    QString part;   // ".<name>.part-<id>" in the folder
    QString target; // "<name>" in the folder
    DbKind kind = DbKind::Access;
};
// BackupDatabase in two steps, so that whoever waits for an answer can
// keep the result back: WriteBackup (any thread) leaves the checked part in
// *pending on success; PlaceBackup (quick: a rename) ends it as
// BackupDatabase does.
MaintenanceResult WriteBackup(const DbConnectParams &params, const QString &folder, PendingBackup *pending,
                              const std::atomic_bool *cancel = nullptr);
MaintenanceResult PlaceBackup(const PendingBackup &pending);
void DropBackup(const PendingBackup &pending);

// A checked restore candidate: for the embedded kind a copy beside the
// database file, for the server kind a new database on the server.
struct RestoreCandidate {
    DbConnectParams params; // the live database's connection
    QString file;           // embedded kind: the checked copy
    QString database;       // server kind: the restored database
    bool valid = false;
};

// Makes and checks the candidate from the backup in the folder: it opens,
// passes integrity_check (embedded kind) and holds every base table.  The
// live database is not touched.  Any thread.
MaintenanceResult PrepareRestore(const DbConnectParams &params, const QString &folder, RestoreCandidate *candidate,
                                 const std::atomic_bool *cancel = nullptr);
// Removes a candidate that is not applied.
void DiscardCandidate(const RestoreCandidate &candidate);

// The steps of ApplyRestore, for tests that make one of them fail.
enum class RestoreStep { CheckUsers, StopServer, CarryConversation, KeepRollback, Swap, Reconnect, Upgrade, Requery, Listen };
// Returns false to make the step fail.
using RestoreStepHook = std::function<bool(RestoreStep)>;

// Swaps the candidate in: the terminal server stops listening, the rows of
// ConversationTables() go from the current database into the candidate, the
// current database is kept as a rollback copy (named in the message), the candidate
// takes its name in one rename, the configured connection is reopened, the
// schema brought up to date, every shared model read again and the server
// listens again.  Any failure puts the old database back and reopens it.
// Refused, nothing changed, while a desktop job waits beside the event loop
// (BesideWaitsRunning): its connection would stay on the old database.
// GUI thread.  The candidate is used up either way.
MaintenanceResult ApplyRestore(LoginSession &session, const RestoreCandidate &candidate,
                               const RestoreStepHook &hook = {});

// The tables that hold the terminals' conversation with the server (each
// device's packet sequence, the digests of the records it took, the data set
// it is in).  A restore rolls documents and stock back, never that: these
// tables go from the database in use into the restored one before it takes
// the old one's place, so that no packet sent after the restore is taken for
// one sent before it, restart or not.  SKIPREC goes along: its records were
// answered as taken and live nowhere else, so a restore may not take them back.
QStringList ConversationTables();

// Removes what a killed restore left in the data folder (its copies
// "VKT.db.restore-<time>-<id>" and their journals, and a
// "VKT.db.before-restore-*" that is a second name of VKT.db itself, the kill
// having come between keeping it and the swap) and nothing else: never the
// database file, its logs or the copies kept as "before-restore" that are
// files of their own.  Run at start-up, before any job; a copy that a job of
// this process still uses is kept.  Only names are read and stat'ed: no file
// of the folder is opened.  Returns the names removed.
QStringList RemoveRestoreLeftovers(const QString &dataFolder);

// The program pg_dump or pg_restore: the newest installed version first.
QString PgTool(const QString &name);

} // namespace vkt
