#pragma once

#include <QWidget>

// The application root: fills the engine's view and holds everything the user sees.
class MirevaleApp : public QWidget {
  Q_OBJECT
 public:
  explicit MirevaleApp(QWidget* parent = nullptr);
  // Creates the root inside `view`, filling it.
  static MirevaleApp* mount(QWidget* view);
};
