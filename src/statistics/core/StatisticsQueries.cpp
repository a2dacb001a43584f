/*
 * Turns a StatsFilter into one SQL statement, counts the rows it returns, and builds a chart from
 * the counts. StatisticsCondition writes the filter's WHERE text and values, StatisticsStatement
 * puts them into the full query, CountStatistics runs it, and StatisticsChart adds titles and
 * legend settings. Counting and drawing must be given the same filter: the titles' period and the
 * legend width come from the filter, the figures from the result. Periods are used as given, so
 * CorrectPeriod has to be applied beforehand. Nothing is kept between calls.
 */
#include "statistics/core/StatisticsQueries.h"
#include "data/SqlDialect.h"

#include "data/Database.h"
#include "data/UGlobal.h"
#include "data/sharedConst.h"
#include "data/sharedTables.h"

#include <QHash>

namespace tolvane {

// Listed in the order of StatTab. The doubled ampersand is Qt's way to show one in a caption,
// since a single one marks a shortcut letter.
const char *const kStatTabCaptions[5] = {"   Incidents in One Year   ", "   Types of Incidents   ",
                                         "Outcome Category && Severity Code", "   Stages Involved   ",
                                         "Nursing Unit Type"};
const char *const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
// The position ties a name to its column: entry 0 is the legend for the sum of Stage1, entry 5 for
// Stage6. Reordering would mislabel the bars.
const char *const kStageNames[6] = {"Precribing", "Order entry/transcription", "Dispensing/delivery",
                                    "Administration", "Monitoring", "N/A"};
// These texts are compared exactly with the stored NursingUnitType, so a changed spelling drops
// its incidents from the chart. The position gives the bar's number: "OR" is the tenth entry and
// bar 10.
const char *const kNursingUnitTypes[15] = {"Ambulatory", "Critical Care", "Emergency Medical Services", "ER",
                                           "Geriatrics", "Long Term Care", "Medical", "Medical/Surgical",
                                           "Obstetrics", "OR", "Pediatric", "Psychiatry", "Surgical",
                                           "Rehabilitation", "Other"};
const char *const kStatViewNames[2] = {"Outcome Category", "Severity Code"};

namespace {

const QString kVs = QStringLiteral("Number of Incidents vs ");

// The month is clamped before indexing: 0 gives January and 13 gives December, so the array is not
// read out of bounds.
QString monthName(int m) { return QString::fromLatin1(kMonthNames[qBound(1, m, 12) - 1]); }

// A number with one leading blank for 1-9, so the numbers of a legend align.
QString padded(int n) { return (n < 10 ? QStringLiteral(" ") : QString()) + QString::number(n); }

// The whole-number part of a type-of-error code: "12.4" and "12" give 12;
// anything unreadable gives 0.
int wholeTypeNumber(const QString &code)
{
    bool ok = false;
    const int n = code.section(QLatin1Char('.'), 0, 0).trimmed().toInt(&ok);
    // CountStatistics skips 0 along with the other numbers outside 1-14, so an unreadable code
    // gets no bar.
    return ok ? n : 0;
}

// A keyed chart's counts: each key text (empty for NULL) with the number of
// incidents that have it, in no particular order. Keys other than the month
// are counted here as they are read: the engine would sort every incident's
// key for a GROUP BY, which took about twice as long over 100,000 incidents.
QList<QPair<QString, int>> groupCounts(Database &db, const StatsFilter &f)
{
    const SqlStatement st = StatisticsStatement(db, f);
    Query q(db, st.sql);
    q.bindAll(st.params);
    QHash<QByteArray, int> byKey;
    while (q.next()) {
        const QByteArrayView v = q.utf8(0);
        // A grouped statement (the months) gives its count beside the key.
        const int n = q.columnCount() > 1 ? int(q.integer(1)) : 1;
        // Looked up without copying; copied once per distinct key.
        const auto it = byKey.find(QByteArray::fromRawData(v.data(), v.size()));
        // The array used for the lookup only points at the query's bytes and does not own them. A
        // stored key has to outlive the current row, hence the real copy on insert.
        if (it == byKey.end())
            byKey.insert(v.toByteArray(), n);
        else
            it.value() += n;
    }
    // Keys are distinct as bytes only: "A" and "A " come out as two rows. Callers that trim must
    // therefore add up rows, not assign them.
    QList<QPair<QString, int>> rows;
    rows.reserve(byKey.size());
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        rows << qMakePair(QString::fromUtf8(it.key()), it.value());
    return rows;
}

// Codes are trimmed so that a lookup by a plain number such as "3" succeeds. If a code occurs
// twice, the row read last wins; an unknown code later yields an empty description.
QHash<QString, QString> typeErrorDescriptions(Database &db)
{
    QHash<QString, QString> d;
    Query q(db, QStringLiteral("SELECT Code, Description FROM TypeError"));
    while (q.next())
        d.insert(q.text(0).trimmed(), q.text(1));
    return d;
}

} // namespace

StatsYears StatisticsYears(const QDate &firstEvent, const QDate &lastEvent, const QDate &today)
{
    StatsYears y;
    const int first = firstEvent.isValid() ? firstEvent.year() : today.year();
    // The last year is raised to the first if it would lie before it, so the list has at least one
    // year and the period below is always set.
    const int last = qMax(first, lastEvent.isValid() ? lastEvent.year() : today.year());
    for (int year = first; year <= last; ++year)
        y.years << year;
    // The months come from today, the years from the incidents. With years 2020 to 2022 and today
    // in May 2024, the period is 5/2021 to 5/2022. With a single year there is no earlier year to
    // start in, so it runs from January to today's month.
    if (y.years.size() == 1)
        y.period = {1, last, today.month(), last};
    else
        y.period = {today.month(), last - 1, today.month(), last};
    return y;
}

// Dates that are still invalid after the range is read fall back to today's year in the other
// overload.
StatsYears StatisticsYears(Database &db, const QDate &today)
{
    QDate first, last;
    EventDateRange(db, first, last);
    return StatisticsYears(first, last, today);
}

StatsPeriod CorrectPeriod(StatsPeriod p)
{
    // The year is corrected first because the month check applies only to equal years. For 11/2023
    // to 3/2021 the end becomes 3/2023, then 11/2023; in the other order it would stay at 3/2023,
    // before the start.
    if (p.toYear < p.fromYear)
        p.toYear = p.fromYear;
    if (p.toYear == p.fromYear && p.toMonth < p.fromMonth)
        p.toMonth = p.fromMonth;
    return p;
}

int TwelveMonthsEnd(int fromYear, int fromMonth)
{
    // A January start ends in December of the same year. The general formula would give month 0
    // here: 202400 for January 2023. For March 2023 it rightly gives 202402.
    if (fromMonth <= 1)
        return fromYear * 100 + 12;
    return (fromYear + 1) * 100 + fromMonth - 1;
}

SqlCondition StatisticsCondition(const StatsFilter &f)
{
    SqlCondition c;
    QStringList parts;
    // The first tab ignores both the period's end and showAllDates: its range is the twelve months
    // from the start. The type must equal the stored code in full, so "12" does not include
    // "12.4".
    if (f.tab == StatTab::OneYear) {
        parts << QStringLiteral("yyyyMM BETWEEN :fromYM AND :toYM");
        c.params.insert(QStringLiteral(":fromYM"), f.period.fromValue());
        c.params.insert(QStringLiteral(":toYM"), TwelveMonthsEnd(f.period.fromYear, f.period.fromMonth));
        if (!f.typeCode.isEmpty()) {
            parts << QStringLiteral("TypeOfError = :typeCode");
            c.params.insert(QStringLiteral(":typeCode"), f.typeCode);
        }
    } else if (!f.showAllDates) {
        parts << QStringLiteral("yyyyMM BETWEEN :fromYM AND :toYM");
        c.params.insert(QStringLiteral(":fromYM"), f.period.fromValue());
        c.params.insert(QStringLiteral(":toYM"), f.period.toValue());
    }
    // With all dates shown there are no parts, and the empty text tells StatisticsStatement to
    // leave out the WHERE clause.
    c.sql = parts.join(QStringLiteral(" AND "));
    return c;
}

SqlStatement StatisticsStatement(Database &db, const StatsFilter &f)
{
    // Stays empty for the stages chart, which is how the SELECT further down is chosen.
    QString key;
    switch (f.tab) {
    case StatTab::OneYear:
        key = QStringLiteral("yyyyMM");
        break;
    case StatTab::Types:
        key = QStringLiteral("TypeOfError");
        break;
    case StatTab::Outcome:
        key = f.view == StatView::OutcomeCategory ? QStringLiteral("Outcome") : QStringLiteral("Severity");
        break;
    case StatTab::Stages:
        break;
    case StatTab::NursingUnit:
        key = QStringLiteral("NursingUnitType");
        break;
    }
    const QString source = sql::TableThroughIndex(db, QStringLiteral("Mederr"), QLatin1String(kMederrStatisticsIndex));
    const SqlCondition c = StatisticsCondition(f);
    // The months are grouped by the engine: the index is led by the month,
    // so its rows come in groups already and nothing is sorted.
    const bool byMonth = f.tab == StatTab::OneYear;
    SqlStatement st;
    // CountStatistics reads these columns by position: 0 is the incident count, 1 to 6 are the
    // stage sums. Keep both sides in step.
    QStringList stageSums{QStringLiteral("count(*)")};
    for (int stage = 1; stage <= 6; ++stage)
        stageSums << sql::Total(QStringLiteral("Stage%1").arg(stage));
    // The three shapes return different rows: a single row of totals, one row per month with its
    // count, or one row per incident holding just its key. groupCounts tells the last two apart by
    // the number of columns.
    if (key.isEmpty())
        st.sql = QStringLiteral("SELECT ") + stageSums.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + source;
    else if (byMonth)
        st.sql = QStringLiteral("SELECT yyyyMM, count(*) FROM ") + source;
    else
        st.sql = QStringLiteral("SELECT %1 FROM %2").arg(key, source);
    if (!c.sql.isEmpty())
        st.sql += QStringLiteral(" WHERE ") + c.sql;
    if (byMonth)
        st.sql += QStringLiteral(" GROUP BY yyyyMM");
    st.params = c.params;
    return st;
}

// Labels, values and, where there is one, the legend are filled in the same order, so one index
// means one bar throughout. Values start at zero, which keeps a bar's place for categories without
// incidents.
StatsResult CountStatistics(Database &db, const StatsFilter &f)
{
    StatsResult r;
    switch (f.tab) {
    case StatTab::OneYear: {
        QHash<int, int> byMonth;
        for (const auto &[ym, n] : groupCounts(db, f))
            byMonth[ym.toInt()] += n;
        // Walks the calendar rather than the rows, so a month without incidents still appears,
        // with 0. A start of 11/2023 gives 11/2023, 12/2023, 1/2024 and so on to 10/2024.
        int year = f.period.fromYear, month = f.period.fromMonth;
        for (int i = 0; i < 12; ++i) {
            r.labels << QStringLiteral("%1/%2").arg(month).arg(year);
            r.values << byMonth.value(year * 100 + month);
            r.total += r.values.last();
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
        r.heading = kVs + QStringLiteral("Months for One Year");
        break;
    }
    case StatTab::Types: {
        r.values.fill(0, 14);
        for (const auto &[code, n] : groupCounts(db, f)) {
            if (code.trimmed().isEmpty())
                continue;
            const int t = wholeTypeNumber(code);
            // A code outside 1-14 gets no bar and stays out of the total.
            if (t < 1 || t > 14)
                continue;
            // Subtypes share the bar of their whole number: "12" and "12.4" both add to index 11.
            r.values[t - 1] += n;
            r.total += n;
        }
        // Only descriptions stored under a whole number are looked up; those of subtypes are not
        // shown.
        const auto desc = typeErrorDescriptions(db);
        for (int i = 1; i <= 14; ++i) {
            r.labels << QString::number(i);
            r.legend << padded(i) + QStringLiteral(": ") + desc.value(QString::number(i));
        }
        r.heading = kVs + QStringLiteral("Incident Types");
        break;
    }
    case StatTab::Outcome: {
        if (f.view == StatView::OutcomeCategory) {
            r.values.fill(0, 9);
            for (const auto &[letter, n] : groupCounts(db, f)) {
                // The total counts every incident of the period: those with
                // no outcome and those with a letter outside A-I (such as a
                // lower-case letter from old data) too, though they get no bar.
                r.total += n;
                const QString l = letter.trimmed();
                // "C" gives 2; a lower-case "a" gives 32 and fails the range check, as does the -1
                // for empty or longer texts.
                const int i = l.size() == 1 ? l.at(0).unicode() - 'A' : -1;
                if (i >= 0 && i <= 8)
                    r.values[i] += n;
            }
            for (int i = 0; i < 9; ++i) {
                const QString letter(QChar('A' + i));
                r.labels << letter;
                r.legend << letter + QStringLiteral(": ") + OutcomeDescription(letter);
            }
            r.heading = kVs + QStringLiteral("Outcome Categories,  By ") + QStringLiteral("Outcome Category");
        } else {
            r.values.fill(0, 4);
            // Severity texts must match a harm group exactly, without trimming. Unlike the outcome
            // view, the total is the sum of the bars, so incidents with no match are left out of
            // it.
            for (const auto &[sev, n] : groupCounts(db, f))
                for (int i = 0; i < 4; ++i)
                    if (sev == QLatin1String(kHarmGroups[i]))
                        r.values[i] += n;
            for (int i = 0; i < 4; ++i) {
                r.labels << QString::fromLatin1(kHarmGroups[i]);
                r.total += r.values[i];
            }
            r.heading = kVs + QStringLiteral("Severity Codes,  By ") + QStringLiteral("Severity Code");
        }
        break;
    }
    case StatTab::Stages: {
        const SqlStatement st = StatisticsStatement(db, f);
        Query q(db, st.sql);
        q.bindAll(st.params);
        r.values.fill(0, 6);
        // An aggregate without GROUP BY yields one row even when no incident matches. If no row
        // comes, the total and bars stay 0.
        if (q.next()) {
            r.total = int(q.integer(0));
            // Each stage has its own column, so one incident can count in several bars and their
            // sum may exceed the total.
            for (int i = 0; i < 6; ++i)
                r.values[i] = int(q.integer(i + 1));
        }
        for (int i = 0; i < 6; ++i) {
            r.labels << QString::number(i + 1);
            r.legend << QString::number(i + 1) + QStringLiteral(": ") + QString::fromLatin1(kStageNames[i]);
        }
        r.heading = kVs + QStringLiteral("Stages of Incident Involved [more than 100%]");
        break;
    }
    case StatTab::NursingUnit: {
        r.values.fill(0, 15);
        for (const auto &[unit, n] : groupCounts(db, f))
            for (int i = 0; i < 15; ++i)
                if (unit == QLatin1String(kNursingUnitTypes[i])) {
                    // The fifteen names differ, so an incident matches at most one and is added to
                    // the total once. A unit type not in the list gets no bar and is not in the
                    // total.
                    r.values[i] += n;
                    r.total += n;
                }
        for (int i = 0; i < 15; ++i) {
            r.labels << QString::number(i + 1);
            r.legend << padded(i + 1) + QStringLiteral(": ") + QString::fromLatin1(kNursingUnitTypes[i]);
        }
        r.heading = kVs + QStringLiteral("Nursing Unit Types");
        break;
    }
    }
    return r;
}

// The first tab names only the start, as its length is fixed, for example "Starting March 2023".
// An empty result means all dates, and StatisticsChart then adds nothing after the total.
QString StatisticsPeriodText(const StatsFilter &f)
{
    const StatsPeriod &p = f.period;
    if (f.tab == StatTab::OneYear)
        return QStringLiteral("Starting %1 %2").arg(monthName(p.fromMonth)).arg(p.fromYear);
    if (f.showAllDates)
        return QString();
    return QStringLiteral("From %1 %2 To %3 %4")
        .arg(monthName(p.fromMonth))
        .arg(p.fromYear)
        .arg(monthName(p.toMonth))
        .arg(p.toYear);
}

ChartModel StatisticsChart(const StatsResult &r, const StatsFilter &f, const QString &hospitalName,
                           bool blackAndWhite)
{
    ChartModel m;
    m.titleLines << hospitalName << r.heading;
    if (f.tab == StatTab::OneYear && !f.typeCode.isEmpty())
        m.titleLines << QStringLiteral("Type of Error: ") + TypeOfErrorDescription(f.typeCode);
    QString totalLine = QStringLiteral("(Total number of incidents = %1)").arg(r.total);
    const QString period = StatisticsPeriodText(f);
    if (!period.isEmpty())
        totalLine += QStringLiteral("  ") + period;
    m.titleLines << totalLine;
    m.labels = r.labels;
    m.values = r.values;
    m.legendLines = r.legend;
    m.leftAxisTitle = QStringLiteral("Number of Incidents");
    m.blackAndWhite = blackAndWhite;
    m.hint = QStringLiteral("Right-Click for more options");
    // Stays 0 for the months, which have no legend, and is dropped for every chart in black and
    // white.
    int box = 0;
    switch (f.tab) {
    case StatTab::Types:
    case StatTab::NursingUnit:
        box = 10;
        break;
    case StatTab::Outcome:
        box = 2;
        m.legendFontPixels = 9;
        break;
    case StatTab::Stages:
        box = 12;
        break;
    case StatTab::OneYear:
        break;
    }
    m.legendBoxWidth = blackAndWhite ? 0 : box;
    return m;
}

// Runs through the same table in the same order as IncidentTypeCodes, so a position in this list
// picks its code there. Change both together.
QStringList IncidentTypeChoices()
{
    QStringList l{QStringLiteral("All")};
    for (const CodedEntry &e : kTypesOfError)
        l << QString::fromUtf8(e.description);
    return l;
}

QStringList IncidentTypeCodes()
{
    // The empty code stands at the position of "All" and makes StatisticsCondition leave out the
    // type condition.
    QStringList l{QString()};
    for (const CodedEntry &e : kTypesOfError)
        l << QString::fromLatin1(e.code);
    return l;
}

} // namespace tolvane
