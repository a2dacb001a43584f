/*
 * Builds a paged report from a list of free texts: Build sets a header callback that draws the
 * titles, the print time and the search criteria, then adds one band for each text that is not
 * blank, and finally lets the layout produce the document. The criteria and the print time are
 * fixed at construction, and Build changes neither, so repeated calls carry the same header.
 */
#include "analyzer/core/ROthers.h"

#include "reports/core/ReportLayout.h"

#include <QLocale>

namespace tolvane {

const char *const TrptOther::kPreviewTitle = "Tolvane Other Causes Report";
const char *const TrptOther::kFormCaption = "Print Other Causes";
const char *const TrptOther::kReportTitle = "Tolvane Root Cause Analysis: Other Causes";

TrptOther::TrptOther(const OtherCausesCriteria &criteria, const QDateTime &printed) : m_c(criteria), m_printed(printed)
{
}

ReportDocument TrptOther::Build(const QStringList &otherTexts) const
{
    ReportLayout lay{PageSetup{}};
    const qreal width = lay.bodyWidth();
    // The callback reads the criteria and the print time through `this`, so the object has to be
    // alive whenever the header is drawn.
    lay.setPageHeader([this, width](const PageContext &ctx) {
        ReportBand b(width);
        b.addImage(QRectF(0, 0, 20.0, 14.0), ReportLogo(), QStringLiteral("logo"));
        b.addText(24.0, 1.5, width - 72.0, QString::fromLatin1(kReportTitle), ReportFont(14, true),
                  QStringLiteral("title"), Qt::AlignHCenter, false);
        const QFont small = ReportFont(8);
        const QString printed = ReportDate(m_printed.date()) + QLatin1Char(' ') +
                                QLocale::c().toString(m_printed.time(), QStringLiteral("hh:mm"));
        b.addText(width - 44.0, 1.0, 44.0, printed, small, QStringLiteral("printDate"), Qt::AlignRight, false);
        // A page count of zero leaves the page number out of the header.
        if (ctx.pageCount > 0)
            b.addText(width - 44.0, 5.5, 44.0, PageNumberText(ctx), small, QStringLiteral("pageNumber"),
                      Qt::AlignRight, false);
        b.addText(24.0, 9.0, width - 72.0, m_c.hospitalName, ReportFont(9), QStringLiteral("hospital"),
                  Qt::AlignHCenter, false);

        qreal y = 17.0;
        b.addText(0, y, width, m_c.caption, ReportFont(11, true), QStringLiteral("group"), Qt::AlignLeft, false);
        y += 6.0;
        const QFont label = ReportFont(8.5, true);
        const QFont value = ReportFont(8.5);
        b.addText(0, y, 40, QStringLiteral("Search Criteria:"), label, QStringLiteral("label"), Qt::AlignLeft, false);
        // The value starts 1.5 after the measured caption, so captions of different lengths need
        // no fixed column: a caption 20 wide at x = 30 puts its value at 51.5.
        auto pair = [&](qreal x, qreal yy, const QString &caption, const QString &text, const char *tag) {
            const qreal cw = TextMeasure::width(caption, label) + 1.5;
            b.addText(x, yy, cw, caption, label, QStringLiteral("label"), Qt::AlignLeft, false);
            b.addText(x + cw, yy, 70, text, value, QString::fromLatin1(tag), Qt::AlignLeft, false);
        };
        pair(30, y, QStringLiteral("From Date"), m_c.fromDate, "fromDate");
        pair(80, y, QStringLiteral("To Date:"), m_c.toDate, "toDate");
        y += 4.5;
        pair(30, y, QStringLiteral("Sub-group of Errors:"), m_c.subGroup, "subGroup");
        y += 4.5;
        pair(30, y, QStringLiteral("Severity:"), m_c.severity, "severity");
        pair(80, y, QStringLiteral("AHFS:"), m_c.ahfs.trimmed().isEmpty() ? QStringLiteral("All") : m_c.ahfs.trimmed(),
             "ahfs");
        y += 5.5;
        b.addLine(QPointF(0, y), QPointF(width, y), 0.4);
        // With the steps above, y runs 17, 23, 27.5, 32 and 37.5, so the rule lies at 37.5 and the
        // header is at least 39 high.
        b.setMinimumHeight(y + 1.5);
        return b;
    });
    const QFont font = ReportFont(9);
    for (int i = 0; i < otherTexts.size(); ++i) {
        // Trimming only decides whether the text is blank; the band prints the text with its own
        // spaces.
        const QString text = otherTexts.at(i).trimmed();
        if (text.isEmpty())
            continue;
        ReportBand band(width);
        const qreal h = band.addText(2.0, 1.0, width - 4.0, otherTexts.at(i), font, QStringLiteral("other"));
        band.setMinimumHeight(h + 2.5);
        band.keepTogether = false;
        // Numbered by position in the input, skipped texts included: "a", "", "b" give groups 1
        // and 3.
        band.setGroup(QString::number(i + 1));
        lay.addBand(std::move(band));
    }
    return lay.build();
}

} // namespace tolvane
