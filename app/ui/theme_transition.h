#pragma once

// A theme change shown as the old look fading into the new one, instead of a sudden switch.

class QPixmap;
class QWidget;

// How long the old look takes to fade into the new one.
inline constexpr int kThemeChangeMs = 200;

// Lays `before` (the root as it looked, grabbed before the change) over `root` and fades it out
// over `ms`; the cover takes no input and removes itself at the end. Nothing when `before` is null.
void fadeFromPicture(QWidget* root, const QPixmap& before, int ms);
