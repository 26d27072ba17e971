#pragma once

#include <QWidget>

// The speaking scenes "场景口语", opened from the tools index. Its content arrives with the
// listening panel it practises the prompts with.
class ScenesPage : public QWidget {
  Q_OBJECT
 public:
  explicit ScenesPage(QWidget* parent = nullptr);
};
