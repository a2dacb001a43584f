// Users, levels and hospitals on the database server, checked the way a
// person with a SQL client would try them: every user is a login role that
// authenticates with the server; each level's role may do only what the
// program lets that level do; a user of one hospital sees and changes no
// row of another; the Users dialog's rules hold in the server itself.
//
// The database comes from the test server; users get names with this
// run's own mark, since the server's roles are shared by its databases.

#include "TestSupport.h"

#include "app/core/Logon.h"
#include "data/DVELM.h"
#include "data/ServerEngine.h"
#include "data/ServerSecurity.h"
#include "data/sharedTables.h"
#include "maintenance/core/MaintenanceEditor.h"
#include "maintenance/core/ReferenceLists.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <libpq-fe.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

int g_serial = 0;

// A server database set up with its users: a SuperUser of the organisation
// (hospital 0), and an Administrator, a Reviewer and a Regular user of
// hospital 3, an Administrator of hospital 5; one incident with its
// analysis, revision row, reporter and nursing unit in each hospital.
struct Secured {
    TempDatabase t{true, TestEngine::Server};
    QString mark = QStringLiteral("%1x%2").arg(QCoreApplication::applicationPid()).arg(++g_serial);

    QString name(const QString &base) const { return base + QLatin1Char('_') + mark; }
    QString connection() const { return TestServerConnection(t.serverDatabase); }

    Secured()
    {
        t.db.execBatch(QStringLiteral(
            "DELETE FROM UserInfo;\n"
            "INSERT INTO Hospital (HospitalNo, Name, Province, BedSize, HospitalType) VALUES "
            "(3, 'Three General', 'ON', '1-50', 'Hospital'), (5, 'Five Memorial', 'ON', '1-50', 'Hospital');\n"
            "INSERT INTO Mederr (IncidenceNo, HospitalNo, PatientNo, ErrorDescription) VALUES "
            "(301, 3, 'P-THREE', 'pump rate three'), (501, 5, 'P-FIVE', 'pump rate five');\n"
            "INSERT INTO AQData (IncidenceNo, HospitalNo) VALUES (301, 3), (501, 5);\n"
            "INSERT INTO RevisionHistory (IncidenceNo, FieldName, UserId, OldValue) VALUES "
            "(301, 'Severity', 'x', 'old three'), (501, 'Severity', 'x', 'old five');\n"
            "INSERT INTO Reporter (Name, HospitalNo) VALUES ('Reporter Three', 3), ('Reporter Five', 5);\n"
            "INSERT INTO NursingUnitMap (NursingUnit, NursingUnitType, HospitalNo) VALUES "
            "('3 North', 'Medicine', 3), ('5 South', 'Surgery', 5);\n"));
        InstallServerSecurity(t.db);
        EnsureServerSuperUser(t.db, name(QStringLiteral("Chief")), QStringLiteral("chief pw"));
        Database chief;
        open(chief, QStringLiteral("Chief"), QStringLiteral("CHIEF PW"));
        for (const auto &[base, level, hospital] :
             {std::tuple{"Admin3", "Administrator", 3}, std::tuple{"Review3", "Reviewer", 3},
              std::tuple{"Regular3", "Regular", 3}, std::tuple{"Admin5", "Administrator", 5}})
            addUser(chief, QString::fromLatin1(base), QString::fromLatin1(level), hospital);
    }

    // Opens the database as a user, as the logon does.
    void open(Database &db, const QString &base, const QString &password) const
    {
        db.openServer(connection(), ServerLoginRole(name(base)), ServerLogonPassword(password));
    }

    // Makes an account through UserInfo, as the Users dialog saves one.
    void addUser(Database &as, const QString &base, const QString &level, int hospital, const QString &password = {})
    {
        Query q(as, QStringLiteral("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) "
                                   "VALUES (:n, :p, :l, :h)"));
        q.bind(QStringLiteral(":n"), name(base));
        q.bind(QStringLiteral(":p"),
               ServerPasswordVerifier(as, name(base), password.isEmpty() ? base.toLower() + QStringLiteral(" pw") : password));
        q.bind(QStringLiteral(":l"), level);
        q.bind(QStringLiteral(":h"), hospital);
        q.exec();
    }
};

// A plain client connection, as any SQL client makes it.
struct Client {
    PGconn *c = nullptr;
    Client(const Secured &s, const QString &base, const QString &password = {})
    {
        const QByteArray host = s.connection().section(QStringLiteral("host="), 1).section(QLatin1Char(' '), 0, 0).toUtf8();
        const QByteArray db = s.t.serverDatabase.toUtf8();
        const QByteArray user = ServerLoginRole(s.name(base)).toUtf8();
        const QByteArray pw = ServerLogonPassword(password.isEmpty() ? base.toLower() + QStringLiteral(" pw") : password).toUtf8();
        const char *keys[] = {"host", "dbname", "user", "password", nullptr};
        const char *values[] = {host.constData(), db.constData(), user.constData(), pw.constData(), nullptr};
        c = PQconnectdbParams(keys, values, 0);
        PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
    }
    ~Client() { PQfinish(c); }
    bool connected() const { return PQstatus(c) == CONNECTION_OK; }
    // The statement's SQLSTATE, or "ok" with the rows it touched or read.
    QString run(const QString &sql) const
    {
        PGresult *r = PQexec(c, sql.toUtf8().constData());
        const ExecStatusType st = PQresultStatus(r);
        QString out;
        if (st == PGRES_TUPLES_OK)
            out = QStringLiteral("ok %1").arg(PQntuples(r) == 1 && PQnfields(r) == 1 ? QString::fromUtf8(PQgetvalue(r, 0, 0))
                                                                                       : QString::number(PQntuples(r)));
        else if (st == PGRES_COMMAND_OK)
            out = QStringLiteral("ok %1").arg(QString::fromUtf8(PQcmdTuples(r)));
        else
            out = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_SQLSTATE));
        PQclear(r);
        return out;
    }
};

