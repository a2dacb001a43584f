/*
 * Builds and runs the SQL that moves the program's accounts, levels and hospital separation into a
 * PostgreSQL server. ServerSecurityScript assembles level roles, grants, row policies and the
 * UserInfo trigger as one text, and InstallServerSecurity runs it in a transaction. From then on
 * UserInfo is the control point: EnsureServerSuperUser writes a row carrying a SCRAM verifier, and
 * the trigger turns that row into a login role. SetUpServerDatabase calls these in the order they
 * depend on each other: tables, security, first account. The remaining functions ask the server
 * who the session is and what it may do.
 */
#include "data/ServerSecurity.h"

#include "data/Database.h"
#include "data/Dataset.h"
#include "data/ServerEngine.h"
#include "data/sharedTables.h"

#include <QStringList>

namespace tolvane {

namespace {

// The order matters: ServerSecurityScript takes the first two entries as the managing levels and
// the first as the SuperUser. The trigger and the LookupTable insert policy spell level names out
// themselves, so a new or renamed level has to be changed there as well.
const QStringList kLevels{QStringLiteral("SuperUser"), QStringLiteral("Administrator"), QStringLiteral("Reviewer"),
                          QStringLiteral("Regular")};

// A name as the server's statements take it, quoted.
QString ident(const QString &name)
{
    // A double quote inside a quoted name is written twice, so a"b becomes "a""b". The quoting
    // also keeps capitals, which the server would otherwise fold to lower case.
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Tables whose rows carry the hospital they belong to.
const QStringList kHospitalRows{QStringLiteral("Mederr"), QStringLiteral("AQData"), QStringLiteral("Reporter"),
                                QStringLiteral("NursingUnitMap"), QStringLiteral("SubmissionRecord")};

// It is a BEFORE trigger, so UserPassword can carry a verifier in: the function hands it to ALTER
// ROLE, then blanks the field before the row is stored. An empty UserPassword leaves the role's
// password as it was. The function runs with its owner's rights, yet session_user still names the
// role that logged on, which is how it refuses deleting or renaming one's own account. Example in
// database med: changing Ann from Regular to Reviewer revokes med_regular from ann and grants
// med_reviewer. On INSERT, only an administering session may adopt a server role that already
// exists.
QString userTrigger()
{
    // Every write to UserInfo, from any client. The caller's level decides
    // what it may do; the login roles follow the rows; no password stays in
    // the table. Roles with rights of their own on the server (superusers,
    // role or database makers) are never taken over by an account.
    return QStringLiteral(R"SQL(
CREATE OR REPLACE FUNCTION tolvane_level_role(level text) RETURNS text LANGUAGE sql STABLE
SET search_path = public, pg_temp AS $f$ SELECT current_database() || '_' || lower(trim(level)) $f$;

CREATE OR REPLACE FUNCTION tolvane_user_change() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp AS $u$
DECLARE
  administers boolean := tolvane_caller_administers();
  caller text := coalesce(tolvane_caller_level(), '');
  hospital integer := tolvane_caller_hospital();
  old_role text;
  new_role text;
  new_level text;
  g text;
BEGIN
  IF NOT administers AND caller NOT IN ('SuperUser', 'Administrator') THEN
    RAISE EXCEPTION 'Only an Administrator may change the users' USING ERRCODE = '42501';
  END IF;
  IF TG_OP <> 'INSERT' THEN
    old_role := lower(trim(OLD.UserID));
    IF NOT administers AND caller = 'Administrator'
       AND (OLD.HospitalNo IS DISTINCT FROM hospital OR trim(OLD.Security) = 'SuperUser') THEN
      RAISE EXCEPTION 'An Administrator may change only the accounts of his own hospital, and no SuperUser account'
        USING ERRCODE = '42501';
    END IF;
    IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = old_role
               AND (rolsuper OR rolcreaterole OR rolcreatedb OR rolreplication OR rolbypassrls)) THEN
      RAISE EXCEPTION 'The server role % is not a Tolvane account', old_role USING ERRCODE = '42501';
    END IF;
  END IF;

  IF TG_OP = 'DELETE' THEN
    IF old_role = session_user::text THEN
      RAISE EXCEPTION '% is the account you are logged on with; it cannot be deleted while you use it.', trim(OLD.UserID)
        USING ERRCODE = '42501';
    END IF;
    IF trim(OLD.Security) = 'SuperUser' AND (SELECT count(*) FROM UserInfo WHERE trim(Security) = 'SuperUser') <= 1 THEN
      RAISE EXCEPTION 'The last SuperUser account cannot be deleted' USING ERRCODE = '42501';
    END IF;
    IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = old_role) THEN
      EXECUTE format('DROP ROLE %I', old_role);
    END IF;
    RETURN OLD;
  END IF;

  new_role := lower(trim(NEW.UserID));
  new_level := trim(coalesce(NEW.Security, ''));
  IF new_role = '' THEN
    RAISE EXCEPTION 'Enter a Name for the User' USING ERRCODE = '23502';
  END IF;
  IF new_level NOT IN ('SuperUser', 'Administrator', 'Reviewer', 'Regular') THEN
    RAISE EXCEPTION 'Select a Role for the User' USING ERRCODE = '23514';
  END IF;
  IF NOT administers AND caller = 'Administrator' THEN
    IF new_level = 'SuperUser' AND (TG_OP = 'INSERT' OR trim(OLD.Security) <> 'SuperUser') THEN
      RAISE EXCEPTION 'Only a SuperUser may make SuperUser accounts' USING ERRCODE = '42501';
    END IF;
    IF NEW.HospitalNo IS DISTINCT FROM hospital THEN
      RAISE EXCEPTION 'An Administrator may give an account only his own hospital' USING ERRCODE = '42501';
    END IF;
  END IF;
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = new_role
             AND (rolsuper OR rolcreaterole OR rolcreatedb OR rolreplication OR rolbypassrls)) THEN
    RAISE EXCEPTION 'The server role % is not a Tolvane account', new_role USING ERRCODE = '42501';
  END IF;

