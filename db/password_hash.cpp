/*
 * Hashes and checks passwords in libsodium's Argon2id string format, and checks passwords that
 * were stored in plain text. Each entry point first makes sure libsodium is initialised. New
 * hashes use the cost held in two process-wide atomics, which SetPasswordHashCost replaces.
 * Verification instead reads the cost from the stored string itself.
 */
#include "password_hash.h"

#include <QByteArray>
#include <atomic>
#include <sodium.h>
#include <stdexcept>

namespace vkt {

namespace {
void EnsureSodium()
{
    // A function-local static is initialised once, even under concurrent first calls, and a failed
    // init is remembered, so every later call throws as well.
    static const bool ok = sodium_init() >= 0;
    if (!ok)
        throw std::runtime_error("libsodium could not be initialised");
}

std::atomic<unsigned long long> g_ops{crypto_pwhash_OPSLIMIT_INTERACTIVE};
std::atomic<std::size_t> g_memory{crypto_pwhash_MEMLIMIT_INTERACTIVE};
} // namespace

PasswordHashCost DefaultPasswordHashCost()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordHashCost LowestPasswordHashCost()
{
    return {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
}

void SetPasswordHashCost(PasswordHashCost cost)
{
    g_ops = cost.ops;
    g_memory = cost.memory;
}

QString HashPassword(const QString &password)
{
    EnsureSodium();
    const QByteArray pw = password.toUtf8();
    // The buffer size counts the terminating NUL, and libsodium writes only ASCII here, so the
    // fromLatin1 conversion below copies it unchanged.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, pw.constData(), quint64(pw.size()), g_ops.load(), g_memory.load(),
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString &password, const QString &storedHash)
{
    EnsureSodium();
    if (!LooksLikePasswordHash(storedHash))
        return false;
    const QByteArray pw = password.toUtf8();
    const QByteArray h = storedHash.toLatin1();
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), quint64(pw.size())) == 0;
}

bool LooksLikePasswordHash(const QString &stored)
{
    // The bound keeps the string, plus its NUL, within the buffer size that HashPassword writes
    // into.
    return stored.startsWith(QLatin1String("$argon2id$")) && stored.size() < crypto_pwhash_STRBYTES;
}

bool MatchesPlainPassword(const QString &password, const QString &stored)
{
    EnsureSodium();
    if (stored.isEmpty())
        return false;
    // Digests of equal length, compared without an early exit: the time taken
    // tells nothing about how much of the password was right.
    auto digest = [](const QString &text) {
        const QByteArray bytes = text.toUtf8();
        QByteArray out(crypto_generichash_BYTES, Qt::Uninitialized);
        // This is an unkeyed BLAKE2b digest, so its length is fixed whatever the input's length.
        crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), size_t(out.size()),
                           reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()), nullptr, 0);
        return out;
    };
    const QByteArray a = digest(password), b = digest(stored);
    return sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace vkt
