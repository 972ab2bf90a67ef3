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
#include <functional>

namespace vkt
{

// One read on a connection: db is the open connection, or null with the
// open's error in openError.  It returns true when it failed before it
// handed anything on, so that it can be run again from its start.
using ReadOnConnection = std::function<bool(QSqlDatabase *db, const SqlDialect &dialect, const QString &openError)>;

// Runs read on a reader's connection made from params (kept from an earlier
// read, or opened now) and returns when it is done; the calling thread only
// waits.  A kept connection whose read failed and that no longer answers
// (the server went away) is dropped, and the read run once more on a fresh one.
void UseReadConnection(const DbConnectParams &params, const ReadOnConnection &read);

// Closes every kept connection now, each after the read under way on it; the
// next read opens a new one.
void CloseReadConnections();

// Tests: connections open now, logins made so far, and how long an idle
// connection is kept (30 s).
int OpenReadConnections();
quint64 ReadConnectionLogins();
void SetReadConnectionIdleMs(int ms);

} // namespace vkt