  IF TG_OP = 'INSERT' OR new_role <> old_role THEN
    IF EXISTS (SELECT 1 FROM UserInfo WHERE lower(trim(UserID)) = new_role)
       OR (TG_OP = 'INSERT' AND NOT administers AND EXISTS (SELECT 1 FROM pg_roles WHERE rolname = new_role)) THEN
      RAISE EXCEPTION 'Key violation: there is already a user named %', trim(NEW.UserID) USING ERRCODE = '23505';
    END IF;
  END IF;
  IF TG_OP = 'UPDATE' THEN
    IF new_role <> old_role THEN
      IF old_role = session_user::text THEN
        RAISE EXCEPTION '% is the account you are logged on with; it cannot be renamed while you use it.', trim(OLD.UserID)
          USING ERRCODE = '42501';
      END IF;
      IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = old_role) THEN
        EXECUTE format('ALTER ROLE %I RENAME TO %I', old_role, new_role);
      END IF;
    END IF;
    IF trim(OLD.Security) = 'SuperUser' AND new_level <> 'SuperUser'
       AND (SELECT count(*) FROM UserInfo WHERE trim(Security) = 'SuperUser') <= 1 THEN
      RAISE EXCEPTION 'The last SuperUser account keeps its level' USING ERRCODE = '42501';
    END IF;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = new_role) THEN
    EXECUTE format('CREATE ROLE %I LOGIN', new_role);
  END IF;
  FOREACH g IN ARRAY ARRAY['SuperUser', 'Administrator', 'Reviewer', 'Regular'] LOOP
    IF g <> new_level AND pg_has_role(new_role, tolvane_level_role(g), 'MEMBER') THEN
      EXECUTE format('REVOKE %I FROM %I', tolvane_level_role(g), new_role);
    END IF;
  END LOOP;
  EXECUTE format('GRANT %I TO %I', tolvane_level_role(new_level), new_role);
  IF coalesce(NEW.UserPassword, '') <> '' THEN
    IF NEW.UserPassword NOT LIKE 'SCRAM-SHA-256$%' THEN
      RAISE EXCEPTION 'A password reaches the server only as its SCRAM-SHA-256 verifier' USING ERRCODE = '22023';
    END IF;
    EXECUTE format('ALTER ROLE %I PASSWORD %L', new_role, NEW.UserPassword);
  END IF;
  NEW.UserPassword := '';
  RETURN NEW;
