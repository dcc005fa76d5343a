// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/copy_chooser.h"

#include <algorithm>
#include <exception>

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/text_labels.h"
#include "app/ui_text.h"
#include "app/window_placement.h"
#include "firmware/failure_sentence.h"
#include "firmware/space_text.h"

namespace sysmender {
namespace {

enum Column { kWhen, kSize, kHolds, kColumns };

// Space between one column's text and the next, beyond what the style puts in a cell.
constexpr int kColumnGap = 8;

// The row's index in rows_, kept on every item of the list.
constexpr int kRowRole = Qt::UserRole;

// Local date and time with seconds: copies written by a few writes in a row are often
// minutes apart, and the short time format leaves the seconds out.
QString whenText(const QDateTime& written) {
  const QLocale locale;
  const QDateTime local = written.toLocalTime();
  QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
  if (!timeFormat.contains(QLatin1Char('s'))) timeFormat.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
  return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(local.time(), timeFormat);
}

}  // namespace

CopyChooser::CopyChooser(const CopyChooserRequest& request, QWidget* parent)
    : QDialog(parent), targetName_(request.targetName) {
  setObjectName(QStringLiteral("copyChooser"));
  setWindowTitle(request.title);
  reader_.setMaxThreadCount(1);

  auto* message = new QLabel(request.message);
  message->setObjectName(QStringLiteral("chooserMessage"));
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);

  list_ = new QTreeWidget;
  list_->setObjectName(QStringLiteral("copyList"));
  // TRANSLATORS: the list's name for screen readers; %1$s is the file's name, MPC2000.SYS.
  list_->setAccessibleName(filled(_("Recovery copies of %1$s"), {targetName_}));
  list_->setColumnCount(kColumns);
  // TRANSLATORS: the titles of the list's columns: when a recovery copy was written, its
  // size, and what it holds.
  list_->setHeaderLabels({_("Date"), _("Size"), _("Contents")});
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->header()->setSectionsMovable(false);
  list_->header()->setStretchLastSection(true);

  details_ = new WrappedLabel;
  details_->setObjectName(QStringLiteral("copyDetails"));
  details_->setText(_("Reading the recovery copies…"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
  // TRANSLATORS: the button that puts the recovery copy chosen in the list back.
  choose_ = buttons->addButton(_("Choose"), QDialogButtonBox::AcceptRole);
  choose_->setObjectName(QStringLiteral("chooseCopy"));
  choose_->setEnabled(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &CopyChooser::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CopyChooser::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(message);
  layout->addWidget(list_, 1);
  layout->addWidget(details_);
  layout->addWidget(buttons);
  // Only once it is in the dialog: set before, the dialog would make Cancel its default.
  choose_->setDefault(true);

  connect(list_, &QTreeWidget::currentItemChanged, this, &CopyChooser::followCurrent);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, &CopyChooser::followCurrent);
  // Return reaches the dialog's default button by itself; a double click has to be told,
  // and only on the row it made current: one on a leftover leaves the current row as it
  // was, and must not choose that.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (item == list_->currentItem()) accept();
  });
  fitColumns();

  reader_.start([this, listCopies = request.listCopies] {
    QList<CopyRow> rows;
    QString failure;
    try {
      rows = listCopies();
    } catch (const std::exception& error) {
      failure = QString::fromStdString(failureSentence(error));
    }
    QMetaObject::invokeMethod(
        this, [this, rows, failure] { showRows(rows, failure); }, Qt::QueuedConnection);
  });
}

CopyChooser::~CopyChooser() {
  // Its report is queued on this object and goes with it.
  reader_.waitForDone();
}

void CopyChooser::showRows(const QList<CopyRow>& rows, const QString& failure) {
  rows_ = rows;
  listed_ = true;
  QTreeWidgetItem* first = nullptr;
  for (qsizetype i = 0; i < rows_.size(); ++i) {
    const CopyRow& row = rows_[i];
    // Sizes in the one unit of every face, decimal kB and MB, as the command and the
    // desktop's file manager write them.
    auto* item = new QTreeWidgetItem(
        list_, {whenText(row.modified), QString::fromStdString(spaceText(static_cast<std::uint64_t>(row.size), false)),
                holdsText(row)});
    item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
    for (int column = 0; column < kColumns; ++column) {
      item->setData(column, kRowRole, static_cast<int>(i));
      item->setToolTip(column, row.path);
    }
    // Listed so the user knows it is there, but nothing to put back: neither the arrow
    // keys nor a click stop on it.
    if (!row.choosable()) item->setFlags(Qt::NoItemFlags);
    if (first == nullptr && row.choosable()) first = item;
  }
  fitColumns();
  // The columns have widened the dialog to the right; it is centred over the window again.
  if (isVisible()) {
    layout()->activate();
    placeOverWindow(this);
  }
  if (!failure.isEmpty()) {
    details_->setText(failure);
  } else if (rows_.isEmpty()) {
    // TRANSLATORS: %1$s is the file's name, MPC2000.SYS.
    details_->setText(filled(_("There are no recovery copies of %1$s left in its folder."), {targetName_}));
  }
  if (first != nullptr) {
    list_->setCurrentItem(first);
    first->setSelected(true);
  }
  followCurrent();
  list_->setFocus(Qt::OtherFocusReason);
}

const CopyRow* CopyChooser::currentRow() const {
  const QTreeWidgetItem* item = list_->currentItem();
  if (item == nullptr || !item->isSelected()) return nullptr;
  const int index = item->data(kWhen, kRowRole).toInt();
  return index >= 0 && index < rows_.size() ? &rows_[index] : nullptr;
}

void CopyChooser::followCurrent() {
  const CopyRow* row = currentRow();
  choose_->setEnabled(row != nullptr && row->choosable());
  if (row == nullptr) return;
  // The name in full, which no column has room for, and why a copy is not a system.
  QString text = QFileInfo(row->path).fileName();
  if (!row->reason.isEmpty()) text += QChar(QChar::LineSeparator) + row->reason;
  details_->setText(text);
}

void CopyChooser::accept() {
  const CopyRow* row = currentRow();
  if (row == nullptr || !row->choosable()) return;
  const QUrl copy = QUrl::fromLocalFile(row->path);
  QDialog::accept();
  emit chosen(copy);
}

void CopyChooser::fitColumns() {
  // Every column as wide as its widest entry, so that nothing in it is cut; the list asks
  // for the sum, and the dialog grows to give it.
  int width = 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width();
  for (int column = 0; column < kColumns; ++column) {
    list_->resizeColumnToContents(column);
    width += std::max(list_->columnWidth(column), list_->header()->sectionSizeHint(column)) + kColumnGap;
  }
  // But never wider than the screen, frame and margins included (a small screen at scale
  // factor 2 has 640 points): the last column, what a copy holds, is then cut at its end
  // rather than the dialog's title bar and buttons at the screen's edge.
  const QWidget* under = parentWidget() != nullptr ? parentWidget()->window() : this;
  if (const QScreen* screen = under->screen()) {
    const QMargins margins = layout() != nullptr ? layout()->contentsMargins() : QMargins();
    // The frame as the window under it has it, a point more for each side where scaling
    // rounds a one-pixel border away.
    const int frame = under->frameGeometry().width() - under->geometry().width() + 2;
    width = std::min(width, screen->availableGeometry().width() - frame - margins.left() - margins.right());
  }
  list_->setMinimumWidth(width);
}

}  // namespace sysmender
