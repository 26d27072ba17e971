#pragma once

// For widgets that paint themselves: the layout they are drawn in and its colour roles.

#include "appearance/local_media_layout.h"

#include <QColor>

class QWidget;
struct TovrinColorScheme;

// The layout of the appearance settings above `widget`. Without settings above it a widget is
// drawn as for the cards layout, like the screens that are shown outside the root.
LocalMediaLayout layoutOf(const QWidget* widget);
// True only under appearance settings whose layout is classic.
bool isClassic(const QWidget* widget);
const TovrinColorScheme& schemeOf(const QWidget* widget);
// The colour of the keyboard focus ring in that layout, for rings that widgets paint.
QColor focusRingOf(const QWidget* widget);
