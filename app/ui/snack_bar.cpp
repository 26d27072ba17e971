/*
 * A SnackBar is a frame that lives as a direct child of a host widget, holding a wrapping message
 * and an optional flat action button. show() finds the bar on the nearest ancestor that has one,
 * or installs one on the outermost widget, and then present() sets the text, action and timer,
 * shows the bar and places it along the host's bottom edge. The bar filters its host's events to
 * follow resizes and to stay above children added later. dismiss() hides the bar and drops the
 * pending action, whether the timer, the action button or a caller invokes it.
 */
#include "ui/snack_bar.h"

#include "ui/accessibility.h"
#include "ui/style.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr int kFloatingMargin = 16;
constexpr int kFloatingBottom = 12;
constexpr qreal kFloatingRadius = 4;

SnackBar* barOf(QWidget* host) {
  return host->findChild<SnackBar*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

SnackBar::SnackBar(QWidget* host) : QFrame(host) {
  setObjectName(QStringLiteral("snack-bar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 14, 8, 14);
  layout->setSpacing(8);

  _label = new QLabel(this);
  _label->setObjectName(QStringLiteral("snack-bar-text"));
  _label->setTextFormat(Qt::PlainText);
  _label->setWordWrap(true);
  QPalette textPalette = _label->palette();
  textPalette.setColor(QPalette::WindowText, style::kSnackText);
  _label->setPalette(textPalette);
  layout->addWidget(_label, 1);

  _action = new QPushButton(this);
  _action->setObjectName(QStringLiteral("snack-bar-action"));
  _action->setFlat(true);
  _action->setCursor(Qt::PointingHandCursor);
  QPalette actionPalette = _action->palette();
  actionPalette.setColor(QPalette::ButtonText, style::kSnackAction);
  _action->setPalette(actionPalette);
  _action->hide();
  layout->addWidget(_action, 0, Qt::AlignVCenter);
  // The callback is moved out before dismiss() clears _onAction, so it still runs after the bar
  // hides, and a callback that presents a new message is not undone by the dismissal.
  connect(_action, &QPushButton::clicked, this, [this] {
    std::function<void()> callback = std::move(_onAction);
    dismiss();
    if (callback) callback();
  });

  _timer.setSingleShot(true);
  connect(&_timer, &QTimer::timeout, this, &SnackBar::dismiss);
  host->installEventFilter(this);
  setVisible(false);
}

// Walks from anyWidget up through its parents and returns the first bar that is a direct child of
// one of them; null when none has one.
SnackBar* SnackBar::find(QWidget* anyWidget) {
  for (QWidget* widget = anyWidget; widget; widget = widget->parentWidget()) {
    if (SnackBar* bar = barOf(widget)) return bar;
  }
  return nullptr;
}

SnackBar* SnackBar::installOn(QWidget* host) {
  // installOn reuses a bar already on the host rather than adding a second one.
  if (SnackBar* bar = barOf(host)) return bar;
  return new SnackBar(host);
}

SnackBar* SnackBar::show(QWidget* anyWidget, const QString& text, int durationMs,
                         SnackBarAction action) {
  SnackBar* bar = find(anyWidget);
  if (!bar) {
    QWidget* outermost = anyWidget;
    while (outermost->parentWidget()) outermost = outermost->parentWidget();
    bar = installOn(outermost);
  }
  bar->present(text, durationMs, std::move(action));
  return bar;
}

void SnackBar::present(const QString& text, int durationMs, SnackBarAction action) {
  _label->setText(text);
  _onAction = std::move(action.onPressed);
  _action->setText(action.label);
  _action->setVisible(!action.label.isEmpty());
  _timer.stop();
  // A duration of 0 or less keeps the bar up until it is dismissed or replaced.
  if (durationMs > 0) _timer.start(durationMs);
  setVisible(true);
  place();
  accessibility::announce(this, text);
}

void SnackBar::setFloating(bool floating) {
  if (_floating == floating) return;
  _floating = floating;
  if (isVisible()) place();
  update();
}

void SnackBar::setBackground(const QColor& color) {
  _background = color;
  update();
}

QString SnackBar::text() const { return _label->text(); }

void SnackBar::dismiss() {
  _timer.stop();
  _onAction = nullptr;
  setVisible(false);
}

void SnackBar::place() {
  QWidget* host = parentWidget();
  const int margin = _floating ? kFloatingMargin : 0;
  const int bottom = _floating ? kFloatingBottom : 0;
  // For example, a floating bar on a 400-pixel-wide host is 368 pixels wide, 16 from each side,
  // with its bottom 12 above the host's; a docked bar spans the full width at the very bottom.
  const int width = std::max(0, host->width() - 2 * margin);
  int height =
      layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height();
  height = std::max(height, layout()->minimumSize().height());
  setGeometry(margin, std::max(0, host->height() - bottom - height), width, height);
  raise();
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && isVisible()) {
    if (event->type() == QEvent::Resize) {
      place();
    } else if (event->type() == QEvent::ChildAdded &&
               static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
      // A widget added later would cover the bar.
      QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
    }
  }
  return QFrame::eventFilter(watched, event);
}

void SnackBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(_background);
  if (_floating) {
    painter.drawRoundedRect(QRectF(rect()), kFloatingRadius, kFloatingRadius);
  } else {
    painter.drawRect(rect());
  }
}
