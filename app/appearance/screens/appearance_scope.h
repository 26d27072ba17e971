#pragma once

#include <QWidget>

class AppearanceSettings;

// Places the appearance settings above every screen; screens find them from any widget below.
// It paints the page background of the current theme behind the screens, and repaints its
// subtree when the settings change so that widgets drawing from the layout follow it.
class AppearanceScope : public QWidget {
  Q_OBJECT
 public:
  AppearanceScope(AppearanceSettings& settings, QWidget* parent = nullptr);
  AppearanceSettings& settings() const { return _settings; }

  // The settings of the nearest scope above `widget`; there must be one.
  static AppearanceSettings& of(const QWidget* widget);
  static AppearanceSettings* maybeOf(const QWidget* widget);

  // The content below the scope; it fills the scope.
  void setChild(QWidget* child);

 private:
  AppearanceSettings& _settings;
};
