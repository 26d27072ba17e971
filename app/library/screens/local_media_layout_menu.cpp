/*
 * A menu button listing every layout as a checkable entry in one exclusive group, each entry
 * holding its layout as int data that setLayout compares to place the check mark. Choosing an
 * entry first puts the mark back on the stored layout and then reports the choice, so the mark
 * moves only when the owner calls setLayout.
 */
#include "library/screens/local_media_layout_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

LocalMediaLayoutMenu::LocalMediaLayoutMenu(LocalMediaLayout layout,
                                           std::function<void(LocalMediaLayout)> onChanged, QWidget* parent)
    : QToolButton(parent), _layout(layout), _onChanged(std::move(onChanged)) {
  setObjectName(QStringLiteral("local-layout-menu"));
  setToolTip(QStringLiteral("界面布局"));
  setAccessibleName(QStringLiteral("界面布局"));
  setText(QStringLiteral("布局"));
  setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(this);
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  for (const auto value : localMediaLayouts) {
    auto* action = menu->addAction(localMediaLayoutLabel(value));
    action->setObjectName(QStringLiteral("local-layout-") + localMediaLayoutName(value));
    action->setCheckable(true);
    action->setData(int(value));
    group->addAction(action);
    // The check mark shows the owner's layout only: the owner may refuse (busy) and sets the
    // menu's layout when it takes the new one.
    connect(action, &QAction::triggered, this, [this, value] {
      // Undoes the check the exclusive group has just moved, so a refused choice leaves the old
      // mark.
      setLayout(_layout);
      if (_onChanged) _onChanged(value);
    });
  }
  setMenu(menu);
  setLayout(layout);
}

void LocalMediaLayoutMenu::setLayout(LocalMediaLayout layout) {
  _layout = layout;
  for (auto* action : menu()->actions()) action->setChecked(action->data().toInt() == int(layout));
}
