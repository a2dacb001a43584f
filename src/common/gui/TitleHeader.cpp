/*
 * Paints column titles on a coloured band through a style sheet and draws the sort arrow by hand.
 * The style sheet keeps room for the arrow at the right of each title and switches the style's own
 * arrow off; paintSection then adds a white triangle to the sorted section. arrowRect and the
 * painting share arrowIn, so the place reported is the place drawn.
 */
#include "common/gui/TitleHeader.h"

#include <QPainter>
#include <QPainterPath>

namespace tolvane {

namespace {
QRect arrowIn(const QRect &section)
{
    // With a width of 9 the height is (9 + 1) / 2 + 1 = 6. The arrow is centred in the 16 pixels
    // kept free at the right: a section from x 0 to 99 has its arrow starting at 99 - 16 + 3 = 86.
    const int w = TitleHeader::kArrowWidth;
    const int h = (w + 1) / 2 + 1;
    return QRect(section.right() - TitleHeader::kArrowRoom + (TitleHeader::kArrowRoom - w) / 2,
                 section.center().y() - h / 2, w, h);
}
} // namespace

TitleHeader::TitleHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
}

// The extra rules stand last in the section block, so they override the ones before them. They are
// also filled in last, so a percent sign in them is not taken for a placeholder.
void TitleHeader::setTitleColour(const QColor &background, const QColor &border, const QString &extraSectionRules)
{
    // The platform style's arrow is dark and, in many styles, points down
    // for ascending; it is switched off and drawn in paintSection instead.
    setStyleSheet(QStringLiteral("QHeaderView::section { background-color: %1; color: white; padding: 2px %3px 2px 4px; "
                                 "border: 1px solid %2; %4 }"
                                 "QHeaderView::up-arrow, QHeaderView::down-arrow { image: none; width: 0px; height: 0px; }")
                      .arg(background.name(), border.name())
                      .arg(kArrowRoom)
                      .arg(extraSectionRules));
}

QRect TitleHeader::arrowRect(int logicalIndex) const
{
    // The viewport position takes scrolling into account, so the result moves with the section.
    const QRect section(sectionViewportPosition(logicalIndex), 0, sectionSize(logicalIndex), height());
    return arrowIn(section);
}

void TitleHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // The style leaves the painter clipped to the title's text; the arrow
    // lies beside it.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (!isSortIndicatorShown() || logicalIndex != sortIndicatorSection())
        return;
    const QRectF a = arrowIn(rect);
    QPainterPath p;
    // A QRectF's right() is left plus width, so for left 86 the base runs from 86 to 96 and the
    // tip is at 90.5 + 0.5 = 91, exactly halfway.
    if (sortIndicatorOrder() == Qt::AscendingOrder) {
        p.moveTo(a.left(), a.bottom());
        p.lineTo(a.right() + 1, a.bottom());
        p.lineTo(a.center().x() + 0.5, a.top());
    } else {
        p.moveTo(a.left(), a.top());
        p.lineTo(a.right() + 1, a.top());
        p.lineTo(a.center().x() + 0.5, a.bottom());
    }
    p.closeSubpath();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    painter->drawPath(p);
    painter->restore();
}

} // namespace tolvane
