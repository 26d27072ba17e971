/*
 * Builds the app's two visual themes: it derives colour schemes from a seed colour through OKLab,
 * OKLCH and CIE lightness, and turns a scheme plus one layout's fixed colours into a QPalette and
 * a Qt style sheet. A seed goes through toOkLch into TonalPalette objects. Their tone() finds the
 * colour of a given CIE L*, first by bisecting OKLab lightness and then, if that colour falls
 * outside sRGB, by bisecting chroma; fromSeed then picks fixed tones for each role. buildStyle
 * maps scheme roles, design constants and layout colours to named tokens and substitutes them for
 * each "$name" in the layout sheet followed by the common sheet. Schemes and finished themes are
 * function-local statics built on first use, so later calls return the same values.
 */
#include "ui/theme.h"

#include "ui/style.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// ---- Colour spaces -------------------------------------------------------------------------

struct Linear {
  // Linear-light sRGB channels, nominally 0 to 1. Values produced from OKLab by linearOf(Lab) can
  // fall outside that range, which is what inGamut detects.
  double r, g, b;
};

// Standard sRGB decoding of one 0..1 channel. For example, 0.5 gives ((0.555 / 1.055)^2.4) ≈
// 0.214. The straight segment ends at 0.04045 / 12.92 ≈ 0.00313, which is the threshold fromLinear
// uses, so the two functions invert each other.
double toLinear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double fromLinear(double channel) {
  return channel <= 0.0031308 ? 12.92 * channel : 1.055 * std::pow(channel, 1 / 2.4) - 0.055;
}

// redF, greenF and blueF are already 0..1. Alpha is ignored, so a translucent colour is treated as
// if it were opaque.
Linear linearOf(const QColor& color) {
  return {toLinear(color.redF()), toLinear(color.greenF()), toLinear(color.blueF())};
}

