#pragma once
// The read-only connections the reads beside the event loop run on (a
// list's first page, its count and totals, an export's pass), kept open
// between reads: a PostgreSQL login costs about 25 ms and an SQLite open
// parses the schema, more than a one-day query takes itself.
//
// Each connection lives on a reader thread of its own that made it (Qt SQL
// wants a connection used on its thread only) and takes one read at a time;
// a read finds an idle reader or a new one is started.  A connection idle
// for a while is closed, and all of them are closed at once, after the read
// under way, when the database is about to be restored or switched: an open
// one would keep a restored SQLite database's old file in use, or stop a
// PostgreSQL database from being renamed.
#include "dialect.h"
#include "gateway.h"

#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace vkt
{

// One read on a connection: db is the open connection, or null with the
// open's error in openError.  It returns true when it failed before it
// handed anything on, so that it can be run again from its start.
using ReadOnConnection = std::function<bool(QSqlDatabase *db, const SqlDialect &dialect, const QString &openError)>;

// A read that another thread may cut short: a grid's page the user has
// scrolled past, a count or a new order's first page a newer query made
// unwanted.  Cancel() interrupts the statement running on the reader's
// connection (SQLite: a progress handler that stops it; PostgreSQL: a cancel
// request, sent from a thread of its own) so that the
// reader is free for the read that is wanted; the cut read fails and is not
// run again.  A read not yet started when cancelled does not start.
class ReadCancel
{
  public:
    void Cancel();
    bool Cancelled() const { return cancelled_; }

    // The reader's side: the connection the read runs on, while it runs.
    void Attach(QSqlDatabase *db);
    void Detach();

  private:
    std::mutex m_;
    std::atomic<bool> cancelled_{false};
    std::function<void()> interrupt_; // while attached: sends PostgreSQL's cancel request
    std::function<void()> detach_;
    struct Sending {
        std::mutex m;
        std::condition_variable cv;
        bool busy = false;
    };
    // A cancel request on its way; shared with the thread that sends it.
    std::shared_ptr<Sending> sending_ = std::make_shared<Sending>();
};

// What a read cut short says (instead of the driver's text).
inline const QString kReadCancelledText = QStringLiteral("read cut short");

// Runs read on a reader's connection made from params (kept from an earlier
// read, or opened now) and returns when it is done; the calling thread only
// waits.  A kept connection whose read failed and that no longer answers
// (the server went away) is dropped, and the read run once more on a fresh one.
// cancel: cuts the read short from another thread (never run again then);
// a read cancelled before it starts gets no connection and kReadCancelledText.
void UseReadConnection(const DbConnectParams &params, const ReadOnConnection &read, ReadCancel *cancel = nullptr);

// Closes every kept connection now, each after the read under way on it; the
// next read opens a new one.
void CloseReadConnections();

// At the program's end: cuts short the reads under way, closes every kept
// connection and ends their threads; a read asked after it gets no
// connection (the program is ending), so none is left open at the exit.
void EndReadConnections();
// What such a read is told.
inline const QString kProgramEndingText = QStringLiteral("the program is ending");

// Tests: connections open now, logins made so far, and how long an idle
// connection is kept (30 s).
int OpenReadConnections();
quint64 ReadConnectionLogins();
void SetReadConnectionIdleMs(int ms);

} // namespace vkt
