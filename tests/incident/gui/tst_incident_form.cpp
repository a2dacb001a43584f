// The incident form driven offscreen: what a new, an edited, a submitted
// and a locked incident show, the lists, closing with unsaved changes.

#include "TestSupport.h"

#include "common/core/RecordLocks.h"
#include "data/DVELM.h"
#include "incident/core/IncidentEditor.h"
#include "incident/gui/FMederr.h"
#include "common/gui/DateBox.h"
#include "common/gui/FieldBinder.h"
#include "common/gui/TdateFrame.h"
#include "common/gui/HelpViewer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QApplication>
#include <QTimer>
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QHeaderView>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {
// Builds the incident form over two seeded incidents. Number 5 is submitted, complete and dated 3
// February 2024; number 6 is unsubmitted and incomplete, with no creation date. Tests that edit an
// existing record use 6, and 5 shows the submitted state. The level goes to the base fixture, so
// Fixture f("Regular") opens the same data with fewer rights.
struct Fixture : DataModuleFixture {
    explicit Fixture(const QString &level = "Administrator")
        : DataModuleFixture(level, "INSERT INTO Mederr (IncidenceNo, PatientNo, Submitted, Incomplete, HospitalNo, "
                                   "CreateDate) VALUES "
                                   "(5, 'P-5', 1, 0, 0, '2024-02-03 10:00:00'), (6, 'P-6', 0, 1, 0, NULL);")
    {
        dm.LoadHospitalLists();
        locks = std::make_unique<RecordLockService>(t.db, "super");
        // The form gets a plain pointer to the lock service, which stays owned by the fixture and
        // must therefore exist before the form does.
        form = std::make_unique<TfrmMederr>(dm, locks.get());
        // Replaced by a function that does nothing, so a save made by a test has no further effect
        // through this callback.
        form->editor().harmNotifier = [](int, int) {};
    }
    // Members are destroyed in reverse order: the form goes first, then the locks it points to,
    // then the message recorder. Moving `form` above `locks` would leave the form holding a
    // dangling pointer while it is torn down.
    RecordingMessages messages;
    std::unique_ptr<RecordLockService> locks;
    std::unique_ptr<TfrmMederr> form;
};
} // namespace

// QtTest runs the private slots one after another in the order declared. Each builds its own
// fixture or widgets, so no slot depends on what an earlier one did, and a new test can be added
// at any place.
class TestIncidentForm : public QObject {
    Q_OBJECT
private slots:
    void newIncidentShowsDefaults();
    void routeListsStayTwentyEntries();
    void submittedIncidentShowsLabel();
    void lockedIncidentIsViewOnly();
    void regularUserHasNoRevisionOrPrint();
    void closingWithChangesAsks();
    void editingEnablesSaveAndSaveWrites();
    void dateFrameShowsRangeControls();
    void printOnNewIncidentSavesFirst();
    void typedDatesAreStored();
    void typedTimesAreStoredOrRefused();
    void mandatoryFailureShowsItsControl();
    void listsShowTitledColumns();
    void disabledPatientBoxesLoseMandatoryStyle();
    void tabPickedByItsKeyTakesTheFocus();
    void tabOrderOfTheFormsOwnControls();
    void outcomeTextIsNoTabStop();
};

namespace {
// The widgets Tab reaches, in order, starting after `from`, for one round.
QList<QWidget *> tabRound(QWidget *from, int limit = 200)
{
    // Presses Tab on whatever holds the focus and records where it lands, until the focus returns
    // to `from` or is lost. `from` itself is not in the result. The limit ends the loop if the
    // focus circles among other widgets without coming back.
    QList<QWidget *> seen;
    from->setFocus(Qt::TabFocusReason);
    QWidget *w = from;
    for (int i = 0; i < limit; ++i) {
        // The key goes to the current focus widget, which is null while no window of the
        // application is active. Callers therefore wait for the form to become active before
        // calling this.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        w = QApplication::focusWidget();
        if (!w || w == from)
            break;
        seen << w;
    }
    return seen;
}
} // namespace

