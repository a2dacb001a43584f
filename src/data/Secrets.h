#pragma once
// Deployment secrets: the table password (the database encryption key) and
// the first user's initial password. Start-up sets them from the
// environment or the settings file; nothing here logs or shows them.

#include <QString>

namespace tolvane {

// Values in force when a deployment sets nothing (documented in README).
inline constexpr const char *kDefaultTablePassword = "Tv4mRk9q";
inline constexpr const char *kDefaultInitialPassword = "velm";

QString TablePassword();
void SetTablePassword(const QString &key);
QString InitialAdminPassword();
void SetInitialAdminPassword(const QString &password);

} // namespace tolvane
