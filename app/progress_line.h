// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

namespace sysmender {

// A thin progress bar: the filled fraction, or while the range is 0 to 0 a short segment
// sweeping across, which reads as "working" even in a still image. Keeps QProgressBar's
// value and range, so accessibility sees an ordinary progress bar.
class ProgressLine : public QProgressBar {
  Q_OBJECT

 public:
  explicit ProgressLine(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer frames_;
  QElapsedTimer clock_;
};

}  // namespace sysmender
