#pragma once

// What the study screen's source files share: the dark look's colours and style sheets, and the
// side rail's width. Private to the study screens.

#include <QColor>
#include <QString>

#include "ui/style.h"

namespace study_page_detail {

constexpr int kRailWidth = 54;

inline const QColor kFaintWhite = style::withAlpha(style::kWhite, style::study::kFaintWhiteAlpha);
inline const QColor kDimWhite = style::withAlpha(style::kWhite, style::study::kDimWhiteAlpha);

// A drop-down of the dark view inside `scope`, on `fill`.
QString darkComboSheet(const QString& scope, const QColor& fill);
// The keyboard's ring on the dark parts inside `scope` (empty: every widget the sheet reaches):
// white, in the border of buttons, drop-downs and sliders, taking no room of its own. A part with
// a sheet of its own (the timing panel, the dialogs) names it again: the nearest sheet wins.
QString darkFocusSheet(const QString& scope);
// Filled buttons on the dark parts inside `scope` (empty: every widget the sheet reaches): the
// classic palette's primary, whose white label stands out 4.5 : 1 (the brand blue of the light
// pages does not on the dark).
QString darkButtonSheet(const QString& scope);
// Dense, dark pop-up menus (the tools and the layout menu) inside `scope`.
QString darkMenuSheet(const QString& scope);

}  // namespace study_page_detail
