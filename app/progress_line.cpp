// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/progress_line.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

namespace sysmender {
namespace {

// With frames every 16 ms, one pass of 1400 ms takes about 87 repaints.
constexpr int kSweepMs = 1400;         // one pass of the segment across the track
constexpr double kSegmentShare = 0.3;  // the segment's length against the track's

}  // namespace

ProgressLine::ProgressLine(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);
  frames_.setInterval(16);
  // Frames only while there is something moving to draw.
  connect(&frames_, &QTimer::timeout, this, [this] {
    // The timer runs whenever the bar is shown, but only the 0-to-0 range is repainted here; a set
    // value repaints through QProgressBar itself.
    if (maximum() == minimum()) update();
  });
  clock_.start();
}

void ProgressLine::showEvent(QShowEvent* event) {
  frames_.start();
  QProgressBar::showEvent(event);
}

void ProgressLine::hideEvent(QHideEvent* event) {
  frames_.stop();
  QProgressBar::hideEvent(event);
}

void ProgressLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRectF track = rect();
  const qreal radius = track.height() / 2;

  QPainterPath trackPath;
  trackPath.addRoundedRect(track, radius, radius);
  painter.setBrush(palette().color(QPalette::Mid));
  painter.drawPath(trackPath);
  // The segment starts and ends outside the track, so clipping trims its ends to the track's
  // rounded shape.
  painter.setClipPath(trackPath);

  QRectF filled = track;
  if (maximum() == minimum()) {
    const qreal phase = static_cast<qreal>(clock_.elapsed() % kSweepMs) / kSweepMs;
    const qreal length = track.width() * kSegmentShare;
    // The segment travels the width plus its own length: on a 300-wide track the length is 90, so
    // phase 0 puts it at x = -90 and phase 1 at x = 300, both just out of sight.
    filled = QRectF(-length + phase * (track.width() + length), track.top(), length, track.height());
  } else {
    // Reached only when the range is not empty, so the division never sees zero; the clamp keeps a
    // value outside the range from drawing past either end.
    const qreal fraction = static_cast<qreal>(value() - minimum()) / (maximum() - minimum());
    filled.setWidth(track.width() * std::clamp<qreal>(fraction, 0, 1));
  }
  painter.setBrush(palette().color(QPalette::Highlight));
  painter.drawRoundedRect(filled, radius, radius);
}

}  // namespace sysmender
