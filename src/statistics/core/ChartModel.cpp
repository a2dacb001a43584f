#include "statistics/core/ChartModel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace tolvane {

namespace {

const QColor kPalette[kChartPaletteSize] = {
    QColor(0, 128, 0),     QColor(255, 255, 0), QColor(0, 0, 255),     QColor(255, 255, 255), QColor(128, 128, 128),
    QColor(255, 0, 255),   QColor(0, 128, 128), QColor(128, 0, 0),     QColor(0, 255, 0),     QColor(128, 128, 0),
    QColor(128, 0, 128),   QColor(192, 192, 192), QColor(0, 255, 255), QColor(0, 0, 128),     QColor(0, 0, 0),
};

const QColor kGrid(210, 210, 210);
const QColor kFrame(0, 0, 0);
const QColor kMarkFrame(128, 128, 128);
constexpr qreal kMargin = 8;
constexpr qreal kGap = 4;

QFont legendFont(const ChartModel &m) { return ChartTextFont(m.legendFontPixels > 0 ? m.legendFontPixels : 11); }

// A step of 1, 2 or 5 times a power of ten that divides the axis into at
// most eight intervals.
int niceStep(int maxValue)
{
    if (maxValue <= 8)
        return 1;
    const double raw = maxValue / 8.0;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (f * p >= raw)
            return int(f * p);
    return int(10 * p);
}

struct LegendBlock {
    int columns = 1;
    int rows = 0;
    qreal itemWidth = 0;
    qreal itemHeight = 0;
    qreal height = 0;
};

LegendBlock legendBlock(const ChartModel &m, qreal width)
{
    LegendBlock b;
    if (m.legendLines.isEmpty())
        return b;
    const QFont f = legendFont(m);
    qreal widest = 0;
    for (const QString &s : m.legendLines)
        widest = qMax(widest, ChartTextWidth(s, f));
    b.itemHeight = ChartTextHeight(f) + 2;
    b.itemWidth = (m.legendBoxWidth > 0 ? m.legendBoxWidth + kGap : 0) + widest + 3 * kGap;
    b.columns = qBound(1, int((width - 2 * kMargin) / b.itemWidth), m.legendLines.size());
    b.rows = (m.legendLines.size() + b.columns - 1) / b.columns;
    b.height = b.rows * b.itemHeight + 2 * kGap;
    return b;
}

} // namespace

QColor ChartPaletteColor(int index)
{
    if (index < 0)
        index = 0;
    return kPalette[index % kChartPaletteSize];
}

int ChartModel::total() const
{
    int t = 0;
    for (int v : values)
        t += v;
    return t;
}

QColor ChartModel::barColor(int bar) const { return blackAndWhite ? QColor(Qt::white) : ChartPaletteColor(bar); }

QFont ChartTextFont(int pixels, bool bold)
{
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixels);
    f.setBold(bold);
    // Unhinted glyphs scale linearly, so a chart measured here fits on a
    // printer or in a file of any resolution.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// 8 points at 96 units per inch.
QFont ChartTitleFont() { return ChartTextFont(11, true); }

qreal ChartTextWidth(const QString &text, const QFont &font) { return QFontMetricsF(font).horizontalAdvance(text); }

qreal ChartTextHeight(const QFont &font) { return QFontMetricsF(font).height(); }

int ChartGeometry::barAt(const QPointF &p) const
{
    for (int i = 0; i < bars.size(); ++i) {
        // A bar of value 0 is still clickable over its slot's width at the
        // axis.
        QRectF r = bars.at(i);
        if (r.height() < 6)
            r.setTop(r.bottom() - 6);
        if (r.contains(p))
            return i;
    }
    return -1;
}

