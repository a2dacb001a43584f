// Submission to VELM without a window: the file's bytes for a small
// fixture, which rows are pending, marking exactly the rows sent, the local
// VELM server's failure modes, the test database, local file names and
// their privacy, the open submission record left by a run that ended before
// marking (and the question the next Submit asks), and one copy submitting
// at a time.

#include "TestSupport.h"

#include "TestCertificates.h"
#include "VelmServer.h"
#include "common/core/UIniFile.h"
#include "data/Database.h"
#include "exchange/core/HttpUtil.h"
#include "exchange/core/Submission.h"
#include "exchange/core/SubmissionFile.h"
#include "exchange/core/SubmissionRecord.h"
#include "data/Secrets.h"

#include <QHostInfo>

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Both ends are included: numbered("Issue", 1, 12) gives Issue1 to Issue12. A start above the end
// gives an empty list.
QStringList numbered(const QString &prefix, int from, int to)
{
    QStringList l;
    for (int i = from; i <= to; ++i)
        l << prefix + QString::number(i);
    return l;
}

// The file's column orders, written out here independently of the program.
QStringList incidentColumns()
{
    // The order is part of the file format, since the lines carry values without names. PatientNo,
    // LastName, FirstName, NursingUnit and AddComments are absent although the fixture fills them.
    // The last column, LotNumber3, holds text, which decides how an incident line ends.
    QStringList l{"IncidenceNo", "Non_Patient", "Birthdate", "Age", "Unit_Of_Age", "Gender", "MedicalService",
                  "NursingUnitType", "Diagnosis", "ReporterID", "EventDate", "EventTime", "TypeOfError", "Severity",
                  "Data_Source", "Region", "NumberOfOccurrence", "ErrorDescription", "Outcome", "Intervention",
                  "Perpetuated", "ErrorPerpetuatedBy", "ErrorDiscoveredBy", "RelevantInformation", "Action", "Comments",
                  "PhysicianComments", "AnalyserDataEntered"};
    l << numbered("Issue", 1, 12) << numbered("Stage", 1, 6);
    l << QStringList{"GenericName1", "AHFS1", "AdmRoute1", "GenericName2", "AHFS2", "AdmRoute2", "GenericName3",
                     "AHFS3", "AdmRoute3", "CreateDate", "AgeCategory", "IssueA", "Strength1", "Manufacturer1",
                     "LotNumber1", "Strength2", "Manufacturer2", "LotNumber2", "Strength3", "Manufacturer3", "LotNumber3"};
    return l;
}

QStringList analysisColumns()
{
    // AQ69 and AQ70 stand apart from AQ1 to AQ68, after IssueA, so an analysis line ends with an
    // integer column. The AHFS columns also come before their generic names here, the reverse of
    // the incident order.
    QStringList l{"ID", "DateEntered", "IncidenceNo", "TypeOfError", "Outcome", "Severity", "MedicalService", "NursingUnitType"};
    l << numbered("Issue", 1, 12) << numbered("AQ", 1, 68);
    l << QStringList{"AHFS1", "GenericName1", "AHFS2", "GenericName2", "AHFS3", "GenericName3", "IssueA", "AQ69", "AQ70"};
    return l;
}

// An expected line: the given encoded values in column order, every other
// column null (two tabs), joined by commas; the ending is given literally.
QByteArray line(const QStringList &columns, const QMap<QString, QByteArray> &values, const QByteArray &ending)
{
    // Values are looked up by column name, so the order in which a test lists them doesn't matter.
    // A name that is not among the columns is silently ignored and its value is missing from the
    // line.
    QList<QByteArray> parts;
    for (const auto &c : columns)
        parts << values.value(c, QByteArray("\t\t"));
    return parts.join(',') + ending;
}

// Adds one row, naming just the columns given; the others get the table's defaults. Table and
// column names are pasted into the statement, so they must be plain names written in the tests,
// while the values are bound.
void insert(Database &db, const QString &table, const QVariantMap &values)
{
    QStringList cols, marks;
    for (auto it = values.begin(); it != values.end(); ++it) {
        cols << it.key();
        marks << ':' + it.key();
    }
    // For ID 14 and HospitalNo 0 this reads INSERT INTO AQData (HospitalNo,ID) VALUES
    // (:HospitalNo,:ID). The map is sorted by key, so names and marks line up.
    Query q(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, cols.join(','), marks.join(',')));
    for (auto it = values.begin(); it != values.end(); ++it)
        q.bind(':' + it.key(), it.value());
    q.exec();
}

// The smallest incident that counts as pending: not submitted, allowed to be, and complete. Tests
// change one flag to take a row out of the selection. The patient values are easily recognised
// words that must not turn up in the file.
QVariantMap pendingIncident(int n)
{
    return {{"IncidenceNo", n}, {"Submitted", false}, {"AllowSubmit", true}, {"Incomplete", false}, {"HospitalNo", 0},
            {"PatientNo", "MRN-SECRET"}, {"LastName", "Secretname"}, {"FirstName", "Hidden"}};
}

// Thrown by a test's observer to end a run the way a kill would: nothing of
// the run's own clean-up after that point happens.
struct RunKilled {};

// A finished process's id: a copy that is gone.
qint64 deadPid()
{
    // Waiting for the process to finish makes sure it is gone before its id is used. If Qt no
    // longer gives an id by then, 999999 is used in its place.
    QProcess p;
    p.start(QStringLiteral("true"), {});
    p.waitForFinished();
    return p.processId() > 0 ? p.processId() : 999999;
}

// Keeps the nine permission bits only, so a file open to its owner gives octal 600. A file that
// can't be examined gives -1, which no real mode can equal.
int fileMode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Lets the system choose a free port, notes it and stops listening, so that a connection to it
// finds nobody there.
quint16 deadPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

} // namespace

// Runs submissions against a real database and a local VELM server. One server, one set of
// certificates and one folder serve all tests; init() gives each test a new database with the same
// fixture and a server in its normal state. Most tests call run() and then compare the requests
// the server received, the pending rows and open records in the database, and the messages shown.
// Others call the building, marking and naming functions directly. Server signals let a test act
// in the middle of a submission.
class TestSubmission : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void encodesWindows1252_data();
    void encodesWindows1252();
    void fileBytesForFixture();
    void onlyPendingRowsAreSelected();
    void noRecordsMeansNoFile();
    void markingTouchesOnlyTheRowsSent();
    void markingFailureLeavesEverythingPending();
    void acceptedSubmissionIsMarkedOnce();
    void failuresLeaveEverythingPending_data();
    void failuresLeaveEverythingPending();
    void replyAcceptedAsAWhole_data();
    void replyAcceptedAsAWhole();
    void splitAcceptanceIsAccepted();
    void droppedConnectionSendsOnceAndAsksNextTime();
    void runEndedBeforeMarkingAsksNextTime_data();
    void runEndedBeforeMarkingAsksNextTime();
    void testDatabaseRunEndedBeforeMarkingAsksNothing();
    void markingWaitsForABusyDatabase();
    void markingRefusedKeepsTheRecordOpen();
    void localFileIsForItsOwnerOnly();
    void secondCopyIsRefusedWhileOneSubmits();
    void claimOfACopyThatIsGoneIsTakenOver_data();
    void claimOfACopyThatIsGoneIsTakenOver();
    void testDatabaseMarksWithoutUpload();
    void unwritableFolderFailsWithoutMarking();
    void localNamesDifferWithinOneSecond();
    void columnCheck();

