// The logon dialog and the main window driven offscreen: levels and their
// commands, sorting, quick search, delete, exports, back-up, auto-close.

#include "MainWindowFixture.h"
#include "SheetReadBack.h"
#include "SortArrow.h"
#include "TestSupport.h"

#include "common/core/AutoClose.h"
#include "common/core/DatabaseLocation.h"
#include "common/core/Session.h"
#include "app/core/IncidentListModel.h"
#include "common/core/UIniFile.h"
#include "app/gui/FAbout.h"
#include "app/gui/FAutoClose.h"
#include "app/gui/FConnect.h"
#include "app/gui/FMain.h"
#include "common/gui/FileDialogs.h"
#include "data/DVELM.h"
#include "data/Passwords.h"
#include "data/Secrets.h"
#include "incident/core/IncidentEditor.h"
#include "incident/gui/FMederr.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QWidgetAction>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {
// Seeds four incidents whose values give a different order for each sort: by patient 2, 1, 3, 17,
// by date 17, 2, 1, 3. The doubled quote is SQL for O'Brien, so a search with an apostrophe has
// something to find. Incident 17 has no date and two AQData rows; only 1 and 17 have revisions.
// The expected lists, counts and exports below depend on these rows, so a change here must be
// followed through the tests.
struct MainFixture : MainWindowFixture {
    explicit MainFixture(const QString &level = "Administrator", bool test = false,
                         const QMap<QString, QString> &settings = {})
        : MainWindowFixture("INSERT INTO Mederr (IncidenceNo, PatientNo, EventDate, LastName, HospitalNo) VALUES "
                            "(1, 'B-200', '2024-01-05', 'O''Brien', 0), (2, 'A-100', '2023-06-01', 'Smith', 0), "
                            "(3, 'C-300', '2025-02-02', 'Obrien', 0), (17, 'D-17', NULL, 'Lee', 0);"
                            "INSERT INTO AQData (IncidenceNo) VALUES (17), (17);"
                            "INSERT INTO RevisionHistory (IncidenceNo, FieldName) VALUES (17, 'Outcome'), (1, 'Age');",
                            {level, test, settings, QSize(900, 500)})
    {
    }
    // Reads the incident numbers from the model from the top row down, so one comparison checks
    // both which incidents are listed and in what order.
    QStringList listed() const
    {
        QStringList l;
        for (int r = 0; r < w->listModel()->rowCount(); ++r)
            l << QString::number(w->listModel()->incidentAt(r));
        return l;
    }
    // Looks the row up by incident number, so a test selects the same incident whatever the
    // current sort.
    void select(int incident) const { w->grid()->selectRow(w->listModel()->rowOfIncident(incident)); }
};
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test of the same name. The program path, the closing flag, the message handler and the picker
// answers live outside the fixtures' windows, so a test that changes one puts it back for the
// next.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void failedEditIsExplainedBeforeTheWindowCloses();
    void logonButtonNeedsPassword();
    void logonLoopAcceptsAfterRetry();
    void levelsShowAndEnable_data();
    void levelsShowAndEnable();
    void sortingByTitleClicks();
    void storedSortColumnMustBeAListColumn();
    void quickSearchAndClear();
    void newIncidentIsSelectedAfterClose();
    void deleteAsksAndRemovesAllNumbered();
    void exportsAndTheirMessages();
    void exportListAsShown();
    void exportFhirFollowsTheList();
    void backUpThroughFolderPicker();
    void autoCloseRunsOutAndClosesEditor();
    void autoCloseDialogStoresWhatItShows_data();
    void autoCloseDialogStoresWhatItShows();
    void testDatabaseMarks();
    void viewOnlyDatabaseDisablesWriting();
    void lostDatabaseUnderLiveWindow_data();
    void lostDatabaseUnderLiveWindow();
    void exchangeHoldsCountdownAndWindows();
    void revisionHistoryFollowsTheRow();
    void hiddenItemsStayHidden();
    void dialogsCentredWithTheirSize();
    void toolbarTipsAndPictures();
    void folderPickerAsksBeforeCreating();
};

void TestMainWindow::lostDatabaseUnderLiveWindow_data()
{
    // The word picks the branch in the test. Only "sort" and "clear" are compared; "quick" falls
    // through to the last branch.
    QTest::addColumn<QString>("action");
    QTest::newRow("sort by a title") << "sort";
    QTest::newRow("clear search") << "clear";
    QTest::newRow("quick search") << "quick";
}

