#include <QApplication>

#include "app/app_delegate.h"
#include "app/termination_signals.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sysmender"));
  QApplication::setApplicationVersion(QStringLiteral(SYSMENDER_VERSION));
  // Lets the desktop match the window to the installed entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("sysmender"));

  sysmender::AppDelegate delegate;
  delegate.applicationDidFinishLaunching();
  sysmender::TerminationSignals terminationSignals;
  QObject::connect(&terminationSignals, &sysmender::TerminationSignals::received, &delegate,
                   &sysmender::AppDelegate::terminateWhenIdle);
  application.exec();
  return 0;
}
