#pragma once
// Reads the sort arrow a title header painted: for window tests only.

#include "common/gui/TitleHeader.h"

#include <QImage>
#include <QPixmap>

namespace tolvane::test {

// +1 when the white arrow in the section points up, -1 when down, 0 when
// there is no readable arrow (no light pixels on the band).
inline int SortArrowDirection(TitleHeader *header, int section)
{
    const QImage img = header->grab().toImage();
    const qreal dpr = img.devicePixelRatio();
    const QRect r = header->arrowRect(section);
    int top = 0, bottom = 0;
    for (int y = int(r.top() * dpr); y <= int(r.bottom() * dpr); ++y)
        for (int x = int(r.left() * dpr); x <= int(r.right() * dpr); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.lightness() < 200)
                continue;
            (y < r.center().y() * dpr ? top : bottom) += 1;
        }
    if (top + bottom < 4)
        return 0;
    return bottom > top ? 1 : (top > bottom ? -1 : 0);
}

} // namespace tolvane::test
