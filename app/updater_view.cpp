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
#include <QVBoxLayout>

#include "app/progress_line.h"
#include "app/text_labels.h"
#include "app/updater_model.h"

namespace sysmender {
namespace {

// Sizes are layout pixels, the same unit as the window's 640 by 560, so the text keeps its
// proportion to the layout whatever point size the desktop prefers.
QFont sizedFont(int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font;
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

QLabel* plainLabel(const QString& text, const QFont& font) {
  auto* label = new QLabel(text);
  label->setFont(font);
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

const char* const kFeatureLines[] = {
    "REGIONS: 16 / 8 / 4 · waveform editor · STEP recording",
    "Fast EDIT / APPLY · zoom cache · loading indicator",
    "Mute groups · extended tune · transpose · SCSI fixes",
    "ALL: bank / program · folders · TRIM fader · track programs",
};

}  // namespace

// The drop zone: a rounded box on the text background that takes file drags. It keeps no
// state; the highlight lives in the view and the decision in the model.
class DropZone : public QWidget {
 public:
  explicit DropZone(UpdaterView& view) : view_(view) {
    setObjectName(QStringLiteral("filePicker"));
    setAcceptDrops(true);
    setMinimumHeight(76);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the one-pixel line lies on whole pixels rather than across two.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(outline, palette().color(QPalette::Base));
    painter.setPen(QPen(view_.dropBorderColor(), 1));
    painter.drawPath(outline);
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

  UpdaterView& view_;
};

UpdaterView::UpdaterView(UpdaterModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setMinimumSize(600, 520);
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);

  auto* column = new QWidget;
  auto* rows = new QVBoxLayout(column);
  rows->setContentsMargins(24, 24, 24, 24);
  rows->setSpacing(22);

  // Header. The two labels differ in size, so their baselines meet only if the smaller one
  // is lifted by the difference of their descents.
  auto* header = new QHBoxLayout;
  QFont titleFont = sizedFont(26, QFont::DemiBold);
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
  auto* title = plainLabel(QStringLiteral("Sysmender"), titleFont);
  auto* version = plainLabel(QStringLiteral(SYSMENDER_VERSION), sizedFont(12));
  version->setContentsMargins(
      0, 0, 0, QFontMetrics(titleFont).descent() - QFontMetrics(version->font()).descent());
  secondary_.append(version);
  header->addWidget(title, 0, Qt::AlignBottom);
  header->addStretch(1);
  header->addWidget(version, 0, Qt::AlignBottom);
  rows->addLayout(header);

  auto* location = new QVBoxLayout;
  location->setSpacing(10);
  location->addWidget(plainLabel(QStringLiteral("Update your ZAZ2000 Adadozo 1.72 system."), sizedFont(13)));
  location->addWidget(filePicker());
  auto* note = plainLabel(
      QStringLiteral("Updates MPC2000.SYS or the selected disk image in place. A recovery copy is kept."),
      sizedFont(11));
  note->setWordWrap(true);
  secondary_.append(note);
  location->addWidget(note);
  rows->addLayout(location);

  rows->addWidget(divider());

  auto* featureGroup = new QVBoxLayout;
  featureGroup->setSpacing(8);
  featureGroup->addWidget(plainLabel(QStringLiteral("Included in this update"), sizedFont(13, QFont::DemiBold)));
  // Rich text only for the extra space between lines, which plain labels cannot add.
  QStringList lines;
  for (const char* line : kFeatureLines) lines.append(QString::fromUtf8(line).toHtmlEscaped());
  auto* features = new QLabel(QStringLiteral("<p style=\"margin:0; line-height:5px; "
                                             "-qt-line-height-type:line-distance;\">") +
                              lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>"));
  features->setObjectName(QStringLiteral("features"));
  features->setTextFormat(Qt::RichText);
  features->setFont(sizedFont(12));
  features->setWordWrap(true);
  secondary_.append(features);
  featureGroup->addWidget(features);
  rows->addLayout(featureGroup);

  rows->addWidget(statusDisplay());
  rows->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("content"));
  scroll->setWidget(column);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->viewport()->setBackgroundRole(QPalette::Window);
  column->setBackgroundRole(QPalette::Window);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(scroll, 1);
  outer->addWidget(divider());
  outer->addWidget(buttonBar());

  connect(&model_, &UpdaterModel::fileURLChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::busyChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::progressChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::statusTitleChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::statusDetailChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::hasErrorChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::completedChanged, this, &UpdaterView::refresh);
  connect(&model_, &UpdaterModel::selectionChanged, this, &UpdaterView::refresh);
  refresh();
}

QWidget* UpdaterView::filePicker() {
  dropZone_ = new DropZone(*this);
  auto* row = new QHBoxLayout(dropZone_);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(16);

  locationText_ = new QWidget;
  locationText_->setObjectName(QStringLiteral("locationText"));
  auto* lines = new QVBoxLayout(locationText_);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(5);
  fileName_ = new ElidedLabel;
  fileName_->setObjectName(QStringLiteral("fileName"));
  fileName_->setFont(sizedFont(13, QFont::Medium));
  folderPath_ = new ElidedLabel;
  folderPath_->setObjectName(QStringLiteral("folderPath"));
  folderPath_->setFont(sizedFont(11));
  secondary_.append(folderPath_);
  lines->addWidget(fileName_);
  lines->addWidget(folderPath_);
  row->addWidget(locationText_, 1, Qt::AlignVCenter);

  chooseImage_ = new QPushButton(QStringLiteral("Choose Image…"));
  chooseImage_->setObjectName(QStringLiteral("chooseImage"));
  chooseFolder_ = new QPushButton;
  chooseFolder_->setObjectName(QStringLiteral("chooseFolder"));
  connect(chooseImage_, &QPushButton::clicked, &model_, &UpdaterModel::chooseImage);
  connect(chooseFolder_, &QPushButton::clicked, &model_, &UpdaterModel::chooseFile);
  row->addWidget(chooseImage_, 0, Qt::AlignVCenter);
  row->addWidget(chooseFolder_, 0, Qt::AlignVCenter);
  return dropZone_;
}

QWidget* UpdaterView::statusDisplay() {
  status_ = new QWidget;
  status_->setObjectName(QStringLiteral("statusDisplay"));
  status_->setMinimumHeight(58);
  auto* rows = new QVBoxLayout(status_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(7);

  auto* titleRow = new QHBoxLayout;
  statusTitle_ = plainLabel(QString(), sizedFont(13, QFont::DemiBold));
  statusTitle_->setObjectName(QStringLiteral("statusTitle"));
  statusPercent_ = plainLabel(QString(), sizedFont(11));
  statusPercent_->setObjectName(QStringLiteral("statusPercent"));
  statusPercent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Room for the widest value, so the number does not shift the row as it grows.
  statusPercent_->setMinimumWidth(statusPercent_->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
  secondary_.append(statusPercent_);
  titleRow->addWidget(statusTitle_);
  titleRow->addStretch(1);
  titleRow->addWidget(statusPercent_);
  rows->addLayout(titleRow);

  statusDetail_ = new WrappedLabel;
  statusDetail_->setObjectName(QStringLiteral("statusDetail"));
  statusDetail_->setFont(sizedFont(12));
  rows->addWidget(statusDetail_);

  progressRow_ = new QWidget;
  auto* barRow = new QVBoxLayout(progressRow_);
  barRow->setContentsMargins(0, 3, 0, 0);
  progressBar_ = new ProgressLine;
  progressBar_->setObjectName(QStringLiteral("statusProgress"));
  progressBar_->setFixedHeight(5);
  barRow->addWidget(progressBar_);
  rows->addWidget(progressRow_);
  rows->addStretch(1);
  return status_;
}

QWidget* UpdaterView::buttonBar() {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(24, 18, 24, 18);
  row->setSpacing(10);

  showInFinder_ = new QPushButton(QStringLiteral("Show in Finder"));
  showInFinder_->setObjectName(QStringLiteral("showInFinder"));
  restore_ = new QPushButton(QStringLiteral("Restore Original"));
  restore_->setObjectName(QStringLiteral("restoreOriginal"));
  apply_ = new QPushButton(QStringLiteral("Apply Update"));
  apply_->setObjectName(QStringLiteral("applyUpdate"));
  // Outside a dialog this only draws the button as the default and lets Return press it
  // while it has the focus; keyPressEvent covers the focus being elsewhere.
  apply_->setDefault(true);

  connect(showInFinder_, &QPushButton::clicked, &model_, &UpdaterModel::revealFile);
  connect(restore_, &QPushButton::clicked, &model_, [this] { model_.apply(true); });
  connect(apply_, &QPushButton::clicked, &model_, [this] { model_.apply(false); });

  row->addWidget(showInFinder_);
  row->addSpacerItem(new QSpacerItem(10, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  row->addWidget(restore_);
  row->addWidget(apply_);
  return bar;
}

QColor UpdaterView::dropBorderColor() const {
  return palette().color(dropTargeted_ && model_.canChoose() ? QPalette::Highlight : QPalette::Mid);
}

QColor UpdaterView::errorColor(const QPalette& palette) {
  // A lighter red on dark windows: the deep one that reads well on white sinks into grey.
  return palette.color(QPalette::Window).lightness() < 128 ? QColor(255, 105, 97) : QColor(215, 0, 21);
}

QColor UpdaterView::secondaryColor(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

void UpdaterView::setDropTargeted(bool targeted) {
  if (dropTargeted_ == targeted) return;
  dropTargeted_ = targeted;
  dropZone_->update();
}

void UpdaterView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && apply_->isEnabled()) {
    apply_->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void UpdaterView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) applyColors();
  QWidget::changeEvent(event);
}

void UpdaterView::refresh() {
  const QUrl url = model_.fileURL();
  if (url.isEmpty()) {
    fileName_->setFullText(QStringLiteral("Drop a folder or disk image here"));
    folderPath_->setFullText(QStringLiteral("Original Classic 1.72 firmware"));
    locationText_->setToolTip(QStringLiteral("Drop a folder, IMG or HFE here."));
    chooseFolder_->setText(QStringLiteral("Choose Folder…"));
  } else {
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    fileName_->setFullText(info.fileName());
    folderPath_->setFullText(info.path());
    locationText_->setToolTip(path);
    chooseFolder_->setText(QStringLiteral("Change Folder…"));
  }

  const bool canChoose = model_.canChoose();
  chooseImage_->setEnabled(canChoose);
  chooseFolder_->setEnabled(canChoose);
  restore_->setEnabled(model_.canRestore());
  apply_->setEnabled(model_.canApply());
  showInFinder_->setVisible(model_.completed());
  showInFinder_->setEnabled(!model_.busy());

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
    prominent.setColor(group, QPalette::Button, own.color(group, QPalette::Highlight));
    prominent.setColor(group, QPalette::ButtonText, own.color(group, QPalette::HighlightedText));
  }
  apply_->setPalette(prominent);
}

}  // namespace sysmender
