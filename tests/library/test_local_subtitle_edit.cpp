// Merging, splitting and deleting cues, with every index-keyed record following its sentence.
#include "library/local_subtitle_edit.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "library/local_subtitle_cases.h"
#include "support/qt_printers.h"

namespace {

// Every field an edit may touch, one line each; map entries sorted by index.
template <class V, class F>
QString entries(const OrderedMap<int, V>& map, F text) {
  // Keys may not come back ascending (the fixture builds reviewProgress as 3 then 2, and notes as
  // 2, 3, 1), so they are sorted first; expected strings such as "reviewProgress 2=2,3=1" then do
  // not depend on insertion order.
  QList<int> keys = map.keys();
  std::sort(keys.begin(), keys.end());
  QStringList parts;
  // Each entry prints as key=text, with the text made by the caller's function: reviewAt {0:10,
  // 2:20} becomes "0=10,2=20", and an empty note prints as "1=".
  for (int key : keys) parts.append(QStringLiteral("%1=%2").arg(key).arg(text(*map.find(key))));
  return parts.join(u',');
}

QString members(const IndexSet& set) {
  QStringList parts;
  // No sort here: values follow the set's own iteration order, which is the order expected strings
  // such as "mastered 0,2,3" are written in.
  for (int value : set) parts.append(QString::number(value));
  return parts.join(u',');
}

QStringList describe(const std::optional<LocalMediaItem>& edited) {
  // A rejected edit returns nullopt; the single row "none" lets those cases use the same list
  // comparison as accepted edits.
  if (!edited) return {QStringLiteral("none")};
  const LocalMediaItem& item = *edited;
  const auto number = [](qint64 value) { return QString::number(value); };
  // Shows line breaks as ⏎, so a merged note ("note two" and "note three" joined by a newline)
  // stays on one row.
  const auto same = [](const QString& value) { return QString(value).replace(u'\n', u'⏎'); };
  // Row order matches the expected lists in the cases below; a missing selection prints as -1.
  return {
      describeCues(item.subtitles()).join(QStringLiteral(" / ")),
      QStringLiteral("selected %1 at %2").arg(item.selectedSubtitle().value_or(-1)).arg(item.positionMs()),
      QStringLiteral("mastered ") + members(item.mastered()),
      QStringLiteral("ignored ") + members(item.ignored()),
      QStringLiteral("wrong ") + members(item.wrong()),
      QStringLiteral("reviewAt ") + entries(item.reviewAt(), number),
      QStringLiteral("reviewStartedAt ") + entries(item.reviewStartedAt(), number),
      QStringLiteral("reviewProgress ") + entries(item.reviewProgress(), number),
      QStringLiteral("notes ") + entries(item.notes(), same),
      QStringLiteral("history ") + entries(item.history(), [](const LocalSentenceHistory& h) { return QString::number(h.attempts()); }),
      QStringLiteral("screenshots ") + entries(item.screenshots(), same),
  };
}

// Five cues with study state around sentence 2, and an offset of 500 ms.
LocalMediaItem fixture() {
  LocalMediaItem::Fields fields;
  fields.id = QStringLiteral("0123abcd");
  fields.title = QStringLiteral("Lesson");
  fields.path = QStringLiteral("/store/files/0123abcd.mp4");
  // Cue 2 has a text and a translation, each with commas, which gives split a natural break in
  // both; cue 3 has no translation, so a merge at 2 keeps only cue 2's translation.
  fields.subtitles = {
      LocalSubtitle(0, 1000, QStringLiteral("Zero"), QStringLiteral("零")),
      LocalSubtitle(1000, 2000, QStringLiteral("One")),
      LocalSubtitle(2000, 4000, QStringLiteral("Hello world, how are you"), QStringLiteral("你好，世界，你好吗")),
      LocalSubtitle(4000, 5000, QStringLiteral("Three")),
      LocalSubtitle(5000, 6000, QStringLiteral("Four")),
  };
  // Index 2 appears in several records and indices 3 and 4 come after it, so each edit at 2 both
  // drops or keeps state at 2 and moves the later keys.
  fields.mastered = {0, 2, 3};
  fields.ignored = {4};
  fields.wrong = {2};
  fields.reviewAt = {{0, 10}, {2, 20}, {3, 30}};
  fields.reviewStartedAt = {{2, 5}, {4, 6}};
  fields.reviewProgress = {{3, 1}, {2, 2}};
  // Note 1 is empty and is still listed as "1=" after every edit, so an empty note is kept rather
  // than removed.
  fields.notes = {{2, QStringLiteral("note two")}, {3, QStringLiteral("note three")}, {1, QString()}};
  // describe prints attempts(), which the expectations show as 2 and 4 here; these match the first
  // constructor argument.
  fields.history = {{2, LocalSentenceHistory(2, 1, 1, 100)}, {4, LocalSentenceHistory(4, 4, 0, 200)}};
  fields.screenshots = {{2, QStringLiteral("s2.jpg")}, {3, QStringLiteral("s3.jpg")}};
  // Keyed by day, not by cue index; the test checks that an edit leaves it equal.
  fields.studyMsByDay = {{QStringLiteral("2024-03-15"), 1000}};
  // Each position in the results is the selected cue's start plus this offset: after a merge at 2
  // the merged cue starts at 2000, which gives 2500.
  fields.subtitleOffsetMs = 500;
  fields.selectedSubtitle = 4;
  return LocalMediaItem(fields);
}

LocalMediaItem withCues(QList<LocalSubtitle> cues, qint64 offset = 0) {
  // Only the cues and the offset are replaced, and the fixture's study state stays; the split
  // tests compare just the cues.
  return fixture().copyWith({.subtitles = std::move(cues), .subtitleOffsetMs = offset});
}

}  // namespace

