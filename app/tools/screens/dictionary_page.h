#pragma once

#include <QWidget>

// The dictionary, a home destination for guests too. Its content arrives with the online
// learning tools.
class DictionaryPage : public QWidget {
  Q_OBJECT
 public:
  explicit DictionaryPage(QWidget* parent = nullptr);
};
