#pragma once

#include <QWidget>

// The signed-in account's downloaded course texts and queued offline answers, opened from
// the offline banner. Its content arrives with the online courses.
class OfflineCoursesPage : public QWidget {
  Q_OBJECT
 public:
  explicit OfflineCoursesPage(QWidget* parent = nullptr);
};
