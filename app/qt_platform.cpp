// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qt_platform.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>

#include "app/copy_chooser.h"
#include "app/last_folder.h"
#include "app/ui_text.h"
#include "app/window_placement.h"

namespace sysmender {
namespace {

// Qt's own dialog lays itself out on one grid; the message goes in a new first row above
// everything, where a native open panel shows its message. The desktop's own dialogs have
// no layout of ours and no place for it; they show the title alone.
void addMessage(QFileDialog& dialog, const QString& message) {
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (grid == nullptr || message.isEmpty()) return;

  struct Placed {
    QLayoutItem* item;
    int row, column, rowSpan, columnSpan;
  };
  QList<Placed> placed;
  while (grid->count() > 0) {
    Placed p{};
    grid->getItemPosition(0, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
    p.item = grid->takeAt(0);
    placed.append(p);
  }
  auto* label = new QLabel(message, &dialog);
  label->setObjectName(QStringLiteral("chooserMessage"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  grid->addWidget(label, 0, 0, 1, -1);
  for (const Placed& p : placed) grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
}

// Lists files in a folder chooser greyed out: seen, so the user can tell the folder that
// holds the system file, but not chosen.
class FoldersChoosable : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (files != nullptr && index.isValid() && !files->isDir(mapToSource(index))) {
      flags &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    return flags;
  }
};

}  // namespace

QtPlatform::QtPlatform() {
  // Qt's file dialog, and the desktop's own behind it, saves its sidebar, history and last
  // folder to the user's QtProject.conf whenever it closes. Every Qt program reads that
  // file, so the folders of one program would turn up in the dialogs of all the others.
  // The user scope is pointed at a folder below /dev/null, which no one, root included,
  // can ever create, so those settings are neither read nor written. The program's one
  // setting, the choosers' last folder, lives in a file of its own (last_folder.h).
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null/sysmender"));
  }
}

bool QtPlatform::hasMainWindow() const { return window_ != nullptr && window_->isVisible(); }

void QtPlatform::chooseLocation(const ChooserRequest& request, std::function<void(const QUrl&)> picked) {
  auto* dialog = new QFileDialog(window_, request.title);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The desktop's own dialog where the platform theme offers one: it knows the user's
  // bookmarks and looks like every other program's. Qt's dialog stands in elsewhere.
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  if (request.directories) {
    // Files stay listed, greyed out, so the user sees which folder holds the system file.
    // The desktop's dialogs do so themselves; Qt's needs its list told.
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, false);
    if (dialog->layout() != nullptr) dialog->setProxyModel(new FoldersChoosable(dialog));
  } else {
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!request.nameFilters.isEmpty()) {
      dialog->setNameFilter(QStringLiteral("%1 (%2)").arg(request.filterName, request.nameFilters.join(' ')));
      // The patterns spell out every letter case; the name alone reads better.
      dialog->setOption(QFileDialog::HideNameFilterDetails);
    }
  }
  addMessage(*dialog, request.message);
  if (const QString folder = lastFolder(); !folder.isEmpty()) dialog->setDirectory(folder);

  QObject::connect(dialog, &QFileDialog::accepted, dialog, [dialog, picked = std::move(picked)] {
    const QList<QUrl> urls = dialog->selectedUrls();
    if (urls.isEmpty()) return;
    if (urls.front().isLocalFile()) keepFolderOf(urls.front().toLocalFile());
    picked(urls.front());
  });
  dialog->setWindowModality(Qt::WindowModal);
  keepOverWindow(dialog);
  dialog->open();
}

void QtPlatform::chooseCopy(const CopyChooserRequest& request, std::function<void(const QUrl&)> picked) {
  auto* chooser = new CopyChooser(request, window_);
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(chooser, &CopyChooser::chosen, chooser, [picked = std::move(picked)](const QUrl& copy) { picked(copy); });
  chooser->setWindowModality(Qt::WindowModal);
  keepOverWindow(chooser);
  chooser->open();
}

void QtPlatform::reveal(const QString& path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    openFolderOf(path, window_);
    return;
  }
  // The file manager interface selects the file itself; without a file manager that
  // answers it, opening the folder is the closest thing.
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [path, window = window_](QDBusPendingCallWatcher* done) {
                     if (done->isError()) openFolderOf(path, window);
                     done->deleteLater();
                   });
}

void QtPlatform::confirm(const ConfirmRequest& request, std::function<void()> confirmed) {
  auto* box = new QMessageBox(QMessageBox::Question, request.title, request.text, QMessageBox::Cancel, window_);
  box->setObjectName(QStringLiteral("confirmation"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setInformativeText(request.details);
  QPushButton* accept = box->addButton(request.acceptLabel, QMessageBox::AcceptRole);
  // Going ahead writes to the user's file: the safe answer is the one Return gives.
  box->setDefaultButton(QMessageBox::Cancel);
  QObject::connect(box, &QMessageBox::buttonClicked, box,
                   [accept, confirmed = std::move(confirmed)](QAbstractButton* clicked) {
                     if (clicked == accept) confirmed();
                   });
  box->setWindowModality(Qt::WindowModal);
  keepOverWindow(box);
  box->open();
}

void QtPlatform::openFolderOf(const QString& path, QWidget* window) {
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()))) return;
  // Nothing on this system can show the file; the user at least learns where it is, in a
  // form that can be selected and copied.
  auto* box = new QMessageBox(QMessageBox::Information, _("Show in File Manager"),
                              _("No file manager could be opened to show the file."), QMessageBox::Ok,
                              window);
  box->setObjectName(QStringLiteral("revealFailure"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setInformativeText(QDir::toNativeSeparators(path));
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->setWindowModality(Qt::WindowModal);
  keepOverWindow(box);
  box->open();
}

}  // namespace sysmender
