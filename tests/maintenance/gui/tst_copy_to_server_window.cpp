// The Copy Database to Server command as the user meets it: the file
// picker, the table password, the confirmation, the copy, the report and
// its Copy button; a Cancel at any question writes nothing. And who may use
// it: a user stored as SuperUser, who works as an Administrator.
//
// The file is generated before the server is opened: one program run
// writes its statements for one engine at a time.

#include "TestSupport.h"
#include "generator.h"

#include "common/gui/FileDialogs.h"
#include "data/Secrets.h"
#include "maintenance/gui/FCopyToServer.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace tolvane;
using namespace tolvane::test;

// The slots run in the order they are declared and share one server database. The tests that must
// leave it unchanged come before copiesAndReports, which fills it.
class TestCopyToServerWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDatabase> file;
    // Declared before dm, which is built on server->db: members are destroyed in reverse order, so
    // dm goes first.
    std::unique_ptr<TempDatabase> server;
    std::unique_ptr<TdmVELM> dm;

    // Row counts of three tables joined by '/', so comparing the text from before and after a run
    // shows rows added to or removed from any of them.
    QString serverState()
    {
        return Joined(server->db, QStringLiteral("SELECT count(*) FROM Mederr")) + '/' +
               Joined(server->db, QStringLiteral("SELECT count(*) FROM Hospital")) + '/' +
               Joined(server->db, QStringLiteral("SELECT count(*) FROM RevisionHistory"));
    }

private slots:
    void initTestCase()
    {
        file = std::make_unique<TempDatabase>(true, TestEngine::File);
        GeneratorOptions o;
        // copiesAndReports expects exactly this many rows in Mederr after the copy.
        o.incidents = 30;
        o.revisionsPerIncident = 1;
        GenerateSyntheticData(file->db, o);
        // Only the connection is closed. The TempDatabase stays in file, and the tests hand its
        // path() to the file picker.
        file->db.close();
        server = std::make_unique<TempDatabase>(true, TestEngine::Server);
        // An account whose stored level really is Administrator, to set against super, who only
        // works as one.
        server->db.execBatch(QStringLiteral("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) "
                                            "VALUES ('chief', '', 'Administrator', 0)"));
        dm = std::make_unique<TdmVELM>(server->db);
    }

    void onlyAUserStoredAsSuperUserMayCopy_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("may");
        QTest::newRow("stored SuperUser, working as Administrator") << "super" << "Administrator" << true;
        QTest::newRow("name in another case") << "SUPER" << "Administrator" << true;
        QTest::newRow("Administrator") << "chief" << "Administrator" << false;
        QTest::newRow("unknown user") << "nobody" << "Administrator" << false;
    }

    // Every row passes the same working level, so the answer can only come from what is stored for
    // the user: super gives true, chief false, and a name with no account false.
    void onlyAUserStoredAsSuperUserMayCopy()
    {
        QFETCH(QString, user);
        QFETCH(QString, level);
        QFETCH(bool, may);
        dm->SetCurrentUser(user, level, 0);
        QCOMPARE(StoredLevelIsSuperUser(*dm), may);
    }

    void cancelAtAQuestionWritesNothing_data()
    {
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<QStringList>("passwords");
        QTest::addColumn<QList<int>>("answers");
        // Each row stops one question later than the one before. An empty name stands for a
        // cancelled picker, an empty password list for a dismissed password box, and MsgNo for a
        // refused confirmation.
        QTest::newRow("no file picked") << QStringList{QString()} << QStringList{} << QList<int>{};
        QTest::newRow("password not given") << QStringList{file->path()} << QStringList{} << QList<int>{};
        QTest::newRow("copy not confirmed") << QStringList{file->path()} << QStringList{TablePassword()} << QList<int>{MsgNo};
    }

    void cancelAtAQuestionWritesNothing()
    {
        QFETCH(QStringList, picked);
        QFETCH(QStringList, passwords);
        QFETCH(QList<int>, answers);
        RecordingMessages m;
        m.inputAnswers = passwords;
        m.answers = answers;
        SetNextPickedNames(picked);
        const QString before = serverState();
        bool reported = false;
        // The callback is the reporting step. A cancelled run must return without reaching it, so
        // the flag has to stay false.
        const CopyResult r = RunCopyToServer(nullptr, *dm, [&](const CopyResult &) { reported = true; });
        QCOMPARE(int(r.outcome), int(CopyOutcome::Cancelled));
        QVERIFY(!reported);
        QCOMPARE(serverState(), before);
    }

    void wrongPasswordIsReported()
    {
        RecordingMessages m;
        m.inputAnswers = {QStringLiteral("wrong!")};
        // The confirmation is answered Yes, so that the wrong password and not a refusal ends the
        // run.
        m.answers = {MsgYes};
        SetNextPickedNames({file->path()});
        const QString before = serverState();
        QString report;
        RunCopyToServer(nullptr, *dm, [&](const CopyResult &r) { report = r.report(); });
        QVERIFY2(report.contains(QStringLiteral("table password is wrong")), qPrintable(report));
        QCOMPARE(serverState(), before);
    }

    void copiesAndReports()
    {
        // The permission test leaves its last row's user, nobody, in the shared data module, so
        // the user is set again here.
        dm->SetCurrentUser(QStringLiteral("super"), QStringLiteral("Administrator"), 0);
        RecordingMessages m;
        m.inputAnswers = {TablePassword()};
        m.answers = {MsgYes};
        SetNextPickedNames({file->path()});
        // The result handed to the callback and the one returned are kept apart, to check that
        // both give the same report.
        CopyResult shown;
        const CopyResult r = RunCopyToServer(nullptr, *dm, [&](const CopyResult &c) { shown = c; });
        QVERIFY2(r.succeeded(), qPrintable(r.report()));
        QCOMPARE(shown.report(), r.report());
        // The password box offered the configured table password.
        QCOMPARE(m.inputs, QStringList{QStringLiteral("Copy Database to Server|Table password of the database file:")});
        // The only message is the confirmation, and it must name the file about to be copied.
        QCOMPARE(m.shown.size(), 1);
        QVERIFY(m.shown.first().text.contains(file->path()));
        QCOMPARE(Joined(server->db, QStringLiteral("SELECT count(*) FROM Mederr")), QStringLiteral("30"));
        // The data module knows the hospital that came with the file.
        QCOMPARE(dm->HospitalName(0), QStringLiteral("General Hospital"));

        TfrmCopyReport window(r);
        QCOMPARE(window.memReport->toPlainText(), r.report());
        QVERIFY(window.memReport->isReadOnly());
        // Emptied first, so that the text found afterwards can only have come from the click.
        QApplication::clipboard()->clear();
        window.btnCopy->click();
        QCOMPARE(QApplication::clipboard()->text(), r.report());
    }
};

// Supplies the QApplication that the report window and the clipboard need.
QTEST_MAIN(TestCopyToServerWindow)
#include "tst_copy_to_server_window.moc"