TEST(LocalSubtitleEditTest, RenumbersEveryIndexKeyedRecord) {
  struct Case {
    int index;
    const char* action;
    QStringList expected;
  };
  // Traced from the expectations. A merge at 2 joins cues 2 and 3 (end 5000, texts joined by a
  // space). It drops their mastered, wrong, review, history and screenshot entries, joins their
  // notes with a newline, and moves keys above 3 down by one. A split keeps the note on the first
  // half and moves later keys up. A delete drops index 2 and moves later keys down. The selection
  // goes to the edited index, or to 3 when the last cue, 4, is deleted. Rejected: merging the last
  // cue, out-of-range indices, unknown actions and "Merge".
  const QList<Case> cases = {
      {2, "merge",
       {QStringLiteral("0-1000 Zero | 零 / 1000-2000 One / 2000-5000 Hello world, how are you Three | 你好，世界，你好吗 / "
                       "5000-6000 Four"),
        QStringLiteral("selected 2 at 2500"), QStringLiteral("mastered 0"), QStringLiteral("ignored 3"),
        QStringLiteral("wrong "), QStringLiteral("reviewAt 0=10"), QStringLiteral("reviewStartedAt 3=6"),
        QStringLiteral("reviewProgress "), QStringLiteral("notes 1=,2=note two⏎note three"), QStringLiteral("history 3=4"),
        QStringLiteral("screenshots ")}},
      {2, "split",
       {QStringLiteral("0-1000 Zero | 零 / 1000-2000 One / 2000-3000 Hello world, | 你好，世界， / 3000-4000 how are you | "
                       "你好吗 / 4000-5000 Three / 5000-6000 Four"),
        QStringLiteral("selected 2 at 2500"), QStringLiteral("mastered 0,4"), QStringLiteral("ignored 5"),
        QStringLiteral("wrong "), QStringLiteral("reviewAt 0=10,4=30"), QStringLiteral("reviewStartedAt 5=6"),
        QStringLiteral("reviewProgress 4=1"), QStringLiteral("notes 1=,2=note two,4=note three"),
        QStringLiteral("history 5=4"), QStringLiteral("screenshots 4=s3.jpg")}},
      {2, "delete",
       {QStringLiteral("0-1000 Zero | 零 / 1000-2000 One / 4000-5000 Three / 5000-6000 Four"),
        QStringLiteral("selected 2 at 4500"), QStringLiteral("mastered 0,2"), QStringLiteral("ignored 3"),
        QStringLiteral("wrong "), QStringLiteral("reviewAt 0=10,2=30"), QStringLiteral("reviewStartedAt 3=6"),
        QStringLiteral("reviewProgress 2=1"), QStringLiteral("notes 1=,2=note three"), QStringLiteral("history 3=4"),
        QStringLiteral("screenshots 2=s3.jpg")}},
      {4, "delete",
       {QStringLiteral("0-1000 Zero | 零 / 1000-2000 One / 2000-4000 Hello world, how are you | 你好，世界，你好吗 / "
                       "4000-5000 Three"),
        QStringLiteral("selected 3 at 4500"), QStringLiteral("mastered 0,2,3"), QStringLiteral("ignored "),
        QStringLiteral("wrong 2"), QStringLiteral("reviewAt 0=10,2=20,3=30"), QStringLiteral("reviewStartedAt 2=5"),
        QStringLiteral("reviewProgress 2=2,3=1"), QStringLiteral("notes 1=,2=note two,3=note three"),
        QStringLiteral("history 2=2"), QStringLiteral("screenshots 2=s2.jpg,3=s3.jpg")}},
      {4, "merge", {QStringLiteral("none")}},
      {-1, "delete", {QStringLiteral("none")}},
      {5, "split", {QStringLiteral("none")}},
      {2, "remove", {QStringLiteral("none")}},
      {2, "Merge", {QStringLiteral("none")}},
  };
  const LocalMediaItem item = fixture();
  for (const Case& fixture : cases) {
    // The trace labels each failure with its action and index, because one test runs every case.
    SCOPED_TRACE(std::string(fixture.action) + " " + std::to_string(fixture.index));
    EXPECT_EQ(describe(editLocalSubtitle(item, fixture.index, QString::fromLatin1(fixture.action))), fixture.expected);
  }
  // The item given is never changed, and what an edit leaves alone stays.
  const LocalMediaItem merged = *editLocalSubtitle(item, 2, u"merge");
  // The source item is compared with a newly built fixture, so any change the editor made to it in
  // place would show.
  EXPECT_EQ(item, ::fixture());
  // studyMsByDay and id are not keyed by cue index and must come through a merge unchanged.
  EXPECT_EQ(merged.studyMsByDay(), item.studyMsByDay());
  EXPECT_EQ(merged.id(), item.id());
}