// The database file is damaged in place and removed while the main window
// lives; every list action must end in the lost-connection message and the
// program's exit, not in an exception leaving the event loop.
void TestMainWindow::lostDatabaseUnderLiveWindow()
{
    SKIP_ON_SERVER("its pages damaged under the window");
    QFETCH(QString, action);
    MainFixture f;
    // The closing flag belongs to the whole process. It is cleared first so that finding it set
    // further down proves this action set it.
    SetApplicationClosing(false);
    const QString path = f.t.db.filePath();
    {
        QFile file(path);
        // ReadWrite opens the file without truncating it, so the bytes written from position 0
        // replace the contents at the same length. WriteOnly would empty the file first, which is
        // a different kind of damage.
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(int(file.size()), 'x'));
    }
    QVERIFY(QFile::remove(path));
    // Forgets what was recorded while the window was being built, so the lost-connection text
    // found later must come from the action.
    f.messages.shown.clear();

    if (action == "sort") {
        // The signal is emitted directly, which reaches the same slot as a click without depending
        // on where the title is drawn.
        emit f.w->grid()->horizontalHeader()->sectionClicked(1);
    } else if (action == "clear") {
        QPushButton *clear = nullptr;
        for (QPushButton *b : f.w->findChildren<QPushButton *>())
            if (b->text() == "Clear Search")
                clear = b;
        QVERIFY(clear);
        clear->click();
    } else {
        auto *box = f.w->findChild<QLineEdit *>();
        QVERIFY(box);
        box->setText("Smith");
        QTest::keyClick(box, Qt::Key_Return);
    }
    QVERIFY(ApplicationClosing());
    QVERIFY2(f.messages.texts().contains(QString::fromLatin1(kLostConnectionText)), qPrintable(f.messages.texts().join('|')));
    // Later tests build windows in the same process and must not find it already closing.
    SetApplicationClosing(false);
}

// While an exchange with the VELM server waits, timers still fire: the
// countdown must not move and no window may be closed.
void TestMainWindow::exchangeHoldsCountdownAndWindows()
{
    MainFixture f;
    QWidget other;
    other.show();
    {
        // The hold lasts as long as this object, so it needs a name: an unnamed temporary would
        // end on its own line and the checks below would run without it.
        const ExchangeInProgress exchanging;
        // With a limit of 3 the third tick would normally run out. Here three ticks all return
        // false and the counter is still 3.
        InactivityCounter c(3);
        QVERIFY(!c.tick());
        QVERIFY(!c.tick());
        QVERIFY(!c.tick());
        QCOMPARE(c.counter(), 3);
        QVERIFY(!other.close());
        QVERIFY(other.isVisible());
    }
    // Outside the block the hold is gone: with a limit of 1 the first tick runs out, and the
    // window refused a moment ago now closes.
    InactivityCounter c(1);
    QVERIFY(c.tick());
    QVERIFY(other.close());
}

void TestMainWindow::logonButtonNeedsPassword()
{
    QTemporaryDir dir;
    // Moves the program's location into an empty temporary folder before the dialog is built. The
    // empty string at the end puts the setting back.
    SetProgramFilePath(dir.filePath("Tolvane"));
    Database db;
    TfrmConnect c(db);
    QVERIFY(!c.btnLogOn->isEnabled());
    // Blanks alone count as no password, while " x " is accepted: the button looks for at least
    // one character that is not a blank.
    c.edtPassword->setText("   ");
    QVERIFY(!c.btnLogOn->isEnabled());
    c.edtPassword->setText(" x ");
    QVERIFY(c.btnLogOn->isEnabled());
    QVERIFY(!c.chkTestDatabase->isChecked());
    QCOMPARE(c.windowTitle(), QString("Tolvane Logon"));
    SetProgramFilePath(QString());
}

void TestMainWindow::logonLoopAcceptsAfterRetry()
{
    RecordingMessages m;
    QTemporaryDir dir;
    SetProgramFilePath(dir.filePath("Tolvane"));
    // First run: the Live folder does not exist; the user agrees to create it.
    m.answers = {MsgYes};
    Database db;
    TfrmConnect c(db);
    // The trailing blank is deliberate. The logon must still succeed, and the current user name is
    // expected as "Super" without it.
    c.edtUserName->setText("Super ");
    c.edtPassword->setText("wrong");
    // The button only opens the database, so Connected() is true even with a wrong password. User
    // name and password are judged later by CheckLogon, which needs the data module built on the
    // open database.
    c.btnLogOn->click();
    QVERIFY(c.Connected());
    QVERIFY(c.database().isOpen());
    QVERIFY(QFileInfo::exists(DatabaseFileIn(DatabaseFolder(false))));
    TdmVELM dm(c.database());
    // The loop shows the dialog again; the user corrects the password.
    QTimer::singleShot(0, &c, [&] {
        c.edtPassword->setText("VELM");
        c.btnLogOn->click();
    });
    // The first pass fails on "wrong" and records the message, then the dialog is shown again and
    // its event loop runs the timer queued above. The timer must be queued before this call,
    // because the call does not return until the dialog is answered.
    QVERIFY(c.CheckLogon(false, dm));
    // Once connected, the choice between live and test database can no longer be changed.
    QVERIFY(!c.chkTestDatabase->isEnabled());
    QCOMPARE(m.texts().last(), QString("Invalid user name and password"));
    QCOMPARE(dm.CurrentLevel(), QString("Administrator"));
    QCOMPARE(dm.CurrentUserName(), QString("Super"));
    // And a cancelled prompt ends the loop.
    QTimer::singleShot(0, &c, [&] { c.reject(); });
    // A wrong password is needed again, otherwise CheckLogon would accept the earlier one at once
    // and never show the dialog that the queued timer cancels.
    c.edtPassword->setText("bad");
    QVERIFY(!c.CheckLogon(false, dm));
    SetProgramFilePath(QString());
}

