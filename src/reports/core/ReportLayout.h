#pragma once
// Banded report layout. A report describes its page header, its detail bands
// (which grow with their wrapped texts), an optional summary after the last
// band and an optional page footer; the layout stacks the bands on pages,
// keeps a band on one page when it fits, starts a new page where a band asks
// for one, splits a band taller than a page between lines, and then, in a
// second pass that knows the page count, adds the headers and footers so
// that "Page n of m" can be printed.

#include "reports/core/ReportModel.h"

#include <QFont>
#include <QPointF>
#include <functional>

namespace tolvane {

// Text measuring at one fixed reference resolution, in millimetres. Long
// words that do not fit the width are broken where they must be.
namespace TextMeasure {
QStringList wrap(const QString &text, const QFont &font, qreal widthMm);
qreal lineHeight(const QFont &font);
qreal width(const QString &text, const QFont &font);
} // namespace TextMeasure

class ReportBand {
public:
    explicit ReportBand(qreal widthMm = 0) : m_width(widthMm) {}

    qreal width() const { return m_width; }
    // The bottom of the lowest item, or the minimum height if that is more.
    qreal height() const { return qMax(m_contentBottom, m_minHeight); }
    void setMinimumHeight(qreal h) { m_minHeight = h; }

    // Adds a text whose top-left corner is (x, y) in band coordinates,
    // wrapped to w (one line per item), and returns the height it takes.
    // Without wrapping the text is one line, cut to the width by the painter.
    // Newlines in the text start new lines.
    qreal addText(qreal x, qreal y, qreal w, const QString &text, const QFont &font, const QString &tag = QString(),
                  int alignment = 0x0001 /*AlignLeft*/, bool wrap = true);
    void addLine(QPointF from, QPointF to, qreal penWidthMm = 0.25, const QColor &color = Qt::black);
    void addBox(const QRectF &rect, qreal penWidthMm = 0.25, const QColor &fill = QColor(),
                const QColor &color = Qt::black);
    void addImage(const QRectF &rect, const QImage &image, const QString &tag = QString());
    void addPicture(const QRectF &rect, const QPicture &picture, const QString &tag = QString());
    // Places another band's items with their top at y; returns its height.
    qreal append(const ReportBand &other, qreal y, qreal x = 0);
    void addItem(const ReportItem &item);

    // Marks every item as belonging to a group (e.g. an incident number).
    void setGroup(const QString &group);

    // Keep the band on one page when it fits on one (the default).
    bool keepTogether = true;
    // Start a new page before the band unless the page is still empty.
    bool newPageBefore = false;

    const QVector<ReportItem> &items() const { return m_items; }

private:
    qreal m_width;
    qreal m_minHeight = 0;
    qreal m_contentBottom = 0;
    QVector<ReportItem> m_items;
};

struct PageContext {
    int pageNumber = 1; // from 1
    int pageCount = 0;  // 0 while the first pass counts the pages
};

using PageBandFunction = std::function<ReportBand(const PageContext &)>;

class ReportLayout {
public:
    explicit ReportLayout(const PageSetup &setup);

    const PageSetup &setup() const { return m_setup; }
    qreal bodyWidth() const { return m_setup.bodyRectMm().width(); }

    void setPageHeader(PageBandFunction header) { m_header = std::move(header); }
    void setPageFooter(PageBandFunction footer) { m_footer = std::move(footer); }
    void addBand(ReportBand band) { m_bands.push_back(std::move(band)); }
    // Printed after the last band, on the last page (a new page when it does
    // not fit on the last one).
    void setSummary(ReportBand band) { m_summary = std::move(band); m_hasSummary = true; }

    int bandCount() const { return m_bands.size(); }

    // Lays the report out. A report without bands still has one page.
    ReportDocument build() const;

private:
    PageSetup m_setup;
    PageBandFunction m_header;
    PageBandFunction m_footer;
    QVector<ReportBand> m_bands;
    ReportBand m_summary;
    bool m_hasSummary = false;
};

// "Page 3 of 7".
QString PageNumberText(const PageContext &c);
// A date as the reports print it: "05-Mar-2026".
QString ReportDate(const QDate &date);

} // namespace tolvane
