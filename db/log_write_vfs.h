#pragma once
// An SQLite VFS over the default one that writes the log's frames of a commit
// to the file in one write instead of two for each frame (its header, then
// its page).  On a connection that commits small batches often, without the
// disk wait (the upload thread's), those system calls were a fifth of the
// thread's time.  Everything else goes to the default VFS as it is; locks and
// the shared log index are the default VFS's own, so connections through
// either share them.
//
// What is gathered is written before SQLite can show it to anyone: with the
// commit's last frame (whose header carries the database's new size), before
// any other call on the log file (a read, a sync, a truncation, its size), at
// a write that does not follow on, and past 1 MiB.  A failed write fails the
// write that SQLite asked for, as before.

namespace vkt {

// The VFS's name, registered on the first call (not as the default).
const char *LogWriteVfsName();

} // namespace vkt
