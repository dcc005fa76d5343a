#pragma once

#include <QFrame>
#include <QString>

class QTextLayout;

namespace sysmender {

// Labels for text whose length is not ours to choose: paths and platform messages. Unlike
// QLabel, neither ever asks for more width than it is given, so a long path cannot widen
// the window or push its content out of view.

// One line that gives up its middle, not its end, when the width runs short: a path keeps
// its root and its last folder in view.
class ElidedLabel : public QFrame {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  void setFullText(const QString& text);
  QString fullText() const { return fullText_; }
  // The text as it fits the current width.
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString fullText_;
};

// Text wrapped onto as many lines as it needs, between words where it can and inside a
// word (a long path) where it must.
class WrappedLabel : public QFrame {
  Q_OBJECT

 public:
  explicit WrappedLabel(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Breaks the text into lines of `width`; returns the height they take.
  qreal layOut(QTextLayout& layout, qreal width) const;

  QString text_;
};

}  // namespace sysmender
