// The incident form's rules on a real database: opening, the change rules,
// the mandatory check, saving with its mirror and history, undo, locks.

#include "TestSupport.h"

#include "common/core/MandatoryLook.h"
#include "common/core/RecordLocks.h"
#include "data/DVELM.h"
#include "data/Secrets.h"
#include "incident/core/IncidentDeletion.h"
#include "incident/core/IncidentEditor.h"

#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {
// Each test below builds its own Fixture, so it starts from one hospital, one mapped nursing unit
// and one reporter. The tests then call the editor as a form would, and look at three places for
// the result: the pending row in `ed->row()`, the texts collected in `messages`, and the stored
// tables read back by SQL. The pending row and the stored row can differ until Save() has written,
// which many of the tests depend on.
struct Fixture : DataModuleFixture {
    Fixture()
        : DataModuleFixture("Administrator",
                            "INSERT INTO Hospital (HospitalNo, Name, Province, Email) VALUES (0, 'General', 'ON', "
                            "'safety@example.org');"
                            "INSERT INTO NursingUnitMap VALUES ('4 West', 'Medical', 0);"
                            "INSERT INTO Reporter (Name, Title, Site, HospitalNo) VALUES ('Ann Lee', 'RN', 'Ward 4', 0);")
    {
        // The base constructor has already taken the seed INSERTs when this body runs, so the
        // lists are loaded after the rows they are to hold.
        dm.LoadHospitalLists();
        locks = std::make_unique<RecordLockService>(t.db, "super");
        // The editor gets a bare pointer to the lock service, so the service has to be made first
        // and has to live as long as the editor does.
        ed = std::make_unique<IncidentEditor>(dm, locks.get());
        // Each harm notice is kept as text, such as "7/0" for incident 7. The tests compare this
        // list instead of sending anything.
        ed->harmNotifier = [this](int n, int h) { notified << QString("%1/%2").arg(n).arg(h); };
    }
    // Fills every mandatory field of the open incident.
    void fillMandatory()
    {
        // Needs an open incident. Reporter and incident date are left out because the mandatory
        // check passes without them; the test that needs them in the stored row sets them itself.
        ed->SetField("TypeOfError", "4");
        ed->StageClicked(1, true);
        ed->OutcomeChosen("C");
        ed->GenericNameTyped(1, "Acetaminophen");
        ed->SetField("AgeCategory", "A");
        ed->SetField("Gender", "F");
        // The seed maps this unit to the type Medical. A unit without a mapping would still fail
        // the mandatory check, as the "nursing unit without a type" row shows.
        ed->NursingUnitChosen("4 West");
    }
    RecordingMessages messages;
    // Members are destroyed in reverse order of declaration, so `ed` goes before the `locks` it
    // points to. Keep `locks` declared above `ed`.
    std::unique_ptr<RecordLockService> locks;
    std::unique_ptr<IncidentEditor> ed;
    QStringList notified;
};

// This copy loses its lock on the incident without knowing: on the file its
// heartbeat stops (a suspended laptop); on the server its connection is cut
// and made again (a network failure).
void loseLock(Fixture &f, int incidenceNo)
{
    // In the file case the lock row stays and just its heartbeat becomes very old, so another
    // copy's Acquire() can take it over. The editor isn't told in either case and finds out at its
    // next save.
    if (OnTestServer())
        EndServerSession(f.t, f.t.db);
    else
        f.t.db.execBatch(QString("UPDATE RecordLock SET Heartbeat = '2001-01-01 00:00:00' WHERE IncidenceNo = %1").arg(incidenceNo));
}
} // namespace

// Qt Test runs the private slots in the order declared, and a slot whose name ends in `_data`
// supplies the rows for the slot of the same name. As each run has its own Fixture, no test needs
// another to have run before it.
class TestIncidentEditor : public QObject {
    Q_OBJECT
private slots:
    void newIncidentDefaults();
    void stageExclusivity();
    void issueExclusivity();
    void outcomeSetsSeverity_data();
    void outcomeSetsSeverity();
    void nonPatientClearsPatient();
    void agesFromDates();
    void futureAndReversedDatesRejected();
    void ageEntryRules_data();
    void ageEntryRules();
    void mandatoryLook_data();
    void mandatoryLook();
    void ageCategoryKeepsItsMandatoryLabel_data();
    void ageCategoryKeepsItsMandatoryLabel();
    void saveEmptyNewIncidentStaysIncomplete();
    void saveCompleteAsksToMarkCompleted();
    void nonPatientNeedsNoPatientFields();
    void everyMandatoryCheck_data();
    void everyMandatoryCheck();
    void uncheckingIncompleteChecksFields();
    void harmNotificationAtEverySave();
    void saveProbesTheConnectionFirst();
    void fieldOrderCheckSeesTheRealColumns();
    void revisionsOnSecondSaveOnly();
    void mirrorIntoAnalyzerRow();
    void undoNewIncidentStartsFresh();
    void genericNamesAndProducts();
    void reporterAndListAdditions();
    void lockedIncidentOpensViewOnly();
    void refusedWriteKeepsValues_data();
    void refusedWriteKeepsValues();
    void saveAfterLockTakeoverIsRefused();
    void saveOfAnIncidentDeletedElsewhereIsRefused();
    void deleteRespectsLocks();
};

// Open(true) writes the defaults into the pending row, not into the table. Region comes out as
// "ON", which is the province of the seeded hospital.
void TestIncidentEditor::newIncidentDefaults()
{
    Fixture f;
    f.ed->Open(true);
    Dataset &r = f.ed->row();
    QCOMPARE(r.value("Incomplete"), QVariant(true));
    QCOMPARE(r.value("AllowSubmit"), QVariant(true));
    QCOMPARE(r.value("Non_Patient"), QVariant(false));
    QCOMPARE(r.value("Stage3").toInt(), 0);
    QCOMPARE(r.text("Region"), QString("ON"));
    QCOMPARE(r.value("CreateDate").toDateTime().date(), QDate::currentDate());
    // A new incident has no number while it is pending; the first save gives it one.
    QVERIFY(r.isNull("IncidenceNo"));
    // The organisation still has its seeded placeholder: hospital 0's own name.
    QCOMPARE(f.ed->caption(), QString("General - Medication Incident Details"));
    // The defaults set by Open() must not count as the user's changes, or an untouched form would
    // look modified.
    QVERIFY(!f.ed->modified());
}

