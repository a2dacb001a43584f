/*
 * Counts how often each possible cause was checked in the AQData rows matching a filter, and turns
 * the counts into chart data and heading lines. IssueCondition builds the WHERE clause with its
 * parameters for both the counting statement and the list of "other" texts, so the two cover the
 * same rows. CountIssues fetches the figures for all causes at once; the overview chart adds them
 * up by group, and the chart of a single group draws on the same counts without another query.
 */
#include "analyzer/core/AnalyzerStatistics.h"
#include "data/SqlDialect.h"

#include "analyzer/core/AnalyzerQuestions.h"
#include "data/CountFunctions.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/sharedConst.h"
#include "data/sharedTables.h"
#include "reports/core/ReportLayout.h"

namespace tolvane {

namespace {

// Group titles without accelerator marks, found by group number - 1, so the order must match
// AnalyzerGroups.
const char *const kGroupNames[10] = {"Critical patient information missing",
                                     "Critical drug information missing",
                                     "Miscommunication of drug order",
                                     "Drug name, label, packaging problem",
                                     "Drug storage or delivery problem",
                                     "Drug delivery device problem",
                                     "Environmental, staffing, or workflow problem",
                                     "Lack of staff education",
                                     "Patient education problem",
                                     "Lack of quality control or independent check systems"};

// 5 March 2024 becomes "20240305". With a fixed width and the year first, text order equals date
// order, which BETWEEN, min and max on DateEntered depend on.
QString dateKey(const QDate &d) { return d.toString(QStringLiteral("yyyyMMdd")); }

// "08%" for 08, with the LIKE wildcards of the typed text taken literally.
QString startsWithPattern(const QString &text)
{
    QString s = text;
    // Backslashes must be doubled first, or the ones added for % and _ would be doubled too. The
    // text 5_0% becomes 5\_0\%% with the final wildcard.
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    s.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    s.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return s + QLatin1Char('%');
}

void bindAll(Query &q, const QVariantMap &params)
{
    for (auto it = params.begin(); it != params.end(); ++it)
        q.bind(it.key(), it.value());
}

QDate decodeDateEntered(const QString &s)
{
    // Only the first eight characters are used. Shorter text gives an invalid date, and so do
    // non-digits in the month or day, which convert to 0.
    if (s.size() < 8)
        return QDate();
    return QDate(s.mid(0, 4).toInt(), s.mid(4, 2).toInt(), s.mid(6, 2).toInt());
}

} // namespace

// Gives 64 answers: 1 to 62, then 69 and 70, without the outcome actions. CountIssues matches the
// returned counts to this list by position, so the statement and the parsing must both use this
// order.
QList<int> CountedAnswers()
{
    QList<int> l;
    for (int i = 1; i <= 62; ++i)
        l << i;
    return l << 69 << 70;
}

// Extra answers come last here, unlike in the page order: group 2 gives 12 to 16, then 69 and 70.
QList<int> GroupAnswers(int group)
{
    const AnalyzerGroup &g = AnalyzerGroups().at(group - 1);
    QList<int> l;
    for (int i = g.first; i <= g.last; ++i)
        l << i;
    return l + g.extra;
}

// A number outside 1 to 10 is moved to the nearest end: 0 gives the first name, 12 the tenth.
QString GroupName(int group) { return QString::fromLatin1(kGroupNames[qBound(1, group, 10) - 1]); }

// Some chart labels differ from the questionnaire's captions; the others are taken from there. The
// label for 61 also avoids the line break in its caption.
QString DrillDownAnswerLabel(int answer)
{
    switch (answer) {
    case 4:
        return QStringLiteral("VS");
    case 15:
        return QStringLiteral("uncontrolled drug formularly");
    case 31:
        return QStringLiteral("dose missing or expired");
    case 58:
        return QStringLiteral("lack of investigation patient inquiries");
    case 61:
        return QStringLiteral("independent checks to high alert drugs/high risk patient population drugs");
    case 65:
        return QStringLiteral("Gave antidote");
    default:
        return AnalyzerAnswerCaption(answer);
    }
}

QStringList SubGroupChoices() { return IssueChoices(); }

QString SubGroupColumn(int item)
{
    // The empty name tells IssueCondition to add no issue condition.
    if (item < 1 || item > 12)
        return QString();
    // The confusing-name issue is IssueA, which every incident save copies
    // into the analysis; Issue12 there means "None of the above".
    return item == 12 ? QStringLiteral("IssueA") : QStringLiteral("Issue%1").arg(item);
}

QString IssueFilter::subGroupText() const
{
    const QStringList l = SubGroupChoices();
    // An index outside the list falls back to the first choice.
    return l.value(subGroup, l.first());
}

void AnalyzerDateRange(Database &db, QDate &from, QDate &to, const QDate &today)
{
    // Today stands for both ends when the table has no usable dates. An aggregate over an empty
    // table still returns one row, with nulls, hence the null test below.
    from = to = today;
    Query q(db, QStringLiteral("SELECT min(DateEntered), max(DateEntered) FROM AQData"));
    if (q.next() && !q.isNull(0)) {
        const QDate a = decodeDateEntered(q.text(0));
        const QDate b = decodeDateEntered(q.text(1));
        if (a.isValid())
            from = a;
        if (b.isValid())
            to = b;
    }
    // The range is kept between 1 January 2000 and today: a first entry of 19980310 makes the
    // range start at 20000101.
    if (from < QDate(2000, 1, 1))
        from = QDate(2000, 1, 1);
    if (to > today)
        to = today;
}

SqlFilter IssueCondition(const IssueFilter &f)
{
    SqlFilter c;
    QStringList parts;
    parts << QStringLiteral("DateEntered BETWEEN :fromDate AND :toDate");
    c.params.insert(QStringLiteral(":fromDate"), dateKey(f.from));
    c.params.insert(QStringLiteral(":toDate"), dateKey(f.to));
    // An empty severity and "All" both mean no restriction.
    if (!f.severity.isEmpty() && f.severity != QLatin1String("All")) {
        parts << QStringLiteral("Severity = :severity");
        c.params.insert(QStringLiteral(":severity"), f.severity);
    }
    const QString ahfs = f.ahfs.trimmed();
    if (!ahfs.isEmpty()) {
        // Ignoring case as the search dialog and the quick search do (full
        // Unicode case folding), the typed wildcards taken literally.
        const QString p = QStringLiteral(":ahfs");
        const QChar esc = QLatin1Char('\\');
        // The one bound pattern serves all three columns, and a match in any of them is enough.
        // The escape character must be the one startsWithPattern inserts.
        parts << QStringLiteral("(%1 OR %2 OR %3)")
                     .arg(sql::LikeIgnoringCase(QStringLiteral("AHFS1"), p, esc), sql::LikeIgnoringCase(QStringLiteral("AHFS2"), p, esc),
                          sql::LikeIgnoringCase(QStringLiteral("AHFS3"), p, esc));
        c.params.insert(QStringLiteral(":ahfs"), startsWithPattern(ahfs));
    }
    const QString issue = SubGroupColumn(f.subGroup);
    // The column name is written into the SQL text because a name cannot be bound; it comes from
    // SubGroupColumn and not from typed text.
    if (!issue.isEmpty())
        parts << issue + QStringLiteral(" = 1");
    // At least one possible cause checked. The engine stops at the first
    // checked answer of a row.
    QStringList answers;
    // A null answer does not satisfy <> 0, so rows with only null or 0 answers are left out, as
    // are rows with nothing but outcome actions.
    for (int a : CountedAnswers())
        answers << QStringLiteral("AQ%1 <> 0").arg(a);
    // The parentheses keep the OR list together; without them AND would bind tighter and the other
    // conditions would apply to the first answer only.
    parts << QStringLiteral("(%1)").arg(answers.join(QStringLiteral(" OR ")));
    c.sql = parts.join(QStringLiteral(" AND "));
    return c;
}

// Adds checked answers, not incidents: a row with two causes checked in the group counts twice, so
// the sum can exceed the number of rows.
int IssueCounts::groupSum(int group) const
{
    int s = 0;
    for (int a : GroupAnswers(group))
        s += answerSums.value(a);
    return s;
}

SqlFilter IssueCountStatement(Database &db, const IssueFilter &f)
{
    SqlFilter st = IssueCondition(f);
    QStringList columns;
    for (int a : CountedAnswers())
        columns << QStringLiteral("AQ%1").arg(a);
    const QString source = sql::TableThroughIndex(db, QStringLiteral("AQData"), QLatin1String(kAQDataStatisticsIndex));
    // The condition becomes part of the full statement, while its parameters stay in st for the
    // caller to bind.
    st.sql = QStringLiteral("SELECT count(*), %1 FROM %2 WHERE %3").arg(sql::CountNonZeroEach(columns), source, st.sql);
    return st;
}

IssueCounts CountIssues(Database &db, const IssueFilter &f)
{
    const SqlFilter st = IssueCountStatement(db, f);
    const QList<int> answers = CountedAnswers();
    Query q(db, st.sql);
    bindAll(q, st.params);
    IssueCounts r;
    if (q.next()) {
        r.rows = int(q.integer(0));
        // The second result column holds all the answer counts as one text, parsed into a list.
        const QList<qint64> counts = ParseCountsText(q.text(1), int(answers.size()));
        // With a different length the counts could no longer be matched to their answers, so this
        // stops instead of charting shifted figures.
        if (counts.size() != answers.size())
            throw AppError(QStringLiteral("The analyzer statistics could not be counted: unexpected answer counts \"%1\"")
                               .arg(q.text(1).left(80)));
        for (int i = 0; i < answers.size(); ++i)
            r.answerSums.insert(answers.at(i), int(counts.at(i)));
    }
    return r;
}

QString IssueCaption(const IssueFilter &f)
{
    return QStringLiteral("Number of Incidents") + QStringLiteral(" vs Possible Causes for: ") + f.subGroupText();
}

QString IssueDateLine(const IssueFilter &f)
{
    return QStringLiteral("Date Entered From: ") + ReportDate(f.from) + QStringLiteral("      To: ") + ReportDate(f.to);
}

QString IssueSeverityLine(const IssueFilter &f)
{
    // Trimmed as in IssueCondition, so text of blanks alone reads "All" here and restricts nothing
    // there.
    const QString ahfs = f.ahfs.trimmed();
    return QStringLiteral("Severity: ") + f.severityText() + QStringLiteral("      AHFS: ") +
           (ahfs.isEmpty() ? QStringLiteral("All") : ahfs);
}

ChartModel IssueChart(const IssueCounts &c, const IssueFilter &f, const QString &hospitalName, bool blackAndWhite)
{
    ChartModel m;
    m.titleLines << hospitalName << IssueCaption(f) << IssueDateLine(f) << IssueSeverityLine(f)
                 << QStringLiteral("(Total number of incidents = %1)").arg(c.rows);
    for (int g = 1; g <= 10; ++g) {
        m.labels << QString::number(g);
        m.values << c.groupSum(g);
        // One-digit numbers get two leading spaces to bring them nearer in line with 10.
        m.legendLines << (g < 10 ? QStringLiteral("  ") : QString()) + QString::number(g) + QStringLiteral(": ") +
                             GroupName(g);
    }
    m.bottomAxisTitle = QStringLiteral("Possible Causes (click on the bars for details)");
    m.leftAxisTitle = QStringLiteral("Number of Events");
    m.blackAndWhite = blackAndWhite;
    m.legendBoxWidth = blackAndWhite ? 0 : 12;
    m.hint = QStringLiteral("Click on the vertical bars to drill down on the details of each possible cause");
    return m;
}

ChartModel PossibleCauseChart(const IssueCounts &c, int group, int clickedValue, const IssueFilter &f,
                              const QString &hospitalName, bool blackAndWhite)
{
    ChartModel m;
    // The total shown is the clickedValue passed in, not c.rows as in the overview chart.
    m.titleLines << hospitalName << GroupName(group) << IssueDateLine(f) << IssueSeverityLine(f)
                 << QStringLiteral("(Total number of incidents = %1)").arg(clickedValue);
    const QList<int> answers = GroupAnswers(group);
    for (int i = 0; i < answers.size(); ++i) {
        // Bars are numbered by position, not by answer number: in group 2 bars 1 to 5 are answers
        // 12 to 16, and bars 6 and 7 are 69 and 70.
        const int bar = i + 1;
        m.labels << QString::number(bar);
        m.values << c.answerSum(answers.at(i));
        m.legendLines << (bar < 10 ? QStringLiteral("  ") : QString()) + QString::number(bar) + QLatin1Char(':') +
                             DrillDownAnswerLabel(answers.at(i));
    }
    m.leftAxisTitle = QStringLiteral("Number of Incidents");
    m.blackAndWhite = blackAndWhite;
    m.legendBoxWidth = blackAndWhite ? 0 : 12;
    m.hint = QStringLiteral("Right-Click for more options");
    return m;
}

bool OtherCausesCounted(const IssueCounts &c, int group)
{
    return c.answerSum(AnalyzerGroups().at(group - 1).otherAnswer()) > 0;
}

QStringList OtherCauseTexts(Database &db, const IssueFilter &f, int group)
{
    const SqlFilter c = IssueCondition(f);
    // The first arg call fills %1 with the group number, and the second fills the two markers
    // left.
    Query q(db, QStringLiteral("SELECT Other%1 FROM AQData WHERE %2 ORDER BY %3").arg(qBound(1, group, 10)).arg(c.sql, sql::InsertionOrder()));
    bindAll(q, c.params);
    QStringList l;
    while (q.next())
        l << (q.isNull(0) ? QString() : q.text(0));
    return l;
}

} // namespace tolvane
