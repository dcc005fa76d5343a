// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

namespace sysmender {

// What the window says, on standard error, when it has no desktop to open on: the
// English, printed through _() in the user's language.
extern const char* const kNoDesktopSentence;

// Whether there may be a desktop to open the window on: a display named in the
// environment (DISPLAY or WAYLAND_DISPLAY), or a platform named by QT_QPA_PLATFORM or a
// -platform option among `arguments`, which is then tried as named. False means that
// starting Qt can only fail.
bool mayReachDesktop(const QStringList& arguments);

// While it lives, a platform plugin that cannot start ends the program with
// kNoDesktopSentence and exit status 1, where Qt would print its own advice and abort.
// Qt's other messages meanwhile are held and passed on when it goes, so that a start
// that fails prints the one sentence only. Make one just before the application object
// and let it go just after; one at a time, on the main thread.
class DesktopStartGuard {
 public:
  DesktopStartGuard();
  ~DesktopStartGuard();
  DesktopStartGuard(const DesktopStartGuard&) = delete;
  DesktopStartGuard& operator=(const DesktopStartGuard&) = delete;
};

}  // namespace sysmender
