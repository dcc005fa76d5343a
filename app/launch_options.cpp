// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/launch_options.h"

#include <array>
#include <cstdio>
#include <string>

#include <QDir>
#include <QUrl>

#include "app/ui_text.h"
#include "app/updater_model.h"
#include "base/translation.h"
#include "firmware/profile_note.h"

namespace sysmender {

namespace {

// TRANSLATORS: translate "usage" and LOCATION (the same word in every paragraph); the
// program's name and options stay as they are.
constexpr const char* kSynopsis = N_(
    "usage: sysmender [LOCATION]\n"
    "       sysmender --help | --version\n");
constexpr const char* kDescription[] = {
    N_("Opens the window. LOCATION, a folder holding MPC2000.SYS (or that file itself)\n"
       "or an IMG or HFE disk image, is checked at once, as if it had been dropped on\n"
       "the window. F10 opens the menu.\n"),
    N_("The window needs a graphical desktop. Without one, sysmender says so and exits\n"
       "with status 1; sysmender-cli does the same work in a terminal.\n"),
    N_("Exit status: 0 once the window is closed, 1 without a graphical desktop, 2 when\n"
       "the command line is not understood.\n"),
};

// The help in the user's language, its paragraphs apart by a blank line.
std::string helpText() {
  std::string text = _(kSynopsis);
  for (const char* paragraph : kDescription) text += std::string("\n") + _(paragraph);
  return text;
}

// Qt's own options, which QApplication and its platform plugins take out of the arguments
// themselves (a leading "--" counting as "-"): those followed by a value, those standing
// alone, and those that carry their value after "=".
constexpr std::array kQtOptionsWithValue = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
    "-qwindowtitle", "-session", "-style", "-stylesheet", "-display", "-geometry", "-title", "-icon", "-name",
    "-visual"};
constexpr std::array kQtFlags = {"-reverse", "-widgetcount", "-testability", "-nograb", "-dograb"};
constexpr std::array kQtOptionsWithEquals = {"-style=", "-stylesheet=", "-qmljsdebugger="};

// Whether `arg` is one of Qt's options; `takesValue` tells whether the next argument
// belongs to it.
bool isQtOption(QString arg, bool& takesValue) {
  if (arg.startsWith(QLatin1String("--"))) arg.remove(0, 1);
  takesValue = false;
  for (const char* option : kQtOptionsWithValue) {
    if (arg == QLatin1String(option)) return takesValue = true;
  }
  for (const char* option : kQtFlags) {
    if (arg == QLatin1String(option)) return true;
  }
  for (const char* prefix : kQtOptionsWithEquals) {
    if (arg.startsWith(QLatin1String(prefix))) return true;
  }
  return false;
}

LaunchRequest usage(const QString& mistake) {
  LaunchRequest request;
  request.action = LaunchRequest::Action::usage;
  request.mistake = mistake;
  return request;
}

}  // namespace

LaunchRequest readCommandLine(const QStringList& arguments) {
  QStringList locations;
  bool options = true;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    bool takesValue = false;
    if (!options || arg.size() < 2 || !arg.startsWith(QLatin1Char('-'))) {
      locations.append(arg);
    } else if (arg == QLatin1String("--")) {
      options = false;
    } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      return {LaunchRequest::Action::help, {}, {}};
    } else if (arg == QLatin1String("--version")) {
      return {LaunchRequest::Action::version, {}, {}};
    } else if (isQtOption(arg, takesValue)) {
      if (takesValue) ++i;
    } else {
      // TRANSLATORS: %1$s is the option as the user typed it.
      return usage(filled(_("unknown option %1$s"), {arg}));
    }
  }
  // A drop of several items is refused; so is a command line naming several.
  if (locations.size() > 1) {
    // TRANSLATORS: %1$s is how many locations were given (two or more).
    return usage(filled(_("only one LOCATION can be opened, not %1$s"), {QString::number(locations.size())}));
  }
  if (locations.size() == 1 && locations.front().isEmpty()) return usage(QString::fromUtf8(_("the LOCATION is empty")));
  return {LaunchRequest::Action::run, locations.isEmpty() ? QString() : locations.front(), {}};
}

std::optional<int> answerWithoutWindow(const LaunchRequest& request) {
  switch (request.action) {
    case LaunchRequest::Action::run:
      return std::nullopt;
    case LaunchRequest::Action::help:
      std::fputs(helpText().c_str(), stdout);
      if (ProfileNote::demonstration) std::printf("\n%s\n", ProfileNote::wrappedSentence().c_str());
      return 0;
    case LaunchRequest::Action::version:
      std::printf("sysmender %s\n", SYSMENDER_VERSION);
      if (ProfileNote::demonstration) std::printf("%s\n", ProfileNote::wrappedSentence().c_str());
      return 0;
    case LaunchRequest::Action::usage:
      // TRANSLATORS: %1$s names the mistake on the command line.
      std::fprintf(stderr, "%s\n%s\n", fill(_("sysmender: %1$s"), {request.mistake.toStdString()}).c_str(),
                   _("Try 'sysmender --help' for more information."));
      return 2;
  }
  return 2;
}

bool openAtLaunch(UpdaterModel& model, const QString& location, const QString& workingDirectory) {
  // Some launchers pass a file URL even for %f; anything else is a path.
  const QUrl asUrl(location);
  const QUrl url = asUrl.isLocalFile() ? asUrl
                                       : QUrl::fromLocalFile(QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(location)));
  return model.acceptDrop({url});
}

}  // namespace sysmender
