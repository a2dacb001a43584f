// Counting rules of the incident statistics charts over a small database:
// the twelve-month window, type codes by their whole part, outcome and
// severity (every incident in the outcome total, only A-I in the bars),
// stages adding past the total, nursing unit types, the period
// rules, "Show all Dates", titles, the empty database, and the statements
// reading the statistics index instead of the incident rows.

#include "TestSupport.h"

#include "data/Database.h"
#include "data/sharedTables.h"
#include "statistics/core/StatisticsQueries.h"

#include <QScopeGuard>
#include <QtTest>
#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// One incident of the fixture, reduced to the columns the charts count. The severity and unit
// texts are stored as given, so a lower-case spelling reaches the database unchanged.
struct Row {
    int ym;
    QString type;
    QString outcome; // "-" for none
    QString severity;
    QString stages;  // six digits
    QString unit;
};

// Writes one complete incident. The caller supplies a different number for each row; the hospital
// number and the Incomplete flag are 0 throughout.
void insert(Database &db, int no, const Row &r)
{
    Query q(db, "INSERT INTO Mederr (IncidenceNo, HospitalNo, EventDate, yyyyMM, TypeOfError, Outcome, Severity, "
                "Stage1, Stage2, Stage3, Stage4, Stage5, Stage6, NursingUnitType, Incomplete) VALUES "
                "(:no, 0, :date, :ym, :type, :outcome, :sev, :s1, :s2, :s3, :s4, :s5, :s6, :unit, 0)");
    q.bind(":no", no);
    // Each incident falls on the 15th of its month, and the month is padded to two digits: 200702
    // gives "2007-02-15". EventDate and yyyyMM come from the same number, so they cannot disagree.
    q.bind(":date", QString("%1-%2-15").arg(r.ym / 100).arg(r.ym % 100, 2, 10, QChar('0')));
    q.bind(":ym", r.ym);
    q.bind(":type", r.type);
    // "-" is stored as NULL, whereas an empty string would be stored as text.
    q.bind(":outcome", r.outcome == "-" ? QVariant() : QVariant(r.outcome));
    q.bind(":sev", r.severity);
    // Digit i of the string becomes Stage i+1, so "110000" sets Stage1 and Stage2 to 1 and the
    // other four to 0. A string shorter than six digits would leave the remaining stages at 0.
    for (int i = 0; i < 6; ++i)
        q.bind(QString(":s%1").arg(i + 1), r.stages.mid(i, 1).toInt());
    q.bind(":unit", r.unit);
    q.exec();
}

// Incidents from February 2007 to March 2008.
struct Fixture {
    // Members are constructed before the constructor body runs, so the temporary database is
    // already open when the rows go in, although it is declared last.
    Fixture()
    {
        // The rows hold near misses on purpose: "7" beside "7.3", "harm" beside "HARM", "medical"
        // beside "Medical", and February 2007 and March 2008 just outside the twelve months from
        // March 2007. The expected numbers in the tests below are counted by hand from this table,
        // so adding or changing a row means recounting them.
        const QList<Row> rows = {
            {200702, "1", "A", "NO ERROR", "100000", "ER"},
            {200703, "12.4", "C", "NO HARM", "110000", "ER"},
            {200703, "7.3", "C", "NO HARM", "111000", "Medical"},
            {200705, "7", "-", "", "000100", "medical"},
            {200712, "", "E", "HARM", "000010", "OR"},
            {200712, "99", "Z", "harm", "000001", "Other"},
            {200802, "12", "I", "DEATH", "100001", "Other"},
            {200803, "1", "B", "NO HARM", "010000", "Rehabilitation"},
        };
        int no = 1;
        for (const Row &r : rows)
            insert(t.db, no++, r);
    }
    // Builds a filter from the arguments and runs the count. The defaults mean no type filter,
    // dates limited to the period, and the outcome view, so a test names just what it varies.
    StatsResult count(StatTab tab, StatsPeriod p, bool all = false, const QString &type = {},
                      StatView view = StatView::OutcomeCategory)
    {
        StatsFilter f;
        f.tab = tab;
        f.period = p;
        f.showAllDates = all;
        f.typeCode = type;
        f.view = view;
        return CountStatistics(t.db, f);
    }
    TempDatabase t;
};

// From month, from year, to month, to year. The span holds all eight fixture rows, so an incident
// absent from a total was left out by a counting rule and not by its date.
const StatsPeriod kAll2007_2008{1, 2007, 12, 2008};

} // namespace

