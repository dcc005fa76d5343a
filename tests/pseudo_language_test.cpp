// SPDX-License-Identifier: GPL-3.0-or-later
// The window in the pseudo-language en@pseudo, where every text of the catalogue is
// accented, about 40% longer and between brackets. In each state, reached by real actions
// on demonstration files, every text the window offers through QAccessible (names,
// descriptions, values, tooltips) must be a translated one, so a text that escaped the
// catalogue shows as letters outside the brackets; and at the window's minimum size every
// label and button must show its whole text, inside the window. ctest runs this program
// with LANGUAGE=en@pseudo.

#include <algorithm>
#include <functional>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTreeWidget>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include "app/about_panel.h"
#include "app/app_delegate.h"
#include "app/copy_chooser.h"
#include "app/text_labels.h"
#include "app/ui_text.h"
#include "app/updater_model.h"
#include "engine/user_language.h"
#include "app_fixtures.h"

using namespace sysmender;
using namespace sysmender::testing;

namespace {

// What a text shows that the catalogue did not give: the text without every bracketed
// part (brackets nest where a translated sentence fills another's placeholder) and
// without the `allowed` names, which stay the same in every language. Empty when nothing
// but punctuation, digits and spaces is left.
QString escapedPart(QString text, QStringList allowed) {
  // The longest first, so that a path goes whole before a name inside it.
  std::sort(allowed.begin(), allowed.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const QString& name : allowed) text.replace(name, QStringLiteral(" "));
  QString outside;
  int depth = 0;
  for (const QChar c : text) {
    if (c == QLatin1Char('[')) {
      ++depth;
    } else if (c == QLatin1Char(']') && depth > 0) {
      --depth;
    } else if (depth == 0) {
      outside += c;
    }
  }
  if (depth != 0) return text;  // an opened bracket never closed: the text was cut
  for (const QChar c : outside) {
    if (c.isLetter()) return outside.simplified();
  }
  return {};
}

// Names that no language translates: the product's, the sampler's file and the Qt's own
// standard buttons, which come from Qt's catalogue and have none in the pseudo-language.
QStringList fixedNames() {
  return {QStringLiteral("Sysmender"), QStringLiteral("ZAZ2000 Adadozo"), QStringLiteral(SYSMENDER_VERSION),
          QStringLiteral("MPC2000.SYS"), QStringLiteral("Cancel"), QStringLiteral("Close"), QStringLiteral("OK")};
}

// Every text `root` and the interfaces below it offer, each with where it was found.
void collectTexts(QAccessibleInterface* face, const QString& where, QList<QPair<QString, QString>>& out, int depth = 0) {
  if (face == nullptr || !face->isValid() || depth > 40) return;
  const QObject* object = face->object();
  const QString here = where + QLatin1Char('/') +
                       (object != nullptr && !object->objectName().isEmpty() ? object->objectName()
                                                                             : QString::number(int(face->role()), 16));
  for (auto kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help}) {
    const QString text = face->text(kind);
    if (!text.isEmpty()) out.append({here, text});
  }
  if (const auto* widget = qobject_cast<const QWidget*>(object); widget != nullptr && !widget->toolTip().isEmpty()) {
    out.append({here + QStringLiteral(" (tooltip)"), widget->toolTip()});
  }
  for (int i = 0; i < face->childCount(); ++i) collectTexts(face->child(i), here, out, depth + 1);
}

// The texts below `root` that escaped translation, as "where: text" lines.
QStringList untranslated(QObject* root, const QStringList& allowed) {
  QList<QPair<QString, QString>> texts;
  collectTexts(QAccessible::queryAccessibleInterface(root), QString(), texts);
  QStringList found;
  for (const auto& [where, text] : texts) {
    if (!escapedPart(text, allowed).isEmpty()) found.append(where + QStringLiteral(": ") + text);
  }
  if (texts.isEmpty()) found.append(QStringLiteral("no texts at all below ") + root->objectName());
  return found;
}