// The incidents an Administrator of the hospital lists by a quick search.
QList<qint64> quickSearchFinds(TdmVELM &dm, int hospital, const QString &text)
{
    dm.SetCurrentUser(QStringLiteral("super"), QStringLiteral("Administrator"), hospital);
    dm.SetActiveSearch(QuickSearchCondition(text));
    const ListQuery lq = dm.BuildListKeyQuery();
    Query q(dm.db(), lq.sql);
    q.bindAll(lq.params);
    QList<qint64> found;
    while (q.next())
        found << q.integer(0);
    return found;
}

} // namespace

class TestServerSecurity : public QObject {
    Q_OBJECT
private slots:
    void logonIsTheServers_data();
    void logonIsTheServers();
    void eachLevelDoesOnlyWhatTheProgramLetsIt_data();
    void eachLevelDoesOnlyWhatTheProgramLetsIt();
    void noRowOfAnotherHospital_data();
    void noRowOfAnotherHospital();
    void accountsAreKeptAsServerRoles();
    void usersRulesHoldInTheServer();
    void refusedAccountChangeSaysWhy();
    void superUserGivesAnAccountItsHospital();
    void listRowsBelongToTheUsersHospital_data();
    void listRowsBelongToTheUsersHospital();
    void setUpRunsAgain();
    void earlierDatabaseGetsTheFunctions();
    void earlierQuickSearchTableIsBroughtUp();
    void connectionRulesForTheNetwork_data();
    void connectionRulesForTheNetwork();
    void logonOverTls();
    void cleanupTestCase() { m_shared.reset(); }

private:
    // The set-up shared by the tables of attempts, each of which runs in a
    // transaction that is rolled back.
    Secured &shared()
    {
        if (!m_shared)
            m_shared = std::make_unique<Secured>();
        return *m_shared;
    }
    std::unique_ptr<Secured> m_shared;
};

void TestServerSecurity::logonIsTheServers_data()
{
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("hospital");
    QTest::newRow("SuperUser keeps the level") << "Chief" << "chief pw" << true << "SuperUser" << 0;
    QTest::newRow("name in another case, blanks around") << "  REGULAR3" << "regular3 pw" << true << "Regular" << 3;
    QTest::newRow("password in another case") << "Review3" << "Review3 PW" << true << "Reviewer" << 3;
    QTest::newRow("administrator of hospital 5") << "admin5" << "admin5 pw" << true << "Administrator" << 5;
    QTest::newRow("wrong password") << "Admin3" << "admin5 pw" << false << "" << 0;
    QTest::newRow("no such user") << "Nobody" << "nobody pw" << false << "" << 0;
}

void TestServerSecurity::logonIsTheServers()
{
    QFETCH(QString, typedName);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    Secured s;
    // The mark goes after the trimmed name, as the user would have typed it.
    const QString lead = typedName.left(typedName.size() - typedName.trimmed().size());
    const QString typed = lead + s.name(typedName.trimmed());
    Database db;
    try {
        db.openServer(s.connection(), ServerLoginRole(typed), ServerLogonPassword(password));
    } catch (const DbError &e) {
        QVERIFY2(!accepted, qPrintable(e.message()));
        QCOMPARE(e.kind(), DbErrorKind::LogonRefused);
        QCOMPARE(DatabaseErrorText(e), QStringLiteral("Invalid user name and password"));
        return;
    }
    QVERIFY(accepted);
    // The user's own session opens the data module (no schema change is
    // tried from it) and the logon reads the level and hospital.
    RecordingMessages messages;
    TdmVELM dm(db);
    const LogonResult r = ValidateLogon(dm, typed, password);
    QVERIFY(r.accepted);
    QTEST(r.level, "level");
    QTEST(r.hospitalNo, "hospital");
    QCOMPARE(dm.IsSuperUser(), r.level == QLatin1String("SuperUser"));
    // No password, no hash, is stored with the accounts.
    QCOMPARE(scalar(s.t.db, QStringLiteral("SELECT count(*) FROM UserInfo WHERE UserPassword <> ''")).toInt(), 0);
}

