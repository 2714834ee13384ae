// Keeping the window on its screen when it grows: the widened frame is moved left (and up) just
// enough to fit the screen's available area; a frame larger than that area is put at its left
// and top edges, so the controls at the left stay reachable.
#pragma once

#include <QPoint>
#include <QRect>

// Top-left corner for `frame` (position and new size) within `available`.
QPoint fittedFramePosition(const QRect& frame, const QRect& available);
