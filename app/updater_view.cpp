// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/updater_view.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/contrast.h"
#include "app/demonstration_note.h"
#include "app/progress_line.h"
#include "app/text_labels.h"
#include "app/ui_text.h"
#include "app/updater_model.h"
#include "workflow/about_text.h"

namespace sysmender {
namespace {

// The window's type sizes are those of a desktop whose default text is 13 points; each is
// kept in that proportion to the font this desktop uses for text, so the window follows
// the user's font size like its buttons and menus do.
constexpr qreal kDefaultPoints = 13;

// Contrast against the background, by the accessibility guidelines: text, and the lines
// that show state (focus, a drop about to be taken).
constexpr double kTextContrast = 4.5;
constexpr double kFocusContrast = 3.0;

// Space between the divider above the status and the status title.
constexpr int kStatusTop = 16;
// How much of the column the status leaves in view when a very long sentence would take
// the whole window: the column's top, where the title and the chosen file are.
constexpr int kColumnKept = 96;

QFont relativeFont(const QFont& base, qreal points, QFont::Weight weight) {
  QFont font = base;
  const qreal scale = points / kDefaultPoints;
  if (base.pointSizeF() > 0) {
    font.setPointSizeF(base.pointSizeF() * scale);
  } else {
    font.setPixelSize(qRound(base.pixelSize() * scale));
  }
  font.setWeight(weight);
  return font;
}

// How much larger this desktop's text is than the 13-pixel text the layout's distances were
// set for; it scales the few distances that belong to the text (tracking, line spacing).
qreal textScale(const QFont& base) { return QFontInfo(base).pixelSize() / kDefaultPoints; }

// A focus ring that reads on `fill`: the accent where it stands out clearly, else black
// or white, whichever stands out more. Styles shade a button's fill (a gradient, a lighter
// accent on the default button), so buttons pass the accent over for the sharper pair.
QColor focusRingColor(const QPalette& palette, const QColor& fill, bool flatFill) {
  const QColor accent = palette.color(QPalette::Highlight);
  if (flatFill && contrastRatio(accent, fill) >= kFocusContrast) return accent;
  return contrastRatio(Qt::black, fill) > contrastRatio(Qt::white, fill) ? QColor(Qt::black) : QColor(Qt::white);
}

// The accent as a button fill under `label`, deepened (or lightened, under a dark label) as
// far as the label needs to stay readable. Styles paint a default button lighter than its
// colour, and mix more of the accent in at the top of its gradient: the colour itself must read twice as light, so that is what must read.
QColor accentFillFor(QColor fill, const QColor& label) {
  const bool lightLabel = label.lightnessF() > fill.lightnessF();
  for (int step = 0; step < 40 && contrastRatio(label, fill.lighter(200)) < kTextContrast; ++step) {
    fill = lightLabel ? fill.darker(108) : fill.lighter(108);
  }
  return fill;
}

// Like the styles' own focus frames: shown once the keyboard has moved the focus in the
// window, not for the focus a window gives its first control when it opens.
bool showsKeyboardFocus(const QWidget* widget) {
  return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QWidget* widget, const QColor& fill, bool flatFill, qreal inset, qreal radius) {
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(focusRingColor(widget->palette(), fill, flatFill), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(widget->rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
}

QLabel* plainLabel(const QString& text) {
  auto* label = new QLabel(text);
  // Texts shown here include file names and platform messages; none of them is markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QWidget* divider() {
  auto* line = new QWidget;
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  line->setBackgroundRole(QPalette::Mid);
  return line;
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

}  // namespace

// The drop zone: a rounded box on the text background that takes file drags. It keeps no
// state; the highlight lives in the view and the decision in the model.
class DropZone : public QWidget {
 public:
  explicit DropZone(UpdaterView& view) : view_(view) {
    setObjectName(QStringLiteral("filePicker"));
    setAcceptDrops(true);
    setMinimumHeight(76);
    // Reached with Tab only: a screen reader reads out the selected location when it gets
    // the focus, and Return or Space there opens the folder chooser, as a click on a
    // platform's drop area opens its file chooser.
    setFocusPolicy(Qt::TabFocus);
  }

 protected:
  // Never the window's default action: after a write the focus often lands here, and a
  // second Return must not write again.
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && plain && !event->isAutoRepeat()) {
      view_.model_.chooseFile();
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);
  }

 public:
  // The location's text and the choose buttons: side by side where the zone is wide
  // enough for the text and the buttons whole, else the buttons under the text, so that a
  // long language's title is not cut and the column needs no sideways scrolling.
  void setContent(QWidget* text, QWidget* buttons) {
    text_ = text;
    buttons_ = buttons;
    row_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    row_->setContentsMargins(16, 16, 16, 16);
    row_->setSpacing(16);
    row_->addWidget(text, 1, Qt::AlignVCenter);
    row_->addWidget(buttons, 0, Qt::AlignLeft | Qt::AlignVCenter);
  }

  // As narrow as the stacked arrangement allows.
  QSize minimumSizeHint() const override {
    const QSize current = QWidget::minimumSizeHint();
    if (row_ == nullptr) return current;
    const QMargins margins = row_->contentsMargins();
    const int stacked = margins.left() + margins.right() +
                        std::max(text_->minimumSizeHint().width(), buttons_->minimumSizeHint().width());
    return {stacked, current.height()};
  }

  bool stacked() const { return row_ != nullptr && row_->direction() == QBoxLayout::TopToBottom; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    arrange();
  }

  bool event(QEvent* event) override {
    // A text or a font changed what side by side needs.
    if (event->type() == QEvent::LayoutRequest) arrange();
    return QWidget::event(event);
  }

  void paintEvent(QPaintEvent*) override {
    {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      // The line lies inside the rounded rectangle: half its width in from the edge.
      const qreal width = view_.dropBorderWidth();
      QPainterPath outline;
      outline.addRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 6, 6);
      painter.fillPath(outline, palette().color(QPalette::Base));
      painter.setPen(QPen(view_.dropBorderColor(), width));
      painter.drawPath(outline);
    }
    if (showsKeyboardFocus(this)) paintFocusRing(this, palette().color(QPalette::Base), true, 4, 4);
  }

