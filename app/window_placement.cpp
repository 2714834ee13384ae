/*
 * Clamps a frame's top-left corner so the frame fits inside the available area, one axis at a
 * time.
 */
#include "app/window_placement.h"

#include <algorithm>

QPoint fittedFramePosition(const QRect& frame, const QRect& available)
{
    auto fit = [](int start, int size, int areaStart, int areaSize) {
        const int latest = areaStart + areaSize - size;  // start that just fits
        // Max is taken last, so an oversized frame lands at the area's start. For example, with
        // area 0 and width 1000, size 1200 gives latest -200 and the result is 0.
        return std::max(areaStart, std::min(start, latest));
    };
    return {fit(frame.x(), frame.width(), available.x(), available.width()),
            fit(frame.y(), frame.height(), available.y(), available.height())};
}
