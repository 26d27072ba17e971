#include "ui/navigator.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <exception>

#include "ui/accessibility.h"
#include "ui/keyboard_focus.h"

namespace {

// A frame that never comes (window covered, minimised, platform without paints) is not waited for
// longer than this.
constexpr int kFrameWaitMs = 100;

QCoro::Task<QVariant> awaitResult(SharedFuture<QVariant> result) { co_return co_await result; }

// Unlike QWidget::isAncestorOf, also through windows (a page's dialogs are inside it).
bool isInside(const QWidget* widget, const QWidget* page) {
  if (!page) return false;
  for (; widget; widget = widget->parentWidget()) {
    if (widget == page) return true;
  }
  return false;
}

// The widget of `page` that had the focus last, if any.
QWidget* focusIn(QWidget* page) {
  if (!page) return nullptr;
  // Focus inside one of the page's dialogs is not the page's own.
  const auto own = [page](QWidget* widget) {
    return isInside(widget, page) && widget->window() == page->window();
  };
  QWidget* focused = QApplication::focusWidget();
  if (own(focused)) return focused;
  QWidget* last = page->focusWidget();
  return own(last) ? last : nullptr;
}

}  // namespace

// Widgets paint when their top-level window handles an UpdateRequest: seeing one while callbacks
// wait means a frame is being drawn now, and a zero timer posted meanwhile runs after it.
class Navigator::FrameWatcher : public QObject {
 public:
  explicit FrameWatcher(Navigator* navigator) : _navigator(navigator) {
    _fallback.setSingleShot(true);
    connect(&_fallback, &QTimer::timeout, this, &FrameWatcher::fire);
  }

  void add(QObject* context, std::function<void()> callback) {
    _pending.push_back({QPointer<QObject>(context ? context : _navigator), std::move(callback)});
    QWidget* window = _navigator->window();
    if (_watched != window) {
      if (_watched) _watched->removeEventFilter(this);
      window->installEventFilter(this);
      _watched = window;
    }
    const QWindow* handle = window->windowHandle();
    if (_navigator->isVisible() && handle && handle->isExposed()) {
      _navigator->update();
      if (!_fallback.isActive()) _fallback.start(kFrameWaitMs);
    } else {
      _fallback.start(0);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest && watched == _watched && !_pending.empty() &&
        _navigator->isVisible()) {
      fire();
    }
    return false;
  }

 private:
  struct Pending {
    QPointer<QObject> context;
    std::function<void()> callback;
  };

  void fire() {
    _fallback.stop();
    std::vector<Pending> due = std::move(_pending);
    _pending.clear();
    for (Pending& item : due) {
      if (!item.context) continue;
      QTimer::singleShot(0, item.context.data(), std::move(item.callback));
    }
  }

  Navigator* _navigator;
  QPointer<QWidget> _watched;
  QTimer _fallback;
  std::vector<Pending> _pending;
};

Navigator::Navigator(QWidget* parent)
    : QWidget(parent),
      _stack(new QStackedLayout(this)),
      _frames(std::make_unique<FrameWatcher>(this)) {
  setObjectName(QStringLiteral("navigator"));
  _stack->setContentsMargins(0, 0, 0, 0);
  keyboard::installKeyRules();
}

Navigator::~Navigator() {
  // The pages are deleted by ~QWidget after this body; their destroyed() must not reach a
  // navigator that is half gone.
  for (const Entry& entry : _entries) disconnect(entry.page, nullptr, this, nullptr);
  for (QObject* dialog : _dialogs) disconnect(dialog, nullptr, this, nullptr);
  std::vector<Entry> entries = std::move(_entries);
  _entries.clear();
  _dialogs.clear();
  for (Entry& entry : entries) entry.result.complete();
}

Navigator* Navigator::of(QWidget* widget) {
  for (QWidget* current = widget; current; current = current->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(current)) return navigator;
  }
  return nullptr;
}

void Navigator::setRootPage(QWidget* page) {
  if (page == _root) return;
  if (_root) {
    _stack->removeWidget(_root);
    _root->hide();
    _root->deleteLater();
  }
  _root = page;
  if (page) _stack->insertWidget(0, page);
  if (_entries.empty()) {
    showTop(nullptr);
    emit topChanged();
  }
}

QWidget* Navigator::topPage() const {
  return _entries.empty() ? _root.data() : _entries.back().page;
}