// Lets the layouts settle and shrinks `window` to the smallest size they allow.
void shrinkToMinimum(QWidget* window) {
  for (int pass = 0; pass < 3; ++pass) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (window->layout() != nullptr) window->layout()->activate();
    window->resize(window->minimumSize());
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// The visible labels and buttons of `window` whose text is not shown whole, or that reach
// out of the window's sides. Text that is a path may be shortened in its middle by design.
QStringList cutTexts(QWidget* window) {
  QStringList found;
  const auto report = [&found](const QWidget* widget, const QString& what, const QString& text) {
    found.append(QStringLiteral("%1 %2: %3").arg(widget->objectName(), what, text));
  };
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(window) || widget->window() != window) continue;
    const QRect placed(widget->mapTo(window, QPoint(0, 0)), widget->size());
    bool shows = true;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      text = label->text();
      if (label->wordWrap()) {
        shows = label->heightForWidth(label->width()) <= label->height();
        if (label->textFormat() == Qt::PlainText) {
          // Only words are moved to the next line; one wider than the label overflows it.
          const QRect room = label->contentsRect();
          shows = shows && label->fontMetrics()
                                   .boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text)
                                   .width() <= room.width();
        }
      } else {
        shows = label->sizeHint().width() <= label->width() && label->sizeHint().height() <= label->height();
      }
    } else if (auto* elided = qobject_cast<ElidedLabel*>(widget)) {
      text = elided->fullText();
      shows = text.startsWith(QLatin1Char('/')) || elided->shownText() == text;
    } else if (auto* wrapped = qobject_cast<WrappedLabel*>(widget)) {
      text = wrapped->text();
      shows = wrapped->heightForWidth(wrapped->width()) <= wrapped->height();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      text = button->text();
      shows = text.isEmpty() || button->sizeHint().width() <= button->width();
    } else {
      continue;
    }
    if (!shows) report(widget, QStringLiteral("cut"), text);
    if (placed.left() < 0 || placed.right() >= window->width()) {
      report(widget, QStringLiteral("leaves the window"), text);
    }
  }
  return found;
}

// Both checks on `window` at its minimum size, each finding prefixed with `state`.
QStringList judge(QWidget* window, const QString& state, const QStringList& allowed) {
  shrinkToMinimum(window);
  QStringList found = untranslated(window, allowed) + cutTexts(window);
  if (window->size() != window->minimumSize()) found.append(QStringLiteral("not shown at its minimum size"));
  for (QString& line : found) line.prepend(state + QStringLiteral(": "));
  return found;
}