END $u$;

CREATE OR REPLACE TRIGGER UserInfo_roles BEFORE INSERT OR UPDATE OR DELETE ON UserInfo
FOR EACH ROW EXECUTE FUNCTION tolvane_user_change();
)SQL");
}

// Dropping the policy first lets the script run again, as CREATE POLICY fails on a name the table
// already has. An empty expression leaves its clause out, which the server requires: INSERT
// policies accept no USING, and SELECT and DELETE policies accept no WITH CHECK.
QString policy(const QString &table, const QString &name, const QString &command, const QString &usingExpr,
               const QString &checkExpr)
{
    QString s = QStringLiteral("DROP POLICY IF EXISTS %1 ON %2;\nCREATE POLICY %1 ON %2 FOR %3")
                    .arg(name, table, command);
    // USING decides which existing rows the command can see or touch.
    if (!usingExpr.isEmpty())
        s += QStringLiteral(" USING (%1)").arg(usingExpr);
    // WITH CHECK tests the row as it would be stored; a row that fails it raises an error instead
    // of being skipped.
    if (!checkExpr.isEmpty())
        s += QStringLiteral(" WITH CHECK (%1)").arg(checkExpr);
    return s + QStringLiteral(";\n");
}

} // namespace

// " Ann " gives "ann". The trigger and the queries below compute the same name in SQL as
// lower(trim(UserID)), so a change to the rule has to be made in all of them.
QString ServerLoginRole(const QString &userId)
{
    return userId.trimmed().toLower();
}

// Database med and level Administrator give med_administrator. Roles are shared by all databases
// of a server, so the database name in front keeps the groups of two databases apart. The trigger
// builds the same name in tolvane_level_role, and the two must stay alike.
QString ServerLevelRole(const QString &database, const QString &level)
{
    return database + QLatin1Char('_') + level.trimmed().toLower();
}

