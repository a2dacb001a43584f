// Help: every topic that the built windows carry has a page, a topic without
// a page says so, F1 shows the page of the focused control's tab, and help
// asked for in a modal dialog stands in front of it and can be used.

#include "TestSupport.h"

#include "common/core/RecordLocks.h"
#include "common/core/Session.h"
#include "common/core/UIniFile.h"
#include "app/gui/FAbout.h"
#include "app/gui/FAutoClose.h"
#include "app/gui/FConnect.h"
#include "app/gui/FMain.h"
#include "common/gui/FileDialogs.h"
#include "common/gui/HelpViewer.h"
#include "data/DVELM.h"
#include "incident/core/IncidentEditor.h"
#include "incident/gui/FMederr.h"
#include "common/gui/TdateFrame.h"
#include "reports/core/repBlank.h"
#include "reports/gui/FReportPreview.h"
#include "reports/gui/FUserDefined.h"
#include "revisions/gui/FAuditTrail.h"
#include "revisions/gui/FRevHist.h"
#include "statistics/gui/FIncidentTrend.h"
#include "search/gui/FSearch.h"
#include "statistics/gui/FEventDescription.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QSet>
#include <QTabWidget>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {
// The topics a window and its controls carry.
QSet<int> topicsOf(QWidget *window)
{
    QSet<int> topics;
    QList<QWidget *> all = window->findChildren<QWidget *>();
    all << window;
    for (QWidget *w : all)
        if (const QVariant t = w->property("helpTopic"); t.isValid() && t.toInt() > 0)
            topics << t.toInt();
    return topics;
}
} // namespace

class TestHelp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyTopicOfTheWindowsHasAPage();
    void missingTopicSaysSo();
    void f1ShowsTheTabOfTheFocusedControl();
    void helpFromAModalDialogIsInFrontAndUsable();

private:
    QTemporaryDir m_programFolder;
};

namespace {
// While the modal dialog of the given class runs: F1 in its focused control
// opens help in front of it; keys typed by the user reach the help window
// (a window blocked by the dialog drops them) and Escape closes it, leaving
// the dialog open. Then the dialog is closed.
void checkHelpOverModal(const char *className, bool &checked)
{
    QWidget *modal = QApplication::activeModalWidget();
    QVERIFY(modal && modal->inherits(className));
    QWidget *focus = modal->focusWidget() ? modal->focusWidget() : modal;
    QTest::keyClick(focus, Qt::Key_F1);
    QWidget *help = HelpWindow();
    QVERIFY(help && help->isVisible());
    QVERIFY(HelpWindowText().size() > 20);
    // In front of the dialog: the dialog's own window, as the window system sees it.
    QVERIFY(help->windowHandle());
    QCOMPARE(help->windowHandle()->transientParent(), modal->windowHandle());
    QTRY_VERIFY(help->isActiveWindow());
    QVERIFY(help->findChild<QTextBrowser *>());
    QTest::keyClick(help->windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(!HelpWindow() || !HelpWindow()->isVisible());
    QVERIFY(modal->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), modal);
    checked = true;
}

// Runs the check once the modal dialog of the class shows, then closes that
// dialog (nothing was changed in it, so it closes without a question).
void whenModal(const char *className, bool &checked)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, className, &checked] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->inherits(className) || !modal->isVisible())
            return;
        poll->stop();
        checkHelpOverModal(className, checked);
        // Closed also when the check failed, so that the test goes on.
        if (QWidget *help = HelpWindow())
            help->close();
        static_cast<QDialog *>(modal)->reject();
        poll->deleteLater();
    });
    poll->start();
}
} // namespace

void TestHelp::initTestCase()
{
    // The pages as the build installs them: a "help" folder beside the program.
    const QString source = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../resources/help");
    QVERIFY(QFileInfo::exists(source + "/1000.html"));
    QDir().mkpath(m_programFolder.filePath("help"));
    for (const QString &f : QDir(source).entryList({"*.html"}, QDir::Files))
        QVERIFY(QFile::copy(QDir(source).filePath(f), m_programFolder.filePath("help/" + f)));
    SetProgramFilePath(m_programFolder.filePath("Tolvane"));
    InstallHelpKey();
}

void TestHelp::cleanupTestCase()
{
    CloseHelpWindow();
    SetProgramFilePath(QString());
}