private:
    void fixture();
    int pendingIncidents();
    SubmissionSettings settings(bool test = false) const;
    QVector<SubmissionOutcome> run(bool test = false);
    // A run that ends, as if killed, once the server's reply was read and
    // before its local file is removed and the rows are marked.
    void runKilledBeforeMarking(bool test = false);
    // Counts the rows without any condition, so a closed record is expected to have left the
    // table.
    int openRecords() { return scalar(m_db->db, "SELECT count(*) FROM SubmissionRecord").toInt(); }
    // Looks only in the folder itself. The certificates lie in a subfolder and so are not counted.
    QStringList localFiles() const { return QDir(m_dir.path()).entryList({"*.csv"}); }

    // Declared first and so destroyed last: the database and the server are gone before the folder
    // with the certificates is removed.
    QTemporaryDir m_dir;
    velmtest::TestCertificates m_certs;
    std::unique_ptr<TempDatabase> m_db;
    std::unique_ptr<velmtest::VelmServer> m_server;
    // Holds what the user would see at the end of a run, because the observer's clear callback
    // empties it. After a failure only the closing text is left.
    QStringList m_messages;
};

void TestSubmission::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    // The client checks the server against a certificate authority made for this run. A failure
    // here stops the whole class, since the uploads can't work without it.
    QVERIFY2(velmtest::GenerateTestCertificates(m_dir.filePath("certs"), m_certs, &error), qPrintable(error));
    SetProgramFilePath(m_dir.filePath("Tolvane"));
    SetSettingsUsable(true);
    m_server = std::make_unique<velmtest::VelmServer>();
    QVERIFY2(m_server->start(m_certs.certFile, m_certs.keyFile, 0, &error), qPrintable(error));
    // The server's certificate is signed within this test setup, so the client has to be pointed
    // to the matching authority file before the first upload.
    WriteSetting(kCaCertificatesSetting, m_certs.caFile);
}

// Runs before every test and every data row, so whatever a row did to the server, the settings or
// the database is undone before the next.
void TestSubmission::init()
{
    m_db = std::make_unique<TempDatabase>();
    m_server->behaviour = {};
    m_server->clearReceived();
    m_messages.clear();
    // Written anew each time because one failure row points this setting at a port where nobody
    // listens.
    WriteSetting(kVelmHostSetting, QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort()));
    // A run that was ended on purpose leaves its file behind, which would spoil the next test's
    // count of local files.
    for (const auto &f : QDir(m_dir.path()).entryList({"*.csv"}))
        QFile::remove(m_dir.filePath(f));
    fixture();
}

// Hospital 0; incidents 1 and 5 pending, 2 incomplete, 3 not to be
// submitted, 4 already submitted; analyses of 1 (already dated) and 3, one
// disassociated pending and one disassociated already sent.
void TestSubmission::fixture()
{
    Database &db = m_db->db;
    // The e-mail address has no place in the file's hospital line; fileBytesForFixture() checks
    // that it stays out.
    insert(db, "Hospital", {{"HospitalNo", 0}, {"Name", "General"}, {"BedSize", "250"}, {"HospitalType", "Teaching"},
                            {"Province", "ON"}, {"WebId", "W-77"}, {"Email", "private@example.org"}});
    QVariantMap one = pendingIncident(1);
    // The values cover the encoding rules: text with a tab, quotes, a line break and characters
    // inside and outside Windows-1252, a negative number, true and false, dates with and without a
    // time of day, and an empty comment. NursingUnit and AddComments are filled so that their
    // absence from the file can be checked.
    one.insert({{"Non_Patient", false},
                {"Birthdate", QDateTime(QDate(1945, 3, 12), QTime(0, 0))},
                {"Age", 67},
                {"Unit_Of_Age", "Y"},
                {"Gender", "F"},
                {"ReporterID", -4},
                {"EventTime", "1430"},
                {"ErrorDescription", "Gave 10\tmg, \"twice\"\r\nthen stopped: caf\u00e9 \u20ac5 \u03a9"},
                {"Comments", QString()},
                {"Perpetuated", true},
                {"Issue1", true},
                {"Issue2", false},
                {"Stage3", 2},
                {"CreateDate", QDateTime(QDate(2026, 12, 1), QTime(14, 35, 10))},
                {"LotNumber3", "L-9"},
                {"NursingUnit", "Ward 7 secret"},
                {"AddComments", "never sent"}});
    insert(db, "Mederr", one);
    QVariantMap two = pendingIncident(2);
    two["Incomplete"] = true;
    insert(db, "Mederr", two);
    QVariantMap three = pendingIncident(3);
    three["AllowSubmit"] = false;
    insert(db, "Mederr", three);
    QVariantMap four = pendingIncident(4);
    four["Submitted"] = true;
    insert(db, "Mederr", four);
    insert(db, "Mederr", pendingIncident(5));

    // This row has a date from an earlier submission but goes out again, because its incident 1 is
    // pending.
    insert(db, "AQData", {{"ID", 10}, {"IncidenceNo", 1}, {"DateEntered", "20261202"}, {"Outcome", "C"}, {"Issue1", true},
                          {"AQ1", 1}, {"AQ70", 3}, {"Other1", "other text never sent"}, {"HospitalNo", 0},
                          {"DateSubmitted", QDateTime(QDate(2025, 1, 1), QTime(9, 0))}});
    // Undated, yet it stays behind in every run: its incident 3 may not be submitted.
    insert(db, "AQData", {{"ID", 11}, {"IncidenceNo", 3}, {"AQ70", 1}, {"HospitalNo", 0}});
    // Belongs to no incident and has no date, so it is pending by itself. AQ69 is 0 and must not
    // be written as a null.
    insert(db, "AQData", {{"ID", 12}, {"AQ69", 0}, {"GenericName3", "x\ty"}, {"HospitalNo", 0}});
    // Its date takes it out of the selection, as it has no incident to bring it back in. An unset
    // time means midnight to QDateTime.
    insert(db, "AQData", {{"ID", 13}, {"AQ70", 2}, {"HospitalNo", 0}, {"DateSubmitted", QDateTime(QDate(2025, 2, 2), QTime())}});
}

