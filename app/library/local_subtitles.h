#pragma once

// Subtitle files to cues: decoding their bytes and parsing SRT, VTT, ASS, SSA and LRC. A file is
// accepted or refused whole.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include "library/local_media.h"

// White space as the subtitle rules count it: Unicode white space without U+0085, and U+FEFF
// (QRegularExpression's \s is ASCII only). Cue text is trimmed by trimUnicodeWhiteSpaceAndBom
// (base/white_space.h): this class and U+0085.
bool isLocalSpace(char16_t c);

// A subtitle file's bytes as text: UTF-16 after a byte-order mark (FF FE little-endian, FE FF
// big-endian), otherwise strict UTF-8. FormatException for an odd UTF-16 length or bytes that
// are no UTF-8.
QString decodeLocalSubtitles(QByteArrayView bytes);

// The cues of one subtitle file's decoded text, sorted by start time (cues with equal starts keep
// their file order). `extension` picks the format: "srt", "vtt", "ass", "ssa" or "lrc", in any
// case, with or without one leading dot. Never empty; throws FormatException with the user's
// text on the first problem.
QList<LocalSubtitle> parseLocalSubtitles(const QString& text, const QString& extension);