// Stages 1 to 5 can be ticked together, while stage 6 excludes them in both directions. The ticks
// 1, 4, 6, 5 therefore leave {1}, {1,4}, {6} and {5} in turn.
void TestIncidentEditor::stageExclusivity()
{
    Fixture f;
    f.ed->Open(true);
    f.ed->StageClicked(1, true);
    f.ed->StageClicked(4, true);
    QVERIFY(f.ed->stageChecked(1) && f.ed->stageChecked(4));
    f.ed->StageClicked(6, true);
    for (int i = 1; i <= 5; ++i)
        QVERIFY(!f.ed->stageChecked(i));
    QVERIFY(f.ed->stageChecked(6));
    f.ed->StageClicked(5, true);
    QVERIFY(!f.ed->stageChecked(6));
    f.ed->StageClicked(5, false);
    // toInt() reads null as 0 too, so this asks that no stage is left set, not how the empty state
    // is stored.
    for (int i = 1; i <= 6; ++i)
        QCOMPARE(f.ed->row().value(QString("Stage%1").arg(i)).toInt(), 0);
    // Every stage is back at 0 by now, yet the form still counts as modified: undoing ticks by
    // hand does not take the mark away.
    QVERIFY(f.ed->modified());
}

// Issue12 excludes the other issues as stage 6 does the other stages. The three ticked first stay
// together until Issue12 clears them, and a later tick of Issue3 clears Issue12 again.
void TestIncidentEditor::issueExclusivity()
{
    Fixture f;
    f.ed->Open(true);
    for (const char *c : {"Issue1", "Issue5", "IssueA"})
        f.ed->IssueClicked(c, true);
    f.ed->IssueClicked("Issue12", true);
    // The cleared issues must hold false, not null: the comparison is with a real boolean.
    for (const char *c : {"Issue1", "Issue5", "IssueA"})
        QCOMPARE(f.ed->row().value(c), QVariant(false));
    QCOMPARE(f.ed->row().value("Issue12"), QVariant(true));
    f.ed->IssueClicked("Issue3", true);
    QCOMPARE(f.ed->row().value("Issue12"), QVariant(false));
    QCOMPARE(f.ed->row().value("Issue3"), QVariant(true));
}

void TestIncidentEditor::outcomeSetsSeverity_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QVariant>("severity");
    QTest::newRow("C") << "C" << QVariant(QString("NO HARM"));
    QTest::newRow("I") << "I" << QVariant(QString("DEATH"));
    QTest::newRow("A") << "A" << QVariant(QString("NO ERROR"));
    // An empty outcome code must leave the severity null, not an empty string, hence the invalid
    // QVariant.
    QTest::newRow("cleared") << "" << QVariant();
}

void TestIncidentEditor::outcomeSetsSeverity()
{
    QFETCH(QString, code);
    QFETCH(QVariant, severity);
    Fixture f;
    f.ed->Open(true);
    // Outcome E comes first so that a severity is already there. Without it the "cleared" row
    // would pass even if choosing an empty code did nothing.
    f.ed->OutcomeChosen("E");
    f.ed->OutcomeChosen(code);
    QCOMPARE(f.ed->row().value("Severity"), severity);
}

// Ticking "not a patient" empties the patient's fields and disables them. Unticking enables them
// again but does not bring the old values back.
void TestIncidentEditor::nonPatientClearsPatient()
{
    Fixture f;
    f.ed->Open(true);
    f.ed->SetField("PatientNo", "P1");
    f.ed->SetField("LastName", "O'Brien");
    f.ed->SetField("Gender", "M");
    // Entering an age also fills AgeInDays and AgeCategory, so the loop below finds a category to
    // have been cleared although none was set directly.
    f.ed->AgeEntered("40", "Year");
    QVERIFY(f.ed->patientEnabled());
    f.ed->NonPatientChanged(true);
    for (const char *c : {"PatientNo", "LastName", "FirstName", "Birthdate", "Age", "Unit_Of_Age", "Gender", "AgeCategory"})
        QVERIFY2(f.ed->row().isNull(c), c);
    // 40 years are stored as 40 * 365 = 14600 days, without leap days, and this one value survives
    // the tick while Age and Unit_Of_Age do not.
    QCOMPARE(f.ed->row().value("AgeInDays").toInt(), 40 * 365); // kept
    QVERIFY(!f.ed->patientEnabled());
    f.ed->NonPatientChanged(false);
    QVERIFY(f.ed->patientEnabled());
    QVERIFY(f.ed->row().isNull("PatientNo"));

    // A birth date entered before the tick and typed again after it is stored.
    f.ed->BirthDateLeft(QDate(1948, 4, 3));
    f.ed->NonPatientChanged(true);
    QVERIFY(f.ed->row().isNull("Birthdate"));
    f.ed->NonPatientChanged(false);
    // The date is the same as the one typed before the tick. If the editor still remembered that
    // one, it could take this for no change and leave the row's birth date null.
    f.ed->BirthDateLeft(QDate(1948, 4, 3));
    QCOMPARE(f.ed->birthDate(), QDate(1948, 4, 3));
}

void TestIncidentEditor::agesFromDates()
{
    Fixture f;
    f.ed->Open(true);
    f.ed->BirthDateLeft(QDate(2000, 1, 1));
    // A birth date alone gives no age, so the user may still type one.
    QVERIFY(f.ed->ageEnabled());
    // From 1 to 15 January is 14 days, stored as 14 with unit D and category N. With both dates
    // known the age is worked out, so age and category close to typing.
    f.ed->EventDateLeft(QDate(2000, 1, 15));
    QCOMPARE(f.ed->row().value("Age").toInt(), 14);
    QCOMPARE(f.ed->row().text("Unit_Of_Age"), QString("D"));
    QCOMPARE(f.ed->row().text("AgeCategory"), QString("N"));
    QVERIFY(!f.ed->ageEnabled() && !f.ed->ageCategoryEnabled());
    // Moving the incident date to 31 January makes it 30 days and category P, so the change from N
    // to P lies somewhere after day 14 and no later than day 30.
    f.ed->EventDateLeft(QDate(2000, 1, 31));
    QCOMPARE(f.ed->row().value("Age").toInt(), 30);
    QCOMPARE(f.ed->row().text("AgeCategory"), QString("P"));
    // Without the incident date the worked-out age no longer holds: it must be emptied and both
    // fields opened again, or the old age would stay with no way to correct it.
    f.ed->EventDateCleared();
    QVERIFY(f.ed->row().isNull("Age"));
    QVERIFY(f.ed->ageEnabled() && f.ed->ageCategoryEnabled());
}