  // Any drag carrying locations is welcome to hover; whether the drop is taken is the
  // model's call when it lands, and the outline shows in advance what that call will be.
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (!event->mimeData()->hasUrls()) {
      event->ignore();
      return;
    }
    takeAsCopy(event);
    view_.setDropTargeted(true);
  }

  void dragMoveEvent(QDragMoveEvent* event) override {
    if (event->mimeData()->hasUrls()) takeAsCopy(event);
  }

  void dragLeaveEvent(QDragLeaveEvent*) override { view_.setDropTargeted(false); }

  void dropEvent(QDropEvent* event) override {
    view_.setDropTargeted(false);
    if (view_.model_.acceptDrop(event->mimeData()->urls())) {
      takeAsCopy(event);
    } else {
      event->setDropAction(Qt::IgnoreAction);
      event->ignore();
    }
  }

 private:
  // A drop only names the file. Answering "move" would let the file manager delete the
  // source after the drop, so the answer is always "copy".
  static void takeAsCopy(QDropEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }

  void arrange() {
    if (row_ == nullptr) return;
    const QMargins margins = row_->contentsMargins();
    const int sideBySide = margins.left() + margins.right() + text_->minimumSizeHint().width() + row_->spacing() +
                           buttons_->minimumSizeHint().width();
    const auto direction = width() >= sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (row_->direction() != direction) row_->setDirection(direction);
  }

  UpdaterView& view_;
  QBoxLayout* row_ = nullptr;
  QWidget* text_ = nullptr;
  QWidget* buttons_ = nullptr;
};

// A push button whose keyboard focus shows on any fill, the accent included, where the
// style's own focus frame (drawn in the accent) would vanish. Return and Enter press it
// while it has the focus, as on every button of a Linux desktop; outside a dialog Qt
// leaves them to the window. (Qt's auto-default buttons would, but they take the default
// look away from "Apply Update" once the focus has passed over it.)
class FocusButton : public QPushButton {
 public:
  explicit FocusButton(const QString& text = QString()) : QPushButton(text) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      click();
      event->accept();
      return;
    }
    QPushButton::keyPressEvent(event);
  }

  void paintEvent(QPaintEvent* event) override {
    QPushButton::paintEvent(event);
    if (showsKeyboardFocus(this)) {
      paintFocusRing(this, palette().color(QPalette::Button), false, 3, 2);
    }
  }
};

