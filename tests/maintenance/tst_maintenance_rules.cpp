// Reference-data maintenance without windows: the shared editing rules
// (enabling by state, discard question, refusals, lost database), then each
// dialog's own checks and messages, the user accounts' protection and
// passwords, the hospital save with its single-hospital rule, and the pick
// lists.

#include "TestSupport.h"

#include "app/core/Logon.h"
#include "data/DVELM.h"
#include "data/Passwords.h"
#include "data/Secrets.h"
#include "data/sharedConst.h"
#include "maintenance/core/HospitalRules.h"
#include "maintenance/core/ReferenceLists.h"

#include <QFile>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {
// Logs on at Administrator level under the name of the first account, which the account tests
// below find to be the database's one SuperUser. Tests that delete accounts and must not meet the
// own-account rule use another name.
struct Fixture : DataModuleFixture {
    Fixture() : DataModuleFixture("Administrator", {}, QString::fromLatin1(kFirstUserId)) {}
    RecordingMessages messages;
};

void fill(Dataset &ds, const QVariantMap &values)
{
    // A QVariantMap is walked in key order, not in the order written at the call, so a test cannot
    // use this to check the effect of filling boxes in a certain order. The dataset must already
    // be in edit or insert.
    for (auto it = values.begin(); it != values.end(); ++it)
        ds.setValue(it.key(), it.value());
}

// Every row of a table, in the engine's order, as text.
QString dump(Database &db, const QString &table)
{
    // Turns a table into one text that can be compared before and after an action. Columns are
    // joined with commas and rows with semicolons, so a unit row reads "ICU,Critical Care,0".
    // Nulls become "-", which keeps them apart from empty texts.
    Query q(db, "SELECT * FROM " + table + " ORDER BY rowid");
    QStringList rows;
    while (q.next()) {
        QStringList cols;
        for (int i = 0; i < q.columnCount(); ++i)
            cols << (q.isNull(i) ? QStringLiteral("-") : q.text(i));
        rows << cols.join(',');
    }
    return rows.join(';');
}

// A second copy of the program on the fixture's database.
Database &opened(Database &db, const TempDatabase &t)
{
    // Opens the database and hands the same reference back, so that OtherCopy can do this inside
    // its initializer list, before the data module is built on it.
    t.openAnother(db);
    return db;
}

// Plays a second running copy with its own connection and data module. Its datasets are separate
// from the fixture's, so what one copy writes is not seen by the other until it reads again.
struct OtherCopy {
    explicit OtherCopy(const TempDatabase &t, const QString &user = QString::fromLatin1(kFirstUserId))
        : dm(opened(db, t))
    {
        dm.SetCurrentUser(user, "Administrator", 0);
    }
    // Declared before `dm` because members are built in this order and destroyed in reverse: the
    // data module needs a database that is open, and one that outlives it.
    Database db;
    TdmVELM dm;
};

// Answers questions as the recording handler does, but first lets something
// happen while the question is open (another copy acting meanwhile).
struct MessagesWithInterlude : RecordingMessages {
    int show(const MessageRequest &r) override
    {
        if (interlude) {
            // Taken out and cleared before it runs, because the interlude may ask a question
            // itself and so come back into show(). Left in place it would start itself again
            // without end.
            const auto run = std::move(interlude);
            interlude = nullptr;
            run();
        }
        // The outer question is recorded and answered after the interlude has finished, so
        // questions asked inside come first in the list of messages and take the first answers.
        return RecordingMessages::show(r);
    }
    std::function<void()> interlude;
};
} // namespace

// These tests drive MaintenanceEditor and HospitalEditor directly, without dialogs. A slot with a
// matching _data slot runs once per row and builds a new fixture each time, so rows share no
// database. The application-closing flag is outside the fixture, and a test that changes it must
// put it back.
class TestMaintenanceRules : public QObject {
    Q_OBJECT
private slots:
    // The shared editing rules.
    void buttonsFollowTheRowState();
    void discardQuestionOnClose_data();
    void discardQuestionOnClose();
    void failedCheckKeepsTheRowInEdit();
    void lostDatabaseEndsTheSaveWithoutWriting();

    // Each dialog's checks and refusals.
    void saveChecksInOrder_data();
    void saveChecksInOrder();
    void duplicatesInAnotherCaseAreRefused_data();
    void duplicatesInAnotherCaseAreRefused();
    void reporterAndUnitBelongToTheOrganisation();
    void rowChangedInAnotherCopyIsNotWritten_data();
    void rowChangedInAnotherCopyIsNotWritten();
    void namesRefuseControlAndDirectionCharacters_data();
    void namesRefuseControlAndDirectionCharacters();

    // User accounts.
    void lastSuperUserIsProtected();
    void savedPasswordLogsOnInAnyCase();
    void ownAccountSetsTheCurrentHospital();
    void ownAccountIsNotDeleted_data();
    void ownAccountIsNotDeleted();
    void lastSuperUserKeptAcrossCopies_data();
    void lastSuperUserKeptAcrossCopies();
    void accountNamesIgnoreCaseAsTheLogonDoes_data();
    void accountNamesIgnoreCaseAsTheLogonDoes();

    // Hospital and connection settings.
    void firstHospitalIsRenumberedZero();
    void singleHospitalRuleKeepsTheSavedHospital();
    void singleHospitalRuleWaitsForOtherHospitalsIncidents();
    void refusedHospitalWritesNothing_data();
    void refusedHospitalWritesNothing();
    void undoRestoresTheConnectionSettings();
    void proxyBoxesOnlyForManual_data();
    void proxyBoxesOnlyForManual();

    // Pick lists.
    void lookupShowsOnlyItsList_data();
    void lookupShowsOnlyItsList();
    void lookupValueIsStoredForTheIncidentForm();
};

// ---- Shared rules ----

void TestMaintenanceRules::buttonsFollowTheRowState()
{
    Fixture f;
    MaintenanceEditor ed(f.dm.tbReporter, ReporterDescription(f.dm));
    int notified = 0;
    ed.stateChanged = [&] { ++notified; };

    // An empty table: only Insert.
    QCOMPARE(f.dm.tbReporter.recordCount(), 0);
    QVERIFY(ed.canInsert());
    QVERIFY(!ed.canEdit());
    QVERIFY(!ed.canDelete());
    QVERIFY(!ed.canSave());
    QVERIFY(!ed.editAreaEnabled());

    ed.Insert();
    // Browsing and editing exclude each other: while the new row is open, Save and Undo are
    // offered and Insert, Edit, Delete and moving are not. After the save it is the other way
    // round.
    QVERIFY(ed.editing() && ed.editAreaEnabled() && ed.canSave() && ed.canUndo());
    QVERIFY(!ed.canInsert() && !ed.canEdit() && !ed.canDelete() && !ed.canMove());
    fill(f.dm.tbReporter, {{"Name", "Ada Lee"}, {"Title", "RN"}, {"Site", "4 West"}});
    QVERIFY(ed.Save());
    QVERIFY(!ed.editing() && !ed.editAreaEnabled() && !ed.canSave());
    QVERIFY(ed.canEdit() && ed.canDelete() && ed.canInsert());
    // A lower limit, as an editor may announce its state more often than needed; the insert and
    // the save must each have been announced.
    QVERIFY(notified >= 2);

    ed.Edit();
    f.dm.tbReporter.setValue("Title", "RPh");
    ed.Undo();
    QVERIFY(!ed.editing());
    // Undo drops the typed "RPh" and shows the stored "RN" again, without asking.
    QCOMPARE(f.dm.tbReporter.text("Title"), QStringLiteral("RN"));

    // Delete asks; No keeps the row.
    f.messages.answers = {MsgNo};
    // Refusing the question makes Delete() return false, so the result tells whether the row is
    // gone, not whether the button worked.
    QVERIFY(!ed.Delete());
    QCOMPARE(f.count("SELECT count(*) FROM Reporter"), 1);
    f.messages.answers = {MsgYes};
    QVERIFY(ed.Delete());
    QCOMPARE(f.count("SELECT count(*) FROM Reporter"), 0);
    QVERIFY(!ed.canDelete() && !ed.canEdit());
}

