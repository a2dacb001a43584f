/*
 * Lays out the revision rows of one incident as a paged report. Build drives it: it gives the
 * layout a callback that makes the page header, then walks the rows and compares each sort value
 * with the one before to find where a group opens. Nothing here sorts, so the rows must already be
 * ordered by the column passed to the constructor, or equal values fall into several groups. The
 * report date and the row count are printed as given, not worked out from the rows.
 */
#include "revisions/core/RRevHist.h"

#include <QLocale>

namespace tolvane {

const char *const TrptRevHist::kPreviewTitle = "Tolvane Revision History Report";
const char *const TrptRevHist::kReportTitle = "Tolvane Medication Event Revision History Report";

namespace {
// Column positions in millimetres from the left of the body.
constexpr qreal kUserX = 0, kUserW = 30;
// Each column starts 2 mm after the end of the one before: 0 + 30 + 2 = 32, 32 + 38 + 2 = 72, 72 +
// 36 + 2 = 110. A wider column means moving the positions to its right; headings and rows share
// these numbers and stay aligned.
constexpr qreal kDateX = 32, kDateW = 38;
constexpr qreal kFieldX = 72, kFieldW = 36;
constexpr qreal kValueX = 110;
constexpr qreal kRowTop = 1.2;
const QColor kBarYellow(255, 255, 0);
const QColor kSeparatorGrey(128, 128, 128);
} // namespace

TrptRevHist::TrptRevHist(const QString &sortField, const QString &reportDate, const QString &rowCount,
                         const QDateTime &printed)
    : m_sortField(sortField), m_reportDate(reportDate), m_rowCount(rowCount), m_printed(printed)
{
}

QString TrptRevHist::SortedByText(const QString &sortField)
{
    if (sortField == QLatin1String("UserId"))
        return QStringLiteral("User");
    if (sortField == QLatin1String("ChangeDate"))
        return QStringLiteral("Date/Time");
    if (sortField == QLatin1String("FieldName"))
        return QStringLiteral("Field Name");
    if (sortField == QLatin1String("OldValue"))
        return QStringLiteral("Field Value");
    // An unknown column leaves "Sorted By" blank, although RevisionRow::sortValue then groups the
    // rows by user.
    return QString();
}

ReportBand TrptRevHist::pageHeader(const PageContext &ctx, qreal width, const QString &incidentNo) const
{
    ReportBand b(width);
    b.addImage(QRectF(0, 0, 20.0, 14.0), ReportLogo(), QStringLiteral("logo"));

    // The bar starts 3 mm after the 20 mm logo and ends 48 mm before the right edge, which leaves
    // 4 mm before the 44 mm block of print date and page number. A body 190 mm wide gives a bar of
    // 119 mm.
    const qreal barX = 23.0, barW = width - barX - 48.0;
    b.addBox(QRectF(barX, 1.0, barW, 9.0), 0, kBarYellow);
    b.addText(barX, 2.6, barW, QString::fromLatin1(kReportTitle), ReportFont(14, true), QStringLiteral("title"),
              Qt::AlignHCenter, false);

    const QFont small = ReportFont(8);
    const QString printed = ReportDate(m_printed.date()) + QLatin1Char(' ') +
                            QLocale::c().toString(m_printed.time(), QStringLiteral("hh:mm"));
    b.addText(width - 44.0, 1.0, 44.0, printed, small, QStringLiteral("printDate"), Qt::AlignRight, false);
    // As long as the page count is zero, the page number is left out.
    if (ctx.pageCount > 0)
        b.addText(width - 44.0, 5.5, 44.0, PageNumberText(ctx), small, QStringLiteral("pageNumber"), Qt::AlignRight,
                  false);

    // The small captions with their values, across the page.
    const QFont caption = ReportFont(7.5);
    const QFont value = ReportFont(9, true);
    struct Pair {
        const char *caption;
        QString value;
        const char *tag;
        qreal x;
    };
    const Pair pairs[] = {{"Incident No :", incidentNo, "incidentNo", 0},
                          {"Sorted By :", SortedByText(m_sortField), "sortedBy", 48},
                          {"Initial Date :", m_reportDate, "initialDate", 100},
                          {"Changes :", m_rowCount, "changes", 156}};
    const qreal captionY = 17.0;
    for (const Pair &p : pairs) {
        const QString c = QString::fromLatin1(p.caption);
        // The value starts 1.5 mm after the measured end of its caption, so a reworded caption
        // needs no new position.
        const qreal cw = TextMeasure::width(c, caption) + 1.5;
        b.addText(p.x, captionY + 0.6, cw, c, caption, QStringLiteral("label"), Qt::AlignLeft, false);
        b.addText(p.x + cw, captionY, 44.0, p.value, value, QString::fromLatin1(p.tag), Qt::AlignLeft, false);
    }

    const QFont heading = ReportFont(9, true);
    const qreal headY = 23.5;
    b.addText(kUserX, headY, kUserW, QStringLiteral("User"), heading, QStringLiteral("heading"), Qt::AlignLeft, false);
    b.addText(kDateX, headY, kDateW, QStringLiteral("Date/Time"), heading, QStringLiteral("heading"), Qt::AlignLeft,
              false);
    b.addText(kFieldX, headY, kFieldW, QStringLiteral("Field Name"), heading, QStringLiteral("heading"),
              Qt::AlignLeft, false);
    b.addText(kValueX, headY, width - kValueX, QStringLiteral("Contents"), heading, QStringLiteral("heading"),
              Qt::AlignLeft, false);
    const qreal ruleY = headY + TextMeasure::lineHeight(heading) + 0.8;
    b.addLine(QPointF(0, ruleY), QPointF(width, ruleY), 0.4);
    b.setMinimumHeight(ruleY + 1.0);
    return b;
}

ReportBand TrptRevHist::detail(const RevisionRow &row, bool newGroup, qreal width) const
{
    ReportBand b(width);
    if (newGroup) {
        ReportItem sep;
        sep.kind = ReportItemKind::Line;
        sep.rect = QRectF(QPointF(0, 0.3), QPointF(width, 0.3));
        sep.penWidth = 0.2;
        sep.color = kSeparatorGrey;
        sep.tag = QStringLiteral("separator");
        b.addItem(sep);
    }
    // Within a group the sort column's text is printed only once, above it;
    // a sort by value prints every value.
    const bool blankSorted = !newGroup && m_sortField != QLatin1String("OldValue");
    // Blanks a text only in the sort column: sorted by UserId, three rows of users A, A and B
    // print "A", nothing and "B". The other columns print in full.
    auto shown = [&](const char *field, const QString &text) {
        return blankSorted && m_sortField == QLatin1String(field) ? QString() : text;
    };
    const QFont font = ReportFont(9);
    qreal h = 0;
    h = qMax(h, b.addText(kUserX, kRowTop, kUserW, shown("UserId", row.userId), font, QStringLiteral("UserId")));
    h = qMax(h, b.addText(kDateX, kRowTop, kDateW, shown("ChangeDate", RevisionReportDateText(row.changeDate)), font,
                          QStringLiteral("ChangeDate")));
    h = qMax(h, b.addText(kFieldX, kRowTop, kFieldW, shown("FieldName", row.fieldName), font,
                          QStringLiteral("FieldName")));
    h = qMax(h, b.addText(kValueX, kRowTop, width - kValueX, RevisionValueLines(row.oldValue), font,
                          QStringLiteral("OldValue")));
    // The tallest of the four columns sets the height, so a value of many lines pushes the next
    // row down.
    b.setMinimumHeight(kRowTop + h + 1.0);
    return b;
}

ReportDocument TrptRevHist::Build(const QVector<RevisionRow> &rows) const
{
    ReportLayout lay{PageSetup{}};
    const qreal width = lay.bodyWidth();
    const QString incidentNo = rows.isEmpty() ? QString() : QString::number(rows.first().incidenceNo);
    // The callback keeps a pointer to this report, which holds because the layout is local to
    // Build. The incident number is taken from the first row alone and is blank when there are no
    // rows.
    lay.setPageHeader([this, width, incidentNo](const PageContext &c) { return pageHeader(c, width, incidentNo); });
    // The previous value starts out matching nothing, so the first row opens
    // a group.
    bool first = true;
    QString previous;
    for (int i = 0; i < rows.size(); ++i) {
        const QString v = rows.at(i).sortValue(m_sortField);
        // The flag is needed because an empty sort value equals the empty starting text: without
        // it, a first row with a blank user would open no group.
        const bool newGroup = first || v != previous;
        first = false;
        previous = v;
        ReportBand band = detail(rows.at(i), newGroup, width);
        // To the layout each row is a group of its own, named by its index; these are not the sort
        // groups above.
        band.setGroup(QString::number(i));
        lay.addBand(std::move(band));
    }
    return lay.build();
}

} // namespace tolvane
