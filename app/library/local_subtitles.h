#pragma once

// Subtitle files to cues: decoding their bytes and parsing SRT, VTT, ASS, SSA and LRC. A file is
// accepted or refused whole.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include "library/local_media.h"

// White space as the subtitle rules count it: space, tab, line breaks, form feed, vertical tab,
// U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF. Qt's
// QChar::isSpace misses U+FEFF and counts U+0085; QRegularExpression's \s is ASCII only.
bool isLocalSpace(char16_t c);

// Removes leading and trailing white space of that class and U+0085 (QString::trimmed() would
// keep U+FEFF). Every trim of cue text goes through here: parsing, cue editing and export.
QStringView localTrimmed(QStringView text);
inline QString localTrimmedString(QStringView text) { return localTrimmed(text).toString(); }

// A subtitle file's bytes as text: UTF-16 after a byte-order mark (FF FE little-endian, FE FF
// big-endian), otherwise strict UTF-8. FormatException for an odd UTF-16 length or bytes that
// are no UTF-8.
QString decodeLocalSubtitles(QByteArrayView bytes);

// The cues of one subtitle file's decoded text, sorted by start time (cues with equal starts keep
// their file order). `extension` picks the format: "srt", "vtt", "ass", "ssa" or "lrc", in any
// case, with or without one leading dot. Never empty; throws FormatException with the user's
// text on the first problem.
QList<LocalSubtitle> parseLocalSubtitles(const QString& text, const QString& extension);