void TestMaintenanceRules::discardQuestionOnClose_data()
{
    QTest::addColumn<bool>("lookup");        // the pick-list dialog never asks
    QTest::addColumn<int>("how");            // MaintenanceEditor::CloseBy
    QTest::addColumn<bool>("programClosing"); // the inactivity close
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closes");

    // The enum values travel as int, so that the test table needs no registration of the enum with
    // Qt's type system.
    const int esc = int(MaintenanceEditor::CloseBy::EscapeOrCloseBox);
    const int button = int(MaintenanceEditor::CloseBy::CloseButton);
    QTest::newRow("escape, No keeps the edit") << false << esc << false << int(MsgNo) << true << false;
    QTest::newRow("escape, Yes drops it") << false << esc << false << int(MsgYes) << true << true;
    // The prepared answer is No although the dialog closes: had a question been asked, No would
    // have kept it open. The row therefore shows that the Close button really skips it.
    QTest::newRow("Close button drops without asking") << false << button << false << int(MsgNo) << false << true;
    // The same trick with the program closing: the answer No would block the close if the question
    // were still put.
    QTest::newRow("inactivity drops without asking") << false << esc << true << int(MsgNo) << false << true;
    // The pick lists ask as the other dialogs do (Escape closes them too).
    QTest::newRow("pick list, No keeps the edit") << true << esc << false << int(MsgNo) << true << false;
}

void TestMaintenanceRules::discardQuestionOnClose()
{
    QFETCH(bool, lookup);
    QFETCH(int, how);
    QFETCH(bool, programClosing);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closes);

    Fixture f;
    Dataset lookups(f.t.db, "LookupTable");
    // The same steps run on either table. The two differ in the description and in the field typed
    // into, "TheValue" or "Name".
    MaintenanceEditor ed(lookup ? lookups : f.dm.tbReporter,
                         lookup ? LookupDescription(LookupListNo(2)) : ReporterDescription(f.dm));
    ed.Insert();
    ed.dataset().setValue(lookup ? "TheValue" : "Name", "Typed");
    f.messages.answers = {answer};
    SetApplicationClosing(programClosing);
    const bool closed = ed.MayClose(MaintenanceEditor::CloseBy(how));
    // Put back before the first check, because a failing QCOMPARE leaves the function at once and
    // the flag would stay set for the tests that follow.
    SetApplicationClosing(false);

    QCOMPARE(closed, closes);
    QCOMPARE(f.messages.shown.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(f.messages.shown.first().text, QStringLiteral("Record Not Saved.\rDiscard changes?"));
        // No is the default button, so pressing Enter without reading keeps the edit.
        QCOMPARE(f.messages.shown.first().defaultButton, int(MsgNo));
    }
    // Kept open means kept exactly: still inserting, with the typed value.
    QCOMPARE(ed.editing(), !closes);
    if (!closes)
        QCOMPARE(ed.dataset().text(lookup ? "TheValue" : "Name"), QStringLiteral("Typed"));
}

void TestMaintenanceRules::failedCheckKeepsTheRowInEdit()
{
    Fixture f;
    MaintenanceEditor ed(f.dm.tbReporter, ReporterDescription(f.dm));
    ed.Insert();
    // Name and Site are given and Title is missing, so the check that fails is neither the first
    // nor the last of the three.
    fill(f.dm.tbReporter, {{"Name", "Ada Lee"}, {"Site", "4 West"}});
    QVERIFY(!ed.Save());
    QCOMPARE(f.messages.texts(), QStringList{"Enter a Title for the Reporter"});
    // A refused check leaves the row open with what was typed. The missing title can be added and
    // the same insert saved, without starting over.
    QVERIFY(ed.editing());
    QCOMPARE(f.dm.tbReporter.text("Name"), QStringLiteral("Ada Lee"));
    // Retried after the fix, it is written.
    f.dm.tbReporter.setValue("Title", "RN");
    QVERIFY(ed.Save());
    QCOMPARE(f.count("SELECT count(*) FROM Reporter WHERE Title = 'RN'"), 1);
}

void TestMaintenanceRules::lostDatabaseEndsTheSaveWithoutWriting()
{
    // The test takes the database file away by renaming it, which has no counterpart when the data
    // is on a server.
    SKIP_ON_SERVER("a database file taken away");
    Fixture f;
    MaintenanceEditor ed(f.dm.tbNursingUnitMap, NurseDescription(f.dm));
    ed.Insert();
    fill(f.dm.tbNursingUnitMap, {{"NursingUnit", "5 North"}, {"NursingUnitType", "Medical"}});
    const QString path = f.t.path();
    QVERIFY(QFile::rename(path, path + ".gone"));
    QVERIFY(!ed.Save());
    // Losing the database is treated as the end of the program: the failed save shows one message
    // and sets the closing flag, so that closing asks nothing further.
    QVERIFY(ApplicationClosing());
    // The flag is cleared here at once, before the checks that could leave the function early.
    SetApplicationClosing(false);
    QCOMPARE(f.messages.texts(), QStringList{QString::fromLatin1(kLostConnectionText)});
    // The file goes back under its own name before the count, which reads it to show that the unit
    // was not written.
    QVERIFY(QFile::rename(path + ".gone", path));
    QCOMPARE(f.count("SELECT count(*) FROM NursingUnitMap"), 0);
}

// ---- Each dialog's checks ----

void TestMaintenanceRules::saveChecksInOrder_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message"); // empty: saved

    const QVariantMap reporter{{"Name", "Ada Lee"}, {"Title", "RN"}, {"Site", "4 West"}};
    // Takes the map by value and returns a changed copy, so the base row stays valid for the next
    // line. Without a third argument the field becomes null; it can also be given a value, such as
    // three blanks or a role that cannot be chosen.
    auto without = [](QVariantMap m, const QString &k, const QVariant &v = QVariant()) {
        m[k] = v;
        return m;
    };
    QTest::newRow("reporter saved") << "reporter" << reporter << "" << "";
    QTest::newRow("reporter without name") << "reporter" << without(reporter, "Name") << "" << "Enter a Name for the Reporter";
    QTest::newRow("reporter name of blanks") << "reporter" << without(reporter, "Name", "   ") << ""
                                             << "Enter a Name for the Reporter";
    QTest::newRow("reporter without title") << "reporter" << without(reporter, "Title") << ""
                                            << "Enter a Title for the Reporter";
    QTest::newRow("reporter without site") << "reporter" << without(reporter, "Site") << "" << "Enter a Site for the Reporter";
    // With all fields missing there is still one message, the one for the name. The checks run in
    // a fixed order and stop at the first that fails.
    QTest::newRow("reporter without anything: name first")
        << "reporter" << QVariantMap{} << "" << "Enter a Name for the Reporter";

    const QVariantMap unit{{"NursingUnit", "5 North"}, {"NursingUnitType", "Medical"}};
    QTest::newRow("unit saved") << "nurse" << unit << "" << "";
    QTest::newRow("unit without name") << "nurse" << without(unit, "NursingUnit") << "" << "Enter a Unit for the Nursing Unit";
    QTest::newRow("unit without type") << "nurse" << without(unit, "NursingUnitType") << ""
                                       << "Select a Type for the Nursing Unit";

    const QVariantMap user{{"UserID", "jdoe"}, {"Security", "Reviewer"}};
    QTest::newRow("user saved") << "user" << user << "secret" << "";
    QTest::newRow("user without name") << "user" << without(user, "UserID") << "secret" << "Enter a Name for the User";
    QTest::newRow("user without role") << "user" << without(user, "Security") << "secret" << "Select a Role for the User";
    // A role box does not offer SuperUser, so a new account carrying that value counts as having
    // no role chosen.
    QTest::newRow("user stored as SuperUser shows no role")
        << "user" << without(user, "Security", "SuperUser") << "secret" << "Select a Role for the User";
    QTest::newRow("user without password") << "user" << user << "" << "Enter a Password for the User";
    // A password of blanks is treated like an empty one, as names of blanks are.
    QTest::newRow("user password of blanks") << "user" << user << "   " << "Enter a Password for the User";

    QTest::newRow("lookup saved") << "lookup" << QVariantMap{{"TheValue", "Sepsis"}} << "" << "";
    QTest::newRow("lookup empty value") << "lookup" << QVariantMap{{"TheValue", " "}} << "" << "Enter a Value";
}