void TestMainWindow::levelsShowAndEnable_data()
{
    // One row for each level, with what it may see or use. The backupEnabled column holds for a
    // file database; the test combines it with OnTestServer().
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("gridShown");
    QTest::addColumn<bool>("deleteEnabled");
    QTest::addColumn<bool>("revisionVisible");
    QTest::addColumn<bool>("backupEnabled");
    QTest::newRow("administrator") << "Administrator" << true << true << true << true;
    QTest::newRow("reviewer") << "Reviewer" << true << false << true << false;
    QTest::newRow("regular") << "Regular" << false << false << false << false;
}

void TestMainWindow::levelsShowAndEnable()
{
    QFETCH(QString, level);
    QFETCH(bool, gridShown);
    QFETCH(bool, deleteEnabled);
    QFETCH(bool, revisionVisible);
    QFETCH(bool, backupEnabled);
    MainFixture f(level);
    // Incident 17 is selected first so that Delete being disabled for a level is due to the level
    // and not to a missing selection.
    f.select(17);
    // Brings the commands up to date at once, so the checks need not wait for the event loop.
    f.w->UpdateCommands();
    QCOMPARE(f.w->grid()->isVisible(), gridShown);
    QCOMPARE(f.w->quickSearchBox()->isEnabled(), gridShown);
    QCOMPARE(f.w->action(Command::Delete)->isEnabled(), deleteEnabled);
    QCOMPARE(f.w->action(Command::RevisionHistory)->isVisible(), revisionVisible);
    // On a database server its administrator backs it up: the command stays
    // visible and disabled for every level.
    QCOMPARE(f.w->action(Command::BackUpDatabase)->isEnabled(), backupEnabled && !OnTestServer());
    QVERIFY(!f.w->action(Command::BlankDatabase)->isVisible());
    QVERIFY(!f.w->action(Command::Organization)->isVisible());
    // Submitting to VELM is for administrators only; the others see it disabled.
    QVERIFY(f.w->action(Command::Submit)->isVisible());
    QCOMPARE(f.w->action(Command::Submit)->isEnabled(), level == "Administrator");
    QCOMPARE(f.w->windowTitle(), QString("Tolvane Version ") + ProgramProductVersion());
}

void TestMainWindow::viewOnlyDatabaseDisablesWriting()
{
    SKIP_ON_SERVER("a file opened for reading only");
    MainWindowOptions o;
    o.readOnly = true;
    MainWindowFixture f("INSERT INTO Mederr (IncidenceNo, PatientNo, HospitalNo) VALUES (4, 'A-4', 0)", o);
    QVERIFY(f.t.db.isReadOnly());
    // With a row selected, Delete can only be disabled because the database is read only.
    f.w->grid()->selectRow(0);
    f.w->UpdateCommands();
    for (Command c : {Command::New, Command::Delete, Command::Submit, Command::Users, Command::Reporters,
                      Command::NursingUnits, Command::HospitalInformation, Command::Diagnosis})
        QVERIFY2(!f.w->action(c)->isEnabled(), qPrintable(f.w->action(c)->text()));
    // Edit and the back-up stay enabled without write access, so neither belongs in the list of
    // writing commands above.
    for (Command c : {Command::Edit, Command::Search, Command::IncidentDetails, Command::BackUpDatabase, Command::ExportIncidents})
        QVERIFY2(f.w->action(c)->isEnabled(), qPrintable(f.w->action(c)->text()));
    QCOMPARE(f.w->windowTitle(), QString("Tolvane Version ") + ProgramProductVersion() + " - view only");
}

