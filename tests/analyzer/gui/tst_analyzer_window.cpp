// The Analyzer window driven offscreen: its layout and group buttons, answering
// by mouse and space key, the "other" texts, dissociation from the incident
// form, and the inactivity shutdown.

#include "Mnemonics.h"
#include "TestSupport.h"

#include "analyzer/core/AnalyzerEditor.h"
#include "analyzer/gui/FRCA.h"
#include "common/core/RecordLocks.h"
#include "data/DVELM.h"
#include "incident/core/IncidentEditor.h"
#include "incident/gui/FMederr.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Keeps incident 5 in edit state for the whole test, because the window is built on this open
// dataset and not on an incident number. The seeded values come back in the layout test: Issue3 =
// 1 as a ticked box, 'NO HARM' as the severity label, 'P-5' as the patient number. The level
// decides whether the user may dissociate.
struct Fixture : DataModuleFixture {
    explicit Fixture(const QString &level = "Administrator")
        : DataModuleFixture(level, "INSERT INTO Mederr (IncidenceNo, HospitalNo, PatientNo, Age, GenericName1, "
                                   "ErrorDescription, Outcome, Severity, Issue3, Incomplete) VALUES (5, 0, 'P-5', 67, "
                                   "'Atenolol', 'Wrong dose', 'C', 'NO HARM', 1, 0);")
    {
        dm.LoadHospitalLists();
        incident = std::make_unique<Dataset>(t.db, "Mederr");
        incident->open();
        incident->edit();
    }
    // Prepare() runs before show(), so the window is filled when it first appears. The caller owns
    // the result; declaring the fixture before the window in a test makes the window go first,
    // while dm and the incident it was built on still exist.
    std::unique_ptr<TfrmRCA> window()
    {
        auto w = std::make_unique<TfrmRCA>(dm, *incident);
        w->Prepare();
        w->show();
        return w;
    }

    // Keeps the requests in `shown` and takes the replies from `answers`, so a question asked in
    // the middle of a click does not stop the test.
    RecordingMessages messages;
    std::unique_ptr<Dataset> incident;
};

// Clicks 8 pixels from the left edge at half height, on the box itself: a check box reacts only on
// its indicator and caption, so the middle of a wide one may toggle nothing. A failing QVERIFY
// here leaves only this function; the test is marked as failed, but its caller runs on.
void clickBox(QCheckBox *c)
{
    QVERIFY(c->isVisible());
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(8, c->height() / 2));
}

} // namespace

// Qt Test runs each private slot as a test. Each builds its own Fixture, so answers, rows and
// recorded messages do not pass from one to the next; only the application closing flag lives
// outside it.
class TestAnalyzerWindow : public QObject {
    Q_OBJECT
private slots:
    void layoutAndGroupButtons();
    void mouseAnswersRecountCaptions();
    void spaceKeyTogglesOutcomeAction();
    void buttonsByTheirKeys();
    void otherTextFollowsItsBox();
    void regularUserCannotDissociate();
    void closeButtonDeletesEmptiedAnalysis();
    void incidentFormDissociation();
    void closingAfterAnalyzerSaveAsksNothing();
    void inactivityShutdownDropsAnswers();
};

