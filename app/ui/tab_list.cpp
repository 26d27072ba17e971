/*
 * Turns a row of buttons into one keyboard tab list. The constructor makes each button checkable,
 * marks it as a tab and filters its key presses, then makes tab 0 the Tab stop. setCurrent is the
 * only code here that moves that stop and the checked state. The event filter maps arrows, Home
 * and End to an index, passes it to the choose callback and then moves the focus.
 */
#include "ui/tab_list.h"

#include <QAbstractButton>
#include <QKeyEvent>

#include "ui/accessibility.h"

TabList::TabList(QWidget* list, QList<QAbstractButton*> tabs, std::function<void(int)> choose)
    : QObject(list), _tabs(std::move(tabs)), _choose(std::move(choose)) {
  accessibility::setTabList(list);
  for (QAbstractButton* tab : _tabs) {
    tab->setCheckable(true);
    ChoiceGroup::mark(tab, ChoiceGroup::Role::tab);
    tab->installEventFilter(this);
  }
  // Tab 0 starts as the Tab stop but unchecked, so no tab reads as selected until the screen says
  // so.
  setCurrent(0, false);
}

void TabList::setCurrent(int index, bool selected) {
  for (int i = 0; i < _tabs.size(); ++i) {
    QAbstractButton* tab = _tabs.at(i);
    // Only the tab at `index` keeps TabFocus, so Tab enters the list once; an index out of range
    // leaves no tab reachable by Tab.
    tab->setFocusPolicy(i == index ? Qt::TabFocus : Qt::NoFocus);
    tab->setChecked(i == index && selected);
  }
}

bool TabList::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int from = int(_tabs.indexOf(static_cast<QAbstractButton*>(watched)));
  if (from < 0) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  // Any modifier other than the keypad flag, such as Shift with Right, lets the key through
  // untouched.
  if (key->modifiers() & ~Qt::KeypadModifier) return false;
  // A non-negative `from` means the list holds at least one tab, so the modulo below never divides
  // by zero.
  const int n = int(_tabs.size());
  int to = -1;
  switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
      // Wraps around: with n = 4, Left on tab 0 gives (0 + 4 - 1) % 4 = 3.
      to = (from + n - 1) % n;
      break;
    case Qt::Key_Down:
    case Qt::Key_Right:
      to = (from + 1) % n;
      break;
    case Qt::Key_Home:
      to = 0;
      break;
    case Qt::Key_End:
      to = n - 1;
      break;
    default:
      return false;
  }
  if (_choose) _choose(to);
  // The screen may have moved the stop already; the focus goes to the tab chosen either way.
  if (to < _tabs.size()) _tabs.at(to)->setFocus(Qt::TabFocusReason);
  // Consuming the key keeps the button from also acting on it.
  return true;
}
