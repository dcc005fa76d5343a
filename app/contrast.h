// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QList>

namespace sysmender {

// Contrast between two colours as the accessibility guidelines define it: the ratio of
// their relative luminances, each plus 0.05, from 1 (none) to 21 (black on white). Both
// colours are taken as opaque.
double contrastRatio(const QColor& a, const QColor& b);

// `color` as it shows when painted over `background`: a translucent colour mixed into it.
QColor composited(const QColor& color, const QColor& background);

// `color` moved towards black on light backgrounds, towards white on dark ones, by as
// little as it takes to reach `minimum` contrast against every colour in `backgrounds`
// (the first one decides the direction). An opaque colour; `color` itself when it already
// reads well enough.
QColor readableOn(const QColor& color, const QList<QColor>& backgrounds, double minimum);

}  // namespace sysmender