// Relative luminance from linear channels. The weights sum to 1, so white gives 1, black gives 0
// and any grey gives its own linear value.
double luminance(const Linear& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

// CIE L* of a relative luminance, and back.
constexpr double kEpsilon = 216.0 / 24389.0;
// The product kEpsilon * kKappa is exactly 8, so the cube-root branch and the linear branch meet
// at L* = 8 (Y ≈ 0.00886) without a jump.
constexpr double kKappa = 24389.0 / 27.0;

// Y = 0.18 takes the cube-root branch: cbrt(0.18) ≈ 0.5646, and 116 × 0.5646 − 16 ≈ 49.5. At or
// below kEpsilon the formula reduces to kKappa * y.
double lstarOfY(double y) {
  const double f = y > kEpsilon ? std::cbrt(y) : (kKappa * y + 16) / 116;
  return 116 * f - 16;
}

// Tone 50 gives f = 66/116 ≈ 0.569 and cube ≈ 0.184. Tone 40 gives ≈ 0.1125 and tone 90 ≈ 0.763.
// Below L* = 8 the cube falls under kEpsilon and the linear branch lstar / kKappa is used instead.
double yOfLstar(double lstar) {
  const double f = (lstar + 16) / 116;
  const double cube = f * f * f;
  return cube > kEpsilon ? cube : lstar / kKappa;
}

// OKLab (Björn Ottosson, 2020) from linear sRGB and back.
struct Lab {
  // l is OKLab lightness, 0 for black and about 1 for white. a and b are the two opponent axes,
  // and both are 0 for any grey.
  double l, a, b;
};

// Mixes linear RGB into three cone-like responses, takes their cube roots and mixes again. Each
// row of the first matrix sums to about 1, so white (1, 1, 1) gives l ≈ 1 and a, b ≈ 0.
Lab labOf(const Linear& c) {
  const double l = std::cbrt(0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b);
  const double m = std::cbrt(0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b);
  const double s = std::cbrt(0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// Inverse of labOf(Linear): the cubes undo the cube roots. For a lightness and chroma that sRGB
// cannot show, some channels come out below 0 or above 1; they are not clamped here.
Linear linearOf(const Lab& lab) {
  const double l = lab.l + 0.3963377774 * lab.a + 0.2158037573 * lab.b;
  const double m = lab.l - 0.1055613458 * lab.a - 0.0638541728 * lab.b;
  const double s = lab.l - 0.0894841775 * lab.a - 1.2914855480 * lab.b;
  const double l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
  return {4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3,
          -1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3,
          -0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3};
}

// Polar to rectangular, with hue in degrees. For example, hue 90 puts the whole chroma on the b
// axis (a = 0), and chroma 0 gives a grey whatever the hue.
Lab labOf(const OkLch& c) {
  const double radians = c.hue * std::numbers::pi / 180;
  return {c.lightness, c.chroma * std::cos(radians), c.chroma * std::sin(radians)};
}

// The 1e-7 slack absorbs floating-point error from the OKLab round trip, so colours exactly on the
// sRGB boundary, such as white, still count as inside.
bool inGamut(const Linear& c) {
  constexpr double slack = 1e-7;
  return c.r >= -slack && c.r <= 1 + slack && c.g >= -slack && c.g <= 1 + slack &&
         c.b >= -slack && c.b <= 1 + slack;
}

// Out-of-range linear channels are clamped before encoding, and the result is clamped again before
// rounding to 0..255. Linear 0.214 encodes to about 0.5 and becomes 128, because lround rounds
// halves away from zero.
QColor colorOf(const Linear& c) {
  const auto channel = [](double linear) {
    return int(std::lround(std::clamp(fromLinear(std::clamp(linear, 0.0, 1.0)), 0.0, 1.0) * 255));
  };
  return QColor(channel(c.r), channel(c.g), channel(c.b));
}

// The colour of `hue` and `chroma` whose luminance is `y`: OKLab lightness found by bisection.
Linear atLuminance(double y, double hue, double chroma) {
  // Lightness is searched in [0, 1]. found keeps the colour of the last midpoint, which after the
  // loop is within one step of the crossing. That colour may still be out of gamut;
  // TonalPalette::tone checks for this.
  double low = 0, high = 1;
  Linear found{};
  // 48 halvings shrink the interval to 2^-48 ≈ 3.6e-15, far below what 8-bit channels can show.
  // Each step moves low up while the colour is still darker than y, and moves high down otherwise.
  for (int step = 0; step < 48; ++step) {
    const double mid = (low + high) / 2;
    found = linearOf(labOf(OkLch{mid, chroma, hue}));
    (luminance(found) < y ? low : high) = mid;
  }
  return found;
}

// ---- Style sheet helpers ------------------------------------------------------------------

QColor withAlpha(QColor color, double opacity) {
  // As the toolkit rounds an opacity to eight bits.
  color.setAlpha(int(std::lround(opacity * 255)));
  return color;
}

// `overlay` at `opacity` over the opaque `base`: the state layers of hovered and pressed controls.
QColor blend(const QColor& base, const QColor& overlay, double opacity) {
  // Opaque source-over compositing channel by channel; the alphas of both colours are ignored.
  // White at 0.08 over black gives 0.08 × 255 = 20.4, which rounds to 20 in each channel.
  const auto mix = [opacity](double under, double over) {
    return int(std::lround((under * (1 - opacity) + over * opacity) * 255));
  };
  return QColor(mix(base.redF(), overlay.redF()), mix(base.greenF(), overlay.greenF()),
                mix(base.blueF(), overlay.blueF()));
}

using style::css;

using Tokens = QHash<QString, QString>;

// Replaces every "$name" in `sheet` by its token. A name without a token is a programming error.
// Scanned by hand: this runs before the first frame, and a regular expression costs a compile.
QString fill(QStringView sheet, const Tokens& tokens) {
  // Only ASCII letters and digits form a name, so hyphens, spaces, semicolons and parentheses end
  // it.
  const auto isLetter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
  QString out;
  // The output is reserved 25 % larger than the input, since token values are usually longer than
  // their "$name".
  out.reserve(sheet.size() + sheet.size() / 4);
  qsizetype at = 0;
  // After a substitution, dollar is set to end − 1, so the next search starts right after the
  // replaced name and never looks inside text that has just been copied.
  for (qsizetype dollar = sheet.indexOf(u'$'); dollar >= 0; dollar = sheet.indexOf(u'$', dollar + 1)) {
    qsizetype end = dollar + 1;
    // A '$' that is last in the sheet or not followed by a letter is left alone and copied with
    // the surrounding text later.
    if (end >= sheet.size() || !isLetter(sheet[end])) continue;
    while (end < sheet.size() && (isLetter(sheet[end]) || isDigit(sheet[end]))) ++end;
    // The name runs to the longest run of letters and digits, so "$primary08" looks up "primary08"
    // and not "primary". Likewise "$focusWidth solid" stops at the space.
    const QStringView name = sheet.mid(dollar + 1, end - dollar - 1);
    const auto token = tokens.constFind(name.toString());
    // In builds without asserts, a missing token leaves the literal "$name" in the output.
    Q_ASSERT_X(token != tokens.constEnd(), "theme", qPrintable(name.toString()));
    // Copies the plain text between the previous name's end and this '$', then the value in place
    // of the name.
    out += sheet.mid(at, dollar - at);
    out += token != tokens.constEnd() ? QStringView(*token) : sheet.mid(dollar, end - dollar);
    at = end;
    dollar = end - 1;
  }
  // The tail after the last name, or the whole sheet when it contains no names.
  out += sheet.mid(at);
  return out;
}

// The scheme's roles by name, and the translucent state colours the rules use.
Tokens schemeTokens(const TovrinColorScheme& s) {
  // Each value is the css() text of a colour. The state entries carry their opacity as alpha; for
  // example 0.08 × 255 = 20.4 becomes alpha 20, 0.12 becomes 31 and 0.38 becomes 97.
  // onSecondaryContainer08 is the exception: it is an opaque blend over secondaryContainer.
  return {
      {QStringLiteral("primary"), css(s.primary)},
      {QStringLiteral("onPrimary"), css(s.onPrimary)},
      {QStringLiteral("primaryContainer"), css(s.primaryContainer)},
      {QStringLiteral("onPrimaryContainer"), css(s.onPrimaryContainer)},
      {QStringLiteral("secondaryContainer"), css(s.secondaryContainer)},
      {QStringLiteral("onSecondaryContainer"), css(s.onSecondaryContainer)},
      {QStringLiteral("error"), css(s.error)},
      {QStringLiteral("surface"), css(s.surface)},
      {QStringLiteral("onSurface"), css(s.onSurface)},
      {QStringLiteral("onSurfaceVariant"), css(s.onSurfaceVariant)},
      {QStringLiteral("surfaceContainer"), css(s.surfaceContainer)},
      {QStringLiteral("surfaceContainerHigh"), css(s.surfaceContainerHigh)},
      {QStringLiteral("surfaceContainerHighest"), css(s.surfaceContainerHighest)},
      {QStringLiteral("outline"), css(s.outline)},
      {QStringLiteral("outlineVariant"), css(s.outlineVariant)},
      {QStringLiteral("inverseSurface"), css(s.inverseSurface)},
      {QStringLiteral("onInverseSurface"), css(s.onInverseSurface)},
      {QStringLiteral("inversePrimary"), css(s.inversePrimary)},
      // State layers: hover 8 %, focus and press 10 %, disabled content 38 %, containers 12 %.
      {QStringLiteral("primary08"), css(withAlpha(s.primary, 0.08))},
      {QStringLiteral("primary10"), css(withAlpha(s.primary, 0.10))},
      {QStringLiteral("error08"), css(withAlpha(s.error, 0.08))},
      {QStringLiteral("error10"), css(withAlpha(s.error, 0.10))},
      {QStringLiteral("onSurface08"), css(withAlpha(s.onSurface, 0.08))},
      {QStringLiteral("onSurface10"), css(withAlpha(s.onSurface, 0.10))},
      {QStringLiteral("onSurface12"), css(withAlpha(s.onSurface, 0.12))},
      {QStringLiteral("onSurface38"), css(withAlpha(s.onSurface, 0.38))},
      {QStringLiteral("onSurfaceVariant08"), css(withAlpha(s.onSurfaceVariant, 0.08))},
      {QStringLiteral("onSurfaceVariant10"), css(withAlpha(s.onSurfaceVariant, 0.10))},
      {QStringLiteral("onSecondaryContainer08"),
       css(blend(s.secondaryContainer, s.onSecondaryContainer, 0.08))},
      {QStringLiteral("inversePrimary08"), css(withAlpha(s.inversePrimary, 0.08))},
      {QStringLiteral("scrollHandle"), css(withAlpha(s.onSurface, 0.30))},
      {QStringLiteral("scrollHandleHover"), css(withAlpha(s.onSurface, 0.50))},
      {QStringLiteral("selection"), css(withAlpha(s.primary, 0.40))},
  };
}

// The colours the design fixes, by name (ui/style.h), for the layouts' own sheets.
Tokens designTokens() {
  using namespace style;
  // style::withAlpha is qualified so these indicator colours use ui/style.h's version rather than
  // this file's withAlpha.
  return {
      {QStringLiteral("white"), css(kWhite)},
      {QStringLiteral("ink"), css(kInk)},
      {QStringLiteral("brandBlue"), css(kBrandBlue)},
      {QStringLiteral("brandBlueBarIndicator"), css(style::withAlpha(kBrandBlue, kNavigationBarIndicatorAlpha))},
      {QStringLiteral("brandBlueRailIndicator"), css(style::withAlpha(kBrandBlue, kNavigationRailIndicatorAlpha))},
      {QStringLiteral("classicField"), css(kClassicField)},
      {QStringLiteral("grey300"), css(kGrey300)},
      {QStringLiteral("grey200"), css(kGrey200)},
      {QStringLiteral("slate500"), css(kSlate500)},
      {QStringLiteral("cardsPage"), css(kCardsPage)},
      {QStringLiteral("deepGreen"), css(kDeepGreen)},
      {QStringLiteral("cardsBorder"), css(kCardsBorder)},
      {QStringLiteral("cardsField"), css(kCardsField)},
  };
}

// ---- The sheets ---------------------------------------------------------------------------
// Each layout's sheet is its own part, then the common part. The common part comes last so that
// its more specific variants (text buttons, chips) win over the layout's plain QPushButton rules
// of the same specificity.

// The classic layout: the design's blue controls on a cool grey page.
const char* const kClassicSheet = R"(
/* App bar: transparent, dark foreground, no elevation even when content scrolls under it. */
*[appBar="true"] { background-color: transparent; color: $ink; }
*[appBar="true"] QLabel, *[appBar="true"] QToolButton { color: $ink; }

/* Cards: white, radius 20, margin 12. */
QFrame[card="true"] {
  background-color: $white; border: none; border-radius: 20px; margin: 12px;
}

/* Raised and filled buttons share one style: label 16 px, weight 600, radius 14. */
QPushButton {
  background-color: $brandBlue; color: $white; border: none; border-radius: 14px;
  font-size: 16px; font-weight: 600; min-height: 24px; padding: 8px 24px;
}
QPushButton:hover { background-color: $brandHover; }
QPushButton:pressed { background-color: $brandPressed; }
QPushButton:disabled { background-color: $onSurface12; color: $onSurface38; }

/* Text fields: filled pale blue-grey, radius 12, grey 300 outline while enabled, 2 px blue on focus. */
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox {
  background-color: $classicField; border: 1px solid $grey300; border-radius: 12px;
  padding: 11px 12px; font-size: 16px; selection-background-color: $selection;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus {
  border: 2px solid $brandBlue; padding: 10px 11px;
}
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QComboBox:disabled {
  border-color: transparent;
}
/* A field read-only while what it holds is sent looks disabled; its focus stays visible, muted. */
QLineEdit:read-only { border-color: transparent; color: $onSurface38; }
QLineEdit:read-only:focus { border: 2px solid $onSurface38; padding: 10px 11px; }

/* Bottom navigation bar: white; selected items blue on a 12 % blue indicator. */
*[navigationBar="true"] { background-color: $white; }
*[navigationBar="true"] QAbstractButton {
  background-color: transparent; color: $slate500; border: none; border-radius: 16px;
  font-size: 12px; font-weight: 600; padding: 4px 12px;
}
*[navigationBar="true"] QAbstractButton:checked { background-color: $brandBlueBarIndicator; color: $brandBlue; }

/* Navigation rail: white; selected items blue, weight 700, on a 10 % blue indicator. */
*[navigationRail="true"] { background-color: $white; }
*[navigationRail="true"] QAbstractButton {
  background-color: transparent; color: $slate500; border: none; border-radius: 16px;
  font-size: 12px; font-weight: 500; padding: 4px 12px;
}
*[navigationRail="true"] QAbstractButton:checked {
  background-color: $brandBlueRailIndicator; color: $brandBlue; font-weight: 700;
}

/* Dividers: grey 200. */
QFrame[divider="true"] { background-color: $grey200; border: none; }
)";

// The cards layout: green controls and bordered white cards on a warm off-white page.
const char* const kCardsSheet = R"(
/* App bar: the page colour, dark green foreground, no tint. */
*[appBar="true"] { background-color: $cardsPage; color: $deepGreen; }
*[appBar="true"] QLabel, *[appBar="true"] QToolButton { color: $deepGreen; }

/* Cards: white, flat, radius 20, a 1 px border, no margin. */
QFrame[card="true"] {
  background-color: $white; border: 1px solid $cardsBorder; border-radius: 20px; margin: 0px;
}

/* Filled buttons: radius 14, otherwise the toolkit's. */
QPushButton {
  background-color: $primary; color: $onPrimary; border: none; border-radius: 14px;
  font-size: 14px; font-weight: 500; min-height: 24px; padding: 8px 24px;
}
QPushButton:hover { background-color: $brandHover; }
QPushButton:pressed { background-color: $brandPressed; }
QPushButton:disabled { background-color: $onSurface12; color: $onSurface38; }

/* Text fields: filled white, radius 14, a 1 px grey-green outline; the toolkit's focus outline. */
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox {
  background-color: $white; border: 1px solid $cardsField; border-radius: 14px;
  padding: 11px 12px; font-size: 16px; selection-background-color: $selection;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus {
  border: 2px solid $primary; padding: 10px 11px;
}
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QComboBox:disabled {
  border-color: $onSurface12;
}
/* A field read-only while what it holds is sent looks disabled; its focus stays visible, muted. */
QLineEdit:read-only { border-color: $onSurface12; color: $onSurface38; }
QLineEdit:read-only:focus { border: 2px solid $onSurface38; padding: 10px 11px; }

/* Bottom navigation bar and rail: the toolkit's. */
*[navigationBar="true"] { background-color: $surfaceContainer; }
*[navigationRail="true"] { background-color: $surface; }
*[navigationBar="true"] QAbstractButton, *[navigationRail="true"] QAbstractButton {
  background-color: transparent; color: $onSurfaceVariant; border: none; border-radius: 16px;
  font-size: 12px; font-weight: 500; padding: 4px 12px;
}
*[navigationBar="true"] QAbstractButton:checked, *[navigationRail="true"] QAbstractButton:checked {
  background-color: $secondaryContainer; color: $onSecondaryContainer;
}

/* Dividers: the toolkit's. */
QFrame[divider="true"] { background-color: $outlineVariant; border: none; }
)";

// What both layouts take from the toolkit, in the colours of their scheme.
const char* const kCommonSheet = R"(
/* Type scale. */
QLabel[textStyle="displaySmall"] { font-size: 36px; font-weight: 400; }
QLabel[textStyle="headlineMedium"] { font-size: 28px; font-weight: 400; }
QLabel[textStyle="headlineSmall"] { font-size: 24px; font-weight: 400; }
QLabel[textStyle="titleLarge"] { font-size: 22px; font-weight: 400; }
QLabel[textStyle="titleMedium"] { font-size: 16px; font-weight: 500; }
QLabel[textStyle="titleSmall"] { font-size: 14px; font-weight: 500; }
QLabel[textStyle="bodyLarge"] { font-size: 16px; font-weight: 400; }
QLabel[textStyle="bodyMedium"] { font-size: 14px; font-weight: 400; }
QLabel[textStyle="bodySmall"] { font-size: 12px; font-weight: 400; }
QLabel[textStyle="labelLarge"] { font-size: 14px; font-weight: 500; }
QLabel[textStyle="labelMedium"] { font-size: 12px; font-weight: 500; }
QLabel[textStyle="labelSmall"] { font-size: 11px; font-weight: 500; }
QLabel[tone="error"] { color: $error; }
QLabel[tone="muted"] { color: $onSurfaceVariant; }
QLabel[tone="primary"] { color: $primary; }

/* Text, outlined and tonal buttons: stadium shape, label 14 px weight 500. */
QPushButton[variant="text"], QPushButton[flat="true"] {
  background-color: transparent; color: $primary; border: none; border-radius: 20px;
  font-size: 14px; font-weight: 500; min-height: 24px; padding: 8px 12px;
}
QPushButton[variant="text"]:hover, QPushButton[flat="true"]:hover { background-color: $primary08; }
QPushButton[variant="text"]:pressed, QPushButton[flat="true"]:pressed { background-color: $primary10; }
QPushButton[variant="text"]:disabled, QPushButton[flat="true"]:disabled {
  background-color: transparent; color: $onSurface38;
}
QPushButton[variant="outlined"] {
  background-color: transparent; color: $primary; border: 1px solid $outline; border-radius: 20px;
  font-size: 14px; font-weight: 500; min-height: 24px; padding: 7px 23px;
}
QPushButton[variant="outlined"]:hover { background-color: $primary08; }
QPushButton[variant="outlined"]:pressed { background-color: $primary10; }
QPushButton[variant="outlined"]:disabled {
  background-color: transparent; color: $onSurface38; border-color: $onSurface12;
}
QPushButton[variant="tonal"] {
  background-color: $secondaryContainer; color: $onSecondaryContainer; border: none;
  border-radius: 20px; font-size: 14px; font-weight: 500; min-height: 24px; padding: 8px 24px;
}
QPushButton[variant="tonal"]:hover { background-color: $onSecondaryContainer08; }
QPushButton[variant="tonal"]:disabled { background-color: $onSurface12; color: $onSurface38; }

/* Icon buttons. */
QToolButton {
  background-color: transparent; color: $onSurfaceVariant; border: none; border-radius: 20px;
  padding: 8px;
}
QToolButton:hover { background-color: $onSurfaceVariant08; }
QToolButton:pressed { background-color: $onSurfaceVariant10; }
QToolButton:checked { color: $primary; }
QToolButton:disabled { color: $onSurface38; }
QToolButton::menu-indicator { image: none; width: 0px; }

/* Chips: 32 px high, radius 8; a selected filter chip is filled. */
QAbstractButton[chip="true"] {
  background-color: transparent; color: $onSurfaceVariant; border: 1px solid $outlineVariant;
  border-radius: 8px; font-size: 14px; font-weight: 500; min-height: 30px; padding: 0px 15px;
}
QAbstractButton[chip="true"]:hover { background-color: $onSurfaceVariant08; }
QAbstractButton[chip="true"]:checked {
  background-color: $secondaryContainer; color: $onSecondaryContainer;
  border-color: $secondaryContainer;
}
QAbstractButton[chip="true"]:disabled { color: $onSurface38; border-color: $onSurface12; }

/* Combo box drop-down and pop-up. The pop-up is a list below the field: the style's pop-up over
   the field leaves out the list's padding when it sizes itself and cuts its last item. */
QComboBox { combobox-popup: 0; }
QComboBox::drop-down {
  subcontrol-origin: padding; subcontrol-position: center right; width: 24px; border: none;
}
/* A small triangle drawn from borders, so no image file is needed. Its sides take the field's
   fill: transparent sides would be drawn as a bar. */
QComboBox::down-arrow {
  width: 0px; height: 0px; border-left: 5px solid $fieldFill; border-right: 5px solid $fieldFill;
  border-top: 5px solid $onSurfaceVariant;
}
QComboBox::down-arrow:disabled { border-top-color: $onSurface38; }
QComboBox QAbstractItemView {
  background-color: $surfaceContainer; color: $onSurface; border: none; outline: none;
  padding: 8px 0px; selection-background-color: $onSurface08; selection-color: $onSurface;
}

/* Check boxes and radio buttons keep the base style's marks, in the scheme's colours. */
QCheckBox, QRadioButton { spacing: 12px; }
QCheckBox:disabled, QRadioButton:disabled { color: $onSurface38; }

/* Lists and tables. */
QAbstractItemView {
  selection-background-color: $secondaryContainer; selection-color: $onSecondaryContainer;
  outline: none;
}

/* Scroll bars: a thin rounded handle, no arrows. */
QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0px; }
QScrollBar::handle:vertical {
  background: $scrollHandle; min-height: 32px; border-radius: 3px; margin: 2px 2px;
}
QScrollBar::handle:horizontal {
  background: $scrollHandle; min-width: 32px; border-radius: 3px; margin: 2px 2px;
}
QScrollBar::handle:hover { background: $scrollHandleHover; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

/* Sliders: a 4 px track and a 20 px round handle, inside room for the focus ring. */
QSlider { border: $focusWidth solid transparent; border-radius: 8px; }
QSlider:horizontal { min-height: 20px; }
QSlider:vertical { min-width: 20px; }
QSlider::groove:horizontal { height: 4px; background: $secondaryContainer; border-radius: 2px; }
QSlider::sub-page:horizontal { background: $primary; border-radius: 2px; }
QSlider::groove:vertical { width: 4px; background: $secondaryContainer; border-radius: 2px; }
QSlider::add-page:vertical { background: $primary; border-radius: 2px; }
QSlider::handle:horizontal {
  background: $primary; width: 20px; height: 20px; margin: -8px 0px; border-radius: 10px;
}
QSlider::handle:vertical {
  background: $primary; width: 20px; height: 20px; margin: 0px -8px; border-radius: 10px;
}
QSlider::handle:disabled { background: $onSurface38; }

/* Linear progress: a 4 px track. */
QProgressBar {
  background-color: $surfaceContainerHighest; border: none; border-radius: 2px;
  min-height: 4px; max-height: 4px; color: transparent;
}
QProgressBar::chunk { background-color: $primary; border-radius: 2px; }

/* Tabs: the selected one underlined. */
QTabWidget::pane { border: none; }
QTabBar::tab {
  background: transparent; color: $onSurfaceVariant; border: none;
  border-bottom: 3px solid transparent; padding: 12px 16px; font-size: 14px; font-weight: 500;
}
QTabBar::tab:hover { background: $onSurface08; }
QTabBar::tab:selected { color: $primary; border-bottom: 3px solid $primary; }

/* Menus. */
QMenu {
  background-color: $surfaceContainer; color: $onSurface; border: none; border-radius: 4px;
  padding: 8px 0px;
}
QMenu::item {
  background: transparent; border: $focusWidth solid transparent; border-radius: 4px;
  padding: 6px 22px 6px 10px;
}
/* The item the arrows reach is ringed as focus is: the state layer alone barely shows on the
   menu's surface. */
QMenu::item:selected { background-color: $onSurface08; border: $focusBorder; }
QMenu::item:disabled { color: $onSurface38; }
QMenu::separator { height: 1px; background: $outlineVariant; margin: 8px 0px; }

/* Tool tips. */
QToolTip {
  background-color: $inverseSurface; color: $onInverseSurface; border: none; border-radius: 4px;
  padding: 4px 8px; font-size: 12px;
}

/* Dialogs: the safe main action ("dialog-accept") is the layout's filled button, the others are
   text buttons; one that removes something is in the error colour. */
QDialog { background-color: $surfaceContainerHigh; }
QLabel#dialog-title { color: $onSurface; font-size: 24px; font-weight: 400; }
QLabel#dialog-text { color: $onSurfaceVariant; font-size: 14px; }
QPushButton#dialog-reject {
  background-color: transparent; color: $primary; border: none; border-radius: 20px;
  font-size: 14px; font-weight: 500; min-height: 24px; padding: 8px 12px;
}
QPushButton#dialog-reject:hover { background-color: $primary08; }
QPushButton#dialog-reject:pressed { background-color: $primary10; }
QPushButton[variant="text"][tone="error"] { color: $error; }
QPushButton[variant="text"][tone="error"]:hover { background-color: $error08; }
QPushButton[variant="text"][tone="error"]:pressed { background-color: $error10; }
QPushButton[variant="text"][tone="error"]:disabled { color: $onSurface38; }

/* Snack bar. */
QFrame#snack-bar { qproperty-background: $inverseSurface; }
QLabel#snack-bar-text { color: $onInverseSurface; font-size: 14px; }
QPushButton#snack-bar-action {
  background-color: transparent; color: $inversePrimary; border: none; border-radius: 20px;
  font-size: 14px; font-weight: 500; min-height: 24px; padding: 8px 12px;
}
QPushButton#snack-bar-action:hover { background-color: $inversePrimary08; }

/* Keyboard focus: a ring in the border, its width taken from the padding so nothing moves. Last,
   so it wins over the variants above that match a button as closely. */
QPushButton:focus, QPushButton[variant="tonal"]:focus {
  border: $focusBorder; padding: 6px 22px;
}
QPushButton[variant="outlined"]:focus { border: $focusBorder; padding: 6px 22px; }
QPushButton[variant="text"]:focus, QPushButton[flat="true"]:focus, QPushButton#dialog-reject:focus {
  border: $focusBorder; padding: 6px 10px;
}
QToolButton:focus { border: $focusBorder; padding: 6px; }
QSlider:focus { border: $focusBorder; }
QWidget#app-bar-title-focus { border: $focusBorder; border-radius: 8px; background: transparent; }
/* Text the keyboard reaches (to select it, or its links): the ring's room is kept while unfocused. */
QLabel[focusRing="true"] { border: $focusWidth solid transparent; border-radius: 6px; padding: 4px; }
QLabel[focusRing="true"]:focus { border: $focusBorder; }
QAbstractButton[chip="true"]:focus {
  border: $focusBorder; padding: 0px 14px; min-height: 28px;
}
QPushButton#snack-bar-action:focus { border: $focusWidth solid $inversePrimary; padding: 6px 10px; }
*[navigationBar="true"] QAbstractButton:focus, *[navigationRail="true"] QAbstractButton:focus {
  border: $focusBorder; padding: 2px 10px;
}
)";

