// The application shell's rules: logon, command enabling per level,
// inactivity auto-close, the single-instance guard, record locks, back-up and
// blank database, and the incident list model.

#include "TestSupport.h"

#include "data/SqlDialect.h"

#include "common/core/AutoClose.h"
#include "app/core/Backup.h"
#include "app/core/CommandRules.h"
#include "common/core/DatabaseLocation.h"
#include "app/core/IncidentListModel.h"
#include "app/core/Logon.h"
#include "common/core/RecordLocks.h"
#include "common/core/Session.h"
#include "common/core/UIniFile.h"
#include "app/core/UInstances.h"
#include "data/DVELM.h"
#include "data/Passwords.h"
#include "data/Secrets.h"
#include "data/sharedTables.h"

#include <QAbstractItemModelTester>
#include <QHostInfo>
#include <QSignalSpy>
#include <QLockFile>
#include <QThread>
#include <QtTest>
#include <chrono>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;

// Checks the rules behind the main window without opening one. Table-driven tests take their rows
// from the data function of the same name; the others play through a scenario in a temporary
// database or folder of their own. Where a second copy of the program is needed it runs in a
// thread, and the test must end that thread before it checks results. Tests that depend on the
// database being a file skip themselves on a server, and the tests of record locks and the
// incident list branch where the server behaves differently.
class TestShellRules : public QObject {
    Q_OBJECT
private slots:
    void logon_data();
    void logon();
    void startUpWaitsForABusyWriter_data();
    void startUpWaitsForABusyWriter();
    void readOnlyFileOpensViewOnly();
    void commandEnabling_data();
    void commandEnabling();
    void copyToServerEnabling_data();
    void copyToServerEnabling();
    void autoCloseLimit_data();
    void autoCloseLimit();
    void autoCloseDialogValues_data();
    void autoCloseDialogValues();
    void inactivityCountdown();
    void singleInstancePerProgramFile();
    void lockFolderMustBeTheUsersOwn_data();
    void lockFolderMustBeTheUsersOwn();
    void recordLocks();
    void backUpOpensAsDatabase();
    void backUpRefusesOwnFolder();
    void blankDatabaseInFolder();
    void incidentListModel();
    void productText_data();
    void productText();
};

void TestShellRules::logon_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("hospital");
    QTest::newRow("seeded user") << "super" << "velm" << true << "Administrator" << 0;
    QTest::newRow("name other case, blanks") << "  SUPER " << "velm" << true << "Administrator" << 0;
    QTest::newRow("password other case") << "super" << "VeLm" << true << "Administrator" << 0;
    QTest::newRow("wrong password") << "super" << "velm2" << false << "" << 0;
    QTest::newRow("unknown user") << "nobody" << "velm" << false << "" << 0;
    QTest::newRow("reviewer") << "Rita" << "r1" << true << "Reviewer" << 0;
    QTest::newRow("regular of hospital 4") << "ned" << "n1" << true << "Regular" << 4;
    QTest::newRow("quote in name") << "o'hara" << "x" << false << "" << 0;
    // Names are compared beyond plain ASCII: É matches é, and e followed by a combining acute
    // matches the single accented letter. An accent is still part of the name, so "emile" is
    // another, unknown user.
    QTest::newRow("accented name other case") << QString::fromUtf8("ÉMILE") << "e1" << true << "Reviewer" << 0;
    QTest::newRow("accent typed as combining mark") << QString::fromUtf8("e\u0301mile") << "e1" << true << "Reviewer" << 0;
    QTest::newRow("accent left out") << "emile" << "e1" << false << "" << 0;
}

void TestShellRules::logon()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    QFETCH(QString, level);
    QFETCH(int, hospital);
    RecordingMessages m;
    TempDatabase t;
    Query q(t.db, "INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES (:u, :p, :s, :h)");
    // The stored values are untidy on purpose. Rita's password is hashed from "R1" and typed as
    // "r1", so case must be levelled before hashing, and her level is stored with blanks around it
    // but must come out as "Reviewer".
    for (const auto &[u, p, s, h] : {std::tuple{"rita", "R1", " Reviewer ", 0}, std::tuple{"Ned", "n1", "Regular", 4},
                                 std::tuple{"Émile", "e1", "Reviewer", 0}}) {
        // One prepared statement serves all three users, so it has to be reset before new values
        // are bound.
        q.reset();
        q.bind(":u", u);
        q.bind(":p", HashPassword(p));
        q.bind(":s", s);
        q.bind(":h", h);
        q.exec();
    }
    TdmVELM dm(t.db);
    const LogonResult r = ValidateLogon(dm, name, password);
    QCOMPARE(r.accepted, accepted);
    if (accepted) {
        QVERIFY(m.shown.isEmpty());
        QCOMPARE(dm.CurrentLevel(), level);
        // The current user is the name as typed, without its outer blanks but not respelled as
        // stored: "  SUPER " gives "SUPER", not "super".
        QCOMPARE(dm.CurrentUserName(), name.trimmed());
        QCOMPARE(dm.CurrentHospitalNumber(), hospital);
    } else {
        // A wrong password and an unknown name give the same single message, so it does not tell
        // which of the two was wrong.
        QCOMPARE(m.texts(), QStringList({"Invalid user name and password"}));
    }
}

