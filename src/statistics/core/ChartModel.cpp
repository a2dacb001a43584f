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

constexpr int kTextPixels = 11;
constexpr int kSmallestFont = 8;
constexpr qreal kMinSlot = 14;  // the narrowest room a bar gets
constexpr qreal kTitleGap = 24; // between title lines sharing a row

// A step of 1, 2 or 5 times a power of ten that divides the axis into at
// most the given number of intervals.
int niceStep(int maxValue, int intervals)
{
    if (maxValue <= intervals)
        return 1;
    const double raw = double(maxValue) / intervals;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (f * p >= raw)
            return int(f * p);
    return int(10 * p);
}

int axisMaxFor(int maxValue, int intervals)
{
    const int step = niceStep(maxValue, intervals);
    return qMax(step, ((maxValue + step - 1) / step) * step);
}

// The text shortened with an ellipsis to fit the width; empty when not even
// the ellipsis fits.
QString elided(const QString &s, const QFont &f, qreal width)
{
    if (ChartTextWidth(s, f) <= width)
        return s;
    const QString ellipsis(QChar(0x2026));
    // The start of the text without its trailing blanks (leading ones align
    // legend numbers and stay).
    auto head = [&](int n) {
        while (n > 0 && s.at(n - 1).isSpace())
            --n;
        return s.left(n) + ellipsis;
    };
    int lo = 0, hi = s.size();
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (ChartTextWidth(head(mid), f) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (lo == 0)
        return ChartTextWidth(ellipsis, f) <= width ? ellipsis : QString();
    return head(lo);
}

// The title lines in rows: one line a row, or, packed, the lines after the
// first two side by side where they fit the width.
QVector<QVector<int>> titleRows(const QStringList &lines, const QFont &f, qreal width, bool packed)
{
    QVector<QVector<int>> rows;
    qreal used = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const qreal w = ChartTextWidth(lines.at(i), f);
        if (packed && i >= 3 && rows.last().first() >= 2 && used + kTitleGap + w <= width) {
            rows.last() << i;
            used += kTitleGap + w;
        } else {
            rows.append(QVector<int>{i});
            used = w;
        }
    }
    return rows;
}

// The legend measured in one font.
struct LegendFont {
    int pixels = kTextPixels;
    qreal itemHeight = 0;
    QVector<qreal> widths; // of each line's text
    qreal widest = 0;
};

// One way of laying the chart out, with what it costs the reader.
struct Candidate {
    bool packedTitle = false;
    LegendPlace place = LegendPlace::Bottom;
    int font = 0; // index into the measured legend fonts
    int columns = 1;
    int rows = 0;
    qreal columnWidth = 0;
    QRectF legendBlock; // the items, without the frame's gap
    QRectF plot;
    qreal cost = 0;
};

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

QColor ChartModel::legendColor(int item) const
{
    if (!isLineChart())
        return barColor(item);
    if (item < 0 || item >= lines.size())
        return QColor(Qt::white);
    return blackAndWhite ? QColor(Qt::black) : lines.at(item).color;
}

double ChartModel::maxValue() const
{
    double m = 0;
    for (int v : values)
        m = qMax(m, double(v));
    for (const ChartLine &l : lines)
        for (double v : l.values)
            m = qMax(m, v);
    return m;
}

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

int ChartGeometry::legendAt(const QPointF &p) const
{
    for (int i = 0; i < legendItems.size(); ++i)
        if (legendItems.at(i).contains(p))
            return i;
    return -1;
}

QRectF ChartGeometry::markRect(int bar, const QString &value) const
{
    const QFont f = ChartTextFont(markFontPixels);
    const qreal h = ChartTextHeight(f) + 2;
    const qreal w = ChartTextWidth(value, f) + 2 * kGap;
    const QRectF b = bars.value(bar);
    return QRectF(b.center().x() - w / 2, b.top() - h - kGap, w, h);
}

QRectF ChartGeometry::labelRect(int bar, const QString &label) const
{
    const QFont f = ChartTextFont();
    const qreal w = ChartTextWidth(label, f);
    const QPointF at = labelAt.value(bar);
    return QRectF(at.x() - w / 2, at.y(), w, ChartTextHeight(f));
}

QRectF ChartGeometry::legendFrame() const
{
    QRectF frame;
    for (const QRectF &r : legendItems)
        frame = frame.isNull() ? r : frame.united(r);
    return frame.isNull() ? frame : frame.adjusted(-kGap, -kGap, kGap, kGap);
}

