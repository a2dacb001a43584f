/*
 * Counts incidents per month and outcome group, derives control limits from the counts, and lays
 * both out as chart lines. CountTrend reads grouped rows and hands them to CountTrendRows, which
 * spreads them over a gapless list of months; TrendChartModel then computes limits and marks for
 * the chosen series. The month list, the totals and the four groups have equal length, and one
 * index means the same month in each.
 */
#include "statistics/core/TrendChart.h"

#include "data/Database.h"
#include "data/SqlDialect.h"
#include "data/sharedTables.h"

#include <QHash>
#include <cmath>

namespace tolvane {

// Indexed by TrendSeries. Outcome group g has its name and its colour at g + 1, because position 0
// belongs to the total.
const char *const kTrendSeriesNames[6] = {"Total", "No Error", "No Harm", "Harm", "Death", "All Outcome Groups"};

namespace {

// The lines' colours: the palette's, without white (invisible on the back
// wall) and yellow (too pale for a thin line).
const QColor kSeriesColors[5] = {QColor(0, 0, 128), QColor(0, 128, 0), QColor(0, 0, 255), QColor(128, 0, 0),
                                 QColor(0, 0, 0)};
const QColor kCentreColor(0, 128, 128);
const QColor kLimitColor(255, 0, 255);

QString monthName(int m) { return QString::fromLatin1(kMonthNames[qBound(1, m, 12) - 1]); }

QString limitText(double v) { return QString::number(v, 'f', 2); }

} // namespace

int OutcomeGroupIndex(const QString &outcome)
{
    // Blanks around the letter are ignored, so "E " is group 2. Case matters: "e" falls through to
    // -1, as do empty and longer texts.
    const QString l = outcome.trimmed();
    if (l.size() != 1)
        return -1;
    switch (l.at(0).unicode()) {
    case 'A':
        return 0;
    case 'B':
    case 'C':
    case 'D':
        return 1;
    case 'E':
    case 'F':
    case 'G':
    case 'H':
        return 2;
    case 'I':
        return 3;
    default:
        return -1;
    }
}

QVector<int> PeriodMonths(const StatsPeriod &p)
{
    QVector<int> months;
    // A month outside 1-12 would put values into the list that are no calendar month, so such a
    // period gives no months.
    if (p.fromMonth < 1 || p.fromMonth > 12 || p.toMonth < 1 || p.toMonth > 12)
        return months;
    int year = p.fromYear, month = p.fromMonth;
    // The yyyyMM values compare in calendar order, so a plain comparison ends the loop. From
    // 11/2023 to 2/2024 it gives 202311, 202312, 202401 and 202402.
    while (year * 100 + month <= p.toValue()) {
        months << year * 100 + month;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return months;
}

StatsPeriod DefaultTrendPeriod(const QDate &today)
{
    // Going back 23 months makes 24 with the current one: March 2024 starts at April 2022. Qt
    // shortens the day where needed, so the 31st does not slip into another month.
    const QDate first = today.addMonths(-23);
    return StatsPeriod{first.month(), first.year(), today.month(), today.year()};
}

// Returns a reference into this object, so the counts must outlive its use.
const QVector<int> &TrendCounts::series(TrendSeries s) const
{
    switch (s) {
    case TrendSeries::NoError:
        return groups[0];
    case TrendSeries::NoHarm:
        return groups[1];
    case TrendSeries::Harm:
        return groups[2];
    case TrendSeries::Death:
        return groups[3];
    case TrendSeries::Total:
    case TrendSeries::AllGroups:
        break;
    }
    return total;
}

TrendCounts CountTrendRows(const StatsPeriod &p, const QVector<TrendRow> &rows)
{
    TrendCounts c;
    c.months = PeriodMonths(p);
    QHash<int, int> position;
    for (int i = 0; i < c.months.size(); ++i)
        position.insert(c.months.at(i), i);
    // Every month starts at 0 in all series, so months without rows are kept and count towards the
    // mean in CChartLimits.
    c.total.fill(0, c.months.size());
    for (auto &g : c.groups)
        g.fill(0, c.months.size());
    for (const TrendRow &r : rows) {
        const auto it = position.constFind(r.yyyymm);
        if (it == position.constEnd())
            continue;
        // Added, not assigned, because a month has one row for each distinct outcome. An outcome
        // outside the groups stops here, so the groups may sum to less than the total.
        c.total[*it] += r.count;
        const int g = OutcomeGroupIndex(r.outcome);
        if (g >= 0)
            c.groups[g][*it] += r.count;
    }
    return c;
}

TrendCounts CountTrend(Database &db, const StatsPeriod &p)
{
    // Led by the month, the statistics index holds the outcome too: the
    // counts come from it without reading an incident row.
    const QString source = sql::TableThroughIndex(db, QStringLiteral("Mederr"), QLatin1String(kMederrStatisticsIndex));
    // SQL puts NULL outcomes into a group of their own, so those incidents are still returned and
    // reach the total.
    Query q(db, QStringLiteral("SELECT yyyyMM, Outcome, count(*) FROM %1 WHERE yyyyMM BETWEEN :from AND :to "
                               "GROUP BY yyyyMM, Outcome")
                    .arg(source));
    q.bind(QStringLiteral(":from"), p.fromValue());
    q.bind(QStringLiteral(":to"), p.toValue());
    QVector<TrendRow> rows;
    while (q.next())
        rows << TrendRow{int(q.integer(0)), q.text(1), int(q.integer(2))};
    return CountTrendRows(p, rows);
}

ControlLimits CChartLimits(const QVector<int> &counts)
{
    ControlLimits l;
    // Avoids dividing by zero; without months all three limits stay 0.
    if (counts.isEmpty())
        return l;
    double sum = 0;
    for (int c : counts)
        sum += c;
    l.centre = sum / counts.size();
    // Counts of 12, 16 and 20 have the mean 16, so the spread is 12 and the limits are 28 and 4.
    // With a mean of 4 the spread is 6, and the lower limit is held at 0 instead of -2.
    const double spread = 3 * std::sqrt(l.centre);
    l.upper = l.centre + spread;
    l.lower = qMax(0.0, l.centre - spread);
    return l;
}

QVector<bool> BeyondLimits(const QVector<int> &counts, const ControlLimits &limits)
{
    QVector<bool> beyond;
    beyond.reserve(counts.size());
    // A count equal to a limit is not beyond it: with limits 4 and 28, the counts 3 and 29 are
    // marked, 4 and 28 are not.
    for (int c : counts)
        beyond << (c > limits.upper || (limits.lower > 0 && c < limits.lower));
    return beyond;
}

QString TrendPeriodText(const StatsPeriod &p)
{
    return QStringLiteral("From %1 %2 To %3 %4")
        .arg(monthName(p.fromMonth))
        .arg(p.fromYear)
        .arg(monthName(p.toMonth))
        .arg(p.toYear);
}

ChartModel TrendChartModel(const TrendCounts &counts, TrendSeries series, const QString &hospitalName,
                           bool blackAndWhite)
{
    ChartModel m;
    m.blackAndWhite = blackAndWhite;
    m.leftAxisTitle = QStringLiteral("Number of Incidents");
    m.hint = QStringLiteral("Right-Click for more options");
    m.legendBoxWidth = 24; // room for a piece of each line in the legend
    for (int ym : counts.months)
        m.labels << QStringLiteral("%1/%2").arg(ym % 100).arg(ym / 100);

    // Sums all incidents of the period whichever series is drawn, so the title's total can be
    // larger than the sum of the line shown.
    int total = 0;
    for (int c : counts.total)
        total += c;
    StatsPeriod p;
    // The period is recovered from the month list: 202311 splits into month 11 and year 2023.
    // Without months it stays at its defaults and is left out of the title.
    if (!counts.months.isEmpty())
        p = StatsPeriod{counts.months.first() % 100, counts.months.first() / 100, counts.months.last() % 100,
                        counts.months.last() / 100};

    auto countLine = [](const QVector<int> &values, const QColor &color) {
        ChartLine l;
        l.color = color;
        for (int v : values)
            l.values << v;
        return l;
    };
    // Repeats one value for each month so that the line spans the whole chart.
    auto flatLine = [&](double v, const QColor &color, LineStyle style) {
        ChartLine l;
        l.color = color;
        l.style = style;
        l.width = 1.5;
        l.dots = false;
        l.values.fill(v, counts.months.size());
        return l;
    };

    QString limitsLine;
    if (series == TrendSeries::AllGroups) {
        for (int g = 0; g < 4; ++g) {
            ChartLine l = countLine(counts.groups[g], kSeriesColors[g + 1]);
            // In black and white the four lines differ by their pattern.
            if (blackAndWhite)
                l.style = LineStyle(g);
            l.marked = BeyondLimits(counts.groups[g], CChartLimits(counts.groups[g]));
            m.lines << l;
            m.legendLines << QString::fromLatin1(kTrendSeriesNames[g + 1]);
        }
        limitsLine = QStringLiteral("Months beyond their group's c-chart limits are marked");
    } else {
        // AllGroups was handled above, so the series is 0 to 4 here and stays within the five line
        // colours.
        const QVector<int> &values = counts.series(series);
        const ControlLimits limits = CChartLimits(values);
        ChartLine l = countLine(values, kSeriesColors[int(series)]);
        l.marked = BeyondLimits(values, limits);
        // The legend texts below follow the order of these lines: counts, upper limit, centre,
        // lower limit. Change both together.
        m.lines << l << flatLine(limits.upper, kLimitColor, LineStyle::Dashed)
                << flatLine(limits.centre, kCentreColor, LineStyle::DashDot)
                << flatLine(limits.lower, kLimitColor, LineStyle::Dashed);
        m.legendLines << QString::fromLatin1(kTrendSeriesNames[int(series)])
                      << QStringLiteral("Upper control limit (%1)").arg(limitText(limits.upper))
                      << QStringLiteral("Centre line (%1)").arg(limitText(limits.centre))
                      << QStringLiteral("Lower control limit (%1)").arg(limitText(limits.lower));
        int beyond = 0;
        for (bool b : l.marked)
            beyond += b ? 1 : 0;
        limitsLine = QStringLiteral("c-chart: %1 month(s) beyond the control limits").arg(beyond);
    }
    m.titleLines << hospitalName << QStringLiteral("Number of Incidents per Month: ") +
                                        QString::fromLatin1(kTrendSeriesNames[int(series)])
                 << limitsLine
                 << QStringLiteral("(Total number of incidents = %1)  %2")
                        .arg(total)
                        .arg(counts.months.isEmpty() ? QString() : TrendPeriodText(p));
    return m;
}

} // namespace tolvane
