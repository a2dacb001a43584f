/*
 * Holds two process-wide passwords that start at the built-in defaults and are replaced only by a
 * non-empty value.
 */
#include "data/Secrets.h"

namespace tolvane {

namespace {
QString &tablePasswordRef()
{
    static QString v = QString::fromLatin1(kDefaultTablePassword);
    return v;
}
QString &initialPasswordRef()
{
    static QString v = QString::fromLatin1(kDefaultInitialPassword);
    return v;
}
} // namespace

QString TablePassword() { return tablePasswordRef(); }

void SetTablePassword(const QString &key)
{
    if (!key.isEmpty())
        tablePasswordRef() = key;
}

QString InitialAdminPassword() { return initialPasswordRef(); }

void SetInitialAdminPassword(const QString &password)
{
    // Blanks alone leave the current password in force; any other value is stored untrimmed.
    if (!password.trimmed().isEmpty())
        initialPasswordRef() = password;
}

} // namespace tolvane