// Window takes the layout's page colour, while Base uses the scheme surface, so fields and views
// sit on surface over the page.
QPalette paletteOf(const TovrinColorScheme& s, const QColor& background,
                   const QColor& placeholder) {
  // Starts from a default QPalette; every role not set below keeps the default.
  QPalette p;
  // Active and Inactive receive the same colours, so widgets do not change colour when their
  // window loses focus.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Window, background);
    p.setColor(group, QPalette::WindowText, s.onSurface);
    p.setColor(group, QPalette::Base, s.surface);
    p.setColor(group, QPalette::AlternateBase, s.surfaceContainerLow);
    p.setColor(group, QPalette::Text, s.onSurface);
    p.setColor(group, QPalette::PlaceholderText, placeholder);
    p.setColor(group, QPalette::Button, s.surfaceContainerLow);
    p.setColor(group, QPalette::ButtonText, s.onSurface);
    p.setColor(group, QPalette::BrightText, s.onPrimary);
    p.setColor(group, QPalette::Highlight, s.primary);
    p.setColor(group, QPalette::HighlightedText, s.onPrimary);
    p.setColor(group, QPalette::Link, s.primary);
    p.setColor(group, QPalette::LinkVisited, s.tertiary);
    p.setColor(group, QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(group, QPalette::ToolTipText, s.onInverseSurface);
    p.setColor(group, QPalette::Light, s.surfaceContainerLowest);
    p.setColor(group, QPalette::Midlight, s.outlineVariant);
    p.setColor(group, QPalette::Mid, s.outline);
    p.setColor(group, QPalette::Dark, s.onSurfaceVariant);
    p.setColor(group, QPalette::Shadow, s.shadow);
  }
  // Disabled content is the on-surface colour at 38 %, disabled containers at 12 %.
  const QColor disabledText = blend(s.surface, s.onSurface, 0.38);
  // Both are opaque blends over surface rather than translucent colours, so palette users that
  // ignore alpha still get the muted look.
  const QColor disabledFill = blend(s.surface, s.onSurface, 0.12);
  // Each text role, including placeholder and highlighted text, shares the one disabled text
  // colour.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                   QPalette::PlaceholderText, QPalette::HighlightedText})
    p.setColor(QPalette::Disabled, role, disabledText);
  // Window, Base and AlternateBase keep their enabled colours, so a disabled page or field does
  // not change its background; only buttons and highlights take the 12 % fill.
  p.setColor(QPalette::Disabled, QPalette::Window, background);
  p.setColor(QPalette::Disabled, QPalette::Base, s.surface);
  p.setColor(QPalette::Disabled, QPalette::AlternateBase, s.surfaceContainerLow);
  p.setColor(QPalette::Disabled, QPalette::Button, disabledFill);
  p.setColor(QPalette::Disabled, QPalette::Highlight, disabledFill);
  p.setColor(QPalette::Disabled, QPalette::Light, s.surfaceContainerLowest);
  p.setColor(QPalette::Disabled, QPalette::Midlight, s.outlineVariant);
  p.setColor(QPalette::Disabled, QPalette::Mid, s.outline);
  p.setColor(QPalette::Disabled, QPalette::Dark, s.onSurfaceVariant);
  p.setColor(QPalette::Disabled, QPalette::Shadow, s.shadow);
  return p;
}

