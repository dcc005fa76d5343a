#include "app/text_labels.h"

#include <cmath>

#include <QPainter>
#include <QTextLayout>

namespace sysmender {

ElidedLabel::ElidedLabel(QWidget* parent) : QFrame(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text) {
  if (fullText_ == text) return;
  fullText_ = text;
  updateGeometry();
  update();
}

QString ElidedLabel::shownText() const {
  // Elided on every read, so a resize needs no bookkeeping.
  return fontMetrics().elidedText(fullText_, Qt::ElideMiddle, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  return {metrics.horizontalAdvance(fullText_), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedLabel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

WrappedLabel::WrappedLabel(QWidget* parent) : QFrame(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WrappedLabel::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  updateGeometry();
  update();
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
  QTextLayout layout(text_);
  const qreal textHeight = layOut(layout, std::max(1, width - margins.left() - margins.right()));
  return static_cast<int>(std::ceil(textHeight)) + margins.top() + margins.bottom();
}

QSize WrappedLabel::sizeHint() const {
  // As wide as the longest line would like, within reason; the layout narrows it anyway.
  const QFontMetrics metrics = fontMetrics();
  int natural = 0;
  for (const QString& line : text_.split(QLatin1Char('\n'))) natural = std::max(natural, metrics.horizontalAdvance(line));
  const int width = std::min(natural, 40 * metrics.averageCharWidth()) + contentsMargins().left() +
                    contentsMargins().right();
  return {width, heightForWidth(width)};
}

QSize WrappedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void WrappedLabel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  QTextLayout layout(text_);
  const QRect area = contentsRect();
  layOut(layout, area.width());
  layout.draw(&painter, area.topLeft());
}

}  // namespace sysmender