void TestIncidentEditor::futureAndReversedDatesRejected()
{
    Fixture f;
    f.ed->Open(true);
    // A refused date is reported and not stored, so the row keeps what it had before, here null.
    f.ed->EventDateLeft(QDate::currentDate().addDays(1));
    QCOMPARE(f.messages.texts().last(), QString("Unable to enter future incident date"));
    QCOMPARE(f.messages.shown.last().icon, MsgIcon::Warning);
    QVERIFY(f.ed->row().isNull("EventDate"));
    f.ed->EventDateLeft(QDate(2020, 5, 5));
    // The birth date is in the past but later than the incident date of 5 May 2020. It must leave
    // no trace: no birth date, no worked-out age, and the age field still open.
    f.ed->BirthDateLeft(QDate(2021, 1, 1));
    QCOMPARE(f.messages.texts().last(), QString("Unable to enter a birthdate after the incident date"));
    QVERIFY(f.ed->row().isNull("Birthdate"));
    QVERIFY(f.ed->row().isNull("Age"));
    QVERIFY(f.ed->ageEnabled());
    // This date breaks both rules, as it lies in the future and also after the incident date. The
    // message shows that the future rule is applied first.
    f.ed->BirthDateLeft(QDate::currentDate().addDays(2));
    QCOMPARE(f.messages.texts().last(), QString("Unable to enter future birthdate"));
}

void TestIncidentEditor::ageEntryRules_data()
{
    QTest::addColumn<QString>("age");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("category");
    // Zero is a real age in days but not in years, so the same "0" is kept here and emptied in the
    // next row.
    QTest::newRow("0 days") << "0" << "Day" << QVariant(qlonglong(0)) << "N";
    QTest::newRow("0 years emptied") << "0" << "Year" << QVariant() << "";
    // An age above the accepted range is emptied along with its category, not cut down to the
    // limit.
    QTest::newRow("151 emptied") << "151" << "Year" << QVariant() << "";
    QTest::newRow("5 months") << "5" << "Month" << QVariant(qlonglong(5)) << "P";
    // The blanks around the number are dropped. 60 and 61 years are the two sides of the border
    // between categories A and G.
    QTest::newRow("60 years") << " 60 " << "Year" << QVariant(qlonglong(60)) << "A";
    QTest::newRow("61 years") << "61" << "Year" << QVariant(qlonglong(61)) << "G";
}

void TestIncidentEditor::ageEntryRules()
{
    QFETCH(QString, age);
    QFETCH(QString, unit);
    QFETCH(QVariant, stored);
    QFETCH(QString, category);
    Fixture f;
    f.ed->Open(true);
    // The age is passed as the raw text of the field, so trimming and range checks are the
    // editor's work. A refused age shows up as a null Age and an empty category.
    f.ed->AgeEntered(age, unit);
    QCOMPARE(f.ed->row().value("Age"), stored);
    QCOMPARE(f.ed->row().text("AgeCategory"), category);
}

void TestIncidentEditor::mandatoryLook_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<int>("box");
    QTest::addColumn<bool>("labelMarked");
    const int plain = int(MandatoryBox::Plain), mandatory = int(MandatoryBox::Mandatory),
              disabled = int(MandatoryBox::Disabled);
    // With the style off, box and label are plain whatever the other two flags say. With it on, an
    // open field gets the mandatory box and a closed one the disabled box; the label is marked
    // when the field is open, or closed but filled in by the form.
    QTest::newRow("to be filled in") << true << true << false << mandatory << true;
    QTest::newRow("disabled, not asked for") << true << false << false << disabled << false;
    // This differs from the row above just in `filled`, and that alone brings the label mark back.
    QTest::newRow("worked out by the form") << true << false << true << disabled << true;
    QTest::newRow("style off") << false << true << false << plain << false;
    QTest::newRow("style off, worked out") << false << false << true << plain << false;
}

void TestIncidentEditor::mandatoryLook()
{
    QFETCH(bool, shown);
    QFETCH(bool, enabled);
    QFETCH(bool, filled);
    QFETCH(int, box);
    QFETCH(bool, labelMarked);
    // The look depends on these three flags alone, so no database or editor is needed here.
    const MandatoryLook look = MandatoryLookOf(shown, enabled, filled);
    QCOMPARE(int(look.box), box);
    QCOMPARE(look.labelMarked, labelMarked);
}

// "Age Category:" keeps its mandatory label while the category follows from
// the age, and loses it only where the category is not asked for.
void TestIncidentEditor::ageCategoryKeepsItsMandatoryLabel_data()
{
    // The steps are words separated by commas and carried out in order on a new incident.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("labelMarked");
    QTest::newRow("new incident") << "" << true << true;
    QTest::newRow("age typed with its unit") << "age" << false << true;
    QTest::newRow("birth and incident dates") << "dates" << false << true;
    QTest::newRow("age typed, then emptied") << "age,noage" << true << true;
    // The age first fills the category, then the tick clears and closes it. The field is then
    // closed without being worked out, which is what takes the mark off.
    QTest::newRow("not a patient") << "age,nonpatient" << false << false;
}

void TestIncidentEditor::ageCategoryKeepsItsMandatoryLabel()
{
    QFETCH(QString, steps);
    QFETCH(bool, enabled);
    QFETCH(bool, labelMarked);
    Fixture f;
    f.ed->Open(true);
    // SkipEmptyParts turns the empty string of the first row into no steps. A word without a
    // branch below is passed over silently, so a new step needs its own branch.
    for (const QString &step : steps.split(',', Qt::SkipEmptyParts)) {
        if (step == "age")
            f.ed->AgeEntered("40", "Year");
        else if (step == "noage")
            f.ed->AgeEntered("", "Year");
        else if (step == "dates") {
            f.ed->BirthDateLeft(QDate(1980, 5, 1));
            f.ed->EventDateLeft(QDate(2020, 5, 5));
        } else if (step == "nonpatient")
            f.ed->NonPatientChanged(true);
    }
    QCOMPARE(f.ed->ageCategoryEnabled(), enabled);
    // The first argument is the style being on. The other two come from the editor, which joins
    // its state to the rule that mandatoryLook() tests alone.
    const MandatoryLook look = MandatoryLookOf(true, f.ed->ageCategoryEnabled(), f.ed->ageCategoryWorkedOut());
    QCOMPARE(look.labelMarked, labelMarked);
    // A marked label on a closed field claims that the form filled it in, so the category must
    // really hold a value.
    if (labelMarked && !enabled)
        QVERIFY(!f.ed->row().text("AgeCategory").isEmpty());
}

