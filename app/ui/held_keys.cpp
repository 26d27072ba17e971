#include "ui/held_keys.h"

#include <QApplication>
#include <QHash>
#include <QSet>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// Watches every key event at its window, where it arrives before any widget.
class HeldKeys : public QObject {
 public:
  static HeldKeys& instance() {
    static auto* keys = new HeldKeys(qApp);
    return *keys;
  }

  void add(QWidget* screen, QList<int> keys) {
    _screens.removeIf([](const Screen& s) { return !s.widget; });
    _screens.append({screen, std::move(keys)});
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride) {
      // A repeat starts no shortcut either (asked of the focused widget before the press).
      auto* key = static_cast<QKeyEvent*>(event);
      if (!isRepeat(key)) return false;
      key->accept();
      return true;
    }
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !qobject_cast<QWindow*>(watched))
      return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyRelease) {
      // Every release counts, the copies a screen reader's bridge delivers too (Qt forwards each
      // key to the accessibility bus and posts a copy once the reader lets it through, without
      // its timestamp): a copy's release ends the hold but names no moment a repeat could share.
      if (!key->isAutoRepeat()) {
        if (key->timestamp() != 0) _released[key->key()] = key->timestamp();
        else _released.remove(key->key());
      }
      return key->isAutoRepeat() && _held.contains(key->key());
    }
    if (isRepeat(key)) return true;
    // A new press: held from here when it acts on a screen that asks for it.
    _released.remove(key->key());
    if (onceHere(key->key()))
      _held.insert(key->key());
    else
      _held.remove(key->key());
    return false;
  }

 private:
  using QObject::QObject;

  struct Screen {
    QPointer<QWidget> widget;
    QList<int> keys;
  };

  // A repeat of a key whose press is held, or any repeat while the focus is on such a screen.
  bool isRepeat(const QKeyEvent* key) const {
    const int code = key->key();
    if (_held.contains(code)) {
      if (key->isAutoRepeat()) return true;
      // X11 pairs each repeated press with a release at the same moment; a press that follows
      // its release at the same timestamp is a repeat even when the platform missed the pair.
      const auto released = _released.constFind(code);
      return _x11 && key->timestamp() != 0 && released != _released.cend() && *released == key->timestamp();
    }
    return key->isAutoRepeat() && onceHere(code);
  }

  bool onceHere(int code) const {
    QWidget* focused = QApplication::focusWidget();
    if (!focused) return false;
    for (const Screen& s : _screens)
      if (s.widget && s.keys.contains(code) && (s.widget == focused || s.widget->isAncestorOf(focused)))
        return true;
    return false;
  }

  const bool _x11 = QGuiApplication::platformName() == QLatin1String("xcb");
  QList<Screen> _screens;
  QSet<int> _held;                  // pressed on a screen that asks for it, not yet pressed anew
  QHash<int, quint64> _released;    // the timestamp of each key's last real release
};

}  // namespace

namespace keyboard {

void actOncePerPress(QWidget* screen, QList<int> keys) {
  if (!screen || !qApp) return;
  static bool installed = false;
  if (!installed) {
    installed = true;
    qApp->installEventFilter(&HeldKeys::instance());
  }
  HeldKeys::instance().add(screen, std::move(keys));
}

}  // namespace keyboard
