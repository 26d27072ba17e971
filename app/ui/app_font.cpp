/*
 * Picks the theme's font families that are installed and makes them the application font at the
 * theme's base pixel size.
 */
#include "ui/app_font.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QSet>

#include "ui/style.h"
#include "ui/theme_plumbing.h"

// Matching ignores case and keeps the requested order. If no family is installed, the whole list
// is returned unchanged.
QStringList installedFontFamilies(const QStringList& families) {
  QSet<QString> installed;
  for (const QString& family : QFontDatabase::families()) installed.insert(family.toCaseFolded());
  QStringList found;
  for (const QString& family : families) {
    if (installed.contains(family.toCaseFolded())) found << family;
  }
  return found.isEmpty() ? families : found;
}

void useThemeFont() {
  // Read once by fontconfig, when the first fallback is looked up.
  if (qEnvironmentVariableIsEmpty("FC_LANG")) qputenv("FC_LANG", "zh-cn");
  QFont font = QApplication::font();
  font.setFamilies(installedFontFamilies(themeFontFamilies()));
  font.setPixelSize(style::kBasePixelSize);
  QApplication::setFont(font);
}