void TestIncidentEditor::saveEmptyNewIncidentStaysIncomplete()
{
    Fixture f;
    f.ed->Open(true);
    // Save() returns the first mandatory field that is missing, which is not the same as failing
    // to write: the row is stored all the same, still incomplete.
    const auto failure = f.ed->Save();
    QVERIFY(failure);
    QCOMPARE(failure->message, QString("'Type of Incident' is not selected"));
    QCOMPARE(failure->tab, IncidentTab::Incident);
    QCOMPARE(failure->control, QString("cmboTypeOfError"));
    QVERIFY(f.messages.texts().last().startsWith("This record is currently marked as \"incomplete\". \r"));
    QCOMPARE(f.count("SELECT count(*) FROM Mederr WHERE Incomplete = 1"), 1);
    // An incident without a date is stored under the month 189912. The helper `count` returns the
    // first value of the query, so it serves for plain columns too.
    QCOMPARE(f.count("SELECT yyyyMM FROM Mederr"), 189912);
    QCOMPARE(f.count("SELECT HospitalNo FROM Mederr"), 0);
    QVERIFY(f.ed->incidenceNo() > 0);
    // After the save the form has no pending changes, while changedFlag() stays set to tell that
    // something was stored.
    QVERIFY(f.ed->changedFlag());
    QVERIFY(!f.ed->modified());
}

void TestIncidentEditor::saveCompleteAsksToMarkCompleted()
{
    Fixture f;
    f.ed->Open(true);
    f.fillMandatory();
    f.ed->SetField("ReporterID", 1);
    f.ed->EventDateLeft(QDate(2024, 3, 9));
    // Answers are queued before the call because Save() asks its question while it runs.
    f.messages.answers = {MsgYes};
    QVERIFY(!f.ed->Save());
    QCOMPARE(f.messages.texts().last(),
             QString("This record is currently marked as \"incomplete\".\rDo you want to mark it as \"completed\"?"));
    // Several of these columns were not set by the test but filled by the editor: the month from 9
    // March 2024 as 202403, the site from reporter 1, AHFS1 from the generic name, the severity
    // from outcome C and the unit type from the map.
    Query q(f.t.db, "SELECT Incomplete, yyyyMM, RepSite, Data_Source, GenericName1, AHFS1, Severity, NursingUnitType FROM Mederr");
    QVERIFY(q.next());
    QCOMPARE(q.value(0), QVariant(false));
    QCOMPARE(q.integer(1), 202403);
    QCOMPARE(q.text(2), QString("Ward 4"));
    QCOMPARE(q.integer(3), 0);
    QCOMPARE(q.text(4), QString("Acetaminophen"));
    QCOMPARE(q.text(5), QString("480800"));
    QCOMPARE(q.text(6), QString("NO HARM"));
    QCOMPARE(q.text(7), QString("Medical"));
    // A complete record saves with a mandatory field emptied: nothing checked.
    const int shown = f.messages.shown.size();
    // The record is no longer marked incomplete, so this save neither reports the missing field
    // nor asks or reminds: the message count must stay where it was.
    f.ed->SetField("TypeOfError", QVariant());
    QVERIFY(!f.ed->Save());
    QCOMPARE(f.messages.shown.size(), shown);
}

void TestIncidentEditor::saveProbesTheConnectionFirst()
{
    // The test damages the database through its file, and a server gives it none to write to.
    SKIP_ON_SERVER("a database file overwritten");
    Fixture f;
    f.ed->Open(true);
    f.fillMandatory();
    // The file is still there but no longer a database the program can read
    // (overwritten on the share): the probe finds out before anything is
    // asked or written.
    QFile file(f.t.path());
    // ReadWrite opens the file without emptying it, so the bytes go over its first 64 KiB, the
    // start of the database included.
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(64 * 1024, 'x'));
    file.close();
    // Save() returns no failure here although nothing was stored, because its result speaks of
    // mandatory fields alone. The lost connection shows in the message and the closing flag.
    QVERIFY(!f.ed->Save());
    // The whole list is compared. As the mandatory fields are filled, a save that got further
    // would have added the "completed" question.
    QCOMPARE(f.messages.texts(), QStringList({"Program lost connection to database. Program closing."}));
    QVERIFY(ApplicationClosing());
    // The flag belongs to the whole program, not to the fixture, so it must be reset or the tests
    // after this one would run in a closing application.
    SetApplicationClosing(false);
}

void TestIncidentEditor::fieldOrderCheckSeesTheRealColumns()
{
    SKIP_ON_SERVER("a table remade by the file's own statements");
    Fixture f;
    // The unchanged tables must pass first; a throw here would fail the test. Otherwise the error
    // expected below could have had another cause.
    f.dm.CheckFieldOrder(IncidentEditor::FormColumns(f.dm), MainListColumns());
    // A database whose incident table lacks a column the form expects at its
    // place (an old or damaged database) fails the check at start-up, naming
    // the position.
    QStringList kept = f.t.db.columnNames("Mederr");
    // Exactly one removal proves that the column was there, so the table made next really lacks
    // it.
    QVERIFY(kept.removeAll("Stage6") == 1);
    // The table is remade from the remaining columns under its old name, so those that stood after
    // Stage6 each move up one place.
    f.t.db.execBatch(QString("CREATE TABLE MederrShort AS SELECT %1 FROM Mederr; DROP TABLE Mederr; "
                             "ALTER TABLE MederrShort RENAME TO Mederr;")
                         .arg(kept.join(", ")));
    try {
        f.dm.CheckFieldOrder(IncidentEditor::FormColumns(f.dm), MainListColumns());
        QFAIL("the renamed column must be found");
    } catch (const FieldOrderError &e) {
        QVERIFY2(e.message().contains("of medErr is wrong"), qPrintable(e.message()));
    }
}

void TestIncidentEditor::nonPatientNeedsNoPatientFields()
{
    Fixture f;
    f.ed->Open(true);
    f.ed->SetField("TypeOfError", "4");
    // Stage 6 alone is enough for the stage check, although it excludes the others.
    f.ed->StageClicked(6, true);
    f.ed->OutcomeChosen("A");
    // This goes in as three blanks, which must count the same as nothing typed.
    f.ed->GenericNameTyped(1, "   ");
    f.ed->NonPatientChanged(true);
    auto failure = f.ed->CheckMandatoryFields();
    QVERIFY(failure);
    QCOMPARE(failure->message, QString("'Generic Name' of the drug is not entered on the Products tab")); // blanks are empty
    // "N/A" is accepted as a generic name by the check, though GenericNameLeft() will not add it
    // to the products.
    f.ed->GenericNameTyped(1, "N/A");
    QVERIFY(!f.ed->CheckMandatoryFields());
    // Unticking brings the patient checks back, and the age category is the first of them to be
    // missing.
    f.ed->NonPatientChanged(false);
    failure = f.ed->CheckMandatoryFields();
    QCOMPARE(failure->message, QString("'Age Category' of the patient is not selected"));
    // With the mandatory rules off the check passes, though the age category is still empty.
    f.ed->SetMandatoryOff(true);
    QVERIFY(!f.ed->CheckMandatoryFields());
}