void TestMaintenanceRules::saveChecksInOrder()
{
    QFETCH(QString, dialog);
    QFETCH(QVariantMap, values);
    QFETCH(QString, password);
    QFETCH(QString, message);

    Fixture f;
    Dataset lookups(f.t.db, "LookupTable");
    Dataset *ds = nullptr;
    MaintenanceDescription d;
    if (dialog == "reporter") {
        ds = &f.dm.tbReporter;
        d = ReporterDescription(f.dm);
    } else if (dialog == "nurse") {
        ds = &f.dm.tbNursingUnitMap;
        d = NurseDescription(f.dm);
    } else if (dialog == "user") {
        ds = &f.dm.tbUserInfo;
        // The description keeps a function that is asked for the password when saving, in place of
        // a field of the row. Capturing by reference works because `password` lives until the end
        // of the test.
        d = UserDescription(f.dm, [&] { return password; });
    } else {
        // The pick lists share one table, so the view is narrowed to list 2 before rows are
        // counted or added.
        FilterLookupView(lookups, LookupListNo(2));
        ds = &lookups;
        d = LookupDescription(LookupListNo(2));
    }
    MaintenanceEditor ed(*ds, d);
    const int before = ds->recordCount();
    ed.Insert();
    fill(*ds, values);
    const bool saved = ed.Save();
    QCOMPARE(saved, message.isEmpty());
    QCOMPARE(f.messages.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    // Saved and still editing are opposites here: a refused row stays open and a written one does
    // not.
    QCOMPARE(ed.editing(), !saved);
    ds->refresh();
    // Compared with the count at the start, since the user table already holds an account: one row
    // more after a save, the same number after a refusal.
    QCOMPARE(ds->recordCount(), before + (saved ? 1 : 0));
}

void TestMaintenanceRules::duplicatesInAnotherCaseAreRefused_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("message");
    const QString org = QString::fromLatin1(kOrganizationPlaceholder);
    // The message repeats the name as typed the second time, ADA, not the stored spelling "ada".
    QTest::newRow("user") << "user" << "Already have a user named ADA in " + org;
    QTest::newRow("reporter") << "reporter" << "Already have the reporter ADA in " + org;
    QTest::newRow("nursing unit") << "nurse" << "Already have the ADA nursing unit in " + org;
    QTest::newRow("diagnosis") << "lookup" << "Already have the Value ADA";
}

void TestMaintenanceRules::duplicatesInAnotherCaseAreRefused()
{
    QFETCH(QString, dialog);
    QFETCH(QString, message);

    Fixture f;
    Dataset lookups(f.t.db, "LookupTable");
    Dataset *ds = nullptr;
    MaintenanceDescription d;
    QVariantMap first, second;
    if (dialog == "user") {
        ds = &f.dm.tbUserInfo;
        d = UserDescription(f.dm, [] { return QStringLiteral("pw"); });
        // The two rows differ in every field but the name, which differs in case alone. A check
        // that compared whole rows or exact spelling would let the second one in.
        first = {{"UserID", "ada"}, {"Security", "Regular"}};
        second = {{"UserID", "ADA"}, {"Security", "Reviewer"}};
    } else if (dialog == "reporter") {
        ds = &f.dm.tbReporter;
        d = ReporterDescription(f.dm);
        first = {{"Name", "ada"}, {"Title", "RN"}, {"Site", "A"}};
        second = {{"Name", "ADA"}, {"Title", "RPh"}, {"Site", "B"}};
    } else if (dialog == "nurse") {
        ds = &f.dm.tbNursingUnitMap;
        d = NurseDescription(f.dm);
        first = {{"NursingUnit", "ada"}, {"NursingUnitType", "ER"}};
        second = {{"NursingUnit", "ADA"}, {"NursingUnitType", "OR"}};
    } else {
        FilterLookupView(lookups, LookupListNo(2));
        ds = &lookups;
        d = LookupDescription(LookupListNo(2));
        first = {{"TheValue", "ada"}};
        second = {{"TheValue", "ADA"}};
    }
    MaintenanceEditor ed(*ds, d);
    ed.Insert();
    fill(*ds, first);
    QVERIFY(ed.Save());
    // Taken after the first row is saved, so the final comparison shows that the second added
    // nothing.
    const int rows = ds->recordCount();
    ed.Insert();
    fill(*ds, second);
    QVERIFY(!ed.Save());
    QCOMPARE(f.messages.texts(), QStringList{message});
    // The insert is cancelled; nothing half-written.
    QVERIFY(!ed.editing());
    ds->refresh();
    QCOMPARE(ds->recordCount(), rows);
}

void TestMaintenanceRules::reporterAndUnitBelongToTheOrganisation()
{
    Fixture f;
    // Both rows carry hospital number 7, for which no hospital is stored here. The tests type into
    // another field, so a change of that number can only come from the save.
    f.t.db.execBatch("INSERT INTO Reporter (Name, Title, Site, HospitalNo) VALUES ('Ada', 'RN', 'A', 7);"
                     "INSERT INTO NursingUnitMap (NursingUnit, NursingUnitType, HospitalNo) VALUES ('ICU', 'ER', 7);");
    f.dm.tbReporter.refresh();
    f.dm.tbNursingUnitMap.refresh();
    {
        MaintenanceEditor ed(f.dm.tbReporter, ReporterDescription(f.dm));
        ed.Edit();
        f.dm.tbReporter.setValue("Site", "B");
        QVERIFY(ed.Save());
    }
    {
        MaintenanceEditor ed(f.dm.tbNursingUnitMap, NurseDescription(f.dm));
        ed.Edit();
        f.dm.tbNursingUnitMap.setValue("NursingUnitType", "Critical Care");
        QVERIFY(ed.Save());
    }
    // The file keeps one hospital, the organisation; a database server
    // keeps several, and an edited row stays with its own.
    const int hospital = f.t.db.isServer() ? 7 : 0;
    QCOMPARE(f.count("SELECT HospitalNo FROM Reporter"), hospital);
    QCOMPARE(f.count("SELECT HospitalNo FROM NursingUnitMap"), hospital);
}

void TestMaintenanceRules::rowChangedInAnotherCopyIsNotWritten_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("operation"); // save (an edit was open) or delete (confirmed)
    QTest::addColumn<QString>("meanwhile"); // what the other copy did
    // The row this copy works on, what it types, and the other copy's acts.
    const QList<QStringList> dialogs{
        {"user", "DELETE FROM UserInfo WHERE UserID = 'zed'",
         "UPDATE UserInfo SET Security = 'Reviewer' WHERE UserID = 'zed'",
         "DELETE FROM UserInfo WHERE UserID = 'zed'; "
         "INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES ('newbie', 'h', 'Regular', 0)"},
        {"reporter", "DELETE FROM Reporter WHERE Name = 'Ada'", "UPDATE Reporter SET Site = 'W5' WHERE Name = 'Ada'",
         "DELETE FROM Reporter WHERE Name = 'Ada'; INSERT INTO Reporter (Name, Title, Site, HospitalNo) VALUES ('Bob', 'MD', 'W1', 0)"},
        {"nurse", "DELETE FROM NursingUnitMap WHERE NursingUnit = '4 West'",
         "UPDATE NursingUnitMap SET NursingUnit = '4 WEST' WHERE NursingUnit = '4 West'",
         "DELETE FROM NursingUnitMap WHERE NursingUnit = '4 West'; INSERT INTO NursingUnitMap VALUES ('ICU', 'Critical Care', 0)"},
        {"lookup", "DELETE FROM LookupTable WHERE TheValue = 'Zoster'",
         "UPDATE LookupTable SET TheValue = 'zoster' WHERE TheValue = 'Zoster'",
         "DELETE FROM LookupTable WHERE TheValue = 'Zoster'; INSERT INTO LookupTable VALUES ('Mederr', 'Diagnosis', 'Asthma')"},
        {"hospital", "DELETE FROM Hospital", "UPDATE Hospital SET Phone = '555-0100'",
         "DELETE FROM Hospital; INSERT INTO Hospital (HospitalNo, Name, BedSize, HospitalType, Province) "
         "VALUES (0, 'St. Mary', '1-50', 'Home', 'QC')"},
        {"proxy", "DELETE FROM ProxyInfo", "UPDATE ProxyInfo SET ProxyPort = '3128'",
         "DELETE FROM ProxyInfo; INSERT INTO ProxyInfo VALUES (2, '', '')"},
    };
    // Same order as the three scripts in each list above: d[0] is the dialog and d[a + 1] the
    // script for acts[a]. The third act matters because another row now stands where the old one
    // did, and a save that went by position would overwrite it.
    const QStringList acts{"deleted", "changed", "deleted, its place taken"};
    for (const QStringList &d : dialogs)
        for (const char *op : {"save", "delete"}) {
            if (QString(op) == "delete" && (d[0] == "hospital" || d[0] == "proxy"))
                continue; // the hospital dialog deletes nothing
            // The changes made to the nursing unit and the pick-list entry alter nothing but case
            // ("4 West" to "4 WEST", "Zoster" to "zoster"). A comparison that ignored case would
            // miss them and write over the other copy's row.
            for (int a = 0; a < acts.size(); ++a)
                QTest::newRow(qPrintable(QString("%1, %2, %3").arg(d[0], op, acts[a]))) << d[0] << QString(op) << d[a + 1];
        }
}

