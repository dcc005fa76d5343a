// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace sysmender {

class UpdaterModel;

// The window's command line: `sysmender [--help | --version | LOCATION]`. LOCATION is what
// the desktop passes for a file dropped on the program's icon (the entry's %f), or what a
// user types.

// Answers --help and --version on standard output and returns the exit status, or nullopt
// when the window is to start. Runs before the application object exists, so both work
// without a display.
std::optional<int> answerInformationOption(int argc, char** argv);

// The location to open at start, from the arguments left after Qt has taken its own
// (`arguments` without the program name): an empty string for none, nullopt for a usage
// error, which is then already reported on standard error.
std::optional<QString> launchLocation(const QStringList& arguments);

// Hands the location to the model exactly as a drop on the window would, a relative path
// being taken from `workingDirectory`. Returns whether the model took it.
bool openAtLaunch(UpdaterModel& model, const QString& location, const QString& workingDirectory);

}  // namespace sysmender