void TestHelp::everyTopicOfTheWindowsHasAPage()
{
    RecordingMessages messages;
    TempDatabase t;
    t.db.execBatch("INSERT INTO Mederr (IncidenceNo, PatientNo, HospitalNo) VALUES (1, 'A-1', 0);");
    Session session(t.db);
    TdmVELM &dm = session.OpenDataModule();
    dm.SetCurrentUser("super", "Administrator", 0);
    TfrmMain main(session, false);
    RecordLockService locks(t.db, "super");
    TfrmMederr form(dm, &locks);
    TfrmRevHist history(dm, 1, QVariant(), 0);
    TfrmAutoClose closure(&main);
    TfrmAbout about(&main);
    Database logonDb;
    TfrmConnect logon(logonDb);
    TfrmUserDefined options;
    TfrmReportPreview preview(repBlank::Build(), QString::fromLatin1(repBlank::kPreviewTitle));
    FolderPickerDialog picker(&main, "Back-up Database");
    TdateFrame dates;
    TfrmIncidentTrend trend(dm);
    TfrmAuditTrail trail(QDate(2026, 1, 1), QDate(2026, 2, 1));
    const QList<QPair<QString, QWidget *>> windows = {
        {"main window", &main},      {"incident form", &form},  {"revision history", &history},
        {"auto-close", &closure},    {"about", &about},         {"logon", &logon},
        {"print options", &options}, {"preview", &preview},     {"back-up folder", &picker},
        {"date range", &dates},      {"incident trend", &trend}, {"audit trail", &trail}};
    QSet<int> all;
    for (const auto &[name, w] : windows) {
        const QSet<int> topics = topicsOf(w);
        QVERIFY2(!topics.isEmpty(), qPrintable(name + " carries no help topic"));
        all += topics;
    }
    // The incident form's seven tabs, the form, its tab control, the
    // incomplete box, and the analyzer are among them.
    for (int expected : {1040, 1400, 1500, 1600, 1800, 2000, 2100, 2200, 2300, 2610})
        QVERIFY2(all.contains(expected), qPrintable(QString::number(expected)));
    for (int topic : all) {
        const QString file = HelpTopicFile(topic);
        QVERIFY2(!file.isEmpty(), qPrintable(QString("no page for topic %1").arg(topic)));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        QVERIFY2(html.contains("<h2>") && html.size() > 400, qPrintable(file));
    }
}

void TestHelp::missingTopicSaysSo()
{
    ShowHelpTopic(4242);
    QVERIFY(HelpWindowText().contains("There is no help page for this part of Tolvane yet (help topic 4242)"));
    QVERIFY(HelpWindowText().contains("See all help pages"));
    ShowHelpTopic(2720);
    QVERIFY(HelpWindowText().startsWith("Automatic program closure"));
    ShowHelpTopic(0); // nothing carries a topic: the contents
    QVERIFY(HelpWindowText().startsWith("The incident list"));
}

void TestHelp::f1ShowsTheTabOfTheFocusedControl()
{
    RecordingMessages messages;
    TempDatabase t;
    TdmVELM dm(t.db);
    dm.SetCurrentUser("super", "Administrator", 0);
    dm.LoadHospitalLists();
    RecordLockService locks(t.db, "super");
    TfrmMederr form(dm, &locks);
    form.editor().harmNotifier = [](int, int) {};
    form.Prepare(true);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.tabs->setCurrentIndex(2); // Products
    QWidget *box = form.tabs->currentWidget()->findChild<QLineEdit *>();
    QVERIFY(box);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_F1);
    QVERIFY2(HelpWindowText().startsWith("Products tab"), qPrintable(HelpWindowText().left(60)));
    // The form's Help button shows the tab showing.
    form.tabs->setCurrentIndex(5);
    form.navMedErrHelp->click();
    QVERIFY(HelpWindowText().startsWith("Patient tab"));
    form.close();
}

void TestHelp::helpFromAModalDialogIsInFrontAndUsable()
{
    RecordingMessages messages;
    TempDatabase t;
    t.db.execBatch("INSERT INTO Mederr (IncidenceNo, PatientNo, HospitalNo, Incomplete, AllowSubmit) VALUES (1, 'A-1', 0, 1, 1);");
    TdmVELM dm(t.db);
    dm.SetCurrentUser("super", "Administrator", 0);
    dm.LoadHospitalLists();
    RecordLockService locks(t.db, "super");
    QWidget owner;
    owner.resize(900, 700);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    bool checked = false;
    whenModal("tolvane::TfrmSearch", checked);
    TfrmSearch search(t.db, &owner);
    search.RunSearch(dm);
    QVERIFY2(checked, "search dialog");

    checked = false;
    whenModal("tolvane::TfrmMederr", checked);
    TfrmMederr form(dm, &locks, &owner);
    form.editor().harmNotifier = [](int, int) {};
    form.ShowIncident(true);
    QVERIFY2(checked, "incident form");

    checked = false;
    whenModal("tolvane::TfrmEventDescription", checked);
    EventDescriptionWindowOf(owner, dm)->ShowIncidentDescriptions();
    QVERIFY2(checked, "descriptions browser");

    // With no dialog open, help stands on its own again.
    ShowHelpTopic(1000);
    QVERIFY(HelpWindow()->isVisible());
    QCOMPARE(HelpWindow()->parentWidget(), nullptr);
    CloseHelpWindow();
}

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
