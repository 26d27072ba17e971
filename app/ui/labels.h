#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// A plain-text label in one of the theme's text styles ("titleLarge", "bodyMedium", …; null: the
// sheet's own label style) and optionally a tone ("muted", "primary", "error"). Set before the
// label is shown, so the style sheet's property selectors match when it is polished.
QLabel* styledLabel(const QString& text, const char* textStyle, QWidget* parent = nullptr,
                    const char* tone = nullptr);
// The same label, wrapping its text.
QLabel* wrappedLabel(const QString& text, const char* textStyle, QWidget* parent = nullptr,
                     const char* tone = nullptr);

// A tool tip that shows `text` as it is: Qt renders a tip as rich text when it looks like markup,
// so a name from outside ("<b>", "<img src=…>") would be interpreted.
QString plainToolTip(const QString& text);

// Outside text (a notebook name, a course title) as a button's text: Qt takes "&" as the marker
// of a keyboard shortcut, so "R&D" would show as an underlined "RD" and grab Alt+D.
QString literalButtonText(const QString& text);

// A push button in one of the theme's variants: "text", "outlined", "tonal" (empty: filled).
QPushButton* themedButton(const QString& label, const char* variant, QWidget* parent = nullptr);

// Re-applies the style sheet after a selector property changed on a polished widget.
void repolish(QWidget* widget);
