// Counting rules of the Analyzer statistics over a small set of analyses:
// group bars from answer sums, the at-least-one-cause condition, the filters
// (dates as text, severity, AHFS starting text in any product, sub-groups),
// the drill-down bars and labels, the other-causes rows and report, and the
// aggregate reading the statistics index instead of the analysis rows.

#include "TestSupport.h"

#include "analyzer/core/AnalyzerStatistics.h"
#include "analyzer/core/ROthers.h"
#include "data/Database.h"
#include "data/sharedTables.h"

#include <QScopeGuard>
#include <QtTest>
#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// One AQData row in the form insert() takes it. The order of the fields matters, because the
// callers fill it with positional braces.
struct Analysis {
    QString dateEntered;
    QString severity;
    QStringList ahfs; // up to three
    // Numbers of the AQ columns to set, 1 to 70. A number outside that range is dropped silently,
    // since insert() only looks up the numbers it loops over.
    QList<int> answers;
    QString issue;    // an Issue column set to 1, or empty
    QString other1;   // text of Other1
};

// Builds the column list and the value list side by side, so each append to one needs its partner
// in the other at the same position. Free text goes through placeholders, while the answer flags
// are written as literals.
void insert(Database &db, const Analysis &a)
{
    QStringList cols{"DateEntered", "Severity", "AHFS1", "AHFS2", "AHFS3", "HospitalNo", "Other1"};
    QStringList vals{":d", ":s", ":a1", ":a2", ":a3", "0", ":o1"};
    // All 70 answers are written explicitly, so an unchecked one is stored as 0 and does not
    // depend on the column's default.
    for (int i = 1; i <= 70; ++i) {
        cols << QString("AQ%1").arg(i);
        vals << (a.answers.contains(i) ? "1" : "0");
    }
    // A column name cannot be a bound parameter, so it becomes part of the statement text. With an
    // empty name the column is left out and keeps its default.
    if (!a.issue.isEmpty()) {
        cols << a.issue;
        vals << "1";
    }
    Query q(db, QString("INSERT INTO AQData (%1) VALUES (%2)").arg(cols.join(','), vals.join(',')));
    q.bind(":d", a.dateEntered);
    q.bind(":s", a.severity);
    // value(i) gives a null string past the end of the list, so all three placeholders get a
    // binding even when the analysis has fewer products.
    for (int i = 0; i < 3; ++i)
        q.bind(QString(":a%1").arg(i + 1), a.ahfs.value(i));
    q.bind(":o1", a.other1);
    q.exec();
}

// Five analyses chosen so that each filter separates them. Answers 1 to 11 feed bar 1, 12 to 16
// with 69 and 70 feed bar 2, and 60 to 62 feed bar 10. Changing a row shifts the expected numbers
// in several tests.
struct Fixture {
    Fixture()
    {
        insert(t.db, {"20070110", "NO HARM", {"28:08", "08:12"}, {1, 2}, "Issue3", "wrong chart"});
        insert(t.db, {"20070315", "HARM", {"40:12"}, {12, 69, 70}, "IssueA", ""});
        // The literal percent sign sits beside the 40:12 of the row above: a search for "4%" that
        // treated it as a wildcard would find both rows instead of this one.
        insert(t.db, {"20070315", "HARM", {"4%12"}, {11, 16}, "", "patient moved"});
        // Answers 63 and 64 belong to no bar. The row also carries Issue3 and a code starting with
        // 08, so it would raise those filtered counts to 2 if it were not left out.
        insert(t.db, {"20080101", "NO HARM", {"08:16"}, {63, 64}, "Issue3", "outcome only"});
        // The empty second product leaves a gap before the third, so a search has to look past it
        // to find 18_1.
        insert(t.db, {"20080220", "DEATH", {"12:20", "", "18_1"}, {62, 4}, "", ""});
    }
    IssueCounts count(const IssueFilter &f) { return CountIssues(t.db, f); }
    TempDatabase t;
};

// The widest filter: the dates span all of the fixture's rows, and the AHFS text and sub-group
// keep their defaults, which the chart title shows as "All" and "All issues".
IssueFilter everything()
{
    IssueFilter f;
    f.from = QDate(2000, 1, 1);
    f.to = QDate(2030, 1, 1);
    f.severity = "All";
    return f;
}

// The filter of a row of the filter table.
IssueFilter filterOf(const QDate &from, const QDate &to, const QString &severity, const QString &ahfs, int subGroup)
{
    IssueFilter f;
    f.from = from;
    f.to = to;
    f.severity = severity;
    f.ahfs = ahfs;
    f.subGroup = subGroup;
    return f;
}

} // namespace

