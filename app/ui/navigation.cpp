/*
 * Draws and wires the navigation rail and the bottom bar. Each container creates one
 * NavigationItem per destination, turns its clicks into destinationSelected(index), and checks the
 * selected item through setSelectedIndex. At paint time an item walks up its parents to the
 * nearest rail or bar and uses that container's colors(). Those choose between the dark rail, the
 * classic white palette and the theme scheme. The rail also holds optional leading and trailing
 * widgets in slots above and below its items.
 */
#include "ui/navigation.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/accessibility.h"
#include "ui/theme.h"
#include "ui/theme_colors.h"
#include "ui/theme_plumbing.h"
#include "ui/style.h"

namespace {

// Returns a copy with only the alpha replaced, for example 0.08 for the hover wash over an
// indicator.
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

// The scheme palette shared by rail and bar; only the background differs (surface for the rail,
// surfaceContainer for the bar).
NavigationColors toolkitColors(const TovrinColorScheme& scheme, const QColor& background) {
  NavigationColors c;
  c.background = background;
  c.indicator = scheme.secondaryContainer;
  c.icon = scheme.onSurfaceVariant;
  c.selectedIcon = scheme.onSecondaryContainer;
  c.label = scheme.onSurfaceVariant;
  c.selectedLabel = scheme.onSurface;
  c.labelWeight = 500;
  c.selectedLabelWeight = 600;
  return c;
}

// An index outside 0..size-1, such as -1, leaves every item unchecked.
void setItemsChecked(const QList<NavigationItem*>& items, int selected) {
  for (int i = 0; i < items.size(); ++i) items[i]->setChecked(i == selected);
}

}  // namespace

// ---- NavigationItem -------------------------------------------------------------------------

NavigationItem::NavigationItem(const NavigationDestination& destination, QWidget* parent)
    : QAbstractButton(parent), _destination(destination) {
  setCheckable(true);
  // Read as a tab: the container keeps one chosen, the accessible action is a click.
  ChoiceGroup::mark(this, ChoiceGroup::Role::tab);
  setText(destination.label);
  setAccessibleName(destination.label);
  setToolTip(QString());
  setCursor(Qt::PointingHandCursor);
  // Tab reaches the item, but a click does not move focus away from where it was.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void NavigationItem::setShape(Shape shape) {
  if (shape == _shape) return;
  _shape = shape;
  // The extended rail shows the label beside the icon; a compact one has no room for a tip.
  setToolTip(QString());
  // In the bar, items expand to share the row's width; in the rail they keep their hinted width.
  setSizePolicy(shape == Shape::bar ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                QSizePolicy::Fixed);
  updateGeometry();
  update();
}

QSize NavigationItem::sizeHint() const {
  switch (_shape) {
    case Shape::railCompact:
      // Compact items fill the 80 px rail.
      return {NavigationRail::compactWidth, 60};
    case Shape::railExtended:
      // The extended rail is 240 wide with 12 px side margins, so an item is 216 wide.
      return {NavigationRail::extendedWidth - 24, 52};
    case Shape::bar:
      // Because minimumSizeHint returns this hint, a bar item is never narrower than 64 px.
      return {64, 80};
  }
  // Reached only for a value outside the enum.
  return {};
}

NavigationColors NavigationItem::colors() const {
  // The nearest rail or bar wins. An item in neither falls back to the scheme's surface palette.
  for (QWidget* at = parentWidget(); at; at = at->parentWidget()) {
    if (auto* rail = qobject_cast<NavigationRail*>(at)) return rail->colors();
    if (auto* bar = qobject_cast<BottomNavigationBar*>(at)) return bar->colors();
  }
  return toolkitColors(schemeOf(this), schemeOf(this).surface);
}

void NavigationItem::enterEvent(QEnterEvent* event) {
  _hovered = true;
  update();
  QAbstractButton::enterEvent(event);
}

