#pragma once
// The rules of the "Incident Statistics" window: its year lists and default
// period, the period corrections, the filter condition shared by the five
// charts, and the counting of each chart with its headings, legend, total
// and period text. Every value reaches SQL as a bound parameter.

#include "statistics/core/ChartModel.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tolvane {

class Database;

enum class StatTab { OneYear = 0, Types, Outcome, Stages, NursingUnit };
enum class StatView { OutcomeCategory = 0, SeverityCode };

extern const char *const kStatTabCaptions[5];
extern const char *const kMonthNames[12];
extern const char *const kStageNames[6];
extern const char *const kNursingUnitTypes[15];
extern const char *const kStatViewNames[2];

struct StatsPeriod {
    int fromMonth = 1, fromYear = 0;
    int toMonth = 1, toYear = 0;
    int fromValue() const { return fromYear * 100 + fromMonth; }
    int toValue() const { return toYear * 100 + toMonth; }
    bool operator==(const StatsPeriod &) const = default;
};

// The years of the "From Year :" and "To Year :" lists, from the first to the
// last incident's year (first no earlier than 2000, last no later than
// today; with no incidents the current year only), and the default period.
struct StatsYears {
    QList<int> years;
    StatsPeriod period;
};
StatsYears StatisticsYears(const QDate &firstEvent, const QDate &lastEvent, const QDate &today);
StatsYears StatisticsYears(Database &db, const QDate &today = QDate::currentDate());

// A to-year before the from-year becomes the from-year; within one year a
// to-month before the from-month becomes the from-month.
StatsPeriod CorrectPeriod(StatsPeriod p);
// The last yyyyMM of the twelve months starting at the from-month.
int TwelveMonthsEnd(int fromYear, int fromMonth);

struct StatsFilter {
    StatTab tab = StatTab::OneYear;
    StatsPeriod period;
    bool showAllDates = false; // never on the first tab
    QString typeCode;          // empty for "All"; used on the first tab only
    StatView view = StatView::OutcomeCategory;
};

struct SqlCondition {
    QString sql; // empty: no condition
    QVariantMap params;
};
SqlCondition StatisticsCondition(const StatsFilter &f);

// The one statement that reads a chart's figures, with its bound values:
// each counted incident's key (type, outcome or severity, unit type), which
// CountStatistics counts, or the months with their counts, or for the stages
// chart the count and the six sums. It reads Mederr through the statistics index (see
// CreateProgramIndexesScript) when the database has it, so that no incident
// row with its long texts is read.
struct SqlStatement {
    QString sql;
    QVariantMap params;
};
SqlStatement StatisticsStatement(Database &db, const StatsFilter &f);

// What one chart shows, counted from the database.
struct StatsResult {
    QStringList labels;
    QVector<int> values;
    QStringList legend;
    int total = 0;
    QString heading; // the second title line
};
StatsResult CountStatistics(Database &db, const StatsFilter &f);

// The whole chart: title lines (hospital, heading, type line on the first
// tab, total with period), axis title, legend with its box width, colours.
ChartModel StatisticsChart(const StatsResult &r, const StatsFilter &f, const QString &hospitalName,
                           bool blackAndWhite);
QString StatisticsPeriodText(const StatsFilter &f);
// The "Incident Type :" list: "All", then the thirty types; codes alike
// ("" for "All").
QStringList IncidentTypeChoices();
QStringList IncidentTypeCodes();

} // namespace tolvane
