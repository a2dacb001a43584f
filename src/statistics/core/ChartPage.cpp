/*
 * Builds a one-page report around a chart, and draws the same chart straight into a bitmap. The
 * page holds an empty band box and, after it, a drawing item that paints only when a device
 * renders the page. Both routes end in PaintChartOn, which takes the target's resolution.
 */
#include "statistics/core/ChartPage.h"

#include <QPainter>

namespace tolvane {

const char *const kGraphPreviewTitle = "Tolvane Graph Preview";

namespace {
constexpr qreal kBandHeightMm = 190.236;
constexpr qreal kChartLeftMm = 0.529;
constexpr qreal kChartTopMm = 25.4;
constexpr qreal kChartWidthMm = 264.319;
constexpr qreal kChartHeightMm = 164.836;

PageSetup chartPageSetup()
{
    PageSetup s;
    s.landscape = true;
    s.marginsMm = QMarginsF(6.35, 6.35, 6.35, 6.35);
    return s;
}
} // namespace

QRectF ChartPageChartRectMm()
{
    const QRectF body = chartPageSetup().bodyRectMm();
    return QRectF(body.left() + kChartLeftMm, body.top() + kChartTopMm, kChartWidthMm, kChartHeightMm);
}

ReportDocument BuildChartPage(const ChartModel &model)
{
    ReportDocument doc;
    doc.setup = chartPageSetup();
    doc.documentName = QStringLiteral("Report");

    ReportPage page;
    ReportItem band;
    band.kind = ReportItemKind::Box;
    // The chart ends exactly at the band's foot: 25.4 + 164.836 = 190.236 mm.
    band.rect = QRectF(doc.setup.bodyRectMm().topLeft(), QSizeF(doc.setup.bodyRectMm().width(), kBandHeightMm));
    band.penWidth = 0;
    band.tag = QStringLiteral("detailBand");
    page.items << band;

    ReportItem chart;
    // The chart paints itself into its box on whatever device paints the
    // page, laid out in the same chart units on every one.
    chart.kind = ReportItemKind::Drawing;
    chart.rect = ChartPageChartRectMm();
    // The lambda keeps its own copy of the model, so the document can be painted after the
    // caller's chart has changed or gone.
    chart.drawing = std::make_shared<const ReportDrawing>(
        [model](QPainter &p, const QRectF &deviceRect, qreal dotsPerMm) {
            // Dots per millimetre become dots per inch: 11.811 gives 300.
            PaintChartOn(p, model, deviceRect, dotsPerMm * 25.4);
        });
    chart.tag = QStringLiteral("chart");
    page.items << chart;
    doc.pages << page;
    return doc;
}

QImage RenderChartImage(const ChartModel &model, const QSize &size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    PaintChartOn(p, model, QRectF(QPointF(0, 0), QSizeF(size)), 96);
    // The painter must release the image before it is returned.
    p.end();
    return img;
}

} // namespace tolvane