void TestMainWindow::sortingByTitleClicks()
{
    MainFixture f;
    QCOMPARE(f.listed(), QStringList({"1", "2", "3", "17"}));
    QCOMPARE(f.w->countText(), QString("No of medication errors: 4"));
    // Section 1 shows PatientNo. The number is the column's own index, which matches its place on
    // screen while no column has been moved.
    const int patientSection = 1;
    // The first click on a title sorts ascending: A-100, B-200, C-300, D-17 gives incidents 2, 1,
    // 3, 17. A second click on the same title reverses it.
    f.w->grid()->horizontalHeader()->sectionClicked(patientSection);
    QCOMPARE(f.listed(), QStringList({"2", "1", "3", "17"}));
    f.w->grid()->horizontalHeader()->sectionClicked(patientSection);
    QCOMPARE(f.listed(), QStringList({"17", "3", "1", "2"}));
    QCOMPARE(f.w->grid()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    auto *titles = qobject_cast<TitleHeader *>(f.w->grid()->horizontalHeader());
    QVERIFY(titles);
    // The helper gives -1 for a descending arrow, 1 for an ascending one and 0 for a title without
    // an arrow.
    QCOMPARE(SortArrowDirection(titles, patientSection), -1);
    QCOMPARE(SortArrowDirection(titles, 0), 0);
    // The sort is stored by field name and direction word as soon as the title is clicked, so a
    // renamed field also affects stored settings.
    QCOMPARE(ReadSetting("gridSortCol"), QString("PatientNo"));
    QCOMPARE(ReadSetting("gridSortDir"), QString("Desc"));
    f.w->grid()->horizontalHeader()->sectionClicked(2); // another title: ascending
    // Section 2 holds the dates. Incident 17 has none and comes first, followed by 2023, 2024 and
    // 2025. Moving to another title starts ascending again and does not carry over the descending
    // order.
    QCOMPARE(f.listed(), QStringList({"17", "2", "1", "3"}));
    QCOMPARE(ReadSetting("gridSortDir"), QString("Asc"));
    QCOMPARE(SortArrowDirection(titles, 2), 1); // white, and up for ascending
    QCOMPARE(SortArrowDirection(titles, patientSection), 0);
    // View All drops search and order but keeps the arrow.
    f.w->cmdViewAll();
    QCOMPARE(f.dm->SortClause(), QString());
    QVERIFY(f.w->grid()->horizontalHeader()->isSortIndicatorShown());
}

void TestMainWindow::storedSortColumnMustBeAListColumn()
{
    MainFixture f("Administrator", false, {{"gridSortCol", "LastName; DROP TABLE Mederr"}, {"gridSortDir", "Desc"}});
    // A stored name that is not a list column is replaced by IncidenceNo instead of being used.
    // The stored direction is judged separately and still counts, hence 17, 3, 2, 1.
    QCOMPARE(f.w->sortColumn(), QString("IncidenceNo"));
    QCOMPARE(f.listed(), QStringList({"17", "3", "2", "1"}));
}

void TestMainWindow::quickSearchAndClear()
{
    MainFixture f;
    // Matches O'Brien but not Obrien: the apostrophe is searched for as an ordinary character, and
    // case is ignored.
    f.w->quickSearchBox()->setText("o'b");
    QTest::keyClick(f.w->quickSearchBox(), Qt::Key_Return);
    QCOMPARE(f.listed(), QStringList({"1"}));
    QCOMPARE(f.w->countText(), QString("No of medication errors: 1"));
    f.w->quickSearchBox()->setText("");
    // Return in an empty box is a search for everything and brings back the four incidents.
    QTest::keyClick(f.w->quickSearchBox(), Qt::Key_Return);
    QCOMPARE(f.listed().size(), 4);
    f.w->quickSearchBox()->setText("nothing matches this");
    QTest::keyClick(f.w->quickSearchBox(), Qt::Key_Return);
    QCOMPARE(f.w->countText(), QString("No of medication errors: 0"));
    f.w->UpdateCommands();
    // With no incident listed there is nothing to delete or export, but View All must stay
    // available as a way back to the full list.
    QVERIFY(!f.w->action(Command::Delete)->isEnabled());
    QVERIFY(!f.w->action(Command::ExportIncidents)->isEnabled());
    QVERIFY(f.w->action(Command::ViewAll)->isEnabled());
    // The button does two things, both checked: it empties the box and reloads the full list.
    f.w->clearSearchButton()->click();
    QCOMPARE(f.w->quickSearchBox()->text(), QString());
    QCOMPARE(f.listed().size(), 4);
}

void TestMainWindow::newIncidentIsSelectedAfterClose()
{
    // Newest first: the new incident is the first row, not the last.
    MainFixture f("Administrator", false, {{"gridSortCol", "IncidenceNo"}, {"gridSortDir", "Desc"}});
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    QCOMPARE(f.listed(), QStringList({"17", "3", "2", "1"}));
    // Puts the selection on another row first, so that finding the new incident selected
    // afterwards shows it was moved there.
    f.select(2);
    int saved = 0;
    // Triggering New does not return until the form is closed, so the user's part is queued
    // beforehand and runs in the form's own event loop.
    QTimer::singleShot(0, f.w.get(), [&] {
        TfrmMederr *form = f.w->incidentForm();
        QTRY_VERIFY(form->isVisible());
        // Replaces the harm notifier with one that does nothing, so saving in the test notifies
        // nobody.
        form->editor().harmNotifier = [](int, int) {};
        form->tabs->setCurrentIndex(5);
        QTest::keyClicks(form->editPatientNo, "N-1");
        form->navMedErrSave->click(); // still incomplete: the question's default keeps it so
        // The number is read after saving and before closing, while the editor still holds the new
        // incident.
        saved = form->editor().incidenceNo();
        form->navMedErrClose->click();
    });
    f.w->action(Command::New)->trigger();
    // The highest seeded number is 17, so a new one must be above it. If the queued steps stopped
    // early, saved would still be 0 and fail here.
    QVERIFY(saved > 17);
    QCOMPARE(f.listed().first(), QString::number(saved));
    QCOMPARE(f.w->CurrentIncidentNumber(), saved);
    QVERIFY(f.w->grid()->selectionModel()->isRowSelected(0, QModelIndex()));

    // A new incident closed without saving leaves the list where it was.
    f.select(3);
    QTimer::singleShot(0, f.w.get(), [&] {
        TfrmMederr *form = f.w->incidentForm();
        QTRY_VERIFY(form->isVisible());
        form->navMedErrClose->click();
    });
    f.w->action(Command::New)->trigger();
    // The selection is still on the incident chosen before the form was opened.
    QCOMPARE(f.w->CurrentIncidentNumber(), 3);
}

void TestMainWindow::deleteAsksAndRemovesAllNumbered()
{
    MainFixture f;
    f.select(17);
    // With no answer queued, the recorder returns the question's default button, which must be No:
    // the incident is still there afterwards.
    f.w->cmdDelete(); // default answer: No
    QCOMPARE(f.messages.texts().last(),
             QString("This will delete ALL medication incidents with Incident Number 17.\rDo you still want to delete the medication incident?"));
    QCOMPARE(f.messages.shown.last().icon, MsgIcon::Warning);
    QCOMPARE(scalar(f.t.db, "SELECT count(*) FROM Mederr WHERE IncidenceNo = 17").toInt(), 1);
    // The incident goes with one of its two analysis rows; its history stays.
    f.messages.answers = {MsgYes};
    f.select(17);
    f.w->cmdDelete();
    QCOMPARE(scalar(f.t.db, "SELECT count(*) FROM Mederr WHERE IncidenceNo = 17").toInt(), 0);
    QCOMPARE(scalar(f.t.db, "SELECT count(*) FROM AQData WHERE IncidenceNo = 17").toInt(), 1);
    QCOMPARE(scalar(f.t.db, "SELECT count(*) FROM RevisionHistory WHERE IncidenceNo = 17").toInt(), 1);
    QCOMPARE(f.listed(), QStringList({"1", "2", "3"}));
}

void TestMainWindow::exportsAndTheirMessages()
{
    MainFixture f;
    const QString csv = f.t.dir.filePath("incidents.csv");
    // Queues the name the next file picker returns, so no dialog waits for a user.
    SetNextPickedNames({csv});
    f.w->cmdExportIncidents();
    // An entry is the picker's title followed by its filters as label and pattern, joined with
    // bars. A changed filter order shows up here too.
    QCOMPARE(PickerLog(), QStringList({"Export incidents to|CSV File (*.csv)|*.csv"}));
    QCOMPARE(f.messages.texts().last(), QString("Incidents have been exported to \"%1\"").arg(csv));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file must begin with the three-byte UTF-8 mark, by which a spreadsheet program
    // recognises the encoding, and the titles must be quoted.
    QVERIFY(file.readAll().startsWith("\xEF\xBB\xBF\"IncidenceNo\",\"Non_Patient\""));

    const QString list = f.t.dir.filePath("outcomes.csv");
    SetNextPickedNames({list});
    f.w->cmdExportList("SeverityOutcome", "types of outcome");
    QCOMPARE(PickerLog(), QStringList({"Export types of outcome to|CSV File (*.csv)|*.csv|Excel File (*.xls)|*.xls|"
                                       "Excel Workbook (*.xlsx)|*.xlsx"}));
    QFile out(list);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = out.readAll().split('\n');
    // Splitting at the line feed leaves the carriage return on the line, so this also checks that
    // lines end in CR LF.
    QCOMPARE(lines.first(), QByteArray("\xEF\xBB\xBF\"Code\",\"Description\",\"Severity\"\r"));
    QCOMPARE(lines.size(), 11); // header, nine outcomes, empty tail

    SetNextPickedNames({f.t.dir.filePath("list.txt")});
    // The file name's extension decides the format. An unknown one is refused with an exception
    // before a file is created, as the check after the block confirms.
    try {
        f.w->cmdExportList("SeverityOutcome", "types of outcome");
        QFAIL("must refuse");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QString("Unrecognized file format: \"list.txt\".\nA list is exported as a CSV file "
                                      "(.csv), an Excel file (.xls) or an Excel workbook (.xlsx); choose one of these "
                                      "types or end the file name with its extension."));
    }
    QVERIFY(!QFileInfo::exists(f.t.dir.filePath("list.txt")));
    SetNextPickedNames({QString()}); // cancelled picker: nothing happens
    const int shown = f.messages.shown.size();
    f.w->cmdExportIncidents();
    QCOMPARE(f.messages.shown.size(), shown);
}

