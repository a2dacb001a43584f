// The trend rules against hand-computed tables: the months of a period
// (across a year's end), the monthly counts in total and by harm group with
// empty months as 0, the c-chart's centre line and limits, the months beyond
// them, and the chart's lines, labels and titles. The counts read from a
// database must equal the table too.

#include "TestSupport.h"

#include "data/Database.h"
#include "statistics/core/TrendChart.h"

#include <QtTest>
#include <cmath>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Incidents from October 2006 to March 2007, as (yyyyMM, outcome): none in
// January 2007; one without an outcome and one with an unknown letter, which
// count in the total only; two outside the period of the tables.
const QVector<QPair<int, QString>> kIncidents = {
    {200609, "A"}, // before the period
    {200611, "A"}, {200611, "C"}, {200611, "C"}, {200611, "E"},
    {200612, "B"}, {200612, "I"}, {200612, ""},  {200612, "z"},
    {200702, "D"}, {200702, "H"}, {200702, "G"},
    {200703, "A"},
    {200704, "E"}, // after the period
};

const StatsPeriod kPeriod{11, 2006, 3, 2007}; // November 2006 to March 2007

// By hand, November to March:       Nov Dec Jan Feb Mar
const QVector<int> kTotal{4, 4, 0, 3, 1};
const QVector<int> kNoError{1, 0, 0, 0, 1};
const QVector<int> kNoHarm{2, 1, 0, 1, 0};
const QVector<int> kHarm{1, 0, 0, 2, 0};
const QVector<int> kDeath{0, 1, 0, 0, 0};

void checkTable(const TrendCounts &c)
{
    QCOMPARE(c.months, (QVector<int>{200611, 200612, 200701, 200702, 200703}));
    QCOMPARE(c.total, kTotal);
    QCOMPARE(c.groups[0], kNoError);
    QCOMPARE(c.groups[1], kNoHarm);
    QCOMPARE(c.groups[2], kHarm);
    QCOMPARE(c.groups[3], kDeath);
}

} // namespace

class TestTrendCounts : public QObject {
    Q_OBJECT
private slots:
    void periodMonths_data();
    void periodMonths();
    void defaultPeriodIsTheLast24Months();
    void countsFromRows();
    void countsFromTheDatabase();
    void controlLimits_data();
    void controlLimits();
    void outcomeGroups();
    void chartOfOneSeries();
    void chartOfAllGroups();
};

void TestTrendCounts::periodMonths_data()
{
    QTest::addColumn<StatsPeriod>("period");
    QTest::addColumn<QVector<int>>("months");
    QTest::newRow("within a year") << StatsPeriod{3, 2007, 5, 2007} << QVector<int>{200703, 200704, 200705};
    QTest::newRow("across a year's end") << StatsPeriod{11, 2006, 2, 2007}
                                         << QVector<int>{200611, 200612, 200701, 200702};
    QTest::newRow("one month") << StatsPeriod{12, 2007, 12, 2007} << QVector<int>{200712};
    QTest::newRow("end before start") << StatsPeriod{5, 2007, 4, 2007} << QVector<int>{};
    QTest::newRow("a month out of range") << StatsPeriod{13, 2007, 4, 2008} << QVector<int>{};
}

void TestTrendCounts::periodMonths()
{
    QFETCH(StatsPeriod, period);
    QFETCH(QVector<int>, months);
    QCOMPARE(PeriodMonths(period), months);
}

void TestTrendCounts::defaultPeriodIsTheLast24Months()
{
    const StatsPeriod p = DefaultTrendPeriod(QDate(2026, 12, 18));
    QCOMPARE(p, (StatsPeriod{1, 2025, 12, 2026}));
    const StatsPeriod q = DefaultTrendPeriod(QDate(2026, 3, 31));
    QCOMPARE(q, (StatsPeriod{4, 2024, 3, 2026}));
    QCOMPARE(PeriodMonths(q).size(), 24);
}