ChartGeometry LayoutChart(const ChartModel &m, const QRectF &area)
{
    ChartGeometry g;
    const QFont title = ChartTitleFont();
    const QFont text = ChartTextFont();
    const qreal th = ChartTextHeight(text);

    g.titleBottom = area.top() + kMargin + m.titleLines.size() * ChartTextHeight(title);

    int maxValue = 0;
    for (int v : m.values)
        maxValue = qMax(maxValue, v);
    const int step = niceStep(maxValue);
    g.axisMax = qMax(step, ((maxValue + step - 1) / step) * step);
    for (int v = 0; v <= g.axisMax; v += step)
        g.ticks << v;

    const LegendBlock lb = legendBlock(m, area.width());
    qreal bottom = area.bottom() - kMargin;
    if (lb.rows > 0) {
        const qreal blockW = lb.columns * lb.itemWidth;
        const qreal left = area.left() + qMax(kMargin, (area.width() - blockW) / 2);
        const qreal top = bottom - lb.height;
        for (int i = 0; i < m.legendLines.size(); ++i) {
            // Down the columns, so numbered lines read in order.
            const int col = i / lb.rows, row = i % lb.rows;
            g.legendItems << QRectF(left + col * lb.itemWidth, top + kGap + row * lb.itemHeight, lb.itemWidth,
                                    lb.itemHeight);
        }
        bottom = top - kGap;
    }
    if (!m.bottomAxisTitle.isEmpty())
        bottom -= th + kGap;
    bottom -= th + kGap; // bar labels

    qreal left = area.left() + kMargin;
    if (!m.leftAxisTitle.isEmpty())
        left += th + kGap;
    left += ChartTextWidth(QString::number(g.axisMax), text) + 2 * kGap;
    const qreal top = g.titleBottom + th + 3 * kGap; // room for the marks
    const qreal right = area.right() - 2 * kMargin;
    g.plot = QRectF(QPointF(left, top), QPointF(qMax(left + 1, right), qMax(top + 1, bottom)));

    const int n = m.values.size();
    if (n > 0) {
        const qreal slot = g.plot.width() / n;
        const qreal w = slot * 0.6;
        for (int i = 0; i < n; ++i) {
            const qreal h = g.plot.height() * qMax(0, m.values.at(i)) / g.axisMax;
            const qreal x = g.plot.left() + i * slot + (slot - w) / 2;
            g.bars << QRectF(x, g.plot.bottom() - h, w, h);
            g.labelAt << QPointF(g.plot.left() + (i + 0.5) * slot, g.plot.bottom() + kGap);
        }
    }
    return g;
}

