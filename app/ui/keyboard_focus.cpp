#include "ui/keyboard_focus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include "ui/selector_wheel.h"

namespace {

constexpr char kPrimaryField[] = "mirevalePrimaryField";
constexpr char kOwnReturn[] = "mirevaleWaitsForOwnReturn";

// A selector the learner has just chosen from keeps its claim while the screen works on the
// choice: the next choice is made there, not in the screen's field. So does a control named to.
bool waitsForItsTurn(const QWidget* widget) {
  return qobject_cast<const QComboBox*>(widget) || (widget && widget->property(kOwnReturn).toBool());
}

// Every scroll area around `widget` scrolls until it is in view.
void revealInScrollAreas(QWidget* widget) {
  for (QWidget* at = widget->parentWidget(); at; at = at->parentWidget()) {
    auto* scroll = qobject_cast<QScrollArea*>(at);
    if (scroll && scroll->widget() && scroll->widget()->isAncestorOf(widget)) scroll->ensureWidgetVisible(widget);
  }
}

// The focus given back to a control (or on to the next one) is brought into view as Tab's is, once
// the layouts have placed the control: it may just have been shown, or the page around it rebuilt.
void giveFocusInView(QWidget* control) {
  control->setFocus(Qt::OtherFocusReason);
  QTimer::singleShot(0, control, [target = QPointer<QWidget>(control)] {
    if (!target || !target->hasFocus()) return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    revealInScrollAreas(target);
  });
}

bool canTakeFocus(const QWidget* widget) {
  return widget && widget->isEnabled() && widget->isVisible() &&
         (widget->focusPolicy() & Qt::TabFocus);
}

// Holds the one control waiting for the focus to come back, and the spot it was parked on.
class FocusKeeper : public QObject {
 public:
  static FocusKeeper& instance() {
    static auto* keeper = new FocusKeeper(qApp);
    return *keeper;
  }

  void park(QWidget* focused, QWidget* page) {
    forget();
    _waiting = focused;
    _parking = page;
    _screen = screenOf(focused, page);
    focused->installEventFilter(this);
    if (QWidget* primary = keyboard::primaryFieldIn(_screen)) {
      _primary = primary;
      if (primary != focused) primary->installEventFilter(this);
    }
    page->setFocus(Qt::OtherFocusReason);
    ++_parked;
    // Decided once the screen's refresh is over: the control may be back by then.
    settleLater();
  }

