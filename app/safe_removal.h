// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QString>

#include "engine/removable_media.h"

class QDBusPendingCallWatcher;

namespace sysmender {

// After a write to a USB stick or a memory card: what the window says about unplugging
// it, and Eject. The file is synced when the write ends, but the volume stays mounted,
// and marked in use, until it is unmounted; Eject asks the desktop's disk service,
// UDisks2 on the system bus, to unmount the volume and power the drive off, as the
// file manager's Eject does.
//
// Whether the file is on removable media at all is read from the kernel's tables
// (removableVolumeOf), so the window speaks of unplugging exactly where the command
// does. Every D-Bus call is asynchronous: nothing here waits on the GUI thread. Every
// member is called on the GUI thread only.
class SafeRemoval : public QObject {
  Q_OBJECT

 public:
  enum class Stage {
    none,      // nothing to say: no write yet, or not on removable media
    checking,  // asking the disk service about the volume
    offered,   // Eject is offered
    ejecting,  // unmounting and powering off
    ejected,   // the volume may be unplugged
    refused,   // the disk service cannot eject it; the sentence says what to do instead
  };

  explicit SafeRemoval(QObject* parent = nullptr);

  // Where the mount table and the device tree are read: the kernel's own unless a test
  // lays out others.
  void setKernelTables(const KernelTables& tables) { tables_ = tables; }

  Stage stage() const { return stage_; }
  // The one sentence the window adds after a successful write, or empty for none.
  QString sentence() const { return sentence_; }
  // Eject is shown: the disk service can eject the volume, is doing so, or may once the
  // program that keeps it busy has let go.
  bool offersEject() const { return canEject() || stage_ == Stage::ejecting; }
  // Eject can be pressed.
  bool canEject() const { return stage_ == Stage::offered || (stage_ == Stage::refused && retry_); }

 public slots:
  // Looks at the volume that holds `writtenFile`, which a write has just synced.
  void check(const QString& writtenFile);
  // Unmounts the volume, then powers its drive off (or ejects its medium). Only while
  // canEject().
  void eject();
  // Forgets the volume; replies still on their way are dropped.
  void clear();

 signals:
  void changed();

 private:
  void receiveObjects(QDBusPendingCallWatcher* call, unsigned round);
  void receiveUnmount(QDBusPendingCallWatcher* call, unsigned round);
  void set(Stage stage, const QString& sentence, bool retry = false);
  void refuseUnavailable();

  KernelTables tables_;
  Stage stage_ = Stage::none;
  QString sentence_;
  bool retry_ = false;
  // Each check or clear starts a new round; a reply of an earlier one is stale.
  unsigned round_ = 0;

  // The volume, as the kernel's tables and then the disk service know it.
  RemovableVolume volume_;
  QString name_;  // its label, else its device's name
  QDBusObjectPath block_;
  QDBusObjectPath drive_;
  bool canPowerOff_ = false;
  bool ejectable_ = false;
};

}  // namespace sysmender
