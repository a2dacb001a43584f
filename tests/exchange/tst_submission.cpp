// Submission to VELM without a window: the file's bytes for a small
// fixture, which rows are pending, marking exactly the rows sent, the local
// VELM server's failure modes, the test database, and local file names.

#include "TestSupport.h"

#include "TestCertificates.h"
#include "VelmServer.h"
#include "common/core/UIniFile.h"
#include "data/Database.h"
#include "exchange/core/HttpUtil.h"
#include "exchange/core/Submission.h"
#include "exchange/core/SubmissionFile.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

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
    QStringList l{"ID", "DateEntered", "IncidenceNo", "TypeOfError", "Outcome", "Severity", "MedicalService", "NursingUnitType"};
    l << numbered("Issue", 1, 12) << numbered("AQ", 1, 68);
    l << QStringList{"AHFS1", "GenericName1", "AHFS2", "GenericName2", "AHFS3", "GenericName3", "IssueA", "AQ69", "AQ70"};
    return l;
}

// An expected line: the given encoded values in column order, every other
// column null (two tabs), joined by commas; the ending is given literally.
QByteArray line(const QStringList &columns, const QMap<QString, QByteArray> &values, const QByteArray &ending)
{
    QList<QByteArray> parts;
    for (const auto &c : columns)
        parts << values.value(c, QByteArray("\t\t"));
    return parts.join(',') + ending;
}

void insert(Database &db, const QString &table, const QVariantMap &values)
{
    QStringList cols, marks;
    for (auto it = values.begin(); it != values.end(); ++it) {
        cols << it.key();
        marks << ':' + it.key();
    }
    Query q(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, cols.join(','), marks.join(',')));
    for (auto it = values.begin(); it != values.end(); ++it)
        q.bind(':' + it.key(), it.value());
    q.exec();
}

QVariantMap pendingIncident(int n)
{
    return {{"IncidenceNo", n}, {"Submitted", false}, {"AllowSubmit", true}, {"Incomplete", false}, {"HospitalNo", 0},
            {"PatientNo", "MRN-SECRET"}, {"LastName", "Secretname"}, {"FirstName", "Hidden"}};
}

quint16 deadPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

} // namespace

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
    void testDatabaseMarksWithoutUpload();
    void unwritableFolderFailsWithoutMarking();
    void localNamesDifferWithinOneSecond();
    void columnCheck();

private:
    void fixture();
    int pendingIncidents();
    SubmissionSettings settings(bool test = false) const;
    QVector<SubmissionOutcome> run(bool test = false);

    QTemporaryDir m_dir;
    velmtest::TestCertificates m_certs;
    std::unique_ptr<TempDatabase> m_db;
    std::unique_ptr<velmtest::VelmServer> m_server;
    QStringList m_messages;
};

void TestSubmission::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(velmtest::GenerateTestCertificates(m_dir.filePath("certs"), m_certs, &error), qPrintable(error));
    SetProgramFilePath(m_dir.filePath("Tolvane"));
    SetSettingsUsable(true);
    m_server = std::make_unique<velmtest::VelmServer>();
    QVERIFY2(m_server->start(m_certs.certFile, m_certs.keyFile, 0, &error), qPrintable(error));
    WriteSetting(kCaCertificatesSetting, m_certs.caFile);
}

void TestSubmission::init()
{
    m_db = std::make_unique<TempDatabase>();
    m_server->behaviour = {};
    m_server->clearReceived();
    m_messages.clear();
    WriteSetting(kVelmHostSetting, QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort()));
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
    insert(db, "Hospital", {{"HospitalNo", 0}, {"Name", "General"}, {"BedSize", "250"}, {"HospitalType", "Teaching"},
                            {"Province", "ON"}, {"WebId", "W-77"}, {"Email", "private@example.org"}});
    QVariantMap one = pendingIncident(1);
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

    insert(db, "AQData", {{"ID", 10}, {"IncidenceNo", 1}, {"DateEntered", "20261202"}, {"Outcome", "C"}, {"Issue1", true},
                          {"AQ1", 1}, {"AQ70", 3}, {"Other1", "other text never sent"}, {"HospitalNo", 0},
                          {"DateSubmitted", QDateTime(QDate(2025, 1, 1), QTime(9, 0))}});
    insert(db, "AQData", {{"ID", 11}, {"IncidenceNo", 3}, {"AQ70", 1}, {"HospitalNo", 0}});
    insert(db, "AQData", {{"ID", 12}, {"AQ69", 0}, {"GenericName3", "x\ty"}, {"HospitalNo", 0}});
    insert(db, "AQData", {{"ID", 13}, {"AQ70", 2}, {"HospitalNo", 0}, {"DateSubmitted", QDateTime(QDate(2025, 2, 2), QTime())}});
}