namespace {
// Start-up as the program runs it, up to the first page of the incident
// list: open with the logon's checks, the data module with its upgrade
// chain, the logon check and the list.
struct StartUp {
    // The defaults mean that a stage was not reached. A count of -1 differs from 0, which stands
    // for a list that was read and found empty.
    bool loggedOn = false;
    int listed = -1;
    QString error;
};

// Failures come back as data instead of exceptions or failed checks: a refused opening returns the
// defaults, and an exception leaves its text in the result. A caller with a thread still running
// can therefore join it before it judges the outcome.
StartUp startUp(Database &db, const QString &path)
{
    StartUp r;
    try {
        if (!OpenDatabaseForLogon(db, path, TablePassword()))
            return r;
        Session session(db);
        TdmVELM &dm = session.OpenDataModule();
        r.loggedOn = ValidateLogon(dm, "super", "velm").accepted;
        IncidentListModel model(dm);
        model.Refresh();
        r.listed = model.rowCount();
    } catch (const std::exception &e) {
        r.error = QString::fromUtf8(e.what());
    }
    return r;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// File permissions do not bind the superuser: a test running as root takes
// an ordinary user's identity while it opens a file that must not be
// writable to it.
class FilePermissionsApply {
public:
    // Does nothing unless the test runs as root and the switch succeeds; m_switched remembers that
    // for the destructor. Only the effective user changes, so the process keeps the right to
    // become root again.
    FilePermissionsApply() : m_switched(::geteuid() == 0 && ::seteuid(65534) == 0) {}
    ~FilePermissionsApply()
    {
        // Carrying on under the wrong identity would make later tests fail for reasons of their
        // own, so the whole run ends here.
        if (m_switched && ::seteuid(0) != 0)
            qFatal("could not return to the test's own user");
    }

private:
    bool m_switched;
};
} // namespace

void TestShellRules::startUpWaitsForABusyWriter_data()
{
    QTest::addColumn<QString>("lock"); // how the other copy holds the database
    // In SQLite, BEGIN IMMEDIATE takes the write lock at once but still lets others read.
    // EXCLUSIVE also shuts readers out, unless the database is in WAL mode, so start-up may
    // already have to wait at its first read.
    QTest::newRow("another copy saving") << "IMMEDIATE";
    QTest::newRow("another copy committing") << "EXCLUSIVE";
}

void TestShellRules::startUpWaitsForABusyWriter()
{
    SKIP_ON_SERVER("the file's locks, permissions and back-up");
    QFETCH(QString, lock);
    RecordingMessages m;
    TempDatabase t;
    t.db.close();
    // The other copy holds the database from before start-up begins until a
    // moment later, then commits an incident.
    std::promise<void> holding;
    // The promise is kept only after the lock is taken and the incident inserted, so start-up is
    // sure to meet a held database. It then has to wait out the 700 ms until the commit instead of
    // reporting an error.
    std::thread other([&, path = t.path()] {
        bool signalled = false;
        try {
            Database db;
            db.open(path, TablePassword());
            db.execBatch("BEGIN " + lock + "; INSERT INTO Mederr (IncidenceNo, HospitalNo) VALUES (9, 0)");
            holding.set_value();
            signalled = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            db.execBatch("COMMIT");
        } catch (...) {
            // A promise can be set only once; setting it again here would throw out of the thread
            // and end the program. A commit that fails after the signal shows up below instead,
            // because incident 9 is then not listed.
            if (!signalled)
                holding.set_exception(std::current_exception());
        }
    });
    // The outcome is kept in a flag rather than checked at once. A failed check returns from the
    // test, and destroying a thread that has not been joined ends the whole program.
    bool held = true;
    try {
        holding.get_future().get();
    } catch (...) {
        held = false;
    }
    const StartUp r = held ? startUp(t.db, t.path()) : StartUp{};
    // Must come before the first check below, for the same reason, and before the database and the
    // lock text that the thread uses go out of scope.
    other.join();
    QVERIFY2(held, "the other copy could not take the database");
    QVERIFY2(r.error.isEmpty() && m.shown.isEmpty(), qPrintable(r.error + m.texts().join('\n')));
    QVERIFY(r.loggedOn);
    QCOMPARE(r.listed, 1); // read after the other copy's commit
}

void TestShellRules::readOnlyFileOpensViewOnly()
{
    SKIP_ON_SERVER("the file's locks, permissions and back-up");
    RecordingMessages m;
    TempDatabase t;
    t.db.execBatch("INSERT INTO Mederr (IncidenceNo, HospitalNo, PatientNo) VALUES (5, 0, 'P-5')");
    t.db.close();
    QVERIFY(::chmod(QFile::encodeName(t.path()), 0444) == 0);
    // The mode also lets other users enter the folder, which the identity taken below needs to
    // reach the file when the test runs as root.
    QVERIFY(::chmod(QFile::encodeName(t.dir.path()), 0755) == 0); // the folder stays writable
    const QByteArray before = fileBytes(t.path());
    {
        // Only the opening runs under the other identity. The system checks a file's permissions
        // when it is opened, so the steps after this block can run as the test's own user.
        const FilePermissionsApply asUser;
        QVERIFY(OpenDatabaseForLogon(t.db, t.path(), TablePassword()));
    }
    QVERIFY(t.db.isReadOnly());
    QCOMPARE(m.shown.size(), 1);
    QVERIFY2(m.shown.first().text.contains("is read-only") && m.shown.first().text.contains("view-only") &&
                 m.shown.first().text.contains(QDir::toNativeSeparators(t.path())),
             qPrintable(m.shown.first().text));
    QCOMPARE(m.shown.first().icon, MsgIcon::Warning);

    // The rest of start-up reads without writing: the data module with its
    // upgrade chain, the logon, the list; incidents open view-only.
    Session session(t.db);
    TdmVELM &dm = session.OpenDataModule();
    QVERIFY(ValidateLogon(dm, "super", "velm").accepted);
    IncidentListModel model(dm);
    model.Refresh();
    QCOMPARE(model.rowCount(), 1);
    QString holder;
    // A view-only database grants no record lock. The message count stays at one, so this refusal
    // is silent and the user is told just once, at the opening.
    QVERIFY(!session.locks().Acquire(5, &holder));
    QCOMPARE(m.shown.size(), 1);
    t.db.close();
    // Comparing every byte catches writes that the checks above would not notice, such as one made
    // by the upgrade chain.
    QCOMPARE(fileBytes(t.path()), before);
}

void TestShellRules::commandEnabling_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("revisions");
    QTest::addColumn<QString>("enabled");  // commands expected enabled, by name
    QTest::addColumn<bool>("readOnly");    // the database is open view-only
    // The fullest set an administrator gets on a file. Organization and CopyToServer are absent
    // from it, so even here two commands are expected to be disabled.
    const QString adminListed = "New Edit Delete Search RevisionHistory Submit Exit ViewAll IncidentDetails SearchSummary "
                                "IncidentDescriptions IncidentStatistics AnalyzerStatistics ReportTemplate "
                                "HospitalInformation Users Reporters Actions Diagnosis Interventions MedicalServices "
                                "NursingUnits AutoClose BlankDatabase BackUpDatabase ExportIncidents ExportReporters "
                                "ExportTypesOfIncidents ExportTypesOfOutcome ExportTypesOfPersonnel Resources Help About "
                                "IncidentTrend ExportShownList ExportAuditTrail ExportFhir";
    QTest::newRow("administrator, listed") << "Administrator" << 5 << 2 << adminListed << false;
    QTest::newRow("administrator, no revisions") << "Administrator" << 5 << 0 << QString(adminListed).remove("RevisionHistory ")
                                                 << false;
    // With no incident listed, whatever works on a row or on the list goes: Edit, Delete, the
    // revision history, the reports on incidents and the exports of them. The exports of
    // reporters, of the type tables and of the audit trail do not depend on the list and stay.
    QTest::newRow("administrator, empty list")
        << "Administrator" << 0 << 0
        << "New Search Submit Exit ViewAll ReportTemplate HospitalInformation Users Reporters Actions Diagnosis "
           "Interventions MedicalServices NursingUnits AutoClose BlankDatabase BackUpDatabase ExportReporters "
           "ExportTypesOfIncidents ExportTypesOfOutcome ExportTypesOfPersonnel Resources Help About ExportAuditTrail"
        << false;
    // Compared with an administrator, a reviewer has no Delete, Submit, report template, back-up,
    // export or upkeep of the lookup lists.
    QTest::newRow("reviewer, listed")
        << "Reviewer" << 5 << 1
        << "New Edit Search RevisionHistory Exit ViewAll IncidentDetails SearchSummary IncidentDescriptions "
           "IncidentStatistics AnalyzerStatistics AutoClose BlankDatabase Resources Help About IncidentTrend"
        << false;
    QTest::newRow("regular") << "Regular" << 0 << 0 << "New Exit ReportTemplate AutoClose BlankDatabase Resources Help About"
                             << false;
    // A database open view-only: reading, printing, exporting and backing
    // up stay; every command that writes to it is disabled. Edit opens
    // incidents view-only.
    QTest::newRow("administrator, view-only database")
        << "Administrator" << 5 << 2
        << "Edit Search RevisionHistory Exit ViewAll IncidentDetails SearchSummary IncidentDescriptions "
           "IncidentStatistics AnalyzerStatistics ReportTemplate AutoClose BlankDatabase BackUpDatabase ExportIncidents "
           "ExportReporters ExportTypesOfIncidents ExportTypesOfOutcome ExportTypesOfPersonnel Resources Help About "
           "IncidentTrend ExportShownList ExportAuditTrail ExportFhir"
        << true;
    // New is the one command a regular user loses when the database is view-only, since it is the
    // one in that short set that writes to it.
    QTest::newRow("regular, view-only database") << "Regular" << 0 << 0
                                                 << "Exit ReportTemplate AutoClose BlankDatabase Resources Help About" << true;
}

