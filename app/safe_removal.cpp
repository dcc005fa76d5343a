// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/safe_removal.h"

#include <algorithm>

#include <QByteArrayList>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QMap>
#include <QVariantMap>

#include "app/file_names.h"
#include "app/ui_text.h"

namespace sysmender {
namespace {

using Interfaces = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");

// Unmounting flushes what the cache still holds for the volume, and powering off waits
// for the drive; both may take longer than D-Bus's usual 25 seconds on a slow stick.
constexpr int kDiskCallTimeoutMs = 120000;

// The disk service sends paths and device names as byte arrays with a closing NUL.
QString pathFromBytes(QByteArray bytes) {
  if (bytes.endsWith('\0')) bytes.chop(1);
  return QFile::decodeName(bytes);
}

QByteArrayList byteArrays(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) return qdbus_cast<QByteArrayList>(value.value<QDBusArgument>());
  return value.value<QByteArrayList>();
}

QDBusMessage diskCall(const QDBusObjectPath& object, const QString& interface, const QString& method) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, object.path(), interface, method);
  call << QVariantMap();  // no options: the service's defaults, as the file manager uses them
  // The desktop may ask for the user's password where its policy wants one.
  call.setInteractiveAuthorizationAllowed(true);
  return call;
}

}  // namespace

SafeRemoval::SafeRemoval(QObject* parent) : QObject(parent) {
  qDBusRegisterMetaType<QByteArrayList>();
  qDBusRegisterMetaType<Interfaces>();
  qDBusRegisterMetaType<ManagedObjects>();
}

void SafeRemoval::clear() {
  ++round_;
  set(Stage::none, QString());
}

void SafeRemoval::check(const QString& writtenFile) {
  const unsigned round = ++round_;
  // Two small kernel tables, read at once: they decide whether there is anything to say.
  const std::optional<RemovableVolume> volume = removableVolumeOf(nativePath(writtenFile), tables_);
  if (!volume) {
    set(Stage::none, QString());
    return;
  }
  volume_ = *volume;
  name_ = QFileInfo(displayPath(volume_.device)).fileName();
  block_ = drive_ = QDBusObjectPath();
  set(Stage::checking, QString());

  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    refuseUnavailable();
    return;
  }
  const QDBusMessage call =
      QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/UDisks2"),
                                     QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                     QStringLiteral("GetManagedObjects"));
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, round](QDBusPendingCallWatcher* done) { receiveObjects(done, round); });
}

void SafeRemoval::receiveObjects(QDBusPendingCallWatcher* call, unsigned round) {
  call->deleteLater();
  if (round != round_) return;
  if (call->isError()) {
    refuseUnavailable();
    return;
  }
  ManagedObjects objects;
  call->reply().arguments().value(0).value<QDBusArgument>() >> objects;

  // The block device whose file system is mounted where the kernel says the file is.
  const QString mountPoint = displayPath(volume_.mountPoint);
  Interfaces found;
  for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
    if (!object->contains(kFilesystem) || !object->contains(kBlock)) continue;
    const QByteArrayList points = byteArrays(object->value(kFilesystem).value(QStringLiteral("MountPoints")));
    if (std::any_of(points.cbegin(), points.cend(),
                    [&](const QByteArray& point) { return pathFromBytes(point) == mountPoint; })) {
      block_ = object.key();
      found = *object;
      break;
    }
  }
  if (block_.path().isEmpty()) {
    refuseUnavailable();
    return;
  }
  const QVariantMap block = found.value(kBlock);
  const QString label = block.value(QStringLiteral("IdLabel")).toString();
  if (!label.isEmpty()) name_ = label;
  drive_ = block.value(QStringLiteral("Drive")).value<QDBusObjectPath>();
  const QVariantMap drive = objects.value(drive_).value(kDrive);
  canPowerOff_ = drive.value(QStringLiteral("CanPowerOff")).toBool();
  // A medium that comes out of its drive (a card in a reader) is ejected where the
  // drive cannot be powered off; a stick is its own drive.
  ejectable_ = drive.value(QStringLiteral("MediaRemovable")).toBool() && drive.value(QStringLiteral("Ejectable")).toBool();

  if (!drive.value(QStringLiteral("Removable")).toBool()) {
    // TRANSLATORS: %1$s is the name of a USB stick or memory card. UDisks2 is the name
    // of the desktop's disk service.
    set(Stage::refused, filled(_("Eject %1$s in the file manager before unplugging it: it stays in use until it is "
                                 "unmounted, and the disk service UDisks2 does not count its drive as removable."),
                               {name_}));
    return;
  }
  // TRANSLATORS: %1$s is the name of a USB stick or memory card; Eject is the button.
  set(Stage::offered, filled(_("The file is written and synced; press Eject before unplugging %1$s."), {name_}));
}