void TestMaintenanceRules::rowChangedInAnotherCopyIsNotWritten()
{
    QFETCH(QString, dialog);
    QFETCH(QString, operation);
    QFETCH(QString, meanwhile);
    Fixture f;
    // One row for each dialog, written past the datasets; the refreshes below make this copy read
    // them before it opens an edit.
    f.t.db.execBatch("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES ('zed', 'h', 'Regular', 0);"
                     "INSERT INTO Reporter (Name, Title, Site, HospitalNo) VALUES ('Ada', 'RN', 'W4', 0);"
                     "INSERT INTO NursingUnitMap VALUES ('4 West', 'Medical', 0);"
                     "INSERT INTO LookupTable VALUES ('Mederr', 'Diagnosis', 'Zoster');"
                     "INSERT INTO Hospital (HospitalNo, Name, BedSize, HospitalType, Province) VALUES (0, 'General', '1-50', 'Home', 'ON');");
    // The other copy starts first (its start protects the passwords stored in clear).
    OtherCopy other(f.t);
    f.dm.tbUserInfo.refresh();
    f.dm.tbReporter.refresh();
    f.dm.tbNursingUnitMap.refresh();
    f.dm.tbProxy.refresh();
    f.dm.LoadHospitalLists();
    Dataset lookups(f.t.db, "LookupTable");
    // Narrowed to the diagnoses, the list that the scripts of the "lookup" rows change.
    FilterLookupView(lookups, LookupListNo(2));

    // One of these two owns the editor under test and stays alive to the end; `ed` merely points
    // into it. The hospital editor serves both the hospital and the proxy rows, so `ds` picks
    // which of its two datasets is typed into.
    std::unique_ptr<MaintenanceEditor> own;
    std::unique_ptr<HospitalEditor> hospital;
    MaintenanceEditor *ed = nullptr;
    Dataset *ds = nullptr; // the row this copy types into
    QString table, rowName, typedField;
    QVariant typed;
    if (dialog == "user") {
        own = std::make_unique<MaintenanceEditor>(f.dm.tbUserInfo, UserDescription(f.dm, [] { return QStringLiteral("new pw"); }));
        ds = &f.dm.tbUserInfo;
        QVERIFY(ds->locate("UserID", "zed"));
        table = "UserInfo", rowName = "user account", typedField = "Security", typed = "Administrator";
    } else if (dialog == "reporter") {
        own = std::make_unique<MaintenanceEditor>(f.dm.tbReporter, ReporterDescription(f.dm));
        ds = &f.dm.tbReporter;
        QVERIFY(ds->locate("Name", "Ada"));
        table = "Reporter", rowName = "reporter", typedField = "Title", typed = "RPh";
    } else if (dialog == "nurse") {
        own = std::make_unique<MaintenanceEditor>(f.dm.tbNursingUnitMap, NurseDescription(f.dm));
        ds = &f.dm.tbNursingUnitMap;
        QVERIFY(ds->locate("NursingUnit", "4 West"));
        table = "NursingUnitMap", rowName = "nursing unit", typedField = "NursingUnitType", typed = "ER";
    } else if (dialog == "lookup") {
        own = std::make_unique<MaintenanceEditor>(lookups, LookupDescription(LookupListNo(2)));
        ds = &lookups;
        QVERIFY(ds->locate("TheValue", "Zoster"));
        table = "LookupTable", rowName = "entry", typedField = "TheValue", typed = "Zoster B";
    } else {
        hospital = std::make_unique<HospitalEditor>(f.dm);
        table = dialog == "hospital" ? "Hospital" : "ProxyInfo";
        rowName = "hospital information";
        ds = dialog == "hospital" ? &f.dm.tbHospital : &f.dm.tbProxy;
        typedField = dialog == "hospital" ? "Phone" : "ProxyServer";
        typed = "typed.here";
    }
    ed = own ? own.get() : &hospital->editor();
    // Kept to show later that the other copy's script really changed something.
    const QString rowsBefore = dump(f.t.db, table);

    if (operation == "save") {
        ed->Edit();
        QVERIFY(ed->editing());
        ds->setValue(typedField, typed);
        // The hospital editor offers Save only after a change has been noted, so the value set
        // from code is announced as a typed one would be.
        ed->noteChange();
        // Runs after Edit(), so this copy holds the row as it was before. With the two steps
        // swapped there would be nothing outdated to detect.
        other.db.execBatch(meanwhile);
        const QString theirs = dump(f.t.db, table);
        // Guards the test itself: a script that matched no row would leave nothing to detect.
        QVERIFY(theirs != rowsBefore);
        QVERIFY(!ed->Save());
        QCOMPARE(f.messages.texts(), QStringList{RowChangedMessage(rowName, RowChangedError::Operation::Save)});
        QVERIFY(f.messages.texts().first().contains("was changed or deleted in another copy of Tolvane"));
        // Nothing written; the edit and what was typed are kept.
        QCOMPARE(dump(f.t.db, table), theirs);
        // The refusal keeps the edit open and Save enabled, so the user can copy out what was
        // typed before choosing Undo.
        QVERIFY(ed->editing() && ed->canSave());
        QCOMPARE(ds->value(typedField), typed);
        // Undo shows what is stored now.
        ed->Undo();
        QVERIFY(!ed->editing());
        // The filtered pick list holds the diagnoses alone, so the table is counted with the same
        // condition; the other datasets are compared with the whole table.
        QCOMPARE(ds->recordCount(), f.count("SELECT count(*) FROM " + table + (dialog == "lookup" ? " WHERE FieldName = 'Diagnosis'" : "")));
        QCOMPARE(dump(f.t.db, table), theirs);
    } else {
        other.db.execBatch(meanwhile);
        const QString theirs = dump(f.t.db, table);
        f.messages.answers = {MsgYes};
        QVERIFY(!ed->Delete());
        // The last message, because the delete question comes before it. The check is made after
        // the answer, when the row is about to go.
        QCOMPARE(f.messages.texts().last(), RowChangedMessage(rowName, RowChangedError::Operation::Delete));
        QCOMPARE(dump(f.t.db, table), theirs);
        // The list shows what is stored now.
        QCOMPARE(ds->recordCount(), f.count("SELECT count(*) FROM " + table + (dialog == "lookup" ? " WHERE FieldName = 'Diagnosis'" : "")));
    }
}

void TestMaintenanceRules::namesRefuseControlAndDirectionCharacters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("named"); // how the message names the character; empty: accepted
    // Puts the character in the middle, "An" + c + "na", so that trimming blanks at the ends
    // cannot remove a Tab or a line feed before it is checked.
    auto with = [](char32_t c) { return QString("An") + QString::fromUcs4(&c, 1) + QString("na"); };
    QTest::newRow("tab") << with(0x09) << "a Tab";
    QTest::newRow("bell") << with(0x07) << "a control character (U+0007)";
    QTest::newRow("escape") << with(0x1B) << "an Escape character (U+001B)";
    QTest::newRow("line feed") << with(0x0A) << "a line break";
    QTest::newRow("delete") << with(0x7F) << "a control character (U+007F)";
    QTest::newRow("next line") << with(0x85) << "a control character (U+0085)";
    // U+2028 is not a control character but breaks a line, and is described with the same words as
    // the line feed.
    QTest::newRow("line separator") << with(0x2028) << "a line break";
    QTest::newRow("right-to-left override") << with(0x202E) << "a text-direction mark (U+202E)";
    QTest::newRow("right-to-left mark") << with(0x200F) << "a text-direction mark (U+200F)";
    QTest::newRow("left-to-right mark") << with(0x200E) << "a text-direction mark (U+200E)";
    QTest::newRow("first-strong isolate") << with(0x2068) << "a text-direction mark (U+2068)";
    QTest::newRow("arabic letter mark") << with(0x061C) << "a text-direction mark (U+061C)";
    // Letters of any script are names.
    QTest::newRow("accented") << QString("Émile Çelik") << QString();
    QTest::newRow("right-to-left letters") << QString("سارة") << QString();
    // U+200C is an ordinary part of Persian spelling and is accepted, although its neighbours
    // U+200E and U+200F are refused. The rule cannot be a plain range over these codes.
    QTest::newRow("non-joiner in Persian") << QString("می\u200Cخواهم") << QString();
}