int TestSubmission::pendingIncidents()
{
    // Counts over all hospitals, which is 2 after the fixture: incidents 1 and 5.
    return scalar(m_db->db, "SELECT COUNT(*) FROM Mederr WHERE Submitted = 0 AND AllowSubmit = 1 AND Incomplete = 0").toInt();
}

SubmissionSettings TestSubmission::settings(bool test) const
{
    SubmissionSettings s;
    s.testDatabase = test;
    s.folder = m_dir.path();
    // Short enough that the stalled reply is given up soon, yet well above the pauses of 200 and
    // 300 ms that other tests put into a good reply.
    s.timeoutMs = 1500;
    // This name ends up in the submission record and in the claim that another copy is shown.
    s.userName = QStringLiteral("alice");
    return s;
}

QVector<SubmissionOutcome> TestSubmission::run(bool test)
{
    // Stands in for the window: texts are collected, and a clear drops those before it, so the
    // tests compare what would remain on the screen.
    SubmissionRunObserver o;
    o.message = [this](const QString &m) { m_messages << m; };
    o.clear = [this] { m_messages.clear(); };
    return RunSubmission(m_db->db, settings(test), o);
}

void TestSubmission::runKilledBeforeMarking(bool test)
{
    // No clear callback is given, so the messages up to the end of the run are kept. Throwing from
    // the message callback leaves RunSubmission at a known point: the server has answered, but the
    // rows are unmarked and the record is still open.
    SubmissionRunObserver o;
    o.message = [this](const QString &m) {
        m_messages << m;
        // The server's reply (or, on the test database, the note that
        // nothing is uploaded) is shown before anything else happens.
        if (m.contains(QLatin1String("imported successfully")) || m.startsWith(QLatin1String("Test submission for - ")))
            throw RunKilled{};
    };
    bool killed = false;
    try {
        RunSubmission(m_db->db, settings(test), o);
    } catch (const RunKilled &) {
        killed = true;
    }
    // If the awaited text never comes, the run goes to its normal end and this fails. It returns
    // from this helper only, so the calling test continues and its own checks may fail as well.
    QVERIFY(killed);
}

void TestSubmission::encodesWindows1252_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << "Ab 1,\"x\"" << QByteArray("Ab 1,\"x\"");
    QTest::newRow("latin-1 range") << "caf\u00e9 \u00ff" << QByteArray("caf\xe9 \xff");
    // The euro sign, right quote, oe ligature and Y with diaeresis lie above U+00FF but have the
    // bytes 80, 92, 9c and 9f in the page, so cutting off the high byte would be wrong.
    QTest::newRow("code page extras") << "\u20ac\u2019\u0153\u0178" << QByteArray("\x80\x92\x9c\x9f");
    // U+0081 has the value of a single byte, but that byte has no character in the page, so it
    // becomes "?" instead of being passed through.
    QTest::newRow("C1 controls are not characters of the page") << "a\u0081b" << QByteArray("a?b");
    // The emoji takes two UTF-16 units in a QString but must give one "?", so a pair has to be
    // encoded as one character.
    QTest::newRow("greek and emoji") << QString::fromUtf8("\xce\xa9 \xf0\x9f\x98\x80!") << QByteArray("? ?!");
}

void TestSubmission::encodesWindows1252()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeWindows1252(text), bytes);
}

void TestSubmission::fileBytesForFixture()
{
    const SubmissionHospital h = SubmissionHospitals(m_db->db).value(0);
    QCOMPARE(h.name, QStringLiteral("General"));
    const SubmissionContent c = BuildSubmission(m_db->db, h);

    // Every hospital value is written as text between tabs, the bed count included, with commas
    // between the values. The section name follows on its own line.
    QByteArray expected = "[Hospital4]\r\n\t250\t,\tTeaching\t,\tON\t,\tW-77\t\r\n[Mederr4]\r\n";
    // Numbers and booleans stand bare; text and dates are put between tabs, dates as year, month
    // and day without the time. A tab inside a text would look like its end, so it becomes five
    // spaces, while quotes and line breaks pass unchanged. The euro sign's byte and the following
    // 5 are separate literals because C++ would otherwise read the digit as part of the hex
    // escape.
    expected += line(incidentColumns(),
                     {{"IncidenceNo", "1"},
                      {"Non_Patient", "0"},
                      {"Birthdate", "\t19450312\t"},
                      {"Age", "67"},
                      {"Unit_Of_Age", "\tY\t"},
                      {"Gender", "\tF\t"},
                      {"ReporterID", "-4"},
                      {"EventTime", "\t1430\t"},
                      {"ErrorDescription", "\tGave 10     mg, \"twice\"\r\nthen stopped: caf\xe9 \x80" "5 ?\t"},
                      {"Comments", "\t\t"},
                      {"Perpetuated", "1"},
                      {"Issue1", "1"},
                      {"Issue2", "0"},
                      {"Stage3", "2"},
                      {"CreateDate", "\t20261201\t"},
                      {"LotNumber3", "\tL-9\t"}},
                     "\r\n"); // ends with its text's closing tab: no second tab
    // Every value but the number is null. Incidents 2, 3 and 4 have no line, as each fails one of
    // the three conditions for pending.
    expected += line(incidentColumns(), {{"IncidenceNo", "5"}}, "\r\n"); // ends with a null's two tabs
    expected += "[AQData4]\r\n";
    // TypeOfError and the other columns not named here are null. The old DateSubmitted of this row
    // doesn't appear, as it is no column of the file.
    expected += line(analysisColumns(),
                     {{"ID", "10"}, {"DateEntered", "\t20261202\t"}, {"IncidenceNo", "1"}, {"Outcome", "\tC\t"},
                      {"Issue1", "1"}, {"AQ1", "1"}, {"AQ70", "3"}},
                     "\t\r\n"); // an integer last: a tab is appended
    // AQ70 is null here, so the line already ends with two tabs and gets no further one, unlike
    // the line before it.
    expected += line(analysisColumns(), {{"ID", "12"}, {"GenericName3", "\tx     y\t"}, {"AQ69", "0"}}, "\r\n");

    // On a difference the lines are compared one by one, so the failure shows the first line that
    // is wrong instead of the whole file. Past the shorter list value() gives an empty line, which
    // makes a missing line show up too.
    if (c.bytes != expected) {
        const QList<QByteArray> got = c.bytes.split('\n'), want = expected.split('\n');
        for (int i = 0; i < qMax(got.size(), want.size()); ++i)
            QCOMPARE(got.value(i), want.value(i));
    }
    QCOMPARE(c.bytes, expected);
    // The numbers must match the lines written, because marking works from these lists and not
    // from a second look at the pending rows.
    QCOMPARE(c.incidents, (QVector<qint64>{1, 5}));
    QCOMPARE(c.analyses, (QVector<qint64>{10, 12}));
    for (const char *secret : {"MRN-SECRET", "Secretname", "Hidden", "never sent", "Ward 7", "private@"})
        QVERIFY2(!c.bytes.contains(secret), secret);
}

