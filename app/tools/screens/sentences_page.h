#pragma once

#include <QWidget>

// The sentence notebooks, a home destination while signed in. Its content arrives with the
// online learning tools.
class SentencesPage : public QWidget {
  Q_OBJECT
 public:
  explicit SentencesPage(QWidget* parent = nullptr);
};