// The order of the text counts: the caller functions come before the policies that call them, and
// the roles before the grants that name them. The tables must already exist, because GRANT and
// ALTER TABLE fail on a missing one; InstallServerSecurity creates them beforehand.
QString ServerSecurityScript(const QString &database)
{
    QStringList roles;
    QString s = ServerCallerFunctionsScript();
    for (const QString &l : kLevels) {
        const QString name = ServerLevelRole(database, l);
        // Kept in quoted form and in the order of kLevels, ready to be joined into the grant lists
        // below.
        roles << ident(name);
        // The level groups: roles that cannot log on, one per level.
        QString literal = name;
        // The same name is needed in two forms: as a text value to compare with rolname, where an
        // apostrophe is doubled, and as a quoted identifier for CREATE ROLE.
        literal.replace(QLatin1Char('\''), QStringLiteral("''"));
        // CREATE ROLE has no IF NOT EXISTS form, so a DO block looks in pg_roles first. Both names
        // go into one arg call, which fills the places in a single pass; a percent sign within a
        // name is therefore not taken for a place.
        s += QStringLiteral("DO $r$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') THEN "
                            "CREATE ROLE %2 NOLOGIN; END IF; END $r$;\n")
                 .arg(literal, roles.last());
    }
    const QString all = roles.join(QStringLiteral(", "));
    // SuperUser and Administrator, the first two of kLevels.
    const QString managers = roles.mid(0, 2).join(QStringLiteral(", "));
    const QString superUsers = roles.at(0);

    // Only the program's users reach the database; each level gets what
    // the program lets it do, and no more, whatever client it uses.
    const QString db = ident(database);
    // Revoking before granting removes what an earlier run gave, so a second run ends with exactly
    // the rights listed here. The groups add up: %2 is every level, %3 adds the managers' rights
    // and %4 the SuperUser's. MederrQuickSearch has to be revoked after the general SELECT, which
    // would otherwise include it. ON ALL TABLES reaches only the tables present at that moment, so
    // a table added later needs the script run again.
    s += QStringLiteral("REVOKE ALL ON DATABASE %1 FROM PUBLIC;\n"
                        "GRANT CONNECT ON DATABASE %1 TO %2;\n"
                        "REVOKE CREATE ON SCHEMA public FROM PUBLIC;\n"
                        "GRANT USAGE ON SCHEMA public TO %2;\n"
                        "REVOKE ALL ON ALL TABLES IN SCHEMA public FROM %2;\n"
                        "REVOKE ALL ON ALL SEQUENCES IN SCHEMA public FROM %2;\n"
                        "GRANT SELECT ON ALL TABLES IN SCHEMA public TO %2;\n"
                        "REVOKE ALL ON MederrQuickSearch FROM %2;\n"
                        "GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO %2;\n"
                        // Every level records incidents with their analyses and
                        // revision rows, adds list entries while recording,
                        // and takes the record lock of what it edits.
                        "GRANT INSERT, UPDATE ON Mederr, AQData TO %2;\n"
                        "GRANT INSERT ON RevisionHistory, Product, Reporter, LookupTable TO %2;\n"
                        "GRANT INSERT, UPDATE, DELETE ON RecordLock TO %2;\n"
                        // Administrators delete, maintain the lists, the hospital's
                        // settings and the users, and submit.
                        "GRANT DELETE ON Mederr, AQData, RevisionHistory TO %3;\n"
                        "GRANT UPDATE, DELETE ON Reporter, LookupTable, Product TO %3;\n"
                        "GRANT INSERT, UPDATE, DELETE ON NursingUnitMap, UserInfo, SubmissionRecord, "
                        "SubmissionRecordRow, SubmissionLock TO %3;\n"
                        "GRANT UPDATE ON Hospital, ProxyInfo TO %3;\n"
                        // The SuperUser keeps the hospitals and the organisation.
                        "GRANT INSERT, DELETE ON Hospital TO %4;\n"
                        "GRANT INSERT, UPDATE, DELETE ON Organization, ActiveDirGroup TO %4;\n"
                        // Numbering and quick search run with the owner's rights, so
                        // that no user needs to move counters or read the joined texts.
                        "ALTER FUNCTION tolvane_rowid() SECURITY DEFINER SET search_path = public, pg_temp;\n")
             .arg(db, all, managers, superUsers);

    // Rows of one hospital are seen and changed only by its users and by
    // SuperUsers. The callers' functions are read once per statement.
    const QString sees = QStringLiteral("(SELECT tolvane_sees_all()) OR HospitalNo = (SELECT tolvane_caller_hospital())");
    // One expression serves as both USING and WITH CHECK, so a user can neither reach another
    // hospital's rows nor move his own there: a caller of hospital 3 who stores HospitalNo 4 gets
    // an error. Row security set with ENABLE does not bind the table's owner or the server's
    // superusers.
    for (const QString &t : kHospitalRows) {
        s += QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY;\n").arg(t);
        s += policy(t, QStringLiteral("tolvane_hospital"), QStringLiteral("ALL"), sees, sees);
    }
    s += QStringLiteral("ALTER TABLE UserInfo ENABLE ROW LEVEL SECURITY;\n");
    // The extra condition lets a session see its own account row whatever the hospital, which
    // ServerSessionAccount relies on. It is left out of the check, so it gives no right to store a
    // row for another hospital.
    s += policy(QStringLiteral("UserInfo"), QStringLiteral("tolvane_hospital"), QStringLiteral("ALL"),
                sees + QStringLiteral(" OR lower(trim(UserID)) = session_user::text"), sees);
    // Revision rows and submitted rows belong to the hospital of what they
    // refer to (the subquery sees only the caller's incidents).
    s += QStringLiteral("ALTER TABLE RevisionHistory ENABLE ROW LEVEL SECURITY;\n");
    // For a caller bound to a hospital, the incident must exist and be visible before its revision
    // row can be inserted. Deleting goes the other way round: once the incident is gone, the
    // subquery finds nothing and a plain DELETE no longer reaches its revision rows.
    const QString revision = QStringLiteral("(SELECT tolvane_sees_all()) OR EXISTS (SELECT 1 FROM Mederr m "
                                            "WHERE m.IncidenceNo = RevisionHistory.IncidenceNo)");
    s += policy(QStringLiteral("RevisionHistory"), QStringLiteral("tolvane_hospital"), QStringLiteral("ALL"), revision,
                revision);
    s += QStringLiteral("ALTER TABLE SubmissionRecordRow ENABLE ROW LEVEL SECURITY;\n");
    // The same dependence holds here: the SubmissionRecord is stored before its rows, and the rows
    // are deleted before the record.
    const QString submitted = QStringLiteral("(SELECT tolvane_sees_all()) OR EXISTS (SELECT 1 FROM SubmissionRecord r "
                                             "WHERE r.ID = SubmissionRecordRow.RecordID)");
    s += policy(QStringLiteral("SubmissionRecordRow"), QStringLiteral("tolvane_hospital"), QStringLiteral("ALL"),
                submitted, submitted);
    // Every hospital's name is read by all; its settings are changed by its
    // own Administrators and by SuperUsers.
    s += QStringLiteral("ALTER TABLE Hospital ENABLE ROW LEVEL SECURITY;\n");
    s += policy(QStringLiteral("Hospital"), QStringLiteral("tolvane_read"), QStringLiteral("SELECT"),
                QStringLiteral("true"), {});
    // The grants open UPDATE to the two managing levels only, and this policy then narrows
    // Administrators to their own hospital's row. Policies of one table are joined with OR, but
    // each counts only for its own command, so tolvane_read does not widen this one.
    s += policy(QStringLiteral("Hospital"), QStringLiteral("tolvane_hospital"), QStringLiteral("UPDATE"), sees, sees);
    // The condition can be simply true here and for DELETE below, because the grants give both
    // commands on Hospital to the SuperUser group alone. Granting them to another level would call
    // for a real condition.
    s += policy(QStringLiteral("Hospital"), QStringLiteral("tolvane_add"), QStringLiteral("INSERT"), {},
                QStringLiteral("true"));
    s += policy(QStringLiteral("Hospital"), QStringLiteral("tolvane_remove"), QStringLiteral("DELETE"),
                QStringLiteral("true"), {});
    // While recording, a user adds diagnoses, actions and interventions;
    // the other lists are the Administrators'.
    s += QStringLiteral("ALTER TABLE LookupTable ENABLE ROW LEVEL SECURITY;\n");
    s += policy(QStringLiteral("LookupTable"), QStringLiteral("tolvane_read"), QStringLiteral("SELECT"),
                QStringLiteral("true"), {});
    // Every level holds the INSERT grant on LookupTable, so the restriction has to come from this
    // check. A Regular user can add a row for Mederr and Diagnosis, but one for any other table or
    // field is refused.
    s += policy(QStringLiteral("LookupTable"), QStringLiteral("tolvane_add"), QStringLiteral("INSERT"), {},
                QStringLiteral("(SELECT tolvane_caller_administers()) OR (SELECT tolvane_caller_level()) IN "
                               "('SuperUser', 'Administrator') OR (TableName = 'Mederr' AND FieldName IN "
                               "('Diagnosis', 'Action', 'Intervention'))"));
    // No condition is needed for UPDATE or DELETE, since the grants leave both to the managing
    // levels.
    s += policy(QStringLiteral("LookupTable"), QStringLiteral("tolvane_change"), QStringLiteral("UPDATE"),
                QStringLiteral("true"), QStringLiteral("true"));
    s += policy(QStringLiteral("LookupTable"), QStringLiteral("tolvane_remove"), QStringLiteral("DELETE"),
                QStringLiteral("true"), {});
    s += userTrigger();
    return s;
}