void NavigationItem::leaveEvent(QEvent* event) {
  _hovered = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void NavigationItem::paintEvent(QPaintEvent*) {
  const NavigationColors c = colors();
  const bool selected = isChecked();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  QRectF indicator;
  QRectF iconBox;
  QRectF labelBox;
  Qt::Alignment labelAlign = Qt::AlignHCenter | Qt::AlignTop;
  const qreal w = width();
  switch (_shape) {
    case Shape::railCompact:
      // With w = 80 the pill runs from x = 12 to 68 and is 32 high, with the label beneath it from
      // y = 38.
      indicator = QRectF((w - 56) / 2, 4, 56, 32);
      iconBox = indicator;
      labelBox = QRectF(2, 38, w - 4, 18);
      break;
    case Shape::railExtended:
      indicator = QRectF(0, 2, w, height() - 4);
      iconBox = QRectF(16, (height() - 24) / 2.0, 24, 24);
      // The label starts after a 16 px inset, the 24 px icon and a 12 px gap (x = 52), and stops
      // 12 px before the edge: with w = 216 it is 152 wide.
      labelBox = QRectF(16 + 24 + 12, 0, w - 16 - 24 - 12 - 12, height());
      labelAlign = Qt::AlignLeft | Qt::AlignVCenter;
      break;
    case Shape::bar:
      indicator = QRectF((w - 64) / 2, 12, 64, 32);
      iconBox = indicator;
      labelBox = QRectF(2, 48, w - 4, 20);
      break;
  }

  // Half the height makes the ends fully round, giving a pill shape (32 high gives a radius of
  // 16).
  const qreal radius = indicator.height() / 2;
  if (selected) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.indicator);
    painter.drawRoundedRect(indicator, radius, radius);
  }
  if (_hovered || isDown()) {
    painter.setPen(Qt::NoPen);
    // The wash is 8% of the icon colour on hover and 12% while pressed, drawn on the same pill
    // whether selected or not.
    painter.setBrush(withAlpha(selected ? c.selectedIcon : c.icon, isDown() ? 0.12 : 0.08));
    painter.drawRoundedRect(indicator, radius, radius);
  }
  if (hasFocus()) {
    // On the indicator, in the chosen icon's colour: that one is made to stand on it (the dark
    // rail's lime label would not).
    painter.setPen(QPen(selected ? c.selectedIcon : c.label, 2));
    painter.setBrush(Qt::NoBrush);
    // Inset by 1 so the 2 px pen stays within the pill; the radius shrinks to match.
    painter.drawRoundedRect(indicator.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
  }

  const QString family = iconFontFamily();
  // Without an icon font, only the label is drawn.
  if (!family.isEmpty()) {
    QFont iconFont(family);
    iconFont.setPixelSize(24);
    painter.setFont(iconFont);
    painter.setPen(selected ? c.selectedIcon : c.icon);
    const char32_t glyph =
        selected && _destination.selectedIcon ? _destination.selectedIcon : _destination.icon;
    painter.drawText(iconBox, Qt::AlignCenter, materialIconText(glyph));
  }

  QFont labelFont = font();
  labelFont.setPixelSize(_shape == Shape::railExtended ? 14 : 12);
  labelFont.setWeight(QFont::Weight(selected ? c.selectedLabelWeight : c.labelWeight));
  painter.setFont(labelFont);
  painter.setPen(selected ? c.selectedLabel : c.label);
  const QString text =
      QFontMetrics(labelFont).elidedText(_destination.label, Qt::ElideRight, int(labelBox.width()));
  painter.drawText(labelBox, int(labelAlign), text);
}

// ---- NavigationRail -------------------------------------------------------------------------

NavigationRail::NavigationRail(const QList<NavigationDestination>& destinations, QWidget* parent)
    : QWidget(parent) {
  // The width comes only from setFixedWidth: compact or extended.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  _column = new QVBoxLayout(this);
  _column->setContentsMargins(0, 12, 0, 16);
  _column->setSpacing(4);
  _leadingSlot = new QVBoxLayout();
  _leadingSlot->setContentsMargins(0, 0, 0, 0);
  _column->addLayout(_leadingSlot);
  for (int i = 0; i < destinations.size(); ++i) {
    auto* item = new NavigationItem(destinations[i], this);
    item->setObjectName(QStringLiteral("navigation-rail-item-%1").arg(i));
    // The index is captured by value, so it matches the item's position in _items.
    connect(item, &QAbstractButton::clicked, this, [this, i] { emit destinationSelected(i); });
    _items.push_back(item);
    _column->addWidget(item, 0, Qt::AlignHCenter);
  }
  // The stretch pushes the trailing slot to the bottom of the rail.
  _column->addStretch(1);
  _trailingSlot = new QVBoxLayout();
  _trailingSlot->setContentsMargins(0, 0, 0, 0);
  _column->addLayout(_trailingSlot);
  setFixedWidth(compactWidth);
  // The first destination starts selected; with no destinations, nothing is checked.
  setSelectedIndex(destinations.isEmpty() ? -1 : 0);
}

void NavigationRail::setSelectedIndex(int index) {
  _selected = index;
  setItemsChecked(_items, index);
}

void NavigationRail::setExtended(bool extended) {
  if (extended == _extended) return;
  _extended = extended;
  for (NavigationItem* item : _items)
    item->setShape(extended ? NavigationItem::Shape::railExtended
                            : NavigationItem::Shape::railCompact);
  // The extended rail adds 12 px side margins: 240 − 24 = 216, the extended item width.
  _column->setContentsMargins(extended ? 12 : 0, 12, extended ? 12 : 0, 16);
  setFixedWidth(extended ? extendedWidth : compactWidth);
}