void Navigator::pushFrom(QWidget* from, QWidget* page) {
  if (Navigator* navigator = of(from)) {
    (void)navigator->push(page);
  } else {
    delete page;
  }
}

QCoro::Task<QVariant> Navigator::push(QWidget* page) {
  const bool known =
      page == _root || std::any_of(_entries.begin(), _entries.end(),
                                   [page](const Entry& e) { return e.page == page; });
  if (!page || known) {
    qWarning("Navigator::push: no page, or the page is already on the stack");
    SharedFuture<QVariant> none;
    none.complete();
    return awaitResult(none);
  }
  Entry entry{page, {}, focusIn(topPage())};
  SharedFuture<QVariant> result = entry.result;
  _entries.push_back(std::move(entry));
  // The field the page focused for itself; placing it in the stack forgets it.
  QWidget* asked = page->focusWidget();
  _stack->addWidget(page);
  connect(page, &QObject::destroyed, this, &Navigator::forgetPage);
  showTop(asked);
  emit topChanged();
  return awaitResult(std::move(result));
}

bool Navigator::pop(QWidget* page, QVariant result) {
  if (!page || _entries.empty() || _entries.back().page != page) return false;
  Entry entry = std::move(_entries.back());
  _entries.pop_back();
  disconnect(page, nullptr, this, nullptr);
  // Dialogs of the page close with it, answering as cancelled.
  std::vector<QPointer<QDialog>> dialogs;
  for (QObject* dialog : _dialogs) {
    if (isInside(qobject_cast<QDialog*>(dialog), page))
      dialogs.emplace_back(static_cast<QDialog*>(dialog));
  }
  for (const QPointer<QDialog>& dialog : dialogs) {
    if (dialog) dialog->reject();
  }
  _stack->removeWidget(page);
  page->hide();
  page->deleteLater();
  showTop(entry.focusBelow);
  entry.result.complete(std::move(result));
  emit topChanged();
  return true;
}

bool Navigator::hearsBack() const {
  return !_entries.empty() || dynamic_cast<BackGuard*>(_root.data());
}

QCoro::Task<bool> Navigator::maybePop() {
  if (!hearsBack() || _backPending || !_dialogs.empty()) co_return false;
  QPointer<QWidget> page = topPage();
  if (auto* guard = dynamic_cast<BackGuard*>(page.data())) {
    try {
      co_return co_await popIfGuardAllows(page, guard);
    } catch (const OwnerGone&) {
      co_return false;  // the navigator went away while the guard was asking
    }
  }
  co_return pop(page, QVariant());  // false for the root
}

OwnedTask<bool> Navigator::popIfGuardAllows(QPointer<QWidget> page, BackGuard* guard) {
  _backPending = true;
  bool leave = false;
  try {
    leave = co_await guard->mayLeave();
  } catch (const std::exception& error) {
    qWarning("Navigator: a back guard failed: %s", error.what());
  } catch (...) {
    qWarning("Navigator: a back guard failed");
  }
  _backPending = false;
  co_return leave && page && pop(page, QVariant());
}

bool Navigator::isTop(const QWidget* page) const {
  return page && page == topPage() && _dialogs.empty();
}

void Navigator::trackDialog(QDialog* dialog) {
  if (!dialog || std::find(_dialogs.begin(), _dialogs.end(), dialog) != _dialogs.end()) return;
  _dialogs.push_back(dialog);
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    untrackDialog(dialog);
    // The answered dialog was the active window; without one, the page below would show no
    // caret or focus ring (a screen that replaces it, after a sign-out, would not either).
    QWidget* own = window();
    if (!QApplication::activeWindow() && own->isVisible()) own->activateWindow();
  });
  connect(dialog, &QObject::destroyed, this, &Navigator::untrackDialog);
  emit topChanged();
}

void Navigator::afterNextFrame(QObject* context, std::function<void()> callback) {
  _frames->add(context, std::move(callback));
}

