// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace sysmender {

class UpdaterModel;

// The window's command line: `sysmender [--help | --version | LOCATION]`, with Qt's own
// options (-platform NAME, -style NAME…) anywhere among them. LOCATION is what the desktop
// passes for a file dropped on the program's icon (the entry's %f), or what a user types.
struct LaunchRequest {
  enum class Action { run, help, version, usage };

  Action action = Action::run;
  QString location;  // run: the location to check at start; empty for none
  QString mistake;   // usage: what was wrong, as the first line of the answer names it
};

// Reads the command line as the program was given it (`arguments` without the program's
// name), before any application object exists, so that no answer but a window needs a
// desktop. Qt's own options are passed over, as QApplication will take them.
LaunchRequest readCommandLine(const QStringList& arguments);

// Answers --help and --version on standard output, and a usage error on standard error
// with a line naming the mistake and one pointing to --help; returns the exit status, or
// nullopt when the window is to start.
std::optional<int> answerWithoutWindow(const LaunchRequest& request);

// Hands the location to the model exactly as a drop on the window would, a relative path
// being taken from `workingDirectory`. Returns whether the model took it.
bool openAtLaunch(UpdaterModel& model, const QString& location, const QString& workingDirectory);

}  // namespace sysmender