void TestSubmission::onlyPendingRowsAreSelected()
{
    // An analysis row that belongs to no incident goes out once; the
    // incidents' analyses whatever their date.
    Query(m_db->db, "UPDATE Mederr SET Submitted = 1").exec();
    SubmissionContent c = BuildSubmission(m_db->db, SubmissionHospitals(m_db->db).value(0));
    // With no pending incident the whole section is left out, header included, and the analysis
    // section follows the hospital line directly. Analysis 10 is gone as well, since its incident
    // is now submitted.
    QVERIFY(!c.incidentSection);
    QVERIFY(c.analysisSection);
    QCOMPARE(c.analyses, (QVector<qint64>{12}));
    QVERIFY(c.bytes.startsWith("[Hospital4]\r\n\t250\t,\tTeaching\t,\tON\t,\tW-77\t\r\n[AQData4]\r\n12,"));

    // With several hospitals each pass selects its own rows.
    insert(m_db->db, "Hospital", {{"HospitalNo", 2}, {"Name", "Annex"}, {"WebId", "A"}});
    insert(m_db->db, "Mederr", [] {
        QVariantMap m = pendingIncident(40);
        m["HospitalNo"] = 2;
        return m;
    }());
    const auto hospitals = SubmissionHospitals(m_db->db);
    QCOMPARE(hospitals.size(), 2);
    // Annex comes before General although its number is higher, so the passes don't follow the
    // hospital number.
    QCOMPARE(hospitals[0].name, QStringLiteral("Annex"));
    QCOMPARE(hospitals[0].selectNo, 2);
    // Hospital 2 has one incident and no analysis. Analysis 12 is still pending but belongs to
    // hospital 0 and must not slip into this pass.
    c = BuildSubmission(m_db->db, hospitals[0]);
    QCOMPARE(c.incidents, (QVector<qint64>{40}));
    QVERIFY(c.analyses.isEmpty());
    QVERIFY(c.bytes.contains("[AQData4]\r\n")); // the header even when no analysis row matches

    // The waiting incidents are found through the pending index, not by
    // reading every incident; their analyses through the incident number
    // (the embedded engine's plan).
    if (OnTestServer())
        return;
    const QVariantMap h{{":h", 0}};
    // The condition comes from the program itself, so a change there that loses the index is
    // noticed here.
    const QString pending = QStringLiteral("SELECT IncidenceNo FROM Mederr WHERE ") + PendingIncidentCondition();
    QVERIFY2(QueryPlan(m_db->db, pending, h).join(" / ").contains("INDEX Mederr_indPending"),
             qPrintable(QueryPlan(m_db->db, pending, h).join(" / ")));
    const QString analyses = QStringLiteral("SELECT ID FROM AQData WHERE IncidenceNo IN (%1)").arg(pending);
    // Two steps are checked: the inner query finds the incidents by the pending index, the outer
    // one fetches their analyses by number.
    const QString plan = QueryPlan(m_db->db, analyses, h).join(" / ");
    QVERIFY2(plan.contains("INDEX Mederr_indPending") && plan.contains("INDEX AQData_indIncidenceNo"), qPrintable(plan));
    // Analyses of no incident: found without reading the hospital's analyses.
    const QString loose = QStringLiteral("SELECT ID FROM AQData WHERE IncidenceNo IS NULL AND DateSubmitted IS NULL AND HospitalNo = :h");
    QVERIFY2(QueryPlan(m_db->db, loose, h).join(" / ").contains("INDEX AQData_indPending"),
             qPrintable(QueryPlan(m_db->db, loose, h).join(" / ")));
}

void TestSubmission::noRecordsMeansNoFile()
{
    Query(m_db->db, "UPDATE Mederr SET Submitted = 1").exec();
    // Needed besides the incidents: analysis 12 belongs to none and would be sent on its own.
    Query(m_db->db, "UPDATE AQData SET DateSubmitted = '2026-01-01 00:00:00'").exec();
    const auto outcomes = run();
    // There is one outcome for each hospital, also when it had nothing to send.
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes[0].result, SubmissionOutcome::NoRecords);
    QCOMPARE(m_messages, QStringList{"There are no new records to submit for General\r\n\r\n"});
    QVERIFY(m_server->received().isEmpty());
}

void TestSubmission::markingTouchesOnlyTheRowsSent()
{
    Database &db = m_db->db;
    // The content is built before the new rows are added, so its lists can't contain them.
    const SubmissionContent c = BuildSubmission(db, SubmissionHospitals(db).value(0));
    // Rows that arrive between the file and the server's reply stay pending.
    insert(db, "Mederr", pendingIncident(6));
    // This row would qualify for the next file, having no incident and no date. Marking by that
    // condition instead of by ID would lose it without its ever being sent.
    insert(db, "AQData", {{"ID", 14}, {"HospitalNo", 0}});
    // Whole seconds, because the date is compared with the stored text, which has no fraction.
    const QDateTime when(QDate(2026, 12, 16), QTime(10, 11, 12));
    MarkSubmitted(db, c, when);

    // Incident 4 was submitted before; 1 and 5 are new, and 6 is absent.
    QCOMPARE(Joined(db, "SELECT IncidenceNo FROM Mederr WHERE Submitted = 1 ORDER BY 1"),
             QStringLiteral("1,4,5"));
    QCOMPARE(scalar(db, "SELECT DateSubmitted FROM Mederr WHERE IncidenceNo = 5").toDateTime(), when);
    // Analysis 10 had a date in 2025, which is replaced by that of this submission.
    QCOMPARE(Joined(db, "SELECT ID FROM AQData WHERE DateSubmitted = '2026-12-16 10:11:12' ORDER BY 1"),
             QStringLiteral("10,12"));
    QVERIFY(scalar(db, "SELECT DateSubmitted FROM AQData WHERE ID = 14").isNull());
    QCOMPARE(pendingIncidents(), 1);
}

void TestSubmission::markingFailureLeavesEverythingPending()
{
    SKIP_ON_SERVER("a refusal made with the embedded engine's trigger");
    // Takes the place of the message boxes: it records each text and gives back prepared answers,
    // so no test waits for a user.
    RecordingMessages messages;
    // The analysis rows refuse the update after the incidents were marked.
    m_db->db.execBatch("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON main.AQData BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    // Run as a test database, so the marking is reached without any upload.
    const auto outcomes = run(true);
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::MarkingFailed);
    // The count is back at 2 only if the incidents already marked were rolled back along with the
    // refused analyses: both tables are marked in one transaction or not at all.
    QCOMPARE(pendingIncidents(), 2);
    QVERIFY(messages.texts().join('|').contains("disk says no"));
    QVERIFY(!m_messages.contains("FINISHED"));
    QVERIFY(QDir(m_dir.path()).entryList({"*.csv"}).isEmpty());
}

