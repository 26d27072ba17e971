#include "ui/app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "ui/accessibility.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/theme_plumbing.h"
#include "ui/style.h"

namespace {
}

QToolButton* iconButton(char32_t icon, const QString& toolTip, QWidget* parent, int pixelSize) {
  auto* button = new QToolButton(parent);
  setMaterialIcon(button, icon, pixelSize);
  button->setToolTip(toolTip);
  button->setAccessibleName(toolTip);
  button->setCursor(Qt::PointingHandCursor);
  button->setAutoRaise(true);
  // The glyph's advance is wider than the icon itself; the theme's round hover wants a square.
  button->setFixedSize(pixelSize + 16, pixelSize + 16);
  return button;
}

AppBar::AppBar(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("app-bar"));
  setProperty("appBar", true);
  setAttribute(Qt::WA_StyledBackground);
  setFixedHeight(64);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 12, 8);
  row->setSpacing(4);

  _back = iconButton(style::glyph::kArrowBack, QStringLiteral("返回"), this);
  _back->setObjectName(QStringLiteral("app-bar-back"));
  connect(_back, &QToolButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) (void)navigator->maybePop();
  });
  _back->hide();
  row->addWidget(_back);
  row->addSpacing(4);

  _title = styledLabel(title, "titleLarge", this);
  _title->setObjectName(QStringLiteral("app-bar-title"));
  row->addWidget(_title, 1);

  _actions = new QHBoxLayout();
  _actions->setSpacing(4);
  row->addLayout(_actions);
}

void AppBar::setTitle(const QString& title) {
  _title->setText(title);
  accessibility::titleChanged(this, title);
}

void AppBar::setBackVisible(bool visible) { _back->setVisible(visible); }

QToolButton* AppBar::addIconAction(char32_t icon, const QString& toolTip, const QString& name,
                                   std::function<void()> onPressed) {
  QToolButton* button = iconButton(icon, toolTip, this);
  button->setObjectName(name);
  connect(button, &QToolButton::clicked, this, [onPressed = std::move(onPressed)] {
    if (onPressed) onPressed();
  });
  _actions->addWidget(button);
  return button;
}

void AppBar::addTrailing(QWidget* widget) {
  widget->setParent(this);
  _actions->addWidget(widget);
}
