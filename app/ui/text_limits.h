#pragma once

// Maximum lengths that stop the user from typing past them but never cut text set by code.
// Lengths count UTF-16 units (an emoji outside the BMP counts 2), and a surrogate pair is never
// split. QLineEdit::setMaxLength would silently cut a longer text given by setText, and
// QPlainTextEdit has no limit at all.

#include <QString>

class QLineEdit;
class QPlainTextEdit;

// Typing, pasting and dropping insert only as much as fits under `maxUtf16Units`; setText keeps
// a longer text whole (the user can shorten it, not lengthen it). Calling again changes the limit.
// Works through the line edit's validator: one set before keeps being consulted first; setting
// another validator afterwards removes the limit.
void limitTyping(QLineEdit* edit, int maxUtf16Units);

// The same for a multi-line field: typed keys, input method commits, paste (shortcut and context
// menu) and drops; setPlainText keeps a longer text whole. A line break counts one unit.
void limitTyping(QPlainTextEdit* edit, int maxUtf16Units);

// The first `maxUtf16Units` units of `text`, one less where the cut would split a surrogate pair.
QString truncateUtf16(const QString& text, int maxUtf16Units);