UpdaterView::UpdaterView(UpdaterModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);

  column_ = new QWidget;
  auto* rows = new QVBoxLayout(column_);
  rows->setContentsMargins(24, 24, 24, 24);
  rows->setSpacing(22);

  // Header. The two labels differ in size, so their baselines meet only if the smaller one
  // is lifted by the difference of their descents (set with the fonts).
  auto* header = new QHBoxLayout;
  title_ = plainLabel(QStringLiteral("Sysmender"));
  title_->setObjectName(QStringLiteral("appTitle"));
  version_ = plainLabel(QStringLiteral(SYSMENDER_VERSION));
  version_->setObjectName(QStringLiteral("version"));
  // TRANSLATORS: %1$s is the program's version number.
  version_->setAccessibleName(filled(_("Version %1$s"), {QStringLiteral(SYSMENDER_VERSION)}));
  sizeFont(title_, 26, QFont::DemiBold);
  sizeFont(version_, 12);
  secondary_.append(version_);
  header->addWidget(title_, 0, Qt::AlignBottom);
  header->addStretch(1);
  header->addWidget(version_, 0, Qt::AlignBottom);
  // A build that takes only the demonstration files says so right under the title, where
  // it is read before anything is chosen.
  const QString note = demonstrationNote();
  if (note.isEmpty()) {
    rows->addLayout(header);
  } else {
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(2);
    titleBlock->addLayout(header);
    auto* noteLabel = plainLabel(note);
    noteLabel->setObjectName(QStringLiteral("demonstrationNote"));
    noteLabel->setWordWrap(true);
    sizeFont(noteLabel, 11);
    secondary_.append(noteLabel);
    titleBlock->addWidget(noteLabel);
    rows->addLayout(titleBlock);
  }

  auto* location = new QVBoxLayout;
  location->setSpacing(10);
  auto* intro = plainLabel(_("Update your ZAZ2000 Adadozo 1.72 system."));
  sizeFont(intro, 13);
  location->addWidget(intro);
  location->addWidget(filePicker());
  auto* inPlace = plainLabel(_("Updates MPC2000.SYS or the selected disk image in place. A recovery copy is kept."));
  inPlace->setObjectName(QStringLiteral("note"));
  inPlace->setWordWrap(true);
  sizeFont(inPlace, 11);
  secondary_.append(inPlace);
  location->addWidget(inPlace);
  rows->addLayout(location);

  rows->addWidget(divider());

  auto* featureGroup = new QVBoxLayout;
  featureGroup->setSpacing(8);
  auto* heading = plainLabel(_("Included in this update"));
  sizeFont(heading, 13, QFont::DemiBold);
  featureGroup->addWidget(heading);
  features_ = new QLabel;
  features_->setObjectName(QStringLiteral("features"));
  features_->setTextFormat(Qt::RichText);
  features_->setWordWrap(true);
  QStringList lines;
  for (const char* line : featureLines()) lines.append(QString::fromUtf8(_(line)));
  // The label holds markup for its line spacing; a screen reader gets the lines themselves.
  features_->setAccessibleName(lines.join(QLatin1Char('\n')));
  sizeFont(features_, 12);
  secondary_.append(features_);
  featureGroup->addWidget(features_);
  rows->addLayout(featureGroup);
  rows->addStretch(1);

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("content"));
  scroll_->setWidget(column_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The column scrolls with the wheel and the scroll bar; a Tab stop on the area itself
  // would show nothing and say nothing.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->viewport()->setBackgroundRole(QPalette::Window);
  column_->setBackgroundRole(QPalette::Window);

  // The status and the buttons stand below the column, outside what scrolls: whatever the
  // window's size, the outcome of what the user just did is in view, and what can be done
  // next beside it.
  bar_ = buttonBar();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(scroll_, 1);
  outer->addWidget(divider());
  outer->addWidget(statusDisplay());
  outer->addWidget(bar_);

  // Reading order, left to right and top to bottom; hidden or disabled buttons drop out.
  setTabOrder(dropZone_, chooseImage_);
  setTabOrder(chooseImage_, chooseFolder_);
  setTabOrder(chooseFolder_, checkAgain_);
  setTabOrder(checkAgain_, copyFolder_);
  setTabOrder(copyFolder_, recover_);
  setTabOrder(recover_, showInFileManager_);
  setTabOrder(showInFileManager_, eject_);
  setTabOrder(eject_, restore_);
  setTabOrder(restore_, apply_);

  connect(&model_, &UpdaterModel::fileURLChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::busyChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::progressChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::statusTitleChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::statusDetailChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::hasErrorChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::completedChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::selectionChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::ejectChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::checkAgainChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::copyFolderChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::recoveryCopyCountChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::keptSelectionChanged, this, &UpdaterView::refresh);
  // The content's own size requests come after every change of a text or a font, also
  // of the buttons, which follow the desktop's font by themselves.
  column_->installEventFilter(this);
  status_->installEventFilter(this);
  bar_->installEventFilter(this);
  applyFonts();
  refresh();
}