// Every mandatory check of the form, each on an incident that is complete
// but for the one field the row clears: the save keeps it incomplete and
// names the field, its tab and its control. A non-patient incident needs
// none of the patient fields, but still every other one.
void TestIncidentEditor::everyMandatoryCheck_data()
{
    // This is a keyword that everyMandatoryCheck() turns into calls. It is not a column name in
    // every row: "GenericName1 blanks" and "NursingUnit unmapped" are cases of their own.
    QTest::addColumn<QString>("cleared");
    QTest::addColumn<bool>("nonPatient");
    QTest::addColumn<QString>("message"); // empty: the record can be marked complete
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("control");
    const int incident = int(IncidentTab::Incident), patient = int(IncidentTab::Patient);
    QTest::newRow("nothing missing") << "" << false << "" << 0 << "";
    QTest::newRow("type of incident") << "TypeOfError" << false << "'Type of Incident' is not selected" << incident
                                      << "cmboTypeOfError";
    QTest::newRow("stages") << "Stage1" << false << "'Stage(s) involved' is not selected" << incident << "chkStage1";
    QTest::newRow("severity") << "Outcome" << false << "'Severity' is not selected" << int(IncidentTab::Outcome)
                              << "cmboSeverity";
    QTest::newRow("generic name") << "GenericName1" << false
                                  << "'Generic Name' of the drug is not entered on the Products tab"
                                  << int(IncidentTab::Products) << "cboGenericName1";
    QTest::newRow("generic name of blanks") << "GenericName1 blanks" << false
                                            << "'Generic Name' of the drug is not entered on the Products tab"
                                            << int(IncidentTab::Products) << "cboGenericName1";
    QTest::newRow("age category") << "AgeCategory" << false << "'Age Category' of the patient is not selected"
                                  << patient << "cmboAgeCat";
    QTest::newRow("gender") << "Gender" << false << "'Gender' of patient is not selected" << patient
                            << "rdioGenderGroup";
    QTest::newRow("nursing unit") << "NursingUnit" << false << "Nursing Unit is not selected" << patient
                                  << "cmboNursingUnit";
    // The unit has a name but no type in the map, and gets the same message as no unit at all.
    QTest::newRow("nursing unit without a type") << "NursingUnit unmapped" << false << "Nursing Unit is not selected"
                                                 << patient << "cmboNursingUnit";
    QTest::newRow("non-patient, no patient fields") << "patient fields" << true << "" << 0 << "";
    QTest::newRow("non-patient, no type of incident") << "TypeOfError" << true << "'Type of Incident' is not selected"
                                                      << incident << "cmboTypeOfError";
    QTest::newRow("non-patient, no generic name") << "GenericName1" << true
                                                  << "'Generic Name' of the drug is not entered on the Products tab"
                                                  << int(IncidentTab::Products) << "cboGenericName1";
}

void TestIncidentEditor::everyMandatoryCheck()
{
    QFETCH(QString, cleared);
    QFETCH(bool, nonPatient);
    QFETCH(QString, message);
    QFETCH(int, tab);
    QFETCH(QString, control);
    Fixture f;
    f.ed->Open(true);
    f.fillMandatory();
    // The tick comes before the clearing, so in the non-patient rows the patient's age category
    // and gender are already empty when the named field is cleared.
    if (nonPatient)
        f.ed->NonPatientChanged(true);
    // For these three the keyword is the column itself. The others go through the editor's own
    // calls, which also keep the dependent fields in step; an unknown keyword ends in the last
    // branch and fails.
    if (cleared == "TypeOfError" || cleared == "AgeCategory" || cleared == "Gender")
        f.ed->SetField(cleared, QVariant());
    else if (cleared == "Stage1")
        f.ed->StageClicked(1, false);
    else if (cleared == "Outcome")
        f.ed->OutcomeChosen(QString());
    else if (cleared == "GenericName1")
        f.ed->GenericNameTyped(1, QString());
    else if (cleared == "GenericName1 blanks")
        f.ed->GenericNameTyped(1, "   ");
    else if (cleared == "NursingUnit")
        f.ed->NursingUnitChosen(QString());
    else if (cleared == "NursingUnit unmapped")
        f.ed->NursingUnitChosen("Unmapped Ward");
    else if (cleared == "patient fields") {
        // The tick has emptied the age category and gender, as the next line verifies. The nursing
        // unit is emptied by its own call, so that none of the three is left to satisfy a check.
        f.ed->NursingUnitChosen(QString());
        QVERIFY(f.ed->row().isNull("AgeCategory") && f.ed->row().isNull("Gender"));
    } else
        QVERIFY(cleared.isEmpty());

    f.messages.answers = {MsgYes}; // mark it completed when asked
    const auto failure = f.ed->Save();
    if (message.isEmpty()) {
        QVERIFY2(!failure, qPrintable(failure ? failure->message : QString()));
        QCOMPARE(f.messages.texts().last(),
                 QString("This record is currently marked as \"incomplete\".\rDo you want to mark it as \"completed\"?"));
        // The Yes answer must have reached the stored row: 0 means no longer incomplete.
        QCOMPARE(f.count("SELECT Incomplete FROM Mederr"), 0);
        return;
    }
    // From here on are the rows with a missing field. The queued Yes must have no effect on them,
    // because the reminder takes the place of the question.
    QVERIFY(failure);
    QCOMPARE(failure->message, message);
    QCOMPARE(int(failure->tab), tab);
    QCOMPARE(failure->control, control);
    // Saved, but still incomplete, with the reminder.
    QCOMPARE(f.count("SELECT count(*) FROM Mederr"), 1);
    QCOMPARE(f.count("SELECT Incomplete FROM Mederr"), 1);
    QVERIFY(f.messages.texts().last().startsWith("This record is currently marked as \"incomplete\". \r"));
    // Unchecking "Record is incomplete?" is refused with the same failure.
    const auto unchecked = f.ed->IncompleteToggled(false);
    QVERIFY(unchecked);
    QCOMPARE(unchecked->message, message);
    // The refused untick leaves the pending row incomplete, in agreement with what was stored.
    QCOMPARE(f.ed->row().value("Incomplete"), QVariant(true));
}

