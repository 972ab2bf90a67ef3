#pragma once
// Employee passwords are kept as salted Argon2id hashes (libsodium).
#include <QString>
#include <cstddef>

namespace vkt {

// What a new hash costs (libsodium's operations and memory limits).  The
// default is the interactive cost; tests lower it for the hashes they make
// in bulk.  A stored hash carries the cost it was made with, so a hash of
// any cost verifies.
struct PasswordHashCost {
    unsigned long long ops;
    std::size_t memory;
};
PasswordHashCost DefaultPasswordHashCost();
PasswordHashCost LowestPasswordHashCost();
void SetPasswordHashCost(PasswordHashCost cost);

QString HashPassword(const QString &password);
// Constant-time check of a typed password against a stored hash.  A stored
// value that is no hash never matches.
bool VerifyPassword(const QString &password, const QString &storedHash);
bool LooksLikePasswordHash(const QString &stored);
// Constant-time check of a typed password against one an older installation
// stored in the clear.  An empty stored value never matches.
bool MatchesPlainPassword(const QString &password, const QString &stored);

} // namespace vkt