int TestSubmission::pendingIncidents()
{
    return scalar(m_db->db, "SELECT COUNT(*) FROM Mederr WHERE Submitted = 0 AND AllowSubmit = 1 AND Incomplete = 0").toInt();
}

SubmissionSettings TestSubmission::settings(bool test) const
{
    SubmissionSettings s;
    s.testDatabase = test;
    s.folder = m_dir.path();
    s.timeoutMs = 1500;
    return s;
}

QVector<SubmissionOutcome> TestSubmission::run(bool test)
{
    SubmissionRunObserver o;
    o.message = [this](const QString &m) { m_messages << m; };
    o.clear = [this] { m_messages.clear(); };
    return RunSubmission(m_db->db, settings(test), o);
}

void TestSubmission::encodesWindows1252_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << "Ab 1,\"x\"" << QByteArray("Ab 1,\"x\"");
    QTest::newRow("latin-1 range") << "caf\u00e9 \u00ff" << QByteArray("caf\xe9 \xff");
    QTest::newRow("code page extras") << "\u20ac\u2019\u0153\u0178" << QByteArray("\x80\x92\x9c\x9f");
    QTest::newRow("C1 controls are not characters of the page") << "a\u0081b" << QByteArray("a?b");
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

    QByteArray expected = "[Hospital4]\r\n\t250\t,\tTeaching\t,\tON\t,\tW-77\t\r\n[Mederr4]\r\n";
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
    expected += line(incidentColumns(), {{"IncidenceNo", "5"}}, "\r\n"); // ends with a null's two tabs
    expected += "[AQData4]\r\n";
    expected += line(analysisColumns(),
                     {{"ID", "10"}, {"DateEntered", "\t20261202\t"}, {"IncidenceNo", "1"}, {"Outcome", "\tC\t"},
                      {"Issue1", "1"}, {"AQ1", "1"}, {"AQ70", "3"}},
                     "\t\r\n"); // an integer last: a tab is appended
    expected += line(analysisColumns(), {{"ID", "12"}, {"GenericName3", "\tx     y\t"}, {"AQ69", "0"}}, "\r\n");

    if (c.bytes != expected) {
        const QList<QByteArray> got = c.bytes.split('\n'), want = expected.split('\n');
        for (int i = 0; i < qMax(got.size(), want.size()); ++i)
            QCOMPARE(got.value(i), want.value(i));
    }
    QCOMPARE(c.bytes, expected);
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
    QCOMPARE(hospitals[0].name, QStringLiteral("Annex"));
    QCOMPARE(hospitals[0].selectNo, 2);
    c = BuildSubmission(m_db->db, hospitals[0]);
    QCOMPARE(c.incidents, (QVector<qint64>{40}));
    QVERIFY(c.analyses.isEmpty());
    QVERIFY(c.bytes.contains("[AQData4]\r\n")); // the header even when no analysis row matches

    // The waiting incidents are found through the pending index, not by
    // reading every incident; their analyses through the incident number.
    const QVariantMap h{{":h", 0}};
    const QString pending = QStringLiteral("SELECT IncidenceNo FROM Mederr WHERE ") + PendingIncidentCondition();
    QVERIFY2(QueryPlan(m_db->db, pending, h).join(" / ").contains("INDEX Mederr_indPending"),
             qPrintable(QueryPlan(m_db->db, pending, h).join(" / ")));
    const QString analyses = QStringLiteral("SELECT ID FROM AQData WHERE IncidenceNo IN (%1)").arg(pending);
    const QString plan = QueryPlan(m_db->db, analyses, h).join(" / ");
    QVERIFY2(plan.contains("INDEX Mederr_indPending") && plan.contains("INDEX AQData_indIncidenceNo"), qPrintable(plan));
}