void TestIncidentForm::newIncidentShowsDefaults()
{
    Fixture f;
    f.form->Prepare(true);
    f.form->show();
    // A new incident has no number until it is saved, so the number label is empty here, while the
    // submitted one below shows "5".
    QCOMPARE(f.form->DBText1->text(), QString());
    // The C locale gives English month names whatever the machine's language, in the form
    // 03-Feb-2024.
    QCOMPARE(f.form->lblReportDate->text(), QLocale::c().toString(QDate::currentDate(), "dd-MMM-yyyy"));
    QVERIFY(f.form->chkIncomplete->isChecked());
    QVERIFY(f.form->chkbAllowSubmit->isChecked());
    QVERIFY(f.form->chkbAllowSubmit->isVisible());
    QVERIFY(!f.form->lblViewOnly->isVisible());
    QVERIFY(!f.form->navMedErrSave->isEnabled());
    QVERIFY(!f.form->chkMandatoryOff->isVisible());
    QCOMPARE(f.form->tabs->count(), 7);
    // The ampersand makes E the tab's shortcut letter, and the trailing blanks are part of the
    // text, so both must match exactly.
    QCOMPARE(f.form->tabs->tabText(0), QString("Incid&ent   "));
    QCOMPARE(f.form->windowTitle(), QString("Enter Organization Name - Medication Incident Details"));
    QCOMPARE(f.form->cmboEventTime->count(), 49);
    QCOMPARE(f.form->cmboTypeOfError->count(), 31); // an empty entry and the 30 types
    // Typing starts in the incident's date.
    QApplication::setActiveWindow(f.form.get());
    // The focus may arrive only once events have been processed, so the check is repeated for a
    // while instead of made once. It looks at the inner line edit, since that is the widget that
    // receives the keys.
    QTRY_VERIFY(f.form->editEventDate->lineEdit()->hasFocus());
}

void TestIncidentForm::routeListsStayTwentyEntries()
{
    Fixture f;
    // One form is reopened ten times, as a new incident for even i and as an existing one for odd
    // i. A list filled on opening without being emptied first would grow past its 20 entries.
    for (int i = 0; i < 10; ++i) {
        f.form->Prepare(i % 2 == 0, 6);
        f.form->editor().Close();
    }
    for (QComboBox *c : f.form->cmboAdmRoute)
        QCOMPARE(c->count(), 20);
}

void TestIncidentForm::submittedIncidentShowsLabel()
{
    Fixture f;
    f.form->Prepare(false, 5);
    f.form->show();
    // The label takes the place of the submit box: an incident already submitted shows the first
    // and hides the second, the reverse of what a new one offers.
    QVERIFY(f.form->lblAlreadySubmitted->isVisible());
    QVERIFY(!f.form->chkbAllowSubmit->isVisible());
    QCOMPARE(f.form->DBText1->text(), QString("5"));
    QCOMPARE(f.form->editPatientNo->text(), QString("P-5"));
    // The report date comes from the stored creation date, 2024-02-03 10:00:00, with the time
    // dropped. A new incident shows today's date in the same label.
    QCOMPARE(f.form->lblReportDate->text(), QString("03-Feb-2024"));
}

void TestIncidentForm::lockedIncidentIsViewOnly()
{
    Fixture f;
    // A second lock service on the same database, under another user name, plays another running
    // copy. It must take the lock before Prepare opens incident 6, or the form would find the
    // record free.
    RecordLockService otherCopy(f.t.db, "nurse");
    QVERIFY(otherCopy.Acquire(6));
    f.form->Prepare(false, 6);
    f.form->show();
    QVERIFY(f.form->lblViewOnly->isVisible());
    QVERIFY(!f.form->editPatientNo->isEnabled());
    QVERIFY(!f.form->cmboTypeOfError->isEnabled());
    QVERIFY(!f.form->chkStage[0]->isEnabled());
    QVERIFY(!f.form->chkIncomplete->isEnabled());
    // Viewing a locked record still allows printing it; the boxes and Save are what the lock
    // disables.
    QVERIFY(f.form->navMedErrPrint->isEnabled());
    QVERIFY(!f.form->navMedErrSave->isEnabled());
}