TEST(LocalSubtitleEditTest, SplitsAtANaturalBreak) {
  struct Case {
    const char* name;
    LocalSubtitle cue;
    QStringList expected;  // the cues after splitting the only one, or "none"
  };
  // A cut's time is the UTF-16 length before the cut divided by the whole length, times the
  // duration, with halves rounded away from zero. For "a bc" over 0-10 the cut comes after "a": 10
  // × 1/4 = 2.5, which gives 3. For "😀😀 ab" it is 7 of 10 units, which gives 700.
  const QList<Case> cases = {
      {"no break near the middle: the middle code point; an unsplittable translation stays first",
       LocalSubtitle(1000, 2000, QStringLiteral("One"), QStringLiteral("一")),
       {QStringLiteral("1000-1333 O | 一"), QStringLiteral("1333-2000 ne")}},
      {"emoji before the cut: code points choose the cut, UTF-16 lengths the time",
       LocalSubtitle(0, 1000, QStringLiteral("😀😀 ab cd")), {QStringLiteral("0-700 😀😀 ab"), QStringLiteral("700-1000 cd")}},
      {"an emoji at the middle is never cut in half", LocalSubtitle(0, 1000, QStringLiteral("a😀😀b")),
       {QStringLiteral("0-500 a😀"), QStringLiteral("500-1000 😀b")}},
      {"full-width punctuation breaks", LocalSubtitle(0, 900, QStringLiteral("你好。再见")),
       {QStringLiteral("0-540 你好。"), QStringLiteral("540-900 再见")}},
      {"halves round away from zero", LocalSubtitle(0, 10, QStringLiteral("a bc")),
       {QStringLiteral("0-3 a"), QStringLiteral("3-10 bc")}},
      {"the cut stays inside the cue", LocalSubtitle(0, 2, QStringLiteral("a bcdefghijklmnopq")),
       {QStringLiteral("0-1 a bcdefgh"), QStringLiteral("1-2 ijklmnopq")}},
      {"a 1 ms cue", LocalSubtitle(0, 1, QStringLiteral("Hello world")), {QStringLiteral("none")}},
      {"one character", LocalSubtitle(0, 1000, QStringLiteral(" x ")), {QStringLiteral("none")}},
      {"a part that trims to nothing", LocalSubtitle(0, 1000, QStringLiteral("a  ")), {QStringLiteral("none")}},
  };
  for (const Case& fixture : cases) {
    SCOPED_TRACE(fixture.name);
    // Each case is the item's only cue, at index 0 with offset 0, so the cut times come straight
    // from the cue's own range.
    const std::optional<LocalMediaItem> edited = editLocalSubtitle(withCues({fixture.cue}), 0, u"split");
    EXPECT_EQ(edited ? describeCues(edited->subtitles()) : QStringList{QStringLiteral("none")}, fixture.expected);
  }
}

TEST(LocalSubtitleEditTest, MergesDeletesAndPositions) {
  // The earlier cue ends later: its end is kept; both translations join with a space.
  const LocalMediaItem overlapping = withCues({LocalSubtitle(1000, 5000, QStringLiteral("Hello"), QStringLiteral("你好")),
                                               LocalSubtitle(2000, 3500, QStringLiteral("world"), QStringLiteral("世界"))});
  // The merged end is the larger of 5000 and 3500, not the second cue's end; the translations join
  // with a space, as the texts do.
  EXPECT_EQ(describeCues(editLocalSubtitle(overlapping, 0, u"merge")->subtitles()),
            QStringList{QStringLiteral("1000-5000 Hello world | 你好 世界")});

  // Deleting the only cue is rejected rather than leaving an item with no cues.
  EXPECT_EQ(editLocalSubtitle(withCues({LocalSubtitle(0, 1000, QStringLiteral("only"))}), 0, u"delete"), std::nullopt);

  // A negative offset that moves the selected cue before 0 gives position 0.
  const LocalMediaItem early = withCues({LocalSubtitle(0, 1000, QStringLiteral("a")), LocalSubtitle(1000, 2000, QStringLiteral("b"))},
                                        -1500);
  // After the delete, cue "b" at 1000 ms becomes index 0 and is selected; 1000 − 1500 = −500,
  // which is held at 0.
  const LocalMediaItem deleted = *editLocalSubtitle(early, 0, u"delete");
  EXPECT_EQ(deleted.selectedSubtitle(), 0);
  EXPECT_EQ(deleted.positionMs(), 0);
}