void TestIncidentEditor::uncheckingIncompleteChecksFields()
{
    Fixture f;
    f.ed->Open(true);
    f.ed->SetField("TypeOfError", "4");
    f.ed->StageClicked(2, true);
    // Type and stage are filled, so the severity is the first thing missing and the Outcome tab is
    // named.
    const auto failure = f.ed->IncompleteToggled(false);
    QVERIFY(failure);
    QCOMPARE(failure->tab, IncidentTab::Outcome);
    // Unlike CheckMandatoryFields(), which is used above just for its result, this call also shows
    // the message itself.
    QCOMPARE(f.messages.texts().last(), QString("'Severity' is not selected"));
    QCOMPARE(f.messages.shown.last().icon, MsgIcon::Error);
    QCOMPARE(f.ed->row().value("Incomplete"), QVariant(true));
    // This adds stage 1 to the stage 2 ticked before, which the stage rules allow.
    f.fillMandatory();
    QVERIFY(!f.ed->IncompleteToggled(false));
    QCOMPARE(f.ed->row().value("Incomplete"), QVariant(false));
}

// Outcome D sends no notice and E does. The notice depends on the outcome stored at the save, not
// on whether the outcome changed.
void TestIncidentEditor::harmNotificationAtEverySave()
{
    Fixture f;
    f.ed->Open(true);
    f.ed->OutcomeChosen("D");
    f.ed->Save();
    QVERIFY(f.notified.isEmpty());
    f.ed->OutcomeChosen("E");
    f.ed->Save();
    // Just the comment changes here, but the outcome is still E, so the second save sends the same
    // notice again and the list ends with two equal entries.
    f.ed->SetField("Comments", "again");
    f.ed->Save();
    const int n = f.ed->incidenceNo();
    QCOMPARE(f.notified, QStringList({QString("%1/0").arg(n), QString("%1/0").arg(n)}));
}

// The first save of a new incident writes no history. Later saves record each changed field, and a
// field changed for the first time also gets a row with the value it started from.
void TestIncidentEditor::revisionsOnSecondSaveOnly()
{
    Fixture f;
    f.ed->Open(true);
    // The apostrophes in both names and in the comment also check that such text gets through the
    // writing of row and history intact.
    f.ed->SetField("LastName", "O'Brien");
    f.ed->Save();
    QCOMPARE(f.count("SELECT count(*) FROM RevisionHistory"), 0);
    f.ed->SetField("LastName", "O'Neil");
    f.ed->SetField("Comments", "Pharmacist's note");
    f.ed->Save();
    QCOMPARE(f.count("SELECT count(*) FROM RevisionHistory WHERE ChangeTable = 'Mederr'"), 4); // two initial rows, two changes
    // In the row with a current date the OldValue column holds the new value, O'Neil. The starting
    // value, O'Brien, is in the row dated before 1985, so a reader of the history must tell the
    // two apart by date.
    QCOMPARE(scalar(f.t.db, "SELECT OldValue FROM RevisionHistory WHERE FieldName = 'LastName' AND ChangeDate > '1985-01-01'").toString(),
             QString("O'Neil"));
    QCOMPARE(scalar(f.t.db, "SELECT OldValue FROM RevisionHistory WHERE FieldName = 'LastName' AND ChangeDate < '1985-01-01'").toString(),
             QString("O'Brien"));

    // Reopening for edit: the snapshot is the stored row.
    const int n = f.ed->incidenceNo();
    f.ed->Close();
    f.ed->Open(false, n);
    f.ed->SetField("Comments", "third");
    f.ed->Save();
    // The two rows from before plus one for "third" make 3: the starting value is not written a
    // second time after reopening.
    QCOMPARE(f.count("SELECT count(*) FROM RevisionHistory WHERE FieldName = 'Comments'"), 3);
}

void TestIncidentEditor::mirrorIntoAnalyzerRow()
{
    Fixture f;
    f.ed->Open(true);
    f.ed->Save();
    const int n = f.ed->incidenceNo();
    // The analyzer row is added after the first save, so whatever it holds below must have been
    // put there by the second.
    f.dm.ExecSQL("INSERT INTO AQData (IncidenceNo, AQ1) VALUES (:n, 1)", {{":n", n}});
    f.ed->OutcomeChosen("G");
    f.ed->IssueClicked("IssueA", true);
    f.ed->GenericNameTyped(2, "Atenolol");
    f.ed->Save();
    // Severity was not set here but follows from outcome G, so the mirror takes worked-out fields
    // as well as typed ones.
    Query q(f.t.db, "SELECT Outcome, Severity, IssueA, GenericName2, DateEntered FROM AQData WHERE IncidenceNo = :n");
    q.bind(":n", n);
    QVERIFY(q.next());
    QCOMPARE(q.text(0), QString("G"));
    QCOMPARE(q.text(1), QString("HARM"));
    QCOMPARE(q.value(2), QVariant(true));
    QCOMPARE(q.text(3), QString("Atenolol"));
    // The mirror also stamps the row with today's date as text of eight digits.
    QCOMPARE(q.text(4), QDate::currentDate().toString("yyyyMMdd"));
}

// Undo on an incident that was never saved has no stored row to return to, so it begins a new one
// with the defaults, Incomplete among them.
void TestIncidentEditor::undoNewIncidentStartsFresh()
{
    Fixture f;
    f.ed->Open(true);
    f.ed->SetField("PatientNo", "P-1");
    f.ed->StageClicked(3, true);
    f.ed->GenericNameTyped(1, "Nadolol");
    f.ed->Undo();
    QVERIFY(f.ed->row().isNull("PatientNo"));
    QVERIFY(!f.ed->stageChecked(3));
    // The generic name's text is asked of the editor and not the row, so it has to be reset along
    // with it.
    QCOMPARE(f.ed->genericText(1), QString());
    QCOMPARE(f.ed->row().value("Incomplete"), QVariant(true));
    QVERIFY(!f.ed->modified());
    QCOMPARE(f.count("SELECT count(*) FROM Mederr"), 0);
}