// The check on the name's length uses the longest level: "_administrator" takes 14 of the 63
// bytes, which leaves 49 for the database name. A longer role name would be cut short by the
// server, and the level roles would no longer match the names computed here.
void InstallServerSecurity(Database &db)
{
    // This test is needed besides the next one, because ServerSessionAdministers answers true for
    // the embedded file.
    if (!db.isServer())
        throw AppError(QStringLiteral("Server users and rights apply to a database server only."));
    if (!ServerSessionAdministers(db))
        throw AppError(QStringLiteral("Setting up users and rights needs the database's owner or an administrator of the "
                                      "server."));
    QString database;
    {
        Query q(db, QStringLiteral("SELECT current_database()"));
        q.next();
        database = q.text(0);
    }
    // Every level role's name must fit the server's names (63 bytes).
    if (ServerLevelRole(database, QStringLiteral("Administrator")).toUtf8().size() > 63)
        throw AppError(QStringLiteral("The database name %1 is too long for the names of its level roles; use a "
                                      "name of at most 49 characters.")
                           .arg(database));
    // PostgreSQL treats CREATE ROLE, GRANT and ALTER TABLE as part of the transaction, so roles,
    // policies and the changes to UserInfo take effect together at the commit.
    Transaction tx(db);
    // Missing tables are made first, because the security script names them in its grants and
    // policies.
    CreateMissingObjects(db, CreateProgramTablesScript());
    CreateMissingObjects(db, CreateProgramIndexesScript());
    db.execBatch(ServerSecurityScript(database));
    // The UPDATE of UserInfo does more than blank the passwords. The trigger has just been
    // installed and fires for each row, even one whose password is already empty, so every
    // existing account gets its login role and level group here. Such a new role has no password
    // and cannot log on with one until a verifier is stored. A row with a blank name or an unknown
    // level makes the trigger raise an error, which stops the installation.
    db.execBatch(QStringLiteral("UPDATE VersionInfo SET VerKeyword = 'CS';\n"
                                // The server keeps no password: every account logs on
                                // with its server role, whose password the server keeps.
                                "UPDATE UserInfo SET UserPassword = '';\n"));
    tx.commit();
}

