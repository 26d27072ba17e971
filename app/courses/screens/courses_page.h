#pragma once

#include <QWidget>

// The course catalogue, a home destination for guests too. Its content arrives with the
// online courses.
class CoursesPage : public QWidget {
  Q_OBJECT
 public:
  explicit CoursesPage(QWidget* parent = nullptr);
};