void TestIncidentForm::regularUserHasNoRevisionOrPrint()
{
    Fixture f("Regular");
    f.form->Prepare(true);
    f.form->show();
    // A child of a window that is not shown reports isVisible() as false in any case, so without
    // the show() above these two checks would pass for every level.
    QVERIFY(!f.form->navMedErrRevision->isVisible());
    QVERIFY(!f.form->navMedErrPrint->isVisible());
}

void TestIncidentForm::closingWithChangesAsks()
{
    Fixture f;
    f.form->Prepare(false, 6);
    f.form->show();
    f.form->editPatientNo->setText("P-66");
    // setText() emits textChanged but not textEdited, which Qt keeps for typing by the user. It is
    // emitted by hand so that the form takes the new text as an edit.
    emit f.form->editPatientNo->textEdited("P-66");
    QVERIFY(f.form->navMedErrSave->isEnabled());
    // Save and Print swap: once there are unsaved changes Save is enabled and Print is disabled,
    // until the record is saved.
    QVERIFY(!f.form->navMedErrPrint->isEnabled());
    QTest::keyClick(f.form.get(), Qt::Key_Escape); // answer No: stays open
    QCOMPARE(f.messages.texts().last(), QString("Record Not Saved.\rDiscard changes?"));
    QVERIFY(f.form->isVisible());
    QCOMPARE(f.form->editPatientNo->text(), QString("P-66"));
    f.messages.answers = {MsgYes};
    f.form->navMedErrClose->click();
    QVERIFY(!f.form->isVisible());
    // The stored number is still P-6, so discarding wrote nothing of the P-66 left in the box.
    QCOMPARE(scalar(f.t.db, "SELECT PatientNo FROM Mederr WHERE IncidenceNo = 6").toString(), QString("P-6"));
}

void TestIncidentForm::editingEnablesSaveAndSaveWrites()
{
    Fixture f;
    f.form->Prepare(false, 6);
    f.form->show();
    // Unlike QLineEdit, a plain text edit has no separate signal for typing: setPlainText() emits
    // textChanged, so nothing has to be emitted by hand here.
    f.form->memoComments->setPlainText("Second check done by the charge nurse.");
    QVERIFY(f.form->navMedErrSave->isEnabled());
    f.form->navMedErrSave->click(); // incomplete record: the reminder, saved anyway
    QVERIFY(f.messages.texts().last().startsWith("This record is currently marked as \"incomplete\"."));
    // The reminder does not move the user: the form stays on the first tab although the record is
    // incomplete.
    QCOMPARE(f.form->tabs->currentIndex(), 0);
    QCOMPARE(scalar(f.t.db, "SELECT Comments FROM Mederr WHERE IncidenceNo = 6").toString(),
             QString("Second check done by the charge nurse."));
    QVERIFY(!f.form->navMedErrSave->isEnabled());
    QVERIFY(f.form->navMedErrPrint->isEnabled());
    // This flag outlives the save. It stays true while Save is disabled again, so it must not be
    // read as a sign of unsaved changes.
    QVERIFY(f.form->editor().changedFlag());
}