// initTestCase() runs once before the tests and fills the shared database. The tests that need
// other contents, defaultDates() and emptyDatabase(), create their own, so the expected counts do
// not depend on the order of the tests.
class TestAnalyzerStatistics : public QObject {
    Q_OBJECT
    // The counting tests only read; they share one database.
    std::unique_ptr<Fixture> m_fx;
private slots:
    void initTestCase() { m_fx = std::make_unique<Fixture>(); }
    void groupBarsFromAnswerSums();
    void filters_data();
    void filters();
    // Qt Test pairs a test with the data function of the same name plus _data, so forwarding here
    // runs the index check over the same rows as filters().
    void countsReadTheStatisticsIndex_data() { filters_data(); }
    void countsReadTheStatisticsIndex();
    void drillDownGroups();
    void otherCauses();
    void defaultDates();
    void emptyDatabase();
};

void TestAnalyzerStatistics::groupBarsFromAnswerSums()
{
    Fixture &fx = *m_fx;
    const IssueCounts c = fx.count(everything());
    // The outcome-only analysis is counted nowhere.
    QCOMPARE(c.rows, 4);
    // AQ1 and AQ2 of one analysis add 2 to bar 1 (with AQ4 and AQ11 of others).
    QCOMPARE(c.groupSum(1), 4);
    QCOMPARE(c.groupSum(2), 4); // AQ12, AQ69, AQ70 and AQ16
    QCOMPARE(c.groupSum(10), 1);
    for (int g = 3; g <= 9; ++g)
        QCOMPARE(c.groupSum(g), 0);

    const IssueFilter f = everything();
    const ChartModel m = IssueChart(c, f, "General Hospital", false);
    // The bars add up to 9 while the title below reports 4 incidents: bars count checked answers,
    // the title counts analyses.
    QCOMPARE(m.values, (QVector<int>{4, 4, 0, 0, 0, 0, 0, 0, 0, 1}));
    QCOMPARE(m.labels.first(), QString("1"));
    QCOMPARE(m.legendLines.first(), QString("  1: Critical patient information missing"));
    QCOMPARE(m.legendLines.last(), QString("10: Lack of quality control or independent check systems"));
    QCOMPARE(m.titleLines,
             (QStringList{"General Hospital", "Number of Incidents vs Possible Causes for: All issues",
                          "Date Entered From: 01-Jan-2000      To: 01-Jan-2030", "Severity: All      AHFS: All",
                          "(Total number of incidents = 4)"}));
    QCOMPARE(m.bottomAxisTitle, QString("Possible Causes (click on the bars for details)"));
    QCOMPARE(m.leftAxisTitle, QString("Number of Events"));
    QCOMPARE(m.legendBoxWidth, 12);
    // The last argument is the only difference from the chart above, and it takes the legend box
    // width from 12 to 0.
    QCOMPARE(IssueChart(c, f, "H", true).legendBoxWidth, 0);
}

void TestAnalyzerStatistics::filters_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("severity");
    QTest::addColumn<QString>("ahfs");
    QTest::addColumn<int>("subGroup");
    // The last two columns are expected results: the number of analyses counted, and the sum of
    // bar 1. Checking both tells a wrong choice of rows from a wrong sum.
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("group1");

    const QDate a(2000, 1, 1), z(2030, 1, 1);
    // The two dates are exactly those of the first three analyses, which add 2, 0 and 1 to bar 1.
    // An exclusive end would lose one row at the start or two at the finish.
    QTest::newRow("both date ends included") << QDate(2007, 1, 10) << QDate(2007, 3, 15) << "All" << "" << 0 << 3 << 3;
    QTest::newRow("severity") << a << z << "HARM" << "" << 0 << 2 << 1;
    // Only the first analysis counts, through its second product 08:12. Its first product, 28:08,
    // contains 08 but does not start with it.
    QTest::newRow("AHFS matches the second product") << a << z << "All" << "08" << 0 << 1 << 2;
    QTest::newRow("AHFS trimmed") << a << z << "All" << "  28:08 " << 0 << 1 << 2;
    QTest::newRow("percent sign taken literally") << a << z << "All" << "4%" << 0 << 1 << 1;
    // As a wildcard the underscore would match the colon of 28:08 and give one row.
    QTest::newRow("underscore taken literally") << a << z << "All" << "28_" << 0 << 0 << 0;
    QTest::newRow("third product") << a << z << "All" << "18_" << 0 << 1 << 1;
    QTest::newRow("quote is bound") << a << z << "All" << "0' OR '1'='1" << 0 << 0 << 0;
    QTest::newRow("sub-group 3 selects Issue3") << a << z << "All" << "" << 3 << 1 << 2;
    // Sub-group 12 maps to the lettered column IssueA. The analysis it finds has answers 12, 69
    // and 70, so one row is counted while bar 1 stays at 0.
    QTest::newRow("confusing names select IssueA") << a << z << "All" << "" << 12 << 1 << 0;
}