void TestShellRules::commandEnabling()
{
    QFETCH(QString, level);
    QFETCH(int, rows);
    QFETCH(int, revisions);
    QFETCH(QString, enabled);
    QFETCH(bool, readOnly);
    // The position in this list is the value of the Command, so the order must follow the
    // enumeration. Resources stands three times because three commands share that expectation. The
    // size check below catches a command added without a name, but not two names that changed
    // places.
    static const QStringList names = {
        "New", "Edit", "Delete", "Search", "RevisionHistory", "Submit", "Exit", "ViewAll", "IncidentDetails",
        "SearchSummary", "IncidentDescriptions", "IncidentStatistics", "AnalyzerStatistics", "ReportTemplate",
        "Organization", "HospitalInformation", "Users", "Reporters", "Actions", "Diagnosis", "Interventions",
        "MedicalServices", "NursingUnits", "AutoClose", "BlankDatabase", "BackUpDatabase", "ExportIncidents",
        "ExportReporters", "ExportTypesOfIncidents", "ExportTypesOfOutcome", "ExportTypesOfPersonnel", "Resources",
        "Resources", "Resources", "Help", "About", "IncidentTrend", "ExportShownList", "ExportAuditTrail",
        "ExportFhir", "CopyToServer"};
    QCOMPARE(names.size(), int(Command::Count));
    // The last two fields, server database and stored SuperUser, keep their defaults here, which
    // is why CopyToServer is not expected in any row.
    CommandContext ctx{level, level != "Regular", rows, revisions, readOnly};
    const QStringList want = enabled.split(' ', Qt::SkipEmptyParts);
    for (int i = 0; i < int(Command::Count); ++i) {
        const CommandState s = EvaluateCommand(Command(i), ctx);
        QVERIFY2(s.enabled == want.contains(names[i]), qPrintable(names[i]));
    }
    // Revision History is hidden, not just disabled, below Reviewer.
    QCOMPARE(EvaluateCommand(Command::RevisionHistory, ctx).visible, level != "Regular");
    // Being visible and being enabled are separate answers: SearchSummary is enabled for an
    // administrator with a filled list and yet is not shown at any level.
    QVERIFY(!EvaluateCommand(Command::Organization, ctx).visible);
    QVERIFY(!EvaluateCommand(Command::SearchSummary, ctx).visible);
    // The number of revisions matters just where it can change the outcome, so it is not asked for
    // with a regular user or an empty list.
    QCOMPARE(RevisionCountNeeded(ctx), level != "Regular" && rows > 0);

    // On a database server, the file's own commands stay in view, disabled,
    // saying why; nothing else changes.
    CommandContext server = ctx;
    server.serverDatabase = true;
    for (int i = 0; i < int(Command::Count); ++i) {
        // The server context differs from the first one in a single field, so any other change in
        // a command's state would come from that field.
        const bool fileOnly = Command(i) == Command::BackUpDatabase || Command(i) == Command::BlankDatabase;
        const CommandState onFile = EvaluateCommand(Command(i), ctx);
        const CommandState onServer = EvaluateCommand(Command(i), server);
        QVERIFY2(onServer.enabled == (onFile.enabled && !fileOnly), qPrintable(names[i]));
        QCOMPARE(onServer.visible, onFile.visible);
        // The tip goes with the command, not with the loss of it: a reviewer cannot back up a file
        // either, and still reads the server's reason there.
        QCOMPARE(onServer.tip.contains("administrator backs it up"), fileOnly);
    }
}

