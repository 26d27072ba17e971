#pragma once

// Buttons that are one list of page tabs, for the keyboard and for screen readers: each tab reads
// as a page tab that says whether it is selected and the list reads as a tab list; Tab stops at
// the current tab only, and there the arrows, Home and End go to another tab, choose it and take
// the focus along. Enter presses the focused tab as a click does.

#include <QList>
#include <QObject>

#include <functional>

class QAbstractButton;
class QWidget;

class TabList : public QObject {
 public:
  // `list` holds the tabs (it reads as the tab list); `choose` is called with the index of the tab
  // an arrow, Home or End went to.
  TabList(QWidget* list, QList<QAbstractButton*> tabs, std::function<void(int)> choose);

  // The tab Tab stops at, and whether it shows (and reads) as selected.
  void setCurrent(int index, bool selected);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QList<QAbstractButton*> _tabs;
  std::function<void(int)> _choose;
};
