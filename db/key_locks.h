#pragma once

#include "db/gateway.h"

#include <QStringList>

namespace vkt {

// The key of a row that has no unique index, for the dialect's KeyLock: the
// same on every server and run, so that every writer of that row waits for
// the others.
qint64 KeyLockHash(const QStringList &parts);

// Inside the caller's transaction, takes the lock of each (table, key) until
// the transaction ends, in one order whatever the order given, so that two
// connections (a terminal's upload and the desktop, or two servers) cannot
// both find a key missing and both insert its row.  Nothing where the write
// transaction already excludes every other writer (SQLite).  The failing
// statement's result, or an Ok one.
DbResult LockRowKeys(DbGateway &db, const QString &table, const QStringList &keys);

} // namespace vkt