void NavigationRail::setDark(bool dark) {
  if (dark == _dark) return;
  _dark = dark;
  // Icon buttons placed in the rail (the settings button) take the rail's foreground.
  setStyleSheet(dark ? QStringLiteral("QToolButton { color: %1; }"
                                      "QToolButton:hover { background-color: %2; }")
                           .arg(style::css(style::kMistGreen),
                                style::css(style::withAlpha(style::kWhite, style::kDarkRailHoverAlpha)))
                     : QString());
  update();
}

void NavigationRail::setLeading(QWidget* leading) {
  if (_leading) {
    // Out of the rail at once; deleted once whatever it is doing has returned.
    _leading->hide();
    // Unparented at once so it leaves the rail's layout now, rather than when deleteLater runs.
    _leading->setParent(nullptr);
    _leading->deleteLater();
  }
  _leading = leading;
  if (leading) {
    leading->setParent(this);
    _leadingSlot->addWidget(leading, 0, Qt::AlignHCenter);
    // The spacer separates the leading widget from the first item. Clearing the slot with null
    // removes it again.
    _leadingSlot->addSpacing(12);
  } else {
    while (QLayoutItem* spacer = _leadingSlot->takeAt(0)) delete spacer;
  }
}

void NavigationRail::setTrailing(QWidget* trailing) {
  if (_trailing) {
    _trailing->hide();
    _trailing->setParent(nullptr);
    _trailing->deleteLater();
  }
  _trailing = trailing;
  if (trailing) {
    trailing->setParent(this);
    _trailingSlot->addWidget(trailing, 0, Qt::AlignHCenter);
  }
}

namespace {

// The classic layout's white rail and bar: blue for the selection, grey otherwise.
NavigationColors classicColors(qreal indicatorAlpha, int labelWeight, int selectedLabelWeight) {
  NavigationColors c;
  // The rail passes 0.10 and weights 500/700; the bar passes 0.12 and 600/600.
  c.background = style::kWhite;
  c.indicator = withAlpha(style::kBrandBlue, indicatorAlpha);
  c.icon = style::kSlate500;
  c.selectedIcon = style::kBrandBlue;
  c.label = style::kSlate500;
  c.selectedLabel = style::kBrandBlue;
  c.labelWeight = labelWeight;
  c.selectedLabelWeight = selectedLabelWeight;
  return c;
}

}  // namespace

NavigationColors NavigationRail::colors() const {
  // The dark variant takes precedence over both the classic and the scheme palettes.
  if (_dark) {
    NavigationColors c;
    c.background = style::kDeepGreen;
    c.indicator = style::kBrandLime;
    c.icon = style::kMutedGreen;
    c.selectedIcon = style::kDeepGreen;
    c.label = style::kMutedGreen;
    c.selectedLabel = style::kBrandLime;
    c.labelWeight = 500;
    c.selectedLabelWeight = 700;
    return c;
  }
  if (isClassic(this)) return classicColors(0.10, 500, 700);
  const TovrinColorScheme& scheme = schemeOf(this);
  return toolkitColors(scheme, scheme.surface);
}

void NavigationRail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Only the background is painted here; each item paints its own indicator, icon and label.
  painter.fillRect(rect(), colors().background);
}

// ---- BottomNavigationBar --------------------------------------------------------------------

BottomNavigationBar::BottomNavigationBar(const QList<NavigationDestination>& destinations,
                                         QWidget* parent)
    : QWidget(parent) {
  // Matches the 80 px height of the bar items.
  setFixedHeight(80);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 0, 4, 0);
  row->setSpacing(0);
  for (int i = 0; i < destinations.size(); ++i) {
    auto* item = new NavigationItem(destinations[i], this);
    item->setShape(NavigationItem::Shape::bar);
    item->setObjectName(QStringLiteral("navigation-bar-item-%1").arg(i));
    connect(item, &QAbstractButton::clicked, this, [this, i] { emit destinationSelected(i); });
    _items.push_back(item);
    // A stretch of 1 on every item divides the width equally.
    row->addWidget(item, 1);
  }
  setSelectedIndex(destinations.isEmpty() ? -1 : 0);
}

void BottomNavigationBar::setSelectedIndex(int index) {
  _selected = index;
  setItemsChecked(_items, index);
}

NavigationColors BottomNavigationBar::colors() const {
  if (isClassic(this)) return classicColors(0.12, 600, 600);
  const TovrinColorScheme& scheme = schemeOf(this);
  return toolkitColors(scheme, scheme.surfaceContainer);
}

void BottomNavigationBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), colors().background);
  // The raised bar's edge: a soft shadow line over the content.
  QLinearGradient shade(0, 0, 0, 4);
  shade.setColorAt(0, style::withAlpha(style::kBlack, style::kBarShadeAlpha));
  shade.setColorAt(1, style::withAlpha(style::kBlack, 0));
  painter.fillRect(QRect(0, 0, width(), 4), shade);
}