void TestAnalyzerStatistics::filters()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, severity);
    QFETCH(QString, ahfs);
    QFETCH(int, subGroup);
    QFETCH(int, rows);
    QFETCH(int, group1);
    Fixture &fx = *m_fx;
    const IssueFilter f = filterOf(from, to, severity, ahfs, subGroup);
    const IssueCounts c = fx.count(f);
    QCOMPARE(c.rows, rows);
    QCOMPARE(c.groupSum(1), group1);
}

// For every filter the aggregate reads the statistics index, never the
// analysis rows; without the index (a database opened read-only before the
// upgrade that adds it) the same counts come from the table.
void TestAnalyzerStatistics::countsReadTheStatisticsIndex()
{
    SKIP_ON_SERVER("the embedded engine's plan");
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, severity);
    QFETCH(QString, ahfs);
    QFETCH(int, subGroup);
    Database &db = m_fx->t.db;
    const IssueFilter f = filterOf(from, to, severity, ahfs, subGroup);

    // The plan is taken from the statement and parameters built for this filter, so each data row
    // checks its own form of the SQL.
    const SqlFilter st = IssueCountStatement(db, f);
    const QStringList plan = QueryPlan(db, st.sql, st.params);
    QVERIFY2(ReadsOnlyThrough(plan, "AQData", "AQData_indStatistics"), qPrintable(plan.join(" / ")));

    const IssueCounts withIndex = CountIssues(db, f);
    // Set up before the index is dropped, because a failing QVERIFY or QCOMPARE returns from the
    // function at once. Without it the following data rows and tests would run on the shared
    // database with the index missing.
    auto restore = qScopeGuard([&] { db.execBatch(CreateProgramIndexesScript()); });
    db.execBatch("DROP INDEX AQData_indStatistics");
    // SQLite rejects a statement whose INDEXED BY names an index that does not exist, so the hint
    // has to disappear together with the index.
    QVERIFY(!IssueCountStatement(db, f).sql.contains("INDEXED BY"));
    const IssueCounts fromTable = CountIssues(db, f);
    QCOMPARE(fromTable.rows, withIndex.rows);
    // Compares the sums of all answers, where filters() looks at bar 1 alone.
    QCOMPARE(fromTable.answerSums, withIndex.answerSums);
}

void TestAnalyzerStatistics::drillDownGroups()
{
    Fixture &fx = *m_fx;
    IssueFilter f = everything();
    // HARM with codes starting with 40 leaves one analysis, the one with answers 12, 69 and 70;
    // the other HARM row starts with 4%.
    f.severity = "HARM";
    f.ahfs = "40";
    const IssueCounts c = fx.count(f);
    const ChartModel g2 = PossibleCauseChart(c, 2, c.groupSum(2), f, "General Hospital", false);
    QCOMPARE(g2.barCount(), 7);
    // The bars follow answers 12 to 16 and then 69 and 70, so the two high numbers land in places
    // six and seven. The total in the title is the 3 passed in as the group's sum, although only
    // one analysis matched.
    QCOMPARE(g2.values, (QVector<int>{1, 0, 0, 0, 0, 1, 1}));
    QCOMPARE(g2.legendLines.first(), QString("  1:outdated/absent references"));
    QCOMPARE(g2.legendLines.at(3), QString("  4:uncontrolled drug formularly"));
    QCOMPARE(g2.legendLines.at(5), QString("  6:no medication history"));
    QCOMPARE(g2.titleLines,
             (QStringList{"General Hospital", "Critical drug information missing",
                          "Date Entered From: 01-Jan-2000      To: 01-Jan-2030", "Severity: HARM      AHFS: 40",
                          "(Total number of incidents = 3)"}));

    const ChartModel g1 = PossibleCauseChart(fx.count(everything()), 1, 4, everything(), "H", false);
    // Answers 1 to 11 in order, the last being the group's "other" answer, AQ11.
    QCOMPARE(g1.barCount(), 11);
    QCOMPARE(g1.legendLines.first(), QString("  1:age"));
    QCOMPARE(g1.legendLines.at(3), QString("  4:VS"));
    QCOMPARE(g1.legendLines.at(10), QString("11:other"));
    QCOMPARE(DrillDownAnswerLabel(61),
             QString("independent checks to high alert drugs/high risk patient population drugs"));
    QCOMPARE(GroupAnswers(10), (QList<int>{60, 61, 62}));
}

