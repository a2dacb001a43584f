// The "Submit Data to VELM" dialog and the Submit command's questions: the
// dialog during a real upload to the local server, the column check, and
// which answers open the dialog.

#include "TestSupport.h"

#include "TestCertificates.h"
#include "VelmServer.h"
#include "common/core/UIniFile.h"
#include "common/gui/HelpViewer.h"
#include "data/DVELM.h"
#include "exchange/core/HttpUtil.h"
#include "exchange/core/Submission.h"
#include "exchange/gui/FSubmit.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

// Runs the submit dialog, the identifier look and the Submit command against a local server and a
// temporary database. The certificates, the server and the settings naming its port are made once,
// in initTestCase. The database is new for each test and each data row, and init() also empties
// the server's list of received files. Tests that need incidents add their own with addIncidents,
// so the counts they expect follow from the number they pass.
class TestFSubmit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void dialogShape();
    void submitShowsStepsAndLocksTheDialog();
    void wrongColumnsAreReported();
    void identifierLookShowsProgressAndCancels_data();
    void identifierLookShowsProgressAndCancels();
    void commandQuestions_data();
    void commandQuestions();

private:
    void addIncidents(int count);

    QTemporaryDir m_dir;
    velmtest::TestCertificates m_certs;
    std::unique_ptr<TempDatabase> m_db;
    // Must stay the same server for the whole run, since its port is written to the settings only
    // once.
    std::unique_ptr<velmtest::VelmServer> m_server;
};

void TestFSubmit::initTestCase()
{
    QString error;
    // A failure here or at the server's start makes QtTest skip the tests, so they can use both
    // without checking again.
    QVERIFY2(velmtest::GenerateTestCertificates(m_dir.filePath("certs"), m_certs, &error), qPrintable(error));
    SetProgramFilePath(m_dir.filePath("Tolvane"));
    SetSettingsUsable(true);
    m_server = std::make_unique<velmtest::VelmServer>();
    QVERIFY2(m_server->start(m_certs.certFile, m_certs.keyFile, 0, &error), qPrintable(error));
    // The port is known only after start(), so the setting has to be written here and not earlier.
    WriteSetting(kVelmHostSetting, QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort()));
    WriteSetting(kCaCertificatesSetting, m_certs.caFile);
}

void TestFSubmit::init()
{
    m_db = std::make_unique<TempDatabase>();
    m_server->clearReceived();
    // A Web ID of blanks counts as none; commandQuestions puts its own value in its place.
    Query(m_db->db, "INSERT INTO Hospital (HospitalNo, Name, WebId) VALUES (0, 'General', '  ')").exec();
}

void TestFSubmit::addIncidents(int count)
{
    // The recursion starts from row 1 and adds rows while i is below the count, so 1200 gives
    // incidents 1 to 1200. The first row comes in any case: a count of 0 would still insert one
    // incident.
    m_db->db.execBatch(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                      "INSERT INTO Mederr (IncidenceNo, Submitted, AllowSubmit, Incomplete, HospitalNo, "
                                      "ErrorDescription) SELECT i, 0, 1, 0, 0, 'Description ' || i FROM n")
                           .arg(count));
    // Every fourth incident has its analysis.
    m_db->db.execBatch("INSERT INTO AQData (IncidenceNo, HospitalNo) SELECT IncidenceNo, 0 FROM Mederr WHERE IncidenceNo % 4 = 0");
}

void TestFSubmit::dialogShape()
{
    TfrmSubmit dlg(m_db->db, false);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Submit Data to VELM"));
    QCOMPARE(dlg.btnSubmit->toolTip(), QStringLiteral("Submit Records"));
    QCOMPARE(dlg.btnClose->toolTip(), QStringLiteral("Close dialog without saving changes"));
    QCOMPARE(dlg.btnHelp->toolTip(), QStringLiteral("Show Help"));
    QCOMPARE(HelpTopicFor(&dlg), 2610);
    QVERIFY(dlg.memMessages->isReadOnly());
}

