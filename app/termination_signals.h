// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

namespace sysmender {

// Turns SIGTERM and SIGINT (a logout, Ctrl+C in the terminal that started the program)
// into a Qt signal on the GUI thread, so the application can decide when to end instead of
// being cut off in the middle of a write. The handler only writes the signal's number to
// a pipe; the event loop reads it from there.
//
// One instance at a time; it takes the two signals over while it lives and hands them back
// to their previous handlers when it goes. GUI thread only.
class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 signals:
  // Once per signal delivered, in the order they came.
  void received(int signalNumber);

 private:
  void drain();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace sysmender