void TestSubmission::acceptedSubmissionIsMarkedOnce()
{
    // Built before the run, since afterwards the rows are marked and the same call would give no
    // incidents.
    const QByteArray sent = BuildSubmission(m_db->db, SubmissionHospitals(m_db->db).value(0)).bytes;
    auto outcomes = run();
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::Accepted);
    QCOMPARE(m_server->received().size(), 1);
    const velmtest::UploadCheck upload = velmtest::CheckUpload(m_server->received().at(0));
    QVERIFY2(upload.ok, qPrintable(upload.reason));
    QCOMPARE(upload.content, sent);
    // Two names are in use: the one sent for the server's copy has 32 hexadecimal digits, while
    // the local file is named by 14 digits of date and time.
    QVERIFY2(QRegularExpression("^[0-9A-F]{32}\\.csv$").match(upload.newName).hasMatch(), qPrintable(upload.newName));
    QVERIFY(QRegularExpression("^\\d{14}\\.csv$").match(upload.fileName).hasMatch());
    QCOMPARE(m_messages.first(), QStringLiteral("Exporting medication errors..."));
    // Joining the texts checks that these three messages follow each other directly, so the
    // marking comes only after the server's reply.
    QVERIFY(m_messages.join('|').contains("imported successfully|Marking records as submitted...|FINISHED"));
    QCOMPARE(pendingIncidents(), 0);
    QVERIFY(QDir(m_dir.path()).entryList({"*.csv"}).isEmpty());

    // Nothing is sent twice.
    m_messages.clear();
    outcomes = run();
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::NoRecords);
    // Still the one request of the first run: with no rows to send the server isn't contacted.
    QCOMPARE(m_server->received().size(), 1);
}

void TestSubmission::failuresLeaveEverythingPending_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("stall");
    QTest::addColumn<bool>("deadServer");
    // Held as an int, a type that Qt Test can store in a column without further registration.
    QTest::addColumn<int>("result");

    // Answered, or never reached: the record is closed and the rows go out
    // with the next Submit.
    QTest::newRow("404") << 404 << false << false << int(SubmissionOutcome::Failed);
    QTest::newRow("500") << 500 << false << false << int(SubmissionOutcome::Failed);
    QTest::newRow("407 without proxy") << 407 << false << false << int(SubmissionOutcome::Failed);
    QTest::newRow("nobody listening") << 0 << false << true << int(SubmissionOutcome::Failed);
    // The request succeeds as far as HTTP is concerned. The text of the reply decides, so status
    // 200 alone must not mark anything.
    QTest::newRow("reply without the text") << 200 << false << false << int(SubmissionOutcome::NotAccepted);
    // The server had the whole file and began a reply it never finished:
    // it may have imported it, so the record stays open.
    QTest::newRow("stalled reply") << 0 << true << false << int(SubmissionOutcome::Unconfirmed);
}

void TestSubmission::failuresLeaveEverythingPending()
{
    QFETCH(int, status);
    QFETCH(bool, stall);
    QFETCH(bool, deadServer);
    QFETCH(int, result);
    m_server->behaviour.status = status;
    m_server->behaviour.stall = stall;
    if (deadServer)
        WriteSetting(kVelmHostSetting, QStringLiteral("127.0.0.1:%1").arg(deadPort()));

    const auto outcomes = run();
    QCOMPARE(int(outcomes.value(0).result), result);
    QCOMPARE(pendingIncidents(), 2);
    // Analysis 12 is looked at because it has no date in the fixture; analysis 10 already has one
    // and would prove nothing.
    QVERIFY(scalar(m_db->db, "SELECT DateSubmitted FROM AQData WHERE ID = 12").isNull());
    QVERIFY(localFiles().isEmpty());
    // An open record makes the next Submit ask first. It may remain only where the server could
    // have the file, or the user would be asked after every plain failure.
    QCOMPARE(openRecords(), result == SubmissionOutcome::Unconfirmed ? 1 : 0);
    switch (result) {
    case SubmissionOutcome::NotAccepted:
        // The reply stays visible.
        QVERIFY(!m_messages.contains("Marking records as submitted..."));
        // The texts of the export come first and the server's reply after them, so more than three
        // show that the reply was not cleared away.
        QVERIFY(m_messages.size() > 3);
        break;
    case SubmissionOutcome::Failed:
        // The single text shows that the messages of the export were cleared before the failure
        // was reported.
        QCOMPARE(m_messages, QStringList{"Data submission failed, no records received."});
        break;
    default:
        // The remaining outcome is the unconfirmed one. It has its own text, as saying that no
        // records were received could be false.
        QCOMPARE(m_messages, QStringList{QString::fromLatin1(kSubmissionUnconfirmedText)});
    }
}

void TestSubmission::replyAcceptedAsAWhole_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("one piece") << QStringList{"File A.csv imported successfully"} << true;
    QTest::newRow("cut between the words") << QStringList{"File A.csv imported", " successfully"} << true;
    // The pieces have to be joined before the search, since a network read may end anywhere, even
    // inside a word.
    QTest::newRow("cut inside a word") << QStringList{"File A.csv imp", "orted succ", "essfully\n"} << true;
    QTest::newRow("other case") << QStringList{"Imported Successfully"} << false;
    // Nothing is put between the pieces when they are joined: this becomes "importedsuccessfully",
    // which lacks the space.
    QTest::newRow("words apart") << QStringList{"imported", "successfully"} << false;
    // The word "imported" alone is not enough, because a refusal may contain it too.
    QTest::newRow("refusal") << QStringList{"Upload not imported: no new name"} << false;
    QTest::newRow("no reply") << QStringList{} << false;
}

void TestSubmission::replyAcceptedAsAWhole()
{
    QFETCH(QStringList, pieces);
    QFETCH(bool, accepted);
    QCOMPARE(ReplyAccepted(pieces), accepted);
}

void TestSubmission::splitAcceptanceIsAccepted()
{
    // The server imported the file and said so in two network pieces.
    m_server->behaviour.splitPauseMs = 300;
    // The pause of 300 ms is below the time limit of 1500 ms, so a slow second piece must be
    // waited for and not taken for a stalled reply.
    const auto outcomes = run();
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::Accepted);
    QCOMPARE(m_server->received().size(), 1);
    QCOMPARE(pendingIncidents(), 0);
    QCOMPARE(openRecords(), 0);
    QVERIFY(m_messages.contains("FINISHED"));
}

