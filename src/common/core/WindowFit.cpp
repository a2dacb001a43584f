/*
 * Two steps for placing a window: cut its wanted size down to what the screen can hold, then shift
 * the framed window back inside the available area.
 */
#include "common/core/WindowFit.h"

#include <QtGlobal>

namespace tolvane {

QMargins AssumedWindowFrame() { return {4, 30, 4, 4}; }

QSize FitWindowSize(const QSize &wanted, const QMargins &frame, const QRect &available)
{
    const int width = available.width() - frame.left() - frame.right();
    const int height = available.height() - frame.top() - frame.bottom();
    // Never below 1 by 1, even when the frame alone is larger than the area.
    return {qMax(1, qMin(wanted.width(), width)), qMax(1, qMin(wanted.height(), height))};
}

QPoint KeepFrameOnScreen(const QRect &frame, const QRect &available)
{
    QRect r = frame;
    if (r.right() > available.right())
        r.moveRight(available.right());
    if (r.bottom() > available.bottom())
        r.moveBottom(available.bottom());
    // Left and top come last so that they win over the right and bottom shifts when the frame does
    // not fit.
    if (r.left() < available.left())
        r.moveLeft(available.left());
    if (r.top() < available.top())
        r.moveTop(available.top());
    return r.topLeft();
}

} // namespace tolvane
