// The search dialog driven offscreen, through the main window's Search
// command: the control rules, saved criteria kept between openings, Reset
// and Cancel, the age errors, typed dates, and the list narrowing after OK.

#include "MainWindowFixture.h"
#include "Mnemonics.h"
#include "TestSupport.h"

#include "app/core/IncidentListModel.h"
#include "common/core/Session.h"
#include "common/core/UIniFile.h"
#include "app/gui/FMain.h"
#include "app/gui/SearchCommands.h"
#include "data/DVELM.h"
#include "search/gui/FSearch.h"
#include "search/gui/SearchDateBox.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QKeySequence>
#include <QtTest>
#include <functional>

using namespace tolvane;
using namespace tolvane::test;

namespace {
// The three incidents differ in every criterion the tests use: 1 is HARM, 800 days old, with
// Insulin; 2 is NO HARM, 30 days old, with Heparin; 3 has no severity or age, is not a patient
// incident and has insulin in lower case.
struct Fixture : MainWindowFixture {
    Fixture()
        : MainWindowFixture("INSERT INTO Mederr (IncidenceNo, EventDate, TypeOfError, Severity, Non_Patient, AgeInDays, "
                            "GenericName1, HospitalNo) VALUES "
                            "(1, '2024-01-05', '7', 'HARM', 0, 800, 'Insulin', 0), "
                            "(2, '2023-06-01', '7.1', 'NO HARM', 0, 30, 'Heparin', 0), "
                            "(3, '2025-02-02', '1', NULL, 1, NULL, 'insulin', 0);")
    {
    }
    // The same dialog object serves each opening, so its criteria can be read after it has closed.
    TfrmSearch *dialog() { return SearchDialogOf(*w); }
    // Runs the Search command; `drive` works the open dialog and closes it.
    void search(const std::function<void(TfrmSearch &)> &drive)
    {
        bool ran = false;
        // The driver is queued before the command is triggered because trigger() does not return
        // until the dialog has closed. The timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, w.get(), [&] {
            QTRY_VERIFY(dialog()->isVisible());
            dialog()->activateWindow();
            // Focus changes take effect in the active window only, and several rules of the dialog
            // run when a field loses focus.
            QTRY_COMPARE(QApplication::activeWindow(), dialog());
            // Set after the waits: if one of them fails, it leaves this lambda early and the check
            // after trigger() reports that the driver never ran.
            ran = true;
            drive(*dialog());
            // A failed check makes drive() return with the dialog still open. Rejecting it lets
            // trigger() return instead of hanging the test; it is queued so that this callback
            // ends first.
            if (dialog()->isVisible())
                QTimer::singleShot(0, dialog(), [this] { dialog()->reject(); });
        });
        w->action(Command::Search)->trigger();
        QVERIFY(ran);
    }
    // Incident numbers in the order of the list model, so comparisons check the sorting as well as
    // the selection.
    QList<int> listed() const
    {
        QList<int> l;
        for (int r = 0; r < w->listModel()->rowCount(); ++r)
            l << w->listModel()->incidentAt(r);
        return l;
    }
};
} // namespace

// Most tests follow one path: search() works the controls, OK turns them into criteria and a
// condition in the data module, and listed() shows what the main list made of it. Each test has
// its own window and database.
class TestSearchDialog : public QObject {
    Q_OBJECT
private slots:
    void okNarrowsTheListAndReopensWithTheSameCriteria();
    void cancelAndResetKeepTheSavedCriteria();
    void controlRules();
    void incidentNumberAndDrugPrompts();
    void typedDatesAndSwappedPairs();
    void ageWithoutUnit();
    void viewAllClearsTheSearch();
    void quickSearchBoxShowsWhatTheListShows();
    void buttonsHaveTheirOwnAccelerators();
};