bool waitFor(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > kWorkTimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace

class PseudoLanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(QString::fromUtf8(_("Ready")).startsWith(QLatin1Char('[')),
             "the en@pseudo catalogue is not in use: run with LANGUAGE=en@pseudo LC_ALL=C.UTF-8 from the build");
  }

  // The checker itself: what it lets through and what it reports.
  void escapedPartFindsUntranslatedText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("escaped");
    QTest::newRow("translated") << QStringLiteral("[Ŕéáðý ~~]") << false;
    QTest::newRow("two sentences") << QStringLiteral("[Ŕéáðý ~~] [Ðöñé ~]") << false;
    QTest::newRow("filled with a translation") << QStringLiteral("[Ŵŕöñĝ: [Ñöţ ~] ~~]") << false;
    QTest::newRow("allowed names") << QStringLiteral("MPC2000.SYS — /tmp/x/y 50%") << false;
    QTest::newRow("english") << QStringLiteral("Ready") << true;
    QTest::newRow("english beside a translation") << QStringLiteral("[Ŕéáðý ~~] Nothing was written.") << true;
    QTest::newRow("cut before its end") << QStringLiteral("[Ŕéáðý") << true;
  }
  void escapedPartFindsUntranslatedText() {
    QFETCH(QString, text);
    QFETCH(bool, escaped);
    QCOMPARE(!escapedPart(text, fixedNames() << QStringLiteral("/tmp/x/y")).isEmpty(), escaped);
  }

  // The window in each state it can be in, from the first start to a failure.
  void everyStateOfTheWindowIsTranslatedAndWhole() {
    QTemporaryDir files;
    QVERIFY(files.isValid());
    const QString original = writeDemo(files.path(), DemoKind::systemFolder, false);
    const QString updated = writeDemo(files.path(), DemoKind::hfeImage, true);
    QStringList allowed = fixedNames() << original << updated << QFileInfo(updated).path()
                                       << QFileInfo(original).fileName() << QFileInfo(updated).fileName();
    QStringList found;
    {
      AppDelegate broken(QDir(files.path()).filePath(QStringLiteral("missing.json")));
      broken.applicationDidFinishLaunching();
      found += judge(broken.window(), QStringLiteral("no update data"), allowed);
    }

    AppDelegate app(shippedProfile());
    app.applicationDidFinishLaunching();
    QMainWindow* window = app.window();
    UpdaterModel& model = *app.model();
    found += judge(window, QStringLiteral("start"), allowed);

    model.select(QUrl::fromLocalFile(original));
    QVERIFY(model.busy());
    found += judge(window, QStringLiteral("checking"), allowed);
    QVERIFY(waitFor([&model] { return !model.busy(); }));
    QVERIFY(model.canApply());
    found += judge(window, QStringLiteral("ready to update"), allowed);

    // Judged from within the step's announcement, before the next one can arrive.
    bool sawWriting = false;
    const auto halfway = connect(&model, &UpdaterModel::statusDetailChanged, this, [&] {
      if (model.busy() && model.progress() == 0.5) {
        found += judge(window, QStringLiteral("writing"), allowed);
        sawWriting = true;
      }
    });
    model.apply(false);
    QVERIFY(waitFor([&model] { return !model.busy(); }));
    disconnect(halfway);
    QVERIFY(sawWriting);
    QVERIFY(model.completed());
    found += judge(window, QStringLiteral("updated"), allowed);

    model.select(QUrl::fromLocalFile(updated));
    QVERIFY(waitFor([&model] { return !model.busy(); }));
    QVERIFY(model.canRestore());
    found += judge(window, QStringLiteral("update detected"), allowed);

    model.select(QUrl::fromLocalFile(QDir(files.path()).filePath(QStringLiteral("no such folder"))));
    QVERIFY(waitFor([&model] { return !model.busy(); }));
    QVERIFY(model.hasError());
    allowed << QDir(files.path()).filePath(QStringLiteral("no such folder"));
    found += judge(window, QStringLiteral("failure"), allowed);

    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
  }

  void menuAndAboutPanelAreTranslatedAndWhole() {
    AppDelegate app(shippedProfile());
    app.applicationDidFinishLaunching();
    QStringList found;
    QMenu* menu = app.window()->menuBar()->findChild<QMenu*>();
    QVERIFY(menu != nullptr);
    menu->popup(QPoint(0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    found += untranslated(menu, fixedNames());
    // About, the two choosers, recovery, Hide and Quit, with two separators.
    QCOMPARE(menu->actions().size(), 8);
    menu->close();

    app.showAbout();
    auto* about = app.window()->findChild<AboutPanel*>();
    QVERIFY(about != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(about));
    found += judge(about, QStringLiteral("about"), fixedNames());
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
  }

  // Recovering from a copy: the chooser's own texts and the question that follows it.
  void recoveryChooserAndQuestionAreTranslatedAndWhole() {
    QTemporaryDir files;
    QVERIFY(files.isValid());
    const QString folder = writeDemo(files.path(), DemoKind::systemFolder, false);
    AppDelegate app(shippedProfile());
    app.applicationDidFinishLaunching();
    UpdaterModel& model = *app.model();
    model.select(QUrl::fromLocalFile(folder));
    QVERIFY(waitFor([&model] { return !model.busy(); }));
    model.apply(false);
    QVERIFY(waitFor([&model] { return !model.busy(); }));
    const QStringList copies = QDir(folder).entryList({QStringLiteral("MPC2000.SYS.backup-*")}, QDir::Files);
    QCOMPARE(copies.size(), 1);

    QStringList found;
    model.chooseRecoveryCopy();
    CopyChooser* chooser = nullptr;
    QTRY_VERIFY((chooser = app.window()->findChild<CopyChooser*>()) != nullptr);
    QTRY_VERIFY(chooser->listed());
    QVERIFY(QTest::qWaitForWindowExposed(chooser));
    // The copy's name is the file system's; its time and size are written by the locale's
    // own rules (QLocale), not by the catalogue.
    const QTreeWidget* list = chooser->findChild<QTreeWidget*>();
    QVERIFY(list != nullptr && list->topLevelItemCount() == 1);
    const QTreeWidgetItem* row = list->topLevelItem(0);
    found += judge(chooser, QStringLiteral("chooser"), fixedNames() << copies.front() << row->text(0) << row->text(1));
    chooser->accept();

    QMessageBox* question = nullptr;
    QTRY_VERIFY((question = app.window()->findChild<QMessageBox*>(QStringLiteral("confirmation"))) != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(question));
    found += judge(question, QStringLiteral("question"), fixedNames() << copies.front());
    question->reject();
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
  }
};

// The language is chosen before Qt starts, as the program's own main does.
int main(int argc, char** argv) {
  useUserLanguage(true);
  QApplication application(argc, argv);
  PseudoLanguageTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "pseudo_language_test.moc"