// " abc " becomes "ABC". The verifier is computed from this form, so a logon must send the
// password through the same function or it will not match.
QString ServerLogonPassword(const QString &typed)
{
    return typed.trimmed().toUpper();
}

// The result goes into UserInfo.UserPassword, where the trigger accepts nothing but a value
// beginning with SCRAM-SHA-256$ and passes it to the login role. The clear password is not part of
// that statement.
QString ServerPasswordVerifier(Database &db, const QString &userId, const QString &password)
{
    if (!db.server())
        throw AppError(QStringLiteral("Server passwords apply to a database server only."));
    return QString::fromUtf8(db.server()->passwordVerifier(ServerLoginRole(userId), ServerLogonPassword(password)));
}

// Needs the trigger of InstallServerSecurity in place, since the role, its group and its password
// all come from the trigger when the row is written. The hospital number is used only for a new
// row; an existing account keeps its own.
void EnsureServerSuperUser(Database &db, const QString &userId, const QString &password, int hospitalNo)
{
    const QString name = userId.trimmed();
    if (name.isEmpty())
        throw AppError(QStringLiteral("Enter a Name for the User"));
    // Tested in the form used at logon, so a password of blanks alone counts as empty.
    if (ServerLogonPassword(password).isEmpty())
        throw AppError(QStringLiteral("Enter a Password for the User"));
    const QString verifier = ServerPasswordVerifier(db, name, password);
    Transaction tx(db);
    // The row is matched by login role, not by spelling: "ADMIN" finds a row stored as "Admin",
    // which keeps its spelling and is raised to SuperUser.
    Query update(db, QStringLiteral("UPDATE UserInfo SET Security = 'SuperUser', UserPassword = :p "
                                    "WHERE lower(trim(UserID)) = :r"));
    update.bind(QStringLiteral(":p"), verifier);
    update.bind(QStringLiteral(":r"), ServerLoginRole(name));
    update.exec();
    // Zero changed rows means that no account has this login role yet. The count belongs to the
    // last statement, so it is read before anything else runs.
    if (db.changes() == 0) {
        Query insert(db, QStringLiteral("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) "
                                        "VALUES (:n, :p, 'SuperUser', :h)"));
        insert.bind(QStringLiteral(":n"), name);
        insert.bind(QStringLiteral(":p"), verifier);
        insert.bind(QStringLiteral(":h"), hospitalNo);
        insert.exec();
    }
    tx.commit();
}

