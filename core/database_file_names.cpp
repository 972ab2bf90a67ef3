/*
 * Recognises the data folder's VKT.db and its -wal, -shm and -journal files. It compares names,
 * and device and inode numbers from stat(2), and never opens the files.
 */
#include "database_file_names.h"

#include "core/ini_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace vkt {

bool IsDatabaseFileName(const QString &fileName)
{
    static const QString base = QStringLiteral("VKT.db");
    if (!fileName.startsWith(base))
        return false;
    // Only the exact suffixes count: "VKT.db-wal" matches, while "VKT.dbx" and "VKT.db.bak" do
    // not.
    const QStringView rest = QStringView(fileName).mid(base.size());
    return rest.isEmpty() || rest == QLatin1String("-wal") || rest == QLatin1String("-shm")
        || rest == QLatin1String("-journal");
}

namespace {

bool StatOf(const QString &path, struct stat *st)
{
    return ::stat(QFile::encodeName(path).constData(), st) == 0;
}

bool SameStat(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

} // namespace

bool IsLiveDatabaseFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo named(QDir::current().absoluteFilePath(path));
    const QDir data(DataFolder());
    struct stat dataDir {}, namedDir {}, namedFile {};
    // The folder is matched by device and inode, not by spelling, so a relative path or a
    // symlinked folder still counts. A database name there matches even when the file does not
    // exist yet.
    if (IsDatabaseFileName(named.fileName()) && StatOf(data.path(), &dataDir) && StatOf(named.absolutePath(), &namedDir)
        && SameStat(dataDir, namedDir))
        return true;
    if (!StatOf(named.filePath(), &namedFile))
        return false;
    // Any other name must stat to the same inode as one of the live files, which catches hard
    // links; a path that does not exist was already rejected.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        struct stat live {};
        if (StatOf(data.filePath(QStringLiteral("VKT.db") + QLatin1String(suffix)), &live) && SameStat(live, namedFile))
            return true;
    }
    return false;
}

} // namespace vkt