void TestIncidentForm::dateFrameShowsRangeControls()
{
    TdateFrame frame;
    QCOMPARE(frame.title(), QString("Date Range"));
    QCOMPARE(frame.lblFrom->text(), QString("From"));
    QCOMPARE(frame.btnAllDates->text(), QString("All Dates"));
    QCOMPARE(frame.edtFromDate->displayFormat(), QString("dd-MMM-yyyy"));
    QCOMPARE(HelpTopicFor(frame.edtToDate), 2500);

    // Its boxes read dates as people type them and cannot be left empty.
    RecordingMessages messages;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *shown = new TdateFrame(&window);
    auto *after = new QLineEdit(&window);
    layout->addWidget(shown);
    layout->addWidget(after);
    window.show();
    QApplication::setActiveWindow(&window);
    DateBox *from = shown->edtFromDate;
    from->setDate(QDate(2025, 1, 1));
    // Created after setDate(), so that the starting date is not counted as a change.
    QSignalSpy changed(from, &DateBox::dateChanged);
    // Empties the box, types the text and moves the focus to the other line edit. Leaving the box
    // is what makes it read the text, which is why the window needs a second widget that can take
    // the focus.
    auto typeAndLeave = [&](const QString &text) {
        QLineEdit *e = from->lineEdit();
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
        after->setFocus();
        QCoreApplication::processEvents();
    };
    // Read as day, month, two-digit year: 5-3-25 is 5 March 2025, not 3 May. The six keystrokes
    // give one dateChanged signal, on leaving.
    typeAndLeave("5-3-25");
    QCOMPARE(from->date(), QDate(2025, 3, 5));
    QCOMPARE(from->lineEdit()->text(), QString("05-Mar-2025"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(messages.shown.isEmpty());
    // An emptied box goes back to its last date, 5 March 2025. As the date has not changed, no
    // second signal is sent; the user gets one message instead.
    typeAndLeave("");
    QCOMPARE(from->date(), QDate(2025, 3, 5));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(messages.texts().size(), 1);
    QVERIFY2(messages.texts().first().startsWith("Please enter a date"), qPrintable(messages.texts().first()));
}


void TestIncidentForm::printOnNewIncidentSavesFirst()
{
    Fixture f;
    f.form->Prepare(true);
    f.form->show();
    QVERIFY(f.form->navMedErrPrint->isEnabled()); // enabled when the form shows
    // Counts the stored incidents afresh at each call, so that the same check can be used before
    // and after each click.
    auto count = [&] { return scalar(f.t.db, "SELECT count(*) FROM Mederr").toInt(); };
    const int before = count();
    QStringList previews;
    QTimer closer;
    closer.setInterval(20);
    // The preview is modal, so click() does not return until it is closed. This timer runs inside
    // the preview's own event loop, notes the title and closes it. The form itself is left out in
    // case it is the active modal widget.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget *w = QApplication::activeModalWidget(); w && w != f.form.get()) {
            previews << w->windowTitle();
            w->close();
        }
    });
    closer.start();
    // "No": nothing saved, nothing printed.
    f.messages.answers = {MsgNo};
    f.form->navMedErrPrint->click();
    // value(0) gives an empty text if no question was asked, so the comparison fails with a
    // message where first() on an empty list would stop the program.
    QCOMPARE(f.messages.texts().value(0), QString("This new incident has not been saved yet.\rSave it now and print it?"));
    QCOMPARE(count(), before);
    QVERIFY(previews.isEmpty());
    // "Yes": the incident is saved, numbered, then previewed.
    f.messages.answers = {MsgYes};
    f.form->navMedErrPrint->click();
    QCOMPARE(count(), before + 1);
    QVERIFY(f.form->editor().incidenceNo() > 0);
    QTRY_COMPARE(previews, QStringList({"Tolvane Incident Details Report"}));
    // Printing again asks nothing more.
    const int asked = f.messages.shown.size();
    // The incident now has a number and no unsaved changes, so this click goes straight to a
    // second preview: two titles in all, and still one new row.
    f.form->navMedErrPrint->click();
    QTRY_COMPARE(previews.size(), 2);
    QCOMPARE(f.messages.shown.size(), asked);
    QCOMPARE(count(), before + 1);
}