void TestMaintenanceRules::namesRefuseControlAndDirectionCharacters()
{
    QFETCH(QString, name);
    QFETCH(QString, named);
    // All four dialogs share the rule, so each row of the table is tried on each of them, with a
    // fresh fixture so that messages and rows do not add up.
    for (const QString dialog : {"user", "reporter", "nurse", "lookup"}) {
        Fixture f;
        Dataset lookups(f.t.db, "LookupTable");
        FilterLookupView(lookups, LookupListNo(3));
        std::unique_ptr<MaintenanceEditor> ed;
        QString table, field, caption;
        QVariantMap rest;
        if (dialog == "user") {
            ed = std::make_unique<MaintenanceEditor>(f.dm.tbUserInfo, UserDescription(f.dm, [] { return QStringLiteral("pw"); }));
            // The caption is the word the message starts with: the same fault reads "Name contains
            // a Tab" here and "Unit contains a Tab" for a nursing unit.
            table = "UserInfo", field = "UserID", caption = "Name", rest = {{"Security", "Regular"}};
        } else if (dialog == "reporter") {
            ed = std::make_unique<MaintenanceEditor>(f.dm.tbReporter, ReporterDescription(f.dm));
            table = "Reporter", field = "Name", caption = "Name", rest = {{"Title", "RN"}, {"Site", "W4"}};
        } else if (dialog == "nurse") {
            ed = std::make_unique<MaintenanceEditor>(f.dm.tbNursingUnitMap, NurseDescription(f.dm));
            table = "NursingUnitMap", field = "NursingUnit", caption = "Unit", rest = {{"NursingUnitType", "ER"}};
        } else {
            ed = std::make_unique<MaintenanceEditor>(lookups, LookupDescription(LookupListNo(3)));
            table = "LookupTable", field = "TheValue", caption = "Intervention";
        }
        const int rows = f.count("SELECT count(*) FROM " + table);
        ed->Insert();
        fill(ed->dataset(), rest);
        // No name in the table reaches 20 characters, so nothing is cut and the comparison with
        // the full name further down holds.
        ed->dataset().setValue(field, name.left(20));
        const bool saved = ed->Save();
        // The dialog's name goes into the failure text, because the test row alone does not tell
        // which round of the loop failed.
        QVERIFY2(saved == named.isEmpty(), qPrintable(dialog + ": " + f.messages.texts().join('|')));
        if (named.isEmpty()) {
            QVERIFY(f.messages.shown.isEmpty());
            QCOMPARE(f.count("SELECT count(*) FROM " + table), rows + 1);
            continue;
        }
        QCOMPARE(f.messages.texts(),
                 QStringList{caption + " contains " + named +
                             ". Names may not contain control characters (such as Tab or Escape) or marks that change "
                             "the direction of text; please remove it."});
        QCOMPARE(f.count("SELECT count(*) FROM " + table), rows);
        // The typed name stays for correcting.
        QVERIFY(ed->editing());
        // Compared with the full typed name including the refused character: it is reported, not
        // silently taken out.
        QCOMPARE(ed->dataset().text(field), name);
    }
}

// ---- User accounts ----

void TestMaintenanceRules::lastSuperUserIsProtected()
{
    Fixture f;
    Dataset &users = f.dm.tbUserInfo;
    MaintenanceEditor ed(users, UserDescription(f.dm, [] { return QStringLiteral("pw"); }));
    QVERIFY(users.locate("Security", "SuperUser"));
    // With one SuperUser left the account can be neither deleted nor given another role, as either
    // would leave no one at that level.
    QVERIFY(!ed.canDelete());
    // Its role cannot be changed, but it can be saved with a new password
    // and stays SuperUser.
    ed.Edit();
    QVERIFY(ed.boxEnabled("edtUserID"));
    QVERIFY(!ed.boxEnabled("cboSecurity"));
    // Saved without touching the row: the password still comes from the function given to the
    // description and replaces the stored one.
    QVERIFY(ed.Save());
    QVERIFY(f.messages.texts().isEmpty());
    QCOMPARE(f.count("SELECT count(*) FROM UserInfo WHERE Security = 'SuperUser'"), 1);
    // The stored value is a hash, so it is checked with VerifyPassword and not compared with "pw".
    QVERIFY(VerifyPassword("pw", scalar(f.t.db, "SELECT UserPassword FROM UserInfo WHERE Security = 'SuperUser'").toString()));

    // With a second SuperUser, either may go.
    f.t.db.execBatch("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES ('zed', 'x', 'SuperUser', 0)");
    users.refresh();
    // Reading the rows again brings in the second SuperUser; from then on the same account may be
    // deleted or demoted.
    QVERIFY(users.locate("Security", "SuperUser"));
    QVERIFY(ed.canDelete());
    ed.Edit();
    QVERIFY(ed.boxEnabled("cboSecurity"));
    ed.Undo();

    // An ordinary account is never protected.
    ed.Insert();
    // A row being inserted has its role box enabled, whatever the number of SuperUsers.
    QVERIFY(ed.boxEnabled("cboSecurity"));
}

void TestMaintenanceRules::savedPasswordLogsOnInAnyCase()
{
    Fixture f;
    Dataset &users = f.dm.tbUserInfo;
    QString typed = QStringLiteral("Tulip7 ");
    // Captured by reference, so each save sees what `typed` holds at that moment. The steps below
    // use this to save with no password and then with another.
    MaintenanceEditor ed(users, UserDescription(f.dm, [&] { return typed; }));
    ed.Insert();
    // The name has blanks on both sides and the password one at its end. Both are trimmed: the row
    // is found as 'nurse.kim', and "tulip7" logs on.
    fill(users, {{"UserID", "  nurse.kim "}, {"Security", "Regular"}});
    QVERIFY(ed.Save());
    const QString stored = scalar(f.t.db, "SELECT UserPassword FROM UserInfo WHERE UserID = 'nurse.kim'").toString();
    QVERIFY(IsHashedPassword(stored));
    QVERIFY(!stored.contains("Tulip7", Qt::CaseInsensitive));
    // The test sets no hospital number; the save fills in 0, the organisation.
    QCOMPARE(f.count("SELECT HospitalNo FROM UserInfo WHERE UserID = 'nurse.kim'"), 0);
    // Name and password are both matched without regard to case, and the next line tries the
    // opposite mix of letters.
    QVERIFY(CheckUserPassword(f.t.db, "NURSE.KIM", "tulip7"));
    QVERIFY(CheckUserPassword(f.t.db, "nurse.kim", "TULIP7"));

    // Changing the role needs the password again; the new one replaces the old.
    ed.Edit();
    users.setValue("Security", "Reviewer");
    typed.clear();
    // The role alone was changed, yet an empty password is refused: an account is not saved
    // without one. The edit stays open, so the next save needs just the password.
    QVERIFY(!ed.Save());
    QCOMPARE(f.messages.texts().last(), QStringLiteral("Enter a Password for the User"));
    typed = QStringLiteral("Rose9");
    QVERIFY(ed.Save());
    QVERIFY(CheckUserPassword(f.t.db, "nurse.kim", "rose9"));
    // The old password must stop working, which shows that it was replaced and not kept beside the
    // new one.
    QVERIFY(!CheckUserPassword(f.t.db, "nurse.kim", "tulip7"));
    QCOMPARE(ValidateLogon(f.dm, "Nurse.Kim", "ROSE9").level, QStringLiteral("Reviewer"));
}

void TestMaintenanceRules::ownAccountIsNotDeleted_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("typedName"); // the name as given at logon
    QTest::newRow("SuperUser") << "SuperUser" << "Pat.Lee";
    QTest::newRow("Administrator") << "Administrator" << "pat.lee";
    // The name given at logon need not match the stored spelling: PAT.LEE is still the account
    // Pat.Lee and must be protected as such.
    QTest::newRow("Administrator, name in other letters") << "Administrator" << "PAT.LEE";
}