void TestIncidentEditor::genericNamesAndProducts()
{
    Fixture f;
    f.ed->Open(true);
    // The exact name finds its AHFS code. The next call differs just in its capital, finds none,
    // and must empty the code of the name before it.
    f.ed->GenericNameTyped(1, "Acetaminophen");
    QCOMPARE(f.ed->row().text("AHFS1"), QString("480800"));
    f.ed->GenericNameTyped(1, "acetaminophen");
    QVERIFY(f.ed->row().isNull("AHFS1"));
    // Typing sets the field, leaving it may add a product. The result tells whether one was added,
    // and "N/A" is not.
    QVERIFY(!f.ed->GenericNameLeft(1, "N/A"));
    const QString longName = QString(60, 'x');
    QVERIFY(f.ed->GenericNameLeft(2, longName));
    // The product is cut to 50 characters while the form keeps the 60 typed, so the two texts
    // differ on purpose. Reading the first row is enough because "N/A" added none.
    QCOMPARE(scalar(f.t.db, "SELECT GenericName FROM Product").toString(), QString(50, 'x'));
    QCOMPARE(f.ed->genericText(2), longName);
    QVERIFY(f.ed->genericChoices().contains(QString(50, 'x')));
    // The next incident offers it.
    IncidentEditor other(f.dm);
    QVERIFY(other.genericChoices().contains(QString(50, 'x')));
}

void TestIncidentEditor::reporterAndListAdditions()
{
    Fixture f;
    f.ed->Open(true);
    // The blanks around the name are dropped before it is stored, and the new reporter is at once
    // chosen for the open incident.
    QVERIFY(f.ed->AddReporter("  Bob Roy "));
    QCOMPARE(scalar(f.t.db, "SELECT HospitalNo FROM Reporter WHERE Name = 'Bob Roy'").toInt(), 0);
    QCOMPARE(f.ed->row().value("ReporterID").toInt(), scalar(f.t.db, "SELECT ReporterID FROM Reporter WHERE Name = 'Bob Roy'").toInt());
    // A name of blanks counts as none, so nothing is added.
    QVERIFY(!f.ed->AddReporter("   "));
    QVERIFY(f.ed->AddLookupValue("Diagnosis", "  Sepsis  "));
    QCOMPARE(f.ed->row().text("Diagnosis"), QString("Sepsis"));
    QCOMPARE(f.count("SELECT count(*) FROM LookupTable WHERE FieldName = 'Diagnosis' AND TheValue = 'Sepsis'"), 1);
    // Another case of an existing value is refused by the database.
    QVERIFY(!f.ed->AddLookupValue("Action", "none NECESSARY"));
    QVERIFY(f.messages.texts().last().contains("Key violation"));
    // A refused value must not end up in the incident either, or the row would hold an entry that
    // its list lacks.
    QVERIFY(f.ed->row().isNull("Action"));
    // Names with control characters or direction marks are not added.
    const int reporters = f.count("SELECT count(*) FROM Reporter");
    const int values = f.count("SELECT count(*) FROM LookupTable");
    // U+202E is the right-to-left override, invisible in itself but able to reverse how the rest
    // of the name is shown.
    QVERIFY(!f.ed->AddReporter(QString("Bob") + QChar(0x202E) + QString("Roy")));
    QVERIFY2(f.messages.texts().last().startsWith("The reporter's name contains a text-direction mark (U+202E)."),
             qPrintable(f.messages.texts().last()));
    QVERIFY(!f.ed->AddLookupValue("Diagnosis", "Sep\tsis"));
    QVERIFY2(f.messages.texts().last().startsWith("The new Diagnosis entry contains a Tab."), qPrintable(f.messages.texts().last()));
    QCOMPARE(f.count("SELECT count(*) FROM Reporter"), reporters);
    QCOMPARE(f.count("SELECT count(*) FROM LookupTable"), values);
    // The field keeps the value from the earlier addition; a refused one does not empty it.
    QCOMPARE(f.ed->row().text("Diagnosis"), QString("Sepsis"));
}

void TestIncidentEditor::lockedIncidentOpensViewOnly()
{
    Fixture f;
    f.ed->Open(true);
    // Saving leaves the incident open and still locked by "super", and the second editor meets
    // that lock.
    f.ed->Save();
    const int n = f.ed->incidenceNo();
    // A lock service with another user name plays the other copy of the program, though it shares
    // the same connection.
    RecordLockService otherCopy(f.t.db, "nurse");
    IncidentEditor second(f.dm, &otherCopy);
    second.Open(false, n);
    QVERIFY(second.viewOnly());
    QCOMPARE(second.viewOnlyHolder(), QString("super"));
    QVERIFY(!second.row().isEditing());
    QVERIFY(!second.possibleCausesEnabled());
    // On a view-only incident the click is ignored without an error, as the row is not being
    // edited.
    second.StageClicked(1, true);
    QVERIFY(!second.stageChecked(1));
    f.ed->Close(); // the lock goes with the form
    IncidentEditor third(f.dm, &otherCopy);
    third.Open(false, n);
    QVERIFY(!third.viewOnly());
}

void TestIncidentEditor::refusedWriteKeepsValues_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<bool>("reader"); // a reader meets the COMMIT; a writer the first write
    QTest::newRow("new, writer") << true << false;
    QTest::newRow("new, reader") << true << true;
    QTest::newRow("existing, reader") << false << true;
}

void TestIncidentEditor::refusedWriteKeepsValues()
{
    QFETCH(bool, isNew);
    QFETCH(bool, reader);
    Fixture f;
    f.ed->Open(true);
    // This first save gives the "existing" row something to reopen, and is counted in `incidents`
    // for the new ones.
    f.ed->Save();
    const int existing = f.ed->incidenceNo();
    if (!isNew)
        f.ed->Open(false, existing);
    else
        f.ed->Open(true);
    f.ed->SetField("Comments", "kept");
    f.ed->SetField("PatientNo", "P-1");
    const int incidents = f.count("SELECT count(*) FROM Mederr");
    Database other;
    f.t.openAnother(other);
    // With a timeout of 0 the second connection fails at once instead of waiting if it can't get
    // its hold.
    other.setBusyTimeout(0);
    // The reader holds the tables a save touches, so the refusal comes late, at the COMMIT. The
    // other hold stops the save at its first write. In both cases nothing may remain half written.
    if (reader)
        HoldForReading(other, {"Mederr", "AQData", "RevisionHistory", "RecordLock"});
    else
        HoldWholeDatabase(other);
    // The save gives up after 50 ms, so the test need not wait out a longer timeout.
    f.t.db.setBusyTimeout(50);
    f.messages.shown.clear();
    f.ed->Save();
    // Whether the write happened has to be asked for, since Save() returns mandatory failures
    // alone.
    QVERIFY(!f.ed->lastSaveWritten());
    QCOMPARE(f.messages.texts().filter("in use").size(), 1);
    QVERIFY(f.ed->row().isEditing());
    // The state must survive the refusal: a new incident has to be inserted at the next try and an
    // existing one updated.
    QCOMPARE(f.ed->row().state(), isNew ? Dataset::State::Insert : Dataset::State::Edit);
    QCOMPARE(f.ed->row().text("Comments"), QString("kept"));
    QCOMPARE(f.ed->row().text("PatientNo"), QString("P-1"));
    // This ends the other connection's hold, so that the next save can get through.
    other.execBatch("ROLLBACK");
    QCOMPARE(f.count("SELECT count(*) FROM Mederr WHERE Comments = 'kept'"), 0);
    // The next save writes every pending value, once.
    f.ed->Save();
    QVERIFY(f.ed->lastSaveWritten());
    // One row more for a new incident and none for an existing one shows that the refused try left
    // nothing to be doubled.
    QCOMPARE(f.count("SELECT count(*) FROM Mederr"), incidents + (isNew ? 1 : 0));
    QCOMPARE(f.count("SELECT count(*) FROM Mederr WHERE Comments = 'kept' AND PatientNo = 'P-1'"), 1);
    if (!isNew) {
        QCOMPARE(f.ed->incidenceNo(), existing);
        // The history of the save is there too, once.
        QCOMPARE(f.count(QString("SELECT count(*) FROM RevisionHistory WHERE IncidenceNo = %1 AND FieldName = 'Comments' "
                                 "AND OldValue = 'kept'").arg(existing)),
                 1);
    }
}