void TestSearchDialog::okNarrowsTheListAndReopensWithTheSameCriteria()
{
    Fixture f;
    QCOMPARE(f.listed(), (QList<int>{1, 2, 3}));
    f.search([](TfrmSearch &d) {
        QCOMPARE(d.pages->currentIndex(), 0);
        QCOMPARE(d.windowTitle(), QStringLiteral("Search Medication Incident"));
        // The doubled ampersand is how a tab shows a plain one; a single ampersand would mark a
        // shortcut letter.
        QCOMPARE(d.pages->tabText(2), QStringLiteral("Dates && Time"));
        d.cboType->setCurrentIndex(d.cboType->findText("Incorrect Route of Administration"));
        d.pages->setCurrentIndex(4);
        d.btnOK->click();
    });
    // Incident 1 has type 7 and incident 2 has type 7.1. Only the first is listed, so choosing a
    // type does not take in its subtypes.
    QCOMPARE(f.listed(), QList<int>{1});
    QVERIFY(f.w->countText().endsWith("1"));
    // Reopened: the same type, and the page last shown.
    f.search([](TfrmSearch &d) {
        QCOMPARE(d.cboType->currentText(), QStringLiteral("Incorrect Route of Administration"));
        QCOMPARE(d.pages->currentIndex(), 4);
        // The first entry stands for no choice, so the type drops out of the criteria and the drug
        // alone decides.
        d.cboType->setCurrentIndex(0);
        d.lstDrugs->addItem("INSULIN");
        d.btnOK->click();
    });
    // INSULIN finds both Insulin and insulin: the comparison ignores case.
    QCOMPARE(f.listed(), (QList<int>{1, 3}));
    QCOMPARE(f.dialog()->criteria().drugNames, QStringList{"INSULIN"});
    QVERIFY(f.dialog()->criteria().typeOfIncident.isEmpty());
}

void TestSearchDialog::cancelAndResetKeepTheSavedCriteria()
{
    Fixture f;
    f.search([](TfrmSearch &d) {
        d.chkSeverity[3]->setChecked(false);
        d.chkSeverity[1]->setChecked(false);
        d.btnOK->click();
    });
    // Incident 3 has no severity and drops out here, and also in viewAllClearsTheSearch() with the
    // opposite two boxes off. It comes back when all four are ticked, since that sets no condition
    // at all.
    QCOMPARE(f.listed(), QList<int>{1});
    const SearchCriteria saved = f.dialog()->criteria();
    const SearchCondition condition = f.dm->ActiveSearch();
    f.search([](TfrmSearch &d) {
        d.btnReset->click();
        QTRY_VERIFY(d.chkSeverity[1]->isChecked()); // the button's click follows its press
        // The state after Reset has to equal a default-constructed SearchCriteria; a new control
        // needs the same default in both places.
        QCOMPARE(d.controlsAsCriteria(), SearchCriteria{});
        d.btnCancel->click();
    });
    // Reset changes the controls and nothing else. The saved criteria and the active condition
    // change with OK, so Cancel after Reset loses nothing.
    QCOMPARE(f.dialog()->criteria(), saved);
    QCOMPARE(f.dm->ActiveSearch().sql, condition.sql);
    QCOMPARE(f.listed(), QList<int>{1});
    f.search([](TfrmSearch &d) {
        // Reopening fills the controls from the saved criteria, not from what Reset left in them
        // before the Cancel.
        QVERIFY(!d.chkSeverity[1]->isChecked());
        d.btnReset->click();
        d.btnOK->click();
    });
    QVERIFY(f.dm->ActiveSearch().isEmpty());
    QCOMPARE(f.listed(), (QList<int>{1, 2, 3}));
}