void TestIncidentForm::typedDatesAreStored()
{
    Fixture f;
    f.form->Prepare(true);
    f.form->show();
    QApplication::setActiveWindow(f.form.get());
    // Types as a user does: clears the box with Delete, enters the text and leaves with Tab. The
    // text is read on leaving, so the checks after each call see the stored result.
    auto type = [](DateBox *box, const QString &text) {
        box->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(box->lineEdit(), text);
        QTest::keyClick(box->lineEdit(), Qt::Key_Tab);
        QCoreApplication::processEvents();
    };
    // Tab leaves an empty date box for the next control.
    f.form->editEventDate->setFocus();
    QTest::keyClick(f.form->editEventDate->lineEdit(), Qt::Key_Tab);
    QVERIFY(!f.form->editEventDate->lineEdit()->hasFocus());
    QVERIFY(f.form->editor().row().isNull("EventDate"));

    // Taken relative to today, so that the event date is a recent past one whenever the test is
    // run.
    const QDate event = QDate::currentDate().addDays(-2);
    type(f.form->editEventDate, event.toString("d/M/yyyy"));
    QCOMPARE(f.form->editor().row().value("EventDate").toDate(), event);
    // The box keeps day and month without leading zeros, for example 3/2/2024 for 3 February,
    // unlike the date range frame, which shows 05-Mar-2025.
    QCOMPARE(f.form->editEventDate->lineEdit()->text(), event.toString("d/M/yyyy"));
    QVERIFY(f.form->navMedErrSave->isEnabled());

    // The birth date is on the tab with index 5. A widget on a hidden tab page cannot take the
    // focus, so the tab is shown before anything is typed.
    f.form->tabs->setCurrentIndex(5);
    type(f.form->editBirthdate, "3.4.1948");
    QCOMPARE(f.form->editor().row().value("Birthdate").toDateTime().date(), QDate(1948, 4, 3));
    QCOMPARE(f.form->editor().row().text("Unit_Of_Age"), QString("Y")); // the age follows from the dates
    QVERIFY(!f.form->editAge->text().isEmpty());
    QVERIFY(f.messages.shown.isEmpty());

    // An impossible date is refused with a message; the stored date stays.
    type(f.form->editBirthdate, "31/2/1950");
    QVERIFY(f.messages.texts().last().contains("February 1950 has no day 31"));
    // The Tab pressed at the end of the typing does not get away: the focus is back in the box
    // that holds the refused date.
    QVERIFY(f.form->editBirthdate->lineEdit()->hasFocus());
    QCOMPARE(f.form->editor().row().value("Birthdate").toDateTime().date(), QDate(1948, 4, 3));

    // A two-digit year is the latest such year not after today: next
    // year's digits give a birth a hundred years ago, never one to come.
    const int nextYear = QDate::currentDate().year() + 1;
    const int asked = f.messages.shown.size();
    // Run in 2025, nextYear is 2026 and "3.4.26" is typed, which must be read as 3 April 1926. The
    // padding keeps two digits, so a year ending in 1 is typed as 01.
    type(f.form->editBirthdate, QStringLiteral("3.4.%1").arg(nextYear % 100, 2, 10, QLatin1Char('0')));
    QCOMPARE(f.messages.shown.size(), asked);
    QCOMPARE(f.form->editor().row().value("Birthdate").toDateTime().date(), QDate(nextYear - 100, 4, 3));
    QCOMPARE(f.form->editBirthdate->lineEdit()->text(), QStringLiteral("3/4/%1").arg(nextYear - 100));

    // Emptied: the birth date and the age derived from it are cleared.
    type(f.form->editBirthdate, "");
    QVERIFY(f.form->editor().row().isNull("Birthdate"));
    QVERIFY(f.form->editor().row().isNull("Age"));

    // No date before the calendars' start is offered: the birth date's
    // calendar starts in 1900, the event date's in 2000; an empty box's
    // calendar opens at today's month.
    f.form->editBirthdate->showCalendar();
    QCOMPARE(f.form->editBirthdate->calendar()->minimumDate(), QDate(1900, 1, 1));
    QCOMPARE(f.form->editBirthdate->calendar()->monthShown(), QDate::currentDate().month());
    QCOMPARE(f.form->editBirthdate->calendar()->yearShown(), QDate::currentDate().year());
    f.form->editBirthdate->hideCalendar();
    QCOMPARE(f.form->editEventDate->calendarStart(), QDate(2000, 1, 1));
    // The Up key in an empty box must not start a date from nothing; the stored value stays null.
    QTest::keyClick(f.form->editBirthdate->lineEdit(), Qt::Key_Up);
    QVERIFY(f.form->editor().row().isNull("Birthdate"));
}

