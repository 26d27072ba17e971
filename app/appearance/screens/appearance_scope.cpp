/*
 * Hosts the appearance settings at the top of a widget tree. Lookups walk up the parents to the
 * nearest scope, and each settings change triggers a repaint.
 */
#include "appearance/screens/appearance_scope.h"

#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

#include "appearance/appearance_settings.h"

AppearanceScope::AppearanceScope(AppearanceSettings& settings, QWidget* parent)
    : QWidget(parent), _settings(settings) {
  setObjectName(QStringLiteral("appearance-scope"));
  // The theme's window colour is the screen background; pages themselves stay transparent.
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // qOverload picks the parameterless update(), since QWidget::update is overloaded.
  connect(&settings, &AppearanceSettings::changed, this, qOverload<>(&QWidget::update));
}

void AppearanceScope::setChild(QWidget* child) { layout()->addWidget(child); }

AppearanceSettings* AppearanceScope::maybeOf(const QWidget* widget) {
  // The walk starts at the widget itself, so a scope finds its own settings.
  for (const QWidget* at = widget; at; at = at->parentWidget()) {
    if (auto* scope = qobject_cast<const AppearanceScope*>(at)) return &scope->settings();
  }
  return nullptr;
}

AppearanceSettings& AppearanceScope::of(const QWidget* widget) {
  AppearanceSettings* settings = maybeOf(widget);
  if (!settings) {
    // A missing scope is a programming error: the message goes to stderr and the process aborts.
    std::fputs("AppearanceScope::of called outside the application root\n", stderr);
    std::abort();
  }
  return *settings;
}