void Navigator::keyPressEvent(QKeyEvent* event) {
  // Esc in a text field belongs to the field: it clears the text, then leaves the field for the
  // page, which holds the focus (ringing its title) so that the next Esc goes back.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    QWidget* focused = QApplication::focusWidget();
    if (focused && isAncestorOf(focused)) {
      auto* line = qobject_cast<QLineEdit*>(focused);
      if (line && !line->text().isEmpty() && !line->isReadOnly()) {
        line->clear();
        event->accept();
        return;
      }
      if (line || qobject_cast<QTextEdit*>(focused) || qobject_cast<QPlainTextEdit*>(focused) ||
          qobject_cast<QAbstractSpinBox*>(focused)) {
        if (QWidget* top = topPage()) {
          accessibility::nameByTitle(top);
          top->setFocus(Qt::OtherFocusReason);
        } else {
          focused->clearFocus();
        }
        event->accept();
        return;
      }
    }
  }
  if (scrollTopPage(event)) {
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) &&
      event->modifiers() == Qt::NoModifier && hearsBack()) {
    startBackAction();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// A page key that no control and no scroll area around it took (the page itself holds the focus,
// or a control above its scrolling body) scrolls the page's body: its largest scroll area that
// has something to scroll, so a page taller than the window is read by keyboard too.
bool Navigator::scrollTopPage(QKeyEvent* event) {
  if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier) return false;
  QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
  switch (event->key()) {
    case Qt::Key_PageDown: action = QAbstractSlider::SliderPageStepAdd; break;
    case Qt::Key_PageUp: action = QAbstractSlider::SliderPageStepSub; break;
    case Qt::Key_Down: action = QAbstractSlider::SliderSingleStepAdd; break;
    case Qt::Key_Up: action = QAbstractSlider::SliderSingleStepSub; break;
    case Qt::Key_End: action = QAbstractSlider::SliderToMaximum; break;
    case Qt::Key_Home: action = QAbstractSlider::SliderToMinimum; break;
    default: return false;
  }
  QWidget* top = topPage();
  if (!top) return false;
  QScrollBar* body = nullptr;
  qint64 largest = 0;
  for (auto* area : top->findChildren<QAbstractScrollArea*>()) {
    QScrollBar* bar = area->verticalScrollBar();
    const qint64 size = qint64(area->viewport()->width()) * area->viewport()->height();
    if (area->isVisible() && bar->maximum() > bar->minimum() && size > largest) {
      body = bar;
      largest = size;
    }
  }
  if (!body) return false;
  body->triggerAction(action);
  return true;
}

bool Navigator::focusNextPrevChild(bool next) {
  QWidget* focused = QApplication::focusWidget();
  if (focused && isAncestorOf(focused) && (!focused->isEnabled() || !focused->isVisible()) &&
      keyboard::keepFocus(focused, topPage())) {
    // False: a scroll area on the way does not scroll to a widget the focus never reached.
    return false;
  }
  return QWidget::focusNextPrevChild(next);
}

void Navigator::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::BackButton && hearsBack()) {
    startBackAction();
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void Navigator::startBackAction() {
  // Nobody awaits this one; maybePop catches its own failures.
  QCoro::Task<bool> task = maybePop();
  Q_UNUSED(task);
}

void Navigator::showTop(QWidget* preferredFocus) {
  QWidget* top = topPage();
  if (!top) return;
  // The stacked layout hands a focus it finds on the page it hides to the first control of the
  // new one, the app bar's back arrow: the navigator holds it while the pages switch.
  QWidget* focused = QApplication::focusWidget();
  if (focused && isAncestorOf(focused) && !isInside(focused, top)) setFocus(Qt::OtherFocusReason);
  _stack->setCurrentWidget(top);
  QWidget* target = isInside(preferredFocus, top) ? preferredFocus : focusIn(top);
  if (target) {
    target->setFocus(Qt::OtherFocusReason);
  } else if (!keyboard::focusPrimaryField(top)) {
    accessibility::nameByTitle(top);
    top->setFocus(Qt::OtherFocusReason);
  }
}

void Navigator::forgetPage(QObject* page) {
  const auto it = std::find_if(_entries.begin(), _entries.end(),
                               [page](const Entry& e) { return e.page == page; });
  if (it == _entries.end()) return;
  const bool wasTop = it + 1 == _entries.end();
  Entry entry = std::move(*it);
  _entries.erase(it);
  // The page is half destroyed and still in the layout, which drops it a moment later.
  if (wasTop) {
    QMetaObject::invokeMethod(
        this, [this, focus = entry.focusBelow] { showTop(focus); }, Qt::QueuedConnection);
  }
  entry.result.complete();
  if (wasTop) emit topChanged();
}

void Navigator::untrackDialog(QObject* dialog) {
  const auto it = std::find(_dialogs.begin(), _dialogs.end(), dialog);
  if (it == _dialogs.end()) return;
  _dialogs.erase(it);
  disconnect(dialog, nullptr, this, nullptr);
  emit topChanged();
}
