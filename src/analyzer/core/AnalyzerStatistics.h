#pragma once
// The rules behind the Analyzer's statistics: the filter over AQData (date
// entered, severity, AHFS code, sub-group of events, at least one possible
// cause checked), the one aggregate query whose per-answer sums the Issues
// chart and its drill-down both draw from, the two charts' texts, and the
// rows of the other-causes report.

#include "statistics/core/ChartModel.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tolvane {

class Database;

// The answers the counts cover, in the query's order: AQ1-AQ62, AQ69, AQ70.
QList<int> CountedAnswers();
// The answers of a group in drill-down order: its range, then (group 2)
// AQ69 and AQ70.
QList<int> GroupAnswers(int group);
// Group names without accelerators.
QString GroupName(int group);
// Drill-down legend labels: the Analyzer's captions with a few shorter ones.
QString DrillDownAnswerLabel(int answer);
// The "Sub-Group of Events :" list (13 items, "All issues" first).
QStringList SubGroupChoices();
// The AQData column item k (1-12) of that list selects.
QString SubGroupColumn(int item);

struct IssueFilter {
    QDate from, to;
    QString severity;   // "All" or a harm group
    QString ahfs;       // starts-with text; blank for any
    int subGroup = 0;   // item of the sub-group list, 0 = "All issues"
    QString subGroupText() const;
    QString severityText() const { return severity.isEmpty() ? QStringLiteral("All") : severity; }
};

// The default dates: the smallest and largest DateEntered (from no earlier
// than 1 January 2000, to no later than today); today for both without rows.
void AnalyzerDateRange(Database &db, QDate &from, QDate &to, const QDate &today = QDate::currentDate());

struct SqlFilter {
    QString sql;
    QVariantMap params;
};
SqlFilter IssueCondition(const IssueFilter &f);

struct IssueCounts {
    int rows = 0;
    QHash<int, int> answerSums; // by AQ number
    int groupSum(int group) const;
    int answerSum(int answer) const { return answerSums.value(answer); }
};
// The one aggregate statement of the counts (row count, then how many rows
// checked each of AQ1-AQ62, AQ69, AQ70, through the counting aggregate), with its
// bound values. It reads AQData through the
// analyzer statistics index (see CreateProgramIndexesScript) when the
// database has it: the engine's planner would otherwise take the narrower
// DateEntered index and fetch every analysis row.
SqlFilter IssueCountStatement(Database &db, const IssueFilter &f);
IssueCounts CountIssues(Database &db, const IssueFilter &f);

// The Issues chart's caption ("Number of Incidents vs Possible Causes for:
// " + sub-group) and its chart.
QString IssueCaption(const IssueFilter &f);
ChartModel IssueChart(const IssueCounts &c, const IssueFilter &f, const QString &hospitalName, bool blackAndWhite);
// The drill-down of a group (1-10) with the clicked bar's value as total.
ChartModel PossibleCauseChart(const IssueCounts &c, int group, int clickedValue, const IssueFilter &f,
                              const QString &hospitalName, bool blackAndWhite);
// "Print Other Causes..." is offered when the group's "other" answer was
// counted.
bool OtherCausesCounted(const IssueCounts &c, int group);

// The date and the severity/AHFS title lines both charts print.
QString IssueDateLine(const IssueFilter &f);
QString IssueSeverityLine(const IssueFilter &f);

// The "other" texts of a group over the rows the counts cover, in table
// order (empty texts included: they print nothing).
QStringList OtherCauseTexts(Database &db, const IssueFilter &f, int group);

} // namespace tolvane
