// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <optional>

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/app_delegate.h"
#include "app/desktop_presence.h"
#include "app/launch_options.h"
#include "app/termination_signals.h"
#include "base/translation.h"
#include "engine/user_language.h"

int main(int argc, char** argv) {
  sysmender::useUserLanguage(true);
  // Everything but the window is answered before Qt touches the window system, so that
  // help, the version and usage errors work without a desktop.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  const sysmender::LaunchRequest request = sysmender::readCommandLine(arguments);
  if (const auto status = sysmender::answerWithoutWindow(request)) return *status;
  if (!sysmender::mayReachDesktop(arguments)) {
    std::fprintf(stderr, "%s\n", sysmender::_(sysmender::kNoDesktopSentence));
    return 1;
  }

  std::optional<sysmender::DesktopStartGuard> guard(std::in_place);
  QApplication application(argc, argv);
  guard.reset();
  // Qt's own texts (the dialogs' standard buttons, the file dialog) in the same language.
  QTranslator qtTexts;
  if (qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&qtTexts);
  }
  QApplication::setApplicationName(QStringLiteral("Sysmender"));
  QApplication::setApplicationVersion(QStringLiteral(SYSMENDER_VERSION));
  // Lets the desktop match the window to the installed entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("sysmender"));

  sysmender::AppDelegate delegate;
  delegate.applicationDidFinishLaunching();
  sysmender::TerminationSignals terminationSignals;
  QObject::connect(&terminationSignals, &sysmender::TerminationSignals::received, &delegate,
                   &sysmender::AppDelegate::terminateWhenIdle);
  if (!request.location.isEmpty()) sysmender::openAtLaunch(*delegate.model(), request.location, QDir::currentPath());
  application.exec();
  return 0;
}