void SafeRemoval::refuseUnavailable() {
  // TRANSLATORS: %1$s is the name of a USB stick or memory card. UDisks2 is the name of
  // the desktop's disk service.
  set(Stage::refused, filled(_("Eject %1$s in the file manager before unplugging it: it stays in use until it is "
                               "unmounted, and the disk service UDisks2 is not available to do that from here."),
                             {name_}));
}

void SafeRemoval::eject() {
  if (!canEject()) return;
  const unsigned round = round_;
  // TRANSLATORS: %1$s is the name of a USB stick or memory card.
  set(Stage::ejecting, filled(_("Ejecting %1$s…"), {name_}));
  auto* watcher = new QDBusPendingCallWatcher(
      QDBusConnection::systemBus().asyncCall(diskCall(block_, kFilesystem, QStringLiteral("Unmount")),
                                             kDiskCallTimeoutMs),
      this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, round](QDBusPendingCallWatcher* done) { receiveUnmount(done, round); });
}

void SafeRemoval::receiveUnmount(QDBusPendingCallWatcher* call, unsigned round) {
  call->deleteLater();
  if (round != round_) return;
  const QString error = call->isError() ? call->error().name() : QString();
  // Unmounted meanwhile, by the file manager say, is as good as unmounted here.
  if (!error.isEmpty() && error != QStringLiteral("org.freedesktop.UDisks2.Error.NotMounted")) {
    if (error == QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy")) {
      // TRANSLATORS: %1$s is the name of a USB stick or memory card; Eject is the button.
      set(Stage::refused,
          filled(_("%1$s is still in use by a program: close that program and press Eject again, or eject %1$s in "
                   "the file manager, before unplugging it."),
                 {name_}),
          true);
    } else if (error.startsWith(QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorized")) ||
               error == QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")) {
      // TRANSLATORS: %1$s is the name of a USB stick or memory card.
      set(Stage::refused, filled(_("This user may not eject %1$s from here: eject it in the file manager before "
                                   "unplugging it, as it stays in use until it is unmounted."),
                                 {name_}));
    } else {
      // TRANSLATORS: %1$s is the name of a USB stick or memory card, %2$s the disk
      // service's reason, in its own words.
      set(Stage::refused, filled(_("%1$s could not be ejected (%2$s): eject it in the file manager before "
                                   "unplugging it."),
                                 {name_, call->error().message()}));
    }
    return;
  }
  // Unmounted: nothing is in use any more, and the volume may be unplugged whatever the
  // drive answers next. Powering it off as well puts its light out, as the desktop does.
  const auto safe = [this, round] {
    // TRANSLATORS: %1$s is the name of a USB stick or memory card.
    if (round == round_) set(Stage::ejected, filled(_("It is now safe to remove %1$s."), {name_}));
  };
  if (drive_.path().isEmpty() || (!canPowerOff_ && !ejectable_)) {
    safe();
    return;
  }
  const QString method = canPowerOff_ ? QStringLiteral("PowerOff") : QStringLiteral("Eject");
  auto* watcher = new QDBusPendingCallWatcher(
      QDBusConnection::systemBus().asyncCall(diskCall(drive_, kDrive, method), kDiskCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [safe](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    safe();
  });
}

void SafeRemoval::set(Stage stage, const QString& sentence, bool retry) {
  if (stage_ == stage && sentence_ == sentence && retry_ == retry) return;
  stage_ = stage;
  sentence_ = sentence;
  retry_ = retry;
  emit changed();
}

}  // namespace sysmender
