#pragma once
// What the program settles before its first window: Qt's own texts in
// Chinese, and one running copy per data folder.
#include <QString>
#include <QStringList>
#include <memory>

class QCoreApplication;
class QLockFile;

namespace vkt
{

// The application's title: the title of its message boxes.
extern const QString kAppTitle; // "进销存(仓库版)"

// Loads the zh_CN translation of Qt's own texts (dialog buttons, file
// dialogs) and installs it.  False when the translation is not installed.
bool InstallChineseQtTexts(QCoreApplication &app);

// The lock file a running copy holds in its data folder.
extern const QString kInstanceLockName; // "vkt_server.lock"
// Shown when the data folder is already served by another copy.
extern const QString kAlreadyRunning;

// Takes the data folder's lock for the life of the returned object.  Null
// when another live copy holds it (*error then says so) or the folder cannot
// take the file.  A lock left behind by a copy that was killed is stale and
// taken over: a crash never blocks the next start.
std::unique_ptr<QLockFile> TakeInstanceLock(const QString &folder, QString *error = nullptr);

// Raises the soft limit of open descriptors to the hard one: every terminal
// holds one, and a server out of them turns terminals away.  False when the
// limit could not be read or set.
bool RaiseDescriptorLimit();

// Gives the data folder's files that hold secrets or the data (the settings
// file with its database password, the database file and its log and index
// files) to the owner alone (0600).  SQLite makes its -wal and -shm files with
// the mode of the database file.  Returns the files it could not change.
QStringList ProtectDataFiles(const QString &folder);
// Files and folders the program makes from now on are its user's alone
// (umask 077): the database, its logs, backups and restore copies are 0600
// from the moment they exist.  Exports that are meant to be handed on set
// their own mode.
void KeepNewFilesPrivate();

// A system error for a person: our sentence first, the system's own text after it.
QString UserErrorText(const QString &sentence, const QString &raw);

} // namespace vkt
