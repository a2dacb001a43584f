#pragma once
// The trend of the incidents over months: the count of each month of a
// period (every month, those without an incident too), in total and by the
// outcome's harm group, and the limits of a c-chart over those counts: the
// centre line is the mean monthly count c, the upper limit c + 3 * sqrt(c),
// the lower limit c - 3 * sqrt(c) or 0 when that is negative. A month whose
// count lies above the upper or below the lower limit is marked.
//
// The counts cover every incident of the database, whatever its hospital,
// as the other statistics charts do; an incident without an outcome counts
// in the total only.

#include "statistics/core/ChartModel.h"
#include "statistics/core/StatisticsQueries.h"

#include <QDate>
#include <QVector>

namespace tolvane {

class Database;

// What the chart draws: the total, one harm group, or the four groups.
enum class TrendSeries { Total = 0, NoError, NoHarm, Harm, Death, AllGroups };
extern const char *const kTrendSeriesNames[6]; // "Total", "No Error", ..., "All Outcome Groups"

// The harm group of an outcome letter: 0 no error (A), 1 no harm (B-D),
// 2 harm (E-H), 3 death (I); -1 for anything else.
int OutcomeGroupIndex(const QString &outcome);

// The months of a period, first to last, as year * 100 + month. An empty
// list when the period ends before it starts.
QVector<int> PeriodMonths(const StatsPeriod &p);
// The last 24 months up to and including today's month.
StatsPeriod DefaultTrendPeriod(const QDate &today);

struct TrendCounts {
    QVector<int> months;         // yyyyMM, one per month of the period
    QVector<int> total;          // incidents per month
    QVector<int> groups[4];      // per harm group, per month
    const QVector<int> &series(TrendSeries s) const; // Total for AllGroups
};

// The monthly counts of the period from the database (one grouped
// statement through the statistics index; the period is bound).
TrendCounts CountTrend(Database &db, const StatsPeriod &p);
// The same counts from (yyyyMM, outcome, count) rows already read; rows
// outside the period are left out.
struct TrendRow {
    int yyyymm;
    QString outcome;
    int count;
};
TrendCounts CountTrendRows(const StatsPeriod &p, const QVector<TrendRow> &rows);

struct ControlLimits {
    double centre = 0;
    double upper = 0;
    double lower = 0;
};
ControlLimits CChartLimits(const QVector<int> &counts);
// For each count whether it lies beyond a limit (above the upper, or below
// a lower limit greater than 0).
QVector<bool> BeyondLimits(const QVector<int> &counts, const ControlLimits &limits);

// The chart: title lines (hospital, heading, series and limits, period),
// the months as labels ("3/2007"), the counts as lines, and for a single
// series the centre line (dash and dot) and the two limits (dashed). With the
// four groups, each group's months beyond its own limits are marked, its
// limits not drawn; in black and white the groups' lines differ by pattern.
ChartModel TrendChartModel(const TrendCounts &counts, TrendSeries series, const QString &hospitalName,
                           bool blackAndWhite);
QString TrendPeriodText(const StatsPeriod &p);

} // namespace tolvane
