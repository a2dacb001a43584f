#pragma once
// Users, levels and hospitals enforced by the database server.
//
// On a server every program user is a login role of the server, named by
// ServerLoginRole, and authenticates with the server at logon (the program
// keeps no password there). Each level is a group role of the database
// (ServerLevelRole); a user's role belongs to the group of its UserInfo
// level. Grants give each group what the program lets that level do, and
// row-level security keeps every level but SuperUser to its own hospital's
// incidents, analyses, revision rows, reporters, nursing units, submissions
// and users. Writes to UserInfo (from the Users dialog or any other client)
// pass a trigger that runs with the owner's rights: it checks the caller's
// level, creates, renames and drops login roles, moves them between level
// groups, sets their passwords from SCRAM verifiers made by the client, and
// stores no password in the table.

#include <QString>

namespace tolvane {

class Database;

// The login role of a program user: the name as the logon compares it,
// trimmed and in lower case.
QString ServerLoginRole(const QString &userId);
// The group role of a level ("Regular", ..., "SuperUser") in a database.
QString ServerLevelRole(const QString &database, const QString &level);

// The statements that make the level roles, grants, policies and the user
// trigger of the connected database; they may run again (each run brings
// them to the current form).
QString ServerSecurityScript(const QString &database);
// Runs ServerSecurityScript in one transaction from an administrator's
// session (the database's owner, with the right to create roles); marks the
// database as the client/server edition; empties every stored password.
void InstallServerSecurity(Database &db);

// Sets up a server database for the program from an administrator's
// session, and may run again: the program's tables when the database has
// none, the program's own tables and indexes when missing, the level roles,
// grants and policies, and the first SuperUser with the given password.
// Returns what it did, one line each.
QStringList SetUpServerDatabase(Database &db, const QString &firstUser, const QString &password);

// Makes the first SuperUser (or gives an existing UserInfo row of that name
// its login role and password), from an administrator's session.
void EnsureServerSuperUser(Database &db, const QString &userId, const QString &password, int hospitalNo = 0);

// The password as the UserInfo trigger takes it: the server's verifier of
// the password as the logon sends it (upper-cased: passwords are compared
// without regard to case, as on the file).
QString ServerPasswordVerifier(Database &db, const QString &userId, const QString &password);
// The password as the logon sends it to the server.
QString ServerLogonPassword(const QString &typed);

// The session's own account: its UserInfo row's level and hospital.
struct ServerAccount {
    bool found = false;
    QString security;
    int hospitalNo = 0;
};
ServerAccount ServerSessionAccount(Database &db);
// True when a database server setting names the user it connects as (an
// administrator's or a service's connection, with the password from the
// client library's password file); without one, each user logs on with his
// own server role.
bool ServerSettingNamesUser(const QString &connection);
// True when the database's users are its server's login roles (set up by
// InstallServerSecurity).
bool ServerUsersAreRoles(Database &db);
// The session's login role.
QString ServerSessionRole(Database &db);
// True when the session may change the database's tables and roles (its
// owner or a superuser): set-up and upgrades run only then.
bool ServerSessionAdministers(Database &db);

} // namespace tolvane