void PaintChart(ChartCanvas &c, const ChartModel &m, const QRectF &area)
{
    const ChartGeometry g = LayoutChart(m, area);
    const QFont title = ChartTitleFont();
    const QFont text = ChartTextFont();
    const qreal th = ChartTextHeight(text);
    const QColor black(Qt::black);

    // The back wall and the page behind the chart are white.
    c.rect(area, QColor(Qt::white), QColor());

    qreal y = area.top() + kMargin;
    for (const QString &line : m.titleLines) {
        c.text(QPointF(area.center().x() - ChartTextWidth(line, title) / 2, y), line, title, black);
        y += ChartTextHeight(title);
    }

    // Axis marks with grid lines, then the axes.
    for (int v : g.ticks) {
        const qreal ty = g.plot.bottom() - g.plot.height() * v / g.axisMax;
        if (v > 0)
            c.line(QPointF(g.plot.left(), ty), QPointF(g.plot.right(), ty), kGrid);
        c.line(QPointF(g.plot.left() - kGap, ty), QPointF(g.plot.left(), ty), black);
        const QString s = QString::number(v);
        c.text(QPointF(g.plot.left() - 2 * kGap - ChartTextWidth(s, text), ty - th / 2), s, text, black);
    }
    c.line(g.plot.topLeft(), g.plot.bottomLeft(), black);
    c.line(g.plot.bottomLeft(), g.plot.bottomRight(), black);

    if (!m.leftAxisTitle.isEmpty()) {
        const qreal w = ChartTextWidth(m.leftAxisTitle, text);
        c.text(QPointF(area.left() + kMargin, g.plot.center().y() + w / 2), m.leftAxisTitle, text, black, true);
    }

    for (int i = 0; i < g.bars.size(); ++i) {
        const QRectF bar = g.bars.at(i);
        if (bar.height() > 0)
            c.rect(bar, m.barColor(i), kFrame);
        // The value mark above the bar.
        const QString v = QString::number(m.values.at(i));
        const qreal w = ChartTextWidth(v, text) + 2 * kGap;
        const QRectF mark(bar.center().x() - w / 2, bar.top() - th - 2 - kGap, w, th + 2);
        c.rect(mark, QColor(Qt::white), kMarkFrame);
        c.text(QPointF(mark.left() + kGap, mark.top() + 1), v, text, black);
        if (i < m.labels.size()) {
            const QString l = m.labels.at(i);
            c.text(QPointF(g.labelAt.at(i).x() - ChartTextWidth(l, text) / 2, g.labelAt.at(i).y()), l, text, black);
        }
    }

    if (!m.bottomAxisTitle.isEmpty()) {
        const qreal ty = g.plot.bottom() + kGap + th + kGap;
        c.text(QPointF(g.plot.center().x() - ChartTextWidth(m.bottomAxisTitle, text) / 2, ty), m.bottomAxisTitle, text,
               black);
    }

    if (!g.legendItems.isEmpty()) {
        QRectF frame;
        for (const QRectF &r : g.legendItems)
            frame = frame.isNull() ? r : frame.united(r);
        c.rect(frame.adjusted(-kGap, -kGap, kGap, kGap), QColor(Qt::white), black);
        const QFont lf = legendFont(m);
        const qreal lh = ChartTextHeight(lf);
        for (int i = 0; i < g.legendItems.size(); ++i) {
            const QRectF r = g.legendItems.at(i);
            qreal x = r.left() + kGap;
            if (m.legendBoxWidth > 0) {
                const qreal bh = qMin<qreal>(lh * 0.7, 9);
                c.rect(QRectF(x, r.top() + (lh - bh) / 2 + 1, m.legendBoxWidth, bh), m.barColor(i), black);
                x += m.legendBoxWidth + kGap;
            }
            c.text(QPointF(x, r.top() + 1), m.legendLines.at(i), lf, black);
        }
    }
}

void PainterChartCanvas::rect(const QRectF &r, const QColor &fill, const QColor &pen)
{
    if (fill.isValid())
        m_p.fillRect(r, fill);
    if (pen.isValid()) {
        QPen p(pen, 1);
        p.setCosmetic(false);
        p.setJoinStyle(Qt::MiterJoin);
        m_p.setPen(p);
        m_p.setBrush(Qt::NoBrush);
        m_p.drawRect(r);
    }
}

void PainterChartCanvas::line(const QPointF &from, const QPointF &to, const QColor &color)
{
    m_p.setPen(QPen(color, 1));
    m_p.drawLine(from, to);
}

void PainterChartCanvas::text(const QPointF &p, const QString &text, const QFont &font, const QColor &color,
                              bool vertical)
{
    m_p.setFont(font);
    m_p.setPen(color);
    const qreal ascent = QFontMetricsF(font).ascent();
    if (!vertical) {
        m_p.drawText(QPointF(p.x(), p.y() + ascent), text);
        return;
    }
    m_p.save();
    m_p.translate(p);
    m_p.rotate(-90);
    m_p.drawText(QPointF(0, ascent), text);
    m_p.restore();
}

void PaintChartOn(QPainter &painter, const ChartModel &model, const QRectF &deviceArea, qreal deviceDpi)
{
    const qreal s = deviceDpi / 96.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.translate(deviceArea.topLeft());
    painter.scale(s, s);
    PainterChartCanvas canvas(painter);
    PaintChart(canvas, model, QRectF(0, 0, deviceArea.width() / s, deviceArea.height() / s));
    painter.restore();
}

} // namespace tolvane
