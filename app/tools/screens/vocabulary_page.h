#pragma once

#include <QWidget>

// The vocabulary notebooks, a home destination while signed in. Its content arrives with the
// online learning tools.
class VocabularyPage : public QWidget {
  Q_OBJECT
 public:
  explicit VocabularyPage(QWidget* parent = nullptr);
};
