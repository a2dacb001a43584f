// The incident form driven offscreen: what a new, an edited, a submitted
// and a locked incident show, the lists, closing with unsaved changes.

#include "TestSupport.h"

#include "common/core/RecordLocks.h"
#include "data/DVELM.h"
#include "incident/core/IncidentEditor.h"
#include "incident/gui/FMederr.h"
#include "common/gui/TdateFrame.h"
#include "common/gui/HelpViewer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QApplication>
#include <QTimer>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {
struct Fixture {
    explicit Fixture(const QString &level = "Administrator")
    {
        t.db.execBatch("INSERT INTO Mederr (IncidenceNo, PatientNo, Submitted, Incomplete, HospitalNo, CreateDate) VALUES "
                       "(5, 'P-5', 1, 0, 0, '2024-02-03 10:00:00'), (6, 'P-6', 0, 1, 0, NULL);");
        dm = std::make_unique<TdmVELM>(t.db);
        dm->SetCurrentUser("super", level, 0);
        dm->LoadHospitalLists();
        locks = std::make_unique<RecordLockService>(t.db, "super");
        form = std::make_unique<TfrmMederr>(*dm, locks.get());
        form->editor().harmNotifier = [](int, int) {};
    }
    RecordingMessages messages;
    TempDatabase t;
    std::unique_ptr<TdmVELM> dm;
    std::unique_ptr<RecordLockService> locks;
    std::unique_ptr<TfrmMederr> form;
};
} // namespace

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
};

void TestIncidentForm::newIncidentShowsDefaults()
{
    Fixture f;
    f.form->Prepare(true);
    f.form->show();
    QCOMPARE(f.form->DBText1->text(), QString());
    QCOMPARE(f.form->lblReportDate->text(), QLocale::c().toString(QDate::currentDate(), "dd-MMM-yyyy"));
    QVERIFY(f.form->chkIncomplete->isChecked());
    QVERIFY(f.form->chkbAllowSubmit->isChecked());
    QVERIFY(f.form->chkbAllowSubmit->isVisible());
    QVERIFY(!f.form->lblViewOnly->isVisible());
    QVERIFY(!f.form->navMedErrSave->isEnabled());
    QVERIFY(!f.form->chkMandatoryOff->isVisible());
    QCOMPARE(f.form->tabs->count(), 7);
    QCOMPARE(f.form->tabs->tabText(0), QString("Incid&ent   "));
    QCOMPARE(f.form->windowTitle(), QString("Enter Organization Name - Medication Incident Details"));
    QCOMPARE(f.form->cmboEventTime->count(), 49);
    QCOMPARE(f.form->cmboTypeOfError->count(), 31); // an empty entry and the 30 types
}

void TestIncidentForm::routeListsStayTwentyEntries()
{
    Fixture f;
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
    QVERIFY(f.form->lblAlreadySubmitted->isVisible());
    QVERIFY(!f.form->chkbAllowSubmit->isVisible());
    QCOMPARE(f.form->DBText1->text(), QString("5"));
    QCOMPARE(f.form->editPatientNo->text(), QString("P-5"));
    QCOMPARE(f.form->lblReportDate->text(), QString("03-Feb-2024"));
}

void TestIncidentForm::lockedIncidentIsViewOnly()
{
    Fixture f;
    RecordLockService otherCopy(f.t.db, "nurse");
    QVERIFY(otherCopy.Acquire(6));
    f.form->Prepare(false, 6);
    f.form->show();
    QVERIFY(f.form->lblViewOnly->isVisible());
    QVERIFY(!f.form->editPatientNo->isEnabled());
    QVERIFY(!f.form->cmboTypeOfError->isEnabled());
    QVERIFY(!f.form->chkStage[0]->isEnabled());
    QVERIFY(!f.form->chkIncomplete->isEnabled());
    QVERIFY(f.form->navMedErrPrint->isEnabled());
    QVERIFY(!f.form->navMedErrSave->isEnabled());
}

void TestIncidentForm::regularUserHasNoRevisionOrPrint()
{
    Fixture f("Regular");
    f.form->Prepare(true);
    f.form->show();
    QVERIFY(!f.form->navMedErrRevision->isVisible());
    QVERIFY(!f.form->navMedErrPrint->isVisible());
}

void TestIncidentForm::closingWithChangesAsks()
{
    Fixture f;
    f.form->Prepare(false, 6);
    f.form->show();
    f.form->editPatientNo->setText("P-66");
    emit f.form->editPatientNo->textEdited("P-66");
    QVERIFY(f.form->navMedErrSave->isEnabled());
    QVERIFY(!f.form->navMedErrPrint->isEnabled());
    QTest::keyClick(f.form.get(), Qt::Key_Escape); // answer No: stays open
    QCOMPARE(f.messages.texts().last(), QString("Record Not Saved.\rDiscard changes?"));
    QVERIFY(f.form->isVisible());
    QCOMPARE(f.form->editPatientNo->text(), QString("P-66"));
    f.messages.answers = {MsgYes};
    f.form->navMedErrClose->click();
    QVERIFY(!f.form->isVisible());
    QCOMPARE(scalar(f.t.db, "SELECT PatientNo FROM Mederr WHERE IncidenceNo = 6").toString(), QString("P-6"));
}

void TestIncidentForm::editingEnablesSaveAndSaveWrites()
{
    Fixture f;
    f.form->Prepare(false, 6);
    f.form->show();
    f.form->memoComments->setPlainText("Second check done by the charge nurse.");
    QVERIFY(f.form->navMedErrSave->isEnabled());
    f.form->navMedErrSave->click(); // incomplete record: the reminder, saved anyway
    QVERIFY(f.messages.texts().last().startsWith("This record is currently marked as \"incomplete\"."));
    QCOMPARE(f.form->tabs->currentIndex(), 0);
    QCOMPARE(scalar(f.t.db, "SELECT Comments FROM Mederr WHERE IncidenceNo = 6").toString(),
             QString("Second check done by the charge nurse."));
    QVERIFY(!f.form->navMedErrSave->isEnabled());
    QVERIFY(f.form->navMedErrPrint->isEnabled());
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
}


void TestIncidentForm::printOnNewIncidentSavesFirst()
{
    Fixture f;
    f.form->Prepare(true);
    f.form->show();
    QVERIFY(f.form->navMedErrPrint->isEnabled()); // enabled when the form shows
    auto count = [&] { return scalar(f.t.db, "SELECT count(*) FROM Mederr").toInt(); };
    const int before = count();
    QStringList previews;
    QTimer closer;
    closer.setInterval(20);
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
    f.form->navMedErrPrint->click();
    QTRY_COMPARE(previews.size(), 2);
    QCOMPARE(f.messages.shown.size(), asked);
    QCOMPARE(count(), before + 1);
}

QTEST_MAIN(TestIncidentForm)
#include "tst_incident_form.moc"
