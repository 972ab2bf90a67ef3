/*
 * Prepares the process before its first window: Qt's Chinese texts, the open-descriptor limit,
 * owner-only modes for the data files and for new files, and one lock file per data folder. Each
 * step stands alone and reports failure through its return value. The lock object from
 * TakeInstanceLock has to be kept for as long as the server runs, because destroying a QLockFile
 * releases its lock.
 */
#include "startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLockFile>
#include <QFile>
#include <QTranslator>
#include <sys/resource.h>
#include <sys/stat.h>

namespace vkt
{

const QString kAppTitle = QStringLiteral("进销存(仓库版)");
const QString kInstanceLockName = QStringLiteral("vkt_server.lock");
const QString kAlreadyRunning = QStringLiteral("进销存服务器已经在运行（同一数据文件夹只能运行一个），本次启动将退出。");

bool InstallChineseQtTexts(QCoreApplication &app)
{
    // The application owns the translator. On failure it is deleted here instead, so nothing is
    // left installed.
    auto *qt = new QTranslator(&app);
    if (!qt->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

bool RaiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    // The soft limit is already at the hard limit, so there is nothing to set.
    if (limit.rlim_cur == limit.rlim_max)
        return true;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

QStringList ProtectDataFiles(const QString &folder)
{
    QStringList failed;
    const QDir dir(folder);
    for (const char *name : {"configinfo.ini", "VKT.db", "VKT.db-wal", "VKT.db-shm", "VKT.db-journal"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        if (!file.exists())
            continue;
        const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // Qt reports the current user's bits as well as the owner's, so those bits are allowed. A
        // file at 0600 is skipped; one at 0644 carries group and other read bits and is set to
        // 0600.
        if ((file.permissions() & ~(owner | QFileDevice::ReadUser | QFileDevice::WriteUser)) == 0)
            continue;
        if (!file.setPermissions(owner))
            failed << path;
    }
    return failed;
}

void KeepNewFilesPrivate()
{
    ::umask(077);
}

std::unique_ptr<QLockFile> TakeInstanceLock(const QString &folder, QString *error)
{
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(kInstanceLockName));
    // A server runs for weeks: its lock never goes stale by age, only when
    // the process that wrote it is gone.
    lock->setStaleLockTime(0);
    // A wait of 0 makes the attempt return at once. LockFailedError means a live copy holds the
    // lock; any other error, such as a folder that cannot be written, gives the message with the
    // lock's path.
    if (lock->tryLock(0))
        return lock;
    if (error) {
        *error = lock->error() == QLockFile::LockFailedError
                     ? kAlreadyRunning
                     : UserErrorText(QStringLiteral("无法在数据文件夹中建立运行标记，程序不能启动。"),
                                     QDir(folder).filePath(kInstanceLockName));
    }
    return nullptr;
}

QString UserErrorText(const QString &sentence, const QString &raw)
{
    // A blank system text adds nothing, so the sentence stands alone.
    if (raw.trimmed().isEmpty())
        return sentence;
    return sentence + QLatin1Char('\n') + raw;
}

} // namespace vkt