QWidget* UpdaterView::filePicker() {
  dropZone_ = new DropZone(*this);

  locationText_ = new QWidget;
  locationText_->setObjectName(QStringLiteral("locationText"));
  auto* lines = new QVBoxLayout(locationText_);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(5);
  fileName_ = new ElidedLabel;
  fileName_->setObjectName(QStringLiteral("fileName"));
  sizeFont(fileName_, 13, QFont::Medium);
  folderPath_ = new ElidedLabel;
  folderPath_->setObjectName(QStringLiteral("folderPath"));
  sizeFont(folderPath_, 11);
  secondary_.append(folderPath_);
  // After a refused choice, the file chosen before is still the one a write goes to.
  keptMark_ = plainLabel(_("Still selected"));
  keptMark_->setObjectName(QStringLiteral("keptSelection"));
  sizeFont(keptMark_, 11, QFont::DemiBold);
  lines->addWidget(fileName_);
  lines->addWidget(folderPath_);
  lines->addWidget(keptMark_);

  chooseImage_ = new FocusButton(_("Choose Image…"));
  chooseImage_->setObjectName(QStringLiteral("chooseImage"));
  chooseFolder_ = new FocusButton;
  chooseFolder_->setObjectName(QStringLiteral("chooseFolder"));
  connect(chooseImage_, &QPushButton::clicked, &model_, &UpdaterModel::chooseImage);
  connect(chooseFolder_, &QPushButton::clicked, &model_, &UpdaterModel::chooseFile);
  auto* buttons = new QWidget;
  buttons->setObjectName(QStringLiteral("chooseButtons"));
  auto* pair = new QHBoxLayout(buttons);
  pair->setContentsMargins(0, 0, 0, 0);
  pair->setSpacing(16);
  pair->addWidget(chooseImage_);
  pair->addWidget(chooseFolder_);
  dropZone_->setContent(locationText_, buttons);
  return dropZone_;
}

QWidget* UpdaterView::statusDisplay() {
  status_ = new QWidget;
  status_->setObjectName(QStringLiteral("statusDisplay"));
  auto* rows = new QVBoxLayout(status_);
  rows->setContentsMargins(24, kStatusTop, 24, 0);
  rows->setSpacing(7);
  // The usual room for a title and two lines, so that the column does not jump with each
  // short sentence.
  status_->setMinimumHeight(kStatusTop + 58);

  auto* titleRow = new QHBoxLayout;
  statusTitle_ = plainLabel(QString());
  statusTitle_->setObjectName(QStringLiteral("statusTitle"));
  sizeFont(statusTitle_, 13, QFont::DemiBold);
  statusPercent_ = plainLabel(QString());
  statusPercent_->setObjectName(QStringLiteral("statusPercent"));
  statusPercent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  sizeFont(statusPercent_, 11);
  secondary_.append(statusPercent_);
  titleRow->addWidget(statusTitle_);
  titleRow->addStretch(1);
  titleRow->addWidget(statusPercent_);
  rows->addLayout(titleRow);

  statusDetail_ = new WrappedLabel;
  statusDetail_->setObjectName(QStringLiteral("statusDetail"));
  sizeFont(statusDetail_, 12);
  rows->addWidget(statusDetail_);

  progressRow_ = new QWidget;
  auto* barRow = new QVBoxLayout(progressRow_);
  barRow->setContentsMargins(0, 3, 0, 0);
  progressBar_ = new ProgressLine;
  progressBar_->setObjectName(QStringLiteral("statusProgress"));
  progressBar_->setFixedHeight(5);
  barRow->addWidget(progressBar_);
  rows->addWidget(progressRow_);

  // Where the status counts recovery copies of a file that cannot be used, the way back is
  // offered right under it, not only in the menu.
  recover_ = new FocusButton(_("Recover from a Copy…"));
  recover_->setObjectName(QStringLiteral("recoverCopy"));
  connect(recover_, &QPushButton::clicked, &model_, &UpdaterModel::chooseRecoveryCopy);
  // A file another program held is checked again here once that program lets go.
  // TRANSLATORS: the button that checks the same file again after another program held it.
  checkAgain_ = new FocusButton(_("Check Again"));
  checkAgain_->setObjectName(QStringLiteral("checkAgain"));
  connect(checkAgain_, &QPushButton::clicked, &model_, &UpdaterModel::checkAgain);
  // A write the volume had no room for runs again with its copy in a folder chosen here.
  // TRANSLATORS: the button that chooses another folder for the recovery copy and writes again.
  copyFolder_ = new FocusButton(_("Keep the Copy in Another Folder…"));
  copyFolder_->setObjectName(QStringLiteral("copyFolder"));
  connect(copyFolder_, &QPushButton::clicked, &model_, &UpdaterModel::chooseCopyFolder);
  auto* recoverRow = new QHBoxLayout;
  recoverRow->setContentsMargins(0, 3, 0, 0);
  recoverRow->addWidget(checkAgain_);
  recoverRow->addWidget(copyFolder_);
  recoverRow->addWidget(recover_);
  recoverRow->addStretch(1);
  rows->addLayout(recoverRow);
  rows->addStretch(1);
  return status_;
}

