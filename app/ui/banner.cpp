/*
 * A message bar at the top of the content. The optional icon and the wrapped text share one row,
 * and the actions sit in their own layout after a stretch, so they stay at the end. Both go into
 * an outer box layout whose direction resizeEvent flips at 640 pixels, which stacks the actions
 * under the text in a narrow window. paintEvent draws the surface, a translucent primary tint over
 * it and a one-pixel line along the bottom.
 */
#include "ui/banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "ui/theme.h"
#include "ui/labels.h"
#include "ui/theme_colors.h"
#include "ui/theme_plumbing.h"

namespace {
// Below this width the actions go under the text, as a narrow window has no room beside it.
constexpr int kStackedBelow = 640;
}  // namespace

Banner::Banner(char32_t icon, const QString& text, QWidget* parent) : QFrame(parent) {
  _outer = new QBoxLayout(QBoxLayout::LeftToRight, this);
  _outer->setContentsMargins(16, 8, 8, 8);
  _outer->setSpacing(4);
  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  _outer->addLayout(row, 1);
  if (icon) {
    _icon = new QLabel(this);
    _icon->setProperty("tone", QStringLiteral("primary"));
    setMaterialIcon(_icon, icon, 22);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
  }
  _text = wrappedLabel(text, "bodyMedium", this);
  _text->setObjectName(QStringLiteral("banner-text"));
  row->addWidget(_text, 1, Qt::AlignVCenter);
  _actions = new QHBoxLayout();
  _actions->setSpacing(4);
  _actions->addStretch(1);
  _outer->addLayout(_actions);
}

void Banner::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  const auto direction =
      width() < kStackedBelow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
  // The direction is set only when it differs, so an ordinary resize does not re-lay out the
  // banner.
  if (_outer->direction() != direction) _outer->setDirection(direction);
}

QPushButton* Banner::addAction(const QString& label, std::function<void()> onPressed) {
  QPushButton* button = themedButton(label, "text", this);
  connect(button, &QPushButton::clicked, this, [onPressed = std::move(onPressed)] {
    if (onPressed) onPressed();
  });
  _actions->addWidget(button, 0, Qt::AlignVCenter);
  return button;
}

void Banner::paintEvent(QPaintEvent*) {
  const TovrinColorScheme& scheme = schemeOf(this);
  QPainter painter(this);
  QColor fill = scheme.primaryContainer;
  fill.setAlphaF(0.35);
  // The opaque surface goes down first, so the 35% tint blends over the theme's surface colour
  // rather than over whatever lies behind the frame.
  painter.fillRect(rect(), scheme.surface);
  painter.fillRect(rect(), fill);
  painter.fillRect(QRect(0, height() - 1, width(), 1), scheme.outlineVariant);
}