// What differs between the layouts beyond the scheme and the sheet.
struct LayoutColors {
  // Palette Window colour for this layout.
  QColor background;   // the screen background
  // Palette PlaceholderText for Active and Inactive. Disabled placeholders use the disabled text
  // colour instead.
  QColor placeholder;  // hint text in fields
  // Fills the "$fieldFill" token. The common sheet uses it for the side borders of the combo box
  // arrow triangle, so it should match the layout's field background.
  QColor fieldFill;
  // brand and onBrand only feed the brandHover and brandPressed tokens: onBrand blended over brand
  // at 8 % and 10 %.
  QColor brand;        // filled buttons
  QColor onBrand;
  // Used only inside the "$focusBorder" token.
  QColor focusRing;    // around the control with the keyboard focus
  // Copied unchanged into ThemeStyle.
  bool floatingSnackBar = false;
};

// Tokens from schemeTokens, then designTokens, then the layout's own entries. Each QHash insert
// replaces any earlier value under the same name.
ThemeStyle buildStyle(const TovrinColorScheme& scheme, const char* layoutSheet,
                    const LayoutColors& colors) {
  Tokens tokens = schemeTokens(scheme);
  tokens.insert(designTokens());
  tokens.insert(QStringLiteral("fieldFill"), css(colors.fieldFill));
  tokens.insert(QStringLiteral("brandHover"), css(blend(colors.brand, colors.onBrand, 0.08)));
  tokens.insert(QStringLiteral("brandPressed"), css(blend(colors.brand, colors.onBrand, 0.10)));
  // "%1px" turns the ring width into CSS text. With a width of 2 and a focus colour whose css()
  // text is C, focusWidth reads "2px" and focusBorder reads "2px solid C".
  tokens.insert(QStringLiteral("focusWidth"), QStringLiteral("%1px").arg(style::kFocusRingWidth));
  tokens.insert(QStringLiteral("focusBorder"),
                QStringLiteral("%1px solid %2").arg(style::kFocusRingWidth).arg(css(colors.focusRing)));

  ThemeStyle theme;
  theme.palette = paletteOf(scheme, colors.background, colors.placeholder);
  // The two sheets are joined before fill, so one pass substitutes both. A name used in either
  // sheet must therefore be among these tokens.
  theme.styleSheet = fill(QString::fromUtf8(layoutSheet) + QString::fromUtf8(kCommonSheet), tokens);
  // basePixelSize and floatingSnackBar pass straight through to the caller.
  theme.basePixelSize = style::kBasePixelSize;
  theme.floatingSnackBar = colors.floatingSnackBar;
  return theme;
}