// The list as the user arranged it: a quick search, a sort, a column moved
// to the front and one hidden, read back from the workbook.
void TestMainWindow::exportListAsShown()
{
    MainFixture f;
    // The text may stand anywhere in the name, so both O'Brien (1) and Obrien (3) are listed.
    f.w->QuickSearch("brien");
    // The first call sorts ascending and a second on the same field reverses it, just as title
    // clicks do.
    f.w->SortByField("EventDate");
    f.w->SortByField("EventDate"); // newest first
    QHeaderView *h = f.w->grid()->horizontalHeader();
    // moveSection counts places on screen, while setSectionHidden counts the model's own columns.
    // Moving the second column to the front therefore does not change which column number 5 means
    // below.
    h->moveSection(1, 0);   // "Patient #" first
    h->setSectionHidden(5, true); // "Nursing Unit" hidden
    const QString file = f.t.dir.filePath("shown.xlsx");
    SetNextPickedNames({file});
    f.w->cmdExportShownList();
    QCOMPARE(PickerLog(), QStringList({"Export List to|CSV File (*.csv)|*.csv|Excel File (*.xls)|*.xls|"
                                       "Excel Workbook (*.xlsx)|*.xlsx"}));
    QCOMPARE(f.messages.texts().last(), QString("The list has been exported to \"%1\"").arg(file));
    QString error;
    const QList<QStringList> read = ReadSheetBack(file, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The workbook holds what the grid shows, not the stored values: 2025-02-02 becomes
    // 02-Feb-2025, incident 3 becomes #3, and flags that were never set read N.
    QCOMPARE(read, (QList<QStringList>{
                       {"Patient #", "Incident #", "Incident Date", "Product Name", "Severity", "Analyser Data Saved",
                        "Incomplete", "Submitted"},
                       {"C-300", "#3", "02-Feb-2025", "", "", "N", "N", "N"},
                       {"B-200", "#1", "05-Jan-2024", "", "", "N", "N", "N"},
                   }));
    f.w->UpdateCommands();
    QVERIFY(f.w->action(Command::ExportShownList)->isEnabled());
}

// "Export as FHIR...": the listed incidents only, no patient number or name.
void TestMainWindow::exportFhirFollowsTheList()
{
    MainFixture f;
    f.w->QuickSearch("brien");
    const QString file = f.t.dir.filePath("incidents.json");
    SetNextPickedNames({file});
    f.w->cmdExportFhir();
    QCOMPARE(PickerLog(), QStringList({"Export as FHIR to|FHIR JSON (*.json)|*.json"}));
    QCOMPARE(f.messages.texts().last(), QString("2 incident(s) have been exported as FHIR to \"%1\"").arg(file));
    QFile json(file);
    QVERIFY(json.open(QIODevice::ReadOnly));
    // The raw bytes are kept as well as parsed, because the search for identities below covers the
    // whole file and not just chosen fields.
    const QByteArray bytes = json.readAll();
    const QJsonArray entries = QJsonDocument::fromJson(bytes).object().value("entry").toArray();
    QCOMPARE(entries.size(), 2);
    // The resource id is built from the incident number, which is the link back to the list. The
    // entries follow the list's order, here by number.
    QCOMPARE(entries.at(0).toObject().value("resource").toObject().value("id").toString(), QString("incident-1"));
    // The comparison is case-sensitive, so both spellings are needed: "Brien" finds O'Brien, even
    // if its apostrophe were written as an escape, but does not find Obrien.
    for (const char *identity : {"B-200", "C-300", "Brien", "Obrien"})
        QVERIFY2(!bytes.contains(identity), identity);
    f.w->UpdateCommands();
    QVERIFY(f.w->action(Command::ExportFhir)->isEnabled());
}

void TestMainWindow::backUpThroughFolderPicker()
{
    SKIP_ON_SERVER("its back-up");
    MainFixture f;
    QTemporaryDir target;
    SetNextPickedNames({target.path()});
    f.w->cmdBackUp();
    QCOMPARE(f.messages.texts().last(), QString("The database has been backed up to \"%1\".").arg(target.path()));
    Database copy;
    // The copy is opened through a second Database with the same table password, so the back-up is
    // proved by reading its four incidents and not just by a file being there.
    copy.open(DatabaseFileIn(target.path()), TablePassword());
    QCOMPARE(scalar(copy, "SELECT count(*) FROM Mederr").toInt(), 4);
}

void TestMainWindow::autoCloseRunsOutAndClosesEditor()
{
    MainFixture f;
    auto *editor = new QWidget;
    editor->show();
    QPointer<QWidget> watch(editor);
    f.w->setCurrentEditor(editor);
    // Traced with a limit of 2: one tick leaves 1, the key press restores 2, the next tick leaves
    // 1 and the last one runs out. Without the restart the second tick would already have ended
    // the session.
    f.w->inactivity().setLimit(2);
    f.w->InactivityTick();
    QTest::keyClick(f.w->grid(), Qt::Key_Down); // a key press restarts the count
    QCOMPARE(f.w->inactivity().counter(), 2);
    f.w->InactivityTick();
    QVERIFY(!f.w->InactivityRunOut());
    f.w->InactivityTick();
    QVERIFY(f.w->InactivityRunOut());
    QVERIFY(!f.w->isVisible());
    QVERIFY(!editor->isVisible());
    // Running out closes the editor but does not delete it, so the test still owns it.
    delete editor;
    SetApplicationClosing(false);
}

void TestMainWindow::autoCloseDialogStoresWhatItShows_data()
{
    // The stored values are seconds as text, while the dialog shows whole minutes: 3600 shows as
    // 60 and goes back as 3600, but 30 rounds down to 0.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("afterOk");
    // Under a minute shows 0, "turns feature off", and OK turns it off.
    QTest::newRow("30 seconds") << "30" << "0" << "2147483646";
    QTest::newRow("default") << "3600" << "60" << "3600";
    QTest::newRow("never") << "2147483646" << "0" << "2147483646";
}

// The dialog opened over the stored setting, OK pressed without typing.
void TestMainWindow::autoCloseDialogStoresWhatItShows()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, afterOk);
    SettingsFolder folder;
    // The setting is written before the dialog is constructed, because the dialog already shows it
    // once built.
    WriteSetting("AutoClose", stored);
    TfrmAutoClose d;
    QCOMPARE(d.edtMinutes->text(), shown);
    d.btnOK->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(ReadSetting("AutoClose", ""), afterOk);
    QCOMPARE(QString::number(d.seconds()), afterOk);
}

