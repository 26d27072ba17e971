#pragma once

#include <QWidget>

// One course with its lessons, pushed over the screen that opened it. Its content arrives with
// the online courses.
class CourseDetailPage : public QWidget {
  Q_OBJECT
 public:
  explicit CourseDetailPage(qint64 courseId, QWidget* parent = nullptr);

  qint64 courseId() const { return _courseId; }

 private:
  qint64 _courseId;
};