// Copy Database to Server: a user stored as SuperUser (who works as an
// Administrator) on a database server; on a file it stays in view with a
// tip saying why it is disabled.
void TestShellRules::copyToServerEnabling_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<bool>("storedSuperUser");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("enabled");
    // This row meets all three conditions: on a server, stored as SuperUser, and open for writing.
    // Each row after it breaks exactly one of them.
    QTest::newRow("SuperUser on the server") << true << true << false << true;
    QTest::newRow("Administrator on the server") << true << false << false << false;
    QTest::newRow("SuperUser on a file") << false << true << false << false;
    QTest::newRow("SuperUser, server open view-only") << true << true << true << false;
}

void TestShellRules::copyToServerEnabling()
{
    QFETCH(bool, server);
    QFETCH(bool, storedSuperUser);
    QFETCH(bool, readOnly);
    QFETCH(bool, enabled);
    CommandContext ctx{"Administrator", true, 5, 0, readOnly, server, storedSuperUser};
    const CommandState s = EvaluateCommand(Command::CopyToServer, ctx);
    QCOMPARE(s.enabled, enabled);
    QVERIFY(s.visible);
    // The tip depends on the server alone. An Administrator on a server finds the command disabled
    // too, but without this text, which would be untrue there.
    QCOMPARE(s.tip.contains("while the program runs on the server"), !server);
}

void TestShellRules::autoCloseLimit_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("fails");
    QTest::newRow("absent") << QString() << 3600 << false;
    // The lower bound of 60 seconds applies to limits from 0 up; a negative one passes through
    // unchanged, as the row with -5 shows.
    QTest::newRow("30 becomes 60") << "30" << 60 << false;
    QTest::newRow("0 becomes 60") << "0" << 60 << false;
    QTest::newRow("never") << "2147483646" << 2147483646 << false;
    QTest::newRow("negative kept") << "-5" << -5 << false;
    QTest::newRow("not a number") << "ten" << 0 << true;
}

void TestShellRules::autoCloseLimit()
{
    QFETCH(QString, stored);
    QFETCH(int, limit);
    QFETCH(bool, fails);
    SettingsFolder settings;
    // A null text marks the row where the setting is not written at all, so that reading it yields
    // the default of 3600 seconds.
    if (!stored.isNull())
        WriteSetting("AutoClose", stored);
    if (fails) {
        try {
            ReadAutoCloseLimit();
            QFAIL("must fail");
        } catch (const AppError &e) {
            // The message must quote the stored text, so that the user can find the bad entry in
            // the settings.
            QVERIFY(e.message().contains("'ten'"));
        }
    } else {
        QCOMPARE(ReadAutoCloseLimit(), limit);
    }
}

