/*
 * Builds the application root: an AppScope holding the session, an AppearanceScope inside it and a
 * Navigator inside that, each filling its parent. Appearance changes retheme the tree, and session
 * changes replace the navigator's bottom page when the phase moves. Both handlers also run once at
 * construction, so the first theme and page exist before the root is shown.
 */
#include "shell/app.h"

#include <QPixmap>
#include <QVBoxLayout>

#include "session/screens/app_scope.h"
#include "appearance/screens/appearance_scope.h"
#include "appearance/appearance_settings.h"
#include "shell/home_shell.h"
#include "shell/login_page.h"
#include "shell/startup_page.h"
#include "ui/accessibility.h"
#include "ui/theme.h"
#include "ui/theme_transition.h"
#include "ui/navigator.h"

MirevaleApp::MirevaleApp(AppState& appState, QWidget* parent)
    : QWidget(parent), _appState(appState) {
  setObjectName(QStringLiteral("mirevale-root"));
  setWindowTitle(QStringLiteral("Mirevale"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Screens below the navigator find both the session and the appearance by walking up through
  // these scopes.
  auto* scope = new AppScope(appState, this);
  layout->addWidget(scope);
  auto* appearance = new AppearanceScope(appState.appearance(), scope);
  scope->setChild(appearance);
  _navigator = new Navigator(appearance);
  appearance->setChild(_navigator);

  connect(&appState, &AppState::changed, this, &MirevaleApp::showPhase);
  connect(&appState.appearance(), &AppearanceSettings::changed, this, &MirevaleApp::applyTheme);
  applyTheme();
  showPhase();
}

MirevaleApp* MirevaleApp::mount(AppState& appState, QWidget* view) {
  accessibility::nameWindow(view);
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* root = new MirevaleApp(appState, view);
  layout->addWidget(root);
  return root;
}

void MirevaleApp::applyTheme() {
  // Restyling the whole tree is costly; only a new layout changes the theme.
  const LocalMediaLayout layout = _appState.appearance().layout();
  if (_themedLayout == layout) return;
  // A change while shown fades from the old look; the first theme is simply there.
  const QPixmap before = _themedLayout && isVisible() ? grab() : QPixmap();
  _themedLayout = layout;
  ::applyTheme(this, TovrinTheme::forLayout(layout));
  fadeFromPicture(this, before, kThemeChangeMs);
}

void MirevaleApp::showPhase() {
  // Pages rebuild themselves on changes; the bottom page is replaced only when the phase moves.
  const SessionPhase phase = _appState.phase();
  // _shownPhase starts empty, so the first call always sets a page; a repeated phase keeps the
  // current page and its state.
  if (_shownPhase == phase) return;
  _shownPhase = phase;
  switch (phase) {
    case SessionPhase::initializing:
      _navigator->setRootPage(new StartupPage);
      break;
    case SessionPhase::signedOut:
      // Signing in needs no callback, because the phase change replaces this page; skipping pushes
      // a HomeShell over the login page, and does nothing when no navigator is found.
      _navigator->setRootPage(new LoginPage(
          /*onSignedIn=*/{}, /*onSkip=*/[](QWidget* context) {
            if (Navigator* navigator = Navigator::of(context)) (void)navigator->push(new HomeShell);
          }));
      break;
    case SessionPhase::signedIn:
      _navigator->setRootPage(new HomeShell);
      break;
  }
}
