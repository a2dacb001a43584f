/*
 * Turns stored incidents into a printable document in which each incident is one block made of up
 * to fifteen sections. The options, read from and written to the settings, decide which sections
 * print and how the list query sorts. The query functions only produce SQL and parameters. Build
 * runs such a query, while BuildForIncidents fetches incidents by number, and both load the
 * reporters first and then hand their rows to layout. There incidentBlock draws each row and
 * pageHeader the top of the pages, both at the same body width.
 */
#include "reports/core/REventDetails.h"
#include "data/SqlDialect.h"

#include "incident/core/IncidentRules.h"

#include "common/core/UIniFile.h"
#include "data/Database.h"
#include "data/sharedConst.h"

#include <QDateTime>

namespace tolvane {

const char *const TrptEventDetails::kPreviewTitle = "Tolvane Incident Details Report";
const char *const TrptEventDetails::kReportTitle = "Tolvane Medication Incident Detail Report";

// The position ties a caption to its section: entry n - 1 belongs to section n, the same index
// that EventDetailsOptions::sections and the PrintReg settings use. Moving an entry changes which
// box switches which section.
const EventDetailsSectionCaption kEventDetailsSections[15] = {
    {"Incident Number", "Incident Date and Time"},
    {"Incident Description", ""},
    {"Type of Incident", "Stages Involved"},
    {"Severity", "Outcome"},
    {"Intervention", "Follow Up Action"},
    {"Follow Up Comments", ""},
    {"Product Names/AHFS Codes", "Other Product Information"},
    {"Incident Discovered By", ""},
    {"Relevant Information", ""},
    {"Patient Number, Name and Birthdate", ""},
    {"Patient Age, Gender, and Age Category", ""},
    {"Nursing Unit Type and Medical Service", ""},
    {"Diagnosis", ""},
    {"Reporter Information", ""},
    {"Signature", ""},
};

// Numbers outside 1 to 15 are refused before the array is read, so 0 and 16 give false even when
// everything is to print. Section 7 looks at sections[6].
bool EventDetailsOptions::printsSection(int n) const
{
    if (n < 1 || n > 15)
        return false;
    return printAll || sections[n - 1];
}

// printAll alone would make every section print; the ticks are filled as well so that the array
// agrees with it if printAll is later switched off.
EventDetailsOptions EventDetailsOptions::allSections()
{
    EventDetailsOptions o;
    o.printAll = true;
    o.sections.fill(true);
    o.newPagePerIncident = true;
    return o;
}

namespace {

// The text written for a ticked box. Loading only tests whether a setting is empty, so any other
// text would count as ticked too.
const QString kChecked = QStringLiteral("checked");

// Reads a whole number from 0 to maxValue and falls back to 0 for everything else. With a maximum
// of 3, " 2 " gives 2, while "7", "-1" and "abc" all give 0, so the result can serve as an index.
int storedChoice(const QString &key, int maxValue)
{
    bool ok = false;
    const int v = ReadSetting(key, QStringLiteral("0")).trimmed().toInt(&ok);
    return ok && v >= 0 && v <= maxValue ? v : 0;
}

} // namespace

// A flag is on when its setting holds any text and off when it is empty. With an empty PrintType
// the result has printAll false, although the struct itself starts with true. The title has no
// setting and stays empty.
EventDetailsOptions LoadEventDetailsOptions()
{
    EventDetailsOptions o;
    // The settings count from 1 and the array from 0, so PrintReg1 fills sections[0] and
    // PrintReg15 fills sections[14].
    for (int i = 0; i < 15; ++i)
        o.sections[i] = !ReadSetting(QStringLiteral("PrintReg%1").arg(i + 1)).isEmpty();
    o.newPagePerIncident = !ReadSetting(QStringLiteral("PrintPageBreak")).isEmpty();
    o.orderBy = storedChoice(QStringLiteral("PrintOrderBy"), 3);
    o.direction = storedChoice(QStringLiteral("PrintAscDesc"), 1);
    o.printAll = !ReadSetting(QStringLiteral("PrintType")).isEmpty();
    return o;
}

// The counterpart of LoadEventDetailsOptions: a flag that is off is written as an empty text,
// because loading takes any other text, even "0", as on. The ticks are stored even under printAll,
// so the user's selection survives a spell of printing everything. The title is not stored.
void SaveEventDetailsOptions(const EventDetailsOptions &o)
{
    WriteSetting(QStringLiteral("PrintType"), o.printAll ? QStringLiteral("all") : QString());
    WriteSetting(QStringLiteral("PrintOrderBy"), QString::number(o.orderBy));
    WriteSetting(QStringLiteral("PrintAscDesc"), QString::number(o.direction));
    for (int i = 0; i < 15; ++i)
        WriteSetting(QStringLiteral("PrintReg%1").arg(i + 1), o.sections[i] ? kChecked : QString());
    WriteSetting(QStringLiteral("PrintPageBreak"), o.newPagePerIncident ? kChecked : QString());
}

namespace {

// Appends to the SQL with AND, so the query must already have a WHERE clause and must not yet have
// its ORDER BY. A super user's query is left as it is.
void restrictToHospital(const TdmVELM &dm, ListQuery &q)
{
    // The same hospital rule as the incident list.
    if (!dm.IsSuperUser()) {
        q.sql += QStringLiteral(" AND HospitalNo = :rptHospital");
        q.params.insert(QStringLiteral(":rptHospital"), dm.CurrentHospitalNumber());
    }
}

} // namespace

// Builds the SQL in a fixed order: base query, hospital, search, sorting. For a super user without
// a search, orderBy 2 and Descending give "SELECT * FROM Mederr WHERE 1 = 1 ORDER BY Severity
// DESC, IncidenceNo ASC".
ListQuery EventDetailsListQuery(const TdmVELM &dm, const EventDetailsOptions &options)
{
    // Indexed by the values of EventDetailsOptions::Order, so the two must keep the same sequence.
    // Sort columns come from this list and not from stored text.
    const QString kOrderColumns[4] = {QStringLiteral("IncidenceNo"), QStringLiteral("PatientNo"), QStringLiteral("Severity"),
                                      sql::OrderIgnoringCase(QStringLiteral("NursingUnit"))};
    ListQuery q;
    // The condition that is true for every row lets each later condition start with AND, whether
    // or not another one came before it.
    q.sql = QStringLiteral("SELECT * FROM Mederr WHERE 1 = 1");
    restrictToHospital(dm, q);
    const SearchCondition &search = dm.ActiveSearch();
    if (!search.isEmpty()) {
        // The brackets matter when the search contains OR: without them, AND would bind tighter
        // and rows outside the hospital could match one side of the OR.
        q.sql += QStringLiteral(" AND (") + search.sql + QLatin1Char(')');
        // The search's values join the hospital's in one set of parameters, so a search must not
        // use the name :rptHospital for something else.
        for (auto it = search.params.begin(); it != search.params.end(); ++it)
            q.params.insert(it.key(), it.value());
    }
    // The options can be filled by other code than the loader, so the index is checked again here;
    // a value such as 9 sorts by incident number.
    const int order = options.orderBy >= 0 && options.orderBy <= 3 ? options.orderBy : 0;
    const QString dir = options.direction == EventDetailsOptions::Descending ? QStringLiteral(" DESC")
                                                                              : QStringLiteral(" ASC");
    q.sql += QStringLiteral(" ORDER BY ") + kOrderColumns[order] + dir;
    // Incidents with the same key stay in number order, so a print is
    // repeatable.
    if (order != EventDetailsOptions::ByIncidentNumber)
        q.sql += QStringLiteral(", IncidenceNo ASC");
    return q;
}

// For a user bound to a hospital the number alone is not enough: an incident of another hospital
// gives no row, just like a number that does not exist.
ListQuery EventDetailsIncidentQuery(const TdmVELM &dm, int incidenceNo)
{
    ListQuery q;
    q.sql = QStringLiteral("SELECT * FROM Mederr WHERE IncidenceNo = :rptIncident");
    q.params.insert(QStringLiteral(":rptIncident"), incidenceNo);
    restrictToHospital(dm, q);
    return q;
}


// A missing age prints nothing, even if a unit is stored. For example 3 with "m" gives "3
// month(s)", 6 with "W" gives "6 W", and 6 without a unit gives "6".
QString AgeText(const QVariant &age, const QString &unit)
{
    if (!age.isValid() || age.isNull())
        return QString();
    const QString n = age.toString();
    const QString u = unit.toUpper();
    if (u == QLatin1String("D"))
        return n + QStringLiteral(" day(s)");
    if (u == QLatin1String("M"))
        return n + QStringLiteral(" month(s)");
    if (u == QLatin1String("Y"))
        return n + QStringLiteral(" year(s)");
    return unit.isEmpty() ? n : n + QLatin1Char(' ') + unit;
}

// Both parts are trimmed before the test, so a name of blanks counts as missing and leaves no
// stray comma. With neither part the result is empty.
QString PatientNameText(const QString &lastName, const QString &firstName)
{
    const QString last = lastName.trimmed(), first = firstName.trimmed();
    if (!last.isEmpty() && !first.isEmpty())
        return last + QStringLiteral(", ") + first;
    return last.isEmpty() ? first : last;
}

// Position decides the name, so stages[0] is "Prescribing". Only the exact value 1 counts: {1, 0,
// 0, 1, 0} gives "Prescribing, Administration", and a 2 would be left out.
QString StagesText(const std::array<int, 5> &stages)
{
    static const char *const kNames[5] = {"Prescribing", "Order entry and transcription", "Dispensing and delivery",
                                          "Administration", "Monitoring"};
    QStringList parts;
    for (int i = 0; i < 5; ++i)
        if (stages[i] == 1)
            parts << QLatin1String(kNames[i]);
    return parts.join(QStringLiteral(", "));
}

// ------------------------------------------------------------------ report

struct TrptEventDetails::Row {
    // One incident's values by column name. Lookups are case-sensitive, so the names used in
    // incidentBlock must be spelled as the query returns them. An unknown name raises no error: it
    // reads as an empty text, an empty date or "No".
    QHash<QString, QVariant> v;
    QString text(const char *name) const { return v.value(QLatin1String(name)).toString(); }
    QString text(const QString &name) const { return v.value(name).toString(); }
    QVariant value(const char *name) const { return v.value(QLatin1String(name)); }
    // Formats the value only if it arrives as a date or a date with time; in the latter case the
    // time is dropped. NULL and dates held as plain text give an empty string.
    QString date(const char *name) const
    {
        const QVariant d = value(name);
        if (d.typeId() == QMetaType::QDateTime)
            return ReportDate(d.toDateTime().date());
        if (d.typeId() == QMetaType::QDate)
            return ReportDate(d.toDate());
        return QString();
    }
    // NULL converts to false, so an unanswered question prints as "No".
    QString yesNo(const char *name) const { return value(name).toBool() ? QStringLiteral("Yes") : QStringLiteral("No"); }
};

TrptEventDetails::TrptEventDetails(Database &db, const EventDetailsOptions &options, const QDate &printDate)
    : m_db(db), m_options(options), m_printDate(printDate)
{
}

// Reads the whole table once per report, so incidentBlock can look a reporter up without a query
// for each incident. Clearing first keeps a second build on the same object from showing reporters
// deleted in between.
void TrptEventDetails::loadReporters()
{
    m_reporters.clear();
    Query q(m_db, QStringLiteral("SELECT ReporterID, Name, Title, Site FROM Reporter"));
    while (q.next())
        m_reporters.insert(q.integer(0), Reporter{q.text(1), q.text(2), q.text(3)});
}

// Expects a query whose parameters are already bound and reads it to the end. The values are
// copied into the rows, so layout no longer depends on the query.
QVector<TrptEventDetails::Row> TrptEventDetails::readRows(Query &q)
{
    QVector<Row> rows;
    QStringList names;
    while (q.next()) {
        // The column names are fetched with the first row and reused for the rest, since they are
        // the same throughout one result. An empty result never asks for them.
        if (names.isEmpty())
            for (int i = 0; i < q.columnCount(); ++i)
                names << q.columnName(i);
        Row r;
        r.v.reserve(names.size());
        for (int i = 0; i < names.size(); ++i)
            r.v.insert(names.at(i), q.value(i));
        rows.push_back(std::move(r));
    }
    return rows;
}

// The reporters have to be loaded before layout runs, because incidentBlock takes names, titles
// and sites from m_reporters.
ReportDocument TrptEventDetails::Build(const ListQuery &query)
{
    loadReporters();
    Query q(m_db, query.sql);
    for (auto it = query.params.begin(); it != query.params.end(); ++it)
        q.bind(it.key(), it.value());
    return layout(readRows(q));
}

// Runs one lookup per number and appends what it finds, which keeps the list's order. A number
// given twice therefore prints twice, and an empty list gives a document without incident blocks.
ReportDocument TrptEventDetails::BuildForIncidents(const QList<int> &incidenceNos)
{
    loadReporters();
    QVector<Row> rows;
    rows.reserve(incidenceNos.size());
    Query q(m_db, QStringLiteral("SELECT * FROM Mederr WHERE IncidenceNo = :n"));
    for (int n : incidenceNos) {
        // The same query object serves all the numbers; the previous run has to be ended before
        // the next number is bound.
        q.reset();
        q.bind(QStringLiteral(":n"), n);
        rows << readRows(q);
    }
    return layout(rows);
}

namespace {

// Type sizes and the grid of the incident block, in points and millimetres.
constexpr qreal kTextPt = 8.0;
constexpr qreal kLabelPt = 8.0;
constexpr qreal kGap = 0.5;        // between rows of a section
constexpr qreal kSectionGap = 1.2; // between sections
constexpr qreal kLabelW = 36.0; // label column, the same in every row
const QColor kRuleGrey(0xb0, 0xb0, 0xb0);
const QColor kBandFill(0xe4, 0xe9, 0xf1);

// Made on the first call and shared afterwards, so the many texts of a long report do not each
// build a font.
const QFont &labelFont()
{
    static const QFont f = ReportFont(kLabelPt, true);
    return f;
}
const QFont &smallLabelFont()
{
    static const QFont f = ReportFont(7.5, true);
    return f;
}
const QFont &valueFont()
{
    static const QFont f = ReportFont(kTextPt);
    return f;
}

// The tag given to every label, whereas a value carries a tag of its own, mostly its column name.
const QString kLabel = QStringLiteral("label");

// A label with its value to the right; both wrap in their columns.
qreal field(ReportBand &b, qreal x, qreal y, qreal labelW, qreal valueW, const QString &label, const QString &value,
            const QString &tag, const QFont &font = labelFont())
{
    // The label is wrapped 1 mm short of its column, which keeps it clear of the value. The taller
    // of the two texts is the row's height, and the caller must move down by it.
    const qreal h1 = b.addText(x, y, labelW - 1.0, label, font, kLabel);
    const qreal h2 = b.addText(x + labelW, y, valueW, value, valueFont(), tag);
    return qMax(h1, h2);
}

// One label and value for triple or the medication table; the tag goes with the value.
struct Cell {
    QString label, value, tag;
};

// Three label-value pairs side by side.
qreal triple(ReportBand &b, qreal y, qreal width, const Cell (&cells)[3])
{
    // Each pair gets a third of the width, less the label column and 2 mm of space before the next
    // pair. At a width of 180 mm a third is 60 mm, which leaves 22 mm for the value. The tallest
    // pair sets the height returned.
    const qreal col = width / 3.0;
    qreal h = 0;
    for (int i = 0; i < 3; ++i)
        h = qMax(h, field(b, i * col, y, kLabelW, col - kLabelW - 2.0, cells[i].label, cells[i].value,
                          cells[i].tag));
    return h;
}

// One pair across the full width; at 180 mm the value gets 144 mm.
qreal single(ReportBand &b, qreal y, qreal width, const QString &label, const QString &value, const QString &tag)
{
    return field(b, 0, y, kLabelW, width - kLabelW, label, value, tag);
}

} // namespace

// Draws the chosen sections from top to bottom. y is the top of the next free space, and each
// section must add its own height to it, or the next one would print over it. With no section
// chosen, just the closing separator remains.
ReportBand TrptEventDetails::incidentBlock(const Row &r, qreal width) const
{
    ReportBand b(width);
    const EventDetailsOptions &o = m_options;
    qreal y = 0;
    bool first = true;
    // Every section but the first one printed is preceded by a rule in the middle of the gap, 0.6
    // mm above and below it. Keeping track of the first one means no rule stands at the top of the
    // block, whichever section opens it.
    auto sectionStart = [&] {
        if (!first) {
            y += kSectionGap / 2;
            b.addLine(QPointF(0, y), QPointF(width, y), 0.1, kRuleGrey);
            y += kSectionGap / 2;
        }
        first = false;
    };

    if (o.printsSection(1)) {
        // The block opens with a shaded band holding the number, date and time.
        const qreal lh = TextMeasure::lineHeight(valueFont());
        // The band is one text line high plus 1 mm above and below, and its fill is added before
        // the texts that stand on it.
        b.addBox(QRectF(0, 0, width, lh + 2.0), 0, kBandFill);
        triple(b, 1.0, width,
               {{QStringLiteral("Incident Number"), r.text("IncidenceNo"), QStringLiteral("IncidenceNo")},
                {QStringLiteral("Incident Date"), r.date("EventDate"), QStringLiteral("EventDate")},
                {QStringLiteral("Incident Time"), FormatEventTime(r.text("EventTime")), QStringLiteral("EventTime")}});
        // The next section starts below the band. This section does not call sectionStart, so it
        // has to clear the flag itself for the next one to get its rule.
        y = lh + 2.0;
        first = false;
    }
    if (o.printsSection(2)) {
        sectionStart();
        y += single(b, y, width, QStringLiteral("Incident Description"), r.text("ErrorDescription"),
                    QStringLiteral("ErrorDescription"));
    }
    if (o.printsSection(3)) {
        sectionStart();
        y += single(b, y, width, QStringLiteral("Type of Incident"), TypeOfErrorDescription(r.text("TypeOfError")),
                    QStringLiteral("TypeOfError")) +
             kGap;
        std::array<int, 5> stages{};
        // The columns Stage1 to Stage5 go to indexes 0 to 4. A NULL stage becomes 0 and so is not
        // named.
        for (int i = 0; i < 5; ++i)
            stages[i] = r.v.value(QStringLiteral("Stage%1").arg(i + 1)).toInt();
        y += single(b, y, width, QStringLiteral("Stages Involved"), StagesText(stages), QStringLiteral("Stages"));
    }
    if (o.printsSection(4)) {
        sectionStart();
        // Blanks around the code are removed before it is looked up. A code with a description
        // prints as code, full stop and description; a code without one prints alone, so the
        // stored value still shows.
        const QString outcome = r.text("Outcome").trimmed();
        QString outcomeText;
        if (!outcome.isEmpty()) {
            const QString desc = OutcomeDescription(outcome);
            outcomeText = desc.isEmpty() ? outcome : outcome + QStringLiteral(". ") + desc;
        }
        y += single(b, y, width, QStringLiteral("Severity"), OutcomeHarmGroup(outcome), QStringLiteral("Severity")) +
             kGap;
        y += single(b, y, width, QStringLiteral("Outcome"), outcomeText, QStringLiteral("Outcome"));
    }
    if (o.printsSection(5)) {
        sectionStart();
        y += single(b, y, width, QStringLiteral("Intervention"), r.text("Intervention"),
                    QStringLiteral("Intervention")) +
             kGap;
        y += single(b, y, width, QStringLiteral("Follow up Action"), r.text("Action"), QStringLiteral("Action"));
    }
    if (o.printsSection(6)) {
        sectionStart();
        y += single(b, y, width, QStringLiteral("Follow up Comments"), r.text("Comments"), QStringLiteral("Comments"));
    }
    if (o.printsSection(7)) {
        // Three medication columns side by side; all three print even empty.
        sectionStart();
        const qreal col = width / 3.0;
        const qreal labelW = 36.0;
        // Laid out row by row across the three columns: a row is as tall as
        // its tallest value, so a generic name that wraps moves the rows
        // below it in all three columns alike and every value stays on its
        // label's line.
        std::array<std::array<Cell, 8>, 3> cells;
        // Gathers the texts of all three medications first, because the height of a row is not
        // known until its three cells have been laid out. The columns are numbered from 1, the
        // array from 0.
        for (int m = 1; m <= 3; ++m) {
            const QString n = QString::number(m);
            const QString ahfs = r.text(QStringLiteral("AHFS") + n).trimmed();
            const QString ahfsDesc = AhfsClassDescription(ahfs);
            const QString ahfsText = ahfsDesc.isEmpty() ? ahfs : ahfs + QStringLiteral("  ") + ahfsDesc;
            cells[m - 1] = {{
                {QStringLiteral("Medication"), n, QStringLiteral("Medication")},
                {QStringLiteral("Brand Name"), r.text(QStringLiteral("ProductName") + n), QStringLiteral("ProductName") + n},
                {QStringLiteral("Generic Name"), r.text(QStringLiteral("GenericName") + n), QStringLiteral("GenericName") + n},
                {QStringLiteral("AHFS Code"), ahfsText, QStringLiteral("AHFS") + n},
                {QStringLiteral("Manufacturer"), r.text(QStringLiteral("Manufacturer") + n), QStringLiteral("Manufacturer") + n},
                {QStringLiteral("Lot Number"), r.text(QStringLiteral("LotNumber") + n), QStringLiteral("LotNumber") + n},
                {QStringLiteral("Route of Administration"), r.text(QStringLiteral("AdmRoute") + n), QStringLiteral("AdmRoute") + n},
                {QStringLiteral("Strength/ Concentration"), r.text(QStringLiteral("Strength") + n), QStringLiteral("Strength") + n},
            }};
        }
        // cy walks down the rows while y keeps the top of the section, which the vertical rules
        // need afterwards.
        qreal cy = y;
        for (int row = 0; row < 8; ++row) {
            qreal rowH = 0;
            for (int m = 0; m < 3; ++m) {
                const Cell &c = cells[m][row];
                // Indented labels start 2 mm further right but are 2 mm narrower, so the values of
                // all rows line up 36 mm from the column's edge. They end 2 mm before the next
                // column.
                const qreal x = m * col;
                // The "Medication" heading stands at the column's edge, its rows indented.
                rowH = qMax(rowH, row == 0 ? field(b, x, cy, labelW, col - labelW - 2.0, c.label, c.value, c.tag)
                                           : field(b, x + 2.0, cy, labelW - 2.0, col - labelW - 2.0, c.label, c.value,
                                                   c.tag, smallLabelFont()));
            }
            // The extra gap follows the heading row alone and sets it off from the details below.
            cy += rowH + (row == 0 ? kGap : 0.0);
        }
        // The rules are drawn last, when the full height is known. They stand 1 mm left of a
        // column's edge, in the middle of the 2 mm left free by the values.
        const qreal h = cy - y;
        // Thin rules between the three columns.
        for (int m = 1; m < 3; ++m)
            b.addLine(QPointF(m * col - 1.0, y), QPointF(m * col - 1.0, y + h - 0.4), 0.1, kRuleGrey);
        y += h;
    }
    if (o.printsSection(8)) {
        sectionStart();
        y += single(b, y, width, QStringLiteral("Incident Discovered By"),
                    PersonnelDescription(r.text("ErrorDiscoveredBy")), QStringLiteral("ErrorDiscoveredBy"));
    }
    if (o.printsSection(9)) {
        sectionStart();
        y += single(b, y, width, QStringLiteral("Relevant Information"), r.text("RelevantInformation"),
                    QStringLiteral("RelevantInformation")) +
             kGap;
        // This row splits the first two thirds by hand: label, 12 mm for Yes or No, then the
        // person. At a width of 180 mm the person runs from 48 to 118 mm, 2 mm short of the third
        // column at 120.
        const qreal h1 = b.addText(0, y, kLabelW - 1.5, QStringLiteral("Incident Perpetuated"), labelFont(), kLabel);
        b.addText(kLabelW, y, 12.0, r.yesNo("Perpetuated"), valueFont(), QStringLiteral("Perpetuated"));
        const qreal col = width / 3.0;
        const qreal h2 = b.addText(kLabelW + 12.0, y, 2 * col - kLabelW - 14.0, r.text("ErrorPerpetuatedBy"),
                                   valueFont(), QStringLiteral("ErrorPerpetuatedBy"));
        const qreal h3 = field(b, 2 * col, y, kLabelW, col - kLabelW, QStringLiteral("Number of Occurrences"),
                               r.text("NumberOfOccurrence"), QStringLiteral("NumberOfOccurrence"));
        // The Yes or No is not measured, since the label beside it already gives the row at least
        // one line. The other three texts can wrap, so the tallest decides.
        y += qMax(qMax(h1, h2), h3);
    }
    if (o.printsSection(10)) {
        sectionStart();
        y += triple(b, y, width,
                    {{QStringLiteral("Patient Number"), r.text("PatientNo"), QStringLiteral("PatientNo")},
                     {QStringLiteral("Patient Name"), PatientNameText(r.text("LastName"), r.text("FirstName")),
                      QStringLiteral("PatientName")},
                     {QStringLiteral("Birth Date"), r.date("Birthdate"), QStringLiteral("Birthdate")}});
    }
    if (o.printsSection(11)) {
        sectionStart();
        y += triple(b, y, width,
                    {{QStringLiteral("Age"), AgeText(r.value("Age"), r.text("Unit_Of_Age")), QStringLiteral("Age")},
                     {QStringLiteral("Sex"), r.text("Gender"), QStringLiteral("Gender")},
                     {QStringLiteral("Age Category"), r.text("AgeCategory"), QStringLiteral("AgeCategory")}});
    }
    if (o.printsSection(12)) {
        sectionStart();
        y += triple(b, y, width,
                    {{QStringLiteral("Nursing Unit"), r.text("NursingUnit"), QStringLiteral("NursingUnit")},
                     {QStringLiteral("Nursing Unit Type"), r.text("NursingUnitType"), QStringLiteral("NursingUnitType")},
                     {QStringLiteral("Service"), r.text("MedicalService"), QStringLiteral("MedicalService")}});
    }
    if (o.printsSection(13)) {
        sectionStart();
        y += single(b, y, width, QStringLiteral("Diagnosis"), r.text("Diagnosis"), QStringLiteral("Diagnosis"));
    }
    if (o.printsSection(14)) {
        sectionStart();
        Reporter rep;
        const QVariant id = r.value("ReporterID");
        // Without an ID, or with one not found among the reporters, rep keeps its empty texts and
        // the labels print with nothing beside them.
        if (id.isValid() && !id.isNull())
            rep = m_reporters.value(id.toLongLong());
        y += triple(b, y, width,
                    {{QStringLiteral("Reported By"), rep.name, QStringLiteral("ReporterName")},
                     {QStringLiteral("Title"), rep.title, QStringLiteral("ReporterTitle")},
                     {QStringLiteral("Site"), rep.site, QStringLiteral("ReporterSite")}});
    }
    if (o.printsSection(15)) {
        sectionStart();
        y += 1.5; // room above the line to sign on
        const qreal lh = TextMeasure::lineHeight(valueFont());
        field(b, 0, y, kLabelW, 20.0, QStringLiteral("Submitted to VELM"), r.yesNo("Submitted"),
              QStringLiteral("Submitted"));
        const qreal sx = width / 3.0;
        b.addText(sx, y, kLabelW, QStringLiteral("Signature"), labelFont(), kLabel);
        // The line to sign on starts after the "Signature" label and runs to the right edge, 0.3
        // mm above the bottom of the text line so that it sits near the foot of the words.
        b.addLine(QPointF(sx + kLabelW, y + lh - 0.3), QPointF(width, y + lh - 0.3), 0.2);
        y += lh;
    }
    // The group separator closes the block.
    y += 1.5;
    b.addLine(QPointF(0, y), QPointF(width, y), 0.5);
    // The height reaches 3.5 mm past the separator, which keeps the next incident on the same page
    // away from it.
    b.setMinimumHeight(y + 3.5);
    return b;
}

// The titles are centred between the logo and the date column: they start at 24 mm and end 48 mm
// from the right edge, 2 mm before the date. An empty user title leaves its line blank without
// moving anything.
ReportBand TrptEventDetails::pageHeader(const PageContext &ctx, qreal width) const
{
    ReportBand b(width);
    b.addImage(QRectF(0, 0, 20.0, 14.0), ReportLogo(), QStringLiteral("logo"));
    const QFont titleFont = ReportFont(14, true);
    b.addText(24.0, 1.0, width - 72.0, QString::fromLatin1(kReportTitle), titleFont, QStringLiteral("title"),
              Qt::AlignHCenter, false);
    if (!m_options.title.isEmpty())
        b.addText(24.0, 8.0, width - 72.0, m_options.title, ReportFont(11, true), QStringLiteral("userTitle"),
                  Qt::AlignHCenter, false);
    const QFont small = ReportFont(8.5);
    b.addText(width - 46.0, 1.5, 46.0, ReportDate(m_printDate), small, QStringLiteral("printDate"), Qt::AlignRight,
              false);
    // No number is printed as long as the context has no page count.
    if (ctx.pageCount > 0)
        b.addText(width - 46.0, 6.0, 46.0, PageNumberText(ctx), small, QStringLiteral("pageNumber"), Qt::AlignRight,
                  false);
    b.addLine(QPointF(0, 16.0), QPointF(width, 16.0), 0.6);
    // Leaves 3 mm between the rule at 16 mm and the first block.
    b.setMinimumHeight(19.0);
    return b;
}

// The margins must be set before the width is asked for, since header and blocks are both laid out
// to that width.
ReportDocument TrptEventDetails::layout(const QVector<Row> &rows)
{
    PageSetup setup;
    // The details report has wider margins than the others, except at the top.
    setup.marginsMm = QMarginsF(12.7, 6.35, 12.7, 12.7);
    ReportLayout lay(setup);
    const qreal width = lay.bodyWidth();
    lay.setPageHeader([this, width](const PageContext &c) { return pageHeader(c, width); });
    for (const Row &r : rows) {
        ReportBand block = incidentBlock(r, width);
        // The block's settings have to be complete before it is moved into the layout, as it must
        // not be used afterwards. The group is the incident number.
        block.keepTogether = true;
        block.newPageBefore = m_options.newPagePerIncident;
        block.setGroup(r.text("IncidenceNo"));
        lay.addBand(std::move(block));
    }
    // Counts the rows found, which can be fewer than the numbers asked for in BuildForIncidents.
    m_count = rows.size();
    return lay.build();
}

// No print date is passed, so the header shows the current day.
ReportDocument LayoutEventDetails(Database &db, const QList<int> &incidenceNos, const EventDetailsOptions &options)
{
    TrptEventDetails report(db, options);
    return report.BuildForIncidents(incidenceNos);
}

} // namespace tolvane
