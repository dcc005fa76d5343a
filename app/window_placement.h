// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace sysmender {

// Where a window whose frame measures `frame` opens on a screen whose free area (without
// panels and docks) is `available`: centred where it fits, and never with its top or left
// edge outside that area, so the title bar can always be grabbed even when the window is
// larger than the screen. Returns the frame's top-left corner.
QPoint placedFrame(const QSize& frame, const QRect& available);

// Where a dialog whose frame measures `frame` opens over the window whose frame is `over`:
// centred on it, shifted as little as it takes to lie inside `available`, and, where it is
// larger than that area, with its top-left corner (the title bar) inside it. Returns the
// frame's top-left corner.
QPoint placedOver(const QSize& frame, const QRect& over, const QRect& available);

// Keeps `dialog` over the window of its parent: centred on it as it opens, again once the
// window manager has framed it (its frame is only estimated before), and back inside the
// screen's free area whenever it grows out of it; one larger than that area is made as
// small as it lets itself be. Qt's own placement knows the frame only
// afterwards and may leave the title bar above the screen. GUI thread only.
void keepOverWindow(QWidget* dialog);

// Centres `dialog` over the window of its parent now, as keepOverWindow() does when it
// opens: for a dialog that has changed its own size while open.
void placeOverWindow(QWidget* dialog);

}  // namespace sysmender