void TestFSubmit::submitShowsStepsAndLocksTheDialog()
{
    // 1200 incidents bring 300 analysis rows, and the number is large enough to show the thousands
    // separator in the messages.
    addIncidents(1200);
    RecordingMessages messages;
    TfrmSubmit dlg(m_db->db, false);
    dlg.show();
    // The dialog has to be on screen first, or the later check that it is still visible would
    // prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // While the file goes out the buttons are locked and Escape does nothing.
    bool sawLocked = false;
    int progressSeen = 0;
    // Called during the submit itself, while the click below has not yet returned. The checks
    // after the click therefore see the finished run.
    dlg.onMessage = [&] {
        if (dlg.memMessages->toPlainText().contains("of 1,200 incidents"))
            ++progressSeen;
        // reject() is what Escape leads to in a QDialog. It is tried at each message that arrives
        // while both buttons are off, and the dialog must stay open every time.
        if (!dlg.btnSubmit->isEnabled() && !dlg.btnClose->isEnabled()) {
            sawLocked = true;
            dlg.reject();
        }
    };
    QTest::mouseClick(dlg.btnSubmit, Qt::LeftButton);
    QVERIFY(sawLocked);
    QVERIFY(dlg.isVisible());
    QVERIFY(progressSeen > 0);
    const QString text = dlg.memMessages->toPlainText();
    // The file goes out in many network chunks, and the dialog repaints at
    // every progress report while it does.
    // Each step keeps its last count on its own line.
    QVERIFY2(text.startsWith("Exporting medication errors...\n    1,200 of 1,200 incidents\nExporting analysis data ...\n"
                             "    300 of 300 analysis rows\n    Sending the file: 100%, waiting for the reply...\nFile "),
             qPrintable(text));
    QVERIFY2(text.contains("imported successfully"), qPrintable(text));
    // 1,500 is the 1200 incidents and their 300 analysis rows together.
    QVERIFY2(text.endsWith("Marking records as submitted...\n    1,500 of 1,500 records marked\nFINISHED"), qPrintable(text));
    QCOMPARE(m_server->received().size(), 1);
    QVERIFY(dlg.btnSubmit->isEnabled());
    QVERIFY(messages.shown.isEmpty());
    QCOMPARE(scalar(m_db->db, "SELECT COUNT(*) FROM Mederr WHERE Submitted = 1").toInt(), 1200);
}

void TestFSubmit::wrongColumnsAreReported()
{
    RecordingMessages messages;
    // The old table is renamed and a table of two columns takes its name, so the dialog's query
    // meets columns it does not expect.
    m_db->db.execBatch(Ddl("ALTER TABLE Mederr RENAME TO MederrOld; CREATE TABLE Mederr (IncidenceNo INTEGER, Birthdate DATETIME)"));
    TfrmSubmit dlg(m_db->db, false);
    dlg.show();
    // The message need not be there when show() returns, so the test waits for it while events
    // run.
    QTRY_COMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown.at(0).text, QStringLiteral("****Field 1 of qrySubmitMedErr is wrong****\r\nFSubmit"));
    QVERIFY(!dlg.btnSubmit->isEnabled());
}

void TestFSubmit::identifierLookShowsProgressAndCancels_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("runs to the end") << false;
    QTest::newRow("Cancel pressed") << true;
}

