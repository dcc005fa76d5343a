// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the application's tests share: a stand-in for the desktop services, and the
// demonstration files written where each test wants them.

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPalette>
#include <QString>
#include <QUrl>

#include "app/platform.h"
#include "app/updater_model.h"
#include "demo_profile.h"
#include "base/bytes.h"

namespace sysmender::testing {

// Records what the model asks of the desktop. A chooser stays "open" until the test
// answers it with pick(); the copy chooser's listing is the test's to call.
class FakePlatform : public Platform {
 public:
  bool hasMainWindow() const override { return window; }

  void chooseLocation(const ChooserRequest& request, std::function<void(const QUrl&)> picked) override {
    requests.append(request);
    pending = std::move(picked);
  }

  void chooseCopy(const CopyChooserRequest& request, std::function<void(const QUrl&)> picked) override {
    copyRequests.append(request);
    pending = std::move(picked);
  }

  void reveal(const QString& path) override { revealed.append(path); }

  void confirm(const ConfirmRequest& request, std::function<void()> confirmed) override {
    questions.append(request);
    pendingConfirm = std::move(confirmed);
  }

  // The user answers the open question: going ahead, or cancelling.
  void answer(bool goAhead) {
    auto confirmed = std::move(pendingConfirm);
    pendingConfirm = nullptr;
    if (goAhead && confirmed) confirmed();
  }

  // The user confirms the open chooser (of locations or of copies) with `location`.
  void pick(const QUrl& location) {
    auto picked = std::move(pending);
    pending = nullptr;
    if (picked) picked(location);
  }

  bool window = true;
  QList<ChooserRequest> requests;
  QList<CopyChooserRequest> copyRequests;
  std::function<void(const QUrl&)> pending;
  QStringList revealed;
  QList<ConfirmRequest> questions;
  std::function<void()> pendingConfirm;
};

inline void writeBytes(const QString& path, const Bytes& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size())) {
    qFatal("cannot write %s", qPrintable(path));
  }
}

inline Bytes readBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = file.readAll();
  return Bytes(data.begin(), data.end());
}

// The kinds of location the application takes, in either state.
enum class DemoKind { systemFolder, imgImage, hfeImage };

// Writes the demonstration file of `kind` below `root` and returns what the user would
// choose: the folder for a system file, the image file itself otherwise.
inline QString writeDemo(const QString& root, DemoKind kind, bool updated) {
  const QString state = updated ? QStringLiteral("updated") : QStringLiteral("original");
  const Bytes& system = updated ? demoSystem().updated : demoSystem().original;
  switch (kind) {
    case DemoKind::systemFolder: {
      const QString folder = root + QStringLiteral("/%1-folder").arg(state);
      writeBytes(folder + QStringLiteral("/MPC2000.SYS"), system);
      return folder;
    }
    case DemoKind::imgImage: {
      const QString image = root + QStringLiteral("/%1/DISK.IMG").arg(state);
      writeBytes(image, floppyHolding(system));
      return image;
    }
    case DemoKind::hfeImage: {
      const QString image = root + QStringLiteral("/%1/FLOPPY.HFE").arg(state);
      writeBytes(image, updated ? demoHfe().updated : demoHfe().original);
      return image;
    }
  }
  return {};
}

// A dark desktop palette, as a dark theme would set it: the window in both palettes is
// checked against it.
inline QPalette darkPalette() {
  QPalette p;
  const QColor text(232, 232, 235);
  const QColor dimmed(128, 128, 132);
  p.setColor(QPalette::Window, QColor(40, 40, 43));
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, QColor(28, 28, 30));
  p.setColor(QPalette::AlternateBase, QColor(48, 48, 52));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::PlaceholderText, QColor(232, 232, 235, 140));
  p.setColor(QPalette::Button, QColor(58, 58, 62));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Light, QColor(78, 78, 82));
  p.setColor(QPalette::Midlight, QColor(66, 66, 70));
  p.setColor(QPalette::Mid, QColor(72, 72, 76));
  p.setColor(QPalette::Dark, QColor(24, 24, 26));
  p.setColor(QPalette::Shadow, QColor(0, 0, 0));
  p.setColor(QPalette::Highlight, QColor(10, 132, 255));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(58, 58, 62));
  p.setColor(QPalette::ToolTipText, text);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, dimmed);
  }
  p.setColor(QPalette::Disabled, QPalette::Button, QColor(48, 48, 52));
  return p;
}

// The profile file the build lays down beside the binaries, the one the program ships.
inline QString shippedProfile() { return UpdaterModel::shippedProfilePath(); }

// Long enough for any check or write on these small files, on the slowest machine,
// under the sanitizers.
constexpr int kWorkTimeoutMs = 60000;

}  // namespace sysmender::testing