void TestServerSecurity::eachLevelDoesOnlyWhatTheProgramLetsIt_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("allowed");
    // Users, levels and hospitals.
    QTest::newRow("regular raises own level") << "Regular3" << "UPDATE UserInfo SET Security = 'SuperUser'" << false;
    QTest::newRow("reviewer adds a user") << "Review3"
                                          << "INSERT INTO UserInfo (UserID, Security, HospitalNo) VALUES ('x', 'Regular', 3)"
                                          << false;
    QTest::newRow("regular renames a hospital") << "Regular3" << "UPDATE Hospital SET Name = 'Mine'" << false;
    QTest::newRow("reviewer changes the proxy") << "Review3" << "UPDATE ProxyInfo SET ProxyType = 3" << false;
    QTest::newRow("administrator adds a hospital")
        << "Admin3" << "INSERT INTO Hospital (HospitalNo, Name) VALUES (9, 'Nine')" << false;
    QTest::newRow("administrator changes the organisation") << "Admin3" << "DELETE FROM Organization" << false;
    QTest::newRow("administrator renames own hospital") << "Admin3" << "UPDATE Hospital SET Name = 'Three' WHERE HospitalNo = 3"
                                                        << true;
    QTest::newRow("anyone changes a vocabulary") << "Admin3" << "UPDATE SeverityOutcome SET Description = 'x'" << false;
    QTest::newRow("anyone changes the edition") << "Admin3" << "UPDATE VersionInfo SET VerKeyword = 'SA'" << false;
    QTest::newRow("anyone makes a table") << "Admin3" << "CREATE TABLE mine (a integer)" << false;
    QTest::newRow("anyone moves a counter") << "Admin3" << "SELECT setval(pg_get_serial_sequence('mederr', 'incidenceno'), 1)"
                                            << false;
    // Lists: while recording a user adds diagnoses, actions, interventions,
    // reporters and generic names; only Administrators change or delete them.
    QTest::newRow("regular adds a diagnosis")
        << "Regular3" << "INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Mederr', 'Diagnosis', 'd1')"
        << true;
    QTest::newRow("regular adds a medical service")
        << "Regular3"
        << "INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Mederr', 'MedicalService', 'm1')" << false;
    QTest::newRow("reviewer deletes a list entry") << "Review3" << "DELETE FROM LookupTable" << false;
    QTest::newRow("reviewer renames a reporter") << "Review3" << "UPDATE Reporter SET Name = 'x'" << false;
    QTest::newRow("reviewer adds a reporter") << "Review3" << "INSERT INTO Reporter (Name, HospitalNo) VALUES ('New', 3)"
                                              << true;
    QTest::newRow("regular adds a nursing unit")
        << "Regular3" << "INSERT INTO NursingUnitMap (NursingUnit, HospitalNo) VALUES ('x', 3)" << false;
    QTest::newRow("administrator adds a nursing unit")
        << "Admin3" << "INSERT INTO NursingUnitMap (NursingUnit, HospitalNo) VALUES ('3 East', 3)" << true;
    // Incidents: every level records; only Administrators delete.
    QTest::newRow("regular records an incident")
        << "Regular3" << "INSERT INTO Mederr (HospitalNo, PatientNo) VALUES (3, 'NEW')" << true;
    QTest::newRow("reviewer edits an incident") << "Review3" << "UPDATE Mederr SET PatientNo = 'X' WHERE IncidenceNo = 301"
                                                << true;
    QTest::newRow("reviewer deletes an incident") << "Review3" << "DELETE FROM Mederr WHERE IncidenceNo = 301" << false;
    QTest::newRow("reviewer deletes history") << "Review3" << "DELETE FROM RevisionHistory" << false;
    QTest::newRow("reviewer rewrites history") << "Review3" << "UPDATE RevisionHistory SET OldValue = 'x'" << false;
    QTest::newRow("administrator deletes an incident") << "Admin3" << "DELETE FROM Mederr WHERE IncidenceNo = 301" << true;
    // The quick search's joined texts are read only through its function.
    QTest::newRow("reviewer reads the joined texts") << "Review3" << "SELECT count(*) FROM MederrQuickSearch" << false;
}

void TestServerSecurity::eachLevelDoesOnlyWhatTheProgramLetsIt()
{
    QFETCH(QString, who);
    QFETCH(QString, sql);
    QFETCH(bool, allowed);
    Client c(shared(), who);
    QVERIFY2(c.connected(), PQerrorMessage(c.c));
    const QString result = c.run(QStringLiteral("BEGIN; ") + sql);
    c.run(QStringLiteral("ROLLBACK"));
    if (allowed)
        QVERIFY2(result.startsWith(QLatin1String("ok")) && result != QLatin1String("ok 0"), qPrintable(result));
    else
        QVERIFY2(!result.startsWith(QLatin1String("ok")), qPrintable(who + QStringLiteral(": ") + result));
}