void TestMaintenanceRules::ownAccountIsNotDeleted()
{
    QFETCH(QString, level);
    QFETCH(QString, typedName);
    DataModuleFixture f(level, {}, typedName);
    RecordingMessages messages;
    // Prepared once and run for both accounts with new values. The level of Pat.Lee follows the
    // test row, and Other is a plain user.
    Query ins(f.t.db, QStringLiteral("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES (:n, 'x', :l, 0)"));
    for (const auto &[name, role] : {std::pair{QStringLiteral("Pat.Lee"), level}, std::pair{QStringLiteral("Other"), QStringLiteral("Regular")}}) {
        ins.bind(QStringLiteral(":n"), name);
        ins.bind(QStringLiteral(":l"), role);
        ins.exec();
    }
    Dataset &users = f.dm.tbUserInfo;
    users.refresh();
    MaintenanceEditor ed(users, UserDescription(f.dm, [] { return QStringLiteral("pw"); }));

    // Refused before the question, whoever else holds the same level.
    QVERIFY(users.locate("UserID", "Pat.Lee"));
    // The button stays enabled for the own account; the refusal comes with a reason when Delete is
    // called. In the SuperUser row there is also the first account, so the rule about the last
    // SuperUser does not come in.
    QVERIFY(ed.canDelete());
    // Yes is ready in case a question is asked after all; the single message compared below shows
    // that it was not.
    messages.answers = {MsgYes};
    QVERIFY(!ed.Delete());
    QCOMPARE(messages.texts(), QStringList{"Pat.Lee is the account you are logged on with; it cannot be deleted while you use it. "
                                           "Log on with another account to delete it."});
    QCOMPARE(f.count("SELECT count(*) FROM UserInfo WHERE UserID = 'Pat.Lee'"), 1);

    // Another account is deleted after the question.
    messages.shown.clear();
    QVERIFY(users.locate("UserID", "Other"));
    messages.answers = {MsgYes};
    QVERIFY(ed.Delete());
    QCOMPARE(messages.texts(), QStringList{"Delete record?"});
    QCOMPARE(f.count("SELECT count(*) FROM UserInfo WHERE UserID = 'Other'"), 0);
}

void TestMaintenanceRules::ownAccountSetsTheCurrentHospital()
{
    Fixture f;
    f.t.db.execBatch("INSERT INTO Hospital (HospitalNo, Name, BedSize, HospitalType, Province) VALUES (3, 'St. Anne', '1-50', 'Home', 'ON');"
                     "INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES ('me', 'x', 'Administrator', 3);"
                     "INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES ('other', 'x', 'Regular', 9);");
    // Logged on as "ME" while the account is stored as 'me', with current hospital 0. Finding the
    // own account therefore has to ignore case.
    f.dm.SetCurrentUser("ME", "Administrator", 0);
    Dataset &users = f.dm.tbUserInfo;
    users.refresh();
    MaintenanceEditor ed(users, UserDescription(f.dm, [] { return QStringLiteral("pw"); }));
    QVERIFY(users.locate("UserID", "other"));
    ed.Edit();
    QVERIFY(ed.Save());
    // Hospital 9 does not exist: the account moves to the organisation.
    QCOMPARE(f.count("SELECT HospitalNo FROM UserInfo WHERE UserID = 'other'"), 0);
    // Saving someone else's account leaves the current hospital as it was.
    QCOMPARE(f.dm.CurrentHospitalNumber(), 0);
    QVERIFY(users.locate("UserID", "me"));
    ed.Edit();
    QVERIFY(ed.Save());
    // Hospital 3 exists, so the account keeps it. As it is the own account, the current hospital
    // moves from 0 to 3 with the save.
    QCOMPARE(f.count("SELECT HospitalNo FROM UserInfo WHERE UserID = 'me'"), 3);
    QCOMPARE(f.dm.CurrentHospitalNumber(), 3);
}

void TestMaintenanceRules::lastSuperUserKeptAcrossCopies_data()
{
    QTest::addColumn<QString>("first");  // what this copy does to "super"
    QTest::addColumn<QString>("second"); // what the other copy does to "zed" at the same time
    QTest::newRow("two demotions") << "demote" << "demote";
    QTest::newRow("two deletions") << "delete" << "delete";
    QTest::newRow("demotion, then deletion") << "demote" << "delete";
    QTest::newRow("deletion, then demotion") << "delete" << "demote";
}

// Two copies each see two SuperUsers and each remove one. Either step is allowed by itself, but
// together they would leave none, so the second must be refused when it is carried out.
void TestMaintenanceRules::lastSuperUserKeptAcrossCopies()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    // Neither copy is logged on with an account it acts on (an own account
    // is never deleted).
    DataModuleFixture f(QStringLiteral("Administrator"), {}, QStringLiteral("yan"));
    MessagesWithInterlude messages;
    // Written before the other copy opens the database, and read into this copy's list by the
    // refresh below.
    f.t.db.execBatch("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES ('zed', 'h', 'SuperUser', 0)");
    OtherCopy other(f.t, "xu");
    f.dm.tbUserInfo.refresh();
    MaintenanceEditor mine(f.dm.tbUserInfo, UserDescription(f.dm, [] { return QStringLiteral("pw"); }));
    MaintenanceEditor theirs(other.dm.tbUserInfo, UserDescription(other.dm, [] { return QStringLiteral("pw"); }));
    QVERIFY(f.dm.tbUserInfo.locate("UserID", QString::fromLatin1(kFirstUserId)));
    QVERIFY(other.dm.tbUserInfo.locate("UserID", "zed"));
    // Both copies see two SuperUsers: either account may go.
    QVERIFY(mine.canDelete() && theirs.canDelete());

    // The other copy has its edit or its delete question open while this
    // copy acts; then it goes on.
    bool firstDone = false, secondDone = false;
    // This copy's part, returning whether it succeeded. It runs either directly or from inside the
    // other copy's question, so it must not use the outer function's control flow.
    const auto act = [&] {
        if (first == "delete")
            return mine.Delete();
        mine.Edit();
        // QVERIFY contains a plain `return;`, which does not fit a lambda that returns bool, so it
        // is wrapped in one that returns nothing. A failure is still recorded, but `act` goes on.
        [&] { QVERIFY(mine.boxEnabled("cboSecurity")); }();
        f.dm.tbUserInfo.setValue("Security", "Reviewer");
        return mine.Save();
    };
    // Enough for two delete questions. In the "two deletions" row the inner one, from this copy,
    // takes the first answer and the outer one the second.
    messages.answers = {MsgYes, MsgYes};
    if (second == "demote") {
        // The other copy's edit is open, with its role box already enabled, before this copy acts;
        // its save comes last and meets a database with one SuperUser.
        theirs.Edit();
        QVERIFY(theirs.boxEnabled("cboSecurity"));
        other.dm.tbUserInfo.setValue("Security", "Administrator");
        firstDone = act();
        secondDone = theirs.Save();
    } else {
        // The deletion needs the interlude, since its waiting time lies inside Delete() itself,
        // between the question and the answer.
        messages.interlude = [&] { firstDone = act(); };
        secondDone = theirs.Delete();
    }
    QVERIFY(firstDone);
    QVERIFY(!secondDone);

    // One SuperUser is left, the other copy's account; it was told why.
    QCOMPARE(f.count("SELECT count(*) FROM UserInfo WHERE Security = 'SuperUser'"), 1);
    QCOMPARE(scalar(f.t.db, "SELECT UserID FROM UserInfo WHERE Security = 'SuperUser'").toString(), QString("zed"));
    QVERIFY(!messages.shown.isEmpty());
    const QString told = messages.texts().last();
    QVERIFY2(told.startsWith("No SuperUser account would be left: another copy of Tolvane has just changed or deleted the "
                             "other SuperUser account."),
             qPrintable(told));
    // The ending depends on what was refused, the deletion or the save.
    QVERIFY(told.contains(second == "delete" ? "it was not deleted" : "nothing was saved"));
    if (second == "demote") {
        QVERIFY(theirs.editing()); // the edit is kept
        QCOMPARE(other.dm.tbUserInfo.text("Security"), QString("Administrator"));
    }
}