// Checks what Prepare() shows before anything is answered, then the geometry on the third tab,
// then that the group buttons exclude each other. Groups are numbered from 1 but btnGroup from 0,
// so clicking btnGroup[6] must give currentGroup() 7.
void TestAnalyzerWindow::layoutAndGroupButtons()
{
    Fixture f;
    auto w = f.window();
    QCOMPARE(w->windowTitle(), QString("Analyzer"));
    QCOMPARE(w->tabs->count(), 4);
    QCOMPARE(w->tabs->tabText(0), QString("&Analyzer"));
    QCOMPARE(w->tabs->tabText(3), QString("Patient &Outcome"));
    QCOMPARE(w->tabs->currentIndex(), 0);
    QCOMPARE(w->currentGroup(), 1);
    QVERIFY(w->btnGroup[0]->isChecked());
    QVERIFY(!w->btnSave->isEnabled() && !w->btnUndo->isEnabled());
    QVERIFY(w->lblNotice->text().startsWith("Issues, type of error and outcome of the event will be copied to the\n"
                                            "analyzer module of the system.\n\nTo facilitate"));
    QVERIFY(w->chkDissociate->isEnabled());
    QVERIFY(w->chkIssue["Issue3"]->isChecked() && !w->chkIssue["Issue3"]->isEnabled());
    QCOMPARE(w->lblSeverity->text(), QString("NO HARM"));
    QCOMPARE(w->edtPatientNo->text(), QString("P-5"));
    QCOMPARE(w->chkAnswer.size(), 70);
    QCOMPARE(w->chkAnswer[33]->toolTip(), QString("Check all that apply for this incident record"));

    w->tabs->setCurrentIndex(2);
    // Layout work is posted as events when the page changes; without handling them here the
    // geometry below could still be that of a page never shown.
    QApplication::processEvents();
    // Stacked top to bottom without overlapping; the tenth reaches the bottom.
    for (int g = 1; g < 10; ++g)
        QVERIFY(w->btnGroup[g - 1]->geometry().bottom() < w->btnGroup[g]->geometry().top());
    // QRect::bottom() is top + height - 1, so in a parent 400 pixels high the last row is 399.
    QCOMPARE(w->btnGroup[9]->geometry().bottom(), w->btnGroup[9]->parentWidget()->height() - 1);

    QTest::mouseClick(w->btnGroup[6], Qt::LeftButton);
    QCOMPARE(w->currentGroup(), 7);
    QVERIFY(w->chkAnswer[45]->isVisible());
    QTest::mouseClick(w->btnGroup[6], Qt::LeftButton); // the button that is down stays down
    QVERIFY(w->btnGroup[6]->isChecked());
    QCOMPARE(w->currentGroup(), 7);
    // Adding the checked states as 0 or 1 over all the buttons proves both that button 7 stayed
    // down and that the button of group 1 came up.
    int down = 0;
    for (auto *b : w->btnGroup)
        down += b->isChecked();
    QCOMPARE(down, 1);
}

// Takes the caption of group 3 through 2, 1 and no answers: at zero the " : n" part disappears
// instead of showing 0. ShowGroup() must come before clickBox(), which insists on a visible box.
void TestAnalyzerWindow::mouseAnswersRecountCaptions()
{
    Fixture f;
    auto w = f.window();
    w->tabs->setCurrentIndex(2);
    w->ShowGroup(3);
    clickBox(w->chkAnswer[17]);
    clickBox(w->chkAnswer[20]);
    QCOMPARE(w->btnGroup[2]->text(), QString("&Miscommunication of drug order : 2"));
    QVERIFY(w->btnSave->isEnabled() && w->btnUndo->isEnabled());
    clickBox(w->chkAnswer[20]);
    QCOMPARE(w->btnGroup[2]->text(), QString("&Miscommunication of drug order : 1"));
    clickBox(w->chkAnswer[17]);
    QCOMPARE(w->btnGroup[2]->text(), QString("&Miscommunication of drug order"));

    w->ShowGroup(2);
    // Answer 69 belongs to group 2 although its other answers are 12 to 16 and 70, so a count over
    // a plain range of numbers would miss it.
    clickBox(w->chkAnswer[69]);
    QCOMPARE(w->btnGroup[1]->text(), QString("Cri&tical drug information missing : 1"));
    QTest::mouseClick(w->btnSave, Qt::LeftButton);
    QVERIFY(!w->btnSave->isEnabled());
    // count() gives the first column of the result as a number, so it also serves to read one
    // stored value, here AQ69 itself.
    QCOMPARE(f.count("SELECT AQ69 FROM AQData WHERE IncidenceNo = 5"), 1);

    // AQ69 alone keeps the row on Close.
    QTest::mouseClick(w->btnClose, Qt::LeftButton);
    QVERIFY(!w->isVisible());
    QCOMPARE(f.count("SELECT count(*) FROM AQData"), 1);
    QVERIFY(f.messages.shown.isEmpty());
}

void TestAnalyzerWindow::spaceKeyTogglesOutcomeAction()
{
    Fixture f;
    auto w = f.window();
    w->tabs->setCurrentIndex(3);
    QCheckBox *c = w->chkAnswer[65];
    c->setFocus();
    // The key goes straight to the box, so this test need not wait for the window to become
    // active, as the shortcut test must.
    QTest::keyClick(c, Qt::Key_Space);
    QVERIFY(c->isChecked());
    // The tick is in the dataset field at once, before Save; Save only has to post the row.
    QCOMPARE(f.dm.tbAqData.value("AQ65").toInt(), 1);
    QVERIFY(w->btnSave->isEnabled());
    QTest::mouseClick(w->btnSave, Qt::LeftButton);
    // An outcome action alone keeps the row on Close.
    QTest::mouseClick(w->btnClose, Qt::LeftButton);
    QCOMPARE(f.count("SELECT AQ65 FROM AQData WHERE IncidenceNo = 5"), 1);
}

