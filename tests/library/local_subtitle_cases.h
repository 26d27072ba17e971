#pragma once

// Cues as one readable line each, so a table of fixtures can state what it expects compactly:
// "1000-2500 Hello | 你好" (text, then the translation after " | " when there is one; line breaks
// inside a text as "⏎"), or "! <message>" when the parse is refused.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "support/qt_printers.h"

#include "base/errors.h"
#include "library/local_subtitles.h"
#include "library/local_media.h"

inline QString describeCue(const LocalSubtitle& cue) {
  QString line = QStringLiteral("%1-%2 %3").arg(cue.startMs()).arg(cue.endMs()).arg(cue.text());
  if (!cue.translation().isEmpty()) line += QStringLiteral(" | ") + cue.translation();
  return line.replace(u'\n', u'⏎');
}

inline QStringList describeCues(const QList<LocalSubtitle>& cues) {
  QStringList lines;
  for (const LocalSubtitle& cue : cues) lines.append(describeCue(cue));
  return lines;
}

inline QStringList describeParse(const QString& text, const QString& extension) {
  try {
    return describeCues(parseLocalSubtitles(text, extension));
  } catch (const FormatException& error) {
    return {QStringLiteral("! ") + error.message()};
  }
}

struct SubtitleCase {
  const char* name;
  QString text;
  QStringList expected;
};

inline void PrintTo(const SubtitleCase& fixture, std::ostream* os) { *os << fixture.name; }

// Runs every case of a table and names the failing ones.
inline void expectParses(const QList<SubtitleCase>& cases, const QString& extension) {
  for (const SubtitleCase& fixture : cases) {
    SCOPED_TRACE(fixture.name);
    EXPECT_EQ(describeParse(fixture.text, extension), fixture.expected);
  }
}
