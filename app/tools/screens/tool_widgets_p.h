#pragma once

// Small pieces the learning-tool screens share: the text form of service values, the
// inline error line and the pull-down refresh.

#include <QString>

#include <functional>

#include "base/json.h"

class QAbstractScrollArea;
class QLabel;
class QToolButton;
class QWidget;

namespace tools {

// The value's text form, or `fallback` when it is missing or null.
QString jsonTextOr(const JsonValue& value, const QString& fallback);

// The one inline error line of the dictionary and notebook screens, hidden while empty.
QLabel* inlineErrorLabel(QWidget* parent, const QString& name);
void showInlineError(QLabel* label, const QString& text);

// An icon-only tool button with a tooltip.
QToolButton* iconButton(char32_t glyph, const QString& tip, QWidget* parent);

// Pulling the list down past its top: the mouse wheel turned up further while the list is at its
// top, or F5 on the page. `refresh` runs once per pull.
void installPullToRefresh(QAbstractScrollArea* area, QWidget* page, std::function<void()> refresh);

}  // namespace tools