void TestSearchDialog::controlRules()
{
    Fixture f;
    f.search([](TfrmSearch &d) {
        // Incident-number mode.
        QVERIFY(!d.edtFrom->isEnabled() && !d.lstNumbers->isEnabled() && !d.btnAddNumber->isEnabled());
        d.rdRange->click();
        QVERIFY(d.edtFrom->isEnabled() && d.edtTo->isEnabled() && !d.lstNumbers->isEnabled());
        d.rdList->click();
        QVERIFY(!d.edtFrom->isEnabled() && d.lstNumbers->isEnabled() && d.btnAddNumber->isEnabled());
        // Remove depends on the list having an entry and not just on list mode, so it stays
        // disabled while the list is empty.
        QVERIFY(!d.btnRemoveNumber->isEnabled());
        // Stages: the ticks stay when disabled.
        QVERIFY(!d.chkStage[0]->isEnabled());
        d.rdAnyStage->click();
        d.chkStage[2]->setChecked(true);
        d.rdIgnoreStages->click();
        QVERIFY(!d.chkStage[2]->isEnabled() && d.chkStage[2]->isChecked());
        // Patient scope: one box stays ticked; unticking patients empties
        // and disables the ages.
        d.edtAgeFrom->setText("12");
        d.chkPatient->click();
        QVERIFY(!d.chkPatient->isChecked());
        QVERIFY(!d.edtAgeFrom->isEnabled() && d.edtAgeFrom->text().isEmpty());
        QCOMPARE(d.cboAgeFromUnit->currentIndex(), -1);
        // Patients are already unticked, so this click would leave no scope at all. The box stays
        // ticked instead.
        d.chkNonPatient->click();
        QVERIFY(d.chkNonPatient->isChecked());
        d.chkPatient->click();
        QVERIFY(d.edtAgeFrom->isEnabled() && d.cboAgeToUnit->isEnabled());
        // Ages: digits, 0 to 199.
        d.edtAgeTo->clear();
        QTest::keyClicks(d.edtAgeTo, "250");
        // 25 is accepted, but the next digit would make 250, above the limit of 199, so that key
        // has no effect.
        QCOMPARE(d.edtAgeTo->text(), QStringLiteral("25"));
        d.edtAgeTo->clear();
        QTest::keyClicks(d.edtAgeTo, "-3");
        // The minus sign is refused and the digit after it is still taken.
        QCOMPARE(d.edtAgeTo->text(), QStringLiteral("3"));
        // Lists as the Part gives them.
        QCOMPARE(d.cboIssue->count(), 14);
        QCOMPARE(d.cboIssue->itemText(1), QStringLiteral("All issues"));
        QCOMPARE(d.cboNursingUnitType->count(), 16);
        QCOMPARE(d.cboTimeFrom->count(), 49);
        QVERIFY(d.cboTimeFrom->currentText().isEmpty());
        d.btnCancel->click();
    });
}

void TestSearchDialog::incidentNumberAndDrugPrompts()
{
    Fixture f;
    // Answers are consumed in order, one per prompt: two for incident numbers, then three for drug
    // names. Adding a prompt to this test shifts all that follow.
    f.messages.inputAnswers = {"5, 7, x, 0, 5", "3", "insulin", "insulin", "  "};
    f.search([&](TfrmSearch &d) {
        d.rdList->click();
        d.btnAddNumber->click();
        QCOMPARE(f.messages.inputs.last(),
                 QStringLiteral("Add Incident Number(s)|Please enter comma separated incident number(s)"));
        // Of the five parts, 5 and 7 are kept. The letter and the zero are not incident numbers,
        // and the second 5 is a duplicate.
        QCOMPARE(d.lstNumbers->count(), 2);
        // The entry added last becomes the current one, which is also the one Remove takes out.
        QCOMPARE(d.lstNumbers->currentItem()->text(), QStringLiteral("7"));
        QVERIFY(d.btnRemoveNumber->isEnabled());
        d.btnAddNumber->click();
        QCOMPARE(d.lstNumbers->currentItem()->text(), QStringLiteral("3"));
        d.btnRemoveNumber->click(); // removes 3, selects the last
        QCOMPARE(d.lstNumbers->count(), 2);
        QCOMPARE(d.lstNumbers->currentItem()->text(), QStringLiteral("7"));
        d.btnRemoveNumber->click();
        d.btnRemoveNumber->click();
        QCOMPARE(d.lstNumbers->count(), 0);
        QVERIFY(!d.btnRemoveNumber->isEnabled());

        QVERIFY(!d.btnRemoveDrug->isEnabled());
        d.btnAddDrug->click();
        QCOMPARE(f.messages.inputs.last(), QStringLiteral("Drug Name|Please enter drug name"));
        QVERIFY(d.btnRemoveDrug->isEnabled());
        d.btnAddDrug->click();
        QCOMPARE(f.messages.texts().last(), QStringLiteral("Drug already added"));
        d.btnAddDrug->click(); // blank: nothing
        QCOMPARE(d.lstDrugs->count(), 1);
        d.rdList->click();
        d.btnOK->click();
    });
    // An empty list searches everything.
    QCOMPARE(f.dialog()->criteria().numberMode, 0);
    QCOMPARE(f.listed(), (QList<int>{1, 3}));
}