QWidget* UpdaterView::buttonBar() {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("buttonBar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(24, 18, 24, 18);
  row->setSpacing(10);

  showInFileManager_ = new FocusButton(_("Show in File Manager"));
  showInFileManager_->setObjectName(QStringLiteral("showInFileManager"));
  // TRANSLATORS: the button that unmounts a USB stick or memory card and powers it off,
  // as the file manager's Eject does.
  eject_ = new FocusButton(_("Eject"));
  eject_->setObjectName(QStringLiteral("eject"));
  restore_ = new FocusButton(_("Restore Original"));
  restore_->setObjectName(QStringLiteral("restoreOriginal"));
  apply_ = new FocusButton(_("Apply Update"));
  apply_->setObjectName(QStringLiteral("applyUpdate"));
  // Drawn as the default; Return presses it from wherever no other button has the focus
  // (keyPressEvent), and every button takes Return itself while it has the focus.
  apply_->setDefault(true);

  connect(showInFileManager_, &QPushButton::clicked, &model_, &UpdaterModel::revealFile);
  connect(eject_, &QPushButton::clicked, &model_, &UpdaterModel::eject);
  connect(restore_, &QPushButton::clicked, &model_, [this] { model_.apply(true); });
  connect(apply_, &QPushButton::clicked, &model_, [this] { model_.apply(false); });

  row->addWidget(showInFileManager_);
  row->addWidget(eject_);
  row->addSpacerItem(new QSpacerItem(10, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  row->addWidget(restore_);
  row->addWidget(apply_);
  return bar;
}

QSize UpdaterView::sizeHint() const {
  // Room for the whole column where the font makes it taller than the usual window.
  const int width = std::max(640, neededWidth());
  const int columnWidth = width - scroll_->verticalScrollBar()->sizeHint().width();
  const auto heightAt = [](const QWidget* widget, int at) {
    return widget->hasHeightForWidth() ? widget->heightForWidth(at) : widget->sizeHint().height();
  };
  const int below = 1 + std::max(status_->minimumHeight(), heightAt(status_, width)) + bar_->sizeHint().height();
  return {width, std::max(560, heightAt(column_, columnWidth) + below)};
}

QColor UpdaterView::dropBorderColor() const {
  const QPalette& own = palette();
  if (!dropHighlighted()) return own.color(QPalette::Mid);
  return readableOn(own.color(QPalette::Highlight), {own.color(QPalette::Base), own.color(QPalette::Window)},
                    kFocusContrast);
}

qreal UpdaterView::dropBorderWidth() const { return dropHighlighted() ? 2 : 1; }

bool UpdaterView::dropHighlighted() const { return dropTargeted_ && model_.canChoose(); }

QColor UpdaterView::errorColor(const QPalette& palette) {
  // A lighter red on dark windows: the deep one that reads well on white sinks into grey.
  const QColor red = palette.color(QPalette::Window).lightness() < 128 ? QColor(255, 105, 97) : QColor(215, 0, 21);
  return readableOn(red, {palette.color(QPalette::Window), palette.color(QPalette::Base)}, kTextContrast);
}

QColor UpdaterView::secondaryColor(const QPalette& palette) {
  // The placeholder colour is the desktop's dimmed text, but often too faint to read as
  // text; it is darkened (or lightened) just enough, against the window and the drop zone.
  return readableOn(palette.color(QPalette::PlaceholderText),
                    {palette.color(QPalette::Window), palette.color(QPalette::Base)}, kTextContrast);
}

void UpdaterView::setDropTargeted(bool targeted) {
  if (dropTargeted_ == targeted) return;
  dropTargeted_ = targeted;
  dropZone_->update();
}

void UpdaterView::keyPressEvent(QKeyEvent* event) {
  // Only what no button and not the drop zone took arrives here: every button handles
  // Return while it has the focus, so this is the default action of the rest of the window.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && apply_->isEnabled()) {
    apply_->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void UpdaterView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  capStatus();
}

void UpdaterView::capStatus() {
  // The status takes the room its sentence needs, but a sentence longer than the window
  // (a pasted path of thousands of characters) must not push the buttons out of it: it is
  // cut at the bottom instead, and read whole by a screen reader.
  const int room = height() - 1 - bar_->sizeHint().height() - kColumnKept;
  status_->setMaximumHeight(std::max(status_->minimumHeight(), room));
}

void UpdaterView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) applyColors();
  if (event->type() == QEvent::FontChange) applyFonts();
  QWidget::changeEvent(event);
}

bool UpdaterView::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == column_ || watched == status_ || watched == bar_) && event->type() == QEvent::LayoutRequest) {
    updateMinimumSize();
    capStatus();
  }
  return QWidget::eventFilter(watched, event);
}

