#include "log_write_batching.h"

#include "wal_syncer.h"

#include <QString>

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace vkt {

namespace {

constexpr int kFrameHeaderBytes = 24;
constexpr int kLogHeaderBytes = 32;
// The unix VFS hands at most 128 KB - 1 to one pwrite (it masks the length
// with 0x1ffff and reports a disk full for the rest), so a larger buffer
// would only cost more calls of it.  A terminal line's commit is a few
// frames; a long set's thousands go out 31 frames of 4 KB pages a call.
constexpr std::size_t kBufferBytes = 0x1ffff;

std::atomic<std::uint64_t> g_writesAsked{0};
std::atomic<std::uint64_t> g_writesMade{0};
std::atomic<std::uint64_t> g_commitFlushes{0};
std::atomic<std::uint64_t> g_backstopFlushes{0};

// Log files whose buffer holds a commit frame's header: most barriers find
// none and need not look at the files (nor wait for a write under way).
std::atomic<int> g_commitsWaiting{0};
std::atomic<int> g_failSyncs{0}; // tests

sqlite3_vfs *g_base = nullptr;

// One open "-wal" file of one connection.  The mutex is there because a
// shared-memory barrier of another connection, on another thread, may flush it.
struct LogFile {
    std::string database;
    sqlite3_file *real = nullptr;
    std::mutex m;
    std::vector<char> buffer;
    std::size_t used = 0;
    sqlite3_int64 start = 0;  // file offset of buffer[0]
    // Where the header of a commit frame was just written, or -1: the page
    // that follows it ends the commit.
    sqlite3_int64 commitHeaderAt = -1;
    // A commit frame's header waits in the buffer.
    bool holdsCommit = false;
    // Where this file object wrote its last commit frame.  When a
    // transaction wrote a page again into a frame it had written before,
    // SQLite rewrites the headers of its frames after the commit frame, to
    // redo their checksums: that header is the commit's last write, with no
    // page after it.
    sqlite3_int64 lastCommitAt = -1;
};

// The open log files of each database file, for the barrier.
std::mutex g_registryLock;
std::unordered_map<std::string, std::vector<LogFile *>> &Registry()
{
    static std::unordered_map<std::string, std::vector<LogFile *>> registry;
    return registry;
}

// Runs f on each open log file of the database, each under its own lock.
template <typename F>
void ForEachLogOf(const std::string &database, F &&f)
{
    std::lock_guard<std::mutex> registry(g_registryLock);
    auto it = Registry().find(database);
    if (it == Registry().end())
        return;
    for (LogFile *log : it->second) {
        std::lock_guard<std::mutex> lock(log->m);
        f(log);
    }
}

enum class Kind { Log, PlainLog, Main, Other };

struct Shim {
    sqlite3_file base;
    sqlite3_io_methods methods;
    Kind kind;
    sqlite3_file *real;
    LogFile *log;           // Kind::Log
    std::string *database;  // Kind::Main, and the database of a Kind::PlainLog
};
constexpr int kShimBytes = int((sizeof(Shim) + 15) / 16 * 16);

Shim *S(sqlite3_file *f) { return reinterpret_cast<Shim *>(f); }
sqlite3_file *R(sqlite3_file *f) { return S(f)->real; }

std::uint32_t Be32(const void *p)
{
    const auto *b = static_cast<const unsigned char *>(p);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

// Caller holds log->m.  A write that failed keeps the buffer: SQLite counts
// those frames as written and does not write them again (a failure seen by
// a read of the log only undoes the statement; the transaction goes on and
// may commit), so the next flush tries them again.  Only a failed commit
// drops them: SQLite then rolls the whole transaction back.
int FlushLocked(LogFile *log)
{
    if (log->used == 0)
        return SQLITE_OK;
    const int rc = log->real->pMethods->xWrite(log->real, log->buffer.data(), int(log->used), log->start);
    g_writesMade.fetch_add(1, std::memory_order_relaxed);
    if (rc != SQLITE_OK && !log->holdsCommit)
        return rc;
    log->used = 0;
    if (log->holdsCommit)
        g_commitsWaiting.fetch_sub(1);
    log->holdsCommit = false;
    return rc;
}

int Flush(sqlite3_file *f)
{
    Shim *s = S(f);
    std::lock_guard<std::mutex> lock(s->log->m);
    return FlushLocked(s->log);
}

// ---- pass-through methods -------------------------------------------------

int PassRead(sqlite3_file *f, void *p, int n, sqlite3_int64 o) { return R(f)->pMethods->xRead(R(f), p, n, o); }
int PassWrite(sqlite3_file *f, const void *p, int n, sqlite3_int64 o) { return R(f)->pMethods->xWrite(R(f), p, n, o); }
int PassTruncate(sqlite3_file *f, sqlite3_int64 size) { return R(f)->pMethods->xTruncate(R(f), size); }
int PassSync(sqlite3_file *f, int flags) { return R(f)->pMethods->xSync(R(f), flags); }
int PassFileSize(sqlite3_file *f, sqlite3_int64 *size) { return R(f)->pMethods->xFileSize(R(f), size); }
int PassLock(sqlite3_file *f, int l) { return R(f)->pMethods->xLock(R(f), l); }
int PassUnlock(sqlite3_file *f, int l) { return R(f)->pMethods->xUnlock(R(f), l); }
int PassCheckReservedLock(sqlite3_file *f, int *out) { return R(f)->pMethods->xCheckReservedLock(R(f), out); }
int PassFileControl(sqlite3_file *f, int op, void *arg) { return R(f)->pMethods->xFileControl(R(f), op, arg); }
int PassSectorSize(sqlite3_file *f) { return R(f)->pMethods->xSectorSize(R(f)); }
int PassDeviceCharacteristics(sqlite3_file *f) { return R(f)->pMethods->xDeviceCharacteristics(R(f)); }
int PassShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **p)
{
    return R(f)->pMethods->xShmMap(R(f), region, size, extend, p);
}
int PassShmLock(sqlite3_file *f, int offset, int n, int flags) { return R(f)->pMethods->xShmLock(R(f), offset, n, flags); }
void PassShmBarrier(sqlite3_file *f) { R(f)->pMethods->xShmBarrier(R(f)); }
int PassShmUnmap(sqlite3_file *f, int deleteFlag) { return R(f)->pMethods->xShmUnmap(R(f), deleteFlag); }
int PassFetch(sqlite3_file *f, sqlite3_int64 o, int n, void **pp) { return R(f)->pMethods->xFetch(R(f), o, n, pp); }
int PassUnfetch(sqlite3_file *f, sqlite3_int64 o, void *p) { return R(f)->pMethods->xUnfetch(R(f), o, p); }

int PassClose(sqlite3_file *f)
{
    Shim *s = S(f);
    const int rc = s->real->pMethods ? s->real->pMethods->xClose(s->real) : SQLITE_OK;
    delete s->database;
    s->database = nullptr;
    return rc;
}

// ---- the log file ---------------------------------------------------------

int LogWrite(sqlite3_file *f, const void *data, int amount, sqlite3_int64 offset)
{
    Shim *s = S(f);
    LogFile *log = s->log;
    std::lock_guard<std::mutex> lock(log->m);
    g_writesAsked.fetch_add(1, std::memory_order_relaxed);

    const bool commitHeader = amount == kFrameHeaderBytes && Be32(static_cast<const char *>(data) + 4) != 0;
    const bool endsCommit = log->commitHeaderAt >= 0 && offset == log->commitHeaderAt + kFrameHeaderBytes;
    const bool rewrite = commitHeader && offset == log->lastCommitAt;
    if (endsCommit)
        log->lastCommitAt = log->commitHeaderAt;
    log->commitHeaderAt = commitHeader ? offset : -1;

    if (log->used > 0 && (offset != log->start + sqlite3_int64(log->used) || log->used + std::size_t(amount) > kBufferBytes)) {
        if (const int rc = FlushLocked(s->log); rc != SQLITE_OK)
            return rc;
    }
    if (std::size_t(amount) > kBufferBytes) {
        g_writesMade.fetch_add(1, std::memory_order_relaxed);
        return s->real->pMethods->xWrite(s->real, data, amount, offset);
    }
    if (log->buffer.empty())
        log->buffer.resize(kBufferBytes);
    if (log->used == 0)
        log->start = offset;
    std::memcpy(log->buffer.data() + log->used, data, std::size_t(amount));
    log->used += std::size_t(amount);
    if (commitHeader && !log->holdsCommit) {
        log->holdsCommit = true;
        g_commitsWaiting.fetch_add(1);
    }

    if (endsCommit || rewrite) {
        // The commit's frames reach the kernel before SQLite publishes them
        // to readers in shared memory, and before anyone syncs the log.
        g_commitFlushes.fetch_add(1, std::memory_order_relaxed);
        return FlushLocked(s->log);
    }
    return SQLITE_OK;
}

int LogRead(sqlite3_file *f, void *p, int n, sqlite3_int64 o)
{
    if (const int rc = Flush(f); rc != SQLITE_OK)
        return rc;
    return PassRead(f, p, n, o);
}

int LogTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    {
        Shim *s = S(f);
        std::lock_guard<std::mutex> lock(s->log->m);
        if (const int rc = FlushLocked(s->log); rc != SQLITE_OK)
            return rc;
    }
    return PassTruncate(f, size);
}

// A sync of a log.  When it fails the kernel has told SQLite, once, that
// pages of the log never reached the disk, and marked them clean: our own
// sync of the log for the terminals' answers would then find nothing to
// write and succeed.  So the syncer hears of it (WalSyncer::LogFailed).
int SyncOfLog(sqlite3_file *f, int flags, const std::string &database)
{
    int failing = g_failSyncs.load();
    while (failing > 0 && !g_failSyncs.compare_exchange_weak(failing, failing - 1)) {
    }
    const int rc = failing > 0 ? SQLITE_IOERR_FSYNC : PassSync(f, flags);
    if (rc != SQLITE_OK)
        WalSyncer::NoteLogSyncFailed(QString::fromStdString(database));
    return rc;
}

int LogSync(sqlite3_file *f, int flags)
{
    if (const int rc = Flush(f); rc != SQLITE_OK)
        return rc;
    return SyncOfLog(f, flags, S(f)->log->database);
}

int PlainLogSync(sqlite3_file *f, int flags) { return SyncOfLog(f, flags, *S(f)->database); }

int LogFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    if (const int rc = Flush(f); rc != SQLITE_OK)
        return rc;
    return PassFileSize(f, size);
}