void TestMaintenanceRules::accountNamesIgnoreCaseAsTheLogonDoes_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("added");
    QTest::newRow("accented capital") << "Émile" << "émile";
    QTest::newRow("Greek") << "ΩMEGA" << "ωmega";
    QTest::newRow("capital sharp s") << "Straße" << "STRAẞE";
    // The Turkish capital with a dot must match a plain small i, which simple lower-casing of
    // single letters does not give everywhere.
    QTest::newRow("dotted capital I") << "İlker" << "ilker";
    // The stored name has an e followed by the combining accent U+0301, and the added one has the
    // single letter É. Matching them takes composing the characters as well as ignoring case.
    QTest::newRow("decomposed accent") << QString("Re\u0301my") << QString("RÉMY");
}

void TestMaintenanceRules::accountNamesIgnoreCaseAsTheLogonDoes()
{
    QFETCH(QString, existing);
    QFETCH(QString, added);
    Fixture f;
    Dataset &users = f.dm.tbUserInfo;
    MaintenanceEditor ed(users, UserDescription(f.dm, [] { return QStringLiteral("pw"); }));
    ed.Insert();
    fill(users, {{"UserID", existing}, {"Security", "Regular"}});
    QVERIFY(ed.Save());
    // The logon takes the second spelling for the first account...
    QCOMPARE(ValidateLogon(f.dm, added, "pw").level, QStringLiteral("Regular"));
    // Counted with the first spelling saved; both the refused second account and the renaming must
    // leave this number as it is.
    const int accounts = f.count("SELECT count(*) FROM UserInfo");
    f.messages.shown.clear();
    // ...so it cannot be a second account.
    ed.Insert();
    fill(users, {{"UserID", added}, {"Security", "Reviewer"}});
    QVERIFY(!ed.Save());
    QCOMPARE(f.messages.texts(), QStringList{"Already have a user named " + added + " in " + QString::fromLatin1(kOrganizationPlaceholder)});
    // As with other duplicates, the insert is ended and not left open.
    QVERIFY(!ed.editing());
    QCOMPARE(f.count("SELECT count(*) FROM UserInfo"), accounts);
    // The account itself may be renamed to the other spelling.
    users.refresh();
    QVERIFY(users.locate("UserID", existing));
    ed.Edit();
    // The new name matches the stored one when case is ignored, so the duplicate check has to
    // leave out the row being edited, or an account could not be respelled.
    users.setValue("UserID", added);
    QVERIFY(ed.Save());
    QCOMPARE(f.count("SELECT count(*) FROM UserInfo"), accounts);
    // An exact comparison with a bound value: the spelling itself must have changed, not just
    // still match.
    QCOMPARE(scalar(f.t.db, "SELECT count(*) FROM UserInfo WHERE UserID = :n", {{":n", added}}).toInt(), 1);
}

// ---- Hospital ----

void TestMaintenanceRules::firstHospitalIsRenumberedZero()
{
    Fixture f;
    HospitalEditor h(f.dm);
    MaintenanceEditor &ed = h.editor();
    // The hospital row cannot be inserted or deleted by the user. Edit is offered even on an empty
    // table and then starts the first row by itself.
    QVERIFY(!ed.canInsert() && !ed.canDelete());
    QCOMPARE(f.dm.tbHospital.recordCount(), 0);
    QVERIFY(ed.canEdit());
    ed.Edit(); // starts the first hospital
    QCOMPARE(f.dm.tbHospital.state(), Dataset::State::Insert);
    // A new hospital starts with its country filled in; the other fields are left to the user.
    QCOMPARE(f.dm.tbHospital.text("Country"), QStringLiteral("Canada"));
    // Unlike the other editors, this one offers no Save directly after Edit(): it waits for
    // noteChange(), which a dialog would call when something is typed.
    QVERIFY(!ed.canSave()); // nothing changed yet
    fill(f.dm.tbHospital, {{"Name", "St. Anne General"}, {"Province", "ON"}, {"BedSize", "51-100"},
                           {"HospitalType", "Teaching Hospital"}, {"WebId", "SA-77"}});
    ed.noteChange();
    QVERIFY(ed.canSave());
    QVERIFY(ed.Save());
    QVERIFY(f.messages.shown.isEmpty());
    QCOMPARE(f.count("SELECT count(*) FROM Hospital"), 1);
    QCOMPARE(f.count("SELECT HospitalNo FROM Hospital"), 0);
    // The dataset must follow as well: after the renumbering it still stands on the row and shows
    // number 0, with the other typed values in place.
    QCOMPARE(f.dm.tbHospital.value("HospitalNo").toInt(), 0);
    QCOMPARE(f.dm.tbHospital.text("WebId"), QStringLiteral("SA-77"));
    QVERIFY(f.dm.HospitalNumbers().contains("0"));
    // Names and numbers are parallel lists, so the position of "0" in one gives the name in the
    // other.
    QCOMPARE(f.dm.HospitalNames().at(f.dm.HospitalNumbers().indexOf("0")), QStringLiteral("St. Anne General"));

    // A second save keeps it at 0.
    ed.Edit();
    f.dm.tbHospital.setValue("City", "Kingston");
    ed.noteChange();
    QVERIFY(ed.Save());
    QCOMPARE(f.count("SELECT count(*) FROM Hospital WHERE HospitalNo = 0 AND City = 'Kingston'"), 1);
}

void TestMaintenanceRules::singleHospitalRuleKeepsTheSavedHospital()
{
    Fixture f;
    // Three hospitals and one incident, which belongs to number 0. Nothing refers to hospitals 1
    // and 2, so the file may be brought down to one hospital.
    f.t.db.execBatch("INSERT INTO Hospital (HospitalNo, Name, BedSize, HospitalType, Province) VALUES (0, 'Zed Old', '1-50', 'Home', 'ON');"
                     "INSERT INTO Hospital (HospitalNo, Name, BedSize, HospitalType, Province) VALUES (1, 'Able New', '1-50', 'Home', 'ON');"
                     "INSERT INTO Hospital (HospitalNo, Name, BedSize, HospitalType, Province) VALUES (2, 'Mid', '1-50', 'Home', 'ON');"
                     "INSERT INTO Mederr (HospitalNo) VALUES (0);");
    f.dm.LoadHospitalLists(); // first by name: hospital 1
    HospitalEditor h(f.dm);
    // Makes sure that the edited row is number 1: "Able New" sorts before "Mid" and "Zed Old",
    // although its number is not the lowest.
    QCOMPARE(f.dm.tbHospital.value("HospitalNo").toInt(), 1);
    h.editor().Edit();
    f.dm.tbHospital.setValue("City", "Ottawa");
    h.editor().noteChange();
    QVERIFY(h.editor().Save());
    QCOMPARE(f.count("SELECT count(*) FROM Hospital"), 1);
    // The hospital being saved is the one that stays. It takes over number 0, and the incident
    // stored under 0 belongs to it from then on.
    QCOMPARE(scalar(f.t.db, "SELECT Name || '/' || City || '/' || HospitalNo FROM Hospital").toString(),
             QStringLiteral("Able New/Ottawa/0"));
    QCOMPARE(f.dm.tbHospital.recordCount(), 1);
}

void TestMaintenanceRules::singleHospitalRuleWaitsForOtherHospitalsIncidents()
{
    Fixture f;
    f.t.db.execBatch("INSERT INTO Hospital (HospitalNo, Name, BedSize, HospitalType, Province) VALUES (1, 'Able', '1-50', 'Home', 'ON');"
                     "INSERT INTO Hospital (HospitalNo, Name, BedSize, HospitalType, Province) VALUES (2, 'Bee', '1-50', 'Home', 'ON');"
                     "INSERT INTO Mederr (HospitalNo) VALUES (2);");
    f.dm.LoadHospitalLists();
    HospitalEditor h(f.dm);
    h.editor().Edit();
    f.dm.tbHospital.setValue("City", "Ottawa");
    h.editor().noteChange();
    QVERIFY(h.editor().Save());
    // An incident of hospital 2 still refers to that row, so both hospitals stay. The save itself
    // goes through, and the edited one keeps number 1 instead of moving to 0.
    QCOMPARE(f.count("SELECT count(*) FROM Hospital"), 2);
    QCOMPARE(f.count("SELECT HospitalNo FROM Hospital WHERE City = 'Ottawa'"), 1);
}

