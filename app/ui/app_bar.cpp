/*
 * Builds the bar at the top of a page and the focus ring drawn over its title. AppBar lays out a
 * back button that starts hidden, a title label that takes the free width, and a row of trailing
 * actions; setTitle updates the label, passes the new title to the accessibility layer and
 * re-places the ring. TitleFocusRing listens to every application focus change and shows an
 * overlay around the title's text while the page holding the bar has the focus itself. It
 * re-places the ring whenever the title or bar moves, resizes or restyles. iconButton builds the
 * glyph-only buttons used here.
 */
#include "ui/app_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <algorithm>

#include "ui/accessibility.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/theme_plumbing.h"
#include "ui/style.h"

namespace {
}

// With the default pixelSize of 24 the button is fixed at 40×40.
QToolButton* iconButton(char32_t icon, const QString& toolTip, QWidget* parent, int pixelSize) {
  auto* button = new QToolButton(parent);
  setMaterialIcon(button, icon, pixelSize);
  button->setToolTip(toolTip);
  // The button shows only a glyph, so its tool tip also serves as its accessible name.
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
    // With no navigator above the bar the click does nothing, and a refused pop is ignored here.
    if (Navigator* navigator = Navigator::of(this)) (void)navigator->maybePop();
  });
  // Stays hidden until setBackVisible(true).
  _back->hide();
  row->addWidget(_back);
  row->addSpacing(4);

  _title = styledLabel(title, "titleLarge", this);
  _title->setObjectName(QStringLiteral("app-bar-title"));
  // Stretch factor 1 lets the title take the spare width, which pushes the actions to the end.
  row->addWidget(_title, 1);

  _actions = new QHBoxLayout();
  _actions->setSpacing(4);
  row->addLayout(_actions);

  // Created last because it installs an event filter on _title, which must already exist.
  _titleRing = new TitleFocusRing(_title, this);
}

void AppBar::setTitle(const QString& title) {
  _title->setText(title);
  // The text is set before place() so that the ring measures the new text's width.
  accessibility::titleChanged(this, title);
  _titleRing->place();
}

TitleFocusRing::TitleFocusRing(QLabel* title, QWidget* bar, bool pageBeside)
    : QObject(bar), _title(title), _bar(bar), _pageBeside(pageBeside) {
  // Drawn by the theme's focus rule; over the title, outside every layout, taking no input.
  _ring = new QWidget(bar);
  _ring->setObjectName(QStringLiteral("app-bar-title-focus"));
  _ring->setAttribute(Qt::WA_StyledBackground);
  _ring->setAttribute(Qt::WA_TransparentForMouseEvents);
  _ring->setFocusPolicy(Qt::NoFocus);
  _ring->hide();
  // The label is placed and styled after the page takes the focus (on its first show, by the
  // layout and the theme): the ring follows it there.
  _title->installEventFilter(this);
  _bar->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
}

bool TitleFocusRing::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((watched == _title && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::FontChange ||
                             type == QEvent::StyleChange)) ||
      (watched == _bar && type == QEvent::Resize))
    place();
  return QObject::eventFilter(watched, event);
}

void TitleFocusRing::follow(QWidget* focused) {
  // The page taking the focus is an ancestor of the bar, but a field inside the page is not, so
  // focus on a field hides the ring.
  const bool aroundBar = focused && focused != _bar && focused->isAncestorOf(_bar);
  const bool besideBar = _pageBeside && focused && focused != _bar && focused->parentWidget() == _bar->parentWidget();
  // An empty title never shows a ring.
  const bool pageHasIt = (aroundBar || besideBar) && !_title->text().isEmpty();
  // Returns early when the visibility already matches, so repeated focus moves do not re-place or
  // raise it.
  if (pageHasIt == !_ring->isHidden()) return;
  _ring->setVisible(pageHasIt);
  if (pageHasIt) {
    place();
    // Raised so that it draws above the title and any widgets created after it.
    _ring->raise();
  }
}

void TitleFocusRing::place() {
  // Also while the bar itself is not shown yet.
  if (_ring->isHidden()) return;
  // Around the title's text, which starts at the label's left.
  const int text = _title->fontMetrics().horizontalAdvance(_title->text());
  const QRect label = _title->geometry();
  // For example, a label at (52,16) that is 300×32 with text 120 px wide gives (44,12,136,40). The
  // min keeps the ring inside the label when the text is wider than the label, and the
  // intersection keeps it inside the bar.
  const QRect ring(label.left() - 8, label.top() - 4, std::min(text, label.width()) + 16, label.height() + 8);
  _ring->setGeometry(ring.intersected(_bar->rect()));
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
  // Reparents the widget into the bar before adding it to the action row.
  widget->setParent(this);
  _actions->addWidget(widget);
}