void TestSubmission::droppedConnectionSendsOnceAndAsksNextTime()
{
    // The server reads the file and closes the connection without a word:
    // it may have imported the file.
    RecordingMessages messages;
    m_server->behaviour.dropAfterBody = true;
    auto outcomes = run();
    // Exactly one request: a lost connection must not lead to a silent second attempt, which could
    // import the incidents twice.
    QCOMPARE(m_server->received().size(), 1);
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::Unconfirmed);
    QCOMPARE(m_messages, QStringList{QString::fromLatin1(kSubmissionUnconfirmedText)});
    QCOMPARE(pendingIncidents(), 2);
    QCOMPARE(openRecords(), 1);
    QVERIFY(localFiles().isEmpty());

    // The next press sends nothing before the user answers.
    m_server->behaviour = {};
    messages.answers = {MsgCancel};
    outcomes = run();
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::Deferred);
    QCOMPARE(messages.shown.size(), 1);
    // The two incidents are 1 and 5, counted from the record that the first run left open.
    QVERIFY(messages.shown[0].text.startsWith("A submission of 2 incidents on "));
    QCOMPARE(m_server->received().size(), 1);
    QCOMPARE(pendingIncidents(), 2);
}

void TestSubmission::runEndedBeforeMarkingAsksNextTime_data()
{
    QTest::addColumn<int>("answer");
    // The interrupted run's own request is included, so 1 means that the second press sent
    // nothing.
    QTest::addColumn<int>("uploads");     // requests the server holds after the second press
    QTest::addColumn<bool>("recordOpen"); // after the second press
    QTest::newRow("send again") << int(MsgYes) << 2 << false;
    QTest::newRow("mark as sent") << int(MsgNo) << 1 << false;
    QTest::newRow("decide later") << int(MsgCancel) << 1 << true;
}

void TestSubmission::runEndedBeforeMarkingAsksNextTime()
{
    QFETCH(int, answer);
    QFETCH(int, uploads);
    QFETCH(bool, recordOpen);

    // The server imported the file; the run ended before the marking.
    RecordingMessages messages;
    runKilledBeforeMarking();
    // The kill came after the upload: the server has the file while both incidents still count as
    // pending. This is the state in which sending again could double them.
    QCOMPARE(m_server->received().size(), 1);
    QCOMPARE(pendingIncidents(), 2);
    const QString uploaded = velmtest::CheckUpload(m_server->received().at(0)).newName;
    const QVector<OpenSubmission> open = OpenSubmissions(m_db->db);
    QCOMPARE(open.size(), 1);
    // The record keeps the name under which the file was sent, which ties it to what the server
    // received.
    QCOMPARE(open[0].uploadName, uploaded);
    // The record holds the row numbers themselves, so a later answer can mark exactly the rows
    // that were sent.
    QCOMPARE(open[0].incidents, (QVector<qint64>{1, 5}));
    QCOMPARE(open[0].analyses, (QVector<qint64>{10, 12}));
    QCOMPARE(open[0].userId, QStringLiteral("alice"));
    // The local file the run left behind is named by the record.
    QCOMPARE(localFiles(), QStringList{QFileInfo(open[0].localFile).fileName()});

    // The next press asks before it sends anything, and removes the file.
    messages.answers = {answer};
    m_messages.clear();
    const auto outcomes = run();
    QCOMPARE(messages.shown.size(), 1);
    const QString question = messages.shown[0].text;
    QVERIFY2(question.startsWith("A submission of 2 incidents on " + QLocale().toString(open[0].started, QLocale::ShortFormat) +
                                 " was interrupted after the file was sent; VELM may already hold them"),
             qPrintable(question));
    QVERIFY2(question.contains("2 analysis records"), qPrintable(question));
    // Pressing Enter without reading must neither send nor mark anything.
    QCOMPARE(messages.shown[0].defaultButton, int(MsgCancel));
    QCOMPARE(m_server->received().size(), uploads);
    QCOMPARE(openRecords(), recordOpen ? 1 : 0);
    // The file goes whatever the answer was. Nothing is lost by that, as sending again builds a
    // new file from the rows.
    QVERIFY(localFiles().isEmpty());
    if (answer == MsgCancel) {
        QCOMPARE(outcomes.value(0).result, SubmissionOutcome::Deferred);
        QCOMPARE(pendingIncidents(), 2);
        return;
    }
    QCOMPARE(pendingIncidents(), 0);
    // The answers Yes and No end in the same state: only analysis 11, whose incident may not be
    // submitted, has no date.
    QCOMPARE(Joined(m_db->db, "SELECT ID FROM AQData WHERE DateSubmitted IS NULL ORDER BY ID"), QStringLiteral("11"));
    if (answer == MsgNo) {
        // Marked as of the interrupted submission; the press found nothing else.
        QCOMPARE(scalar(m_db->db, "SELECT DateSubmitted FROM Mederr WHERE IncidenceNo = 5").toDateTime(), open[0].started);
        QCOMPARE(outcomes.value(0).result, SubmissionOutcome::NoRecords);
    } else {
        QCOMPARE(outcomes.value(0).result, SubmissionOutcome::Accepted);
        // The rows did not change between the two presses, so the same content must be sent again.
        QCOMPARE(velmtest::CheckUpload(m_server->received().at(1)).content,
                 velmtest::CheckUpload(m_server->received().at(0)).content);
    }
}

void TestSubmission::testDatabaseRunEndedBeforeMarkingAsksNothing()
{
    // On the test database nothing left the machine: the next press just
    // removes the file and marks the rows.
    RecordingMessages messages;
    runKilledBeforeMarking(true);
    // A record is opened on the test database too, and it names the file to remove. Only the
    // question is left out.
    QCOMPARE(openRecords(), 1);
    QCOMPARE(localFiles().size(), 1);
    const auto outcomes = run(true);
    QVERIFY(messages.shown.isEmpty());
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::TestMarked);
    QCOMPARE(openRecords(), 0);
    QCOMPARE(pendingIncidents(), 0);
    QVERIFY(localFiles().isEmpty());
}

void TestSubmission::markingWaitsForABusyDatabase()
{
    // Another copy writes while the server answers and finishes a moment
    // later: the marking waits for it, as a save does.
    RecordingMessages messages;
    // A second connection to the same database plays the other copy, as locks hold between
    // connections and not within one.
    Database other;
    m_db->openAnother(other);
    std::thread writer;
    // The connection lasts as long as this object. Being declared after the variables the lambda
    // uses, it is destroyed before them, and the server, which outlives the test, can't call the
    // lambda later.
    QObject context;
    connect(m_server.get(), &velmtest::VelmServer::requestReceived, &context, [&] {
        HoldWholeDatabase(other);
        other.execBatch("UPDATE Hospital SET BedSize = '300';");
        // The commit needs its own thread: this one is inside the submission and blocks while the
        // marking waits for the lock.
        writer = std::thread([&other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            other.execBatch("COMMIT");
        });
    });
    const auto outcomes = run();
    // The thread uses the other connection by reference and must have ended before that goes out
    // of scope.
    writer.join();
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::Accepted);
    QVERIFY2(messages.shown.isEmpty(), qPrintable(messages.texts().join('|')));
    QCOMPARE(pendingIncidents(), 0);
    QCOMPARE(openRecords(), 0);
}