  // The focus is parked for `control`.
  bool waitsFor(const QWidget* control) const { return control && _waiting == control && stillParked(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if ((type == QEvent::EnabledChange || type == QEvent::Show) && stillParked()) {
      if (watched == _waiting && canTakeFocus(_waiting)) {
        QPointer<QWidget> target = _waiting;
        forget();
        giveFocusInView(target);
      } else if (watched == _primary && _waiting && !canTakeFocus(_waiting) &&
                 !waitsForItsTurn(_waiting) && canTakeFocus(_primary)) {
        // The control stays shut: the screen's field takes over, the page staying where the
        // learner acted.
        QPointer<QWidget> target = _primary;
        forget();
        target->setFocus(Qt::OtherFocusReason);
      }
    }
    return false;
  }

 private:
  using QObject::QObject;

  static QWidget* screenOf(QWidget* focused, QWidget* page) {
    for (QWidget* current = focused; current && current != page;
         current = current->parentWidget()) {
      if (current->property(kPrimaryField).isValid()) return current;
    }
    return page;
  }

  bool stillParked() const {
    QWidget* focus = QApplication::focusWidget();
    return _parking && (focus == _parking || !focus);
  }

  void settleLater() {
    QTimer::singleShot(0, this, [this, parked = _parked] {
      if (parked == _parked) settle();
    });
  }

  void settle() {
    if (!stillParked()) return forget();
    if (!_waiting) {
      QPointer<QWidget> screen = _screen;
      forget();
      keyboard::focusPrimaryField(screen);
      return;
    }
    if (canTakeFocus(_waiting)) {
      QPointer<QWidget> target = _waiting;
      forget();
      giveFocusInView(target);
      return;
    }
    if (_primary && _primary != _waiting && !waitsForItsTurn(_waiting) && canTakeFocus(_primary)) {
      QPointer<QWidget> target = _primary;
      forget();
      target->setFocus(Qt::OtherFocusReason);
      return;
    }
    // Still working: the filter gives the focus back when the control is enabled again.
    // A control deleted meanwhile hands over to the primary field; later, since its screen may be
    // going with it.
    connect(_waiting, &QObject::destroyed, this, [this] { settleLater(); });
  }

  void forget() {
    if (_waiting) {
      _waiting->removeEventFilter(this);
      disconnect(_waiting, &QObject::destroyed, this, nullptr);
    }
    if (_primary) _primary->removeEventFilter(this);
    _waiting = nullptr;
    _primary = nullptr;
    _parking = nullptr;
    _screen = nullptr;
  }

  QPointer<QWidget> _waiting;
  QPointer<QWidget> _parking;
  QPointer<QWidget> _screen;
  QPointer<QWidget> _primary;
  int _parked = 0;  // counts the parkings; a later one takes over from an earlier
};

// Qt's push buttons take Enter only as dialog defaults and tool buttons never: every focused
// button answers Enter and Return as it answers Space.
// A scroll area is no tab stop of its own (Qt makes it one, without a visible focus): Tab goes
// to the controls inside it, and the keys they leave scroll it as before. Whatever Tab or
// Shift+Tab reach is brought into view, also when they come into the scroll area from outside
// it (Qt scrolls only for a step between its own children).
class KeyRules : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish) {
      if (auto* scroll = qobject_cast<QScrollArea*>(watched)) scroll->setFocusPolicy(Qt::NoFocus);
      return false;
    }
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
        revealInScrollAreas(static_cast<QWidget*>(watched));
      return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->isEnabled()) return false;
    // A held key clicks once, like Space.
    if (!key->isAutoRepeat()) button->click();
    return true;
  }

 public:
  using QObject::QObject;
};

}  // namespace

namespace keyboard {

void setPrimaryField(QWidget* screen, QWidget* field) {
  if (!screen) return;
  screen->setProperty(kPrimaryField, QVariant::fromValue(QPointer<QWidget>(field)));
}

QWidget* primaryFieldIn(QWidget* screen) {
  if (!screen) return nullptr;
  const QVariant own = screen->property(kPrimaryField);
  if (own.isValid()) return own.value<QPointer<QWidget>>();
  // A screen inside (a destination of the home shell) counts with a field the learner types
  // into; a panel's control that goes on while others work does not.
  for (QWidget* child : screen->findChildren<QWidget*>()) {
    const QVariant named = child->property(kPrimaryField);
    if (!named.isValid() || !child->isVisibleTo(screen)) continue;
    QWidget* field = named.value<QPointer<QWidget>>();
    if (field && field->testAttribute(Qt::WA_InputMethodEnabled)) return field;
  }
  return nullptr;
}

bool focusPrimaryField(QWidget* screen) {
  QWidget* field = primaryFieldIn(screen);
  if (!field || !field->isEnabled() || !field->isVisibleTo(field->window())) return false;
  field->setFocus(Qt::OtherFocusReason);
  return true;
}

bool keepFocus(QWidget* focused, QWidget* page) {
  if (!focused || !page || focused == page || !page->isAncestorOf(focused) || !page->isVisible())
    return false;
  FocusKeeper::instance().park(focused, page);
  return true;
}

void waitForOwnReturn(QWidget* control) {
  if (control) control->setProperty(kOwnReturn, true);
}

void focusInView(QWidget* control) {
  if (control) giveFocusInView(control);
}

bool passFocus(QWidget* from, QWidget* to) {
  if (!from || !to || canTakeFocus(from) || !canTakeFocus(to)) return false;
  if (!from->hasFocus() && !FocusKeeper::instance().waitsFor(from)) return false;
  giveFocusInView(to);
  return true;
}

void installKeyRules() {
  static bool installed = false;
  if (installed || !qApp) return;
  installed = true;
  qApp->installEventFilter(new KeyRules(qApp));
  installSelectorWheelRule();
}

}  // namespace keyboard
