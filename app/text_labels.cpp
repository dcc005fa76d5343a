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

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  return {metrics.horizontalAdvance(fullText_), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  return {mayShorten_ ? 0 : metrics.horizontalAdvance(fullText_), metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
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