void UpdaterView::sizeFont(QWidget* widget, qreal points, QFont::Weight weight) {
  scaledFonts_.append({widget, points, weight});
}

void UpdaterView::applyFonts() {
  if (apply_ == nullptr) return;  // the font can change while the constructor still builds
  const QFont base = font();
  for (const ScaledFont& scaled : scaledFonts_) {
    scaled.widget->setFont(relativeFont(base, scaled.points, scaled.weight));
  }
  const qreal scale = textScale(base);

  QFont titleFont = title_->font();
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8 * scale);
  title_->setFont(titleFont);
  version_->setContentsMargins(0, 0, 0, QFontMetrics(titleFont).descent() - version_->fontMetrics().descent());

  // Rich text only for the extra space between lines, which plain labels cannot add.
  QStringList lines;
  for (const char* line : featureLines()) lines.append(QString::fromUtf8(_(line)).toHtmlEscaped());
  features_->setText(QStringLiteral("<p style=\"margin:0; line-height:%1px; -qt-line-height-type:line-distance;\">")
                         .arg(qRound(5 * scale)) +
                     lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>"));

  // Room for the widest value, so the number does not shift the row as it grows.
  statusPercent_->setMinimumWidth(statusPercent_->fontMetrics().horizontalAdvance(QStringLiteral("100%")));

  // Layouts keep their children's sizes until told; until the window is shown nothing
  // tells the nested ones, and sizes measured now would be those of the old font.
  for (QWidget* child : findChildren<QWidget*>()) child->updateGeometry();
  for (QLayout* layout : findChildren<QLayout*>()) layout->invalidate();
  updateMinimumSize();
}

int UpdaterView::neededWidth() const {
  // Wide enough that no fixed text is cut: at a large desktop font the content asks for
  // more than the usual 600, and the window grows with it. Paths are shortened instead.
  const int column = column_->minimumSizeHint().width() + scroll_->verticalScrollBar()->sizeHint().width();
  return std::max({kMinimumWidth, column, status_->minimumSizeHint().width(), bar_->minimumSizeHint().width()});
}

void UpdaterView::setRoom(const QSize& room) {
  room_ = room;
  updateMinimumSize();
}

