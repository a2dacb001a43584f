// The look for a patient's identity left in the free text of incidents
// about to be submitted: what counts as found, and the scan over the
// pending incidents of a hospital.

#include "TestSupport.h"

#include "data/Database.h"
#include "exchange/core/IdentifierScan.h"

#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

// Checks the search for a patient's identity first on single strings and then on database rows.
// FindIdentity is run over a table of texts against one fixed patient, while ScanPendingIncidents
// runs over incidents in a temporary database that each scan test builds for itself, so no state
// passes between tests. Each function ending in _data supplies the rows for the slot of the same
// name, which runs once per row.
class TestIdentifierScan : public QObject {
    Q_OBJECT
private slots:
    void matching_data();
    void matching();
    void scanOfPendingIncidents();
    void scanReportsProgressAndStops_data();
    void scanReportsProgressAndStops();
};

void TestIdentifierScan::matching_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");

    QTest::newRow("nothing") << "Patient given 10 mg twice." << QStringList{};
    // The finding quotes the words as the text has them, not as the patient's record does: the
    // record holds MRN-4471, the result says mrn-4471.
    QTest::newRow("patient number, other case") << "Chart mrn-4471 reviewed" << QStringList{"patient number \"mrn-4471\""};
    // The patient's number is the start of this one, but the further digit makes it another
    // number, so a plain substring search would fail here.
    QTest::newRow("number inside a longer number") << "Ref MRN-44712" << QStringList{};
    QTest::newRow("last name as a word, any case") << "Mrs. SMITHERS fell; smithers ok"
                                                   << QStringList{"last name \"SMITHERS\""};
    QTest::newRow("last name inside a word") << "Blacksmithers union" << QStringList{};
    QTest::newRow("first name with accent") << "Called \u00c9lodie at home" << QStringList{"first name \"\u00c9lodie\""};
    QTest::newRow("short names skipped") << "Al said Ng was there" << QStringList{};
    QTest::newRow("ISO date") << "born 1945-03-12." << QStringList{"birth date \"1945-03-12\""};
    // 12/03/1945 read day first and 3/12/1945 read month first are both 12 March 1945, so either
    // order has to count as the birth date.
    QTest::newRow("day first with slashes") << "DOB 12/03/1945" << QStringList{"birth date \"12/03/1945\""};
    QTest::newRow("month first, no zeros") << "DOB 3/12/1945" << QStringList{"birth date \"3/12/1945\""};
    QTest::newRow("dotted") << "geb. 12.3.1945" << QStringList{"birth date \"12.3.1945\""};
    QTest::newRow("month name") << "born March 12, 1945 in town" << QStringList{"birth date \"March 12, 1945\""};
    QTest::newRow("day month name") << "born 12 mar 1945" << QStringList{"birth date \"12 mar 1945\""};
    QTest::newRow("compact") << "id 19450312" << QStringList{"birth date \"19450312\""};
    // The right day and month with a different year is no match, and neither is the birth year
    // standing alone.
    QTest::newRow("another date") << "seen 12/03/1946 and 1945" << QStringList{};
    // The order of the findings is compared too: last name, birth date, patient number, as they
    // stand in this text.
    QTest::newRow("several") << "Smithers (12/03/1945), MRN-4471"
                             << QStringList{"last name \"Smithers\"", "birth date \"12/03/1945\"", "patient number \"MRN-4471\""};
}

void TestIdentifierScan::matching()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    const PatientIdentity who{"MRN-4471", "Smithers", "\u00c9lodie", QDate(1945, 3, 12)};
    QCOMPARE(FindIdentity(text, who), found);
    // Names of two letters or fewer are never looked for.
    QCOMPARE(FindIdentity("Al and Ng", PatientIdentity{{}, "Ng", "Al", {}}), QStringList{});
}

