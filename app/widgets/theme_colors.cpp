/*
 * Resolves the layout a widget is drawn in from the appearance settings AppearanceScope finds for
 * it, defaulting to cards, and maps that layout to its colour scheme.
 */
#include "widgets/theme_colors.h"

#include "appearance_scope.h"
#include "core/appearance_settings.h"
#include "theme.h"

LocalMediaLayout layoutOf(const QWidget* widget) {
  const AppearanceSettings* settings = AppearanceScope::maybeOf(widget);
  return settings ? settings->layout() : LocalMediaLayout::cards;
}

bool isClassic(const QWidget* widget) { return layoutOf(widget) == LocalMediaLayout::classic; }

const TovrinColorScheme& schemeOf(const QWidget* widget) {
  return TovrinTheme::colorsFor(layoutOf(widget));
}
