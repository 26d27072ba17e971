#pragma once

#include "tools/screens/notebook_page.h"

// The vocabulary notebooks "单词本", a home destination while signed in: the notebook pattern
// with words.
class VocabularyPage : public NotebookPage {
  Q_OBJECT
 public:
  explicit VocabularyPage(QWidget* parent = nullptr);

  static NotebookKind notebookKind();
};