void TestShellRules::autoCloseDialogValues_data()
{
    // What the dialog shows for the stored limit, and what OK stores when the
    // user typed the given text.
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("saved");
    // The limit is stored in seconds and shown in whole minutes: 3600 shows 60, and a typed 5
    // stores 300. An empty box or a 0 turns the feature off, which is stored as 2147483646.
    QTest::newRow("default unchanged") << 3600 << 60 << "60" << 3600;
    QTest::newRow("five minutes") << 3600 << 60 << "5" << 300;
    QTest::newRow("emptied") << 3600 << 60 << "" << 2147483646;
    QTest::newRow("zero") << 3600 << 60 << "0" << 2147483646;
    QTest::newRow("remainder dropped") << 119 << 1 << "2" << 120;
    // "never" shows 0, which the three-digit box holds, and stays "never".
    QTest::newRow("never reopened") << 2147483646 << 0 << "0" << 2147483646;
    QTest::newRow("never emptied") << 2147483646 << 0 << "" << 2147483646;
    QTest::newRow("never to ten") << 2147483646 << 0 << "10" << 600;
    // 6000000 seconds are 100000 minutes, too many for three digits, so the box shows 999. Leaving
    // 999 there keeps the stored limit; taking it at its word would cut it to 59940. Typing 998 is
    // a real change and stores 998 * 60 = 59880.
    QTest::newRow("too long for box kept") << 6000000 << 999 << "999" << 6000000;
    QTest::newRow("too long for box, changed") << 6000000 << 999 << "998" << 59880;
    // A limit under a minute shows 0 ("turns feature off"), and OK stores that.
    QTest::newRow("30 seconds unchanged") << 30 << 0 << "0" << 2147483646;
    QTest::newRow("1 second unchanged") << 1 << 0 << "0" << 2147483646;
    QTest::newRow("59 seconds emptied") << 59 << 0 << "" << 2147483646;
    QTest::newRow("30 seconds to two minutes") << 30 << 0 << "2" << 120;
    // Whole minutes shown are whole minutes stored.
    QTest::newRow("90 seconds unchanged") << 90 << 1 << "1" << 60;
    QTest::newRow("3650 seconds unchanged") << 3650 << 60 << "60" << 3600;
    QTest::newRow("negative shows 0") << -5 << 0 << "0" << 2147483646;
}

void TestShellRules::autoCloseDialogValues()
{
    QFETCH(int, stored);
    QFETCH(int, shown);
    QFETCH(QString, typed);
    QFETCH(int, saved);
    QCOMPARE(AutoCloseMinutesShown(stored), shown);
    QVERIFY(QString::number(shown).size() <= 3);
    // The old limit is passed along with the typed text, because the text alone cannot tell an
    // untouched 999 from a limit the user chose.
    QCOMPARE(AutoCloseSecondsOnOk(stored, typed), saved);
}

void TestShellRules::inactivityCountdown()
{
    // With a limit of 3 the third tick in a row reports the end. The reset after two ticks brings
    // back all three, so the count starts over.
    InactivityCounter c(3);
    QVERIFY(!c.tick());
    QVERIFY(!c.tick());
    c.reset();
    QCOMPARE(c.counter(), 3);
    QVERIFY(!c.tick());
    QVERIFY(!c.tick());
    QVERIFY(c.tick());
    c.reset(); // once run out, the program does not return to counting
    QVERIFY(c.runOut());
    // A negative limit, which the settings reader lets through, has run out at the first tick.
    InactivityCounter negative(-5);
    QVERIFY(negative.tick());
}

void TestShellRules::singleInstancePerProgramFile()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a/Tolvane"), b = dir.filePath("b/Tolvane");
    QDir().mkpath(dir.filePath("a"));
    QDir().mkpath(dir.filePath("b"));
    auto first = std::make_unique<InstanceGuard>(a, "uid=1000;session=3");
    QVERIFY(!first->IsAlreadyRunning());
    QVERIFY(first->refusalReason().isEmpty());
    QSignalSpy activated(first.get(), &InstanceGuard::activationRequested);
    // A later start runs in its own process; here in a thread, so that the
    // first copy's event loop can answer it.
    auto startAs = [](const QString &file, const QString &session) {
        std::pair<bool, QString> result;
        std::unique_ptr<QThread> t(QThread::create([&] {
            InstanceGuard g(file, session);
            result = {g.IsAlreadyRunning(), g.refusalReason()};
        }));
        t->start();
        // Waiting without a break would block the thread in which the first guard handles its
        // events. Slices of 10 ms let it answer, and the result is read only after the thread has
        // ended.
        while (!t->wait(10))
            QCoreApplication::processEvents();
        return result;
    };
    const auto second = startAs(a, "uid=1000;session=3");
    QVERIFY(second.first);
    // The request to come to the front can arrive after the second copy has already finished, so
    // the count is polled for a while instead of being read once.
    QTRY_COMPARE(activated.count(), 1);
    // The refused copy says why, naming the program file.
    QVERIFY2(second.second.contains("already running") && second.second.contains(QFileInfo(a).canonicalFilePath()),
             qPrintable(second.second));
    QVERIFY(second.second.contains("brought to the front"));
    // Another user on the same machine, the same user in another session,
    // and another folder each run their own copy.
    for (const auto &[file, session] : {std::make_pair(a, QString("uid=1001;session=7")),
                                        std::make_pair(a, QString("uid=1000;session=4")),
                                        std::make_pair(b, QString("uid=1000;session=3"))}) {
        QVERIFY2(!startAs(file, session).first, qPrintable(file + ' ' + session));
    }
    // Still one: the three copies that were allowed to run did not disturb the first.
    QCOMPARE(activated.count(), 1);
    first.reset(); // the first copy ends; starting again works
    InstanceGuard again(a, "uid=1000;session=3");
    QVERIFY(!again.IsAlreadyRunning());
    // The real session text tells users apart.
    QVERIFY(CurrentUserSession().startsWith(QStringLiteral("uid=%1;").arg(::getuid())));
}

