// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/contrast.h"

#include <algorithm>
#include <cmath>

namespace sysmender {
namespace {

// Turns one sRGB channel in 0..1 into linear light: straight below 0.04045, a 2.4 power above, so
// 0.5 gives about 0.214.
double channel(double value) {
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// Weights the linear channels by how bright each primary looks, so white gives 1 and black 0.
double luminance(const QColor& color) {
  const QColor rgb = color.toRgb();
  return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// Mixes channel by channel: share 0 gives `from`, 1 gives `to`; the result is opaque.
QColor mixed(const QColor& from, const QColor& to, double share) {
  const auto mix = [share](double a, double b) { return a + (b - a) * share; };
  return QColor::fromRgbF(static_cast<float>(mix(from.redF(), to.redF())),
                          static_cast<float>(mix(from.greenF(), to.greenF())),
                          static_cast<float>(mix(from.blueF(), to.blueF())));
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  // Black against white gives (1 + 0.05) / (0 + 0.05) = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor composited(const QColor& color, const QColor& background) {
  // White at alpha 0.5 over black gives grey at 0.5 in each channel.
  return mixed(background.toRgb(), color.toRgb(), color.alphaF());
}

QColor readableOn(const QColor& color, const QList<QColor>& backgrounds, double minimum) {
  if (backgrounds.isEmpty()) return color;
  const QColor start = composited(color, backgrounds.front());
  const QColor extreme = luminance(backgrounds.front()) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
  const auto readable = [&](const QColor& candidate) {
    return std::all_of(backgrounds.begin(), backgrounds.end(),
                       [&](const QColor& bg) { return contrastRatio(candidate, bg) >= minimum; });
  };
  // Small steps keep the hue: the colour darkens or lightens only as far as it must.
  for (int step = 0; step <= 50; ++step) {
    // Step 0 tries the composited colour itself, then moves in 2% steps; step 50 is the extreme
    // itself.
    const QColor candidate = mixed(start, extreme, step / 50.0);
    if (readable(candidate)) return candidate;
  }
  // Reached only when even the extreme misses `minimum` against some background.
  return extreme;
}

}  // namespace sysmender