// Tests the counting and the chart texts against one fixture that is built once and shared. Qt
// Test runs each _data slot before the test of the same name, which then reads one row at a time
// with QFETCH. Tests that need other contents open a temporary database of their own. The index
// test changes the shared database for a moment, so it has to put the index back before the next
// row or test runs.
class TestStatisticsCounts : public QObject {
    Q_OBJECT
    // The tests only read; they share one database.
    std::unique_ptr<Fixture> m_fx;
private slots:
    // Qt Test calls this once before the other slots, so m_fx is set by the time a test
    // dereferences it.
    void initTestCase() { m_fx = std::make_unique<Fixture>(); }
    void twelveMonthsEnd_data();
    void twelveMonthsEnd();
    void oneYearWindowFromMarch();
    void oneYearIncidentTypeFilter();
    void typesByWholePart();
    void outcomeAndSeverity();
    void outcomeTotalCountsEveryIncident_data();
    void outcomeTotalCountsEveryIncident();
    void stagesAddPastTotal();
    void nursingUnitTypesExactText();
    void showAllDatesCountsEverything();
    void periodCorrection_data();
    void periodCorrection();
    void defaultPeriod_data();
    void defaultPeriod();
    void titlesAndLegends();
    void emptyDatabase();
    void quotesInTypeAreBound();
    void chartsReadTheStatisticsIndex_data();
    void chartsReadTheStatisticsIndex();
};

// The window holds the starting month and the eleven after it. From March, 3 + 11 = 14, which is
// month 2 of the next year: 200802.
void TestStatisticsCounts::twelveMonthsEnd_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("end");
    QTest::newRow("January ends in December") << 2007 << 1 << 200712;
    QTest::newRow("March ends next February") << 2007 << 3 << 200802;
    QTest::newRow("December ends next November") << 2007 << 12 << 200811;
}

void TestStatisticsCounts::twelveMonthsEnd()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, end);
    QCOMPARE(TwelveMonthsEnd(year, month), end);
}

void TestStatisticsCounts::oneYearWindowFromMarch()
{
    Fixture &fx = *m_fx;
    // The to-controls are ignored on the first tab.
    const StatsResult r = fx.count(StatTab::OneYear, {3, 2007, 3, 2007});
    QCOMPARE(r.labels.size(), 12);
    QCOMPARE(r.labels.first(), QString("3/2007"));
    QCOMPARE(r.labels.last(), QString("2/2008"));
    // One value for each month from March 2007: two incidents in March, one in May, two in
    // December at index 9 and one in February 2008 at index 11. Months without incidents keep
    // their place as 0.
    QCOMPARE(r.values, (QVector<int>{2, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 1}));
    QCOMPARE(r.total, 6); // February 2007 and March 2008 lie outside
    QVERIFY(r.legend.isEmpty());
}

void TestStatisticsCounts::oneYearIncidentTypeFilter()
{
    Fixture &fx = *m_fx;
    const StatsResult r = fx.count(StatTab::OneYear, {3, 2007, 3, 2007}, false, "7.3");
    // The filter compares the full code. The incident of May 2007 with type "7" lies inside the
    // window too, yet "7.3" does not count it.
    QCOMPARE(r.total, 1);
    QCOMPARE(r.values.first(), 1);
    // The nursing-unit tab never filters by the first tab's type.
    QCOMPARE(fx.count(StatTab::NursingUnit, kAll2007_2008, false, "7.3").total, 7);
}

void TestStatisticsCounts::typesByWholePart()
{
    Fixture &fx = *m_fx;
    const StatsResult r = fx.count(StatTab::Types, kAll2007_2008);
    QCOMPARE(r.values.size(), 14);
    // The index is the type number less one, and the part after the point is dropped before
    // counting.
    QCOMPARE(r.values[0], 2);  // "1" twice
    QCOMPARE(r.values[6], 2);  // "7.3" and "7"
    QCOMPARE(r.values[11], 2); // "12.4" and "12"
    // The empty code and "99" get no bar and stay out of the total.
    QCOMPARE(r.total, 6);
    // One-digit numbers get a leading space, so they line up with the two-digit ones in the
    // legend.
    QCOMPARE(r.legend.first(), QString(" 1: Dose Omission"));
    QCOMPARE(r.legend.at(11), QString("12: Monitoring Problem"));
    QCOMPARE(r.legend.last(), QString("14: Other"));
}