ChartGeometry LayoutChart(const ChartModel &m, const QRectF &area)
{
    ChartGeometry g;
    const QFont title = ChartTitleFont();
    const QFont text = ChartTextFont();
    const qreal th = ChartTextHeight(text);
    const qreal titleHeight = ChartTextHeight(title);
    const qreal innerWidth = qMax<qreal>(1, area.width() - 2 * kMargin);
    const int n = m.barCount();
    const bool lineChart = m.isLineChart();
    const int maxValue = int(std::ceil(m.maxValue()));

    // What the plot is framed by, whatever the legend does.
    const qreal leftRoom = kMargin + (m.leftAxisTitle.isEmpty() ? 0 : th + kGap) +
                           ChartTextWidth(QString::number(axisMaxFor(maxValue, 1)), text) + 2 * kGap;
    const qreal markRoom = th + 2 * kGap; // a value mark over the tallest bar
    const qreal underPlot = (th + kGap) + (m.bottomAxisTitle.isEmpty() ? 0 : th + kGap);
    // A bar is wide enough when its value mark fits over it in the smallest
    // font.
    // A line chart has no marks: its points only need to stay apart.
    const qreal minSlot =
        lineChart ? 4
                  : qMax(kMinSlot, ChartTextWidth(QString::number(maxValue), ChartTextFont(kSmallestFont)) + 2 * kGap + 2);

    // The legend in its own font and in smaller ones.
    const int baseFont = m.legendFontPixels > 0 ? m.legendFontPixels : kTextPixels;
    const qreal boxRoom = m.legendBoxWidth > 0 ? m.legendBoxWidth + kGap : 0;
    const qreal itemExtra = boxRoom + 3 * kGap; // an item's width beside its text
    QVector<LegendFont> fonts;
    if (!m.legendLines.isEmpty())
        for (int px = baseFont; px >= qMin(baseFont, kSmallestFont); --px) {
            LegendFont lf;
            lf.pixels = px;
            const QFont f = ChartTextFont(px);
            lf.itemHeight = ChartTextHeight(f) + 2;
            for (const QString &s : m.legendLines) {
                lf.widths << ChartTextWidth(s, f);
                lf.widest = qMax(lf.widest, lf.widths.last());
            }
            fonts << lf;
        }
    const int lines = m.legendLines.size();

    // What a layout costs the reader: a plot lower than the floor or bars
    // narrower than their marks above all, then legend text cut off, a
    // smaller legend font, the legend away from its place under the plot,
    // title lines sharing rows; a higher plot is better, much better while
    // it is low.
    auto cost = [&](Candidate &c) {
        const qreal plotH = c.plot.height(), plotW = c.plot.width();
        const qreal slot = n > 0 ? plotW / n : plotW;
        qreal hidden = 0; // characters cut off the legend, roughly
        if (!fonts.isEmpty()) {
            const LegendFont &lf = fonts.at(c.font);
            const qreal room = c.columnWidth - itemExtra;
            for (qreal w : lf.widths)
                hidden += (room < 3 * lf.pixels ? w : qMax<qreal>(0, w - room)) / (lf.pixels * 0.55);
        }
        c.cost = 100 * qMax<qreal>(0, kChartMinPlotHeight - plotH) + 300 * qMax<qreal>(0, minSlot - slot) +
                 2 * hidden + (fonts.isEmpty() ? 0 : 4 * (baseFont - fonts.at(c.font).pixels)) +
                 (c.place == LegendPlace::Right ? 10 : 0) + (c.packedTitle ? 15 : 0) - 0.5 * qMin<qreal>(plotH, 150) -
                 0.05 * plotH - 0.02 * plotW;
    };

    Candidate best;
    bool haveBest = false;
    auto consider = [&](Candidate c) {
        cost(c);
        if (!haveBest || c.cost < best.cost) {
            best = c;
            haveBest = true;
        }
    };

    const int unpackedRows = int(titleRows(m.titleLines, title, innerWidth, false).size());
    for (bool packed : {false, true}) {
        const int rows = int(titleRows(m.titleLines, title, innerWidth, packed).size());
        if (packed && rows == unpackedRows)
            continue;
        const qreal titleBottom = area.top() + kMargin + rows * titleHeight;
        const qreal plotTop = titleBottom + markRoom;
        const qreal plotLeft = area.left() + leftRoom;
        auto plotRect = [&](qreal right, qreal bottom) {
            return QRectF(QPointF(plotLeft, plotTop), QPointF(qMax(plotLeft + 1, right), qMax(plotTop + 1, bottom)));
        };
        Candidate c;
        c.packedTitle = packed;
        if (fonts.isEmpty()) {
            c.plot = plotRect(area.right() - 2 * kMargin, area.bottom() - kMargin - underPlot);
            consider(c);
            continue;
        }
        for (int fi = 0; fi < fonts.size(); ++fi) {
            const LegendFont &lf = fonts.at(fi);
            c.font = fi;
            // Under the plot, in as many columns as asked.
            c.place = LegendPlace::Bottom;
            for (int cols = 1; cols <= lines; ++cols) {
                const int r = (lines + cols - 1) / cols;
                if ((cols - 1) * r >= lines)
                    continue; // an empty last column
                c.columns = cols;
                c.rows = r;
                c.columnWidth = qMin(lf.widest + itemExtra, innerWidth / cols);
                const qreal blockW = cols * c.columnWidth, blockH = r * lf.itemHeight;
                const qreal top = area.bottom() - kMargin - kGap - blockH;
                c.legendBlock = QRectF(area.left() + qMax(kMargin, (area.width() - blockW) / 2), top, blockW, blockH);
                c.plot = plotRect(area.right() - 2 * kMargin, top - 2 * kGap - underPlot);
                consider(c);
            }
            // Beside the plot, as high as the room under the title allows,
            // taking at most half the width.
            c.place = LegendPlace::Right;
            const qreal roomTop = titleBottom + kGap, roomBottom = area.bottom() - kMargin;
            const int maxRows = int((roomBottom - roomTop - 2 * kGap) / lf.itemHeight);
            if (maxRows < 1)
                continue;
            const int cols = (lines + maxRows - 1) / maxRows;
            c.columns = cols;
            c.rows = (lines + cols - 1) / cols;
            for (qreal share : {0.25, 0.33, 0.42, 0.5}) {
                c.columnWidth = qMin(lf.widest + itemExtra, share * innerWidth / cols);
                const qreal blockW = cols * c.columnWidth, blockH = c.rows * lf.itemHeight;
                const qreal left = area.right() - kMargin - blockW;
                const qreal top = roomTop + kGap + qMax<qreal>(0, (roomBottom - roomTop - 2 * kGap - blockH) / 2);
                c.legendBlock = QRectF(left, top, blockW, blockH);
                c.plot = plotRect(left - 2 * kGap - kMargin, area.bottom() - kMargin - underPlot);
                consider(c);
            }
        }
    }

    // The title rows, each centred.
    const QVector<QVector<int>> rows = titleRows(m.titleLines, title, innerWidth, best.packedTitle);
    qreal y = area.top() + kMargin;
    for (const QVector<int> &row : rows) {
        QStringList texts;
        qreal rowWidth = 0;
        for (int i : row) {
            texts << elided(m.titleLines.at(i), title, innerWidth);
            rowWidth += ChartTextWidth(texts.last(), title);
        }
        rowWidth += (row.size() - 1) * kTitleGap;
        qreal x = area.center().x() - rowWidth / 2;
        for (const QString &t : texts) {
            const qreal w = ChartTextWidth(t, title);
            g.titles << ChartText{QPointF(x, y), t, QRectF(x, y, w, titleHeight)};
            x += w + kTitleGap;
        }
        y += titleHeight;
    }
    g.titleBottom = y;
    g.plot = best.plot;

    // The axis marks at least a text line apart.
    const int intervals = qBound(1, int(g.plot.height() / (th + 4)), 8);
    const int step = niceStep(maxValue, intervals);
    g.axisMax = axisMaxFor(maxValue, intervals);
    for (int v = 0; v <= g.axisMax; v += step)
        g.ticks << v;

    if (!fonts.isEmpty()) {
        const LegendFont &lf = fonts.at(best.font);
        const QFont f = ChartTextFont(lf.pixels);
        g.legendPlace = best.place;
        g.legendFontPixels = lf.pixels;
        for (int i = 0; i < lines; ++i) {
            // Down the columns, so numbered lines read in order.
            const int col = i / best.rows, row = i % best.rows;
            g.legendItems << QRectF(best.legendBlock.left() + col * best.columnWidth,
                                    best.legendBlock.top() + row * lf.itemHeight, best.columnWidth, lf.itemHeight);
            g.legendTexts << elided(m.legendLines.at(i), f, best.columnWidth - itemExtra);
        }
    }

    if (n > 0) {
        const qreal slot = g.plot.width() / n;
        const qreal w = slot * 0.6;
        qreal widestLabel = 0;
        for (int i = 0; i < n; ++i) {
            if (!lineChart) {
                const qreal h = g.plot.height() * qMax(0, m.values.at(i)) / g.axisMax;
                const qreal x = g.plot.left() + i * slot + (slot - w) / 2;
                g.bars << QRectF(x, g.plot.bottom() - h, w, h);
            }
            g.labelAt << QPointF(g.plot.left() + (i + 0.5) * slot, g.plot.bottom() + kGap);
            widestLabel = qMax(widestLabel, ChartTextWidth(m.labels.value(i), text));
        }
        // Every k-th label when the labels are wider than their bars.
        const int every = qMax(1, int(std::ceil((widestLabel + kGap) / slot)));
        for (int i = 0; i < n; ++i)
            g.labelShown << (i % every == 0);
        // The value marks in the largest font that keeps them over their bars.
        const QString widestValue = QString::number(maxValue);
        g.markFontPixels = kSmallestFont;
        for (int px = kTextPixels; px > kSmallestFont; --px)
            if (ChartTextWidth(widestValue, ChartTextFont(px)) + 2 * kGap <= slot - 2) {
                g.markFontPixels = px;
                break;
            }
    }

    // The axis titles, shortened to the room they have.
    if (!m.leftAxisTitle.isEmpty()) {
        // Beside the plot and, where no legend lies under it, further down.
        const qreal x = area.left() + kMargin;
        const QRectF strip(x, g.titleBottom, th, area.height());
        const bool clear = !g.legendFrame().intersects(strip);
        const qreal top = g.titleBottom + kGap, bottom = clear ? area.bottom() - kMargin : g.plot.bottom() + th + kGap;
        const QString t = elided(m.leftAxisTitle, text, bottom - top);
        const qreal len = ChartTextWidth(t, text);
        // In an area too small for the title, it keeps to its top.
        const qreal base = qBound(top + len, g.plot.center().y() + len / 2, qMax(top + len, bottom));
        g.leftAxisTitle = ChartText{QPointF(x, base), t, QRectF(x, base - len, th, len)};
    }
    if (!m.bottomAxisTitle.isEmpty()) {
        // Under the plot, clear of a legend beside it.
        const qreal left = area.left() + kMargin;
        const qreal right = g.legendPlace == LegendPlace::Right && !g.legendItems.isEmpty()
                                ? g.legendFrame().left() - kGap
                                : area.right() - kMargin;
        const QString t = elided(m.bottomAxisTitle, text, right - left);
        const qreal w = ChartTextWidth(t, text);
        const qreal x = qBound(left, g.plot.center().x() - w / 2, qMax(left, right - w));
        const qreal ty = g.plot.bottom() + kGap + th + kGap;
        g.bottomAxisTitle = ChartText{QPointF(x, ty), t, QRectF(x, ty, w, th)};
    }
    return g;
}

