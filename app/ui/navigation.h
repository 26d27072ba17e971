#pragma once

// Switching between a screen's destinations: a navigation rail at the side of wide windows and a
// bottom navigation bar on narrow ones, fed by the same list. Both paint themselves in the
// colours of the current layout (and the rail in a dark variant); their items are checkable
// buttons, the checked one being the selected destination.

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QVBoxLayout;

struct NavigationDestination {
  char32_t icon;
  char32_t selectedIcon;  // 0: the icon itself
  QString label;
};

struct NavigationColors {
  QColor background;
  QColor indicator;
  QColor icon, selectedIcon;
  QColor label, selectedLabel;
  int labelWeight = 500;
  int selectedLabelWeight = 500;
};

// One destination. Its container decides the shape and colours and handles selection.
class NavigationItem : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Shape { railCompact, railExtended, bar };

  NavigationItem(const NavigationDestination& destination, QWidget* parent);
  void setShape(Shape shape);
  Shape shape() const { return _shape; }
  const NavigationDestination& destination() const { return _destination; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override {}  // selection belongs to the container
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  NavigationColors colors() const;

  NavigationDestination _destination;
  Shape _shape = Shape::railCompact;
  bool _hovered = false;
};

// The rail: destinations in a column, an optional leading element above them and a trailing one
// at the bottom. Compact it is 80 wide with labels under the icons; extended, labels beside.
class NavigationRail : public QWidget {
  Q_OBJECT
 public:
  explicit NavigationRail(const QList<NavigationDestination>& destinations,
                          QWidget* parent = nullptr);

  int count() const { return int(_items.size()); }
  NavigationItem* item(int index) const { return _items.value(index); }
  int selectedIndex() const { return _selected; }
  void setSelectedIndex(int index);
  bool isExtended() const { return _extended; }
  void setExtended(bool extended);
  // The cards layout's rail: dark, with a bright indicator.
  bool isDark() const { return _dark; }
  void setDark(bool dark);
  // The rail takes ownership; null removes.
  void setLeading(QWidget* leading);
  void setTrailing(QWidget* trailing);
  QWidget* leading() const { return _leading; }

  NavigationColors colors() const;
  static constexpr int compactWidth = 80;
  static constexpr int extendedWidth = 240;

 signals:
  void destinationSelected(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* _column;
  QVBoxLayout* _leadingSlot;
  QVBoxLayout* _trailingSlot;
  QList<NavigationItem*> _items;
  QWidget* _leading = nullptr;
  QWidget* _trailing = nullptr;
  int _selected = -1;
  bool _extended = false;
  bool _dark = false;
};

// The bottom bar: destinations side by side with labels, 80 high.
class BottomNavigationBar : public QWidget {
  Q_OBJECT
 public:
  explicit BottomNavigationBar(const QList<NavigationDestination>& destinations,
                               QWidget* parent = nullptr);

  int count() const { return int(_items.size()); }
  NavigationItem* item(int index) const { return _items.value(index); }
  int selectedIndex() const { return _selected; }
  void setSelectedIndex(int index);

  NavigationColors colors() const;

 signals:
  void destinationSelected(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<NavigationItem*> _items;
  int _selected = -1;
};