void TestAnalyzerStatistics::otherCauses()
{
    Fixture &fx = *m_fx;
    const IssueCounts all = fx.count(everything());
    QVERIFY(OtherCausesCounted(all, 1));  // AQ11 checked once
    QVERIFY(OtherCausesCounted(all, 2));  // AQ16
    QVERIFY(!OtherCausesCounted(all, 3)); // AQ23 never checked
    QVERIFY(OtherCausesCounted(all, 10)); // AQ62

    // The same rows as the counts, in table order; the outcome-only
    // analysis is left out with its text.
    const QStringList texts = OtherCauseTexts(fx.t.db, everything(), 1);
    // One entry for each of the four counted analyses, empty ones included. "wrong chart" is
    // listed although its analysis has only answers 1 and 2, so the text does not depend on AQ11
    // being checked.
    QCOMPARE(texts, (QStringList{"wrong chart", "", "patient moved", ""}));

    // The criteria are ready-made display texts. The AHFS field is left unset on purpose of the
    // check below, which expects "All" to be printed for it.
    OtherCausesCriteria cr;
    cr.hospitalName = "General Hospital";
    cr.caption = GroupName(1);
    cr.subGroup = "All issues";
    cr.severity = "All";
    cr.fromDate = "01-Jan-2000";
    cr.toDate = "01-Jan-2030";
    cr.group = 1;
    // The print time is passed in, which keeps the date and time expected on the page the same on
    // every run.
    const ReportDocument doc = TrptOther(cr, QDateTime(QDate(2026, 3, 5), QTime(9, 30))).Build(texts);
    QCOMPARE(doc.pageCount(), 1);
    const QStringList all2 = doc.texts();
    for (const char *t : {"Tolvane Root Cause Analysis: Other Causes", "Critical patient information missing",
                          "Search Criteria:", "From Date", "To Date:", "Sub-group of Errors:", "Severity:", "AHFS:",
                          "01-Jan-2000", "01-Jan-2030", "Page 1 of 1", "05-Mar-2026 09:30"})
        QVERIFY2(all2.contains(QString::fromLatin1(t)), t);
    QCOMPARE(doc.itemsTagged("other").size(), 2); // empty texts print nothing
    QCOMPARE(doc.itemsTagged("ahfs").first()->text, QString("All"));
    QVERIFY2(OverlappingTexts(doc.pages.first()).isEmpty(), qPrintable(OverlappingTexts(doc.pages.first()).join(" ; ")));
}

void TestAnalyzerStatistics::defaultDates()
{
    // A fixture of its own, because the two inserts below would change the counts of the shared
    // one.
    Fixture fx;
    insert(fx.t.db, {"19990301", "HARM", {}, {1}, "", ""});
    insert(fx.t.db, {"20991231", "HARM", {}, {1}, "", ""});
    QDate from, to;
    AnalyzerDateRange(fx.t.db, from, to, QDate(2026, 5, 1));
    // The analysis of 1999 does not pull the start before 2000, and the one of 2099 does not push
    // the end past the day passed in as today.
    QCOMPARE(from, QDate(2000, 1, 1));
    QCOMPARE(to, QDate(2026, 5, 1));
}

void TestAnalyzerStatistics::emptyDatabase()
{
    TempDatabase t;
    QDate from, to;
    AnalyzerDateRange(t.db, from, to, QDate(2026, 5, 1));
    // With no analyses to take a date from, both ends fall on the day passed in.
    QCOMPARE(from, QDate(2026, 5, 1));
    QCOMPARE(to, QDate(2026, 5, 1));
    IssueFilter f;
    f.from = from;
    f.to = to;
    // An SQL SUM over no rows yields NULL, so the empty case has to come out as plain zeros for
    // the chart to be built from it.
    const IssueCounts c = CountIssues(t.db, f);
    QCOMPARE(c.rows, 0);
    const ChartModel m = IssueChart(c, f, "H", false);
    QCOMPARE(m.total(), 0);
    QCOMPARE(m.titleLines.last(), QString("(Total number of incidents = 0)"));
    // The severity was never set in this filter, and the title still reads "All".
    QCOMPARE(m.titleLines.at(3), QString("Severity: All      AHFS: All"));
}

QTEST_MAIN(TestAnalyzerStatistics)
#include "tst_analyzer_statistics.moc"