void TestStatisticsCounts::outcomeAndSeverity()
{
    Fixture &fx = *m_fx;
    const StatsResult o = fx.count(StatTab::Outcome, kAll2007_2008);
    QCOMPARE(o.labels.first(), QString("A"));
    QCOMPARE(o.values, (QVector<int>{1, 1, 2, 0, 1, 0, 0, 0, 1}));
    // The incident without an outcome and the one with "Z" count in the
    // total, though neither has a bar.
    QCOMPARE(o.total, 8);
    QVERIFY(o.legend.first().startsWith("A: Circumstances or events"));

    const StatsResult s = fx.count(StatTab::Outcome, kAll2007_2008, false, {}, StatView::SeverityCode);
    QCOMPARE(s.labels, (QStringList{"NO ERROR", "NO HARM", "HARM", "DEATH"}));
    QCOMPARE(s.values, (QVector<int>{1, 3, 1, 1})); // "harm" is not "HARM"
    // The severity view totals differently from the outcome view: 1 + 3 + 1 + 1 = 6. The incidents
    // with an empty severity and with "harm" are left out of the total as well as of the bars.
    QCOMPARE(s.total, 6);
    QVERIFY(s.legend.isEmpty());
    QCOMPARE(s.heading, QString("Number of Incidents vs Severity Codes,  By Severity Code"));
}

void TestStatisticsCounts::outcomeTotalCountsEveryIncident_data()
{
    QTest::addColumn<QStringList>("outcomes"); // "-" for none
    QTest::addColumn<QVector<int>>("bars");
    QTest::addColumn<int>("total");
    QTest::newRow("A to I only") << QStringList{"A", "C", "I", "I"} << QVector<int>{1, 0, 1, 0, 0, 0, 0, 0, 2} << 4;
    QTest::newRow("no outcome") << QStringList{"-", "-", "B"} << QVector<int>{0, 1, 0, 0, 0, 0, 0, 0, 0} << 3;
    QTest::newRow("letter after I") << QStringList{"Z", "A"} << QVector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0} << 2;
    // Letters match by case: "c" and "i" add to the total but not to the bars for C and I, so
    // three incidents leave a single bar of 1.
    QTest::newRow("lower case from old data")
        << QStringList{"c", "C", "i"} << QVector<int>{0, 0, 1, 0, 0, 0, 0, 0, 0} << 3;
    // "@" and "J" are the characters directly before A and after I, so they test both ends of the
    // range.
    QTest::newRow("only letters outside A-I")
        << QStringList{"Z", "z", "J", "@"} << QVector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0} << 4;
}

// Every incident of the period counts in the outcome chart's total; only the
// letters A to I get bars.
void TestStatisticsCounts::outcomeTotalCountsEveryIncident()
{
    QFETCH(QStringList, outcomes);
    QFETCH(QVector<int>, bars);
    QFETCH(int, total);
    // A fresh database for each data row, so the listed outcomes are the only incidents counted.
    TempDatabase t;
    int no = 1;
    for (const QString &o : outcomes)
        insert(t.db, no++, {200705, "1", o, "", "000000", "ER"});
    StatsFilter f;
    f.tab = StatTab::Outcome;
    f.period = kAll2007_2008;
    const StatsResult r = CountStatistics(t.db, f);
    QCOMPARE(r.values, bars);
    QCOMPARE(r.total, total);
    const ChartModel m = StatisticsChart(r, f, "Hosp", false);
    // The title must show the same total as the count, including incidents without a bar. Only the
    // start is compared, because the period follows on the same line.
    QVERIFY(m.titleLines.last().startsWith(QString("(Total number of incidents = %1)").arg(total)));
}

void TestStatisticsCounts::stagesAddPastTotal()
{
    Fixture &fx = *m_fx;
    const StatsResult r = fx.count(StatTab::Stages, kAll2007_2008);
    QCOMPARE(r.total, 8);
    QCOMPARE(r.values, (QVector<int>{4, 3, 1, 1, 1, 2}));
    // An incident counts once in each stage it is marked with but once in the total, so the bars
    // sum to 4 + 3 + 1 + 1 + 1 + 2 = 12 for 8 incidents.
    int sum = 0;
    for (int v : r.values)
        sum += v;
    QVERIFY(sum > r.total);
    QCOMPARE(r.legend.first(), QString("1: Precribing"));
}