void TestTrendCounts::countsFromRows()
{
    QVector<TrendRow> rows;
    for (const auto &[ym, outcome] : kIncidents)
        rows << TrendRow{ym, outcome, 1};
    checkTable(CountTrendRows(kPeriod, rows));
    // Grouped rows add up the same.
    const TrendCounts grouped = CountTrendRows(kPeriod, {{200611, "C", 2}, {200611, "A", 1}, {200611, "E", 1}});
    QCOMPARE(grouped.total.first(), 4);
    QCOMPARE(grouped.groups[1].first(), 2);
}

void TestTrendCounts::countsFromTheDatabase()
{
    TempDatabase t;
    int no = 1;
    for (const auto &[ym, outcome] : kIncidents) {
        Query q(t.db, "INSERT INTO Mederr (IncidenceNo, HospitalNo, EventDate, yyyyMM, Outcome, Incomplete) "
                      "VALUES (:no, 0, :date, :ym, :outcome, 0)");
        q.bind(":no", no++);
        q.bind(":date", QString("%1-%2-15").arg(ym / 100).arg(ym % 100, 2, 10, QChar('0')));
        q.bind(":ym", ym);
        q.bind(":outcome", outcome.isEmpty() ? QVariant() : QVariant(outcome));
        q.exec();
    }
    checkTable(CountTrend(t.db, kPeriod));
    // A period without incidents: every month 0.
    const TrendCounts none = CountTrend(t.db, StatsPeriod{1, 2010, 6, 2010});
    QCOMPARE(none.total, QVector<int>(6, 0));
}

void TestTrendCounts::controlLimits_data()
{
    QTest::addColumn<QVector<int>>("counts");
    QTest::addColumn<double>("centre");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("lower");
    QTest::addColumn<QVector<bool>>("beyond");
    // c = 12/5 = 2.4; 3 * sqrt(2.4) = 4.6476; the lower limit is cut at 0,
    // so the empty January lies not below it.
    QTest::newRow("total of the table") << kTotal << 2.4 << 7.04758 << 0.0 << QVector<bool>(5, false);
    // c = 15; 3 * sqrt(15) = 11.6190: 30 above, 3 below.
    QTest::newRow("a month above and one below") << QVector<int>{10, 12, 30, 3, 20, 15} << 15.0 << 26.61895
                                                 << 3.38105 << QVector<bool>{false, false, true, true, false, false};
    // c = 1/6; 3 * sqrt(1/6) = 1.2247: the one incident is no alarm.
    QTest::newRow("one incident in six months") << QVector<int>{0, 0, 1, 0, 0, 0} << 1.0 / 6 << 1.39141 << 0.0
                                                << QVector<bool>(6, false);
    // c = 25/12; 3 * sqrt(25/12) = 4.3301: a month of 8 is beyond.
    QTest::newRow("a burst after a quiet year")
        << QVector<int>{1, 2, 1, 3, 2, 1, 2, 1, 2, 1, 1, 8} << 25.0 / 12 << 6.41346 << 0.0
        << QVector<bool>{false, false, false, false, false, false, false, false, false, false, false, true};
    QTest::newRow("no incidents") << QVector<int>(4, 0) << 0.0 << 0.0 << 0.0 << QVector<bool>(4, false);
    QTest::newRow("no months") << QVector<int>{} << 0.0 << 0.0 << 0.0 << QVector<bool>{};
}

void TestTrendCounts::controlLimits()
{
    QFETCH(QVector<int>, counts);
    QFETCH(double, centre);
    QFETCH(double, upper);
    QFETCH(double, lower);
    QFETCH(QVector<bool>, beyond);
    const ControlLimits l = CChartLimits(counts);
    QVERIFY2(std::abs(l.centre - centre) < 1e-4, qPrintable(QString::number(l.centre)));
    QVERIFY2(std::abs(l.upper - upper) < 1e-4, qPrintable(QString::number(l.upper)));
    QVERIFY2(std::abs(l.lower - lower) < 1e-4, qPrintable(QString::number(l.lower)));
    QCOMPARE(BeyondLimits(counts, l), beyond);
}

