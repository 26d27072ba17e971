#pragma once

#include <QWidget>

// The vocabulary review, a home destination while signed in. Its content arrives with the
// online courses.
class ReviewPage : public QWidget {
  Q_OBJECT
 public:
  explicit ReviewPage(QWidget* parent = nullptr);
};