void TestIncidentEditor::saveAfterLockTakeoverIsRefused()
{
    Fixture f;
    f.ed->Open(true);
    f.ed->Save();
    const int n = f.ed->incidenceNo();
    f.ed->Open(false, n);
    f.ed->SetField("Comments", "mine");
    // This copy loses its lock unawares; another takes the incident over and
    // saves.
    loseLock(f, n);
    RecordLockService otherCopy(f.t.db, "nurse");
    // This must succeed, or loseLock() did not make the lock free and the rest would test nothing.
    QVERIFY(otherCopy.Acquire(n));
    // Plain SQL takes the part of the other copy's save.
    f.t.db.execBatch(QString("UPDATE Mederr SET Comments = 'theirs' WHERE IncidenceNo = %1").arg(n));
    f.messages.shown.clear();
    f.ed->Save();
    QVERIFY(!f.ed->lastSaveWritten());
    // The refusal is told once and names the copy that took the incident over. The stored "theirs"
    // stays, and "mine" stays in the form, so neither text is lost.
    QCOMPARE(f.messages.texts().filter("was changed by").size(), 1);
    const QString text = f.messages.texts().filter("was changed by").first();
    QVERIFY2(text.contains(QString("Incident %1 was changed by nurse on ").arg(n)) &&
                 text.contains("your changes are still in the form"),
             qPrintable(text));
    QCOMPARE(f.count(QString("SELECT count(*) FROM Mederr WHERE IncidenceNo = %1 AND Comments = 'theirs'").arg(n)), 1);
    QCOMPARE(f.ed->row().text("Comments"), QString("mine"));
    QVERIFY(f.ed->row().isEditing());
}

void TestIncidentEditor::saveOfAnIncidentDeletedElsewhereIsRefused()
{
    Fixture f;
    f.ed->Open(true);
    f.ed->Save();
    const int n = f.ed->incidenceNo();
    f.ed->Open(false, n);
    f.ed->SetField("Comments", "mine");
    // This copy loses its lock unawares; another takes the incident over and
    // deletes it.
    loseLock(f, n);
    Database otherDb;
    // The other copy has its own connection and data module here, so its delete runs apart from
    // the session that holds the form.
    f.t.openAnother(otherDb);
    TdmVELM otherDm(otherDb);
    RecordLockService otherCopy(otherDb, "nurse");
    // A delete is refused with an exception while another copy holds the incident, so coming
    // through shows that the lock was lost.
    DeleteIncident(otherDm, &otherCopy, n);
    f.messages.shown.clear();
    // The save must not insert the row again just because it is missing.
    f.ed->Save();
    QVERIFY(!f.ed->lastSaveWritten());
    const QStringList told = f.messages.texts().filter("another copy");
    QVERIFY2(told.size() == 1, qPrintable(f.messages.texts().join("\n")));
    QVERIFY2(told.first().contains(QString("Incident %1 was opened in another copy of Tolvane").arg(n)), qPrintable(told.first()));
    // Not brought back, and the typed text is kept.
    QCOMPARE(f.count(QString("SELECT count(*) FROM Mederr WHERE IncidenceNo = %1").arg(n)), 0);
    QCOMPARE(f.ed->row().text("Comments"), QString("mine"));
    QVERIFY(f.ed->row().isEditing());
}

void TestIncidentEditor::deleteRespectsLocks()
{
    Fixture f;
    f.ed->Open(true);
    f.ed->Save();
    const int n = f.ed->incidenceNo();
    // An analyzer row is added so that both tables can be checked, for being spared first and
    // removed later.
    f.t.db.execBatch(QString("INSERT INTO AQData (IncidenceNo, HospitalNo) VALUES (%1, 0)").arg(n));
    RecordLockService otherCopy(f.t.db, "nurse");
    // The form holds it: another copy may not delete it.
    try {
        DeleteIncident(f.dm, &otherCopy, n);
        QFAIL("an incident open in another copy was deleted");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(QString("Incident %1 is open for editing by super").arg(n)), qPrintable(e.message()));
    }
    // The refused delete must leave both rows: the lock is checked before anything is removed.
    QCOMPARE(f.count(QString("SELECT count(*) FROM Mederr WHERE IncidenceNo = %1").arg(n)), 1);
    QCOMPARE(f.count(QString("SELECT count(*) FROM AQData WHERE IncidenceNo = %1").arg(n)), 1);
    // Closing the form releases its lock, and the same call that was refused above now goes
    // through.
    f.ed->Close();
    DeleteIncident(f.dm, &otherCopy, n);
    QCOMPARE(f.count(QString("SELECT count(*) FROM Mederr WHERE IncidenceNo = %1").arg(n)), 0);
    QCOMPARE(f.count(QString("SELECT count(*) FROM AQData WHERE IncidenceNo = %1").arg(n)), 0);
    // The delete must leave no lock behind, neither the form's nor one of its own.
    QCOMPARE(f.count("SELECT count(*) FROM RecordLock"), 0);
}

// This makes a main() without a graphical application, as the editor is tested apart from its
// window. The class is declared in a .cpp file, so the generated moc code is included below it.
QTEST_GUILESS_MAIN(TestIncidentEditor)
#include "tst_incident_editor.moc"
