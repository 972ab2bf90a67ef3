#pragma once
// SQLite writes every frame of its write-ahead log with two pwrite calls, a
// 24-byte frame header and then the page.  On this kind of machine the system
// call itself is a large part of a short commit, and the desktop's long sets
// hold the database's write lock while they make thousands of them.  A thin
// VFS over the default "unix" one gathers consecutive writes to a "-wal" file
// and hands them to the kernel in one call: at the end of every commit frame
// (inside SQLite's write of it, so a failure fails the commit), before any
// sync, read, size or truncation of the log, and when the buffer is full.
// Nothing else changes: the same files, locks, syncs and shared memory.
#include <cstddef>
#include <cstdint>

namespace vkt {

// Registers the VFS as the default one, once; connections opened afterwards
// use it.  Safe from any thread.  False when SQLite refused it.
bool InstallLogWriteBatching();

// For tests: what the log files did since the program started.
struct LogWriteCounts {
    std::uint64_t writesAsked = 0;    // xWrite calls SQLite made on "-wal" files
    std::uint64_t writesMade = 0;     // writes handed on to the kernel
    std::uint64_t commitFlushes = 0;  // flushes at the end of a commit frame
    std::uint64_t backstopFlushes = 0; // a commit frame found in the buffer by a shared-memory barrier
};
LogWriteCounts LogWriteCountsNow();

// For tests: the next n syncs of any log fail as a disk that lost the
// write-back (SQLITE_IOERR_FSYNC), without asking the disk.
void FailLogSyncsForTests(int n);

// For tests: bytes waiting in the buffers of the open log files of the
// database file (its name as SQLite holds it: absolute).
std::size_t BufferedLogBytes(const char *databaseFile);

} // namespace vkt