void TestServerSecurity::noRowOfAnotherHospital_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("administrator3");
    QTest::addColumn<QString>("chief");
    QTest::newRow("incidents") << "SELECT count(*) FROM Mederr" << "ok 1" << "ok 2";
    QTest::newRow("by number") << "SELECT count(*) FROM Mederr WHERE IncidenceNo = 501" << "ok 0" << "ok 1";
    QTest::newRow("analyses") << "SELECT count(*) FROM AQData" << "ok 1" << "ok 2";
    QTest::newRow("revision rows") << "SELECT string_agg(OldValue, ',') FROM RevisionHistory" << "ok old three"
                                   << "ok old three,old five";
    QTest::newRow("reporters") << "SELECT string_agg(Name, ',' ORDER BY Name) FROM Reporter" << "ok Reporter Three"
                               << "ok Reporter Five,Reporter Three";
    QTest::newRow("nursing units") << "SELECT count(*) FROM NursingUnitMap" << "ok 1" << "ok 2";
    QTest::newRow("users") << "SELECT count(*) FROM UserInfo WHERE HospitalNo = 5" << "ok 0" << "ok 1";
    QTest::newRow("quick search") << "SELECT count(*) FROM tolvane_quick_search('%pump rate%')" << "ok 1" << "ok 2";
    QTest::newRow("change another's incident") << "UPDATE Mederr SET PatientNo = 'X' WHERE IncidenceNo = 501" << "ok 0"
                                               << "ok 1";
    QTest::newRow("delete another's analysis") << "DELETE FROM AQData WHERE IncidenceNo = 501" << "ok 0" << "ok 1";
    QTest::newRow("move an incident out") << "UPDATE Mederr SET HospitalNo = 5 WHERE IncidenceNo = 301" << "42501"
                                          << "ok 1";
    QTest::newRow("record into another hospital") << "INSERT INTO Mederr (HospitalNo, PatientNo) VALUES (5, 'X')"
                                                  << "42501" << "ok 1";
    QTest::newRow("history of another's incident")
        << "INSERT INTO RevisionHistory (IncidenceNo, FieldName) VALUES (501, 'x')" << "42501" << "ok 1";
    QTest::newRow("another hospital's settings") << "UPDATE Hospital SET Email = 'x' WHERE HospitalNo = 5" << "ok 0"
                                                 << "ok 1";
}

void TestServerSecurity::noRowOfAnotherHospital()
{
    QFETCH(QString, sql);
    Secured *s = &shared();
    for (const auto &[who, column] : {std::pair{"Admin3", "administrator3"}, std::pair{"Chief", "chief"}}) {
        Client c(*s, QString::fromLatin1(who));
        QVERIFY2(c.connected(), PQerrorMessage(c.c));
        c.run(QStringLiteral("BEGIN"));
        const QString result = c.run(sql);
        c.run(QStringLiteral("ROLLBACK"));
        QTEST(result, column);
    }
}

void TestServerSecurity::accountsAreKeptAsServerRoles()
{
    Secured s;
    Database admin3;
    s.open(admin3, QStringLiteral("Admin3"), QStringLiteral("admin3 pw"));
    // An Administrator makes a user of his hospital; the user logs on.
    s.addUser(admin3, QStringLiteral("Nurse"), QStringLiteral("Regular"), 3, QStringLiteral("first"));
    QVERIFY(Client(s, QStringLiteral("Nurse"), QStringLiteral("FIRST")).connected());
    // A new password replaces the old one.
    {
        Query q(admin3, QStringLiteral("UPDATE UserInfo SET UserPassword = :p WHERE UserID = :n"));
        q.bind(QStringLiteral(":p"), ServerPasswordVerifier(admin3, s.name(QStringLiteral("Nurse")), QStringLiteral("second")));
        q.bind(QStringLiteral(":n"), s.name(QStringLiteral("Nurse")));
        q.exec();
    }
    QVERIFY(!Client(s, QStringLiteral("Nurse"), QStringLiteral("first")).connected());
    QVERIFY(Client(s, QStringLiteral("Nurse"), QStringLiteral("second")).connected());
    // A new level moves the role to that level's rights.
    {
        Query q(admin3, QStringLiteral("UPDATE UserInfo SET Security = 'Reviewer' WHERE UserID = :n"));
        q.bind(QStringLiteral(":n"), s.name(QStringLiteral("Nurse")));
        q.exec();
        Client nurse(s, QStringLiteral("Nurse"), QStringLiteral("second"));
        QCOMPARE(nurse.run(QStringLiteral("SELECT count(*) FROM Mederr")), QStringLiteral("ok 1"));
        QCOMPARE(nurse.run(QStringLiteral("SELECT pg_has_role(session_user, '%1', 'MEMBER')")
                               .arg(ServerLevelRole(s.t.serverDatabase, QStringLiteral("Reviewer")))),
                 QStringLiteral("ok t"));
        QCOMPARE(nurse.run(QStringLiteral("SELECT pg_has_role(session_user, '%1', 'MEMBER')")
                               .arg(ServerLevelRole(s.t.serverDatabase, QStringLiteral("Regular")))),
                 QStringLiteral("ok f"));
    }
    // A renamed account logs on with its new name only, keeping its password.
    {
        Query q(admin3, QStringLiteral("UPDATE UserInfo SET UserID = :new WHERE UserID = :old"));
        q.bind(QStringLiteral(":new"), s.name(QStringLiteral("Sister")));
        q.bind(QStringLiteral(":old"), s.name(QStringLiteral("Nurse")));
        q.exec();
    }
    QVERIFY(!Client(s, QStringLiteral("Nurse"), QStringLiteral("second")).connected());
    QVERIFY(Client(s, QStringLiteral("Sister"), QStringLiteral("second")).connected());
    // A deleted account's role is gone.
    {
        Query q(admin3, QStringLiteral("DELETE FROM UserInfo WHERE UserID = :n"));
        q.bind(QStringLiteral(":n"), s.name(QStringLiteral("Sister")));
        q.exec();
    }
    QVERIFY(!Client(s, QStringLiteral("Sister"), QStringLiteral("second")).connected());
    QCOMPARE(scalar(s.t.db, QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = '%1'")
                                .arg(ServerLoginRole(s.name(QStringLiteral("Sister"))))).toInt(),
             0);
}