// A seed-based scheme with surface, onSurface and secondary replaced by fixed design colours. All
// other roles, including the surface containers and onSecondary, keep their seed-derived tones.
TovrinColorScheme makeClassicColors() {
  TovrinColorScheme scheme = TovrinColorScheme::fromSeed(style::kClassicSeed);
  scheme.surface = style::kWhite;
  scheme.onSurface = style::kInk;
  scheme.secondary = style::kOrange;
  return scheme;
}

// Only primary, surfaceTint and surface are replaced. onPrimary, primaryContainer and
// inversePrimary keep the tones derived from the seed.
TovrinColorScheme makeLightColors() {
  TovrinColorScheme scheme = TovrinColorScheme::fromSeed(style::kCardsSeed);
  scheme.primary = style::kBrandGreen;
  scheme.surfaceTint = scheme.primary;
  scheme.surface = style::kWhite;
  return scheme;
}

}  // namespace

// The reverse path: QColor to linear, to OKLab, then to polar form.
OkLch toOkLch(const QColor& color) {
  const Lab lab = labOf(linearOf(color));
  const double chroma = std::hypot(lab.a, lab.b);
  // atan2 returns degrees in (−180, 180]; adding 360 to negatives gives [0, 360), so −30 becomes
  // 330.
  double hue = std::atan2(lab.b, lab.a) * 180 / std::numbers::pi;
  if (hue < 0) hue += 360;
  // Greys have no meaningful hue, so any chroma under 1e-9 reports hue 0. White, black and all
  // greys then give the same hue.
  return {lab.l, chroma, chroma < 1e-9 ? 0 : hue};
}