void TestSubmission::markingRefusedKeepsTheRecordOpen()
{
    // Another copy holds the database beyond the wait while the server
    // accepts the file.
    RecordingMessages messages;
    Database other;
    m_db->openAnother(other);
    QObject context;
    connect(m_server.get(), &velmtest::VelmServer::requestReceived, &context, [&] {
        HoldWholeDatabase(other);
        other.execBatch("UPDATE Hospital SET BedSize = '300';");
    });
    // Makes the marking give up after 200 ms. The lock is held until the ROLLBACK below, so a
    // longer wait would only slow the test.
    m_db->db.setBusyTimeout(200);
    auto outcomes = run();
    m_db->db.setBusyTimeout(5000);
    // Releases the lock before the tables are looked at and before the second press, which has to
    // mark the rows.
    other.execBatch("ROLLBACK");
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::MarkingFailed);
    QCOMPARE(m_server->received().size(), 1);
    QCOMPARE(pendingIncidents(), 2);
    QCOMPARE(openRecords(), 1);
    QCOMPARE(messages.shown.size(), 1);
    const QString told = messages.shown[0].text;
    QVERIFY2(told.startsWith("VELM accepted the file, but the records could not be marked as submitted"), qPrintable(told));
    // The usual text for a failed save would mislead here, since the server has taken the file.
    QVERIFY2(!told.contains("Nothing was saved"), qPrintable(told));
    // The same words appear in the message box and among the run's messages, so they can still be
    // read after the box is closed.
    QVERIFY(m_messages.contains(told));
    QVERIFY(!m_messages.contains("FINISHED"));
    QVERIFY(localFiles().isEmpty());

    // The next press asks instead of sending the rows again.
    messages.shown.clear();
    messages.answers = {MsgNo};
    outcomes = run();
    QCOMPARE(messages.shown.size(), 1);
    QVERIFY2(messages.shown[0].text.startsWith("A submission of 2 incidents on "), qPrintable(messages.shown[0].text));
    // Answering No marks the recorded rows without an upload, so the server still has the one
    // request.
    QCOMPARE(m_server->received().size(), 1);
    QCOMPARE(pendingIncidents(), 0);
    QCOMPARE(openRecords(), 0);
}

void TestSubmission::localFileIsForItsOwnerOnly()
{
    // Looked at while the server has the request: the file exists, and only
    // its owner may read or write it, whatever the process's umask allows.
    const mode_t before = ::umask(0);
    QStringList modes;
    QObject context;
    // The check has to happen at this moment, as the file is removed before run() returns.
    connect(m_server.get(), &velmtest::VelmServer::requestReceived, &context, [&] {
        for (const QString &f : localFiles())
            modes << QString::number(fileMode(m_dir.filePath(f)), 8);
    });
    const auto outcomes = run();
    ::umask(before);
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::Accepted);
    // Also shows that there was exactly one local file during the upload.
    QCOMPARE(modes, QStringList{"600"});
    QVERIFY(localFiles().isEmpty());
}

void TestSubmission::secondCopyIsRefusedWhileOneSubmits()
{
    // While alice's upload waits for the server, bob presses Submit in
    // another copy on the same database.
    RecordingMessages messages;
    // Holds back the reply so that bob's attempt falls within alice's submission.
    m_server->behaviour.delayMs = 200;
    Database other;
    m_db->openAnother(other);
    QVector<SubmissionOutcome> second;
    QStringList secondMessages;
    QObject context;
    // Runs bob's whole submission inside alice's wait for the server, on the same thread but over
    // another connection. It must return at once: waiting for alice here would wait for itself.
    connect(m_server.get(), &velmtest::VelmServer::requestReceived, &context, [&] {
        SubmissionSettings s = settings();
        s.userName = QStringLiteral("bob");
        SubmissionRunObserver o;
        o.message = [&](const QString &m) { secondMessages << m; };
        second = RunSubmission(other, s, o);
    });
    // A second is added on both sides, because the time stored for the claim may have lost its
    // fraction.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const auto first = run();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QCOMPARE(first.value(0).result, SubmissionOutcome::Accepted);
    QCOMPARE(second.value(0).result, SubmissionOutcome::Busy);
    QCOMPARE(m_server->received().size(), 1);
    QCOMPARE(pendingIncidents(), 0);
    QCOMPARE(messages.shown.size(), 1);
    const QString told = messages.shown[0].text;
    // Computer names are cut to 30 characters in the claim, so the expected text is cut alike.
    QVERIFY2(told.contains("user alice on computer " + QHostInfo::localHostName().left(30)), qPrintable(told));
    QCOMPARE(secondMessages, QStringList{told});
    QCOMPARE(messages.shown[0].icon, MsgIcon::Warning);
    // "since" names when alice began.
    bool sinceShown = false;
    // The exact moment is unknown, so each second in the range is tried. The short format usually
    // leaves out seconds, which makes most tries equal, but a change of minute during the run is
    // covered.
    for (QDateTime t = before; t <= after && !sinceShown; t = t.addSecs(1))
        sinceShown = told.contains("since " + QLocale().toString(t, QLocale::ShortFormat) + ".");
    QVERIFY2(sinceShown, qPrintable(told));

    // Once alice has finished, bob may submit (and finds nothing left).
    QCOMPARE(scalar(m_db->db, "SELECT count(*) FROM SubmissionLock").toInt(), 0);
    SubmissionSettings s = settings();
    s.userName = QStringLiteral("bob");
    QCOMPARE(RunSubmission(other, s, {}).value(0).result, SubmissionOutcome::NoRecords);
}

void TestSubmission::claimOfACopyThatIsGoneIsTakenOver_data()
{
    QTest::addColumn<QString>("host"); // "this" for this machine
    QTest::addColumn<bool>("processAlive");
    QTest::addColumn<int>("heartbeatAgeSeconds");
    QTest::addColumn<bool>("takenOver");
    QTest::newRow("another machine, fresh") << "ward-pc" << true << 5 << false;
    // Whether a process on another machine still runs can't be seen from here, so only the age of
    // its heartbeat counts: 5 seconds is respected, 600 is not.
    QTest::newRow("another machine, silent too long") << "ward-pc" << true << 600 << true;
    QTest::newRow("this machine, process running") << "this" << true << 5 << false;
    // On the same machine the process can be looked up, so a claim is taken over at once although
    // its heartbeat is just 5 seconds old.
    QTest::newRow("this machine, process ended") << "this" << false << 5 << true;
}

