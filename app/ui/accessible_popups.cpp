#include "ui/accessible_popups.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "ui/accessibility.h"

namespace {

// A combo box's item, read as a list item in a list the box holds: the box's chosen item is the
// one focused while the box is, so a reader moved to it speaks it and its place ("2 of 5").
class ComboItemAccessible : public QAccessibleInterface {
 public:
  ComboItemAccessible(QComboBox* combo, int row) : _combo(combo), _row(row) {}

  bool isValid() const override { return _combo && _row < _combo->count(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return _combo ? _combo->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(_combo); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name && isValid() ? accessibility::spokenText(_combo->itemText(_row)) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    return _combo ? QRect(_combo->mapToGlobal(QPoint(0, 0)), _combo->size()) : QRect();
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    const bool chosen = _combo->currentIndex() == _row;
    s.focusable = true;
    s.selectable = true;
    s.selected = chosen;
    s.focused = chosen && _combo->hasFocus();
    s.invisible = !chosen || !_combo->isVisible();
    return s;
  }

 private:
  QPointer<QComboBox> _combo;
  int _row;
};

// A closed combo box holds its items; it describes its current text (Orca speaks it after the
// box's label and role), read live, so a box filled with its signals blocked never reads stale. A
// description the screen gave (an error) reads instead.
class ComboAccessible : public QAccessibleWidget {
 public:
  explicit ComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}
  ~ComboAccessible() override {
    for (QAccessible::Id id : std::as_const(_items))
      if (id) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return combo()->count(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= combo()->count()) return nullptr;
    if (index >= _items.size()) _items.resize(index + 1, 0);
    if (!_items[index]) _items[index] = QAccessible::registerAccessibleInterface(new ComboItemAccessible(combo(), index));
    return QAccessible::accessibleInterface(_items[index]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (qsizetype i = 0; i < _items.size(); ++i)
      if (_items[i] && QAccessible::accessibleInterface(_items[i]) == child) return int(i);
    return -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    const QString current = accessibility::spokenText(combo()->currentText());
    switch (t) {
      case QAccessible::Name: {
        const QString name = QAccessibleWidget::text(t);
        return name.isEmpty() ? current : name;
      }
      case QAccessible::Value:
        return current;
      case QAccessible::Description:
        return combo()->accessibleDescription().isEmpty() ? current : combo()->accessibleDescription();
      default:
        return QAccessibleWidget::text(t);
    }
  }

  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  void doAction(const QString& name) override {
    if ((name == showMenuAction() || name == pressAction()) && combo()->isEnabled()) combo()->showPopup();
  }

 private:
  QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
  mutable QList<QAccessible::Id> _items;
};

constexpr const char* kUnheardChoice = "accessibleUnheardChoice";
constexpr int kUnheardChoiceMs = 1000;

void focusChosenItem(QComboBox* combo) {
  if (combo->currentIndex() < 0) return;
  QAccessibleInterface* box = QAccessible::queryAccessibleInterface(combo);
  QAccessibleEvent focus(box->child(combo->currentIndex()), QAccessible::Focus);
  QAccessible::updateAccessibility(&focus);
}

// A menu opened from an item of another menu that is open.
bool isSubmenu(const QMenu* menu) {
  for (QObject* shown : menu->menuAction()->associatedObjects())
    if (auto* owner = qobject_cast<QMenu*>(shown); owner && owner != menu && owner->isVisible()) return true;
  return false;
}

// A pop-up menu's item. Qt's reads as a menu item that cannot take the focus, so a reader takes
// it for text it is shown: this one is focusable and focused while it is the menu's active one.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  MenuItemAccessible(QMenu* menu, QAction* action) : _menu(menu), _action(action) {}

  bool isValid() const override { return _menu && _action; }
  QObject* object() const override { return _action; }
  QWindow* window() const override { return _menu ? _menu->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(_menu); }
  QAccessibleInterface* child(int index) const override {
    return index == 0 && childCount() ? QAccessible::queryAccessibleInterface(_action->menu()) : nullptr;
  }
  int childCount() const override { return isValid() && _action->menu() ? 1 : 0; }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return childCount() && child && child->object() == _action->menu() ? 0 : -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) return accessibility::spokenText(QString(_action->text()).remove(u'&'));
    if (t == QAccessible::Accelerator) return _action->shortcut().toString(QKeySequence::NativeText);
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect at = _menu->actionGeometry(_action);
    return QRect(_menu->mapToGlobal(at.topLeft()), at.size());
  }
  QAccessible::Role role() const override {
    return isValid() && _action->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.invisible = !_menu->isVisible() || !_action->isVisible();
    s.disabled = _action->isSeparator() || !_action->isEnabled();
    s.focusable = !s.disabled;
    s.focused = _menu->activeAction() == _action;
    s.selected = s.focused;
    s.checkable = _action->isCheckable();
    s.checked = _action->isChecked();
    s.hasPopup = _action->menu() != nullptr;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override {
    return isValid() && _action->isEnabled() && !_action->isSeparator() ? QStringList{pressAction()} : QStringList();
  }
  void doAction(const QString& name) override {
    if (name != pressAction() || actionNames().isEmpty()) return;
    _menu->setActiveAction(_action);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(_menu, &press);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QMenu> _menu;
  QPointer<QAction> _action;
};

// The pop-up menus a window has open: each is a window of its own, so Qt lists it under no parent
// and a reader takes it for a dead object (its index in its parent is -1), reading it without the
// window around it and speaking the window's frame again.
QList<QMenu*> openMenusOf(const QWidget* window) {
  QList<QMenu*> menus;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(top);
        menu && menu->isVisible() && menu->parentWidget() && menu->parentWidget()->window() == window &&
        !isSubmenu(menu))
      menus << menu;
  return menus;
}