// Out-of-gamut results are clamped channel by channel by colorOf, not reduced in chroma; tone()
// avoids this by searching chroma itself.
QColor fromOkLch(const OkLch& color) { return colorOf(linearOf(labOf(color))); }

// For example, mid grey (0.5, 0.5, 0.5) gives Y ≈ 0.214 and L* ≈ 53.4.
double cieLightness(const QColor& color) { return lstarOfY(luminance(linearOf(color))); }

// Keeps only hue and chroma; the lightness of the input is dropped because tone() chooses
// lightness itself.
TonalPalette TonalPalette::of(const QColor& color) {
  const OkLch lch = toOkLch(color);
  return TonalPalette(lch.hue, lch.chroma);
}

// Tone is CIE L*, not OKLab lightness. Tone 40 targets luminance ≈ 0.1125, and lightness is
// searched at the full chroma first.
QColor TonalPalette::tone(double tone) const {
  // The ends return exact constants without searching, so tone(0) is always style::kBlack and
  // tone(100) is always style::kWhite.
  if (tone <= 0) return style::kBlack;
  if (tone >= 100) return style::kWhite;
  const double y = yOfLstar(tone);
  Linear found = atLuminance(y, _hue, _chroma);
  if (!inGamut(found)) {
    // The most colourful in-gamut colour of this hue and tone.
    double low = 0, high = _chroma;
    // Starts from the grey of this tone (chroma 0), which stays the answer if no tried chroma
    // fits. Each of the 32 steps keeps the last candidate found inside the gamut.
    found = atLuminance(y, _hue, 0);
    // Halving [0, _chroma] 32 times narrows it to _chroma / 2^32. Every candidate is re-solved for
    // lightness, so all candidates share the same luminance y.
    for (int step = 0; step < 32; ++step) {
      const double mid = (low + high) / 2;
      const Linear candidate = atLuminance(y, _hue, mid);
      if (inGamut(candidate)) {
        low = mid;
        found = candidate;
      } else {
        high = mid;
      }
    }
  }
  return colorOf(found);
}

