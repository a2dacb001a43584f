/*
 * Lists incidents in a compact table, a line of columns for each one followed by up to three
 * product lines, and closes with the number of records. SummaryListQuery composes the SQL from the
 * options, the user's hospital and the active search. Build runs it, copies the result into rows
 * by column position and lays them out, using incidentBand for the entries and pageHeader for the
 * headings. The column list must therefore keep step with the positions in Build, and headings and
 * entries share one set of column measures.
 */
#include "reports/core/RSummary.h"
#include "data/SqlDialect.h"

#include "data/Database.h"
#include "data/sharedConst.h"

namespace tolvane {

const char *const TrptSummary::kPreviewTitle = "Tolvane Summary Report";
const char *const TrptSummary::kReportTitle = "Tolvane Search Summary Report";

// Entry i names the column at position 4 + i of the query, so the first eleven belong to Issue1 to
// Issue11 and the last to IssueA.
const char *const kSummaryIssueNames[12] = {"Non-formulary",   "Drug Sample",         "Chemotherapy", "Paediatric Drug",
                                            "Used in OR",      "Used in ER",          "Infusion Device",
                                            "Multidose Container", "Floor Stock",     "IV Solution",
                                            "Complementary Therapy", "Confusing Drug Name/Label/Packaging"};

namespace {

// Build reads by position, counted from 0: the issues start at 4, the stages at 16, the generic
// names at 21, the manufacturers at 27, the AHFS codes at 30, and TypeOfError is 34. Inserting or
// removing a name shifts all that follow, including past the ones Build does not read.
const char *const kColumns =
    "IncidenceNo, EventDate, Outcome, Action, Issue1, Issue2, Issue3, Issue4, Issue5, Issue6, Issue7, Issue8, "
    "Issue9, Issue10, Issue11, IssueA, Stage1, Stage2, Stage3, Stage4, Stage5, GenericName1, GenericName2, "
    "GenericName3, ProductName1, ProductName2, ProductName3, Manufacturer1, Manufacturer2, Manufacturer3, AHFS1, "
    "AHFS2, AHFS3, HospitalNo, TypeOfError";

// Column positions (millimetres) of the first line of an entry. Each column
// is wider than its bold heading and its widest one-line value ("dd-mmm-yyyy",
// "NO ERROR", "Confusing Drug Name/Label/Packaging") by at least a
// millimetre, so that neighbouring texts never run into each other.
struct Col {
    // Left edge and width.
    qreal x, w;
};
// Each column begins where the one before it ends, for example 41 + 32 = 73 for the outcome. The
// last ends at 203.2 mm, so widening one means moving those to its right and checking that the
// page still holds them.
const Col kNo{0, 20}, kDate{20, 21}, kType{41, 32}, kOutcome{73, 15}, kSeverity{88, 15}, kAction{103, 33},
    kIssues{136, 52}, kStages{188, 15.2};
// Product lines.
const Col kProduct{14, 19}, kGeneric{33, 51}, kMaker{84, 36}, kAhfs{120, 83};

} // namespace

// One incident, already reduced to what is printed: issues as names, stages as numbers in text
// form.
struct TrptSummary::Row {
    int incidenceNo = 0;
    QDate eventDate;
    QString outcome, action, typeOfError;
    QStringList issues;
    QStringList stages;
    struct Product {
        QString generic, maker, ahfs;
    } products[3];
};

// Every condition is joined with AND, and the search stands in brackets so that an OR inside it
// cannot lift the hospital condition. The sort columns need not be among those selected.
ListQuery SummaryListQuery(const TdmVELM &dm, const SummaryOptions &options)
{
    const QString kOrder[4] = {QStringLiteral("IncidenceNo"), QStringLiteral("PatientNo"), QStringLiteral("Severity"),
                               sql::OrderIgnoringCase(QStringLiteral("NursingUnit"))};
    ListQuery q;
    q.sql = QStringLiteral("SELECT ") + QLatin1String(kColumns) + QStringLiteral(" FROM Mederr WHERE 1 = 1");
    if (!dm.IsSuperUser()) {
        q.sql += QStringLiteral(" AND HospitalNo = :rptHospital");
        q.params.insert(QStringLiteral(":rptHospital"), dm.CurrentHospitalNumber());
    }
    const SearchCondition &search = dm.ActiveSearch();
    if (!search.isEmpty()) {
        q.sql += QStringLiteral(" AND (") + search.sql + QLatin1Char(')');
        for (auto it = search.params.begin(); it != search.params.end(); ++it)
            q.params.insert(it.key(), it.value());
    }
    // An order outside 0 to 3 falls back to the incident number, which keeps the index inside
    // kOrder. Any direction other than 1 sorts ascending.
    const int order = options.orderBy >= 0 && options.orderBy <= 3 ? options.orderBy : 0;
    const QString dir = options.direction == 1 ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    q.sql += QStringLiteral(" ORDER BY ") + kOrder[order] + dir;
    // Equal keys keep number order, so a print is repeatable.
    if (order != SummaryOptions::ByIncidentNumber)
        q.sql += QStringLiteral(", IncidenceNo ASC");
    return q;
}

TrptSummary::TrptSummary(Database &db, const SummaryOptions &options, const QDate &printDate)
    : m_db(db), m_options(options), m_printDate(printDate)
{
    // A title of blanks becomes empty here, so the test in pageHeader leaves it out.
    m_options.title = m_options.title.trimmed();
}

ReportBand TrptSummary::pageHeader(const PageContext &ctx, qreal width) const
{
    ReportBand b(width);
    b.addImage(QRectF(0, 0, 20.0, 14.0), ReportLogo(), QStringLiteral("logo"));
    b.addText(24.0, 1.0, width - 72.0, QString::fromLatin1(kReportTitle), ReportFont(14, true), QStringLiteral("title"),
              Qt::AlignHCenter, false);
    if (!m_options.title.isEmpty())
        b.addText(24.0, 8.0, width - 72.0, m_options.title, ReportFont(11, true), QStringLiteral("userTitle"),
                  Qt::AlignHCenter, false);
    const QFont small = ReportFont(8.5);
    b.addText(width - 46.0, 1.5, 46.0, ReportDate(m_printDate), small, QStringLiteral("printDate"), Qt::AlignRight, false);
    if (ctx.pageCount > 0)
        b.addText(width - 46.0, 6.0, 46.0, PageNumberText(ctx), small, QStringLiteral("pageNumber"), Qt::AlignRight,
                  false);
    // The headings take their positions from the same constants as the entries, so a moved column
    // takes its heading along. They begin at 17 mm, below the 14 mm logo.
    const QFont head = ReportFont(8, true);
    const qreal y = 17.0;
    const struct {
        Col c;
        const char *text;
    } first[] = {{kNo, "Incident No."},   {kDate, "Incident Date"},        {kType, "Type of Incident"},
                 {kOutcome, "Outcome"},   {kSeverity, "Severity"},         {kAction, "Follow-up Action"},
                 {kIssues, "Issues"},     {kStages, "Stages"}};
    for (const auto &h : first)
        b.addText(h.c.x, y, h.c.w, QString::fromLatin1(h.text), head, QStringLiteral("heading"), Qt::AlignLeft, false);
    // The second row heads the product lines; the column with the "Product #" label has no
    // heading.
    const qreal y2 = y + TextMeasure::lineHeight(head);
    b.addText(kGeneric.x, y2, kGeneric.w, QStringLiteral("Generic Name"), head, QStringLiteral("heading"), Qt::AlignLeft, false);
    b.addText(kMaker.x, y2, kMaker.w, QStringLiteral("Manufacturer"), head, QStringLiteral("heading"), Qt::AlignLeft, false);
    b.addText(kAhfs.x, y2, kAhfs.w, QStringLiteral("AHFS Code and Description"), head, QStringLiteral("heading"),
              Qt::AlignLeft, false);
    const qreal bottom = y2 + TextMeasure::lineHeight(head) + 0.8;
    b.addLine(QPointF(0, bottom), QPointF(width, bottom), 0.5);
    b.setMinimumHeight(bottom + 1.5);
    return b;
}

// Draws the incident's columns from a common top line, then the product lines under the tallest of
// them, then a closing rule.
ReportBand TrptSummary::incidentBand(const Row &r, qreal width) const
{
    ReportBand b(width);
    const QFont f = ReportFont(8);
    const QFont bold = ReportFont(8, true);
    qreal bottom = 0;
    // Adds one text and remembers the lowest bottom reached. Three issues, for instance, take at
    // least three lines and push the products down accordingly.
    auto put = [&](const Col &c, qreal y, const QString &text, const QString &tag, const QFont &font) {
        bottom = qMax(bottom, y + b.addText(c.x, y, c.w, text, font, tag));
    };
    put(kNo, 0, QString::number(r.incidenceNo), QStringLiteral("IncidenceNo"), bold);
    put(kDate, 0, ReportDate(r.eventDate), QStringLiteral("EventDate"), f);
    put(kType, 0, TypeOfErrorDescription(r.typeOfError), QStringLiteral("TypeOfError"), f);
    put(kOutcome, 0, r.outcome, QStringLiteral("Outcome"), f);
    put(kSeverity, 0, OutcomeHarmGroup(r.outcome), QStringLiteral("Severity"), f);
    put(kAction, 0, r.action, QStringLiteral("Action"), f);
    if (!r.issues.isEmpty())
        put(kIssues, 0, r.issues.join(QLatin1Char('\n')), QStringLiteral("Issues"), f);
    if (!r.stages.isEmpty())
        put(kStages, 0, r.stages.join(QLatin1Char('\n')), QStringLiteral("Stages"), f);
    // Products start below the whole first line, because their columns run underneath its texts
    // and would otherwise overlap wrapped ones.
    qreal y = bottom + 0.8;
    for (int i = 0; i < 3; ++i) {
        const Row::Product &p = r.products[i];
        // The first product always prints; the others only with a generic
        // name, decided for each incident on its own.
        if (i > 0 && p.generic.trimmed().isEmpty())
            continue;
        // The columns of a product line share one top, and the tallest sets where the next line
        // starts. A skipped product takes no space, and the rest keep their numbers: without a
        // second generic name, #3 follows #1.
        qreal lineBottom = y;
        auto putP = [&](const Col &c, const QString &text, const QString &tag) {
            lineBottom = qMax(lineBottom, y + b.addText(c.x, y, c.w, text, f, tag));
        };
        putP(kProduct, QStringLiteral("Product #%1 :").arg(i + 1), QStringLiteral("productLabel"));
        putP(kGeneric, p.generic, QStringLiteral("GenericName"));
        putP(kMaker, p.maker, QStringLiteral("Manufacturer"));
        // A code without a description would end in the two separating blanks, which the trimming
        // below removes.
        const QString ahfs = p.ahfs.isEmpty() ? QString() : p.ahfs + QStringLiteral("  ") + AhfsClassDescription(p.ahfs);
        putP(kAhfs, ahfs.trimmed(), QStringLiteral("AHFS"));
        y = lineBottom;
    }
    b.addLine(QPointF(0, y + 0.8), QPointF(width, y + 0.8), 0.15, QColor(150, 150, 150));
    // Leaves 1.2 mm between the rule and the next entry.
    b.setMinimumHeight(y + 2.0);
    b.setGroup(QString::number(r.incidenceNo));
    return b;
}

// Reads all rows before laying anything out. A query without rows still gives the closing lines,
// with a count of 0.
ReportDocument TrptSummary::Build(const ListQuery &query)
{
    Query q(m_db, query.sql);
    for (auto it = query.params.begin(); it != query.params.end(); ++it)
        q.bind(it.key(), it.value());
    QVector<Row> rows;
    // NULL counts as not set, as does 0; any other number marks the issue.
    auto truthy = [&](int i) { return !q.isNull(i) && q.integer(i) != 0; };
    while (q.next()) {
        Row r;
        r.incidenceNo = int(q.integer(0));
        r.eventDate = q.value(1).toDate();
        r.outcome = q.text(2);
        r.action = q.text(3);
        for (int i = 0; i < 12; ++i)
            if (truthy(4 + i))
                r.issues << QString::fromLatin1(kSummaryIssueNames[i]);
        // Stages print as their numbers, not their names: the columns at 16 to 20 give "1" to "5".
        for (int i = 0; i < 5; ++i)
            if (!q.isNull(16 + i) && q.integer(16 + i) > 0)
                r.stages << QString::number(i + 1);
        for (int i = 0; i < 3; ++i) {
            r.products[i].generic = q.text(21 + i);
            r.products[i].maker = q.text(27 + i);
            r.products[i].ahfs = q.text(30 + i);
        }
        r.typeOfError = q.text(34);
        rows.push_back(std::move(r));
    }
    PageSetup setup;
    ReportLayout lay(setup);
    const qreal width = lay.bodyWidth();
    // The header function calls back into this object for title and date, and uses the width the
    // entries are laid out to.
    lay.setPageHeader([this, width](const PageContext &c) { return pageHeader(c, width); });
    for (const Row &r : rows)
        lay.addBand(incidentBand(r, width));
    // Must be set before the summary is composed, which prints it.
    m_count = rows.size();
    ReportBand summary(width);
    const QFont bold = ReportFont(9, true);
    summary.addText(0, 2.0, 40.0, QStringLiteral("Number of Records :"), bold, QStringLiteral("countLabel"), Qt::AlignLeft,
                    false);
    summary.addText(40.0, 2.0, 30.0, QString::number(m_count), bold, QStringLiteral("count"), Qt::AlignLeft, false);
    summary.addText(0, 8.0, width, QStringLiteral("-= End of Report =-"), bold, QStringLiteral("end"), Qt::AlignHCenter,
                    false);
    // The closing lines have to be handed over before build, which produces the document.
    lay.setSummary(summary);
    return lay.build();
}

} // namespace tolvane