void TestSubmission::noRecordsMeansNoFile()
{
    Query(m_db->db, "UPDATE Mederr SET Submitted = 1").exec();
    Query(m_db->db, "UPDATE AQData SET DateSubmitted = '2026-01-01 00:00:00'").exec();
    const auto outcomes = run();
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes[0].result, SubmissionOutcome::NoRecords);
    QCOMPARE(m_messages, QStringList{"There are no new records to submit for General\r\n\r\n"});
    QVERIFY(m_server->received().isEmpty());
}

void TestSubmission::markingTouchesOnlyTheRowsSent()
{
    Database &db = m_db->db;
    const SubmissionContent c = BuildSubmission(db, SubmissionHospitals(db).value(0));
    // Rows that arrive between the file and the server's reply stay pending.
    insert(db, "Mederr", pendingIncident(6));
    insert(db, "AQData", {{"ID", 14}, {"HospitalNo", 0}});
    const QDateTime when(QDate(2026, 12, 16), QTime(10, 11, 12));
    MarkSubmitted(db, c, when);

    QCOMPARE(scalar(db, "SELECT group_concat(IncidenceNo) FROM (SELECT IncidenceNo FROM Mederr WHERE Submitted = 1 ORDER BY 1)").toString(),
             QStringLiteral("1,4,5"));
    QCOMPARE(scalar(db, "SELECT DateSubmitted FROM Mederr WHERE IncidenceNo = 5").toDateTime(), when);
    QCOMPARE(scalar(db, "SELECT group_concat(ID) FROM (SELECT ID FROM AQData WHERE DateSubmitted = '2026-12-16 10:11:12' ORDER BY 1)").toString(),
             QStringLiteral("10,12"));
    QVERIFY(scalar(db, "SELECT DateSubmitted FROM AQData WHERE ID = 14").isNull());
    QCOMPARE(pendingIncidents(), 1);
}

void TestSubmission::markingFailureLeavesEverythingPending()
{
    RecordingMessages messages;
    // The analysis rows refuse the update after the incidents were marked.
    m_db->db.execBatch("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON main.AQData BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    const auto outcomes = run(true);
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::MarkingFailed);
    QCOMPARE(pendingIncidents(), 2);
    QVERIFY(messages.texts().join('|').contains("disk says no"));
    QVERIFY(!m_messages.contains("FINISHED"));
    QVERIFY(QDir(m_dir.path()).entryList({"*.csv"}).isEmpty());
}

void TestSubmission::acceptedSubmissionIsMarkedOnce()
{
    const QByteArray sent = BuildSubmission(m_db->db, SubmissionHospitals(m_db->db).value(0)).bytes;
    auto outcomes = run();
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::Accepted);
    QCOMPARE(m_server->received().size(), 1);
    const velmtest::UploadCheck upload = velmtest::CheckUpload(m_server->received().at(0));
    QVERIFY2(upload.ok, qPrintable(upload.reason));
    QCOMPARE(upload.content, sent);
    QVERIFY2(QRegularExpression("^[0-9A-F]{32}\\.csv$").match(upload.newName).hasMatch(), qPrintable(upload.newName));
    QVERIFY(QRegularExpression("^\\d{14}\\.csv$").match(upload.fileName).hasMatch());
    QCOMPARE(m_messages.first(), QStringLiteral("Exporting medication errors..."));
    QVERIFY(m_messages.join('|').contains("imported successfully|Marking records as submitted...|FINISHED"));
    QCOMPARE(pendingIncidents(), 0);
    QVERIFY(QDir(m_dir.path()).entryList({"*.csv"}).isEmpty());

    // Nothing is sent twice.
    m_messages.clear();
    outcomes = run();
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::NoRecords);
    QCOMPARE(m_server->received().size(), 1);
}

void TestSubmission::failuresLeaveEverythingPending_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("stall");
    QTest::addColumn<int>("split");
    QTest::addColumn<bool>("deadServer");
    QTest::addColumn<bool>("replyShown"); // a reply without the text stays visible

    QTest::newRow("404") << 404 << false << 0 << false << false;
    QTest::newRow("500") << 500 << false << 0 << false << false;
    QTest::newRow("407 without proxy") << 407 << false << 0 << false << false;
    QTest::newRow("stalled reply") << 0 << true << 0 << false << false;
    QTest::newRow("nobody listening") << 0 << false << 0 << true << false;
    QTest::newRow("reply without the text") << 200 << false << 0 << false << true;
    QTest::newRow("text cut in two") << 0 << false << 300 << false << true;
}

