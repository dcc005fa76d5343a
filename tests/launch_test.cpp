// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the window: the command line is read before Qt starts, past Qt's own options;
// without a desktop the real program says so; and the location reaches the model by the
// same path as a drop on the window, so both end in the same state.

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "app/desktop_presence.h"
#include "app/launch_options.h"
#include "app/updater_model.h"
#include "app_fixtures.h"

using namespace sysmender;
using namespace sysmender::testing;

namespace {

// Everything the window shows of a model.
QStringList shown(const UpdaterModel& model) {
  return {model.fileURL().toString(), model.statusTitle(), model.statusDetail(),
          model.hasError() ? QStringLiteral("error") : QStringLiteral("no error"),
          model.selection() ? QString::fromStdString(model.selection()->sha256()) : QStringLiteral("no selection")};
}

}  // namespace

class LaunchTest : public QObject {
  Q_OBJECT

 private slots:
  // What each command line asks for, read before any application object exists, with
  // Qt's own options passed over wherever they stand.
  void readsTheCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("answer");  // "run LOCATION", "help", "version" or "usage: MISTAKE"
    QTest::newRow("none") << QStringList{} << "run ";
    QTest::newRow("one path") << QStringList{"demo/original"} << "run demo/original";
    QTest::newRow("name with a space") << QStringList{"my disks/A.IMG"} << "run my disks/A.IMG";
    QTest::newRow("dash after --") << QStringList{"--", "-odd.img"} << "run -odd.img";
    QTest::newRow("lone dash is a name") << QStringList{"-"} << "run -";
    QTest::newRow("Qt's options around it")
        << QStringList{"-platform", "offscreen", "--style", "Fusion", "x.img", "-reverse", "-stylesheet=a.qss"}
        << "run x.img";
    QTest::newRow("Qt's option value is no location") << QStringList{"-qwindowtitle", "Title"} << "run ";
    QTest::newRow("help") << QStringList{"--help"} << "help";
    QTest::newRow("short help after a path") << QStringList{"x.img", "-h"} << "help";
    QTest::newRow("version") << QStringList{"--version"} << "version";
    QTest::newRow("unknown option") << QStringList{"--bogus", "x.img"} << "usage: unknown option --bogus";
    QTest::newRow("unknown option before help") << QStringList{"-x", "--help"} << "usage: unknown option -x";
    QTest::newRow("two paths") << QStringList{"a.img", "b.img"} << "usage: only one LOCATION can be opened, not 2";
    QTest::newRow("empty path") << QStringList{""} << "usage: the LOCATION is empty";
  }

  void readsTheCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, answer);
    const LaunchRequest read = readCommandLine(arguments);
    QString got;
    switch (read.action) {
      case LaunchRequest::Action::run: got = "run " + read.location; break;
      case LaunchRequest::Action::help: got = "help"; break;
      case LaunchRequest::Action::version: got = "version"; break;
      case LaunchRequest::Action::usage: got = "usage: " + read.mistake; break;
    }
    QCOMPARE(got, answer);
  }

  // The real program where there is no desktop, or one that cannot be reached: one
  // sentence and status 1, not Qt's advice and an abort; help and usage errors are
  // answered all the same.
  void answersWithoutADesktop_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");  // NAME=VALUE set on top of no display at all
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString noDesktop = QString::fromLatin1(kNoDesktopSentence) + "\n";
    QTest::newRow("no display") << QStringList{} << QStringList{} << 1 << "" << noDesktop;
    QTest::newRow("no display, with a location") << QStringList{"demo"} << QStringList{} << 1 << "" << noDesktop;
    QTest::newRow("a display nobody answers") << QStringList{} << QStringList{"DISPLAY=:4711"} << 1 << "" << noDesktop;
    QTest::newRow("a platform that does not exist")
        << QStringList{} << QStringList{"QT_QPA_PLATFORM=nosuchplatform"} << 1 << "" << noDesktop;
    QTest::newRow("-platform xcb without a display") << QStringList{"-platform", "xcb"} << QStringList{} << 1 << ""
                                                     << noDesktop;
    QTest::newRow("unknown option") << QStringList{"--bogus"} << QStringList{} << 2 << ""
                                    << "sysmender: unknown option --bogus\nTry 'sysmender --help' for more information.\n";
    QTest::newRow("two locations") << QStringList{"a.img", "b.img"} << QStringList{} << 2 << ""
                                   << "sysmender: only one LOCATION can be opened, not 2\n"
                                      "Try 'sysmender --help' for more information.\n";
    QTest::newRow("help") << QStringList{"--help"} << QStringList{} << 0 << "usage: sysmender [LOCATION]" << "";
    QTest::newRow("version") << QStringList{"--version"} << QStringList{} << 0
                          << QStringLiteral("sysmender " SYSMENDER_VERSION "\n") << "";
  }

  void answersWithoutADesktop() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QLatin1String(name));
    for (const QString& setting : environment) env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/sysmender"), arguments);
    QVERIFY(program.waitForFinished(kWorkTimeoutMs));
    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    QCOMPARE(stdErr, err);
    QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
  }

  // For every kind of location, given as a relative path, an absolute path or a file URL,
  // the model ends exactly where a drop of the same item leaves it.
  void selectsAsADropWould_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("updated");
    QTest::addColumn<QString>("form");
    for (const auto& [kind, name] : {std::pair{DemoKind::systemFolder, "folder"}, std::pair{DemoKind::imgImage, "img"},
                                     std::pair{DemoKind::hfeImage, "hfe"}}) {
      for (const char* form : {"relative", "absolute", "url"}) {
        QTest::addRow("%s %s original", name, form) << int(kind) << false << QString::fromLatin1(form);
      }
      QTest::addRow("%s relative updated", name) << int(kind) << true << QStringLiteral("relative");
    }
    // The system file itself stands for its folder, in any letter case, as on the command line.
    for (const char* form : {"system file relative", "system file url", "system file lower case"}) {
      QTest::addRow("%s", form) << int(DemoKind::systemFolder) << false << QString::fromLatin1(form);
    }
  }

  void selectsAsADropWould() {
    QFETCH(int, kind);
    QFETCH(bool, updated);
    QFETCH(QString, form);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QString chosen = writeDemo(root.path(), DemoKind(kind), updated);
    QString target = DemoKind(kind) == DemoKind::systemFolder ? chosen + QStringLiteral("/MPC2000.SYS") : chosen;
    if (form.startsWith(QLatin1String("system file"))) {
      if (form.endsWith(QLatin1String("lower case"))) {
        QVERIFY(QFile::rename(target, chosen + QStringLiteral("/mpc2000.sys")));
        target = chosen + QStringLiteral("/mpc2000.sys");
      }
      chosen = target;
    }

    QString argument = QDir(root.path()).relativeFilePath(chosen);
    if (form == QLatin1String("absolute")) argument = chosen;
    if (form.endsWith(QLatin1String("url"))) argument = QUrl::fromLocalFile(chosen).toString();

    FakePlatform platform;
    UpdaterModel launched(shippedProfile(), platform);
    QVERIFY(openAtLaunch(launched, argument, root.path()));
    QTRY_VERIFY_WITH_TIMEOUT(launched.selection().has_value() && !launched.busy(), kWorkTimeoutMs);

    UpdaterModel dropped(shippedProfile(), platform);
    QVERIFY(dropped.acceptDrop({QUrl::fromLocalFile(chosen)}));
    QTRY_VERIFY_WITH_TIMEOUT(dropped.selection().has_value() && !dropped.busy(), kWorkTimeoutMs);

    QCOMPARE(shown(launched), shown(dropped));
    QCOMPARE(launched.fileURL(), QUrl::fromLocalFile(target));
    QCOMPARE(launched.statusTitle(), updated ? QStringLiteral("Update detected") : QStringLiteral("Ready to update"));
    QCOMPARE(launched.canApply(), !updated);
  }

  // What a drop would refuse or fail on, a start refuses or fails on in the same words.
  void failsAsADropWould_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("not an image") << QStringLiteral("notes.txt");
    QTest::newRow("missing") << QStringLiteral("no such folder");
  }

  void failsAsADropWould() {
    QFETCH(QString, name);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    writeBytes(root.filePath(QStringLiteral("notes.txt")), Bytes{'h', 'i'});

    FakePlatform platform;
    UpdaterModel launched(shippedProfile(), platform);
    QVERIFY(openAtLaunch(launched, name, root.path()));
    QTRY_VERIFY_WITH_TIMEOUT(launched.hasError(), kWorkTimeoutMs);

    UpdaterModel dropped(shippedProfile(), platform);
    QVERIFY(dropped.acceptDrop({QUrl::fromLocalFile(root.filePath(name))}));
    QTRY_VERIFY_WITH_TIMEOUT(dropped.hasError(), kWorkTimeoutMs);

    QCOMPARE(shown(launched), shown(dropped));
    QVERIFY(!launched.selection().has_value());
  }

  // Without its update data the model takes no drop, and so no location at start either.
  void refusedWithoutUpdateData() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString chosen = writeDemo(root.path(), DemoKind::systemFolder, false);
    FakePlatform platform;
    UpdaterModel model(root.filePath(QStringLiteral("missing.json")), platform);
    const QStringList before = shown(model);
    QVERIFY(!openAtLaunch(model, chosen, root.path()));
    QCoreApplication::processEvents();
    QCOMPARE(shown(model), before);
  }
};

QTEST_MAIN(LaunchTest)
#include "launch_test.moc"