// The time box left with Tab: a time as people type it is stored as four
// digits and shown as the time choices show it; anything else is refused at
// the box with a message, the box keeps the text and the focus, and a save
// stops there instead of saving something else than what the box shows.
void TestIncidentForm::typedTimesAreStoredOrRefused()
{
    Fixture f;
    f.form->Prepare(false, 6);
    f.form->show();
    QApplication::setActiveWindow(f.form.get());
    QComboBox *box = f.form->cmboEventTime;
    auto type = [&](const QString &text) {
        box->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(box->lineEdit(), text);
        QTest::keyClick(box->lineEdit(), Qt::Key_Tab);
        QCoreApplication::processEvents();
    };
    // What is typed, what the row then holds and what the box shows. "7:05 pm" becomes 7 + 12 = 19
    // hours, stored as 1905 and shown as 19:05; "unknown" is a valid choice too and gets its
    // capital letter.
    const struct {
        const char *typed, *stored, *shown;
    } times[] = {{"7pm", "1900", "19:00"},     {"7:05 pm", "1905", "19:05"}, {"19.05", "1905", "19:05"},
                 {"1905", "1905", "19:05"},    {"9:15", "0915", "09:15"},    {"14.30", "1430", "14:30"},
                 {"unknown", "Unknown", "Unknown"}};
    for (const auto &t : times) {
        type(t.typed);
        QCOMPARE(f.form->editor().row().text("EventTime"), QString(t.stored));
        QCOMPARE(box->currentText(), QString(t.shown));
        QVERIFY(!box->hasFocus());
    }
    QVERIFY(f.messages.shown.isEmpty());
    QCOMPARE(box->count(), 49); // nothing typed was added to the choices

    // Puts a known good value, 1430, in the row first, so that the refusal that follows can be
    // seen to leave it alone.
    type("14.30");
    QVERIFY(f.form->navMedErrSave->isEnabled());
    type("25:30");
    QCOMPARE(f.messages.texts().size(), 1);
    QVERIFY2(f.messages.texts().first().startsWith("\"25:30\" is not a time: the hour must be from 0 to 23."),
             qPrintable(f.messages.texts().first()));
    // The focus comes back to the box through the event loop, so the check is repeated until it
    // does.
    QTRY_VERIFY(box->hasFocus());
    QCOMPARE(box->currentText(), QString("25:30"));
    QCOMPARE(f.form->editor().row().text("EventTime"), QString("1430"));

    // Saving with the refused text in the box saves nothing.
    f.form->navMedErrSave->click();
    QCOMPARE(f.messages.texts().size(), 2);
    QVERIFY(f.messages.texts().last().startsWith("\"25:30\" is not a time"));
    // Still null in the database: 1430 was stored in the edited row but has not been saved, and
    // the refused text stopped this save before it wrote anything.
    QVERIFY(scalar(f.t.db, "SELECT EventTime FROM Mederr WHERE IncidenceNo = 6").isNull());
    QVERIFY(f.form->navMedErrSave->isEnabled());

    // Corrected and saved.
    type("7:05 pm");
    f.form->navMedErrSave->click();
    QCOMPARE(scalar(f.t.db, "SELECT EventTime FROM Mederr WHERE IncidenceNo = 6").toString(), QString("1905"));
}

// Each mandatory check's failure names a tab and a control: the form shows
// that tab with that control focused.
void TestIncidentForm::mandatoryFailureShowsItsControl()
{
    Fixture f;
    f.form->Prepare(true);
    f.form->show();
    QApplication::setActiveWindow(f.form.get());
    TfrmMederr &m = *f.form;
    // The control names count from 1 and the arrays from 0, so "chkStage1" is chkStage[0]. For the
    // gender the name is that of the group, whose widget is the parent of the radio buttons.
    const struct {
        IncidentTab tab;
        const char *control;
        QWidget *box;
    } checks[] = {{IncidentTab::Incident, "cmboTypeOfError", m.cmboTypeOfError},
                  {IncidentTab::Incident, "chkStage1", m.chkStage[0]},
                  {IncidentTab::Outcome, "cmboSeverity", m.cmboSeverity},
                  {IncidentTab::Products, "cboGenericName1", m.cboGenericName[0]},
                  {IncidentTab::Patient, "cmboAgeCat", m.cmboAgeCat},
                  {IncidentTab::Patient, "rdioGenderGroup", m.rdGender[0]->parentWidget()},
                  {IncidentTab::Patient, "cmboNursingUnit", m.cmboNursingUnit}};
    for (const auto &c : checks) {
        // Starts each round on a tab that no entry of the table names, so ShowField really has to
        // switch tabs.
        m.tabs->setCurrentIndex(int(IncidentTab::Analyzer));
        m.ShowField(int(c.tab), c.control);
        QCOMPARE(m.tabs->currentIndex(), int(c.tab));
        QWidget *focus = QApplication::focusWidget();
        // A group does not hold the focus itself, one of its buttons does; a focus widget inside
        // the named control therefore counts as well.
        QVERIFY2(focus && (focus == c.box || c.box->isAncestorOf(focus)),
                 qPrintable(QString("%1: %2").arg(c.control, focus ? focus->metaObject()->className() : "none")));
    }
}

