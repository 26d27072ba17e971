#pragma once

// Icons for QIcon-taking places (push buttons, line edit actions) drawn from one glyph of the
// icon font, so a button can carry an icon beside a label in the text font.

#include <QColor>
#include <QIcon>

class QWidget;

// Drawn in the button-text colour that `colorSource` has at paint time (its style sheet sets it),
// so the icon follows the theme and the disabled state. Null `colorSource`: the palette's.
QIcon glyphIcon(char32_t codepoint, const QWidget* colorSource);
// Always in `color` (disabled: at 38 %).
QIcon glyphIcon(char32_t codepoint, const QColor& color);
