#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace sysmender {

class DropZone;
class ElidedLabel;
class WrappedLabel;
class UpdaterModel;

// The window's content. It decides nothing: every text and every enabled state is read
// from the model whenever the model announces a change, and every control calls one
// model operation. Its own state is the drop highlight.
//
// Child widgets carry object names for tests and accessibility: "filePicker" (the drop
// zone), "fileName", "folderPath", "chooseImage", "chooseFolder", "statusDisplay",
// "statusTitle", "statusPercent", "statusDetail", "statusProgress", "showInFinder",
// "restoreOriginal", "applyUpdate".
class UpdaterView : public QWidget {
  Q_OBJECT

 public:
  // `model` must outlive the view.
  explicit UpdaterView(UpdaterModel& model, QWidget* parent = nullptr);

  // True while a drag carrying locations hovers over the drop zone.
  bool dropTargeted() const { return dropTargeted_; }

  // The drop zone's outline: the accent while it would take the drop, the separator colour
  // otherwise.
  QColor dropBorderColor() const;

  // The red used for failures, readable on this palette's window colour.
  static QColor errorColor(const QPalette& palette);
  // Text of lesser importance on this palette.
  static QColor secondaryColor(const QPalette& palette);

 protected:
  // Return and Enter press "Apply Update" while it is enabled, wherever the focus is.
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class DropZone;

  QWidget* filePicker();
  QWidget* statusDisplay();
  QWidget* buttonBar();

  void setDropTargeted(bool targeted);
  void refresh();
  void applyColors();

  UpdaterModel& model_;
  bool dropTargeted_ = false;

  DropZone* dropZone_ = nullptr;
  ElidedLabel* fileName_ = nullptr;
  ElidedLabel* folderPath_ = nullptr;
  QWidget* locationText_ = nullptr;
  QPushButton* chooseImage_ = nullptr;
  QPushButton* chooseFolder_ = nullptr;

  QWidget* status_ = nullptr;
  QLabel* statusTitle_ = nullptr;
  QLabel* statusPercent_ = nullptr;
  WrappedLabel* statusDetail_ = nullptr;
  QWidget* progressRow_ = nullptr;
  QProgressBar* progressBar_ = nullptr;

  QPushButton* showInFinder_ = nullptr;
  QPushButton* restore_ = nullptr;
  QPushButton* apply_ = nullptr;

  // Labels in the secondary colour; they are recoloured when the palette changes.
  QList<QWidget*> secondary_;
};

}  // namespace sysmender
