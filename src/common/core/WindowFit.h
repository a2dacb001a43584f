#pragma once
// Windows on the screen they open on: a window never reaches beyond the
// screen's available area (the screen less its panels), frame included. A
// window asks for a size; it gets at most the available area less the frame
// the window manager draws around it, and its frame is then moved (up and
// left first) until it lies wholly in that area. The program keeps no window
// sizes between runs, so nothing larger can come back later.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace tolvane {

// The frame assumed for a window that has not been shown yet (the window
// manager's title bar and borders are known only once it is).
QMargins AssumedWindowFrame();

// The inner size a window asking for `wanted` gets on the available area.
QSize FitWindowSize(const QSize &wanted, const QMargins &frame, const QRect &available);

// The top-left corner for a frame of frame.size() at frame.topLeft() that
// keeps it inside the available area; a frame larger than the area keeps
// its top-left corner on the area's.
QPoint KeepFrameOnScreen(const QRect &frame, const QRect &available);

} // namespace tolvane
