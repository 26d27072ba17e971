#pragma once

#include <QWidget>

// The tools index "学习工具", opened from the home shell's top bar. Its content arrives with
// the online learning tools.
class LearningToolsPage : public QWidget {
  Q_OBJECT
 public:
  explicit LearningToolsPage(QWidget* parent = nullptr);
};
