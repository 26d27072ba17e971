#pragma once

#include <QPointer>
#include <QWidget>

#include "session/app_state.h"
#include "appearance/local_media_layout.h"

class Navigator;

// The application root: the two scopes, the themed frame and the navigator whose bottom page
// follows the session phase.
class MirevaleApp : public QWidget {
  Q_OBJECT
 public:
  MirevaleApp(AppState& appState, QWidget* parent = nullptr);
  AppState& appState() const { return _appState; }
  Navigator& navigator() const { return *_navigator; }

  // Creates the root inside `view`, filling it.
  static MirevaleApp* mount(AppState& appState, QWidget* view);

 private:
  void showPhase();
  void applyTheme();

  AppState& _appState;
  Navigator* _navigator;
  std::optional<SessionPhase> _shownPhase;
  std::optional<LocalMediaLayout> _themedLayout;
};
