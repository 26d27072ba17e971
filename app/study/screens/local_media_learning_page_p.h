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
// Dense, dark pop-up menus (the tools and the layout menu) inside `scope`.
QString darkMenuSheet(const QString& scope);

}  // namespace study_page_detail
