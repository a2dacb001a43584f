/*
 * Shows a chart in a widget and lets the user copy or save it from a context menu. Painting, tips
 * and clicks all work from the current model and the widget's present rectangle, so a resize or a
 * new model needs no cached layout to be refreshed. A click on a bar is passed on as a signal with
 * its index.
 */
#include "statistics/gui/ChartView.h"

#include "statistics/gui/ChartOutput.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QToolTip>

namespace tolvane {

ChartView::ChartView(MenuWording wording, QWidget *parent) : QWidget(parent), m_wording(wording)
{
    setObjectName(QStringLiteral("chart"));
    setMinimumSize(400, 150);
    // Qt no longer clears the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_menu = new QMenu(this);
    const bool stats = wording == MenuWording::Statistics;
    actCopy = m_menu->addAction(QStringLiteral("Copy"));
    actSaveWmf = m_menu->addAction(stats ? QStringLiteral("Save as WMF graphic") : QStringLiteral("Save as WMF"));
    actSaveBmp = m_menu->addAction(stats ? QStringLiteral("Save as BMP picture") : QStringLiteral("Save as BMP"));
    actSavePdf = m_menu->addAction(QStringLiteral("Save as PDF"));
    // The actions read the model and size when triggered, so they output the chart as it is then,
    // not as it was at construction.
    connect(actCopy, &QAction::triggered, this, [this] { CopyChart(m_model, size(), m_wording == MenuWording::Analyzer); });
    connect(actSaveWmf, &QAction::triggered, this, [this] { SaveChartAsWmf(m_model, size(), this); });
    connect(actSaveBmp, &QAction::triggered, this, [this] { SaveChartAsBmp(m_model, size(), this); });
    connect(actSavePdf, &QAction::triggered, this, [this] { SaveChartAsPdfAsked(m_model, this); });
}

void ChartView::setModel(const ChartModel &model)
{
    m_model = model;
    m_drawn = true;
    setToolTip(model.hint);
    update();
}

ChartGeometry ChartView::chartGeometry() const { return LayoutChart(m_model, QRectF(rect())); }

QPoint ChartView::barCentre(int bar) const
{
    const ChartGeometry g = chartGeometry();
    // An index outside the bars gives the point (0, 0).
    if (bar < 0 || bar >= g.bars.size())
        return QPoint();
    const QRectF r = g.bars.at(bar);
    // For a bar lower than 6 the point lies 3 above its bottom edge: with the bottom at 200 and a
    // height of 2, y is 197 instead of 199.
    return QPointF(r.center().x(), r.height() < 6 ? r.bottom() - 3 : r.center().y()).toPoint();
}

// A legend line shortened to fit shows its whole text as its tip; elsewhere
// the chart's hint.
bool ChartView::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(e);
        const ChartGeometry g = chartGeometry();
        const int line = g.legendAt(help->pos());
        if (line >= 0 && g.legendTexts.value(line) != m_model.legendLines.value(line)) {
            QToolTip::showText(help->globalPos(), m_model.legendLines.at(line), this);
            // Returning true keeps the base class from showing the chart's hint over this tip.
            return true;
        }
    }
    return QWidget::event(e);
}

void ChartView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    PainterChartCanvas canvas(p);
    PaintChart(canvas, m_model, QRectF(rect()));
}

void ChartView::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        const int bar = chartGeometry().barAt(e->position());
        // A negative index means that no bar was hit.
        if (bar >= 0)
            emit barClicked(bar);
    }
    QWidget::mousePressEvent(e);
}

// Popup returns at once, which works because the menu belongs to the widget and outlives this
// call.
void ChartView::contextMenuEvent(QContextMenuEvent *e) { m_menu->popup(e->globalPos()); }

} // namespace tolvane
