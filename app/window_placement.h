// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QSize>

namespace sysmender {

// Where a window whose frame measures `frame` opens on a screen whose free area (without
// panels and docks) is `available`: centred where it fits, and never with its top or left
// edge outside that area, so the title bar can always be grabbed even when the window is
// larger than the screen. Returns the frame's top-left corner.
QPoint placedFrame(const QSize& frame, const QRect& available);

}  // namespace sysmender