void TestIdentifierScan::scanOfPendingIncidents()
{
    TempDatabase t;
    // One statement serves all rows. The patient is the same in each, and AllowSubmit, Incomplete
    // and HospitalNo are fixed, so Submitted alone decides whether a row is scanned.
    Query ins(t.db, "INSERT INTO Mederr (IncidenceNo, Submitted, AllowSubmit, Incomplete, HospitalNo, PatientNo, LastName, "
                    "FirstName, Birthdate, ErrorDescription, PhysicianComments, Diagnosis) "
                    "VALUES (:n, :s, 1, 0, 0, 'P-9', 'Okafor', 'Jo', '1980-07-04 00:00:00', :d, :p, :g)");
    auto add = [&](int n, bool submitted, const QString &d, const QString &p, const QString &g = {}) {
        ins.reset();
        ins.bind(":n", n);
        ins.bind(":s", submitted);
        ins.bind(":d", d);
        ins.bind(":p", p);
        // Without a fifth argument g is a null string, which is stored as SQL NULL rather than as
        // an empty text.
        ins.bind(":g", g.isNull() ? QVariant() : QVariant(g));
        ins.exec();
    };
    // 04/07/1980 is 4 July 1980 read day first. The row gives three findings: two in the
    // description and one in the physician's comments.
    add(1, false, "Mr Okafor, born 04/07/1980", "see P-9");
    add(2, false, "Clean text", "Nothing here", "Diagnosis \u03a9");
    add(3, true, "Okafor again", "already sent");
    // Accented letters and the euro sign are all in Windows-1252, and 1980 is only a year, so this
    // row must add no finding.
    add(4, false, "Caf\u00e9 bill \u20ac5, 1980 vintage", "Na\u00efve", "Cr\u00e8me");

    const QVector<IdentifierFinding> f = ScanPendingIncidents(t.db, 0);
    QStringList lines;
    for (const auto &x : f)
        lines << QStringLiteral("%1|%2|%3").arg(x.incidenceNo).arg(x.field, x.found);
    QCOMPARE(lines, (QStringList{"1|Description|last name \"Okafor\"", "1|Description|birth date \"04/07/1980\"",
                                 "1|Physician Comments|patient number \"P-9\"",
                                 "2|Diagnosis|characters sent as \"?\": \u03a9"}));
}

void TestIdentifierScan::scanReportsProgressAndStops_data()
{
    QTest::addColumn<int>("stopAt"); // the report (by its rows done) that answers "stop"; -1 never
    QTest::addColumn<int>("findings");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("runs to the end") << -1 << 600 << false;
    QTest::newRow("stopped before the first row") << 0 << 0 << true;
    // Each pending row holds one finding, so stopping at the report for 250 rows must leave
    // exactly 250 findings.
    QTest::newRow("stopped part way") << 250 << 250 << true;
}

void TestIdentifierScan::scanReportsProgressAndStops()
{
    QFETCH(int, stopAt);
    QFETCH(int, findings);
    QFETCH(bool, stopped);
    TempDatabase t;
    // Rows 1 to 600 are pending and 601 to 700 already submitted, so the total reported must be
    // 600, not 700.
    t.db.execBatch("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
                   "INSERT INTO Mederr (IncidenceNo, Submitted, AllowSubmit, Incomplete, HospitalNo, LastName, "
                   "ErrorDescription) SELECT i, CASE WHEN i > 600 THEN 1 ELSE 0 END, 1, 0, 0, 'Okafor', 'Mr Okafor fell' FROM n");
    QList<QPair<qint64, qint64>> reports;
    // Starts as the opposite of the expected value, so the check fails if the scan leaves the flag
    // unwritten.
    bool wasStopped = !stopped;
    const QVector<IdentifierFinding> f = ScanPendingIncidents(
        t.db, 0,
        [&](qint64 done, qint64 total) {
            reports << qMakePair(done, total);
            // Returning false asks the scan to stop. With stopAt at -1 the two numbers never match
            // and the scan runs to its end.
            return done != stopAt;
        },
        &wasStopped);
    QCOMPARE(f.size(), findings);
    QCOMPARE(wasStopped, stopped);
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.first(), qMakePair(qint64(0), qint64(600)));
    // No report may follow the one that was answered with "stop"; in a full run the last one names
    // all 600 rows.
    QCOMPARE(reports.last().first, qint64(stopAt < 0 ? 600 : stopAt));
    for (int i = 1; i < reports.size(); ++i) {
        QVERIFY(reports.at(i).first >= reports.at(i - 1).first);
        QCOMPARE(reports.at(i).second, qint64(600));
    }
}

QTEST_GUILESS_MAIN(TestIdentifierScan)
#include "tst_identifier_scan.moc"
