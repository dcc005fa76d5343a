// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/app_delegate.h"
#include "app/launch_options.h"
#include "app/termination_signals.h"
#include "engine/user_language.h"

int main(int argc, char** argv) {
  sysmender::useUserLanguage(true);
  if (const auto status = sysmender::answerInformationOption(argc, argv)) return *status;

  QApplication application(argc, argv);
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

  // QApplication has taken its own options (-platform, -style…) out of argv by now.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  const auto location = sysmender::launchLocation(arguments);
  if (!location) return 2;

  sysmender::AppDelegate delegate;
  delegate.applicationDidFinishLaunching();
  sysmender::TerminationSignals terminationSignals;
  QObject::connect(&terminationSignals, &sysmender::TerminationSignals::received, &delegate,
                   &sysmender::AppDelegate::terminateWhenIdle);
  if (!location->isEmpty()) sysmender::openAtLaunch(*delegate.model(), *location, QDir::currentPath());
  application.exec();
  return 0;
}
