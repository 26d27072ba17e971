/*
 * A 16 ms timer advances the angle 8 degrees per tick and repaints. The timer runs only between
 * showEvent and hideEvent, so a hidden spinner does no work. paintEvent draws a round-capped arc
 * inset by half the stroke width.
 */
#include "ui/circular_spinner.h"

#include <QPainter>

CircularSpinner::CircularSpinner(int diameter, QWidget* parent)
    : QWidget(parent), _diameter(diameter) {
  setObjectName(QStringLiteral("circular-spinner"));
  setFixedSize(diameter, diameter);
  _timer.setInterval(16);
  connect(&_timer, &QTimer::timeout, this, [this] {
    _angle = (_angle + 8) % 360;
    update();
  });
}

void CircularSpinner::setColor(const QColor& color) {
  _color = color;
  update();
}

void CircularSpinner::setStrokeWidth(qreal width) {
  _stroke = width;
  update();
}

void CircularSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = _color.isValid() ? _color : palette().color(QPalette::Highlight);
  QPen pen(color, _stroke, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  const qreal inset = _stroke / 2 + 1;
  const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  // A 270° arc whose length breathes a little as it turns.
  const int span = 200 + (_angle % 120 < 60 ? _angle % 60 : 60 - _angle % 60);
  // Qt measures arcs in sixteenths of a degree, and the negated start turns the arc clockwise as
  // the angle grows.
  painter.drawArc(box, -_angle * 16, span * 16);
}

void CircularSpinner::showEvent(QShowEvent* event) {
  _timer.start();
  QWidget::showEvent(event);
}

void CircularSpinner::hideEvent(QHideEvent* event) {
  _timer.stop();
  QWidget::hideEvent(event);
}