void TestServerSecurity::usersRulesHoldInTheServer()
{
    Secured s;
    Client admin3(s, QStringLiteral("Admin3"));
    Client chief(s, QStringLiteral("Chief"));
    const QString chiefName = s.name(QStringLiteral("Chief"));
    const QString admin3Name = s.name(QStringLiteral("Admin3"));
    const QString verifier = ServerPasswordVerifier(s.t.db, QStringLiteral("x"), QStringLiteral("x"));
    struct Attempt {
        const Client &by;
        QString sql;
        QString expected;
    };
    const QList<Attempt> attempts{
        // An Administrator touches no SuperUser account: not its password,
        // not its level, not the account itself.
        {admin3, QStringLiteral("UPDATE UserInfo SET UserPassword = '%1' WHERE UserID = '%2'").arg(verifier, chiefName),
         QStringLiteral("ok 0")},
        {admin3, QStringLiteral("DELETE FROM UserInfo WHERE UserID = '%1'").arg(chiefName), QStringLiteral("ok 0")},
        // ... makes no SuperUser, and no account of another hospital.
        {admin3,
         QStringLiteral("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES ('%1', '%2', "
                        "'SuperUser', 3)")
             .arg(s.name(QStringLiteral("Boss")), verifier),
         QStringLiteral("42501")},
        {admin3,
         QStringLiteral("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES ('%1', '%2', "
                        "'Regular', 5)")
             .arg(s.name(QStringLiteral("Other")), verifier),
         QStringLiteral("42501")},
        // ... and takes over no role of the server's own (the test server's
        // superuser here), nor a name already in use in another case.
        {admin3,
         QStringLiteral("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES ('Tolvane', '%1', "
                        "'Regular', 3)")
             .arg(verifier),
         QStringLiteral("42501")},
        {admin3,
         QStringLiteral("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES ('%1', '%2', "
                        "'Regular', 3)")
             .arg(s.name(QStringLiteral("REVIEW3")), verifier),
         QStringLiteral("23505")},
        // A password reaches the server only as its verifier.
        {admin3,
         QStringLiteral("UPDATE UserInfo SET UserPassword = 'clear text' WHERE UserID = '%1'")
             .arg(s.name(QStringLiteral("Regular3"))),
         QStringLiteral("22023")},
        // Nobody deletes the account he is logged on with, and the last
        // SuperUser keeps its account and level.
        {admin3, QStringLiteral("DELETE FROM UserInfo WHERE UserID = '%1'").arg(admin3Name), QStringLiteral("42501")},
        {chief, QStringLiteral("UPDATE UserInfo SET Security = 'Administrator' WHERE UserID = '%1'").arg(chiefName),
         QStringLiteral("42501")},
        // A SuperUser manages every hospital's accounts.
        {chief, QStringLiteral("DELETE FROM UserInfo WHERE UserID = '%1'").arg(s.name(QStringLiteral("Admin5"))),
         QStringLiteral("ok 1")},
    };
    for (const Attempt &a : attempts) {
        QVERIFY2(a.by.connected(), PQerrorMessage(a.by.c));
        a.by.run(QStringLiteral("BEGIN"));
        const QString result = a.by.run(a.sql);
        a.by.run(QStringLiteral("ROLLBACK"));
        QVERIFY2(result == a.expected, qPrintable(a.sql + QStringLiteral(" -> ") + result));
    }
    // The refused statements changed nothing: the SuperUser still logs on.
    QVERIFY(Client(s, QStringLiteral("Chief"), QStringLiteral("chief pw")).connected());
    QCOMPARE(scalar(s.t.db, QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = 'tolvane'")).toInt(), 1);
}

void TestServerSecurity::setUpRunsAgain()
{
    // An empty database gets the program's tables and its first SuperUser;
    // running the set-up again keeps the data and the accounts, brings the
    // rights back, and sets the SuperUser's password anew.
    TempDatabase t(false, TestEngine::Server);
    const QString chief = QStringLiteral("Setup_%1").arg(QCoreApplication::applicationPid());
    const QStringList first = SetUpServerDatabase(t.db, chief, QStringLiteral("one"));
    QVERIFY2(first.first().contains(QLatin1String("made")), qPrintable(first.join('|')));
    QCOMPARE(Joined(t.db, QStringLiteral("SELECT UserID FROM UserInfo")), chief);
    QCOMPARE(Joined(t.db, QStringLiteral("SELECT VerKeyword FROM VersionInfo")), QStringLiteral("CS"));
    // The set-up's functions ("SECURITY DEFINER") leave the program's
    // spelling of its columns alone.
    {
        Query q(t.db, QStringLiteral("SELECT * FROM UserInfo"));
        QStringList names;
        for (int i = 0; i < q.columnCount(); ++i)
            names << q.columnName(i);
        QVERIFY2(names.contains(QStringLiteral("Security")), qPrintable(names.join(',')));
    }
    Database user;
    user.openServer(TestServerConnection(t.serverDatabase), ServerLoginRole(chief), ServerLogonPassword(QStringLiteral("one")));
    user.execBatch(QStringLiteral("INSERT INTO Hospital (HospitalNo, Name) VALUES (2, 'Two');"
                                  "INSERT INTO Mederr (HospitalNo, PatientNo) VALUES (2, 'KEPT');"));
    user.close();
    // Someone widened a level's rights by hand; the set-up takes it back.
    t.db.execBatch(QStringLiteral("GRANT DELETE ON UserInfo, Hospital TO %1;")
                       .arg(ServerLevelRole(t.serverDatabase, QStringLiteral("Regular"))));
    const QStringList again = SetUpServerDatabase(t.db, chief, QStringLiteral("two"));
    QVERIFY2(again.first().contains(QLatin1String("found")), qPrintable(again.join('|')));
    QCOMPARE(Joined(t.db, QStringLiteral("SELECT PatientNo FROM Mederr")), QStringLiteral("KEPT"));
    QCOMPARE(scalar(t.db, QStringLiteral("SELECT has_table_privilege('%1', 'hospital', 'DELETE')")
                              .arg(ServerLevelRole(t.serverDatabase, QStringLiteral("Regular"))))
                 .toBool(),
             false);
    try {
        user.openServer(TestServerConnection(t.serverDatabase), ServerLoginRole(chief), ServerLogonPassword(QStringLiteral("one")));
        QFAIL("the old password still logs on");
    } catch (const DbError &e) {
        QCOMPARE(e.kind(), DbErrorKind::LogonRefused);
    }
    user.openServer(TestServerConnection(t.serverDatabase), ServerLoginRole(chief), ServerLogonPassword(QStringLiteral("two")));
}

void TestServerSecurity::refusedAccountChangeSaysWhy()
{
    // In the Users dialog an Administrator edits a SuperUser account of his
    // hospital; the server refuses, and the message says why.
    Secured s;
    {
        Database chief;
        s.open(chief, QStringLiteral("Chief"), QStringLiteral("chief pw"));
        Query q(chief, QStringLiteral("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) "
                                      "VALUES (:n, '', 'SuperUser', 3)"));
        q.bind(QStringLiteral(":n"), s.name(QStringLiteral("Boss")));
        q.exec();
    }
    Database db;
    s.open(db, QStringLiteral("Admin3"), QStringLiteral("admin3 pw"));
    RecordingMessages messages;
    TdmVELM dm(db);
    QVERIFY(ValidateLogon(dm, s.name(QStringLiteral("Admin3")), QStringLiteral("admin3 pw")).accepted);
    MaintenanceEditor ed(dm.tbUserInfo, UserDescription(dm, [] { return QStringLiteral("new pw"); }));
    QVERIFY(dm.tbUserInfo.locate("UserID", s.name(QStringLiteral("Boss"))));
    ed.Edit();
    QVERIFY(!ed.Save());
    QVERIFY2(messages.texts().join('|').contains(QLatin1String("An Administrator may change only the accounts of his own "
                                                                 "hospital")),
             qPrintable(messages.texts().join('|')));
}

void TestServerSecurity::superUserGivesAnAccountItsHospital()
{
    // A SuperUser's Users dialog has a hospital box: the first Administrator
    // of hospital 5 is made there and logs on as hospital 5's. An
    // Administrator's dialog has none.
    Secured s;
    for (const auto &[who, offered] : {std::pair{"Admin3", false}, std::pair{"Chief", true}}) {
        Database db;
        s.open(db, QString::fromLatin1(who), QString::fromLatin1(who).toLower() + QStringLiteral(" pw"));
        TdmVELM dm(db);
        QVERIFY(ValidateLogon(dm, s.name(QString::fromLatin1(who)), QString::fromLatin1(who).toLower() + QStringLiteral(" pw"))
                    .accepted);
        dm.LoadHospitalLists();
        const MaintenanceDescription d = UserDescription(dm, [] { return QStringLiteral("first pw"); });
        const auto box = std::find_if(d.boxes.begin(), d.boxes.end(),
                                      [](const EditBox &b) { return b.name == QLatin1String("cboHospital"); });
        QCOMPARE(box != d.boxes.end(), offered);
        if (!offered)
            continue;
        QCOMPARE(box->choices, (QStringList{dm.HospitalName(0), "Five Memorial", "Three General"}));
        QCOMPARE(box->choiceValues, (QStringList{"0", "5", "3"}));
        RecordingMessages messages;
        MaintenanceEditor ed(dm.tbUserInfo, d);
        ed.Insert();
        dm.tbUserInfo.setValue("UserID", s.name(QStringLiteral("First5")));
        dm.tbUserInfo.setValue("Security", "Administrator");
        dm.tbUserInfo.setValue("HospitalNo", box->choiceValues.at(1));
        QVERIFY2(ed.Save(), qPrintable(messages.texts().join('|')));
    }
    Database first;
    s.open(first, QStringLiteral("First5"), QStringLiteral("first pw"));
    TdmVELM dm(first);
    const LogonResult r = ValidateLogon(dm, s.name(QStringLiteral("First5")), QStringLiteral("first pw"));
    QVERIFY(r.accepted);
    QCOMPARE(r.level, QStringLiteral("Administrator"));
    QCOMPARE(r.hospitalNo, 5);
}

void TestServerSecurity::listRowsBelongToTheUsersHospital_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<int>("hospital");
    QTest::newRow("administrator of hospital 3") << "Admin3" << 3;
    QTest::newRow("administrator of hospital 5") << "Admin5" << 5;
    QTest::newRow("SuperUser, current hospital 3") << "Chief" << 3;
}

void TestServerSecurity::listRowsBelongToTheUsersHospital()
{
    // A reporter and a nursing unit made in their dialogs belong to the
    // user's current hospital, whose incident form lists them (the server's
    // row security refuses a row of another hospital); a reporter edited
    // keeps its hospital.
    QFETCH(QString, who);
    QFETCH(int, hospital);
    Secured s;
    Database db;
    s.open(db, who, who.toLower() + QStringLiteral(" pw"));
    RecordingMessages messages;
    TdmVELM dm(db);
    QVERIFY(ValidateLogon(dm, s.name(who), who.toLower() + QStringLiteral(" pw")).accepted);
    dm.SetCurrentHospital(hospital);
    dm.tbReporter.open();
    MaintenanceEditor reporters(dm.tbReporter, ReporterDescription(dm));
    reporters.Insert();
    dm.tbReporter.setValue("Name", "Ada Lee");
    dm.tbReporter.setValue("Title", "RN");
    dm.tbReporter.setValue("Site", "3 North");
    QVERIFY2(reporters.Save(), qPrintable(messages.texts().join('|')));
    dm.tbNursingUnitMap.open();
    MaintenanceEditor units(dm.tbNursingUnitMap, NurseDescription(dm));
    units.Insert();
    dm.tbNursingUnitMap.setValue("NursingUnit", "7 East");
    dm.tbNursingUnitMap.setValue("NursingUnitType", "Medical");
    QVERIFY2(units.Save(), qPrintable(messages.texts().join('|')));
    QCOMPARE(scalar(s.t.db, QStringLiteral("SELECT HospitalNo FROM Reporter WHERE Name = 'Ada Lee'")).toInt(), hospital);
    QCOMPARE(scalar(s.t.db, QStringLiteral("SELECT HospitalNo FROM NursingUnitMap WHERE NursingUnit = '7 East'")).toInt(),
             hospital);
    if (who == QLatin1String("Chief")) {
        // The SuperUser edits hospital 5's reporter while hospital 3 is current.
        QVERIFY(dm.tbReporter.locate("Name", QStringLiteral("Reporter Five")));
        reporters.Edit();
        dm.tbReporter.setValue("Title", "Pharmacist");
        dm.tbReporter.setValue("Site", "5 South");
        QVERIFY2(reporters.Save(), qPrintable(messages.texts().join('|')));
        QCOMPARE(scalar(s.t.db, QStringLiteral("SELECT HospitalNo FROM Reporter WHERE Name = 'Reporter Five'")).toInt(), 5);
    }
}

void TestServerSecurity::earlierDatabaseGetsTheFunctions()
{
    // A database made before quick search read through its function gets
    // the function at an administrator's logon, and its quick search works.
    TempDatabase t(true, TestEngine::Server);
    t.db.execBatch(QStringLiteral("INSERT INTO Mederr (IncidenceNo, HospitalNo, PatientNo) VALUES (7, 0, 'FINDME');"
                                  "DROP FUNCTION tolvane_quick_search(text);"));
    TdmVELM dm(t.db);
    QCOMPARE(quickSearchFinds(dm, 0, QStringLiteral("findme")), QList<qint64>{7});
}

void TestServerSecurity::earlierQuickSearchTableIsBroughtUp()
{
    // A database whose quick search table holds the search form alone,
    // indexed itself, gets the hospital and trigram form of every incident
    // at an administrator's logon, loses the former index, and its quick
    // search finds by the new one, the hospital of each incident kept.
    TempDatabase t(true, TestEngine::Server);
    t.db.execBatch(QStringLiteral(
        "INSERT INTO Mederr (IncidenceNo, HospitalNo, LastName) VALUES (7, 3, 'O''Brien'), (8, 5, 'O''Brien'), "
        "(9, 3, 'Oqbrien');"
        "DROP INDEX MederrQuickSearch_indTrigrams;"
        "ALTER TABLE MederrQuickSearch DROP COLUMN HospitalNo, DROP COLUMN Trigrams;"
        "CREATE INDEX MederrQuickSearch_indFolded ON MederrQuickSearch USING gin (Folded gin_trgm_ops);"));
    TdmVELM dm(t.db);
    Query filled(t.db, QStringLiteral("SELECT count(*) FROM MederrQuickSearch q JOIN Mederr m USING (IncidenceNo) "
                                      "WHERE q.HospitalNo = m.HospitalNo AND q.Trigrams = tolvane_trigram_form(q.Folded)"));
    QVERIFY(filled.next());
    QCOMPARE(filled.integer(0), 3);
    QVERIFY(!t.db.schemaObjectExists(QStringLiteral("index"), QStringLiteral("MederrQuickSearch_indFolded")));
    QVERIFY(t.db.schemaObjectExists(QStringLiteral("index"), QStringLiteral("MederrQuickSearch_indTrigrams")));
    QCOMPARE(quickSearchFinds(dm, 3, QStringLiteral("o'b")), QList<qint64>{7});
}

void TestServerSecurity::connectionRulesForTheNetwork_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<bool>("login");
    QTest::addColumn<QString>("sslmode");
    QTest::addColumn<QString>("binding");
    QTest::newRow("local socket") << "host=/run/postgresql dbname=t" << true << "" << "";
    QTest::newRow("network") << "host=db.example dbname=t" << true << "require" << "require";
    QTest::newRow("network, no TLS asked") << "host=db.example sslmode=disable" << true << "require" << "require";
    QTest::newRow("network with a CA file") << "host=db.example sslrootcert=/etc/ca.crt" << true << "verify-full"
                                            << "require";
    QTest::newRow("network, CA checked only") << "postgresql://db.example/t?sslmode=verify-ca&sslrootcert=/c" << true
                                              << "verify-full" << "require";
    QTest::newRow("service connection") << "host=db.example user=svc" << false << "require" << "";
}