void TestIncidentForm::listsShowTitledColumns()
{
    Fixture f;
    f.dm.db().execBatch("INSERT INTO Reporter (Name, Title, Site, HospitalNo) VALUES ('Kim Lee', 'RN', 'North', 0)");
    // The row was written past the dataset, so it is read again before the form fills its reporter
    // list.
    f.dm.tbReporter.refresh();
    f.form->Prepare(true);
    f.form->show();
    auto *severity = qobject_cast<QTreeView *>(f.form->cmboSeverity->view());
    QVERIFY(severity);
    QVERIFY(!severity->isHeaderHidden());
    QCOMPARE(severity->model()->headerData(0, Qt::Horizontal).toString(), QString("Severity"));
    QCOMPARE(severity->model()->headerData(1, Qt::Horizontal).toString(), QString("Description"));
    QCOMPARE(f.form->cmboSeverity->count(), 9);
    QCOMPARE(f.form->cmboSeverity->maxVisibleItems(), 9);
    QCOMPARE(f.form->cmboSeverity->itemData(2).toString(), QString("C"));

    auto *reporters = qobject_cast<QTreeView *>(f.form->lookReporter->view());
    QVERIFY(reporters);
    const QStringList titles{reporters->model()->headerData(0, Qt::Horizontal).toString(),
                             reporters->model()->headerData(1, Qt::Horizontal).toString(),
                             reporters->model()->headerData(2, Qt::Horizontal).toString()};
    QCOMPARE(titles, QStringList({"Name", "Title", "Site"}));
    const int row = f.form->lookReporter->findText("Kim Lee");
    // findText() gives -1 when the name is missing; being greater than 0 also rules out the first
    // entry.
    QVERIFY(row > 0);
    QCOMPARE(reporters->model()->index(row, 2).data().toString(), QString("North"));

    // Choosing an outcome from the list stores it; the clearing key empties it.
    f.form->tabs->setCurrentIndex(1);
    f.form->cmboSeverity->setCurrentIndex(2);
    // Setting the index from code does not emit activated, which Qt sends when the user picks an
    // entry, so the choice is completed by hand.
    emit f.form->cmboSeverity->activated(2);
    QCOMPARE(f.form->editor().row().text("Outcome"), QString("C"));
    // One choice fills two fields: the letter C goes to Outcome and the text that belongs to it to
    // Severity.
    QCOMPARE(f.form->editor().row().text("Severity"), QString("NO HARM"));
    QTest::keyClick(f.form->cmboSeverity, Qt::Key_Delete);
    QVERIFY(f.form->editor().row().isNull("Outcome"));
}

void TestIncidentForm::disabledPatientBoxesLoseMandatoryStyle()
{
    Fixture f;
    f.form->Prepare(true);
    f.form->show();
    const QString mandatory = f.dm.MandatoryColor().name();
    QVERIFY(f.form->cmboAgeCat->styleSheet().contains(mandatory));
    QVERIFY(f.form->rdGender[0]->parentWidget()->styleSheet().contains(mandatory));
    // The first click marks the incident as having no patient, which disables the patient boxes
    // and takes the mandatory colour away. The second click below brings the colour back.
    f.form->chkbNonPatient->click();
    QVERIFY(!f.form->cmboAgeCat->isEnabled());
    QVERIFY(!f.form->rdGender[0]->isEnabled());
    QVERIFY(f.form->cmboAgeCat->styleSheet().contains("palette(button)"));
    QVERIFY(f.form->rdGender[0]->parentWidget()->styleSheet().contains("palette(button)"));
    for (QLabel *l : f.form->findChildren<QLabel *>())
        if (l->text() == "Age Category:" || l->text() == "Gender:")
            QCOMPARE(l->styleSheet(), QString());
    f.form->chkbNonPatient->click();
    QVERIFY(f.form->cmboAgeCat->styleSheet().contains(mandatory));
}