void TestTrendCounts::outcomeGroups()
{
    const QString letters = "ABCDEFGHI";
    const int want[] = {0, 1, 1, 1, 2, 2, 2, 2, 3};
    for (int i = 0; i < letters.size(); ++i)
        QCOMPARE(OutcomeGroupIndex(letters.mid(i, 1)), want[i]);
    for (const QString s : {"", "a", "J", "AB", "-"})
        QCOMPARE(OutcomeGroupIndex(s), -1);
    QCOMPARE(OutcomeGroupIndex(" E "), 2);
}

void TestTrendCounts::chartOfOneSeries()
{
    QVector<TrendRow> rows;
    for (const auto &[ym, outcome] : kIncidents)
        rows << TrendRow{ym, outcome, 1};
    const TrendCounts c = CountTrendRows(kPeriod, rows);
    const ChartModel m = TrendChartModel(c, TrendSeries::NoHarm, "General Hospital", false);
    QVERIFY(m.isLineChart());
    QCOMPARE(m.labels, (QStringList{"11/2006", "12/2006", "1/2007", "2/2007", "3/2007"}));
    // The counts, then the upper limit, the centre line and the lower limit.
    QCOMPARE(m.lines.size(), 4);
    QCOMPARE(m.lines[0].values, (QVector<double>{2, 1, 0, 1, 0}));
    const ControlLimits l = CChartLimits(kNoHarm);
    QCOMPARE(m.lines[1].values, QVector<double>(5, l.upper));
    QCOMPARE(m.lines[2].values, QVector<double>(5, l.centre));
    QCOMPARE(m.lines[3].values, QVector<double>(5, l.lower));
    QCOMPARE(m.lines[0].style, LineStyle::Solid);
    QCOMPARE(m.lines[1].style, LineStyle::Dashed);
    QCOMPARE(m.lines[2].style, LineStyle::DashDot);
    QCOMPARE(m.lines[3].style, LineStyle::Dashed);
    QCOMPARE(m.legendLines, (QStringList{"No Harm", "Upper control limit (3.48)", "Centre line (0.80)",
                                         "Lower control limit (0.00)"}));
    QCOMPARE(m.titleLines,
             (QStringList{"General Hospital", "Number of Incidents per Month: No Harm",
                          "c-chart: 0 month(s) beyond the control limits",
                          "(Total number of incidents = 12)  From November 2006 To March 2007"}));
    // In black and white every line is black and the markers white.
    const ChartModel bw = TrendChartModel(c, TrendSeries::Total, "General Hospital", true);
    for (int i = 0; i < bw.lines.size(); ++i)
        QCOMPARE(bw.legendColor(i), QColor(Qt::black));
}

void TestTrendCounts::chartOfAllGroups()
{
    TrendCounts c = CountTrendRows(StatsPeriod{1, 2007, 12, 2007}, {});
    // Harm: one month far above its quiet year.
    c.groups[2] = {1, 2, 1, 3, 2, 1, 2, 1, 2, 1, 1, 8};
    const ChartModel m = TrendChartModel(c, TrendSeries::AllGroups, "General Hospital", false);
    QCOMPARE(m.lines.size(), 4);
    QCOMPARE(m.legendLines, (QStringList{"No Error", "No Harm", "Harm", "Death"}));
    QCOMPARE(m.lines[2].marked.count(true), 1);
    QVERIFY(m.lines[2].marked.last());
    QCOMPARE(m.lines[0].marked.count(true), 0);
    // Each line keeps its own colour, none of them white; in black and
    // white each its own pattern.
    const ChartModel bw = TrendChartModel(c, TrendSeries::AllGroups, "General Hospital", true);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(m.legendColor(i) != QColor(Qt::white));
        for (int j = 0; j < i; ++j) {
            QVERIFY(m.legendColor(i) != m.legendColor(j));
            QVERIFY(bw.lines[i].style != bw.lines[j].style);
        }
    }
}

QTEST_MAIN(TestTrendCounts)
#include "tst_trend_counts.moc"