void TestMainWindow::testDatabaseMarks()
{
    MainFixture live;
    QVERIFY(!live.w->testingItem()->isVisible());
    QVERIFY(live.w->grid()->horizontalHeader()->styleSheet().contains("#3a6ea5"));
    // The live window is destroyed before the test one is built, so two main windows never exist
    // side by side.
    live.w.reset();
    MainFixture test("Administrator", true);
    QVERIFY(test.w->testingItem()->isVisible());
    QVERIFY(test.w->grid()->horizontalHeader()->styleSheet().contains("#008080"));
    test.w->testingItem()->trigger();
    QCOMPARE(test.messages.texts().last(), QString("You are using the test database"));
}

void TestMainWindow::revisionHistoryFollowsTheRow()
{
    // Incidents 1 and 17 have revisions, 2 and 3 none. The user moves the
    // row with the keyboard; nothing calls the update by hand.
    MainFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    f.w->grid()->setFocus();
    f.select(2);
    // The command follows the selection through the event loop and not within the call, so the
    // checks wait for it instead of looking once.
    QTRY_VERIFY(!f.w->action(Command::RevisionHistory)->isEnabled());
    QTest::keyClick(f.w->grid(), Qt::Key_Up); // to incident 1
    QCOMPARE(f.w->CurrentIncidentNumber(), 1);
    QTRY_VERIFY(f.w->action(Command::RevisionHistory)->isEnabled());
    QTest::keyClick(f.w->grid(), Qt::Key_Down);
    QTest::keyClick(f.w->grid(), Qt::Key_Down); // to incident 3
    QCOMPARE(f.w->CurrentIncidentNumber(), 3);
    QTRY_VERIFY(!f.w->action(Command::RevisionHistory)->isEnabled());
    // Ctrl is needed: in a table End alone moves along the row, while Ctrl+End goes to the last
    // row, where 17 stands.
    QTest::keyClick(f.w->grid(), Qt::Key_End, Qt::ControlModifier); // to incident 17
    QTRY_VERIFY(f.w->action(Command::RevisionHistory)->isEnabled());
}