void TestStatisticsCounts::nursingUnitTypesExactText()
{
    Fixture &fx = *m_fx;
    const StatsResult r = fx.count(StatTab::NursingUnit, kAll2007_2008);
    // The index is the legend number less one, so ER is entry 4 of the legend.
    QCOMPARE(r.values[3], 2);  // ER
    QCOMPARE(r.values[6], 1);  // "Medical", not "medical"
    QCOMPARE(r.values[9], 1);  // OR
    QCOMPARE(r.values[13], 1); // Rehabilitation
    QCOMPARE(r.values[14], 2); // Other
    // 2 + 1 + 1 + 1 + 2 = 7: the incident with "medical" matches no unit type and drops out of the
    // total too.
    QCOMPARE(r.total, 7);
    QCOMPARE(r.legend.at(8), QString(" 9: Obstetrics"));
    QCOMPARE(r.legend.at(14), QString("15: Other"));
}

void TestStatisticsCounts::showAllDatesCountsEverything()
{
    Fixture &fx = *m_fx;
    const StatsPeriod narrow{3, 2007, 3, 2007};
    // March 2007 alone holds two incidents. This shows that the period does limit the chart before
    // the flag below lifts it.
    QCOMPARE(fx.count(StatTab::Stages, narrow).total, 2);
    StatsFilter f;
    f.tab = StatTab::Stages;
    f.period = narrow;
    f.showAllDates = true;
    QVERIFY(StatisticsCondition(f).sql.isEmpty());
    const StatsResult r = CountStatistics(fx.t.db, f);
    QCOMPARE(r.total, 8);
    const ChartModel m = StatisticsChart(r, f, "Hosp", false);
    // The whole line is compared, so this also checks that no "From ... To ..." text follows the
    // total when all dates are shown.
    QCOMPARE(m.titleLines.last(), QString("(Total number of incidents = 8)"));
    // The first tab never shows all dates.
    f.tab = StatTab::OneYear;
    QVERIFY(!StatisticsCondition(f).sql.isEmpty());
}

void TestStatisticsCounts::periodCorrection_data()
{
    QTest::addColumn<int>("fm");
    QTest::addColumn<int>("fy");
    QTest::addColumn<int>("tm");
    QTest::addColumn<int>("ty");
    QTest::addColumn<int>("wantTm");
    QTest::addColumn<int>("wantTy");
    // The to-year is raised to the from-year first, and the months are compared after that. August
    // 2006 becomes August 2007, which is no longer before May 2007, so the month stays.
    QTest::newRow("to-year before from-year") << 5 << 2007 << 8 << 2006 << 8 << 2007;
    // Raising the year gives February 2007, still before May 2007, so the month is raised as well
    // and the period shrinks to one month.
    QTest::newRow("to-year before, month then too") << 5 << 2007 << 2 << 2006 << 5 << 2007;
    QTest::newRow("same year, month before") << 6 << 2007 << 3 << 2007 << 6 << 2007;
    QTest::newRow("later year keeps earlier month") << 6 << 2007 << 3 << 2008 << 3 << 2008;
}

void TestStatisticsCounts::periodCorrection()
{
    QFETCH(int, fm);
    QFETCH(int, fy);
    QFETCH(int, tm);
    QFETCH(int, ty);
    QFETCH(int, wantTm);
    QFETCH(int, wantTy);
    const StatsPeriod p = CorrectPeriod({fm, fy, tm, ty});
    QCOMPARE(p.fromMonth, fm);
    QCOMPARE(p.fromYear, fy);
    QCOMPARE(p.toMonth, wantTm);
    QCOMPARE(p.toYear, wantTy);
}

void TestStatisticsCounts::defaultPeriod_data()
{
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QList<int>>("years");
    QTest::addColumn<int>("fromMonth");
    QTest::addColumn<int>("fromYear");
    QTest::addColumn<int>("toYear");
    // Today is 16 May 2009.
    QTest::newRow("one year: January to this month") << QDate(2008, 2, 1) << QDate(2008, 11, 3) << QList<int>{2008} << 1
                                                     << 2008 << 2008;
    // The years run from the first incident's year to the last one's, with 2007 filled in between.
    // The period ends in the last of them, not in today's year: May 2007 to May 2008.
    QTest::newRow("several: a year back from this month")
        << QDate(2006, 2, 1) << QDate(2008, 11, 3) << QList<int>{2006, 2007, 2008} << 5 << 2007 << 2008;
    QTest::newRow("no incidents") << QDate() << QDate() << QList<int>{2009} << 1 << 2009 << 2009;
}

