#pragma once

#include <QWidget>

class LocalAiSettings;

// The AI settings screen. Without lent settings it keeps a holder of its own while it is open.
// Its content arrives with the AI assistant.
class LocalAiSettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit LocalAiSettingsPage(LocalAiSettings* settings = nullptr, QWidget* parent = nullptr);
  // The holder lent to the constructor, if any.
  LocalAiSettings* settings() const { return _settings; }

 private:
  LocalAiSettings* _settings;
};
