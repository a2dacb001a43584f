/*
 * Turns passwords into salted libsodium hash strings and checks typed passwords against them.
 * Hashing and verifying both upper-case the text and encode it as UTF-8 first, so the two must
 * change together or stored hashes stop matching.
 */
#include "data/Passwords.h"

#include <sodium.h>

#include <stdexcept>

namespace tolvane {

namespace {
void ensureSodium()
{
    // The static initialiser runs once even with several threads; sodium_init returns 1 when the
    // library was already initialised, hence >= 0.
    static const bool ok = sodium_init() >= 0;
    if (!ok)
        throw std::runtime_error("The password library could not be initialised.");
}
} // namespace

QString HashPassword(const QString &plain)
{
    ensureSodium();
    const QByteArray pw = plain.toUpper().toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), static_cast<unsigned long long>(pw.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("Not enough memory to protect the password.");
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString &plain, const QString &stored)
{
    // Text without a known hash prefix, empty text included, is refused before any hashing.
    if (!IsHashedPassword(stored))
        return false;
    ensureSodium();
    const QByteArray pw = plain.toUpper().toUtf8();
    const QByteArray h = stored.toLatin1();
    return crypto_pwhash_str_verify(h.constData(), pw.constData(),
                                    static_cast<unsigned long long>(pw.size()))
        == 0;
}

bool IsHashedPassword(const QString &stored)
{
    return stored.startsWith(QLatin1String("$argon2id$")) || stored.startsWith(QLatin1String("$argon2i$"));
}

} // namespace tolvane
