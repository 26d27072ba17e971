#pragma once

#include <QWidget>

#include <functional>

// Home destination 0, "概览". The shell gives exactly one of the two callbacks: opening the
// vocabulary notebooks while signed in ("前往单词本"), the course catalogue for a guest
// ("去看课程"). Its content arrives with the online learning tools.
class DashboardPage : public QWidget {
  Q_OBJECT
 public:
  explicit DashboardPage(std::function<void()> onOpenVocabulary = {},
                         std::function<void()> onOpenCourses = {}, QWidget* parent = nullptr);

  const std::function<void()>& onOpenVocabulary() const { return _onOpenVocabulary; }
  const std::function<void()>& onOpenCourses() const { return _onOpenCourses; }

 private:
  std::function<void()> _onOpenVocabulary;
  std::function<void()> _onOpenCourses;
};
