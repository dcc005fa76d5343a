// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/text_labels.h"

#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QTextLayout>

namespace sysmender {
namespace {

class LabelAccessible : public QAccessibleWidget {
 public:
  explicit LabelAccessible(QWidget* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      if (auto* elided = qobject_cast<const ElidedLabel*>(widget())) return elided->fullText();
      if (auto* wrapped = qobject_cast<const WrappedLabel*>(widget())) return wrapped->text();
    }
    return QAccessibleWidget::text(kind);
  }
};

QAccessibleInterface* labelAccessible(const QString& className, QObject* object) {
  if ((className == QLatin1String("sysmender::ElidedLabel") || className == QLatin1String("sysmender::WrappedLabel")) &&
      object->isWidgetType()) {
    return new LabelAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

// Both labels draw their text themselves, so nothing would tell a screen reader what they
// say or that it changed.
void installAccessibility() {
  static const bool installed = (QAccessible::installFactory(labelAccessible), true);
  Q_UNUSED(installed);
}

// A run of this many characters without a blank is a path or a name, not a word.
constexpr qsizetype kLongRun = 48;
// How far apart such a run gets the chances to break that a word has at its blanks.
constexpr qsizetype kBreakEvery = 8;

// The text with an invisible chance to break (a zero-width space) every few characters of
// each long unbroken run. Qt looks for a line's break from the start of the run it is in,
// to the run's end, before it breaks anywhere: a 100,000-character path took that search
// once for each of its thousands of lines. With these chances every line's search ends
// within a few characters. Ordinary words are left whole, and never split inside a
// character or before its marks.
QString withBreakChances(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / kBreakEvery);
  qsizetype runStart = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isSpace()) {
      out += text.mid(runStart, i - runStart + 1);
      runStart = i + 1;
      continue;
    }
    const bool runEnds = i + 1 == text.size() || text[i + 1].isSpace();
    if (!runEnds) continue;
    const QStringView run = QStringView(text).mid(runStart, i - runStart + 1);
    if (run.size() < kLongRun) {
      out += run;
    } else {
      for (qsizetype j = 0; j < run.size(); ++j) {
        out += run[j];
        const bool inside = j + 1 < run.size() && (run[j + 1].isLowSurrogate() || run[j + 1].isMark());
        if ((j + 1) % kBreakEvery == 0 && j + 1 < run.size() && !inside) out += QChar(0x200B);
      }
    }
    runStart = i + 1;
  }
  return out;
}

// How far the glyphs of `font` reach past its ascent (top) and descent (bottom), in whole
// pixels. At small sizes the font's rounded metrics fall short of its own glyphs: an
// underscore lies a pixel below the descent, the ring of an Å a pixel above the ascent, and
// a line just as high as the metrics would cut them off. `text` is measured as well, for
// what no sample holds; only its start, so a pasted path of any length costs nothing.
QMargins inkOverhang(const QFont& font, const QString& text) {
  const QFontMetricsF metrics(font);
  const QRectF ink = metrics.tightBoundingRect(QStringLiteral("\u00C5\u00C9jgpqy_|") + text.left(256));
  return {0, std::max(0, static_cast<int>(std::ceil(-ink.top() - metrics.ascent()))), 0,
          std::max(0, static_cast<int>(std::ceil(ink.bottom() - metrics.descent())))};
}

void announceChange(QWidget* label) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(label, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QFrame(parent) {
  installAccessibility();
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text, bool mayShorten) {
  if (fullText_ == text && mayShorten_ == mayShorten) return;
  fullText_ = text;
  mayShorten_ = mayShorten;
  updateGeometry();
  update();
  announceChange(this);
}

QString ElidedLabel::shownText() const {
  // Elided on every read, so a resize needs no bookkeeping.
  return fontMetrics().elidedText(fullText_, Qt::ElideMiddle, contentsRect().width());
}

int ElidedLabel::lineHeight() const {
  const QMargins overhang = inkOverhang(font(), fullText_);
  return fontMetrics().height() + overhang.top() + overhang.bottom();
}

QSize ElidedLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(fullText_), lineHeight()}; }

QSize ElidedLabel::minimumSizeHint() const {
  return {mayShorten_ ? 0 : fontMetrics().horizontalAdvance(fullText_), lineHeight()};
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  // On a baseline that leaves room for what reaches past the font's ascent, centred in
  // whatever height the layout gives.
  const QRect area = contentsRect();
  const int top = area.top() + std::max(0, (area.height() - lineHeight()) / 2);
  const int baseline = top + inkOverhang(font(), fullText_).top() + fontMetrics().ascent();
  painter.drawText(QPoint(area.left(), baseline), shownText());
}

WrappedLabel::WrappedLabel(QWidget* parent) : QFrame(parent) {
  installAccessibility();
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WrappedLabel::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  shown_ = withBreakChances(text);
  updateGeometry();
  update();
  announceChange(this);
}

qreal WrappedLabel::layOut(QTextLayout& layout, qreal width) const {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.setFont(font());
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}

int WrappedLabel::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  const QMargins overhang = inkOverhang(font(), text_);
  QTextLayout layout(shown_);
  const qreal textHeight = layOut(layout, std::max(1, width - margins.left() - margins.right()));
  return static_cast<int>(std::ceil(textHeight)) + overhang.top() + overhang.bottom() + margins.top() +
         margins.bottom();
}

QSize WrappedLabel::sizeHint() const {
  // As wide as the longest line would like, within reason; the layout narrows it anyway.
  const QFontMetrics metrics = fontMetrics();
  int natural = 0;
  // A line's first few dozen characters tell whether it reaches the cap: no need to measure
  // all of a very long one.
  const int cap = 40 * metrics.averageCharWidth();
  for (const QString& line : text_.split(QLatin1Char('\n'))) {
    natural = std::max(natural, metrics.horizontalAdvance(line.left(4 * 40)));
  }
  const int width = std::min(natural, cap) + contentsMargins().left() +
                    contentsMargins().right();
  return {width, heightForWidth(width)};
}

QSize WrappedLabel::minimumSizeHint() const {
  const QMargins overhang = inkOverhang(font(), text_);
  return {0, fontMetrics().height() + overhang.top() + overhang.bottom()};
}

void WrappedLabel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  QTextLayout layout(shown_);
  const QRect area = contentsRect();
  layOut(layout, area.width());
  layout.draw(&painter, area.topLeft() + QPoint(0, inkOverhang(font(), text_).top()));
}

}  // namespace sysmender
