#pragma once

#include "tools/screens/notebook_page.h"

// The sentence notebooks "句子本", a home destination while signed in: the notebook pattern with
// sentences and their translations.
class SentencesPage : public NotebookPage {
  Q_OBJECT
 public:
  explicit SentencesPage(QWidget* parent = nullptr);

  static NotebookKind notebookKind();
};