void TestStatisticsCounts::defaultPeriod()
{
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QList<int>, years);
    QFETCH(int, fromMonth);
    QFETCH(int, fromYear);
    QFETCH(int, toYear);
    // Today is passed in, so the expected periods hold whenever the test runs.
    const StatsYears y = StatisticsYears(first, last, QDate(2009, 5, 16));
    QCOMPARE(y.years, years);
    QCOMPARE(y.period.fromMonth, fromMonth);
    QCOMPARE(y.period.fromYear, fromYear);
    // The end month is that of today in each data row, even where the end year is earlier than
    // today's.
    QCOMPARE(y.period.toMonth, 5);
    QCOMPARE(y.period.toYear, toYear);
}

void TestStatisticsCounts::titlesAndLegends()
{
    Fixture &fx = *m_fx;
    StatsFilter f;
    f.tab = StatTab::OneYear;
    f.period = {3, 2007, 3, 2007};
    f.typeCode = "7.3";
    ChartModel m = StatisticsChart(CountStatistics(fx.t.db, f), f, "General Hospital", false);
    QCOMPARE(m.titleLines,
             (QStringList{"General Hospital", "Number of Incidents vs Months for One Year",
                          "Type of Error: Incorrect Route of Administration - IV Given, Oral Intended",
                          "(Total number of incidents = 1)  Starting March 2007"}));
    QCOMPARE(m.leftAxisTitle, QString("Number of Incidents"));
    QCOMPARE(m.hint, QString("Right-Click for more options"));

    // The type code "7.3" stays set in the filter. The types chart must ignore it: the total is 6
    // and there is no "Type of Error" line, which leaves three title lines instead of four.
    f.tab = StatTab::Types;
    f.period = {2, 2007, 11, 2008};
    m = StatisticsChart(CountStatistics(fx.t.db, f), f, "General Hospital", false);
    QCOMPARE(m.titleLines.size(), 3);
    QCOMPARE(m.titleLines.last(), QString("(Total number of incidents = 6)  From February 2007 To November 2008"));
    QCOMPARE(m.legendBoxWidth, 10);
    QCOMPARE(m.barColor(3), QColor(Qt::white)); // the fourth palette colour is white
    QCOMPARE(m.barColor(0), QColor(0, 128, 0));

    // In black and white the bars have no colours to explain, so the legend's colour boxes shrink
    // to width 0 and all bars turn white.
    const ChartModel bw = StatisticsChart(CountStatistics(fx.t.db, f), f, "General Hospital", true);
    QCOMPARE(bw.legendBoxWidth, 0);
    for (int i = 0; i < bw.barCount(); ++i)
        QCOMPARE(bw.barColor(i), QColor(Qt::white));

    struct Box {
        StatTab tab;
        int width;
    };
    // The box width depends on the tab alone here; the filter's other fields keep their values
    // from above.
    for (const Box b : {Box{StatTab::Outcome, 2}, Box{StatTab::Stages, 12}, Box{StatTab::NursingUnit, 10}}) {
        f.tab = b.tab;
        QCOMPARE(StatisticsChart(CountStatistics(fx.t.db, f), f, "H", false).legendBoxWidth, b.width);
    }
}

void TestStatisticsCounts::emptyDatabase()
{
    TempDatabase t;
    // Read once and reused, so the expected year cannot differ from the one the period was built
    // with if midnight passes during the test.
    const QDate today = QDate::currentDate();
    const StatsYears y = StatisticsYears(t.db, today);
    QCOMPARE(y.years, QList<int>{today.year()});
    QCOMPARE(y.period.fromMonth, 1);
    // Walks through the five tabs by number. With no rows, each count must still return its bars
    // as 0.
    for (int tab = 0; tab < 5; ++tab) {
        StatsFilter f;
        f.tab = StatTab(tab);
        f.period = y.period;
        const StatsResult r = CountStatistics(t.db, f);
        QCOMPARE(r.total, 0);
        for (int v : r.values)
            QCOMPARE(v, 0);
        // The month labels come from the period and not from the rows, so the twelve months are
        // there even without incidents.
        if (f.tab == StatTab::OneYear) {
            QCOMPARE(r.values.size(), 12);
            QCOMPARE(r.labels.first(), QString("1/%1").arg(today.year()));
        }
    }
}

