#pragma once

// Writing an item's cues, as corrected on the study screen, as SRT text. The imported subtitle
// files are never touched.

#include <QString>

#include "library/local_media.h"

// What each written cue carries.
enum class LocalSubtitleExportKind { original, translation, bilingual };

// "original", "translation", "bilingual": part of the suggested file name.
QString localSubtitleExportKindName(LocalSubtitleExportKind kind);

struct LocalSubtitleExport {
  QString content;  // the SRT text; empty when no cue was written
  int count = 0;    // cues written
  int skipped = 0;  // cues without text of the kind, or not ending after their start
};

// With `applyOffset`, the item's subtitle offset moves every cue (starts below 0 become 0). Cues
// are numbered without gaps; every block ends with an empty line; line ends are "\n".
LocalSubtitleExport exportLocalSubtitles(const LocalMediaItem& item, bool applyOffset, LocalSubtitleExportKind kind);

// HH:MM:SS,mmm for a non-negative number of milliseconds; 100 hours and more give more digits.
QString subtitleTimestamp(qint64 ms);

// The title with the characters file systems refuse (\ / : * ? " < > | and U+0000..U+001F)
// replaced by "_", then "." + the kind's name + ".adjusted.srt".
QString localSubtitleExportFileName(const QString& title, LocalSubtitleExportKind kind);
