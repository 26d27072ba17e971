#pragma once

// Small pieces the review plan and AI screens share.

#include <QString>

class AppBar;
class QLabel;
class ScrollColumn;
class QPlainTextEdit;
class QVBoxLayout;
class QWidget;

// The frame of a pushed page that loads first: the bar with its back arrow, a centred spinner to
// show until the load has finished, and the scrolling column, at most `maxWidth` wide, that
// replaces it.
struct LoadingPage {
  AppBar* bar;
  QWidget* loading;
  ScrollColumn* body;
};
LoadingPage buildLoadingPage(QWidget* page, const QString& title, int maxWidth);

// A multi-line field under its label, showing between `minLines` and `maxLines` lines; Tab moves
// the focus on instead of typing a tab.
QPlainTextEdit* addTextArea(QVBoxLayout* column, QWidget* host, const QString& label,
                            const QString& name, int minLines, int maxLines);

// A label for text from outside (answers, subtitles): plain text, wrapping, selectable.
QLabel* selectableText(const QString& text, const char* textStyle, QWidget* parent);

