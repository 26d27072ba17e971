/*
 * Hangs the session state on a widget placed above the screens, so any descendant finds it by
 * walking up its parent chain: maybeOf() tolerates a missing scope, of() does not.
 */
#include "session/screens/app_scope.h"

#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

AppScope::AppScope(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
  setObjectName(QStringLiteral("app-scope"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void AppScope::setChild(QWidget* child) { layout()->addWidget(child); }

AppState* AppScope::maybeOf(const QWidget* widget) {
  // Starts at the widget itself and returns the nearest scope, so with nested scopes the innermost
  // one wins.
  for (const QWidget* at = widget; at; at = at->parentWidget()) {
    if (auto* scope = qobject_cast<const AppScope*>(at)) return &scope->state();
  }
  return nullptr;
}

AppState& AppScope::of(const QWidget* widget) {
  AppState* state = maybeOf(widget);
  if (!state) {
    std::fputs("AppScope::of called outside the application root\n", stderr);
    // Aborts rather than returning null, so every caller of of() may use the reference unchecked.
    std::abort();
  }
  return *state;
}
