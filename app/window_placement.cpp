// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_placement.h"

#include <algorithm>

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace sysmender {
namespace {

// One axis: centred on [overStart, overStart + overLength), then moved inside the room;
// where it does not fit, pinned to the room's start.
int placed(int length, int overStart, int overLength, int start, int room) {
  const int centred = overStart + (overLength - length) / 2;
  return std::max(start, std::min(centred, start + room - length));
}

// What the window manager puts round a window: known once it has framed the window, none
// before.
QMargins frameMargins(const QWidget* window) {
  const QRect frame = window->frameGeometry();
  const QRect inner = window->geometry();
  return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
          frame.bottom() - inner.bottom()};
}

bool framed(const QWidget* window) { return window->frameGeometry() != window->geometry(); }

QWidget* windowUnder(const QWidget* dialog) {
  return dialog->parentWidget() != nullptr ? dialog->parentWidget()->window() : nullptr;
}

// The frame `dialog` has, or, before the window manager has framed it, the one the window
// under it has: one window manager draws both alike.
QMargins expectedFrame(const QWidget* dialog) {
  if (framed(dialog)) return frameMargins(dialog);
  const QWidget* under = windowUnder(dialog);
  return under != nullptr && framed(under) ? frameMargins(under) : QMargins();
}

void place(QWidget* dialog, const QMargins& frame) {
  const QWidget* under = windowUnder(dialog);
  const QScreen* screen = under != nullptr ? under->screen() : dialog->screen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  // A dialog taller or wider than the free area (Qt's file dialog opens at its usual size
  // whatever the screen) is brought down to it, as far as its own minimum allows, so that
  // its buttons are on the screen.
  const QSize room = available.size().shrunkBy(frame);
  if (!QRect(QPoint(), room).contains(QRect(QPoint(), dialog->size()))) {
    dialog->resize(dialog->size().boundedTo(room).expandedTo(dialog->minimumSizeHint()).expandedTo(dialog->minimumSize()));
  }
  const QSize outer = dialog->size().grownBy(frame);
  const QPoint corner = placedOver(outer, under != nullptr ? under->frameGeometry() : available, available);
  if (QWindow* handle = dialog->windowHandle()) {
    // Placed by its frame, so that the window manager keeps the frame's corner where it is
    // put, also while it has not yet framed the window.
    handle->setFramePosition(corner);
  } else {
    dialog->move(corner);  // before the window exists, a position includes the frame
  }
}

class DialogPlacement : public QObject {
 public:
  explicit DialogPlacement(QWidget* dialog) : QObject(dialog), dialog_(dialog) {
    setObjectName(kName);
    dialog->installEventFilter(this);
  }

  static constexpr const char* kName = "sysmenderDialogPlacement";

  static DialogPlacement* of(const QWidget* dialog) {
    return static_cast<DialogPlacement*>(
        dialog->findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly));
  }

  void placeNow() {
    assumed_ = expectedFrame(dialog_);
    settled_ = framed(dialog_);
    place(dialog_, assumed_);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != dialog_) return false;
    switch (event->type()) {
      case QEvent::Show:
        // Opened by the program; not shown again by the window manager after a minimize.
        if (!event->spontaneous()) placeNow();
        break;
      case QEvent::Move:
      case QEvent::Resize:
        if (!dialog_->isVisible()) break;
        // Until it is framed the dialog may still take its size (a message box does in
        // its own show event); once framed, a frame other than the one assumed moves it.
        if (!settled_ || (framed(dialog_) && frameMargins(dialog_) != assumed_)) {
          placeNow();
        } else if (event->type() == QEvent::Resize) {
          const QScreen* screen = dialog_->screen();
          if (screen != nullptr && !screen->availableGeometry().contains(dialog_->frameGeometry())) placeNow();
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QWidget* dialog_;
  QMargins assumed_;
  bool settled_ = false;
};

}  // namespace

QPoint placedFrame(const QSize& frame, const QRect& available) { return placedOver(frame, available, available); }

QPoint placedOver(const QSize& frame, const QRect& over, const QRect& available) {
  return {placed(frame.width(), over.left(), over.width(), available.left(), available.width()),
          placed(frame.height(), over.top(), over.height(), available.top(), available.height())};
}

void keepOverWindow(QWidget* dialog) {
  if (DialogPlacement::of(dialog) == nullptr) new DialogPlacement(dialog);
}

void placeOverWindow(QWidget* dialog) {
  if (DialogPlacement* placement = DialogPlacement::of(dialog)) {
    placement->placeNow();
  } else {
    place(dialog, expectedFrame(dialog));
  }
}

}  // namespace sysmender