// Builds a scheme from one seed. The primary palette keeps the seed's hue and chroma, while the
// other palettes share that hue (tertiary's is shifted) with fixed low chroma; each role then
// takes a fixed tone.
TovrinColorScheme TovrinColorScheme::fromSeed(const QColor& seed) {
  // Material's palette chromas (in its own colour model) scaled to OKLCH: primary at least 48,
  // secondary 16, tertiary 24, neutral 4, neutral variant 8.
  constexpr double unit = 0.0025;
  // The seed's lightness is ignored; only its hue and chroma are used.
  const OkLch key = toOkLch(seed);
  // With unit 0.0025, primary chroma is at least 0.12 in OKLCH terms. A seed of chroma 0.2 keeps
  // 0.2, while a grey seed is raised to 0.12 at hue 0.
  const TonalPalette p(key.hue, std::max(key.chroma, 48 * unit));
  const TonalPalette s(key.hue, 16 * unit);
  // fmod wraps the shifted hue, so a seed hue of 330 gives a tertiary hue of 30.
  const TonalPalette t(std::fmod(key.hue + 60, 360), 24 * unit);
  // Neutral chroma 0.01 and neutral-variant chroma 0.02 tint the surfaces and outlines only
  // slightly toward the seed hue.
  const TonalPalette n(key.hue, 4 * unit);
  const TonalPalette nv(key.hue, 8 * unit);
  // Material's red error palette, whatever the seed.
  static const TonalPalette e = TonalPalette::of(style::kErrorSeed);

  // Tone 40 is used for the main roles, 90 for containers, 10 for text on containers and 100 for
  // text on the main role. Tones 100 and 0 come back as exact white and black.
  TovrinColorScheme c;
  c.primary = p.tone(40);
  c.onPrimary = p.tone(100);
  c.primaryContainer = p.tone(90);
  c.onPrimaryContainer = p.tone(10);
  c.secondary = s.tone(40);
  c.onSecondary = s.tone(100);
  c.secondaryContainer = s.tone(90);
  c.onSecondaryContainer = s.tone(10);
  c.tertiary = t.tone(40);
  c.onTertiary = t.tone(100);
  c.tertiaryContainer = t.tone(90);
  c.onTertiaryContainer = t.tone(10);
  c.error = e.tone(40);
  c.onError = e.tone(100);
  c.errorContainer = e.tone(90);
  c.onErrorContainer = e.tone(10);
  c.surface = n.tone(98);
  c.onSurface = n.tone(10);
  c.surfaceVariant = nv.tone(90);
  c.onSurfaceVariant = nv.tone(30);
  c.surfaceDim = n.tone(87);
  // surfaceBright uses the same tone as surface, so the two are equal.
  c.surfaceBright = n.tone(98);
  c.surfaceContainerLowest = n.tone(100);
  c.surfaceContainerLow = n.tone(96);
  c.surfaceContainer = n.tone(94);
  c.surfaceContainerHigh = n.tone(92);
  c.surfaceContainerHighest = n.tone(90);
  c.outline = nv.tone(50);
  c.outlineVariant = nv.tone(80);
  // shadow and scrim are both tone 0, which tone() returns as style::kBlack without using the
  // neutral palette.
  c.shadow = n.tone(0);
  c.scrim = n.tone(0);
  c.inverseSurface = n.tone(20);
  c.onInverseSurface = n.tone(95);
  c.inversePrimary = p.tone(80);
  c.surfaceTint = c.primary;
  return c;
}

