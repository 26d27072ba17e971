#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;

// While a page holding `bar` has the focus itself (a page without a field of its own takes it,
// and reads its title), a ring around `title` shows where the focus is. Every page's own bar
// has one, the kit's AppBar and a page's hand-made bar alike.
class TitleFocusRing : public QObject {
 public:
  // Shown while the page around `bar` holds the focus itself; with `pageBeside`, also while a
  // page laid beside the bar does (a shell's bar over its destinations).
  TitleFocusRing(QLabel* title, QWidget* bar, bool pageBeside = false);
  // Again around the title, after its text changed.
  void place();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow(QWidget* focused);

  QLabel* _title;
  QWidget* _bar;
  QWidget* _ring;
  bool _pageBeside;
};

// The bar at the top of a page: an optional back arrow, the title and actions at the end. The
// back arrow runs the navigator's back action (which a page's BackGuard may refuse).
class AppBar : public QWidget {
  Q_OBJECT
 public:
  explicit AppBar(const QString& title = {}, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QLabel* titleLabel() const { return _title; }
  void setBackVisible(bool visible);
  QToolButton* backButton() const { return _back; }

  // An icon button at the end of the bar; `name` is its object name.
  QToolButton* addIconAction(char32_t icon, const QString& toolTip, const QString& name,
                             std::function<void()> onPressed);
  // Any widget at the end of the bar.
  void addTrailing(QWidget* widget);

 private:
  QToolButton* _back;
  QLabel* _title;
  TitleFocusRing* _titleRing;
  QHBoxLayout* _actions;
};

// An icon-only button of the theme (round hover), showing a Material icon.
QToolButton* iconButton(char32_t icon, const QString& toolTip, QWidget* parent = nullptr,
                        int pixelSize = 24);