int LogFileControl(sqlite3_file *f, int op, void *arg)
{
    // A size hint or the like acts on the file as it stands.
    if (const int rc = Flush(f); rc != SQLITE_OK)
        return rc;
    return PassFileControl(f, op, arg);
}

int LogClose(sqlite3_file *f)
{
    Shim *s = S(f);
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = Registry().find(s->log->database);
        if (it != Registry().end()) {
            auto &logs = it->second;
            logs.erase(std::remove(logs.begin(), logs.end(), s->log), logs.end());
            if (logs.empty())
                Registry().erase(it);
        }
    }
    // Unregistered: no barrier reaches it any more.
    int rc = Flush(f);
    const int closed = s->real->pMethods ? s->real->pMethods->xClose(s->real) : SQLITE_OK;
    if (rc == SQLITE_OK)
        rc = closed;
    delete s->log;
    s->log = nullptr;
    return rc;
}

// ---- the database file ----------------------------------------------------

// A failure of these writes cannot be returned, and going on would let a
// reader take frames that are not in the file: stop the program rather than
// corrupt data.
void WriteWaitingCommitOrStop(LogFile *log)
{
    g_backstopFlushes.fetch_add(1, std::memory_order_relaxed);
    if (const int rc = FlushLocked(log); rc != SQLITE_OK) {
        qCritical("SQLite log %s-wal: a committed frame could not be written (error %d); stopping",
                  log->database.c_str(), rc);
        std::abort();
    }
}

