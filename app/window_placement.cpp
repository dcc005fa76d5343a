// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_placement.h"

#include <algorithm>

namespace sysmender {
namespace {

// One axis: centred, or pinned to the start when the length does not fit.
int placed(int length, int start, int room) { return start + std::max(0, (room - length) / 2); }

}  // namespace

QPoint placedFrame(const QSize& frame, const QRect& available) {
  return {placed(frame.width(), available.left(), available.width()),
          placed(frame.height(), available.top(), available.height())};
}

}  // namespace sysmender
