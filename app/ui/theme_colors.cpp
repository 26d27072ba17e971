/*
 * Resolves the layout a self-painting widget is drawn in from the appearance settings
 * AppearanceScope finds for it, then maps that layout to its colour roles and to its focus ring
 * colour.
 */
#include "ui/theme_colors.h"

#include "appearance/screens/appearance_scope.h"
#include "appearance/appearance_settings.h"
#include "ui/style.h"
#include "ui/theme.h"

LocalMediaLayout layoutOf(const QWidget* widget) {
  const AppearanceSettings* settings = AppearanceScope::maybeOf(widget);
  return settings ? settings->layout() : LocalMediaLayout::cards;
}

bool isClassic(const QWidget* widget) { return layoutOf(widget) == LocalMediaLayout::classic; }

const TovrinColorScheme& schemeOf(const QWidget* widget) {
  return TovrinTheme::colorsFor(layoutOf(widget));
}

QColor focusRingOf(const QWidget* widget) {
  return isClassic(widget) ? style::kClassicFocusRing : style::kCardsFocusRing;
}