void MainShmBarrier(sqlite3_file *f)
{
    // Backstop: a reader or checkpointer on this database must never see a
    // log header whose frames are still in a buffer.  The flush at the end
    // of every commit frame should leave none; should SQLite ever write a
    // commit differently, the frames go out here, at the latest at the
    // barrier the writer itself passes between writing the two copies of
    // the log's header in shared memory, before any reader can take it.
    Shim *s = S(f);
    if (s->database && g_commitsWaiting.load() > 0) {
        ForEachLogOf(*s->database, [](LogFile *log) {
            if (log->holdsCommit)
                WriteWaitingCommitOrStop(log);
        });
    }
    PassShmBarrier(f);
}

int MainShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    // The log's write lock given up (offset 0 of the shared-memory locks):
    // what a buffer still holds is a rolled-back transaction's frames,
    // beyond the last commit, which no one will read.  They are dropped
    // now, while the lock is still held: written later they would land on
    // the frames the next writer commits at the same place.  Only the
    // holder of the lock writes the log, so no other buffer of the database
    // holds anything either.
    Shim *s = S(f);
    if (s->database && flags == (SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE) && offset == 0 && n > 0) {
        ForEachLogOf(*s->database, [](LogFile *log) {
            if (log->holdsCommit)
                WriteWaitingCommitOrStop(log);
            log->used = 0;
            log->commitHeaderAt = -1;
        });
    }
    return PassShmLock(f, offset, n, flags);
}