void TestMainWindow::hiddenItemsStayHidden()
{
    MainFixture f;
    // The second round comes after View All has reloaded the list, so a refresh that showed the
    // items again would be caught.
    for (int round = 0; round < 2; ++round) {
        f.w->UpdateCommands();
        QVERIFY(!f.w->action(Command::SearchSummary)->isVisible());
        QVERIFY(!f.w->action(Command::BlankDatabase)->isVisible());
        f.w->cmdViewAll();
    }
    QVERIFY(f.w->action(Command::IncidentDetails)->isVisible());
}

void TestMainWindow::dialogsCentredWithTheirSize()
{
    MainFixture f;
    f.w->move(100, 80);
    f.w->resize(1000, 700);
    // Taken after the move and resize but before the dialogs are built: they place themselves on
    // construction and are checked without being shown.
    const QPoint ownerCentre = f.w->frameGeometry().center();
    TfrmAbout about(f.w.get());
    TfrmAutoClose closure(f.w.get());
    // The casts give both entries one type, which the braced list of the loop needs.
    for (QDialog *d : {static_cast<QDialog *>(&about), static_cast<QDialog *>(&closure)}) {
        // Centred after taking the size its contents ask for: its own centre,
        // not its top-left corner, is on the owner's centre.
        QVERIFY2(d->width() >= d->minimumSizeHint().width(), qPrintable(d->windowTitle()));
        QVERIFY2(d->height() >= d->minimumSizeHint().height(), qPrintable(d->windowTitle()));
        const QPoint c = QRect(d->pos(), d->size()).center();
        // The distance is the horizontal and vertical offsets added together. Less than 12 pixels
        // leaves room for rounding and for the owner's window frame.
        QVERIFY2((c - ownerCentre).manhattanLength() < 12, qPrintable(d->windowTitle()));
    }
    // The contents alone could make the dialog narrower than its caption, which would then be cut
    // off.
    QVERIFY(closure.width() > QFontMetrics(closure.font()).horizontalAdvance(closure.windowTitle()));
}

void TestMainWindow::toolbarTipsAndPictures()
{
    MainFixture f;
    auto *tb = f.w->findChild<QToolBar *>();
    QVERIFY(tb);
    QStringList tips;
    QList<QImage> pictures;
    for (QAction *a : tb->actions()) {
        // Leaves the plain visible buttons. Embedded widgets have no picture of their own to
        // compare.
        if (a->isSeparator() || !a->isVisible() || qobject_cast<QWidgetAction *>(a))
            continue;
        tips << a->toolTip();
        QVERIFY2(!a->icon().isNull(), qPrintable(a->toolTip()));
        // Converted to an image because images compare by their pixels, and drawn at one size so
        // that a difference means a different picture.
        pictures << a->icon().pixmap(24, 24).toImage();
    }
    QCOMPARE(tips, QStringList({"View All", "New", "Edit", "Delete", "Search", "Print", "Analyzer", "Revision History"}));
    // Every button has its own picture.
    for (int i = 0; i < pictures.size(); ++i)
        for (int j = i + 1; j < pictures.size(); ++j)
            QVERIFY2(pictures[i] != pictures[j], qPrintable(tips[i] + " looks like " + tips[j]));
    // An active search marks the Search picture.
    const QImage plain = f.w->action(Command::Search)->icon().pixmap(24, 24).toImage();
    // The plain picture was taken before this search, so any difference comes from the search
    // being active.
    f.w->quickSearchBox()->setText("smith");
    QTest::keyClick(f.w->quickSearchBox(), Qt::Key_Return);
    QVERIFY(f.w->action(Command::Search)->icon().pixmap(24, 24).toImage() != plain);
}