void TestShellRules::lockFolderMustBeTheUsersOwn_data()
{
    QTest::addColumn<QString>("runtime");  // the user's runtime folder: none, own or open to others
    QTest::addColumn<QString>("found");    // what is at <temp>/tolvane-<uid> before the start
    QTest::addColumn<bool>("cache");       // whether the user has a cache folder to fall back to
    QTest::addColumn<QString>("expected"); // the folder used: runtime, shared, cache, or refused
    // The rows together fix the order of choice: the runtime folder if it is private, then the
    // user's folder under temp, then the cache folder, and otherwise a refusal. A folder that
    // fails the test is passed over, not repaired.
    QTest::newRow("own runtime folder") << "own" << "nothing" << true << "runtime";
    QTest::newRow("runtime folder open to others") << "open" << "nothing" << true << "shared";
    QTest::newRow("nothing there yet") << "none" << "nothing" << true << "shared";
    QTest::newRow("own folder from an earlier run") << "none" << "own" << true << "shared";
    QTest::newRow("open to others, a live process's lock inside") << "none" << "open" << true << "cache";
    QTest::newRow("open to others, no other folder") << "none" << "open" << false << "refused";
    QTest::newRow("writable by the group") << "none" << "group" << true << "cache";
    QTest::newRow("another account's") << "none" << "foreign" << false << "refused";
    // The link leads to a folder that would pass by owner and mode, so it is the link itself that
    // rules the place out.
    QTest::newRow("link to a folder of the user's own") << "none" << "link" << true << "cache";
    QTest::newRow("a file in its place") << "none" << "file" << true << "cache";
}

void TestShellRules::lockFolderMustBeTheUsersOwn()
{
    QFETCH(QString, runtime);
    QFETCH(QString, found);
    QFETCH(bool, cache);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString program = dir.filePath("Tolvane");
    const QString session = "uid=1000;session=3";
    InstanceFolders folders;
    folders.temp = dir.filePath("tmp");
    QVERIFY(QDir().mkpath(folders.temp));
    folders.uid = ::getuid();
    // Another account's folder: the test cannot make one without privileges,
    // so the guard runs as a user id that owns nothing here.
    if (found == "foreign")
        folders.uid = ::getuid() + 4242;
    if (runtime != "none") {
        folders.runtime = dir.filePath("run");
        QVERIFY(QDir().mkpath(folders.runtime));
        // The mode is set explicitly because the one a new folder gets depends on the umask of the
        // test run.
        QVERIFY(::chmod(QFile::encodeName(folders.runtime), runtime == "own" ? 0700 : 0777) == 0);
    }
    if (cache)
        folders.cache = dir.filePath("home/.cache/tolvane");
    const QString shared = QDir(folders.temp).filePath(QStringLiteral("tolvane-%1").arg(folders.uid));
    // This guard exists just to learn the key that names the lock file. It is gone at the end of
    // the statement, so it holds no lock when the real guard starts.
    const QString key = InstanceGuard(program, session, folders).key();
    QDir(shared).removeRecursively(); // made by the guard above; the case decides what is there
    std::unique_ptr<QLockFile> planted;
    if (found == "own" || found == "open" || found == "group" || found == "foreign") {
        QVERIFY(QDir().mkpath(shared));
        // The folder of the "foreign" row gets the proper mode 0700 as well, so that the owner
        // alone decides that case.
        QVERIFY(::chmod(QFile::encodeName(shared), found == "open" ? 0777 : found == "group" ? 0770 : 0700) == 0);
    } else if (found == "link") {
        QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));
        QVERIFY(::chmod(QFile::encodeName(dir.filePath("elsewhere")), 0700) == 0);
        QVERIFY(QFile::link(dir.filePath("elsewhere"), shared));
    } else if (found == "file") {
        QFile f(shared);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    if (found == "open") {
        // Another account plants a lock naming a live process.
        planted = std::make_unique<QLockFile>(QDir(shared).filePath(key + ".lock"));
        // The lock names this test's own process, which is alive, so it does not count as stale. A
        // guard that used this folder would take the program for running and give way, whereas the
        // row expects it to start from the cache folder.
        QVERIFY(planted->tryLock(0));
    }

    InstanceGuard guard(program, session, folders);
    const bool refused = guard.IsAlreadyRunning();
    // A guard without a usable folder also answers that the program is running, although no other
    // copy exists. The reason text is what tells the two cases apart.
    QCOMPARE(refused, expected == "refused");
    if (refused) {
        QVERIFY2(guard.refusalReason().contains("cannot be trusted") && guard.refusalReason().contains(shared),
                 qPrintable(guard.refusalReason()));
        return;
    }
    QVERIFY2(guard.refusalReason().isEmpty(), qPrintable(guard.refusalReason()));
    const QString used = expected == "runtime" ? folders.runtime : expected == "shared" ? shared : folders.cache;
    QCOMPARE(guard.folder(), used);
    // The test does not create the cache folder itself, so in those rows this also shows that the
    // guard made it, and made it private.
    QVERIFY(FolderIsPrivate(used, folders.uid));
    // The guard works from there: a second start of the same file gives way.
    std::pair<bool, QString> second;
    std::unique_ptr<QThread> t(QThread::create([&] {
        // The second guard chooses its folder on its own. It can meet the first one's lock only if
        // the same conditions lead it to the same place.
        InstanceGuard g(program, session, folders);
        second = {g.IsAlreadyRunning(), g.refusalReason()};
    }));
    t->start();
    while (!t->wait(10))
        QCoreApplication::processEvents();
    QVERIFY(second.first);
    QVERIFY2(second.second.contains("already running"), qPrintable(second.second));
}