void TestIncidentForm::tabPickedByItsKeyTakesTheFocus()
{
    Fixture f;
    f.form->Prepare(true);
    f.form->show();
    // Shortcuts and focus depend on an active window, so the test waits for it instead of relying
    // on show().
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    f.form->tabs->setCurrentIndex(5);
    QTest::keyClicks(f.form->editPatientNo, "P-77"); // enables Save
    QVERIFY(f.form->navMedErrSave->isEnabled());
    f.form->navMedErrSave->setFocus(Qt::TabFocusReason);
    // Alt+F shows "Follow Up": its first box, not Save, takes the next key.
    QTest::keyClick(f.form.get(), Qt::Key_F, Qt::AltModifier);
    QCOMPARE(f.form->tabs->currentIndex(), 4);
    QCOMPARE(QApplication::focusWidget(), f.form->cmboAction);
    // From a box of one tab to another by its key: the new tab's box.
    f.form->memoComments->setFocus();
    QTest::keyClick(f.form.get(), Qt::Key_I, Qt::AltModifier);
    QCOMPARE(f.form->tabs->currentIndex(), 5);
    QVERIFY(f.form->tabs->currentWidget()->isAncestorOf(QApplication::focusWidget()));
    // The arrow keys on the tab row walk the tabs and keep the focus there.
    f.form->tabs->tabBar()->setFocus(Qt::TabFocusReason);
    // From index 5 the Left key goes to 4. Here the focus has to stay on the tab row, or a second
    // arrow key would act on a box of the new tab.
    QTest::keyClick(f.form->tabs->tabBar(), Qt::Key_Left);
    QCOMPARE(f.form->tabs->currentIndex(), 4);
    QCOMPARE(QApplication::focusWidget(), f.form->tabs->tabBar());
}

void TestIncidentForm::tabOrderOfTheFormsOwnControls()
{
    Fixture f;
    f.form->Prepare(false, 6);
    f.form->show();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    // "Record is incomplete?" comes after the tab's boxes, just before the
    // buttons; from Close, Tab goes back to the tabs.
    const QList<QWidget *> round = tabRound(f.form->navMedErrClose);
    QVERIFY(!round.isEmpty());
    QVERIFY(round.first() != f.form->chkIncomplete);
    const int incomplete = round.indexOf(f.form->chkIncomplete);
    QVERIFY(incomplete > 0);
    QCOMPARE(round.value(incomplete + 1), f.form->navMedErrHelp);
    QCOMPARE(round.last(), f.form->navMedErrPrint);
    QVERIFY(f.form->tabs->currentWidget()->isAncestorOf(round.value(incomplete - 1)));
}

void TestIncidentForm::outcomeTextIsNoTabStop()
{
    Fixture f;
    f.form->Prepare(false, 6);
    f.form->show();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    f.form->tabs->setCurrentIndex(1);
    const QList<QWidget *> round = tabRound(f.form->cmboErrorDiscoveredBy);
    // These two boxes prove that the round went through the outcome tab; without them the absence
    // of the description text below would prove nothing.
    QVERIFY(round.contains(f.form->cmboSeverity));
    QVERIFY(round.contains(f.form->cmboIntervention));
    QVERIFY(!round.contains(f.form->memoOutcomDescription));
}

// QTEST_MAIN makes the application object that widgets need. The class with Q_OBJECT is defined in
// this source file, so the generated moc file has to be included after it.
QTEST_MAIN(TestIncidentForm)
#include "tst_incident_form.moc"
