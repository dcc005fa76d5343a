// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop_presence.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include "base/translation.h"

namespace sysmender {

// TRANSLATORS: sysmender and sysmender-cli are the names of the two programs.
const char* const kNoDesktopSentence = N_(
    "sysmender needs a graphical desktop and could not reach one; sysmender-cli does the same work without one.");

namespace {

struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};

QtMessageHandler previousHandler = nullptr;
QList<HeldMessage> held;

void holdOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // The only fatal error of a start is the platform plugin's. Qt's text suggests
    // reinstalling, which would not help; what helps is a desktop, or the command.
    std::fprintf(stderr, "%s\n", _(kNoDesktopSentence));
    std::fflush(stderr);
    // Not exit(): the application object is half built, and nothing is written yet.
    std::_Exit(1);
  }
  held.append({type, QByteArray(context.category != nullptr ? context.category : "default"), text});
}

}  // namespace

bool mayReachDesktop(const QStringList& arguments) {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
  for (const QString& arg : arguments) {
    if (arg == QLatin1String("-platform") || arg == QLatin1String("--platform")) return true;
  }
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

DesktopStartGuard::DesktopStartGuard() {
  held.clear();
  previousHandler = qInstallMessageHandler(holdOrEnd);
}

DesktopStartGuard::~DesktopStartGuard() {
  qInstallMessageHandler(previousHandler);
  for (const HeldMessage& message : std::as_const(held)) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
    qt_message_output(message.type, context, message.text);
  }
  held.clear();
}

}  // namespace sysmender