// ---- the VFS --------------------------------------------------------------

void FillMethods(Shim *s)
{
    const sqlite3_io_methods *real = s->real->pMethods;
    sqlite3_io_methods &m = s->methods;
    std::memset(&m, 0, sizeof m);
    m.iVersion = std::min(real->iVersion, 3);
    const bool log = s->kind == Kind::Log;
    m.xClose = log ? LogClose : PassClose;
    m.xRead = log ? LogRead : PassRead;
    m.xWrite = log ? LogWrite : PassWrite;
    m.xTruncate = log ? LogTruncate : PassTruncate;
    m.xSync = log ? LogSync : s->kind == Kind::PlainLog ? PlainLogSync : PassSync;
    m.xFileSize = log ? LogFileSize : PassFileSize;
    m.xLock = PassLock;
    m.xUnlock = PassUnlock;
    m.xCheckReservedLock = PassCheckReservedLock;
    m.xFileControl = log ? LogFileControl : PassFileControl;
    m.xSectorSize = PassSectorSize;
    m.xDeviceCharacteristics = PassDeviceCharacteristics;
    if (m.iVersion >= 2) {
        m.xShmMap = PassShmMap;
        m.xShmLock = s->kind == Kind::Main ? MainShmLock : PassShmLock;
        m.xShmBarrier = s->kind == Kind::Main ? MainShmBarrier : PassShmBarrier;
        m.xShmUnmap = PassShmUnmap;
    }
    if (m.iVersion >= 3) {
        m.xFetch = PassFetch;
        m.xUnfetch = PassUnfetch;
    }
}

int Open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    Shim *s = S(f);
    std::memset(s, 0, sizeof(Shim));
    s->real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(f) + kShimBytes);
    const int rc = g_base->xOpen(g_base, name, s->real, flags, outFlags);
    if (!s->real->pMethods) {
        f->pMethods = nullptr;
        return rc;
    }
    const std::size_t nameLength = name ? std::strlen(name) : 0;
    // Without power-safe overwrite on the database SQLite pads a commit to a
    // sector and splits the write that crosses it around a sync: the end of
    // a commit is then not where this file looks for it, so such a log is
    // written as SQLite asks.  The log itself is opened without the
    // database's "psow" parameter, so that is read from its name (the
    // program never turns it off by a file control).
    const bool powerSafe = (s->real->pMethods->xDeviceCharacteristics(s->real) & SQLITE_IOCAP_POWERSAFE_OVERWRITE)
        && (!(flags & SQLITE_OPEN_WAL) || sqlite3_uri_boolean(name, "psow", 1));
    if ((flags & SQLITE_OPEN_WAL) && powerSafe && nameLength > 4 && std::strcmp(name + nameLength - 4, "-wal") == 0) {
        s->kind = Kind::Log;
        s->log = new LogFile;
        s->log->database.assign(name, nameLength - 4);
        s->log->real = s->real;
        std::lock_guard<std::mutex> lock(g_registryLock);
        Registry()[s->log->database].push_back(s->log);
    } else if ((flags & SQLITE_OPEN_WAL) && nameLength > 4 && std::strcmp(name + nameLength - 4, "-wal") == 0) {
        // Written as SQLite asks; only its syncs are watched.
        s->kind = Kind::PlainLog;
        s->database = new std::string(name, nameLength - 4);
    } else if ((flags & SQLITE_OPEN_MAIN_DB) && name) {
        s->kind = Kind::Main;
        s->database = new std::string(name);
    } else {
        s->kind = Kind::Other;
    }
    FillMethods(s);
    f->pMethods = &s->methods;
    return rc;
}

