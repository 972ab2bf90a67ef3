/*
 * Counts, under one mutex and for each database file, the live OwnWriteLock objects of this
 * process, their releases and the threads waiting, so that a thread held up on the database can
 * wait for one of the program's own holders to let go. A caller reads Releases first, then passes
 * that count to WaitForRelease, which returns at once if a release came in between.
 */
#include "own_write_lock.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vkt {

namespace {

struct FileLock {
    int held = 0;
    // Only grows, so a count that changed proves at least one release since it was read; entries
    // are never removed.
    quint64 releases = 0;
    int waiting = 0;
};

struct Registry {
    std::mutex m;
    std::condition_variable released;
    QHash<QString, FileLock> files;
};

Registry &Locks()
{
    static Registry r;
    return r;
}

// Every connection of the program opens the file by the configured name.
QString KeyOf(const QString &file)
{
    // An empty name or ":memory:" gets an empty key, which every method treats as not tracked.
    if (file.isEmpty() || file == QLatin1String(":memory:"))
        return QString();
    return QDir::cleanPath(QFileInfo(file).absoluteFilePath());
}

} // namespace

OwnWriteLock::OwnWriteLock(const QString &databaseFile) : key_(KeyOf(databaseFile))
{
    if (key_.isEmpty())
        return;
    Registry &r = Locks();
    std::lock_guard<std::mutex> lock(r.m);
    ++r.files[key_].held;
}

OwnWriteLock::~OwnWriteLock() { Release(); }

void OwnWriteLock::Release()
{
    if (key_.isEmpty())
        return;
    Registry &r = Locks();
    {
        std::lock_guard<std::mutex> lock(r.m);
        FileLock &f = r.files[key_];
        --f.held;
        ++f.releases;
    }
    // Clearing the key makes a second Release, such as the destructor's after an explicit one, do
    // nothing.
    key_.clear();
    r.released.notify_all();
}

quint64 OwnWriteLock::Releases(const QString &databaseFile)
{
    const QString key = KeyOf(databaseFile);
    if (key.isEmpty())
        return 0;
    Registry &r = Locks();
    std::lock_guard<std::mutex> lock(r.m);
    return r.files.value(key).releases;
}

OwnWriteLock::Wait OwnWriteLock::WaitForRelease(const QString &databaseFile, quint64 releasesBefore, int ms)
{
    const QString key = KeyOf(databaseFile);
    if (key.isEmpty())
        return Wait::NotOurs;
    Registry &r = Locks();
    std::unique_lock<std::mutex> lock(r.m);
    {
        FileLock &f = r.files[key]; // not kept: the hash may move its entries while we wait
        if (f.releases != releasesBefore)
            return Wait::Released;
        // No live holder in this program, so no release will come from here to wait for.
        if (f.held == 0)
            return Wait::NotOurs;
        ++f.waiting;
    }
    // A negative ms waits zero; the predicate rules out spurious wakeups and looks the entry up
    // again each time.
    const bool released = r.released.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)), [&] {
        const FileLock &now = r.files[key];
        return now.releases != releasesBefore;
    });
    --r.files[key].waiting;
    return released ? Wait::Released : Wait::StillHeld;
}

int OwnWriteLock::Waiting(const QString &databaseFile)
{
    const QString key = KeyOf(databaseFile);
    Registry &r = Locks();
    std::lock_guard<std::mutex> lock(r.m);
    return key.isEmpty() ? 0 : r.files.value(key).waiting;
}

} // namespace vkt
