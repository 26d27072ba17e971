#pragma once

#include <QWidget>

#include <optional>

#include "appearance/local_media_layout.h"

class AppearanceSettings;

// What the application root shows while the session is restored, built without the session: the
// same frame, theme and start-up page, in the stored layout once it is read. The program's first
// frame is this one; the root takes its place once the application logic is loaded. Links nothing
// of the network, the secure store or the pages beyond the start-up page.
class StartupRoot : public QWidget {
  Q_OBJECT
 public:
  explicit StartupRoot(QWidget* parent = nullptr);
  ~StartupRoot() override;

  // Creates the start-up root inside `view`, filling it.
  static StartupRoot* mount(QWidget* view);

 private:
  void applyTheme();

  AppearanceSettings* _appearance;
  std::optional<LocalMediaLayout> _themedLayout;
};
