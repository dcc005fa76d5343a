// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the desktop's disk service, UDisks2, for the window's tests: the
// platform here has none. It takes the name org.freedesktop.UDisks2 on the bus that
// DBUS_SYSTEM_BUS_ADDRESS names (the test's private one) and exports one USB stick,
// partition sdz1 mounted at --mount-point, and its drive, beside a fixed disk mounted at
// "/". It answers what the window asks (ObjectManager's GetManagedObjects,
// Filesystem.Unmount, Drive.PowerOff and Drive.Eject) and prints every call it gets on
// standard output, one line each: the method, the object and the options; "ready"
// comes first, once it owns the name.
//
// Options: --mount-point DIR; --label TEXT; --not-removable (its drive is fixed);
// --no-power-off (the drive can only eject its medium); --unmount-error NAME (the first
// Unmount fails with the D-Bus error NAME); --power-off-error NAME.

#include <cstdio>

#include <QByteArrayList>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QMap>
#include <QVariantMap>

namespace {

using Interfaces = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;

const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");
const QString kStick = kRoot + QStringLiteral("/block_devices/sdz1");
const QString kStickDrive = kRoot + QStringLiteral("/drives/StandIn_Stick");
const QString kFixed = kRoot + QStringLiteral("/block_devices/vda");
const QString kFixedDrive = kRoot + QStringLiteral("/drives/StandIn_Fixed");

// The service sends paths and device names as byte arrays that end in a NUL.
QByteArray bytes(const QString& text) { return text.toUtf8() + '\0'; }

struct Options {
  QString mountPoint;
  QString label;
  bool removable = true;
  bool canPowerOff = true;
  QString unmountError;
  QString powerOffError;
};

class DiskService : public QDBusVirtualObject {
 public:
  explicit DiskService(Options options) : options_(std::move(options)) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString method = message.member();
    QString options;
    if (!message.arguments().isEmpty()) {
      const QVariantMap given = qdbus_cast<QVariantMap>(message.arguments().front().value<QDBusArgument>());
      options = given.isEmpty() ? QStringLiteral("{}") : QStringLiteral("{%1}").arg(given.keys().join(','));
    }
    std::printf("%s %s%s%s\n", qPrintable(method), qPrintable(message.path()), options.isEmpty() ? "" : " ",
                qPrintable(options));
    std::fflush(stdout);

    if (method == QLatin1String("GetManagedObjects") && message.path() == kRoot) {
      connection.send(message.createReply(QVariantList{QVariant::fromValue(objects())}));
    } else if (method == QLatin1String("Unmount") && message.path() == kStick) {
      const QString error = std::exchange(options_.unmountError, QString());
      connection.send(error.isEmpty() ? message.createReply()
                                      : message.createErrorReply(error, QStringLiteral("Stand-in refuses: ") + error));
    } else if ((method == QLatin1String("PowerOff") || method == QLatin1String("Eject")) &&
               message.path() == kStickDrive) {
      const QString& error = options_.powerOffError;
      connection.send(error.isEmpty() ? message.createReply()
                                      : message.createErrorReply(error, QStringLiteral("Stand-in refuses: ") + error));
    } else {
      connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), method));
    }
    return true;
  }

 private:
  ManagedObjects objects() const {
    ManagedObjects all;
    const auto volume = [](const QString& device, const QString& label, const QString& drive, const QString& point) {
      return Interfaces{
          {QStringLiteral("org.freedesktop.UDisks2.Block"),
           {{QStringLiteral("Device"), bytes(device)},
            {QStringLiteral("PreferredDevice"), bytes(device)},
            {QStringLiteral("IdLabel"), label},
            {QStringLiteral("IdType"), QStringLiteral("vfat")},
            {QStringLiteral("Drive"), QVariant::fromValue(QDBusObjectPath(drive))}}},
          {QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
           {{QStringLiteral("MountPoints"), QVariant::fromValue(QByteArrayList{bytes(point)})}}}};
    };
    const auto drive = [](bool removable, bool canPowerOff) {
      return Interfaces{{QStringLiteral("org.freedesktop.UDisks2.Drive"),
                         {{QStringLiteral("Removable"), removable},
                          {QStringLiteral("MediaRemovable"), removable},
                          {QStringLiteral("Ejectable"), removable},
                          {QStringLiteral("CanPowerOff"), canPowerOff}}}};
    };
    all[QDBusObjectPath(kFixed)] = volume(QStringLiteral("/dev/vda"), QString(), kFixedDrive, QStringLiteral("/"));
    all[QDBusObjectPath(kFixedDrive)] = drive(false, false);
    all[QDBusObjectPath(kStick)] =
        volume(QStringLiteral("/dev/sdz1"), options_.label, kStickDrive, options_.mountPoint);
    all[QDBusObjectPath(kStickDrive)] = drive(options_.removable, options_.removable && options_.canPowerOff);
    return all;
  }

  Options options_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qDBusRegisterMetaType<QByteArrayList>();
  qDBusRegisterMetaType<QVariantMap>();
  qDBusRegisterMetaType<Interfaces>();
  qDBusRegisterMetaType<ManagedObjects>();

  QCommandLineParser parser;
  const QCommandLineOption mountPoint(QStringLiteral("mount-point"), {}, QStringLiteral("DIR"));
  const QCommandLineOption label(QStringLiteral("label"), {}, QStringLiteral("TEXT"));
  const QCommandLineOption notRemovable(QStringLiteral("not-removable"));
  const QCommandLineOption noPowerOff(QStringLiteral("no-power-off"));
  const QCommandLineOption unmountError(QStringLiteral("unmount-error"), {}, QStringLiteral("NAME"));
  const QCommandLineOption powerOffError(QStringLiteral("power-off-error"), {}, QStringLiteral("NAME"));
  parser.addOptions({mountPoint, label, notRemovable, noPowerOff, unmountError, powerOffError});
  parser.process(app);

  Options options;
  options.mountPoint = parser.value(mountPoint);
  options.label = parser.value(label);
  options.removable = !parser.isSet(notRemovable);
  options.canPowerOff = !parser.isSet(noPowerOff);
  options.unmountError = parser.value(unmountError);
  options.powerOffError = parser.value(powerOffError);

  QDBusConnection bus = QDBusConnection::systemBus();
  DiskService service(options);
  if (!bus.isConnected() || !bus.registerVirtualObject(kRoot, &service, QDBusConnection::SubPath) ||
      !bus.registerService(QStringLiteral("org.freedesktop.UDisks2"))) {
    std::fprintf(stderr, "udisks-standin: cannot serve on the bus: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
