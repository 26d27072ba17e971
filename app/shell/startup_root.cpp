/*
 * Builds the frame shown before the session exists. The outer root and an inner "app-scope" widget
 * each get a zero-margin vertical layout, and they hold an appearance scope over a navigator whose
 * root page is the start-up page. The root owns its own AppearanceSettings, and the settings'
 * changed signal re-runs applyTheme.
 */
#include "shell/startup_root.h"

#include <QVBoxLayout>

#include "appearance/appearance_settings.h"
#include "appearance/screens/appearance_scope.h"
#include "shell/startup_page.h"
#include "ui/accessibility.h"
#include "ui/navigator.h"
#include "ui/theme.h"

namespace {

// Gives `widget` a zero-margin vertical layout and returns the same widget, so a widget can be
// created and given its column in one expression.
QWidget* column(QWidget* widget) {
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  return widget;
}

}  // namespace

StartupRoot::StartupRoot(QWidget* parent) : QWidget(parent), _appearance(new AppearanceSettings(this)) {
  // Named and nested as the root (and its session scope) are, so the theme styles both alike.
  setObjectName(QStringLiteral("mirevale-root"));
  column(this);
  auto* scope = column(new QWidget(this));
  scope->setObjectName(QStringLiteral("app-scope"));
  layout()->addWidget(scope);
  auto* appearance = new AppearanceScope(*_appearance, scope);
  scope->layout()->addWidget(appearance);
  auto* navigator = new Navigator(appearance);
  appearance->setChild(navigator);
  navigator->setRootPage(new StartupPage);

  connect(_appearance, &AppearanceSettings::changed, this, &StartupRoot::applyTheme);
  // Theming before load gives the very first frame a theme; if loading reports a different layout
  // through changed, the connection above re-themes.
  applyTheme();
  (void)_appearance->load();
}

StartupRoot::~StartupRoot() = default;

StartupRoot* StartupRoot::mount(QWidget* view) {
  accessibility::nameWindow(view);
  auto* root = new StartupRoot(view);
  column(view)->layout()->addWidget(root);
  return root;
}

void StartupRoot::applyTheme() {
  const LocalMediaLayout layout = _appearance->layout();
  // _themedLayout starts empty, so the first call always applies a theme; after that, a change to
  // any other setting leaves the theme alone.
  if (_themedLayout == layout) return;
  _themedLayout = layout;
  ::applyTheme(this, TovrinTheme::forLayout(layout));
}
