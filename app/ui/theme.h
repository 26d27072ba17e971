#pragma once

// The application's two themes: blue for the classic layout, green for the cards layout. Both are
// Material 3 light themes whose colour roles come from a seed colour; the colours the design
// fixes are then set on top.
//
// Selectors the style sheets give meaning to (set them with QObject::setProperty before the
// widget is shown, or re-polish it):
//   QPushButton              filled button; variant="text" | "outlined" | "tonal", or flat;
//                            a text button with tone="error" is in the error colour
//   QToolButton              icon button (transparent, round hover)
//   QFrame[card="true"]      card
//   QAbstractButton[chip="true"]  chip, checkable for a filter chip
//   *[appBar="true"]         a page's top bar (labels and tool buttons inside take its colour)
//   *[navigationBar="true"]  bottom navigation bar; checkable buttons inside are its items
//   *[navigationRail="true"] navigation rail; checkable buttons inside are its items
//   QFrame[divider="true"]   divider line (QFrame::HLine / VLine frames too)
//   QLabel[textStyle="…"]    Material type scale: displaySmall, headlineMedium, headlineSmall,
//                            titleLarge, titleMedium, titleSmall, bodyLarge, bodyMedium,
//                            bodySmall, labelLarge, labelMedium, labelSmall
//   QLabel[tone="error"|"muted"|"primary"]  error text, secondary text, accent text
// Text fields, combo boxes, check boxes, scroll bars, sliders, progress bars, tabs, menus, tool
// tips, dialogs ("message-dialog") and the snack bar ("snack-bar") are styled by type. Icon-only
// buttons should be QToolButtons: QPushButton rules set a label size that would replace the icon
// font's.

#include <QColor>
#include <QString>

#include "appearance/local_media_layout.h"
#include "ui/theme_plumbing.h"

// A colour as OKLCH: perceptual lightness 0..1, chroma (0 is grey) and hue in degrees.
struct OkLch {
  double lightness = 0;
  double chroma = 0;
  double hue = 0;
};

OkLch toOkLch(const QColor& color);
// Colours outside sRGB are clipped channel by channel.
QColor fromOkLch(const OkLch& color);
// CIE L* (0 black .. 100 white): the "tone" of Material colour roles.
double cieLightness(const QColor& color);

// One hue and chroma at every tone from 0 (black) to 100 (white). A tone is exactly the CIE L*
// of the colour, so tones keep their contrast across hues; where the chroma does not fit in sRGB
// at a tone, it is reduced until it does, keeping hue and tone.
class TonalPalette {
 public:
  TonalPalette(double hue, double chroma) : _hue(hue), _chroma(chroma) {}
  static TonalPalette of(const QColor& color);

  QColor tone(double tone) const;
  double hue() const { return _hue; }
  double chroma() const { return _chroma; }

 private:
  double _hue;
  double _chroma;  // OKLCH chroma
};

// The colour roles of a Material 3 light scheme.
struct TovrinColorScheme {
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  QColor error, onError, errorContainer, onErrorContainer;
  QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
  QColor surfaceDim, surfaceBright;
  QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
      surfaceContainerHighest;
  QColor outline, outlineVariant, shadow, scrim;
  QColor inverseSurface, onInverseSurface, inversePrimary, surfaceTint;

  // The tonal palettes of Material 3 around the seed's hue: a primary as colourful as the seed
  // (at least moderately), a muted secondary, a tertiary a sixth of the way round the wheel,
  // near-grey neutrals, and the fixed red error palette.
  static TovrinColorScheme fromSeed(const QColor& seed);
};

class TovrinTheme {
 public:
  TovrinTheme() = delete;

  // The classic layout: blue from style::kClassicSeed, floating snack bars.
  static ThemeStyle classic();
  // The cards layout: green from style::kCardsSeed.
  static ThemeStyle light();
  static ThemeStyle forLayout(LocalMediaLayout layout);

  // The colour roles behind classic() and light(), for widgets that paint themselves.
  static const TovrinColorScheme& classicColors();
  static const TovrinColorScheme& lightColors();
  static const TovrinColorScheme& colorsFor(LocalMediaLayout layout);
};

// Loads the icon font from "<assetsDir>/fonts/MaterialIcons-Regular.ttf"; changes nothing else
// process-wide (each root gets its fonts from its theme).
void loadThemeFonts(const QString& assetsDir);