void TestServerSecurity::connectionRulesForTheNetwork()
{
    QFETCH(QString, connection);
    QFETCH(bool, login);
    const ServerLogin typed{QStringLiteral("anna"), QStringLiteral("SECRET")};
    QMap<QByteArray, QByteArray> k;
    for (const auto &p : ServerConnectionKeywords(connection, login ? &typed : nullptr))
        k.insert(p.first, p.second);
    QTEST(QString::fromUtf8(k.value("sslmode")), "sslmode");
    QTEST(QString::fromUtf8(k.value("channel_binding")), "binding");
    if (login) {
        QCOMPARE(k.value("user"), QByteArray("anna"));
        QCOMPARE(k.value("password"), QByteArray("SECRET"));
    }
}

void TestServerSecurity::logonOverTls()
{
    // A server of its own that takes network connections only over TLS,
    // with a certificate from its own CA.
    // (Beside the test server's folder: the server's own account must be
    // able to reach it.)
    QTemporaryDir parent;
    const QString dir = QDir::tempPath() + QStringLiteral("/tolvane-tls-%1").arg(QCoreApplication::applicationPid());
    // Stopped and removed however the test ends, also when its start
    // failed half-way.
    struct Stop {
        QString dir;
        ~Stop()
        {
            QProcess::execute(QStringLiteral("bash"), {QStringLiteral(TOLVANE_SOURCE_DIR "/scripts/test-server.sh"),
                                                      QStringLiteral("stop"), dir});
        }
    } stop{dir};
    QProcess p;
    p.start(QStringLiteral("bash"), {QStringLiteral(TOLVANE_SOURCE_DIR "/scripts/test-server.sh"),
                                     QStringLiteral("start"), dir, QStringLiteral("tls")});
    QVERIFY(p.waitForFinished(120000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QFile portFile(dir + QStringLiteral("/port"));
    QVERIFY(portFile.open(QIODevice::ReadOnly));
    const QString port = QString::fromLatin1(portFile.readAll()).trimmed();
    {
        Database admin;
        admin.openServer(QStringLiteral("host=%1 port=%2 user=tolvane dbname=postgres").arg(dir, port));
        admin.execBatch(QStringLiteral("CREATE ROLE tls_anna LOGIN PASSWORD 'RIGHT PW'"));
    }
    const QString network = QStringLiteral("host=localhost port=%1 dbname=postgres").arg(port);
    // With the CA named, the server's certificate is checked and the
    // password goes by SCRAM bound to the TLS channel.
    {
        Database db;
        db.openServer(network + QStringLiteral(" sslrootcert=") + dir + QStringLiteral("/ca.crt"), QStringLiteral("tls_anna"),
                      ServerLogonPassword(QStringLiteral("right pw")));
        QCOMPARE(scalar(db, QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")).toInt(), 1);
    }
    // A setting that asks for no encryption still gets it.
    {
        Database db;
        db.openServer(network + QStringLiteral(" sslmode=disable"), QStringLiteral("tls_anna"), QStringLiteral("RIGHT PW"));
        QCOMPARE(scalar(db, QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")).toInt(), 1);
    }
    // A wrong password is the logon's refusal; the server refuses a client
    // that comes without TLS.
    try {
        Database db;
        db.openServer(network + QStringLiteral(" sslrootcert=") + dir + QStringLiteral("/ca.crt"), QStringLiteral("tls_anna"),
                      QStringLiteral("WRONG"));
        QFAIL("a wrong password was accepted");
    } catch (const DbError &e) {
        QCOMPARE(e.kind(), DbErrorKind::LogonRefused);
    }
    PGconn *plain = PQconnectdb(QStringLiteral("%1 user=tls_anna password='RIGHT PW' sslmode=disable").arg(network).toUtf8().constData());
    QCOMPARE(PQstatus(plain), CONNECTION_BAD);
    QVERIFY(QString::fromUtf8(PQerrorMessage(plain)).contains(QLatin1String("no encryption")));
    PQfinish(plain);
    // A certificate that does not come from the named CA is refused.
    QFile other(parent.filePath(QStringLiteral("other.crt")));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                              {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                               QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                               QStringLiteral("/CN=other"), QStringLiteral("-keyout"), parent.filePath(QStringLiteral("other.key")),
                               QStringLiteral("-out"), other.fileName()});
    QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
    try {
        Database db;
        db.openServer(network + QStringLiteral(" sslrootcert=") + other.fileName(), QStringLiteral("tls_anna"),
                      QStringLiteral("RIGHT PW"));
        QFAIL("a certificate from another CA was accepted");
    } catch (const DbError &e) {
        QVERIFY(e.kind() != DbErrorKind::LogonRefused);
    }
}

QTEST_MAIN(TestServerSecurity)
#include "tst_server_security.moc"
