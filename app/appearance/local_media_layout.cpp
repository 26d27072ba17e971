/*
 * Converts layouts to and from their stored names, and gives each layout its display label.
 */
#include "appearance/local_media_layout.h"

QString localMediaLayoutName(LocalMediaLayout layout) {
  switch (layout) {
    case LocalMediaLayout::classic:
      return QStringLiteral("classic");
    case LocalMediaLayout::cards:
      return QStringLiteral("cards");
  }
  // Reached only for a value outside the enum, which then falls back to the classic name.
  return QStringLiteral("classic");
}

std::optional<LocalMediaLayout> localMediaLayoutFromName(QStringView name) {
  // The match is exact and case-sensitive, so "Cards" gives none.
  for (LocalMediaLayout layout : localMediaLayouts) {
    if (name == localMediaLayoutName(layout)) return layout;
  }
  return std::nullopt;
}

QString localMediaLayoutLabel(LocalMediaLayout layout) {
  switch (layout) {
    case LocalMediaLayout::classic:
      return QStringLiteral("经典布局（旧版）");
    case LocalMediaLayout::cards:
      return QStringLiteral("卡片布局（新版）");
  }
  return QString();
}
