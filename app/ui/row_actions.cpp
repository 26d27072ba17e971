/*
 * RowActions filters its view's events: a key press on the valid current row of an enabled view
 * runs the matching act and is consumed, and keys without an act go on to the view.
 */
#include "ui/row_actions.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QStringList>

RowActions::RowActions(QAbstractItemView* view, Acts acts) : QObject(view), _view(view), _acts(std::move(acts)) {
  view->installEventFilter(this);
}

// Lists the keys of the acts that are set, in the order open, menu, remove; with no act set it
// returns an empty string.
QString RowActions::description() const {
  QStringList keys;
  if (_acts.open) keys << QStringLiteral("回车打开");
  if (_acts.menu) keys << QStringLiteral("菜单键或 Shift+F10 打开菜单");
  if (_acts.remove) keys << QStringLiteral("Delete 删除");
  return keys.join(QStringLiteral("，"));
}

bool RowActions::eventFilter(QObject* watched, QEvent* event) {
  if (watched != _view) return false;
  if (event->type() == QEvent::ContextMenu) {
    // The Menu key comes as a key press as well, handled below; the pointer's menu is the view's.
    return _acts.menu && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
  }
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const QModelIndex current = _view->currentIndex();
  if (!current.isValid() || !_view->isEnabled()) return false;
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  const bool menuKey = (key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                       (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
  if (menuKey && _acts.menu) {
    _view->scrollTo(current);
    // The current row is scrolled into view first, then the menu opens at the row's bottom-left
    // corner, mapped from the viewport to global coordinates.
    _acts.menu(current, _view->viewport()->mapToGlobal(_view->visualRect(current).bottomLeft()));
    return true;
  }
  // Enter and Delete act only without modifiers.
  if (modifiers != Qt::NoModifier) return false;
  if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && _acts.open) {
    _acts.open(current);
    return true;
  }
  if (key->key() == Qt::Key_Delete && _acts.remove) {
    _acts.remove(current);
    return true;
  }
  return false;
}
