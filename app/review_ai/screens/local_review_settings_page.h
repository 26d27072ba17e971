#pragma once

#include <QWidget>

class LocalReviewSettings;

// The review plan screen "本地媒体复习计划". It works on the settings it is given, or on the
// shared ones. Its content arrives with the review plan screen.
class LocalReviewSettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit LocalReviewSettingsPage(LocalReviewSettings* settings = nullptr,
                                   QWidget* parent = nullptr);
  // The holder given to the constructor; null means the shared one.
  LocalReviewSettings* settings() const { return _settings; }

 private:
  LocalReviewSettings* _settings;
};
