#pragma once
// Employee passwords are kept as salted Argon2id hashes (libsodium).
#include <QString>

namespace vkt {

QString HashPassword(const QString &password);
// Constant-time check of a typed password against a stored hash.  A stored
// value that is no hash never matches.
bool VerifyPassword(const QString &password, const QString &storedHash);
bool LooksLikePasswordHash(const QString &stored);
// Constant-time check of a typed password against one an older installation
// stored in the clear.  An empty stored value never matches.
bool MatchesPlainPassword(const QString &password, const QString &stored);

} // namespace vkt
