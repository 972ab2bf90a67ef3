#pragma once
// The write lock of a database file held by one of the program's own
// connections.  A long desktop write (a set of lines posted in one
// transaction) says when it took the lock and when it let it go, so that an
// upload batch that found the lock taken starts as soon as it is free,
// instead of trying again from a timer, and is not told of "another
// program".  Another program's lock says nothing: it is polled as before.
#include <QString>
#include <QtGlobal>

namespace vkt {

class OwnWriteLock {
public:
    // Made once the connection holds the lock (its transaction began); let
    // go by Release() or the destructor once its transaction has ended.  A
    // database in memory or without a file says nothing.
    explicit OwnWriteLock(const QString &databaseFile);
    ~OwnWriteLock();
    OwnWriteLock(const OwnWriteLock &) = delete;
    OwnWriteLock &operator=(const OwnWriteLock &) = delete;
    void Release();

    // How often the program's own holders have let the file's lock go so far.
    // Read before trying for the lock: WaitForRelease then tells whether the
    // lock that turned the try away was ours.
    static quint64 Releases(const QString &databaseFile);

    enum class Wait {
        Released,  // ours let it go since releasesBefore (at once or within ms): try again now
        NotOurs,   // none of ours holds it, nor let it go since: another program's lock
        StillHeld, // ours held it all of ms
    };
    static Wait WaitForRelease(const QString &databaseFile, quint64 releasesBefore, int ms);

    // Tests: how many wait in WaitForRelease for the file now.
    static int Waiting(const QString &databaseFile);

private:
    QString key_;
};

} // namespace vkt