void TestMaintenanceRules::refusedHospitalWritesNothing_data()
{
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QString>("message");
    const QVariantMap ok{{"Name", "St. Anne"}, {"Province", "ON"}, {"BedSize", "1-50"}, {"HospitalType", "Home"}};
    // Works on a copy of the valid row, so each case below has exactly one field wrong.
    auto with = [](QVariantMap m, const QString &k, const QVariant &v) {
        m[k] = v;
        return m;
    };
    QTest::newRow("name of blanks") << with(ok, "Name", "    ") << "Please enter the hospital name";
    QTest::newRow("no bed size") << with(ok, "BedSize", QVariant()) << "Please enter the bed size of the hospital";
    QTest::newRow("no type") << with(ok, "HospitalType", QVariant()) << "Please enter the hospital type";
    QTest::newRow("no province") << with(ok, "Province", QVariant()) << "Please enter the province";
}

void TestMaintenanceRules::refusedHospitalWritesNothing()
{
    QFETCH(QVariantMap, values);
    QFETCH(QString, message);
    Fixture f;
    HospitalEditor h(f.dm);
    h.editor().Edit();
    fill(f.dm.tbHospital, values);
    // The connection settings are changed in the same edit as the hospital, to see that a refused
    // hospital holds them back too.
    f.dm.tbProxy.setValue("ProxyType", kProxyManual);
    f.dm.tbProxy.setValue("ProxyServer", "proxy.local");
    h.editor().noteChange();
    QVERIFY(!h.editor().Save());
    QCOMPARE(f.messages.texts(), QStringList{message});
    QVERIFY(h.editor().editing());
    QVERIFY(h.editor().canSave());
    QCOMPARE(f.count("SELECT count(*) FROM Hospital"), 0);
    // Still type 1 in the table: the save writes neither the hospital nor the proxy when a check
    // fails, so the two cannot get out of step.
    QCOMPARE(f.count("SELECT ProxyType FROM ProxyInfo"), 1);
    // What was typed is all still there, and the save can be retried.
    QCOMPARE(f.dm.tbProxy.text("ProxyServer"), QStringLiteral("proxy.local"));
    fill(f.dm.tbHospital, {{"Name", "St. Anne"}, {"Province", "ON"}, {"BedSize", "1-50"}, {"HospitalType", "Home"}});
    QVERIFY(h.editor().Save());
    // After the corrected save the proxy type is 3, the manual one set before the refusal; it did
    // not have to be chosen again.
    QCOMPARE(f.count("SELECT ProxyType FROM ProxyInfo"), 3);
}

void TestMaintenanceRules::undoRestoresTheConnectionSettings()
{
    Fixture f;
    // The stored settings to get back to: type 3, old.proxy, port 3128.
    f.t.db.execBatch("UPDATE ProxyInfo SET ProxyType = 3, ProxyServer = 'old.proxy', ProxyPort = '3128';"
                     "INSERT INTO Hospital (HospitalNo, Name, BedSize, HospitalType, Province) VALUES (0, 'Able', '1-50', 'Home', 'ON');");
    f.dm.tbProxy.refresh();
    f.dm.LoadHospitalLists();
    HospitalEditor h(f.dm);
    h.editor().Edit();
    f.dm.tbProxy.setValue("ProxyType", kProxyDirect);
    f.dm.tbProxy.setValue("ProxyServer", "new.proxy");
    f.dm.tbProxy.setValue("ProxyPort", "8080");
    // Written meanwhile, as the connection test does.
    f.dm.tbProxy.post();
    // Opened again so that the editor goes on as if the edit had not been interrupted.
    f.dm.tbProxy.edit();
    f.dm.tbHospital.setValue("Name", "Changed");
    h.editor().noteChange();
    h.editor().Undo();
    QCOMPARE(scalar(f.t.db, "SELECT ProxyType || '/' || ProxyServer || '/' || ProxyPort FROM ProxyInfo").toString(),
             QStringLiteral("3/old.proxy/3128"));
    QCOMPARE(f.dm.tbProxy.text("ProxyServer"), QStringLiteral("old.proxy"));
    // Undo must also end the edit of the proxy row, not just that of the hospital.
    QVERIFY(!f.dm.tbProxy.isEditing());
    QCOMPARE(scalar(f.t.db, "SELECT Name FROM Hospital").toString(), QStringLiteral("Able"));
}

void TestMaintenanceRules::proxyBoxesOnlyForManual_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("direct") << 1 << false;
    QTest::newRow("automatic") << 2 << false;
    QTest::newRow("manual") << 3 << true;
}

void TestMaintenanceRules::proxyBoxesOnlyForManual()
{
    QFETCH(int, type);
    QFETCH(bool, enabled);
    Fixture f;
    HospitalEditor h(f.dm);
    // Without an open edit the boxes are disabled whatever the type is.
    QVERIFY(!h.proxyBoxesEnabled()); // not while browsing
    h.editor().Edit();
    // The server is typed before the type is set, so the last check shows that choosing direct or
    // automatic disables the box but does not clear it.
    f.dm.tbProxy.setValue("ProxyServer", "kept.proxy");
    f.dm.tbProxy.setValue("ProxyType", type);
    QCOMPARE(h.proxyBoxesEnabled(), enabled);
    QCOMPARE(f.dm.tbProxy.text("ProxyServer"), QStringLiteral("kept.proxy"));
}

// ---- Pick lists ----

void TestMaintenanceRules::lookupShowsOnlyItsList_data()
{
    QTest::addColumn<int>("listNo");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("label");
    QTest::newRow("1") << 1 << "Action" << "Actions" << "Action :";
    QTest::newRow("2") << 2 << "Diagnosis" << "Diagnoses" << "Diagnosis :";
    QTest::newRow("3") << 3 << "Intervention" << "Interventions" << "Intervention :";
    QTest::newRow("4") << 4 << "MedicalService" << "Medical Services" << "Medical Service :";
}

void TestMaintenanceRules::lookupShowsOnlyItsList()
{
    QFETCH(int, listNo);
    QFETCH(QString, field);
    QFETCH(QString, caption);
    QFETCH(QString, label);
    Fixture f;
    // One entry for each list, so a view that let a neighbouring list through would have too many
    // rows and a wrong field name.
    f.t.db.execBatch("INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Mederr', 'Action', 'a1');"
                     "INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Mederr', 'Diagnosis', 'd1');"
                     "INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Mederr', 'Intervention', 'i1');"
                     "INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Mederr', 'MedicalService', 'm1');");
    const LookupList list = LookupListNo(listNo);
    QCOMPARE(list.fieldName, field);
    const MaintenanceDescription d = LookupDescription(list);
    QCOMPARE(d.caption, caption);
    QCOMPARE(d.boxes.first().caption, label);
    Dataset view(f.t.db, "LookupTable");
    FilterLookupView(view, list);
    // The count comes back as a 64-bit number, and QCOMPARE wants both sides of one type. It is
    // compared with the table, which may hold other entries of the list besides the one added.
    QCOMPARE(qint64(view.recordCount()), f.count("SELECT count(*) FROM LookupTable WHERE FieldName = '" + field + "'"));
    QVERIFY(view.recordCount() > 0);
    for (int r = 0; r < view.recordCount(); ++r)
        QCOMPARE(view.valueAt(r, view.fieldIndex("FieldName")).toString(), field);
    // There are four lists; a number past the last is answered with an exception, not with an
    // empty list.
    QVERIFY_THROWS_EXCEPTION(AppError, LookupListNo(5));
}

void TestMaintenanceRules::lookupValueIsStoredForTheIncidentForm()
{
    Fixture f;
    Dataset view(f.t.db, "LookupTable");
    const LookupList list = LookupListNo(3);
    FilterLookupView(view, list);
    MaintenanceEditor ed(view, LookupDescription(list));
    ed.Insert();
    // Typed with a blank at the end, which the save removes: the value read back below is
    // "Naloxone given".
    view.setValue("TheValue", "Naloxone given ");
    QVERIFY(ed.Save());
    QStringList values;
    // Reads the list by table and field name, not through the edited view. The save must therefore
    // have filled in both names, which the test did not set.
    f.dm.LoadLookupValues(values, "Mederr", "Intervention");
    QVERIFY(values.contains("Naloxone given"));
    ed.Closed();
    // The filter belongs to the dialog's time; Closed() takes it off again, so the dataset is left
    // showing the whole table.
    QVERIFY(!view.filtered());
}

// The guiless variant makes an application object without windows, which suffices because no
// widget is created here. The moc file is included after it since the test class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestMaintenanceRules)
#include "tst_maintenance_rules.moc"
