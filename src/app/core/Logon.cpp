#include "app/core/Logon.h"

#include "data/ServerSecurity.h"
#include "data/SqlDialect.h"

#include "data/DVELM.h"
#include "data/Database.h"
#include "data/Passwords.h"
#include "data/UGlobal.h"

namespace tolvane {

const char *const kInvalidLogonText = "Invalid user name and password";

QString ActiveLevelFor(const QString &storedLevel)
{
    const QString l = storedLevel.trimmed();
    return l == QLatin1String("SuperUser") ? QStringLiteral("Administrator") : l;
}

namespace {
struct MatchedUser {
    bool found = false;
    QString security;
    int hospitalNo = 0;
};

MatchedUser findUser(Database &db, const QString &name, const QString &password)
{
    // The name is matched in the query, ignoring case in any language; the
    // password against each candidate's salted hash.
    Query q(db, QStringLiteral("SELECT UserPassword, Security, HospitalNo FROM UserInfo WHERE ") +
                    sql::EqualIgnoringCase(QStringLiteral("UserID"), QStringLiteral(":n")));
    q.bind(QStringLiteral(":n"), name);
    while (q.next()) {
        if (VerifyPassword(password, q.text(0)))
            return {true, q.text(1), static_cast<int>(q.integer(2))};
    }
    return {};
}
} // namespace

bool CheckUserPassword(Database &db, const QString &name, const QString &password)
{
    return findUser(db, name, password).found;
}

LogonResult ValidateLogon(TdmVELM &dm, const QString &name, const QString &password)
{
    const QString n = name.trimmed();
    const QString p = password.trimmed();
    // On a server whose users are its login roles, the server checked the
    // name and password when the connection was made: the session's own
    // account gives the level and the hospital, and a SuperUser keeps the
    // SuperUser level there (the server edition keeps several hospitals).
    if (dm.db().isServer() && ServerUsersAreRoles(dm.db())) {
        const ServerAccount a = ServerSessionAccount(dm.db());
        if (a.found && ServerLoginRole(n) == ServerSessionRole(dm.db())) {
            LogonResult r{true, a.security, a.hospitalNo};
            dm.SetCurrentUser(n, r.level, r.hospitalNo);
            return r;
        }
        if (!ServerSessionAdministers(dm.db())) {
            ShowMessageBox(QString::fromLatin1(kInvalidLogonText), MsgIcon::None, MsgOk, MsgOk);
            return {};
        }
    }
    const MatchedUser u = findUser(dm.db(), n, p);
    if (!u.found) {
        ShowMessageBox(QString::fromLatin1(kInvalidLogonText), MsgIcon::None, MsgOk, MsgOk);
        return {};
    }
    LogonResult r{true, ActiveLevelFor(u.security), u.hospitalNo};
    dm.SetCurrentUser(n, r.level, r.hospitalNo);
    return r;
}

} // namespace tolvane