void TestFSubmit::identifierLookShowsProgressAndCancels()
{
    QFETCH(bool, cancel);
    addIncidents(5000);
    // Every description now holds the patient's last name, so a full look must report each of the
    // 5000 incidents once.
    m_db->db.execBatch("UPDATE Mederr SET LastName = 'Okafor', ErrorDescription = ErrorDescription || ' Mr Okafor'");
    // Watches for the progress window while the look runs, and presses its
    // Cancel once it shows a count.
    bool sawProgress = false;
    QTimer watch;
    // With an interval of 0 the timer fires whenever events are processed, which lets it act in
    // the middle of the look.
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *p = qobject_cast<QProgressDialog *>(w);
            if (!p || p->objectName() != "dlgIdentifierProgress" || !p->isVisible())
                continue;
            if (p->labelText().contains(" of 5,000 incidents"))
                sawProgress = true;
            // Cancel waits until a count has been seen, so the look is stopped under way and not
            // before it begins.
            if (cancel && sawProgress)
                p->cancel();
        }
    });
    watch.start();
    // Starts as the opposite of the expected value, so the look has to set it in both rows.
    bool stopped = !cancel;
    const QVector<IdentifierFinding> found = LookForIdentifiers(nullptr, m_db->db, stopped, 0);
    watch.stop();
    QVERIFY(sawProgress);
    QCOMPARE(stopped, cancel);
    // Where a cancelled look stops depends on timing, so only an upper limit can be checked.
    if (cancel)
        QVERIFY2(found.size() < 5000, qPrintable(QString::number(found.size())));
    else
        QCOMPARE(found.size(), 5000);
}

void TestFSubmit::commandQuestions_data()
{
    QTest::addColumn<QString>("webId");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("opened");
    QTest::newRow("no Web ID, Cancel") << "  " << QList<int>{MsgCancel} << 1 << false;
    QTest::newRow("no Web ID, OK, No") << "" << QList<int>{MsgOk, MsgNo} << 2 << false;
    QTest::newRow("no Web ID, OK, Yes") << "" << QList<int>{MsgOk, MsgYes} << 2 << true;
    // The blanks around this ID do not make it a missing one: the notice is skipped and only the
    // final question comes.
    QTest::newRow("Web ID, Yes") << " W-1 " << QList<int>{MsgYes} << 1 << true;
    QTest::newRow("Web ID, No") << "W-1" << QList<int>{MsgNo} << 1 << false;
}

void TestFSubmit::commandQuestions()
{
    QFETCH(QString, webId);
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    QFETCH(bool, opened);
    // The ID is stored before the data module is built, so the module cannot hold an older one.
    Query q(m_db->db, "UPDATE Hospital SET WebId = :w");
    q.bind(":w", webId);
    q.exec();
    TdmVELM dm(m_db->db);
    RecordingMessages messages;
    // The answers are used in order: with OK and Yes, OK goes to the Web ID notice and Yes to the
    // question after it.
    messages.answers = answers;
    bool dialogOpened = false;
    // The last argument takes the place of opening the dialog, so the test only notes that it was
    // reached.
    RunSubmitCommand(nullptr, dm, false, {}, [&] { dialogOpened = true; });
    QCOMPARE(dialogOpened, opened);
    QCOMPARE(messages.shown.size(), questions);
    // Safe to read because every row expects at least one message and the count was compared just
    // above. With a single message, first and last are the same.
    const MessageRequest &last = messages.shown.last();
    if (webId.trimmed().isEmpty()) {
        const MessageRequest &notice = messages.shown.first();
        QVERIFY(notice.text.startsWith("You have not entered a Web access ID"));
        QVERIFY2(notice.text.contains(QStringLiteral("please visit %1. To continue")
                                          .arg(WebIdRegistrationAddress())),
                 qPrintable(notice.text));
        // The address has to follow the host setting, so it ends with the local server's port.
        QVERIFY(WebIdRegistrationAddress().endsWith(QStringLiteral(":%1/regwebid.htm").arg(m_server->serverPort())));
        QCOMPARE(notice.buttons, MsgOk | MsgCancel);
        // Cancel is the default here and No in the final question, so a stray Enter never leads on
        // to a submission.
        QCOMPARE(notice.defaultButton, int(MsgCancel));
    }
    // The final question appears after OK to the notice, or at once when there is a Web ID. Only
    // the row that cancels the notice has none to check.
    if (questions == 2 || !webId.trimmed().isEmpty()) {
        QVERIFY(last.text.startsWith("Are you sure that all patient identifying information has been removed"));
        QCOMPARE(last.buttons, MsgYes | MsgNo);
        QCOMPARE(last.defaultButton, int(MsgNo));
    }
}

QTEST_MAIN(TestFSubmit)
#include "tst_fsubmit.moc"
