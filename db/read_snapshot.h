#pragma once
// Figures shown together (a list's count and its totals, a printed
// document's lines and its totals) read from one snapshot of the database:
// a line a terminal commits between two statements would be in one figure
// and not in the other.  A read-only transaction around them, ended as soon
// as they are read (on SQLite an open read holds back the checkpoint and the
// log grows), and rolled back after a failed read, so that a kept
// connection is never left in an aborted transaction.
#include "gateway.h"

#include <functional>

namespace vkt
{

// On the gateway's connection, begun unless a transaction of the gateway
// is open (the reads then run in that one); ended by End() or at the end of
// the scope.  Without a snapshot (BEGIN refused) the reads run as before.
class DbReadSnapshot
{
  public:
    explicit DbReadSnapshot(DbGateway &db);
    ~DbReadSnapshot() { End(false); }
    DbReadSnapshot(const DbReadSnapshot &) = delete;
    DbReadSnapshot &operator=(const DbReadSnapshot &) = delete;
    // COMMIT when every read went well, else ROLLBACK; once.
    void End(bool readsOk);
    bool Active() const { return active_; }

  private:
    DbGateway &db_;
    bool active_ = false;
};

// The same on a read connection of its own (db/read_connections): false
// when the database refused the BEGIN.
bool BeginReadSnapshot(QSqlDatabase &db, const SqlDialect &dialect);
void EndReadSnapshot(QSqlDatabase &db, bool readsOk);

// Tests only: called after the first read of figures that go together and
// before the next, on the thread that reads, so that a test can commit a
// line in between.
void SetBetweenSnapshotReadsHook(std::function<void()> hook);
void BetweenSnapshotReads();

} // namespace vkt
