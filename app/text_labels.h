// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>
#include <QString>

class QTextLayout;

namespace sysmender {

// Labels for text whose length is not ours to choose: paths and platform messages. Unlike
// QLabel, neither ever asks for more width than it is given, so a long path cannot widen
// the window or push its content out of view. Screen readers read both as static text,
// always the whole text, however little of it fits. Both are as high as their glyphs
// reach, which at small sizes is more than the font's rounded metrics say: no underscore,
// descender or accent is cut off.

// One line that gives up its middle, not its end, when the width runs short: a path keeps
// its root and its last folder in view.
class ElidedLabel : public QFrame {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  // `mayShorten` false is for the program's own fixed texts: they are never cut, and the
  // label asks for their whole width instead.
  void setFullText(const QString& text, bool mayShorten = true);
  QString fullText() const { return fullText_; }
  // The text as it fits the current width.
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The line's height: the font's, and more where its glyphs reach past it.
  int lineHeight() const;

  QString fullText_;
  bool mayShorten_ = true;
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
  QString shown_;  // text_ as laid out: with chances to break inside long runs
};

}  // namespace sysmender
