#pragma once
// Stored form of user passwords: an Argon2id hash (libsodium's
// crypto_pwhash_str format, salt included) of the upper-cased password, so
// that matching stays case-insensitive as users expect.

#include <QString>

namespace tolvane {

// Width of UserInfo.UserPassword, enough for crypto_pwhash_str's output.
constexpr int kPasswordColumnWidth = 128;

QString HashPassword(const QString &plain);
bool VerifyPassword(const QString &plain, const QString &stored);
// True when the stored text is already a hash of ours (not clear text).
bool IsHashedPassword(const QString &stored);

} // namespace tolvane
