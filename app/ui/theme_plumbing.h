#pragma once

// How a root takes on a theme: palette, font and one style sheet set on the root widget itself,
// not application-wide, so two roots (and tests) can carry different themes. Icons are glyphs of
// the Material Design icon font shipped in the assets folder.

#include <QPalette>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QLabel;
class QWidget;

// "PingFang SC", "Microsoft YaHei", then "Noto Sans CJK SC" (the one present on Linux); then the
// colour emoji faces of Windows and Linux for what the text faces lack.
QStringList themeFontFamilies();

struct ThemeStyle {
  QPalette palette;
  // Set fonts through the fields below rather than a global font rule in the sheet: a sheet's
  // font-family on widgets at large would also replace the icon font (see setMaterialIcon).
  QString styleSheet;
  QStringList fontFamilies = themeFontFamilies();
  int basePixelSize = 14;
  // Snack bars inset with rounded corners, rather than full width along the bottom edge.
  bool floatingSnackBar = false;
};

// Sets palette, font (families and pixel size) and style sheet on `root`, and the style of the
// root's snack bar. Dialogs opened with openDialog() inherit them from their parent's root. Load
// the icon font first: the sheet gets the rule that keeps icons in it. Turns on
// Qt::AA_UseStyleSheetPropagationInWidgetStyles, without which style sheets stop palette and font
// from reaching the root's children.
void applyTheme(QWidget* root, const ThemeStyle& theme);

// Loads "<assetsDir>/fonts/MaterialIcons-Regular.ttf" once per process and returns its family
// name; empty (with a warning) when the file is missing or unreadable.
QString loadIconFont(const QString& assetsDir);
// The family loadIconFont() found, or empty before it succeeded.
QString iconFontFamily();

// The glyph of a Material icon, e.g. style::glyph::kArrowBack.
QString materialIconText(char32_t codepoint);
// Shows the icon as the widget's text in the icon font at `pixelSize`, keeping the widget's
// colour. Marks the widget with the property materialIcon=true, which applyTheme() gives the icon
// font in the root's style sheet so the theme's rules cannot replace it.
void setMaterialIcon(QLabel* label, char32_t codepoint, int pixelSize = 24);
void setMaterialIcon(QAbstractButton* button, char32_t codepoint, int pixelSize = 24);