// The steps do not share one transaction: InstallServerSecurity and EnsureServerSuperUser each
// commit their own. If the last step fails, the tables and rights stay in place and the set-up can
// be run again, this time finding VersionInfo and taking the other branch.
QStringList SetUpServerDatabase(Database &db, const QString &firstUser, const QString &password)
{
    QStringList done;
    if (!ServerSessionAdministers(db))
        throw AppError(QStringLiteral("Setting up the database needs the database's owner or an administrator of the "
                                      "server."));
    if (!db.tableExists(QStringLiteral("VersionInfo"))) {
        // The seeded accounts are removed before InstallServerSecurity puts the trigger on
        // UserInfo. With the trigger active, deleting the last SuperUser row would be refused.
        CreateBlankDatabase(db);
        // No account of the seeded database logs on before it has a role.
        db.execBatch(QStringLiteral("DELETE FROM UserInfo;"));
        done << QStringLiteral("made the program's tables");
    } else {
        CheckEditionAndUpgrade(db);
        done << QStringLiteral("found the program's tables");
        const QStringList rebuilt = UpdateServerIndexes(db);
        if (!rebuilt.isEmpty())
            done << QStringLiteral("re-made %1 indexes in their current form").arg(rebuilt.size());
    }
    InstallServerSecurity(db);
    done << QStringLiteral("set the level roles, grants and row security");
    // Comes after the security set-up, because without the trigger the verifier would simply stay
    // in the table and no login role would be made.
    EnsureServerSuperUser(db, firstUser, password);
    done << QStringLiteral("the SuperUser %1 logs on as the server role %2").arg(firstUser.trimmed(),
                                                                                ServerLoginRole(firstUser));
    return done;
}

// A session without a UserInfo row, such as an administrator's own server role, gets found = false
// with an empty level and hospital 0. Callers must look at found before using the other two.
ServerAccount ServerSessionAccount(Database &db)
{
    ServerAccount a;
    Query q(db, QStringLiteral("SELECT Security, HospitalNo FROM UserInfo WHERE lower(trim(UserID)) = session_user::text"));
    if (q.next()) {
        a.found = true;
        a.security = q.text(0).trimmed();
        a.hospitalNo = static_cast<int>(q.integer(1));
    }
    return a;
}

// "host=db user=svc" gives true. Without a user keyword the answer depends on PGUSER, which the
// PostgreSQL client library takes as the default user name.
bool ServerSettingNamesUser(const QString &connection)
{
    for (const auto &k : ServerConnectionKeywords(connection, nullptr))
        if (k.first == "user")
            return true;
    return !qEnvironmentVariableIsEmpty("PGUSER");
}

bool ServerUsersAreRoles(Database &db)
{
    if (!db.isServer())
        return false;
    // The names are in lower case because the server folds unquoted names: the trigger created as
    // UserInfo_roles is stored as userinfo_roles. The cast to regclass raises an error if the
    // table does not exist, so the program's tables must be there before this is asked.
    Query q(db, QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgname = 'userinfo_roles' "
                               "AND tgrelid = 'userinfo'::regclass"));
    return q.next() && q.integer(0) > 0;
}

QString ServerSessionRole(Database &db)
{
    // session_user is the role that logged on; unlike current_user, it does not change under SET
    // ROLE or inside a function that runs with its owner's rights.
    Query q(db, QStringLiteral("SELECT session_user::text"));
    return q.next() ? q.text(0) : QString();
}

bool ServerSessionAdministers(Database &db)
{
    // The embedded file has no server roles to ask about, so every session counts as administering
    // it.
    if (!db.isServer())
        return true;
    // Membership covers the owner himself as well as roles that belong to the owning role. The
    // coalesce turns a missing result into false, so the answer is never null.
    Query q(db, QStringLiteral("SELECT coalesce((SELECT r.rolsuper OR pg_has_role(session_user, d.datdba, 'MEMBER') "
                               "FROM pg_roles r, pg_database d WHERE r.rolname = session_user "
                               "AND d.datname = current_database()), false)"));
    return q.next() && q.integer(0) != 0;
}

} // namespace tolvane
