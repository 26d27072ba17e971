// An item's cues as SRT text: offset, kinds, skipping, numbering and timestamps.
#include "library/local_subtitle_export.h"

#include <gtest/gtest.h>

#include "support/qt_printers.h"

namespace {

// Builds a minimal item with an id, title, path, cues and offset, so each export case varies only
// the cues and the offset.
LocalMediaItem item(QList<LocalSubtitle> cues, qint64 offset = 0, const QString& title = QStringLiteral("Lesson")) {
  LocalMediaItem::Fields fields;
  fields.id = QStringLiteral("abc");
  fields.title = title;
  fields.path = QStringLiteral("/store/files/abc.mp4");
  fields.subtitles = std::move(cues);
  fields.subtitleOffsetMs = offset;
  return LocalMediaItem(fields);
}

}  // namespace

TEST(LocalSubtitleExportTest, WritesSrtBlocks) {
  using Kind = LocalSubtitleExportKind;
  struct Case {
    const char* name;
    LocalMediaItem item;
    bool applyOffset;
    Kind kind;
    QString content;
    int count;
    int skipped;
  };
  // With offset −1500, cue A (0-1000) ends at −500 and is skipped, while B (1000-3000) spans −500
  // to 1500 and starts at 0.
  const QList<LocalSubtitle> early = {LocalSubtitle(0, 1000, QStringLiteral("A")), LocalSubtitle(1000, 3000, QStringLiteral("B"))};
  // The positive-offset case shifts a cue at 1000 by 3723004 − 1000, which lands on 3723004 ms, or
  // 1 h 2 min 3 s 4 ms. In the last case only the start, 2147483647010, is held at 2147483647000
  // ms (596523:14:07); the end, 2147483648010, prints unchanged.
  const QList<Case> cases = {
      {"offset -1500: a cue ending before 0 is skipped, a start below 0 becomes 0", item(early, -1500), true, Kind::original,
       QStringLiteral("1\n00:00:00,000 --> 00:00:01,500\nB\n\n"), 1, 1},
      {"offset not applied", item(early, -1500), false, Kind::original,
       QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\nA\n\n2\n00:00:01,000 --> 00:00:03,000\nB\n\n"), 2, 0},
      {"positive offset", item({LocalSubtitle(1000, 2000, QStringLiteral("A"))}, 3723004 - 1000), true, Kind::original,
       QStringLiteral("1\n01:02:03,004 --> 01:02:04,004\nA\n\n"), 1, 0},
      {"translation kind without translations", item(early), true, Kind::translation, QString(), 0, 2},
      {"bilingual: text first, a missing translation leaves the text alone",
       item({LocalSubtitle(0, 1000, QStringLiteral("Hello"), QStringLiteral("你好")), LocalSubtitle(1000, 2000, QStringLiteral("Bye"))}),
       true, Kind::bilingual, QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\nHello\n你好\n\n2\n00:00:01,000 --> 00:00:02,000\nBye\n\n"),
       2, 0},
      {"bilingual with a blank text", item({LocalSubtitle(0, 1000, QStringLiteral(" \t"), QStringLiteral("你好"))}), true,
       Kind::bilingual, QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\n你好\n\n"), 1, 0},
      {"white-space text skipped, numbering without gaps, text trimmed",
       item({LocalSubtitle(0, 1000, QStringLiteral(" first ")), LocalSubtitle(1000, 2000, QStringLiteral("\u3000 \n")),
             LocalSubtitle(2000, 3000, QStringLiteral("third"))}),
       true, Kind::original,
       QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\nfirst\n\n2\n00:00:02,000 --> 00:00:03,000\nthird\n\n"), 2, 1},
      {"Windows and old Mac line ends become \\n",
       item({LocalSubtitle(0, 1000, QStringLiteral("a\r\nb\rc"), QStringLiteral("甲\r\n乙"))}), true, Kind::translation,
       QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\n甲\n乙\n\n"), 1, 0},
      {"100 hours", item({LocalSubtitle(360000000, 360000001, QStringLiteral("late"))}), true, Kind::original,
       QStringLiteral("1\n100:00:00,000 --> 100:00:00,001\nlate\n\n"), 1, 0},
      {"a start past the limit is held at it", item({LocalSubtitle(0, 1000, QStringLiteral("x"))}, 2147483647000 + 10), true,
       Kind::original, QStringLiteral("1\n596523:14:07,000 --> 596523:14:08,010\nx\n\n"), 1, 0},
  };
  for (const Case& fixture : cases) {
    SCOPED_TRACE(fixture.name);
    // content, count and skipped are checked together: count is the number of blocks written, and
    // skipped is the number of cues left out because they are blank, lack the chosen kind or end
    // before 0.
    const LocalSubtitleExport exported = exportLocalSubtitles(fixture.item, fixture.applyOffset, fixture.kind);
    EXPECT_EQ(exported.content, fixture.content);
    EXPECT_EQ(exported.count, fixture.count);
    EXPECT_EQ(exported.skipped, fixture.skipped);
  }
}

TEST(LocalSubtitleExportTest, Timestamps) {
  // Hours take at least two digits and grow past 99 without wrapping; milliseconds take three, so
  // 3723004 prints as 01:02:03,004.
  const QList<std::pair<qint64, QString>> cases = {
      {0, QStringLiteral("00:00:00,000")},          {59999, QStringLiteral("00:00:59,999")},
      {3723004, QStringLiteral("01:02:03,004")},    {359999999, QStringLiteral("99:59:59,999")},
      {360000000, QStringLiteral("100:00:00,000")},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(subtitleTimestamp(ms), text) << ms;
}

TEST(LocalSubtitleExportTest, SuggestedFileNames) {
  using Kind = LocalSubtitleExportKind;
  EXPECT_EQ(localSubtitleExportFileName(QStringLiteral("a/b"), Kind::translation), QStringLiteral("a_b.translation.adjusted.srt"));
  EXPECT_EQ(localSubtitleExportFileName(QStringLiteral("Q: why?"), Kind::original), QStringLiteral("Q_ why_.original.adjusted.srt"));
  EXPECT_EQ(localSubtitleExportFileName(QStringLiteral("\\*\"<>|\t\x1f"), Kind::bilingual),
            QStringLiteral("________.bilingual.adjusted.srt"));
  EXPECT_EQ(localSubtitleExportFileName(QStringLiteral("第 1 课 Lesson"), Kind::bilingual),
            QStringLiteral("第 1 课 Lesson.bilingual.adjusted.srt"));
}