void TestSubmission::failuresLeaveEverythingPending()
{
    QFETCH(int, status);
    QFETCH(bool, stall);
    QFETCH(int, split);
    QFETCH(bool, deadServer);
    QFETCH(bool, replyShown);
    m_server->behaviour.status = status;
    m_server->behaviour.stall = stall;
    m_server->behaviour.splitPauseMs = split;
    if (deadServer)
        WriteSetting(kVelmHostSetting, QStringLiteral("127.0.0.1:%1").arg(deadPort()));

    const auto outcomes = run();
    QCOMPARE(pendingIncidents(), 2);
    QVERIFY(scalar(m_db->db, "SELECT DateSubmitted FROM AQData WHERE ID = 12").isNull());
    QVERIFY(QDir(m_dir.path()).entryList({"*.csv"}).isEmpty());
    if (replyShown) {
        QCOMPARE(outcomes.value(0).result, SubmissionOutcome::NotAccepted);
        QVERIFY(!m_messages.contains("Marking records as submitted..."));
        QVERIFY(m_messages.size() > 3);
    } else {
        QCOMPARE(outcomes.value(0).result, SubmissionOutcome::Failed);
        QCOMPARE(m_messages, QStringList{"Data submission failed, no records received."});
    }
}

void TestSubmission::testDatabaseMarksWithoutUpload()
{
    const auto outcomes = run(true);
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::TestMarked);
    QVERIFY(m_server->received().isEmpty());
    QCOMPARE(m_messages, (QStringList{"Exporting medication errors...", "Exporting analysis data ...",
                                      "Exporting disassociated analysis data...", "Test submission for - General\r\n",
                                      "Marking records as submitted...", "FINISHED"}));
    QCOMPARE(pendingIncidents(), 0);
    // Only the analysis row of the incident that may not be sent stays undated.
    QCOMPARE(scalar(m_db->db, "SELECT group_concat(ID) FROM AQData WHERE DateSubmitted IS NULL").toString(), QStringLiteral("11"));
    QVERIFY(QDir(m_dir.path()).entryList({"*.csv"}).isEmpty());
}

void TestSubmission::unwritableFolderFailsWithoutMarking()
{
    SubmissionRunObserver o;
    o.message = [this](const QString &m) { m_messages << m; };
    o.clear = [this] { m_messages.clear(); };
    SubmissionSettings s = settings(true);
    s.folder = m_dir.filePath("no/such/folder");
    const auto outcomes = RunSubmission(m_db->db, s, o);
    QCOMPARE(outcomes.value(0).result, SubmissionOutcome::Failed);
    QCOMPARE(m_messages, QStringList{"Data submission failed, no records received."});
    QCOMPARE(pendingIncidents(), 2);
}

void TestSubmission::localNamesDifferWithinOneSecond()
{
    // The clock keeps giving the same second until the third reading.
    const QDateTime t(QDate(2026, 12, 16), QTime(9, 8, 7));
    int readings = 0;
    auto clock = [&] { return ++readings < 3 ? t : t.addSecs(1); };
    const QString first = SubmissionFileName(m_dir.path(), clock);
    QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("20261216090807.csv"));
    QFile f(first);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const QString second = SubmissionFileName(m_dir.path(), clock);
    QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("20261216090808.csv"));
    QFile::remove(first);
    QVERIFY(SubmissionUploadName() != SubmissionUploadName());
}

void TestSubmission::columnCheck()
{
    QCOMPARE(CheckSubmissionColumns(m_db->db), QString());
    QCOMPARE(SubmissionIncidentColumns(), incidentColumns());
    QCOMPARE(SubmissionAnalysisColumns(), analysisColumns());
    // A table whose 11th column is missing is reported at that position.
    TempDatabase other(false);
    QStringList cols = incidentColumns();
    cols.removeAt(10);
    other.db.execBatch("CREATE TABLE Mederr (" + cols.join(" TEXT, ") + " TEXT)");
    QCOMPARE(CheckSubmissionColumns(other.db), QStringLiteral("****Field 10 of qrySubmitMedErr is wrong****"));
}

QTEST_GUILESS_MAIN(TestSubmission)
#include "tst_submission.moc"