void TestAnalyzerWindow::buttonsByTheirKeys()
{
    Fixture f;
    auto w = f.window();
    // Shortcuts and QApplication::focusWidget() work on the active window, so the keys below would
    // be lost if they were sent too early.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    // Each letter picks one control: the tabs, the ten groups and the buttons.
    QCOMPARE(MnemonicClashes(w.get()), QStringList());
    QCOMPARE(w->btnSave->text(), QString("&Save"));
    QCOMPARE(w->btnClose->text(), QString("&Close"));
    // Alt+O shows the outcome tab and its first box takes the focus.
    w->btnClose->setFocus();
    QTest::keyClick(w.get(), Qt::Key_O, Qt::AltModifier);
    QCOMPARE(w->tabs->currentIndex(), 3);
    QCheckBox *first = w->chkAnswer[63];
    QCOMPARE(QApplication::focusWidget(), first);
    QTest::keyClick(first, Qt::Key_Space);
    QVERIFY(w->btnUndo->isEnabled());
    // Ctrl+Z undoes (no letter of "Undo" is free in this window).
    // (A button's click follows its key after a short press animation.)
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY(!first->isChecked());
    QVERIFY(!w->btnUndo->isEnabled());
    // Undo has cleared the box, so it is ticked again to give Alt+S something to store.
    QTest::keyClick(first, Qt::Key_Space);
    QTest::keyClick(w.get(), Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(!w->btnSave->isEnabled());
    QCOMPARE(f.count("SELECT AQ63 FROM AQData WHERE IncidenceNo = 5"), 1);
    QTest::keyClick(w.get(), Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY(!w->isVisible());
}

// Box 34 is the "other" answer of group 5, its memo is edtOther[4] and its column Other5. The text
// goes from "bin", saved, to "bins", unsaved, to null when the box is unticked, and back to "bin"
// by Undo.
void TestAnalyzerWindow::otherTextFollowsItsBox()
{
    Fixture f;
    auto w = f.window();
    w->tabs->setCurrentIndex(2);
    w->ShowGroup(5);
    QPlainTextEdit *memo = w->edtOther[4];
    QVERIFY(!memo->isEnabled());
    clickBox(w->chkAnswer[34]);
    QVERIFY(memo->isEnabled());
    QTest::keyClicks(memo, "bin");
    QCOMPARE(f.dm.tbAqData.text("Other5"), QString("bin"));
    QTest::mouseClick(w->btnSave, Qt::LeftButton);
    QVERIFY(!w->btnSave->isEnabled());
    QTest::keyClicks(memo, "s");
    QVERIFY(w->btnSave->isEnabled()); // typing enables Save
    clickBox(w->chkAnswer[34]);
    QVERIFY(!memo->isEnabled());
    QVERIFY(f.dm.tbAqData.isNull("Other5"));
    clickBox(w->chkAnswer[34]);
    QVERIFY(memo->isEnabled());
    QCOMPARE(memo->toPlainText(), QString());
    // Undo goes back to the last save, not to the last step: neither "bins" nor the emptied text
    // returns. The box is ticked again with it, which is why the memo is enabled.
    QTest::mouseClick(w->btnUndo, Qt::LeftButton);
    QCOMPARE(memo->toPlainText(), QString("bin"));
    QVERIFY(memo->isEnabled());
}

void TestAnalyzerWindow::regularUserCannotDissociate()
{
    Fixture f("Regular");
    auto w = f.window();
    QVERIFY(!w->chkDissociate->isEnabled());
    QTest::mouseClick(w->chkDissociate, Qt::LeftButton);
    QVERIFY(!w->chkDissociate->isChecked());
    // The editor's own mark is checked besides the box, since Save follows the editor.
    QVERIFY(!w->editor().dissociate());
}

void TestAnalyzerWindow::closeButtonDeletesEmptiedAnalysis()
{
    // Two openings are needed: the first stores answer 3, the second finds it and unticks it. The
    // inner block destroys the first window before another is built on the same dataset.
    Fixture f;
    {
        auto w = f.window();
        w->tabs->setCurrentIndex(2);
        clickBox(w->chkAnswer[3]);
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    }
    QCOMPARE(f.count("SELECT count(*) FROM AQData"), 1);
    auto w = f.window();
    w->tabs->setCurrentIndex(2);
    QCOMPARE(w->btnGroup[0]->text(), QString("C&ritical patient information missing : 1"));
    clickBox(w->chkAnswer[3]);
    // Unsaved: the discard question comes first; No keeps the window and the row.
    f.messages.answers << MsgNo;
    QTest::mouseClick(w->btnClose, Qt::LeftButton);
    QVERIFY(w->isVisible());
    QCOMPARE(f.count("SELECT count(*) FROM AQData"), 1);
    f.messages.answers << MsgYes;
    QTest::mouseClick(w->btnClose, Qt::LeftButton);
    QVERIFY(!w->isVisible());
    // The row goes although the unticking was never saved: whether an analysis is empty is judged
    // by the answers in the window, not by the stored row, where AQ3 is still 1.
    QCOMPARE(f.count("SELECT count(*) FROM AQData"), 0);
    QCOMPARE(f.messages.texts(), (QStringList{"Record Not Saved.\rDiscard changes?", "Record Not Saved.\rDiscard changes?"}));
}

void TestAnalyzerWindow::incidentFormDissociation()
{
    Fixture f;
    // The form opens incident 5 by itself, so the fixture's dataset on the same row is released
    // first.
    f.incident.reset();
    RecordLockService locks(f.t.db, "super");
    TfrmMederr form(f.dm, &locks);
    form.editor().harmNotifier = [](int, int) {};
    form.Prepare(false, 5);
    form.show();
    QPushButton *possibleCauses = form.findChild<QPushButton *>();
    // text() includes the ampersand of the mnemonic, so the caption compared must have it too.
    for (auto *b : form.findChildren<QPushButton *>())
        if (b->text() == "Possible Ca&uses...")
            possibleCauses = b;
    QVERIFY(possibleCauses->isEnabled());

    bool sawWindow = false;
    // The click below returns only when the modal window has closed. The timer is therefore set
    // beforehand and fires inside the modal loop, where it drives the window. A QVERIFY failing in
    // here leaves only the lambda.
    QTimer::singleShot(0, [&] {
        auto *w = qobject_cast<TfrmRCA *>(QApplication::activeModalWidget());
        QVERIFY(w);
        sawWindow = true;
        QCOMPARE(f.dm.tbAqData.filter(), QString("IncidenceNo = :incident"));
        w->tabs->setCurrentIndex(2);
        w->chkAnswer[1]->click();
        w->chkDissociate->click();
        f.messages.answers << MsgYes;
        w->btnSave->click(); // closes the window
    });
    possibleCauses->click();
    QVERIFY(sawWindow);
    QVERIFY(!QApplication::activeModalWidget());

    // The analysis survives without its incident number, the filter is taken off the shared
    // dataset and the button is locked. The form reports a change for the list to refresh, yet has
    // nothing unsaved, and its row is still being edited.
    QVERIFY(!f.dm.tbAqData.filtered());
    QVERIFY(!possibleCauses->isEnabled());
    QVERIFY(form.editor().changedFlag());
    QVERIFY(!form.editor().modified());
    QVERIFY(form.editor().row().isEditing());
    QVERIFY(scalar(f.t.db, "SELECT IncidenceNo FROM AQData").isNull());
    QCOMPARE(f.count("SELECT count(*) FROM AQData WHERE AQ1 = 1"), 1);
    QCOMPARE(f.count("SELECT AnalyserDataEntered FROM Mederr WHERE IncidenceNo = 5"), 1);

    // A later opening of the incident keeps the Analyzer locked.
    form.editor().Close();
    form.Prepare(false, 5);
    QVERIFY(!possibleCauses->isEnabled());
    // No timer is set this time: for a locked incident the call must return without a window, or
    // the test would wait in the modal loop.
    QVERIFY(!ShowAnalyzer(&form, f.dm, form.editor().row()));
    QCOMPARE(f.count("SELECT count(*) FROM AQData"), 1);
    form.editor().Close();
}

// "Possible Causes..." saves the incident, the analyzer saves its answers:
// closing the form afterwards asks nothing, since nothing waits to be saved;
// the main window still refreshes its list. An edit made on the form after
// the analyzer is unsaved again and is asked about.
void TestAnalyzerWindow::closingAfterAnalyzerSaveAsksNothing()
{
    Fixture f;
    f.incident.reset();
    RecordLockService locks(f.t.db, "super");
    TfrmMederr form(f.dm, &locks);
    form.editor().harmNotifier = [](int, int) {};
    form.Prepare(false, 5);
    form.show();
    QPushButton *possibleCauses = nullptr;
    for (auto *b : form.findChildren<QPushButton *>())
        if (b->text() == "Possible Ca&uses...")
            possibleCauses = b;
    QVERIFY(possibleCauses);
    form.editPatientNo->setText("P-55");
    // setText() does not emit textEdited, which Qt sends only for typing, so the signal is sent by
    // hand to make the form notice the edit.
    emit form.editPatientNo->textEdited("P-55");
    QVERIFY(form.navMedErrSave->isEnabled());

    bool sawWindow = false;
    QTimer::singleShot(0, [&] {
        auto *w = qobject_cast<TfrmRCA *>(QApplication::activeModalWidget());
        QVERIFY(w);
        sawWindow = true;
        w->tabs->setCurrentIndex(2);
        w->chkAnswer[1]->click();
        w->btnSave->click();
        QVERIFY(!w->btnSave->isEnabled());
        // An ordinary save leaves the window open, unlike a dissociating one, so it has to be
        // closed for the outer click to return.
        w->btnClose->click();
    });
    possibleCauses->click();
    QVERIFY(sawWindow);
    QVERIFY(f.messages.shown.isEmpty());
    QCOMPARE(scalar(f.t.db, "SELECT PatientNo FROM Mederr WHERE IncidenceNo = 5").toString(), QString("P-55"));
    QCOMPARE(f.count("SELECT count(*) FROM AQData WHERE IncidenceNo = 5 AND AQ1 = 1"), 1);

    QVERIFY(form.editor().changedFlag());
    QVERIFY(!form.editor().modified());
    QVERIFY(!form.navMedErrSave->isEnabled());
    QVERIFY(form.editor().row().isEditing());

    // Edited again after the analyzer: that edit is unsaved.
    form.editPatientNo->setText("P-56");
    emit form.editPatientNo->textEdited("P-56");
    f.messages.answers << MsgNo;
    QTest::keyClick(&form, Qt::Key_Escape);
    QCOMPARE(f.messages.texts(), QStringList{"Record Not Saved.\rDiscard changes?"});
    QVERIFY(form.isVisible());
    form.navMedErrSave->click();

    // Saved: Escape closes without a question.
    f.messages.shown.clear();
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(f.messages.shown.isEmpty());
    QVERIFY(!form.isVisible());
    QCOMPARE(scalar(f.t.db, "SELECT PatientNo FROM Mederr WHERE IncidenceNo = 5").toString(), QString("P-56"));
}

void TestAnalyzerWindow::inactivityShutdownDropsAnswers()
{
    Fixture f;
    QWidget *current = nullptr;
    QList<QWidget *> told;
    // Fires inside the modal loop of ShowAnalyzer(), after the callback has set `current`.
    QTimer::singleShot(0, [&] {
        QVERIFY(current);
        auto *w = qobject_cast<TfrmRCA *>(current);
        w->tabs->setCurrentIndex(2);
        w->chkAnswer[2]->click();
        QVERIFY(w->btnSave->isEnabled());
        // The flag must be set before close(), since the closing itself decides whether to ask
        // about the unsaved answer.
        SetApplicationClosing(true);
        current->close();
        current->deleteLater();
    });
    // The callback is called twice: with the window when it opens and with null when it has ended,
    // so a holder of the pointer knows when to forget it.
    const bool dissociated = ShowAnalyzer(nullptr, f.dm, *f.incident, [&](QWidget *w) {
        current = w;
        told << w;
    });
    // The flag belongs to the application and not to the fixture, so it would outlast this test.
    SetApplicationClosing(false);
    QVERIFY(!dissociated);
    QCOMPARE(told.size(), 2);
    QVERIFY(told.first() != nullptr);
    QCOMPARE(told.last(), nullptr);
    QVERIFY(f.messages.shown.isEmpty());
    QCOMPARE(f.count("SELECT count(*) FROM AQData"), 0);
    // The dataset belongs to the data module and outlives the window, so the dropped answer must
    // not leave it in edit or insert state.
    QVERIFY(!f.dm.tbAqData.isEditing());
}

QTEST_MAIN(TestAnalyzerWindow)
#include "tst_analyzer_window.moc"
