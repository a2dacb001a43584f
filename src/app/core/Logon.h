#pragma once
// The logon check: a user name and password against UserInfo (both compared
// without regard to case), and the active level that follows from the
// stored one.

#include <QString>

namespace tolvane {

class Database;
class TdmVELM;

extern const char *const kInvalidLogonText; // "Invalid user name and password"

// "SuperUser" logs on as "Administrator"; other levels as stored (trimmed).
QString ActiveLevelFor(const QString &storedLevel);

bool CheckUserPassword(Database &db, const QString &name, const QString &password);

struct LogonResult {
    bool accepted = false;
    QString level;
    int hospitalNo = 0;
};
// Checks the trimmed name and password; on success the data module's current
// user is set. Shows "Invalid user name and password" on failure.
LogonResult ValidateLogon(TdmVELM &dm, const QString &name, const QString &password);

} // namespace tolvane