void TestStatisticsCounts::quotesInTypeAreBound()
{
    Fixture &fx = *m_fx;
    // The year from January 2007 holds incidents, so if the text became part of the SQL, its OR
    // would match rows. A total of 0 shows that it is compared as one plain value.
    const StatsResult r = fx.count(StatTab::OneYear, {1, 2007, 1, 2007}, false, "7' OR '1'='1");
    QCOMPARE(r.total, 0);
}

// Covers each tab with and without all dates, except the first, which ignores that flag. The enums
// travel as int and are cast back in the test.
void TestStatisticsCounts::chartsReadTheStatisticsIndex_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("allDates");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("view");
    const int outcome = int(StatView::OutcomeCategory), severity = int(StatView::SeverityCode);
    QTest::newRow("one year") << int(StatTab::OneYear) << false << "" << outcome;
    QTest::newRow("one year of one type") << int(StatTab::OneYear) << false << "7.3" << outcome;
    QTest::newRow("types") << int(StatTab::Types) << false << "" << outcome;
    QTest::newRow("types, all dates") << int(StatTab::Types) << true << "" << outcome;
    QTest::newRow("outcome") << int(StatTab::Outcome) << false << "" << outcome;
    QTest::newRow("outcome, all dates") << int(StatTab::Outcome) << true << "" << outcome;
    QTest::newRow("severity") << int(StatTab::Outcome) << false << "" << severity;
    QTest::newRow("severity, all dates") << int(StatTab::Outcome) << true << "" << severity;
    QTest::newRow("stages") << int(StatTab::Stages) << false << "" << outcome;
    QTest::newRow("stages, all dates") << int(StatTab::Stages) << true << "" << outcome;
    QTest::newRow("nursing units") << int(StatTab::NursingUnit) << false << "" << outcome;
    QTest::newRow("nursing units, all dates") << int(StatTab::NursingUnit) << true << "" << outcome;
}

// Each chart's statement reads the statistics index, never the incident
// rows; a database without the index (opened read-only before the upgrade
// that adds it) gives the same counts from the table.
void TestStatisticsCounts::chartsReadTheStatisticsIndex()
{
    SKIP_ON_SERVER("the embedded engine's plan");
    QFETCH(int, tab);
    QFETCH(bool, allDates);
    QFETCH(QString, type);
    QFETCH(int, view);
    Database &db = m_fx->t.db;
    StatsFilter f;
    f.tab = StatTab(tab);
    // The first tab gets the March window and the others the full span, so each data row has
    // incidents to count.
    f.period = f.tab == StatTab::OneYear ? StatsPeriod{3, 2007, 3, 2007} : kAll2007_2008;
    f.showAllDates = allDates;
    f.typeCode = type;
    f.view = StatView(view);

    const SqlStatement st = StatisticsStatement(db, f);
    // The plan is taken from the very statement and parameters the chart would run, so a change to
    // its columns or conditions that needs the incident rows shows up here.
    const QStringList plan = QueryPlan(db, st.sql, st.params);
    QVERIFY2(ReadsOnlyThrough(plan, "Mederr", "Mederr_indStatistics"), qPrintable(plan.join(" / ")));

    const StatsResult withIndex = CountStatistics(db, f);
    // Without this, two empty results would compare equal below and prove nothing.
    QVERIFY(withIndex.total > 0);
    // Set up before the index is dropped: a failing QVERIFY or QCOMPARE returns from the function
    // at once, and the guard still recreates the index. Later data rows use the same database and
    // would otherwise fail on their plan.
    auto restore = qScopeGuard([&] { db.execBatch(CreateProgramIndexesScript()); });
    db.execBatch("DROP INDEX Mederr_indStatistics");
    // The statement is built anew from the database's present state. An INDEXED BY clause naming a
    // dropped index would make the query fail, so it has to disappear along with the index.
    QVERIFY(!StatisticsStatement(db, f).sql.contains("INDEXED BY"));
    const StatsResult fromTable = CountStatistics(db, f);
    QCOMPARE(fromTable.values, withIndex.values);
    QCOMPARE(fromTable.total, withIndex.total);
}

// Runs with a QCoreApplication and needs no display. The chart models are checked as plain data,
// and QColor works without a GUI application.
QTEST_GUILESS_MAIN(TestStatisticsCounts)
#include "tst_statistics_counts.moc"