void TestSearchDialog::typedDatesAndSwappedPairs()
{
    Fixture f;
    f.search([](TfrmSearch &d) {
        // The date page must be showing, because hidden fields do not receive focus and the checks
        // here run on leaving a field.
        d.pages->setCurrentIndex(2);
        d.edtDateFrom->lineEdit()->setFocus();
        QTest::keyClicks(d.edtDateFrom->lineEdit(), "1/1/25");
        d.edtDateTo->lineEdit()->setFocus();
        QCOMPARE(d.edtDateFrom->text(), QStringLiteral("01-Jan-2025"));
        // Day comes before month, and the two-digit year 50 is read as 1950 while 25 above became
        // 2025.
        QTest::keyClicks(d.edtDateTo->lineEdit(), "1-6-50");
        d.cboTimeFrom->setFocus();
        // 1 June 1950 is earlier than 1 January 2025: swapped on leaving.
        QCOMPARE(d.edtDateFrom->text(), QStringLiteral("01-Jun-1950"));
        QCOMPARE(d.edtDateTo->text(), QStringLiteral("01-Jan-2025"));
        QTest::keyClicks(d.cboTimeFrom, "12:00");
        d.cboTimeTo->setFocus();
        QTest::keyClicks(d.cboTimeTo, "8:00");
        d.edtAgeFrom->setFocus();
        // Compared as times, 8:00 is earlier than 12:00 and the pair is swapped. As text "12:00"
        // would sort first and nothing would move.
        QCOMPARE(d.cboTimeFrom->currentText(), QStringLiteral("8:00"));
        QCOMPARE(d.cboTimeTo->currentText(), QStringLiteral("12:00"));
        // Both times are emptied again so that the result at the end depends on the dates alone.
        d.cboTimeFrom->setEditText(QString());
        d.cboTimeTo->setEditText(QString());
        // A date that is no date keeps the dialog open.
        d.edtReportTo->lineEdit()->setText("31-Feb-2025");
        // The text was set without the field ever having focus, so the bad date is found by the
        // check that OK makes.
        d.btnOK->click();
        QVERIFY(d.isVisible());
        d.edtReportTo->lineEdit()->clear();
        d.btnOK->click();
    });
    QCOMPARE(f.messages.texts().first(),
             QStringLiteral("'31-Feb-2025' is not a valid date. Please enter a date such as 05-Mar-2025."));
    QCOMPARE(f.dialog()->criteria().eventDateFrom, QDate(1950, 6, 1));
    QCOMPARE(f.dialog()->criteria().eventDateTo, QDate(2025, 1, 1));
    // The range runs from 1 June 1950 to 1 January 2025. Incidents 1 and 2 lie inside it; incident
    // 3, of 2 February 2025, lies after it.
    QCOMPARE(f.listed(), (QList<int>{1, 2}));
}

void TestSearchDialog::ageWithoutUnit()
{
    Fixture f;
    // Both ages given, one without a unit: the message, the dialog stays.
    f.search([](TfrmSearch &d) {
        // Two clicks untick and tick the patient box again. The first empties the ages and their
        // units, which gives the starting point without a unit that this test needs.
        d.chkPatient->click();
        d.chkPatient->click();
        d.edtAgeFrom->setText("1");
        d.edtAgeTo->setText("2");
        d.cboAgeToUnit->setCurrentIndex(2);
        d.btnOK->click();
        QVERIFY(d.isVisible());
        d.cboAgeFromUnit->setFocus();
        d.edtAgeFrom->setFocus(); // leaving the unit box sets "Year(s)"
        QCOMPARE(d.cboAgeFromUnit->currentText(), QStringLiteral("Year(s)"));
        d.btnOK->click();
    });
    QCOMPARE(f.messages.texts(), QStringList{"Missing age type for age calculation"});
    // One to two years, or not a patient incident.
    QCOMPARE(f.listed(), QList<int>{3});
    // One age without a unit: the dialog closes, the message shows, the
    // condition stays as it was.
    const QString before = f.dm->ActiveSearch().sql;
    f.search([](TfrmSearch &d) {
        d.chkPatient->click();
        d.chkPatient->click();
        d.edtAgeFrom->setText("1");
        d.cboAgeFromUnit->setCurrentIndex(-1);
        d.cboAgeToUnit->setCurrentIndex(-1);
        d.btnOK->click();
    });
    QCOMPARE(f.messages.texts().size(), 2);
    // The failed calculation must not replace the condition with an empty or partial one, which
    // would widen the list unnoticed.
    QCOMPARE(f.dm->ActiveSearch().sql, before);
}