namespace {
// The runs a line style draws, as (length, gap) pairs repeated along the
// line; empty for a whole line.
QVector<QPair<qreal, qreal>> runsOf(LineStyle style)
{
    switch (style) {
    case LineStyle::Dashed:
        return {{6, 4}};
    case LineStyle::Dotted:
        return {{2, 3}};
    case LineStyle::DashDot:
        return {{8, 3}, {2, 3}};
    case LineStyle::Solid:
        break;
    }
    return {};
}

// A segment in the line's style; the pattern starts afresh at each segment.
void styledSegment(ChartCanvas &c, const QPointF &a, const QPointF &b, const QColor &color, qreal width,
                   LineStyle style)
{
    const auto runs = runsOf(style);
    if (runs.isEmpty()) {
        c.line(a, b, color, width);
        return;
    }
    const qreal len = std::hypot(b.x() - a.x(), b.y() - a.y());
    if (len <= 0)
        return;
    qreal t = 0;
    for (int k = 0; t < len; k = (k + 1) % runs.size()) {
        c.line(a + (b - a) * (t / len), a + (b - a) * (qMin(len, t + runs.at(k).first) / len), color, width);
        t += runs.at(k).first + runs.at(k).second;
    }
}

// The lines of a line chart over the laid-out plot: each value above its
// label, joined left to right in the line's style; dots at the values, and
// a large marker framed in black at each marked value.
void paintLines(ChartCanvas &c, const ChartModel &m, const ChartGeometry &g)
{
    auto pointAt = [&](int i, double v) {
        return QPointF(g.labelAt.value(i).x(), g.plot.bottom() - g.plot.height() * qMax(0.0, v) / g.axisMax);
    };
    for (int li = 0; li < m.lines.size(); ++li) {
        const ChartLine &l = m.lines.at(li);
        const QColor color = m.legendColor(li);
        const int n = qMin<int>(l.values.size(), g.labelAt.size());
        for (int i = 1; i < n; ++i) {
            const QPointF a = pointAt(i - 1, l.values.at(i - 1)), b = pointAt(i, l.values.at(i));
            styledSegment(c, a, b, color, l.width, l.style);
        }
    }
    // The points over every line, so that no line hides a marker.
    for (int li = 0; li < m.lines.size(); ++li) {
        const ChartLine &l = m.lines.at(li);
        const QColor color = m.legendColor(li);
        const int n = qMin<int>(l.values.size(), g.labelAt.size());
        for (int i = 0; i < n; ++i) {
            const QPointF p = pointAt(i, l.values.at(i));
            if (l.marked.value(i)) {
                const QColor mark = m.blackAndWhite ? QColor(Qt::white) : QColor(220, 0, 0);
                c.rect(QRectF(p.x() - 5, p.y() - 5, 10, 10), mark, QColor(Qt::black));
            } else if (l.dots) {
                c.rect(QRectF(p.x() - 2, p.y() - 2, 4, 4), color, QColor());
            }
        }
    }
}
} // namespace

