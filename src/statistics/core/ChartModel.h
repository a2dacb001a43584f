#pragma once
// The one bar chart every chart window draws: what it shows (title lines,
// bars with their labels and values, axis titles, the legend lines, the
// colour mode) and how it is laid out and painted. Painting goes through a
// small canvas interface, so the screen, the printer, PDF, SVG and bitmap
// files (all through QPainter) and the Windows metafile writer share one
// drawing.
//
// Coordinates are logical units of 1/96 inch; fonts are given in pixels of
// those units, so a chart looks the same whatever the device's resolution.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

class QPainter;

namespace tolvane {

// The fifteen colours bars take by position: green, yellow, blue, white,
// gray, fuchsia, teal, maroon, lime, olive, purple, silver, aqua, navy, black.
constexpr int kChartPaletteSize = 15;
QColor ChartPaletteColor(int index); // from 0; wraps past the fifteenth

// How a line of a line chart is drawn: whole, or in runs (dashes of 6
// units, dots of 2, dash and dot), which tell lines apart in black and
// white.
enum class LineStyle { Solid, Dashed, Dotted, DashDot };

// One line of a line chart: a value per label, joined left to right. Its
// legend line shows a piece of it.
struct ChartLine {
    QVector<double> values; // one per label
    QColor color;
    LineStyle style = LineStyle::Solid;
    qreal width = 2;        // in chart units
    bool dots = true;       // a small square at each value
    QVector<bool> marked;   // values drawn with a large marker (empty: none)
};

struct ChartModel {
    QStringList titleLines;  // centred at the top, 8-point bold, one line each
    QString leftAxisTitle;
    QString bottomAxisTitle;
    QStringList labels;      // one per bar, under the bar
    QVector<int> values;     // one per bar; marks above the bars show them
    // A line chart when not empty: the lines stand over the labels in place
    // of bars (values stays empty), and legend line i names line i.
    QVector<ChartLine> lines;
    QStringList legendLines; // one per bar; empty: no legend
    int legendBoxWidth = 12; // width of the legend's colour boxes; 0 draws none
    int legendFontPixels = 0; // 0: the chart's normal legend font
    bool blackAndWhite = false; // every bar white
    QString hint;

    bool isLineChart() const { return !lines.isEmpty(); }
    // Bars, or for a line chart the points along the bottom axis.
    int barCount() const { return isLineChart() ? int(labels.size()) : int(values.size()); }
    int total() const;
    QColor barColor(int bar) const;
    // The colour of legend line i's box: its bar's or its line's.
    QColor legendColor(int item) const;
    // The largest value drawn (bars or lines).
    double maxValue() const;
};

// The fonts the chart is drawn with (DejaVu, which every installation has).
QFont ChartTitleFont();
QFont ChartTextFont(int pixels = 11, bool bold = false);

// One line of text of a laid-out chart: its top-left corner (for vertical
// text its bottom-left corner) and the text as drawn, shortened with "..."
// when the whole did not fit.
struct ChartText {
    QPointF at;
    QString text;
    QRectF box; // the room the text has
};

// Where the legend stands: under the plot (the normal place), or beside it
// on the right when the chart is too low for legend and bars one above the
// other.
enum class LegendPlace { Bottom, Right };

// Where each part of a chart lies inside its rectangle. The layout fits the
// chart to any size down to the chart windows' smallest: the legend takes
// as many columns as its width allows, goes beside the plot, gets a smaller
// font or shortens its longest lines, the title lines share rows, the axis
// marks and bar labels are thinned so that none overlaps the next, and the
// plot keeps a usable height; a large chart is laid out as it always was.
struct ChartGeometry {
    QRectF plot;              // the area the bars stand in
    QVector<QRectF> bars;     // one per bar
    QVector<QPointF> labelAt; // centre-top of each bar label
    QVector<bool> labelShown; // bar labels drawn (every k-th when crowded)
    QVector<int> ticks;       // values of the left axis's marks
    int axisMax = 1;
    QVector<QRectF> legendItems; // one per legend line
    QStringList legendTexts;     // each legend line as drawn
    LegendPlace legendPlace = LegendPlace::Bottom;
    int legendFontPixels = 11;
    int markFontPixels = 11;  // the value marks above the bars
    QVector<ChartText> titles; // the title lines, in rows
    ChartText leftAxisTitle;   // vertical
    ChartText bottomAxisTitle;
    qreal titleBottom = 0;

    // The bar under a point, -1 for none.
    int barAt(const QPointF &p) const;
    // The legend line under a point, -1 for none.
    int legendAt(const QPointF &p) const;
    // The rectangle of a bar's value mark.
    QRectF markRect(int bar, const QString &value) const;
    // The rectangle of a shown bar label.
    QRectF labelRect(int bar, const QString &label) const;
    // The frame drawn around the legend (empty without a legend).
    QRectF legendFrame() const;
};

// The smallest plot height the layout aims for, in chart units.
constexpr qreal kChartMinPlotHeight = 60;

// What a chart needs from whatever it is drawn on.
class ChartCanvas {
public:
    virtual ~ChartCanvas() = default;
    // A rectangle filled with fill (invalid: not filled) and framed with pen
    // (invalid: no frame).
    virtual void rect(const QRectF &r, const QColor &fill, const QColor &pen) = 0;
    virtual void line(const QPointF &from, const QPointF &to, const QColor &color, qreal width = 1) = 0;
    // One line of text whose top-left corner is at p; vertical text runs
    // bottom to top with p its bottom-left corner.
    virtual void text(const QPointF &p, const QString &text, const QFont &font, const QColor &color,
                      bool vertical = false) = 0;
};

// Measuring text as every canvas draws it.
qreal ChartTextWidth(const QString &text, const QFont &font);
qreal ChartTextHeight(const QFont &font);

ChartGeometry LayoutChart(const ChartModel &model, const QRectF &area);
void PaintChart(ChartCanvas &canvas, const ChartModel &model, const QRectF &area);

// A canvas over a QPainter whose units are 1/96 inch (the caller sets the
// painter's scale for other devices).
class PainterChartCanvas : public ChartCanvas {
public:
    explicit PainterChartCanvas(QPainter &p) : m_p(p) {}
    void rect(const QRectF &r, const QColor &fill, const QColor &pen) override;
    void line(const QPointF &from, const QPointF &to, const QColor &color, qreal width = 1) override;
    void text(const QPointF &p, const QString &text, const QFont &font, const QColor &color, bool vertical) override;

private:
    QPainter &m_p;
};

// Draws the chart on a painter of any device: the area is in the painter's
// own units and the drawing is scaled so that the chart keeps its look.
void PaintChartOn(QPainter &painter, const ChartModel &model, const QRectF &deviceArea, qreal deviceDpi);

} // namespace tolvane
