/*
 * Wraps the default SQLite VFS so that writes to a write-ahead log file are gathered in a per-file
 * buffer and handed on as a few large writes, while other files and other calls pass straight
 * through. Open places the default VFS's file object right after a File in the same allocation and
 * gives every file the one shared method table, whose methods only forward for non-log files. On a
 * log file, Write appends consecutive bytes, and Flush empties the buffer at a commit's last page,
 * at a gap, past 1 MiB, and through Settle before other calls.
 */
#include "log_write_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace vkt {

namespace {

// Flush threshold: once the gathered bytes reach it they go out even in the middle of a commit;
// the write that crosses it is appended whole, so the buffer can end up somewhat larger.
constexpr size_t kGatherBytes = 1 << 20;
constexpr int kFrameHeaderBytes = 24;

sqlite3_vfs g_vfs;
sqlite3_vfs *g_base = nullptr;
// One method table shared by every file this VFS opens, log or not; Open refuses a default file
// whose methods are older than its version 3.
sqlite3_io_methods g_methods;

// Every file through this VFS: its methods first, as SQLite wants, then the
// default VFS's own file object (below this one, in the same allocation).
struct File {
    sqlite3_file base;
    sqlite3_file *real;
    bool log;                    // the write-ahead log: its writes are gathered
    bool commitNext;             // the last write was a commit frame's header
    // Allocated only for log files and freed in Close; null on other files, which Flush treats as
    // nothing to write.
    std::vector<char> *pending;  // the bytes gathered, not yet written
    sqlite3_int64 pendingAt;     // where they go in the file
};

// Offset of the default VFS's file object, rounded up to a multiple of 8 for alignment; Register
// adds the default's szOsFile to it to size the allocation SQLite makes.
constexpr int RealOffset() { return int((sizeof(File) + 7) & ~size_t(7)); }

File *Of(sqlite3_file *f) { return reinterpret_cast<File *>(f); }
sqlite3_file *Real(sqlite3_file *f) { return Of(f)->real; }

// The default VFS writes at most 128 KiB a call (it masks the length to 17
// bits: a multiple of 128 KiB would write nothing and read as a full disk).
constexpr size_t kWriteBytes = 124 * 1024;

// Writes the gathered bytes in pieces of at most kWriteBytes at consecutive offsets and stops at
// the first failing piece, returning its code. For example, 300 KiB gathered from offset 32 goes
// out as 124, 124 and 52 KiB.
int Flush(File *f)
{
    if (!f->pending || f->pending->empty())
        return SQLITE_OK;
    int rc = SQLITE_OK;
    const std::vector<char> &pending = *f->pending;
    for (size_t from = 0; from < pending.size() && rc == SQLITE_OK; from += kWriteBytes) {
        const size_t n = std::min(kWriteBytes, pending.size() - from);
        rc = f->real->pMethods->xWrite(f->real, pending.data() + from, int(n), f->pendingAt + sqlite3_int64(from));
    }
    // The buffer and commitNext are reset whatever rc was, so the next write starts a new
    // gathering at its own offset.
    f->pending->clear();
    f->commitNext = false;
    return rc;
}

// What comes before every call on the log other than a write.
int Settle(sqlite3_file *f) { return Of(f)->log ? Flush(Of(f)) : SQLITE_OK; }

int Close(sqlite3_file *f)
{
    // The log's gathered bytes go out before the default file is closed; a flush error is returned
    // ahead of the close's own result.
    const int flushed = Settle(f);
    const int rc = Real(f)->pMethods->xClose(Real(f));
    delete Of(f)->pending;
    Of(f)->pending = nullptr;
    return flushed != SQLITE_OK ? flushed : rc;
}

int Read(sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset)
{
    if (const int rc = Settle(f); rc != SQLITE_OK)
        return rc;
    return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}

int Write(sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    File *file = Of(f);
    if (!file->log)
        return file->real->pMethods->xWrite(file->real, buffer, amount, offset);
    std::vector<char> &pending = *file->pending;
    // Taken before this write is appended: it is true only when the previous write was a commit
    // frame's header, so this write is that frame's page. With 4 KiB pages, a two-frame commit
    // writes a header at 32, its page at 56, the commit header at 4152 and its page at 4176, and
    // that last page flushes all 8240 bytes from 32 in one call.
    const bool endsCommit = file->commitNext;
    // A write that does not continue the gathered bytes would leave a gap in the buffer, so those
    // bytes go out first at their own offset.
    if (!pending.empty() && offset != file->pendingAt + sqlite3_int64(pending.size())) {
        if (const int rc = Flush(file); rc != SQLITE_OK)
            return rc;
    }
    if (pending.empty())
        file->pendingAt = offset;
    const char *bytes = static_cast<const char *>(buffer);
    pending.insert(pending.end(), bytes, bytes + amount);
    if (endsCommit)
        return Flush(file); // the commit's last frame: written before SQLite shows it
    // A frame header with the database's size in it: its page ends the commit.
    file->commitNext = amount == kFrameHeaderBytes && (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
    if (pending.size() >= kGatherBytes)
        return Flush(file);
    return SQLITE_OK;
}

int Truncate(sqlite3_file *f, sqlite3_int64 size)
{
    if (const int rc = Settle(f); rc != SQLITE_OK)
        return rc;
    return Real(f)->pMethods->xTruncate(Real(f), size);
}

int Sync(sqlite3_file *f, int flags)
{
    if (const int rc = Settle(f); rc != SQLITE_OK)
        return rc;
    return Real(f)->pMethods->xSync(Real(f), flags);
}

int FileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    if (const int rc = Settle(f); rc != SQLITE_OK)
        return rc;
    return Real(f)->pMethods->xFileSize(Real(f), size);
}

// Log files are flushed before any change of lock level as well, so gathered bytes never outlast a
// lock change.
int Lock(sqlite3_file *f, int level)
{
    if (const int rc = Settle(f); rc != SQLITE_OK)
        return rc;
    return Real(f)->pMethods->xLock(Real(f), level);
}

int Unlock(sqlite3_file *f, int level)
{
    if (const int rc = Settle(f); rc != SQLITE_OK)
        return rc;
    return Real(f)->pMethods->xUnlock(Real(f), level);
}

int CheckReservedLock(sqlite3_file *f, int *out)
{
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}

int FileControl(sqlite3_file *f, int op, void *arg)
{
    if (const int rc = Settle(f); rc != SQLITE_OK)
        return rc;
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}

int SectorSize(sqlite3_file *f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file *f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }

// The shared-memory calls pass through without flushing; by then a commit's frames have already
// gone out with its last page.
int ShmMap(sqlite3_file *f, int page, int size, int extend, void volatile **out)
{
    return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
}
int ShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file *f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file *f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }

// A memory-mapped page shows the file itself, so the buffer is written before it is mapped.
int Fetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **out)
{
    if (const int rc = Settle(f); rc != SQLITE_OK)
        return rc;
    return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
}
int Unfetch(sqlite3_file *f, sqlite3_int64 offset, void *page)
{
    return Real(f)->pMethods->xUnfetch(Real(f), offset, page);
}

int Open(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    File *file = Of(f);
    // The default VFS's file lives in the same storage that SQLite allocated from szOsFile, right
    // after this File.
    file->real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(f) + RealOffset());
    // Every file opened as a write-ahead log gathers its writes, whatever its name.
    file->log = (flags & SQLITE_OPEN_WAL) != 0;
    file->commitNext = false;
    file->pending = nullptr;
    file->pendingAt = 0;
    const int rc = g_base->xOpen(g_base, name, file->real, flags, outFlags);
    // With pMethods null SQLite does not call Close, so a failed open leaves nothing to free; an
    // open that reported success without methods is returned as SQLITE_CANTOPEN.
    if (rc != SQLITE_OK || !file->real->pMethods) {
        f->pMethods = nullptr;
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    // The methods this VFS offers are those of the default's files (version 3).
    if (file->real->pMethods->iVersion < g_methods.iVersion) {
        // g_methods declares version 3, so SQLite may call the shared-memory and fetch methods,
        // which an older default file does not provide; such a file is closed and refused.
        file->real->pMethods->xClose(file->real);
        f->pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    if (file->log)
        file->pending = new std::vector<char>;
    f->pMethods = &g_methods;
    return SQLITE_OK;
}

void Register()
{
    g_base = sqlite3_vfs_find(nullptr);
    if (!g_base)
        return;
    // Starting from a copy keeps every VFS-level method of the default; only the link, the name,
    // the file size and xOpen differ.
    g_vfs = *g_base;
    g_vfs.pNext = nullptr;
    g_vfs.zName = "vkt_log_writes";
    g_vfs.szOsFile = RealOffset() + g_base->szOsFile;
    g_vfs.xOpen = &Open;

    g_methods = sqlite3_io_methods{};
    g_methods.iVersion = 3;
    g_methods.xClose = &Close;
    g_methods.xRead = &Read;
    g_methods.xWrite = &Write;
    g_methods.xTruncate = &Truncate;
    g_methods.xSync = &Sync;
    g_methods.xFileSize = &FileSize;
    g_methods.xLock = &Lock;
    g_methods.xUnlock = &Unlock;
    g_methods.xCheckReservedLock = &CheckReservedLock;
    g_methods.xFileControl = &FileControl;
    g_methods.xSectorSize = &SectorSize;
    g_methods.xDeviceCharacteristics = &DeviceCharacteristics;
    g_methods.xShmMap = &ShmMap;
    g_methods.xShmLock = &ShmLock;
    g_methods.xShmBarrier = &ShmBarrier;
    g_methods.xShmUnmap = &ShmUnmap;
    g_methods.xFetch = &Fetch;
    g_methods.xUnfetch = &Unfetch;
    // Registered without becoming the default; on failure g_base is cleared so that
    // LogWriteVfsName returns null.
    if (sqlite3_vfs_register(&g_vfs, 0) != SQLITE_OK)
        g_base = nullptr;
}

} // namespace

const char *LogWriteVfsName()
{
    static std::once_flag once;
    // std::call_once makes concurrent first callers register only once; later calls return the
    // name, or null when no default VFS was found or registration failed.
    std::call_once(once, [] {
        sqlite3_initialize();
        Register();
    });
    return g_base ? g_vfs.zName : nullptr;
}

} // namespace vkt
