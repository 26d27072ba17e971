/*
 * Provides a button that takes its size from its own layout and paints nothing but feedback, along
 * a rounded rectangle of the given radius. At rest it paints nothing; hovered or pressed it adds a
 * faint onSurface tint; focused it adds a primary-coloured ring. Enter and leave force a repaint,
 * because the tint depends on underMouse.
 */
#include "ui/tap_surface.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include "ui/theme.h"
#include "ui/theme_colors.h"

TapSurface::TapSurface(QWidget* parent, qreal radius) : QAbstractButton(parent), _radius(radius) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Without a layout the size hints are invalid sizes and heightForWidth returns -1.
QSize TapSurface::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(); }
QSize TapSurface::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(); }
bool TapSurface::hasHeightForWidth() const { return layout() && layout()->hasHeightForWidth(); }
int TapSurface::heightForWidth(int width) const {
  return layout() ? layout()->totalHeightForWidth(width) : -1;
}

void TapSurface::paintEvent(QPaintEvent*) {
  // A disabled or idle surface paints nothing at all.
  if (!isEnabled() || (!underMouse() && !isDown() && !hasFocus())) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const TovrinColorScheme& scheme = schemeOf(this);
  QColor tint = scheme.onSurface;
  // 10 % alpha while pressed, 5 % while only hovered.
  tint.setAlphaF(isDown() ? 0.10 : 0.05);
  QPainterPath path;
  // The 1-pixel inset keeps the 2-pixel focus pen inside the widget's rectangle.
  path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), _radius, _radius);
  if (underMouse() || isDown()) painter.fillPath(path, tint);
  if (hasFocus()) {
    painter.setPen(QPen(scheme.primary, 2));
    painter.drawPath(path);
  }
}

void TapSurface::enterEvent(QEnterEvent* event) {
  update();
  QAbstractButton::enterEvent(event);
}

void TapSurface::leaveEvent(QEvent* event) {
  update();
  QAbstractButton::leaveEvent(event);
}