// A function-local static: built on the first call, then the same object is returned. The
// reference stays valid for the rest of the program.
const TovrinColorScheme& TovrinTheme::classicColors() {
  static const TovrinColorScheme scheme = makeClassicColors();
  return scheme;
}

const TovrinColorScheme& TovrinTheme::lightColors() {
  static const TovrinColorScheme scheme = makeLightColors();
  return scheme;
}

// Any value other than cards, not only classic, gets the classic scheme.
const TovrinColorScheme& TovrinTheme::colorsFor(LocalMediaLayout layout) {
  return layout == LocalMediaLayout::cards ? lightColors() : classicColors();
}

ThemeStyle TovrinTheme::classic() {
  // Built once: the root applies the theme on every change of the appearance settings.
  static const ThemeStyle theme = buildStyle(classicColors(), kClassicSheet,
                                          {.background = style::kClassicPage,
                                           .placeholder = style::kSlate400,
                                           .fieldFill = style::kClassicField,
                                           .brand = style::kBrandBlue,
                                           .onBrand = style::kWhite,
                                           .focusRing = style::kClassicFocusRing,
                                           .floatingSnackBar = true});
  return theme;
}

// The static is initialised on the first call only. colors is the static light scheme, so its
// placeholder, brand and onBrand values never change between calls anyway.
ThemeStyle TovrinTheme::light() {
  const TovrinColorScheme& colors = lightColors();
  static const ThemeStyle theme = buildStyle(colors, kCardsSheet,
                                          {.background = style::kCardsPage,
                                           .placeholder = colors.onSurfaceVariant,
                                           .fieldFill = style::kWhite,
                                           .brand = colors.primary,
                                           .onBrand = colors.onPrimary,
                                           .focusRing = style::kCardsFocusRing,
                                           .floatingSnackBar = false});
  return theme;
}

// Both branches return a copy of a ThemeStyle built once.
ThemeStyle TovrinTheme::forLayout(LocalMediaLayout layout) {
  switch (layout) {
    case LocalMediaLayout::classic:
      return classic();
    case LocalMediaLayout::cards:
      return light();
  }
  // Reached only for a value matching no case, for example one cast from an integer; it falls back
  // to the classic theme.
  return classic();
}

// Only calls loadIconFont with the assets directory and discards its result.
void loadThemeFonts(const QString& assetsDir) { (void)loadIconFont(assetsDir); }
