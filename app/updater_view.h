// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace sysmender {

class DropZone;
class ElidedLabel;
class WrappedLabel;
class UpdaterModel;

// The window's content. It decides nothing: every text and every enabled state is read
// from the model whenever the model announces a change, and every control calls one
// model operation. Its own state is the drop highlight.
//
// Child widgets carry object names for tests and accessibility: "appTitle", "version",
// "demonstrationNote" (only in a demonstration build), "note", "features", "filePicker"
// (the drop zone), "fileName", "folderPath", "keptSelection" (shown after a refused
// choice, while the file chosen before stays selected), "chooseImage", "chooseFolder", "content" (the
// scrolling column), "statusDisplay", "statusTitle", "statusPercent", "statusDetail",
// "statusProgress", "recoverCopy", "copyFolder", "buttonBar", "showInFileManager", "eject",
// "restoreOriginal", "applyUpdate".
//
// The status and the button bar stand below the scrolling column: after every change they
// are in view whatever the window's size, and only the column scrolls.
//
// Every font is derived from the view's own (the desktop's) font, and the view's minimum
// width grows with it, so that no fixed text is ever cut.
class UpdaterView : public QWidget {
  Q_OBJECT

 public:
  // `model` must outlive the view.
  explicit UpdaterView(UpdaterModel& model, QWidget* parent = nullptr);

  // True while a drag carrying locations hovers over the drop zone.
  bool dropTargeted() const { return dropTargeted_; }

  // The drop zone's outline: the accent, wider and readable on both the zone and the
  // window, while it would take the drop; the separator colour otherwise.
  QColor dropBorderColor() const;
  qreal dropBorderWidth() const;

  // The red used for failures, readable on this palette's window and text backgrounds.
  static QColor errorColor(const QPalette& palette);
  // Text of lesser importance on this palette, still readable on both backgrounds.
  static QColor secondaryColor(const QPalette& palette);

  // The usual 640 by 560, or more where the font asks for it.
  QSize sizeHint() const override;

  // The least room the view can count on: the screen's free area, less what the window
  // puts around the view. The view's minimum, 600 by 520 or wider where the font asks for
  // it, shrinks to fit it, so that on a small screen the column scrolls and the button
  // bar stays where the mouse reaches it.
  void setRoom(const QSize& room);

  static constexpr int kMinimumWidth = 600;
  static constexpr int kMinimumHeight = 520;

 protected:
  // Return and Enter press "Apply Update" while it is enabled, unless a button or the drop
  // zone has the focus: a button takes them itself, the drop zone opens the folder chooser.
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class DropZone;

  QWidget* filePicker();
  QWidget* statusDisplay();
  QWidget* buttonBar();

  struct ScaledFont {
    QWidget* widget;
    qreal points;  // on a desktop whose text is 13 points
    QFont::Weight weight;
  };

  void setDropTargeted(bool targeted);
  bool dropHighlighted() const;
  void refresh();
  void applyColors();
  void sizeFont(QWidget* widget, qreal points, QFont::Weight weight = QFont::Normal);
  void applyFonts();
  int neededWidth() const;
  void updateMinimumSize();
  void capStatus();

  UpdaterModel& model_;
  bool dropTargeted_ = false;
  QSize room_{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};

  QWidget* column_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* bar_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* features_ = nullptr;

  DropZone* dropZone_ = nullptr;
  ElidedLabel* fileName_ = nullptr;
  ElidedLabel* folderPath_ = nullptr;
  QLabel* keptMark_ = nullptr;
  QWidget* locationText_ = nullptr;
  QPushButton* chooseImage_ = nullptr;
  QPushButton* chooseFolder_ = nullptr;

  QWidget* status_ = nullptr;
  QLabel* statusTitle_ = nullptr;
  QLabel* statusPercent_ = nullptr;
  WrappedLabel* statusDetail_ = nullptr;
  QWidget* progressRow_ = nullptr;
  QProgressBar* progressBar_ = nullptr;

  QPushButton* recover_ = nullptr;
  QPushButton* checkAgain_ = nullptr;
  QPushButton* copyFolder_ = nullptr;

  QPushButton* showInFileManager_ = nullptr;
  QPushButton* eject_ = nullptr;
  QPushButton* restore_ = nullptr;
  QPushButton* apply_ = nullptr;

  // Labels in the secondary colour; they are recoloured when the palette changes.
  QList<QWidget*> secondary_;
  // Every text's size relative to the view's font; they are resized when it changes.
  QList<ScaledFont> scaledFonts_;
};

}  // namespace sysmender
