#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;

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
  QHBoxLayout* _actions;
};

// An icon-only button of the theme (round hover), showing a Material icon.
QToolButton* iconButton(char32_t icon, const QString& toolTip, QWidget* parent = nullptr,
                        int pixelSize = 24);