void TestSearchDialog::viewAllClearsTheSearch()
{
    Fixture f;
    f.search([](TfrmSearch &d) {
        d.chkSeverity[0]->setChecked(false);
        d.chkSeverity[2]->setChecked(false);
        d.btnOK->click();
    });
    QCOMPARE(f.listed(), QList<int>{2});
    f.w->action(Command::ViewAll)->trigger();
    // View All clears the active condition in the data module and leaves the dialog alone, so the
    // two can differ until the next OK.
    QVERIFY(f.dm->ActiveSearch().isEmpty());
    QCOMPARE(f.listed().size(), 3);
    // The dialog still holds its criteria.
    QVERIFY(!f.dialog()->criteria().severities[0]);
}

void TestSearchDialog::quickSearchBoxShowsWhatTheListShows()
{
    Fixture f;
    // Setting the text does not search by itself; the Return key starts it.
    auto quick = [&f](const QString &text) {
        f.w->quickSearchBox()->setText(text);
        QTest::keyClick(f.w->quickSearchBox(), Qt::Key_Return);
    };
    quick("insulin");
    QCOMPARE(f.listed(), (QList<int>{1, 3}));
    QCOMPARE(f.w->quickSearchBox()->text(), QStringLiteral("insulin"));
    // Cancel leaves the quick search in force, and its text in the box.
    f.search([](TfrmSearch &d) { d.btnCancel->click(); });
    QCOMPARE(f.listed(), (QList<int>{1, 3}));
    QCOMPARE(f.w->quickSearchBox()->text(), QStringLiteral("insulin"));
    // A search made in the dialog replaces it: the box empties.
    f.search([](TfrmSearch &d) {
        d.chkSeverity[0]->setChecked(false);
        d.chkSeverity[2]->setChecked(false);
        d.btnOK->click();
    });
    QCOMPARE(f.listed(), QList<int>{2});
    QCOMPARE(f.w->quickSearchBox()->text(), QString());
    // So does OK with every criterion at its default (all incidents).
    quick("heparin");
    QCOMPARE(f.listed(), QList<int>{2});
    // With default criteria the new condition is empty. It still counts as a search and replaces
    // the quick one, so the box must be emptied as well.
    f.search([](TfrmSearch &d) {
        d.btnReset->click();
        d.btnOK->click();
    });
    QCOMPARE(f.listed().size(), 3);
    QCOMPARE(f.w->quickSearchBox()->text(), QString());
    // And View All.
    quick("heparin");
    f.w->action(Command::ViewAll)->trigger();
    QCOMPARE(f.listed().size(), 3);
    QCOMPARE(f.w->quickSearchBox()->text(), QString());
}

void TestSearchDialog::buttonsHaveTheirOwnAccelerators()
{
    Fixture f;
    f.search([](TfrmSearch &d) {
        QCOMPARE(d.btnReset->text(), QStringLiteral("&Reset"));
        QCOMPARE(d.btnOK->text(), QStringLiteral("&OK"));
        // Checked over the whole dialog, since a shortcut letter used twice would move between its
        // owners instead of pressing the button.
        QCOMPARE(MnemonicClashes(&d), QStringList());
        QCOMPARE(QKeySequence::mnemonic(d.btnReset->text()), QKeySequence(Qt::ALT | Qt::Key_R));
        d.btnCancel->click();
    });
}

QTEST_MAIN(TestSearchDialog)
#include "tst_search_dialog.moc"
