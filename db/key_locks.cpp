#include "key_locks.h"

#include "db/dialect.h"

#include <set>

namespace vkt {

namespace {
// Locks per statement: a batch's keys in a few round trips, not one each.
constexpr int kLocksPerStatement = 500;
} // namespace

qint64 KeyLockHash(const QStringList &parts)
{
    quint64 h = 14695981039346656037ull;
    const QByteArray bytes = parts.join(QChar(0x1f)).toUtf8();
    for (char c : bytes) {
        h ^= quint8(c);
        h *= 1099511628211ull;
    }
    return qint64(h);
}

DbResult LockRowKeys(DbGateway &db, const QString &table, const QStringList &keys)
{
    if (db.Dialect().KeyLock().isEmpty() || keys.isEmpty())
        return DbResult();
    // Sorted by hash, as every other taker of more than one key: no two wait for each other.
    std::set<qint64> hashes;
    for (const QString &key : keys)
        hashes.insert(KeyLockHash({table, key}));
    const QVariantList all(hashes.begin(), hashes.end());
    if (all.size() == 1)
        return db.Exec(db.Dialect().KeyLock(), all);
    for (qsizetype from = 0; from < all.size(); from += kLocksPerStatement) {
        const QVariantList part = all.mid(from, kLocksPerStatement);
        DbResult r = db.Exec(db.Dialect().KeyLocks(int(part.size())), part);
        if (!r.Ok())
            return r;
    }
    return DbResult();
}

} // namespace vkt