void TestMainWindow::folderPickerAsksBeforeCreating()
{
    RecordingMessages m;
    QTemporaryDir dir;
    // Both "backups" and "monday" are missing, so accepting must create the parent as well.
    const QString typed = dir.filePath("backups/monday");
    FolderPickerDialog d(nullptr, "Back-up Database");
    d.setDirectory(dir.path());
    d.show();
    // This is the object name Qt gives the name box of its own file dialog. The platform's native
    // dialog has no such child, so the picker has to use Qt's.
    auto *name = d.findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(name);
    name->setText(typed);
    // "No": nothing is created and the picker stays open for another choice.
    m.answers = {MsgNo};
    d.accept();
    QCOMPARE(m.shown.size(), 1);
    QCOMPARE(m.texts().first(), QString("The folder \"%1\" does not exist.\rDo you want to create it?").arg(typed));
    // No is the default, so pressing Enter without reading creates nothing.
    QCOMPARE(m.shown.first().defaultButton, MsgNo);
    QVERIFY(!QFileInfo::exists(typed));
    QVERIFY(d.isVisible());
    // "Yes": the folder, with its missing parent, is made and chosen.
    m.answers = {MsgYes};
    d.accept();
    QVERIFY(QFileInfo(typed).isDir());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // Both paths go through QDir, so a trailing slash or another way of writing the same folder
    // does not count as a difference.
    QCOMPARE(QDir(d.selectedFiles().value(0)).absolutePath(), QDir(typed).absolutePath());
    // An existing folder is taken without a question.
    FolderPickerDialog again(nullptr, "Back-up Database");
    again.setDirectory(dir.path());
    again.show();
    again.findChild<QLineEdit *>("fileNameEdit")->setText(typed);
    again.accept();
    // Still the two questions from the first picker; the second one added none.
    QCOMPARE(m.shown.size(), 2);
    QCOMPARE(again.result(), int(QDialog::Accepted));
}

// The entry point may stand before the last test's body: Qt Test reaches the slots through the
// class's meta-object, and only the declaration is needed here.
QTEST_MAIN(TestMainWindow)
// An incident form that fails while editing ends the session, but only after
// the user has answered the message that says why: the message box runs
// its own event loop, in which nothing may close the main window under it.
void TestMainWindow::failedEditIsExplainedBeforeTheWindowCloses()
{
    MainWindowFixture f("INSERT INTO Mederr (IncidenceNo, PatientNo, HospitalNo) VALUES (4, 'A-4', 0)");
    // Stands in for a modal message box. The fixture's recorder is not used here because this test
    // needs events to run while the message is open.
    struct ModalMessages : MessageHandler {
        TfrmMain *main = nullptr;
        QStringList texts;
        QList<bool> mainShownAfterEvents;
        int show(const MessageRequest &r) override
        {
            texts << r.text;
            // As a modal box would: events run while the user reads.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            // Noted after the events have run, so a close that was queued too early would already
            // have hidden the window and be recorded as false.
            mainShownAfterEvents << main->isVisible();
            return r.defaultButton;
        }
        bool inputText(const QString &, const QString &, QString &) override { return false; }
    } modal;
    // Set before the handler is installed, because show() uses the pointer without checking it.
    modal.main = f.w.get();
    SetMessageHandler(&modal);
    // Every write is refused as a damaged file would refuse it.
    f.t.db.setWriteGate([] { throw DbError(QStringLiteral("database disk image is malformed"), DbErrorKind::Corrupt); });
    f.w->grid()->selectRow(f.w->listModel()->rowOfIncident(4));
    // No key is typed: opening the incident for editing already needs a write, so the gate refuses
    // it and the message appears within this call.
    f.w->action(Command::Edit)->trigger();
    // The gate and the handler are put back before the first check. A failing check returns at
    // once, and the handler installed above is a local that would be gone while still registered.
    f.t.db.setWriteGate(nullptr);
    SetMessageHandler(&f.messages);
    QCOMPARE(modal.texts.size(), 1);
    QVERIFY2(modal.texts.first().contains("damaged"), qPrintable(modal.texts.first()));
    QCOMPARE(modal.mainShownAfterEvents, QList<bool>{true});
    // The close comes through the event loop after the message has been answered, so it is waited
    // for.
    QTRY_VERIFY(!f.w->isVisible());
}

#include "tst_mainwindow.moc"