int Delete(sqlite3_vfs *, const char *name, int syncDir) { return g_base->xDelete(g_base, name, syncDir); }
int Access(sqlite3_vfs *, const char *name, int flags, int *out) { return g_base->xAccess(g_base, name, flags, out); }
int FullPathname(sqlite3_vfs *, const char *name, int n, char *out) { return g_base->xFullPathname(g_base, name, n, out); }
void *DlOpen(sqlite3_vfs *, const char *name) { return g_base->xDlOpen(g_base, name); }
void DlError(sqlite3_vfs *, int n, char *out) { g_base->xDlError(g_base, n, out); }
void (*DlSym(sqlite3_vfs *, void *h, const char *sym))(void) { return g_base->xDlSym(g_base, h, sym); }
void DlClose(sqlite3_vfs *, void *h) { g_base->xDlClose(g_base, h); }
int Randomness(sqlite3_vfs *, int n, char *out) { return g_base->xRandomness(g_base, n, out); }
int Sleep(sqlite3_vfs *, int us) { return g_base->xSleep(g_base, us); }
int CurrentTime(sqlite3_vfs *, double *out) { return g_base->xCurrentTime(g_base, out); }
int GetLastError(sqlite3_vfs *, int n, char *out) { return g_base->xGetLastError ? g_base->xGetLastError(g_base, n, out) : 0; }
int CurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out) { return g_base->xCurrentTimeInt64(g_base, out); }
int SetSystemCall(sqlite3_vfs *, const char *name, sqlite3_syscall_ptr p) { return g_base->xSetSystemCall(g_base, name, p); }
sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs *, const char *name) { return g_base->xGetSystemCall(g_base, name); }
const char *NextSystemCall(sqlite3_vfs *, const char *name) { return g_base->xNextSystemCall(g_base, name); }

sqlite3_vfs g_vfs;

bool Register()
{
    if (sqlite3_initialize() != SQLITE_OK)
        return false;
    g_base = sqlite3_vfs_find("unix");
    if (!g_base || g_base->iVersion < 3)
        return false;
    std::memset(&g_vfs, 0, sizeof g_vfs);
    g_vfs.iVersion = 3;
    g_vfs.szOsFile = kShimBytes + g_base->szOsFile;
    g_vfs.mxPathname = g_base->mxPathname;
    g_vfs.zName = "vkt_log_batching";
    g_vfs.xOpen = Open;
    g_vfs.xDelete = Delete;
    g_vfs.xAccess = Access;
    g_vfs.xFullPathname = FullPathname;
    g_vfs.xDlOpen = DlOpen;
    g_vfs.xDlError = DlError;
    g_vfs.xDlSym = DlSym;
    g_vfs.xDlClose = DlClose;
    g_vfs.xRandomness = Randomness;
    g_vfs.xSleep = Sleep;
    g_vfs.xCurrentTime = CurrentTime;
    g_vfs.xGetLastError = GetLastError;
    g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    g_vfs.xSetSystemCall = SetSystemCall;
    g_vfs.xGetSystemCall = GetSystemCall;
    g_vfs.xNextSystemCall = NextSystemCall;
    return sqlite3_vfs_register(&g_vfs, 1) == SQLITE_OK;
}

} // namespace

bool InstallLogWriteBatching()
{
    static const bool installed = Register();
    return installed;
}

LogWriteCounts LogWriteCountsNow()
{
    LogWriteCounts c;
    c.writesAsked = g_writesAsked.load();
    c.writesMade = g_writesMade.load();
    c.commitFlushes = g_commitFlushes.load();
    c.backstopFlushes = g_backstopFlushes.load();
    return c;
}

void FailLogSyncsForTests(int n) { g_failSyncs = n; }

std::size_t BufferedLogBytes(const char *databaseFile)
{
    std::size_t bytes = 0;
    ForEachLogOf(databaseFile, [&bytes](LogFile *log) { bytes += log->used; });
    return bytes;
}

} // namespace vkt