// The application's window: its children and the pop-up menus it has open.
class WindowAccessible : public QAccessibleWidget {
 public:
  explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

  int childCount() const override { return QAccessibleWidget::childCount() + int(openMenusOf(widget()).size()); }
  QAccessibleInterface* child(int index) const override {
    const int own = QAccessibleWidget::childCount();
    if (index < own) return QAccessibleWidget::child(index);
    const QList<QMenu*> menus = openMenusOf(widget());
    return index - own < menus.size() ? QAccessible::queryAccessibleInterface(menus[index - own]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (const int own = QAccessibleWidget::indexOfChild(child); own >= 0) return own;
    const qsizetype menu = child ? openMenusOf(widget()).indexOf(qobject_cast<QMenu*>(child->object())) : -1;
    return menu < 0 ? -1 : QAccessibleWidget::childCount() + int(menu);
  }
};

// A pop-up menu: a child of the window it opened over (a submenu of its item), holding its items.
class MenuAccessible : public QAccessibleWidget {
 public:
  explicit MenuAccessible(QMenu* menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) {}

  QAccessibleInterface* parent() const override {
    if (isSubmenu(menu())) return QAccessible::queryAccessibleInterface(menu()->menuAction());
    if (QWidget* over = menu()->parentWidget())
      if (QAccessibleInterface* window = QAccessible::queryAccessibleInterface(over->window());
          dynamic_cast<WindowAccessible*>(window))
        return window;
    return QAccessibleWidget::parent();
  }
  int childCount() const override { return int(menu()->actions().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QAction*> actions = menu()->actions();
    return index >= 0 && index < actions.size() ? QAccessible::queryAccessibleInterface(actions[index]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child ? int(menu()->actions().indexOf(qobject_cast<QAction*>(child->object()))) : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QAction* action = menu()->actionAt(menu()->mapFromGlobal(QPoint(x, y)));
    return action ? QAccessible::queryAccessibleInterface(action) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    return menu()->activeAction() ? QAccessible::queryAccessibleInterface(menu()->activeAction()) : nullptr;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return accessibility::spokenText(QString(menu()->title()).remove(u'&'));
    return QAccessibleWidget::text(t);
  }

 private:
  QMenu* menu() const { return static_cast<QMenu*>(widget()); }
};

// A menu that opens without an active item leaves a reader in the row it came from: its first
// item takes the focus, so the reader speaks the menu open at it.
void focusFirstItem(QMenu* menu) {
  QTimer::singleShot(0, menu, [menu] {
    if (!menu->isVisible() || menu->activeAction()) return;
    for (QAction* action : menu->actions())
      if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
        menu->setActiveAction(action);
        return;
      }
  });
}

}  // namespace

namespace accessibility {

QAccessibleInterface* popupInterfaceFor(QObject* object) {
  if (auto* combo = qobject_cast<QComboBox*>(object); combo && !combo->isEditable()) return new ComboAccessible(combo);
  if (auto* menu = qobject_cast<QMenu*>(object)) return new MenuAccessible(menu);
  if (auto* action = qobject_cast<QAction*>(object)) {
    QMenu* owner = nullptr;
    for (QObject* shown : action->associatedObjects())
      if (auto* menu = qobject_cast<QMenu*>(shown); menu && (!owner || menu->isVisible())) owner = menu;
    if (owner) return new MenuItemAccessible(owner, action);
  }
  return nullptr;
}

QAccessibleInterface* windowInterface(QWidget* window) { return new WindowAccessible(window); }

void followPopupEvent(QAccessibleEvent* event) {
  if (event->type() == QAccessible::PopupMenuStart) {
    if (auto* menu = qobject_cast<QMenu*>(event->object())) focusFirstItem(menu);
    return;
  }
  auto* combo = qobject_cast<QComboBox*>(event->object());
  if (!combo || !dynamic_cast<ComboAccessible*>(QAccessible::queryAccessibleInterface(combo))) return;
  if (event->type() == QAccessible::ValueChanged && combo->hasFocus() && !combo->view()->isVisible()) {
    // Qt tells a reader only that the box changed, which Orca cannot read the new item from: the
    // reader's focus moves to the chosen item, and Orca speaks it.
    focusChosenItem(combo);
    // A screen that reloads on the change disables the box meanwhile and parks the focus; the
    // reader, behind, finds the item no longer focused and the box, back, already its focus.
    // The box coming back tells the item again; a box that kept the focus has been heard.
    combo->setProperty(kUnheardChoice, true);
    QTimer::singleShot(kUnheardChoiceMs, combo, [combo] {
      if (combo->hasFocus()) combo->setProperty(kUnheardChoice, false);
    });
  } else if (event->type() == QAccessible::Focus && combo->property(kUnheardChoice).toBool()) {
    combo->setProperty(kUnheardChoice, false);
    focusChosenItem(combo);
  }
}

}  // namespace accessibility
