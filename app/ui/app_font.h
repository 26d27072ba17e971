#pragma once

// The application's font. Han glyphs must all come from one Simplified Chinese face: a family
// that is not installed is never handed to font matching (fontconfig would substitute any face
// for it, and the Han glyphs would then come from whichever regional face its fallback prefers).

#include <QStringList>

// Of `families`, those installed here, in order; all of them when none is.
QStringList installedFontFamilies(const QStringList& families);

// Makes the theme's families (and its base size) the process-wide default, so windows outside a
// themed root (menus, tool tips, Qt's own dialogs) draw Chinese in the same face as the pages,
// and asks fontconfig to match fallbacks for Simplified Chinese unless the user chose a language
// for it (FC_LANG). Call at start-up, before the first text is laid out.
void useThemeFont();