void TestSubmission::claimOfACopyThatIsGoneIsTakenOver()
{
    QFETCH(QString, host);
    QFETCH(bool, processAlive);
    QFETCH(int, heartbeatAgeSeconds);
    QFETCH(bool, takenOver);

    RecordingMessages messages;
    const QString machine = host == "this" ? QHostInfo::localHostName().left(30) : host;
    // The test's own process id serves as the copy that is still running.
    const qint64 pid = processAlive ? QCoreApplication::applicationPid() : deadPid();
    const QDateTime nowUtc = QDateTime::currentDateTimeUtc();
    // Taking date and time apart drops the UTC mark but keeps the UTC digits, so they are stored
    // as they are. The heartbeat column would otherwise be off by the local time difference.
    const QDateTime beat = QDateTime(nowUtc.date(), nowUtc.time()).addSecs(-heartbeatAgeSeconds);
    const QDateTime since = beat.addSecs(-3600);
    Query q(m_db->db, "INSERT INTO SubmissionLock (ID, Owner, UserId, Since, Heartbeat) VALUES (1, :o, 'carl', :s, :h)");
    // The owner is written as user, machine, process id and a last part, in the form the program
    // reads to decide whether that copy still lives.
    q.bind(":o", QStringLiteral("carl@%1:%2:0badc0de").arg(machine).arg(pid));
    q.bind(":s", since);
    q.bind(":h", beat);
    q.exec();

    const auto outcomes = run();
    if (takenOver) {
        QCOMPARE(outcomes.value(0).result, SubmissionOutcome::Accepted);
        QCOMPARE(m_server->received().size(), 1);
        QVERIFY(messages.shown.isEmpty());
        // The copy that took over has also removed the claim after its own submission.
        QCOMPARE(scalar(m_db->db, "SELECT count(*) FROM SubmissionLock").toInt(), 0);
        return;
    }
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::Busy);
    QVERIFY(m_server->received().isEmpty());
    QCOMPARE(pendingIncidents(), 2);
    QCOMPARE(messages.shown.size(), 1);
    const QString told = messages.shown[0].text;
    // The stored digits are now read as UTC and turned into local time, which is how the user is
    // shown them.
    const QDateTime sinceLocal = QDateTime(since.date(), since.time(), Qt::UTC).toLocalTime();
    QCOMPARE(told, QStringLiteral("Another copy of Tolvane is submitting to VELM from this database: user carl on computer "
                                  "%1, since %2. Please try again when it has finished.")
                       .arg(machine, QLocale().toString(sinceLocal, QLocale::ShortFormat)));
    // The claim is still carl's.
    QCOMPARE(scalar(m_db->db, "SELECT UserId FROM SubmissionLock").toString(), QStringLiteral("carl"));
}

void TestSubmission::testDatabaseMarksWithoutUpload()
{
    const auto outcomes = run(true);
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::TestMarked);
    QVERIFY(m_server->received().isEmpty());
    // The full list fixes the order of a run: incidents, analyses, analyses without an incident,
    // then the note in place of an upload, and the marking last.
    QCOMPARE(m_messages, (QStringList{"Exporting medication errors...", "Exporting analysis data ...",
                                      "Exporting disassociated analysis data...", "Test submission for - General\r\n",
                                      "Marking records as submitted...", "FINISHED"}));
    QCOMPARE(pendingIncidents(), 0);
    // Only the analysis row of the incident that may not be sent stays undated.
    QCOMPARE(Joined(m_db->db, "SELECT ID FROM AQData WHERE DateSubmitted IS NULL ORDER BY ID"), QStringLiteral("11"));
    QVERIFY(QDir(m_dir.path()).entryList({"*.csv"}).isEmpty());
}

void TestSubmission::unwritableFolderFailsWithoutMarking()
{
    SubmissionRunObserver o;
    o.message = [this](const QString &m) { m_messages << m; };
    o.clear = [this] { m_messages.clear(); };
    // With the test database chosen no server is involved, so the failure can come only from the
    // folder.
    SubmissionSettings s = settings(true);
    // Its parent folders are missing as well, so no file can be created there.
    s.folder = m_dir.filePath("no/such/folder");
    const auto outcomes = RunSubmission(m_db->db, s, o);
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::Failed);
    QCOMPARE(m_messages, QStringList{"Data submission failed, no records received."});
    // Although nothing is uploaded on a test database, rows may be marked only after their file
    // could be written.
    QCOMPARE(pendingIncidents(), 2);
}

void TestSubmission::localNamesDifferWithinOneSecond()
{
    // The clock keeps giving the same second until the third reading.
    const QDateTime t(QDate(2026, 12, 16), QTime(9, 8, 7));
    int readings = 0;
    // Readings one and two give 09:08:07, and from the third on it is 09:08:08.
    auto clock = [&] { return ++readings < 3 ? t : t.addSecs(1); };
    const QString first = SubmissionFileName(m_dir.path(), clock);
    QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("20261216090807.csv"));
    // The name counts as taken only once a file exists, so an empty one is created.
    QFile f(first);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // The second reading gives 20261216090807.csv, which exists, so the clock is read again and
    // the third reading gives a free name.
    const QString second = SubmissionFileName(m_dir.path(), clock);
    QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("20261216090808.csv"));
    QFile::remove(first);
    // Two calls in a row must differ, so upload names can't rest on the clock's seconds alone.
    QVERIFY(SubmissionUploadName() != SubmissionUploadName());
}

void TestSubmission::columnCheck()
{
    // An empty string means that the columns are right; otherwise the text names the first wrong
    // one.
    QCOMPARE(CheckSubmissionColumns(m_db->db), QString());
    // Compares the program's lists with those written out above, so a change of order in either is
    // noticed.
    QCOMPARE(SubmissionIncidentColumns(), incidentColumns());
    QCOMPARE(SubmissionAnalysisColumns(), analysisColumns());
    // A table whose 11th column is missing is reported at that position.
    TempDatabase other(false);
    QStringList cols = incidentColumns();
    cols.removeAt(10);
    other.db.execBatch("CREATE TABLE Mederr (" + cols.join(" TEXT, ") + " TEXT)");
    // Positions count from 0. Removing index 10, EventDate, moves EventTime into its place, so the
    // first mismatch is at 10.
    QCOMPARE(CheckSubmissionColumns(other.db), QStringLiteral("****Field 10 of qrySubmitMedErr is wrong****"));
}

QTEST_GUILESS_MAIN(TestSubmission)
#include "tst_submission.moc"
