/*
 * Lays out the incident description report: a repeated page header, one band per incident and a
 * closing summary with the record count. Build hands the bands to the layout in the order of the
 * rows given. Header and detail bands both take their columns from columnsFor with the same width
 * and hospital option, which keeps headings above their cells. The long texts are printed as found
 * in the rows, so the caller must load them before calling Build.
 */
#include "statistics/core/RErrorDesc.h"

namespace tolvane {

const char *const TrptErrorDesc::kPreviewTitle = "Tolvane Incident Description Report";
const char *const TrptErrorDesc::kReportTitle = "Tolvane Medication Incident Description Report";
const char *const TrptErrorDesc::kFormCaption = "Tolvane Medication Error Description Report";

namespace {
struct Col {
    qreal x, w;
};
struct Columns {
    Col no, date, severity, drugs, description, recommendations, hospital;
};
// Millimetres; a millimetre between columns keeps the bold headings apart.
// The description and recommendation columns share what the others leave.
Columns columnsFor(qreal width, bool hospital)
{
    Columns c;
    c.no = {0, 18};
    c.date = {19, 20};
    c.severity = {40, 18};
    c.drugs = {59, 26};
    const qreal hosp = hospital ? 28 : 0;
    // The fixed columns and their gaps take the first 86 mm. At a width of 200 without the
    // hospital, 114 remain: the description gets 56 from 86, the recommendations 56 from 143. With
    // the hospital 86 remain, giving 42 from 86, 42 from 129, and the hospital 28 from 172.
    const qreal rest = width - 86 - hosp;
    c.description = {86, rest / 2 - 1};
    c.recommendations = {86 + rest / 2, rest / 2 - 1};
    c.hospital = {width - hosp, hosp};
    return c;
}
} // namespace

ReportBand TrptErrorDesc::pageHeader(const PageContext &ctx, qreal width) const
{
    ReportBand b(width);
    b.addImage(QRectF(0, 0, 20.0, 14.0), ReportLogo(), QStringLiteral("logo"));
    // The title's box ends at width - 48, which leaves 2 mm before the date and page number on the
    // right.
    b.addText(24.0, 1.0, width - 72.0, QString::fromLatin1(kReportTitle), ReportFont(14, true), QStringLiteral("title"),
              Qt::AlignHCenter, false);
    const QFont small = ReportFont(8.5);
    b.addText(width - 46.0, 1.5, 46.0,
              ReportDate(m_options.printed.date()) + QLatin1Char(' ') + m_options.printed.time().toString(QStringLiteral("HH:mm")),
              small, QStringLiteral("printDate"), Qt::AlignRight, false);
    // The page number is left out while the context has no page count.
    if (ctx.pageCount > 0)
        b.addText(width - 46.0, 6.0, 46.0, PageNumberText(ctx), small, QStringLiteral("pageNumber"), Qt::AlignRight, false);
    b.addText(24.0, 9.0, width - 72.0,
              QStringLiteral("Incident Dates From : ") + ReportDate(m_options.from) + QStringLiteral(" To ") +
                  ReportDate(m_options.to),
              ReportFont(9), QStringLiteral("dates"), Qt::AlignHCenter, false);
    const Columns c = columnsFor(width, m_options.showHospital);
    const QFont head = ReportFont(8, true);
    const qreal y = 17.0;
    auto h = [&](const Col &col, const char *text) {
        b.addText(col.x, y, col.w, QString::fromLatin1(text), head, QStringLiteral("heading"), Qt::AlignLeft, false);
    };
    h(c.no, "Incident No.");
    h(c.date, "Incident Date");
    h(c.severity, "Severity");
    h(c.drugs, "Drugs");
    h(c.description, "Incident Description");
    h(c.recommendations, "Recommendations");
    if (m_options.showHospital)
        h(c.hospital, "Hospital");
    // The rule's position follows the height of the heading font, and the minimum height adds 1.5
    // mm of space before the first incident.
    const qreal bottom = y + TextMeasure::lineHeight(head) + 0.8;
    b.addLine(QPointF(0, bottom), QPointF(width, bottom), 0.5);
    b.setMinimumHeight(bottom + 1.5);
    return b;
}

ReportBand TrptErrorDesc::detail(const DescriptionRow &r, qreal width) const
{
    ReportBand b(width);
    const Columns c = columnsFor(width, m_options.showHospital);
    const QFont f = ReportFont(8);
    qreal bottom = 0;
    auto put = [&](const Col &col, qreal y, const QString &text, const char *tag) {
        // addText returns the height the text took, so bottom ends up at the foot of the tallest
        // cell. If the description takes 20 mm and the rest less, the rule is drawn at 21 and the
        // band is at least 22.2 high.
        bottom = qMax(bottom, y + b.addText(col.x, y, col.w, text, f, QLatin1String(tag)));
    };
    put(c.no, 0, QString::number(r.incidenceNo), "IncidenceNo");
    put(c.date, 0, r.eventDate.isValid() ? ReportDate(r.eventDate) : QString(), "EventDate");
    // The outcome stands under the severity in the same column, so the severity's height is needed
    // first to know where it starts.
    const qreal sevBottom = b.addText(c.severity.x, 0, c.severity.w, r.severity, f, QStringLiteral("Severity"));
    bottom = qMax(bottom, sevBottom + b.addText(c.severity.x, sevBottom, c.severity.w, r.outcome, f, QStringLiteral("Outcome")));
    put(c.drugs, 0, r.generic1, "GenericName1");
    put(c.description, 0, r.description, "ErrorDescription");
    if (m_options.printRecommendations)
        put(c.recommendations, 0, r.comments, "Comments");
    // The name lookup is optional; without one the cell stays blank under its heading.
    if (m_options.showHospital)
        put(c.hospital, 0, m_options.hospitalName ? m_options.hospitalName(r.hospitalNo) : QString(), "Hospital");
    b.addLine(QPointF(0, bottom + 1.0), QPointF(width, bottom + 1.0), 0.2);
    b.setMinimumHeight(bottom + 2.2);
    b.setGroup(QString::number(r.incidenceNo));
    return b;
}

ReportDocument TrptErrorDesc::Build(const QVector<DescriptionRow> &rows) const
{
    PageSetup setup;
    ReportLayout lay(setup);
    // The layout supplies the body width, and every band must be built with it so that the columns
    // agree.
    const qreal width = lay.bodyWidth();
    lay.setPageHeader([this, width](const PageContext &c) { return pageHeader(c, width); });
    for (const auto &r : rows)
        lay.addBand(detail(r, width));
    // The summary is added for an empty list too, which then reports 0 records.
    ReportBand footer(width);
    const QFont bold = ReportFont(9, true);
    footer.addText(0, 2.0, 40.0, QStringLiteral("Number of Records :"), bold, QStringLiteral("countLabel"), Qt::AlignLeft, false);
    footer.addText(40.0, 2.0, 30.0, QString::number(rows.size()), bold, QStringLiteral("count"), Qt::AlignLeft, false);
    footer.addText(0, 8.0, width, QStringLiteral("-= End of Report =-"), bold, QStringLiteral("end"), Qt::AlignHCenter, false);
    lay.setSummary(footer);
    return lay.build();
}

} // namespace tolvane
