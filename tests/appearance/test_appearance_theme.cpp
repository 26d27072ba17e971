// The two themes' colours: the fixed ones exactly, the generated ones from a tonal palette whose
// tones are CIE lightness, close to what Material 3 derives from the same seed.

#include <gtest/gtest.h>

#include <QPalette>

#include <array>
#include <cmath>
#include <numbers>

#include "support/qt_printers.h"
#include "ui/theme.h"

namespace {

// Distance in OKLab; 0.02 is about the smallest difference people notice side by side.
double difference(const QColor& a, const QColor& b) {
  // Converts both colours to polar OkLch and back to Cartesian OKLab (L, C*cos h, C*sin h), then
  // takes the Euclidean distance. This avoids the 360-degree hue wrap, and a hue change counts for
  // little when chroma is small.
  const OkLch x = toOkLch(a), y = toOkLch(b);
  const auto lab = [](const OkLch& c) {
    const double h = c.hue * std::numbers::pi / 180;
    return std::array<double, 3>{c.lightness, c.chroma * std::cos(h), c.chroma * std::sin(h)};
  };
  const auto p = lab(x), q = lab(y);
  return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// Smallest angle between two hues in degrees. For example, 350 and 10 give fmod(340, 360) = 340,
// and min(340, 20) = 20.
double hueGap(double a, double b) {
  const double gap = std::fmod(std::abs(a - b), 360.0);
  return std::min(gap, 360 - gap);
}

// Red is checked against its OkLch reference to about three decimals, white must have lightness 1
// and no chroma, and 0x777777 must sit at CIE L* 50.
TEST(PerceptualColour, KnownOkLchValuesAndRoundTrips) {
  const OkLch red = toOkLch(QColor(0xFF, 0x00, 0x00));
  EXPECT_NEAR(red.lightness, 0.6280, 0.0005);
  EXPECT_NEAR(red.chroma, 0.2577, 0.0005);
  EXPECT_NEAR(red.hue, 29.23, 0.05);
  const OkLch white = toOkLch(QColor(Qt::white));
  EXPECT_NEAR(white.lightness, 1.0, 1e-4);
  EXPECT_NEAR(white.chroma, 0.0, 1e-4);
  EXPECT_NEAR(cieLightness(QColor(0x77, 0x77, 0x77)), 50.0, 0.3);

  // Each colour has to come back exactly after toOkLch then fromOkLch, so both conversions must
  // round to the same 8-bit channels; black covers the zero-chroma edge.
  for (const char* name : {"#2F80ED", "#287757", "#F2994A", "#18231E", "#DAF36F", "#000000"}) {
    const QColor color{QLatin1String(name)};
    EXPECT_EQ(fromOkLch(toOkLch(color)), color) << name;
  }
}

// For each seed and tone, the CIE L* of the palette colour must be within 0.6 of the requested
// tone, which puts tones on L*'s 0..100 scale.
TEST(TonalPalette, ToneIsCieLightnessForEveryHue) {
  for (const char* name : {"#2F80ED", "#287757", "#FF0000", "#FFFF00", "#6750A4"}) {
    const TonalPalette palette = TonalPalette::of(QColor(QLatin1String(name)));
    for (double tone : {10.0, 25.0, 40.0, 50.0, 80.0, 90.0, 95.0, 99.0}) {
      const QColor color = palette.tone(tone);
      EXPECT_NEAR(cieLightness(color), tone, 0.6) << name << " tone " << tone;
      // The hue holds wherever some colour is left at that tone.
      if (toOkLch(color).chroma > 0.02) {
        EXPECT_LT(hueGap(toOkLch(color).hue, palette.hue()), 4.0) << name << " tone " << tone;
      }
    }
    // The two ends are exact for every seed: tone 0 is black and tone 100 is white.
    EXPECT_EQ(palette.tone(0), QColor(Qt::black));
    EXPECT_EQ(palette.tone(100), QColor(Qt::white));
  }
  // Grey tones are the neutral greys of the same lightness.
  EXPECT_EQ(TonalPalette(0, 0).tone(50), QColor(0x77, 0x77, 0x77));
}

TEST(TovrinColorScheme, FromTheMaterialBaselineSeedMatchesItsPublishedScheme) {
  const TovrinColorScheme scheme = TovrinColorScheme::fromSeed(QColor(0x67, 0x50, 0xA4));
  const struct {
    const char* role;
    QColor actual;
    QColor published;
  } roles[] = {
      {"primary", scheme.primary, QColor(0x67, 0x50, 0xA4)},
      {"onPrimary", scheme.onPrimary, QColor(0xFF, 0xFF, 0xFF)},
      {"primaryContainer", scheme.primaryContainer, QColor(0xEA, 0xDD, 0xFF)},
      {"onPrimaryContainer", scheme.onPrimaryContainer, QColor(0x21, 0x00, 0x5D)},
      {"secondary", scheme.secondary, QColor(0x62, 0x5B, 0x71)},
      {"secondaryContainer", scheme.secondaryContainer, QColor(0xE8, 0xDE, 0xF8)},
      {"tertiary", scheme.tertiary, QColor(0x7D, 0x52, 0x60)},
      {"error", scheme.error, QColor(0xBA, 0x1A, 0x1A)},
      {"onSurface", scheme.onSurface, QColor(0x1C, 0x1B, 0x1F)},
      {"onSurfaceVariant", scheme.onSurfaceVariant, QColor(0x49, 0x45, 0x4F)},
      {"outline", scheme.outline, QColor(0x79, 0x74, 0x7E)},
      {"outlineVariant", scheme.outlineVariant, QColor(0xCA, 0xC4, 0xD0)},
      {"inverseSurface", scheme.inverseSurface, QColor(0x31, 0x30, 0x33)},
      {"inversePrimary", scheme.inversePrimary, QColor(0xD0, 0xBC, 0xFF)},
  };
  // The scheme is expected to be close to, not equal to, the published one. Each role may differ
  // by OKLab distance 0.05, about two and a half times the noticeable difference, and the failure
  // message names the role and the actual hex.
  for (const auto& role : roles) {
    EXPECT_LT(difference(role.actual, role.published), 0.05)
        << role.role << " " << role.actual.name().toStdString();
  }
}

// One row per layout. build and colors are function pointers to the theme and scheme factories. An
// invalid primary or placeholder switches the test from an exact colour to the derived
// expectation.
struct ThemeCase {
  const char* name;
  LocalMediaLayout layout;
  ThemeStyle (*build)();
  const TovrinColorScheme& (*colors)();
  QColor seed;
  QColor background;
  QColor primary;  // invalid: generated from the seed
  QColor placeholder;  // invalid: the scheme's on-surface-variant
  bool floatingSnackBar;
};

class TovrinThemeTable : public testing::TestWithParam<ThemeCase> {};

TEST_P(TovrinThemeTable, PaletteAndSchemeCarryTheDesignsColours) {
  const ThemeCase& c = GetParam();
  const ThemeStyle theme = c.build();
  const TovrinColorScheme& scheme = c.colors();
  const QPalette& palette = theme.palette;

  // Both layouts keep a white surface and Base; only the Window colour differs between them.
  EXPECT_EQ(scheme.surface, QColor(Qt::white));
  EXPECT_EQ(palette.color(QPalette::Window), c.background);
  EXPECT_EQ(palette.color(QPalette::Base), QColor(Qt::white));
  EXPECT_EQ(palette.color(QPalette::WindowText), scheme.onSurface);
  EXPECT_EQ(palette.color(QPalette::Text), scheme.onSurface);
  EXPECT_EQ(palette.color(QPalette::Highlight), scheme.primary);
  EXPECT_EQ(palette.color(QPalette::HighlightedText), scheme.onPrimary);
  // Classic pins its own placeholder colour, while Cards falls back to the scheme's
  // on-surface-variant.
  EXPECT_EQ(palette.color(QPalette::PlaceholderText),
            c.placeholder.isValid() ? c.placeholder : scheme.onSurfaceVariant);
  EXPECT_EQ(theme.floatingSnackBar, c.floatingSnackBar);
  // Only the first two font families are pinned; any further fallbacks in the list are free to
  // change.
  EXPECT_EQ(theme.fontFamilies.mid(0, 2),
            (QStringList{QStringLiteral("PingFang SC"), QStringLiteral("Microsoft YaHei")}));

  // Cards gives a fixed primary that must match exactly. Classic derives its primary, which must
  // be tone 40 within 4 degrees of the seed's hue.
  if (c.primary.isValid()) {
    EXPECT_EQ(scheme.primary, c.primary);
  } else {
    // A Material primary: tone 40 of the seed's hue.
    EXPECT_NEAR(cieLightness(scheme.primary), 40, 0.6);
    EXPECT_LT(hueGap(toOkLch(scheme.primary).hue, toOkLch(c.seed).hue), 4.0);
  }
  EXPECT_EQ(scheme.onPrimary, QColor(Qt::white));
  // The primary container is tone 90 of the seed hue in both layouts, and text on it must be
  // darker than L* 12.
  EXPECT_NEAR(cieLightness(scheme.primaryContainer), 90, 0.6);
  EXPECT_LT(hueGap(toOkLch(scheme.primaryContainer).hue, toOkLch(c.seed).hue), 4.0);
  EXPECT_LT(cieLightness(scheme.onPrimaryContainer), 12);

  // Every placeholder of the sheet was filled in.
  EXPECT_FALSE(theme.styleSheet.contains(QLatin1Char('$')));
}

// The row's name becomes the test-name suffix, so each name must be a valid identifier and unique.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TovrinThemeTable,
    testing::Values(ThemeCase{"Classic", LocalMediaLayout::classic, &TovrinTheme::classic,
                              &TovrinTheme::classicColors, QColor(0x2F, 0x80, 0xED),
                              QColor(0xF7, 0xFA, 0xFC), QColor(), QColor(0x94, 0xA3, 0xB8), true},
                    ThemeCase{"Cards", LocalMediaLayout::cards, &TovrinTheme::light,
                              &TovrinTheme::lightColors, QColor(0x28, 0x77, 0x57),
                              QColor(0xF5, 0xF5, 0xEF), QColor(0x28, 0x77, 0x57), QColor(),
                              false}),
    [](const testing::TestParamInfo<ThemeCase>& info) { return std::string(info.param.name); });

// Classic replaces two generated roles with fixed colours; the Cards checks below show those
// replacements do not leak into the other scheme.
TEST(TovrinTheme, ClassicOverridesOnSurfaceAndSecondary) {
  const TovrinColorScheme& classic = TovrinTheme::classicColors();
  EXPECT_EQ(classic.onSurface, QColor(0x1F, 0x29, 0x37));
  EXPECT_EQ(classic.secondary, QColor(0xF2, 0x99, 0x4A));
  // The cards scheme keeps its generated ones.
  EXPECT_NE(TovrinTheme::lightColors().onSurface, QColor(0x1F, 0x29, 0x37));
  // A chroma below 0.06 counts as muted here.
  EXPECT_LT(toOkLch(TovrinTheme::lightColors().secondary).chroma, 0.06) << "a muted secondary";
}

TEST(TovrinTheme, ForLayoutPicksEachLayoutsTheme) {
  const ThemeStyle classic = TovrinTheme::classic();
  const ThemeStyle cards = TovrinTheme::light();
  // The two style sheets must differ, or the equality checks below could not tell which theme
  // forLayout returned.
  ASSERT_NE(classic.styleSheet, cards.styleSheet);
  EXPECT_EQ(TovrinTheme::forLayout(LocalMediaLayout::classic).styleSheet, classic.styleSheet);
  EXPECT_EQ(TovrinTheme::forLayout(LocalMediaLayout::classic).palette, classic.palette);
  EXPECT_EQ(TovrinTheme::forLayout(LocalMediaLayout::cards).styleSheet, cards.styleSheet);
  EXPECT_EQ(TovrinTheme::forLayout(LocalMediaLayout::cards).palette, cards.palette);
  // colorsFor is compared by address, so it must return the very object that lightColors or
  // classicColors returns, not a copy.
  EXPECT_EQ(&TovrinTheme::colorsFor(LocalMediaLayout::cards), &TovrinTheme::lightColors());
  EXPECT_EQ(&TovrinTheme::colorsFor(LocalMediaLayout::classic), &TovrinTheme::classicColors());
}

}  // namespace