void UpdaterView::updateMinimumSize() {
  const int needed = neededWidth();
  const QSize wanted(std::min(needed, room_.width()), std::min(kMinimumHeight, room_.height()));
  if (wanted != minimumSize()) setMinimumSize(wanted);
  // Narrower than the column needs, which only a very small screen asks of it, the column
  // scrolls sideways as well.
  scroll_->setHorizontalScrollBarPolicy(wanted.width() < needed ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void UpdaterView::refresh() {
  const QUrl url = model_.fileURL();
  if (url.isEmpty()) {
    fileName_->setFullText(_("Drop a folder or disk image here"), false);
    folderPath_->setFullText(_("Original Classic 1.72 firmware"), false);
    locationText_->setToolTip(_("Drop a folder, IMG or HFE here."));
    chooseFolder_->setText(_("Choose Folder…"));
    dropZone_->setAccessibleName(_("Drop zone for a folder or disk image, nothing selected"));
    dropZone_->setAccessibleDescription(_("Drop a folder, IMG or HFE here."));
  } else {
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    fileName_->setFullText(info.fileName());
    folderPath_->setFullText(info.path());
    locationText_->setToolTip(path);
    // An image alone leaves the folder still to be chosen.
    chooseFolder_->setText(model_.folderChosen() ? _("Change Folder…") : _("Choose Folder…"));
    // TRANSLATORS: %1$s is the name of the chosen folder or disk image.
    dropZone_->setAccessibleName(filled(_("Drop zone for a folder or disk image, selected: %1$s"), {info.fileName()}));
    dropZone_->setAccessibleDescription(model_.keptSelection() ? keptMark_->text() + QStringLiteral(": ") + path : path);
  }
  keptMark_->setVisible(model_.keptSelection() && !url.isEmpty());

  const bool canChoose = model_.canChoose();
  chooseImage_->setEnabled(canChoose);
  chooseFolder_->setEnabled(canChoose);
  restore_->setEnabled(model_.canRestore());
  apply_->setEnabled(model_.canApply());
  showInFileManager_->setVisible(model_.completed());
  showInFileManager_->setEnabled(!model_.busy());
  eject_->setVisible(model_.ejectOffered());
  eject_->setEnabled(model_.canEject());
  // Only where the status counts the copies: a file that cannot be checked, or is gone.
  recover_->setVisible(model_.hasError() && !model_.selection() && model_.canRecover());
  checkAgain_->setVisible(model_.checkAgainOffered());
  copyFolder_->setVisible(model_.copyFolderOffered());

  const bool busy = model_.busy();
  const double progress = model_.progress();
  statusTitle_->setText(model_.statusTitle());
  statusDetail_->setText(model_.statusDetail());
  statusPercent_->setVisible(busy && progress > 0);
  // Whole percent by dropping the fraction: 99.9 is not yet 100.
  statusPercent_->setText(QString::number(static_cast<long long>(progress * 100)) + QLatin1Char('%'));
  progressRow_->setVisible(busy);
  if (progress > 0) {
    progressBar_->setRange(0, 1000);
    progressBar_->setValue(static_cast<int>(progress * 1000));
  } else {
    progressBar_->setRange(0, 0);  // a moving bar until the first fraction arrives
  }
  // The bar is named after what it measures: the check or the write under way.
  progressBar_->setAccessibleName(model_.statusTitle());
  status_->setAccessibleName(model_.statusTitle());
  status_->setAccessibleDescription(model_.statusDetail());

  applyColors();
  dropZone_->update();
}

void UpdaterView::applyColors() {
  if (apply_ == nullptr) return;  // the palette can change while the constructor still builds
  const QPalette& own = palette();
  const QColor secondary = secondaryColor(own);
  for (QWidget* label : secondary_) setTextColor(label, secondary);

  const bool error = model_.hasError();
  setTextColor(statusTitle_, error ? errorColor(own) : own.color(QPalette::WindowText));
  setTextColor(statusDetail_, error ? errorColor(own) : secondary);

  // The default action is filled with the accent; disabled, it looks like any other button.
  QPalette prominent = own;
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    const QColor label = own.color(group, QPalette::HighlightedText);
    prominent.setColor(group, QPalette::Button, accentFillFor(own.color(group, QPalette::Highlight), label));
    prominent.setColor(group, QPalette::ButtonText, label);
  }
  apply_->setPalette(prominent);
}

}  // namespace sysmender
