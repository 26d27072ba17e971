#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class EntryRow;

// The tools index "学习工具", opened from the home shell's top bar: the learning tools that are not
// home destinations, one card each. It holds no state and checks no sign-in; every screen it opens
// deals with a guest itself.
class LearningToolsPage : public QWidget {
  Q_OBJECT
 public:
  explicit LearningToolsPage(QWidget* parent = nullptr);

 private:
  // One card; a tap pushes the screen `open` makes over the index.
  EntryRow* _entry(const QString& title, const QString& subtitle, char32_t icon,
                   std::function<QWidget*()> open);
};