void TestShellRules::recordLocks()
{
    TempDatabase t;
    RecordLockService mine(t.db, "anne", 120);
    RecordLockService other(t.db, "bob", 120);
    QVERIFY(mine.Acquire(17));
    QVERIFY(mine.Acquire(17)); // again: still ours
    QString holder;
    QVERIFY(!other.Acquire(17, &holder));
    QCOMPARE(holder, QString("anne"));
    QVERIFY(other.Acquire(18));
    mine.Release(17);
    QVERIFY(other.Acquire(17));
    // A copy that stopped beating is taken over from the file; on the server
    // a lock lasts as long as its holder's connection, heartbeat or not.
    t.db.execBatch("UPDATE RecordLock SET Heartbeat = '2001-01-01 00:00:00' WHERE IncidenceNo = 18");
    if (OnTestServer()) {
        QVERIFY(!mine.Acquire(18, &holder));
        QCOMPARE(holder, QString("bob"));
        // On a server the old heartbeat changes nothing, so bob gives the lock up here, and both
        // branches go on with number 18 free for anne.
        other.Release(18);
    }
    QVERIFY(mine.Acquire(18));
    // Bob does not get his lock back by asking again: once it has been taken over, he is refused
    // like anyone else and is told the new holder.
    QVERIFY(!other.Acquire(18, &holder));
    QCOMPARE(holder, QString("anne"));
    mine.ReleaseAll();
    QVERIFY(other.Acquire(18));
    // A copy on this machine whose process has ended holds nothing, even
    // with a fresh heartbeat.
    Query dead(t.db, sql::InsertOrReplace("RecordLock", {"IncidenceNo", "Owner", "UserId", "Heartbeat"}, {"40", ":o", "'carl'", ":h"}));
    dead.bind(":o", QString("carl@%1:2147483000:abcd1234").arg(QHostInfo::localHostName().left(30)));
    // The heartbeat is the current time, so its age cannot be what frees the lock; the ended
    // process named in the owner text has to be.
    dead.bind(":h", QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm:ss"));
    dead.exec();
    QVERIFY(mine.Acquire(40));
}

void TestShellRules::backUpOpensAsDatabase()
{
    SKIP_ON_SERVER("the file's locks, permissions and back-up");
    TempDatabase t;
    t.db.execBatch("INSERT INTO Mederr (HospitalNo, PatientNo) VALUES (0, 'P-1'), (0, 'P-2')");
    QTemporaryDir target;
    const QString folder = target.filePath("Backup 2026");
    // The starting values differ from each other, so a back-up that never reports its progress
    // fails the two checks after it.
    int lastDone = -1, lastTotal = 0;
    BackUpDatabase(t.db, folder, [&](int done, int total) {
        lastDone = done;
        lastTotal = total;
        return true;
    });
    QVERIFY(lastTotal > 0);
    QCOMPARE(lastDone, lastTotal);
    // The source stays open and usable.
    QCOMPARE(scalar(t.db, "SELECT count(*) FROM Mederr").toInt(), 2);

    Database copy;
    copy.open(DatabaseFileIn(folder), TablePassword());
    QCOMPARE(scalar(copy, "SELECT group_concat(PatientNo) FROM (SELECT PatientNo FROM Mederr ORDER BY PatientNo)").toString(),
             QString("P-1,P-2"));
    QCOMPARE(ReadSchemaVersion(copy), 3.12);
    CheckEditionAndUpgrade(copy); // passes, and needs no step
    // The version row reads the same after the upgrade call, so a fresh copy is already at the
    // current schema.
    QCOMPARE(scalar(copy, "SELECT VerKeyword || VerValue FROM VersionInfo").toString(), QString("SA3.12"));
    QVERIFY(scalar(copy, "SELECT count(*) FROM sqlite_master WHERE type = 'index'").toInt() > 40);
    Database wrong;
    // The copy opened above with the table password; that another key fails shows that the back-up
    // is encrypted like its source.
    QVERIFY_THROWS_EXCEPTION(DbError, wrong.open(DatabaseFileIn(folder), "other-key"));
}

void TestShellRules::backUpRefusesOwnFolder()
{
    SKIP_ON_SERVER("the file's back-up");
    TempDatabase t;
    const QByteArray before = [&] {
        QFile f(t.path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    try {
        // The odd ending makes the path differ as text from the database's own folder, so the
        // refusal has to compare the folders and not their spelling.
        BackUpDatabase(t.db, t.dir.path() + "/./");
        QFAIL("must refuse");
    } catch (const AppError &e) {
        QVERIFY(e.message().contains("open database"));
    }
    QFile f(t.path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    // Creating a blank database follows the same rule: told which file is open, it refuses that
    // file's folder instead of replacing the file.
    QVERIFY_THROWS_EXCEPTION(AppError, CreateBlankDatabaseInFolder(t.dir.path(), t.path()));
}

void TestShellRules::blankDatabaseInFolder()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("New");
    // The folder does not exist yet and has to be made along with the database.
    CreateBlankDatabaseInFolder(folder);
    Database db;
    db.open(DatabaseFileIn(folder), TablePassword());
    // A blank database has no incidents but does have one user, without whom nobody could log on
    // to it.
    QCOMPARE(scalar(db, "SELECT count(*) FROM UserInfo").toInt(), 1);
    QCOMPARE(scalar(db, "SELECT count(*) FROM Mederr").toInt(), 0);
    QCOMPARE(scalar(db, "SELECT VerKeyword || VerValue FROM VersionInfo").toString(), QString("SA3.12"));
}

void TestShellRules::incidentListModel()
{
    TempDatabase t;
    t.db.execBatch("INSERT INTO Hospital (HospitalNo, Name) VALUES (4, 'Bay');");
    QStringList values;
    // Each value follows from the number i, so the checks below can be worked out by hand. The
    // patient is 1000 - i, which makes sorting by patient the reverse of sorting by number; every
    // third incident has a second product, and every seventh is incomplete.
    for (int i = 1; i <= 450; ++i)
        values << QString("(%1, 'P%2', '2024-03-%3', 'Drug%1', %4, %5, 0)")
                      .arg(i)
                      .arg(1000 - i)
                      .arg(1 + i % 28, 2, 10, QChar('0'))
                      .arg(i % 3 == 0 ? "'Zopiclone'" : "NULL")
                      .arg(i % 7 == 0 ? 1 : 0);
    // Incident 900 belongs to hospital 4 and must not be counted for a user of hospital 0, so the
    // list has 450 rows, not 451.
    t.db.execBatch("INSERT INTO Mederr (IncidenceNo, PatientNo, EventDate, GenericName1, GenericName2, Incomplete, "
                   "HospitalNo) VALUES " + values.join(',') + ";"
                   "INSERT INTO Mederr (IncidenceNo, PatientNo, HospitalNo) VALUES (900, 'Other hospital', 4);");
    TdmVELM dm(t.db);
    dm.SetCurrentUser("super", "Administrator", 0);
    dm.LoadHospitalLists();
    IncidentListModel model(dm);
    // The tester stays attached to the model and checks its signals and indexes through all the
    // refreshes below; a violation fails this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.Refresh();
    QCOMPARE(model.rowCount(), 450);
    QCOMPARE(model.columnCount(), 9); // the hospital column is left out
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("Incident\n#"));
    // A row deleted after the refresh, on a page not read yet, shows empty
    // values rather than failing. (On the server the list reads its pages
    // by position, so the rows after it move up until the next refresh and
    // the last row of the list stays blank.)
    if (!OnTestServer()) {
        t.db.execBatch("DELETE FROM Mederr WHERE IncidenceNo = " + QString::number(model.incidentAt(300)));
        QCOMPARE(model.data(model.index(300, 1)).toString(), QString());
        // The next row still shows the patient of its own incident, so the gap does not shift the
        // rows behind it.
        QCOMPARE(model.data(model.index(301, 1)).toString(), QString("P%1").arg(1000 - model.incidentAt(301)));
    } else {
        t.db.execBatch("DELETE FROM Mederr WHERE IncidenceNo = 2");
        QCOMPARE(model.data(model.index(449, 1)).toString(), QString());
        QCOMPARE(model.data(model.index(448, 1)).toString(), QString("P%1").arg(1000 - model.incidentAt(448)));
    }

    dm.SetSortClause("PatientNo", true);
    model.Refresh();
    // One less than before, because of the incident deleted above.
    QCOMPARE(model.rowCount(), 449);
    QCOMPARE(model.incidentAt(0), 450);     // P550 sorts first
    QCOMPARE(model.incidentAt(448), 1);
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString("P550"));
    // Incident 450 has the day 1 + 450 % 28 = 1 + 2, so the third of March.
    QCOMPARE(model.data(model.index(0, 2)).toString(), QString("03-Mar-2024"));
    QCOMPARE(model.data(model.index(0, 3)).toString(), QString("Drug450, Zopiclone"));
    // 449 is not divisible by three, so there is no second product and no comma after the first.
    QCOMPARE(model.data(model.index(1, 3)).toString(), QString("Drug449"));
    // A row beyond the first page is read on demand.
    const int row = model.rowOfIncident(7);
    QVERIFY(row > 200);
    // Incident 7 is incomplete because 7 % 7 is 0, so column 7 is checked. Column 6 is a field the
    // inserts left alone and must stay unchecked, which would show up two mixed-up columns.
    QCOMPARE(model.data(model.index(row, 7), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.data(model.index(row, 6), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    dm.SetActiveSearch(QuickSearchCondition("zopi"));
    model.Refresh();
    // The search ignores case, matches a part of the name and looks at the second product too: 450
    // / 3 = 150 incidents have Zopiclone there, and the deleted one was not among them.
    QCOMPARE(model.rowCount(), 150);

    model.setShowHospital(true);
    QCOMPARE(model.columnCount(), 10);
    QCOMPARE(model.data(model.index(0, 9)).toString(), QString("Enter Organization Name"));
}

void TestShellRules::productText_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("text");
    // An empty name between two others keeps its place, so the reader sees that the third product
    // is the third. Empty names at the end are dropped together with their commas.
    QTest::newRow("A, empty, C") << QStringList{"A", "", "C"} << "A, , C";
    QTest::newRow("A, B, empty") << QStringList{"A", "B", ""} << "A, B";
    QTest::newRow("A only") << QStringList{"A", "", ""} << "A";
    QTest::newRow("none") << QStringList{"", "", ""} << "";
}

void TestShellRules::productText()
{
    QFETCH(QStringList, names);
    QFETCH(QString, text);
    QCOMPARE(ProductText(names[0], names[1], names[2]), text);
}

QTEST_GUILESS_MAIN(TestShellRules)
#include "tst_shell_rules.moc"
