// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/launch_options.h"

#include <cstdio>
#include <string>
#include <string_view>

#include <QDir>
#include <QUrl>

#include "app/updater_model.h"
#include "base/translation.h"
#include "engine/profile_note.h"

namespace sysmender {

namespace {

// TRANSLATORS: translate "usage" and LOCATION (the same word in both paragraphs); the
// program's name and options stay as they are.
constexpr const char* kSynopsis = N_(
    "usage: sysmender [LOCATION]\n"
    "       sysmender --help | --version\n");
constexpr const char* kDescription = N_(
    "Opens the window. LOCATION, a folder holding MPC2000.SYS or an IMG or HFE disk image,\n"
    "is checked at once, as if it had been dropped on the window.\n");

std::string usage() { return std::string(_(kSynopsis)) + "\n" + _(kDescription); }

}  // namespace

std::optional<int> answerInformationOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage().c_str(), stdout);
      if (!ProfileNote::sentence.empty()) std::printf("\n%s\n", ProfileNote::sentence.data());
      return 0;
    }
    if (arg == "--version") {
      std::printf("sysmender %s\n", SYSMENDER_VERSION);
      if (!ProfileNote::sentence.empty()) std::printf("%s\n", ProfileNote::sentence.data());
      return 0;
    }
  }
  return std::nullopt;
}

std::optional<QString> launchLocation(const QStringList& arguments) {
  QStringList locations;
  bool options = true;
  for (const QString& arg : arguments) {
    if (options && arg == QLatin1String("--")) {
      options = false;
    } else if (options && arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
      // TRANSLATORS: %1$s is the option as the user typed it.
      std::fprintf(stderr, "%s\n%s", fill(_("sysmender: unknown option %1$s"), {arg.toStdString()}).c_str(),
                   usage().c_str());
      return std::nullopt;
    } else {
      locations.append(arg);
    }
  }
  // A drop of several items is refused; so is a command line naming several.
  if (locations.size() > 1 || (locations.size() == 1 && locations.front().isEmpty())) {
    std::fputs(usage().c_str(), stderr);
    return std::nullopt;
  }
  return locations.isEmpty() ? QString() : locations.front();
}

bool openAtLaunch(UpdaterModel& model, const QString& location, const QString& workingDirectory) {
  // Some launchers pass a file URL even for %f; anything else is a path.
  const QUrl asUrl(location);
  const QUrl url = asUrl.isLocalFile() ? asUrl
                                       : QUrl::fromLocalFile(QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(location)));
  return model.acceptDrop({url});
}

}  // namespace sysmender