void PaintChart(ChartCanvas &c, const ChartModel &m, const QRectF &area)
{
    const ChartGeometry g = LayoutChart(m, area);
    const QFont title = ChartTitleFont();
    const QFont text = ChartTextFont();
    const QFont markFont = ChartTextFont(g.markFontPixels);
    const qreal th = ChartTextHeight(text);
    const QColor black(Qt::black);

    // The back wall and the page behind the chart are white.
    c.rect(area, QColor(Qt::white), QColor());

    for (const ChartText &t : g.titles)
        c.text(t.at, t.text, title, black);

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

    if (!g.leftAxisTitle.text.isEmpty())
        c.text(g.leftAxisTitle.at, g.leftAxisTitle.text, text, black, true);

    if (m.isLineChart())
        paintLines(c, m, g);
    for (int i = 0; m.isLineChart() && i < g.labelAt.size(); ++i)
        if (i < m.labels.size() && g.labelShown.value(i)) {
            const QString l = m.labels.at(i);
            c.text(g.labelRect(i, l).topLeft(), l, text, black);
        }

    for (int i = 0; i < g.bars.size(); ++i) {
        const QRectF bar = g.bars.at(i);
        if (bar.height() > 0)
            c.rect(bar, m.barColor(i), kFrame);
        // The value mark above the bar.
        const QString v = QString::number(m.values.at(i));
        const QRectF mark = g.markRect(i, v);
        c.rect(mark, QColor(Qt::white), kMarkFrame);
        c.text(QPointF(mark.left() + kGap, mark.top() + 1), v, markFont, black);
        if (i < m.labels.size() && g.labelShown.value(i)) {
            const QString l = m.labels.at(i);
            c.text(g.labelRect(i, l).topLeft(), l, text, black);
        }
    }

    if (!g.bottomAxisTitle.text.isEmpty())
        c.text(g.bottomAxisTitle.at, g.bottomAxisTitle.text, text, black);

    if (!g.legendItems.isEmpty()) {
        c.rect(g.legendFrame(), QColor(Qt::white), black);
        const QFont lf = ChartTextFont(g.legendFontPixels);
        const qreal lh = ChartTextHeight(lf);
        for (int i = 0; i < g.legendItems.size(); ++i) {
            const QRectF r = g.legendItems.at(i);
            qreal x = r.left() + kGap;
            if (m.isLineChart() && i < m.lines.size() && m.legendBoxWidth > 0) {
                // A piece of the line itself, in its style, as wide as a box.
                const ChartLine &l = m.lines.at(i);
                const qreal y = r.top() + 1 + lh / 2, w = m.legendBoxWidth;
                styledSegment(c, QPointF(x, y), QPointF(x + w, y), m.legendColor(i), l.width, l.style);
                x += w + kGap;
            } else if (m.legendBoxWidth > 0) {
                const qreal bh = qMin<qreal>(lh * 0.7, 9);
                c.rect(QRectF(x, r.top() + (lh - bh) / 2 + 1, m.legendBoxWidth, bh), m.legendColor(i), black);
                x += m.legendBoxWidth + kGap;
            }
            c.text(QPointF(x, r.top() + 1), g.legendTexts.at(i), lf, black);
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

void PainterChartCanvas::line(const QPointF &from, const QPointF &to, const QColor &color, qreal width)
{
    m_p.setPen(QPen(color, width));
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
