#pragma once

// Small pieces the review plan and AI screens share.

#include <QString>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class QWidget;

// A multi-line field under its label, showing between `minLines` and `maxLines` lines; Tab moves
// the focus on instead of typing a tab.
QPlainTextEdit* addTextArea(QVBoxLayout* column, QWidget* host, const QString& label,
                            const QString& name, int minLines, int maxLines);

// A label for text from outside (answers, subtitles): plain text, wrapping, selectable.
QLabel* selectableText(const QString& text, const char* textStyle, QWidget* parent);

// Glyphs these screens use beyond the UI kit's.
inline constexpr char32_t kSaveGlyph = 0xE161;  // save
inline constexpr char32_t kSendGlyph = 0xE163;  // send
