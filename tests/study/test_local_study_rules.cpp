/*
 * Checks the study rules as plain functions of an item and an instant: whether a sentence is
 * pending, which sentence is the next pending one, how completing a sentence schedules its review
 * under a plan, and how cue text becomes learning words, normalised typed input and a masked line.
 * Each test builds an item from a `Study` through `makeItem`, calls the rule at or around the
 * fixed instant `kT`, and compares with a table of cases. The pending rules are run through both
 * their millisecond and `QDateTime` forms, which must agree.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <climits>
#include <optional>

#include "study/local_study_rules.h"
#include "library/local_media.h"
#include "review_ai/local_review_plan.h"
#include "support/qt_printers.h"

using namespace std::chrono_literals;

namespace {

// Milliseconds in a day; `kYear` is the delay the cases expect once a sentence has finished its
// review round.
constexpr qint64 kDay = 86'400'000;
constexpr qint64 kYear = 365 * kDay;
// An arbitrary instant with a millisecond part, so rounding mistakes show.
constexpr qint64 kT = 1'717'000'000'123;

using IndexTimes = LocalMediaItem::IndexTimes;

// The per-sentence study state of an item; everything else is filler that must pass through.
struct Study {
  // Five cues by default, so indexes 0 to 4 exist; zero gives an item without subtitles, notes or
  // history.
  int cues = 5;
  IndexSet mastered{};
  IndexSet ignored{};
  IndexSet wrong{};
  IndexTimes reviewAt{};
  IndexTimes reviewStartedAt{};
  IndexTimes reviewProgress{};
};

// Study fields come from `study`; every other field is fixed filler, so
// `CompletionTouchesOnlyTheSentence` can check it passes through unchanged.
LocalMediaItem makeItem(const Study& study) {
  LocalMediaItem::Fields fields;
  fields.id = QStringLiteral("18f3a-item");
  fields.title = QStringLiteral("Episode");
  fields.path = QStringLiteral("/media/18f3a-item.mp4");
  for (int i = 0; i < study.cues; ++i) {
    // Cue i runs from i × 1000 to i × 1000 + 900 ms, e.g. cue 2 from 2000 to 2900.
    fields.subtitles.append(LocalSubtitle(i * 1000, i * 1000 + 900, QStringLiteral("cue %1").arg(i)));
  }
  fields.positionMs = 4200;
  fields.mastered = study.mastered;
  fields.ignored = study.ignored;
  fields.wrong = study.wrong;
  fields.reviewAt = study.reviewAt;
  fields.reviewStartedAt = study.reviewStartedAt;
  fields.reviewProgress = study.reviewProgress;
  // Notes and history are keyed on sentence 0, which exists only when there is at least one cue.
  if (study.cues > 0) {
    fields.notes = {{0, QStringLiteral("note")}};
    fields.history = {{0, LocalSentenceHistory(2, 1, 1, kT - kDay)}};
  }
  fields.studyMsByDay = {{QStringLiteral("2024-06-01"), 60'000}};
  fields.speed = 0.75;
  fields.selectedSubtitle = 0;
  return LocalMediaItem(std::move(fields));
}

// Turns milliseconds into a `QDateTime`, so each rule can also be called through its date-time
// form.
QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms); }

// Intervals of 1 d, 3 d and 7 d; built once on first use and returned by reference to the same
// static.
const LocalReviewPlan& threeStepPlan() {
  static const LocalReviewPlan plan(QStringLiteral("local-1-1"), {24h, 72h, 168h},
                                    QStringLiteral("1d 3d 7d"));
  return plan;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pending and next pending

TEST(LocalStudyRules, PendingSentence) {
  struct Case {
    const char* name;
    Study study;
    int index;
    bool pending;
  };
  // The boundary cases pin the rule: a mastered sentence is due when its review time is at or
  // before now, and ignored beats failed and due alike.
  const Case cases[] = {
      {"untouched", {}, 1, true},
      {"failed, never completed", {.wrong = {1}}, 1, true},
      {"ignored", {.ignored = {1}}, 1, false},
      {"ignored wins over failed", {.ignored = {1}, .wrong = {1}}, 1, false},
      {"ignored wins over due review",
       {.mastered = {1}, .ignored = {1}, .reviewAt = {{1, kT - kDay}}},
       1,
       false},
      {"mastered without a review time is never due", {.mastered = {1}}, 1, false},
      {"review one millisecond ahead", {.mastered = {1}, .reviewAt = {{1, kT + 1}}}, 1, false},
      {"review at exactly now", {.mastered = {1}, .reviewAt = {{1, kT}}}, 1, true},
      {"review overdue", {.mastered = {1}, .reviewAt = {{1, kT - 1}}}, 1, true},
      {"a review time of another sentence does not count",
       {.mastered = {1}, .reviewAt = {{2, kT - 1}}},
       1,
       false},
      {"a review time does not hold back an unmastered sentence",
       {.reviewAt = {{1, kT + kDay}}},
       1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LocalMediaItem item = makeItem(c.study);
    EXPECT_EQ(localSentencePending(item, c.index, kT), c.pending);
    EXPECT_EQ(localSentencePending(item, c.index, at(kT)), c.pending);
  }
}

// In `mixed` only 0 (untouched) and 4 (overdue) are pending: 1 has no review time, 2 is ignored, 3
// is due a day later.
TEST(LocalStudyRules, NextPendingSentence) {
  // Sentences 0..4: 1 and 3 done (3 mastered with a review due later), 4 due for review.
  const Study mixed{.mastered = {1, 3, 4},
                    .ignored = {2},
                    .reviewAt = {{3, kT + kDay}, {4, kT - 1}}};
  struct Case {
    const char* name;
    Study study;
    int index;
    std::optional<int> next;
  };
  // The search starts after `index`, wraps modulo the cue count and tries `index` itself last.
  // Worked: -12 wraps to 3, so the next is 4; INT_MAX % 5 is 2, so the next is 3. INT_MIN must not
  // overflow either.
  const Case cases[] = {
      {"no cues", {.cues = 0}, 0, std::nullopt},
      {"no cues, any index", {.cues = 0}, -3, std::nullopt},
      {"nothing pending", {.mastered = {0, 1, 2, 3, 4}}, 2, std::nullopt},
      {"the next one", {}, 2, 3},
      {"skips done, ignored and not yet due", mixed, 0, 4},
      {"a due review counts", mixed, 3, 4},
      {"wraps past the end", mixed, 4, 0},
      {"the current one is tried last", {.mastered = {0, 1, 3, 4}}, 2, 2},
      {"index -1 starts the search at 0", {}, -1, 0},
      {"index -1 when 0 is done", {.mastered = {0}}, -1, 1},
      {"an index past the end wraps", {}, 7, 3},
      {"a large negative index wraps", {}, -12, 4},
      {"no overflow at the int maximum", {}, INT_MAX, (INT_MAX % 5 + 1) % 5},
      {"no overflow at the int minimum", {.mastered = {0, 1, 2, 4}}, INT_MIN, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LocalMediaItem item = makeItem(c.study);
    EXPECT_EQ(nextLocalPendingSentence(item, c.index, kT), c.next);
    EXPECT_EQ(nextLocalPendingSentence(item, c.index, at(kT)), c.next);
  }
}

// ---------------------------------------------------------------------------------------------
// Completing a sentence

// The plan's worked example: 1 d, 3 d, 7 d, cumulative from the round's start.
TEST(LocalStudyRules, ReviewRoundOfAFailedSentence) {
  // `dueAfter` is measured from the completion, not from the round's start.
  struct Step {
    qint64 completedAt;  // after T
    qint64 dueAfter;     // after the completion
    qint64 progress;
    qint64 roundStart;  // after T
  };
  // A delay is the next interval past the time since the round began minus the interval before it:
  // at 1.5 d the next is 3 d, so 3 d − 1 d = 2 d from now. At 6 d the progress reaches the plan's
  // three steps, so the round restarts at now and the delay is a year.
  const Step steps[] = {
      {0, kDay, 1, 0},                        // failed, completed: a new round
      {kDay + kDay / 2, 2 * kDay, 2, 0},      // 1.5 d into the round: 3 d - 1 d
      {5 * kDay, 4 * kDay, 3, 0},             // 5 d into the round: 7 d - 3 d
      {6 * kDay, kYear, 3, 6 * kDay},         // progress reached the count: done for a year
  };
  // One item is carried through all steps, each completion building on the last; sentence 1 shows
  // other sentences are kept.
  LocalMediaItem item = makeItem({.mastered = {1}, .wrong = {2}});
  for (const Step& step : steps) {
    SCOPED_TRACE(step.completedAt);
    const qint64 now = kT + step.completedAt;
    item = completeLocalSentence(item, 2, at(now), threeStepPlan());
    EXPECT_EQ(item.reviewAt().value(2, -1), now + step.dueAfter);
    EXPECT_EQ(item.reviewProgress().value(2, -1), step.progress);
    EXPECT_EQ(item.reviewStartedAt().value(2, -1), kT + step.roundStart);
    EXPECT_EQ(item.mastered(), (IndexSet{1, 2}));
    EXPECT_TRUE(item.wrong().isEmpty());
    // The sentence turns pending at exactly its due time and not one millisecond sooner.
    EXPECT_FALSE(localSentencePending(item, 2, now + step.dueAfter - 1));
    EXPECT_TRUE(localSentencePending(item, 2, now + step.dueAfter));
  }
}

TEST(LocalStudyRules, CompletionScheduling) {
  struct Case {
    const char* name;
    Study before;  // about sentence 1
    qint64 elapsed;  // now minus T
    qint64 delay;
    qint64 progress;
    qint64 roundStart;  // minus T
  };
  // The cases expect this: a first-try success (mastered or not failed) or a progress at or past
  // the plan's count gives a year and the full count, with the round starting now. A failure gives
  // 1 d, progress 1 and a new round. Otherwise the progress goes up by one and the delay comes
  // from a scan of the time since the round began, whatever the progress. A missing start counts
  // as now, and a start in the future is kept and scanned as no time passed.
  const Case cases[] = {
      {"known at the first try", {}, 0, kYear, 3, 0},
      {"first try of an ignored sentence", {.ignored = {1}}, 0, kYear, 3, 0},
      {"mastered without progress",
       {.mastered = {1}, .reviewAt = {{1, kT}}, .reviewStartedAt = {{1, kT - kDay}}},
       0,
       kYear,
       3,
       0},
      {"progress beyond the plan",
       {.mastered = {1}, .reviewStartedAt = {{1, kT}}, .reviewProgress = {{1, 9}}},
       kDay,
       kYear,
       3,
       kDay},
      {"progress without a round start",
       {.mastered = {1}, .reviewProgress = {{1, 1}}},
       kDay,
       kDay,
       2,
       kDay},
      {"progress of an unmastered sentence is no review",
       {.reviewStartedAt = {{1, kT}}, .reviewProgress = {{1, 1}}},
       2 * kDay,
       kYear,
       3,
       2 * kDay},
      {"at the round start",
       {.mastered = {1}, .reviewStartedAt = {{1, kT}}, .reviewProgress = {{1, 1}}},
       0,
       kDay,
       2,
       0},
      {"exactly at an interval selects the next one",
       {.mastered = {1}, .reviewStartedAt = {{1, kT}}, .reviewProgress = {{1, 1}}},
       kDay,
       2 * kDay,
       2,
       0},
      {"one millisecond before an interval selects it",
       {.mastered = {1}, .reviewStartedAt = {{1, kT}}, .reviewProgress = {{1, 1}}},
       kDay - 1,
       kDay,
       2,
       0},
      {"the scan ignores the progress",
       {.mastered = {1}, .reviewStartedAt = {{1, kT}}, .reviewProgress = {{1, 2}}},
       kDay / 2,
       kDay,
       3,
       0},
      {"clock set back before the round start",
       {.mastered = {1}, .reviewStartedAt = {{1, kT + kDay}}, .reviewProgress = {{1, 1}}},
       0,
       kDay,
       2,
       kDay},
      {"past the last interval",
       {.mastered = {1}, .reviewStartedAt = {{1, kT}}, .reviewProgress = {{1, 1}}},
       7 * kDay,
       kYear,
       2,
       0},
      {"failed while mastered starts a new round",
       {.mastered = {1},
        .wrong = {1},
        .reviewStartedAt = {{1, kT - 30 * kDay}},
        .reviewProgress = {{1, 2}}},
       0,
       kDay,
       1,
       0},
      {"failed and ignored", {.ignored = {1}, .wrong = {1}}, 0, kDay, 1, 0},
  };
  // Each case completes sentence 1 on a fresh item.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LocalMediaItem before = makeItem(c.before);
    const qint64 now = kT + c.elapsed;
    const LocalMediaItem after = completeLocalSentence(before, 1, at(now), threeStepPlan());
    EXPECT_EQ(after.reviewAt().value(1, -1), now + c.delay);
    EXPECT_EQ(after.reviewProgress().value(1, -1), c.progress);
    EXPECT_EQ(after.reviewStartedAt().value(1, -1), kT + c.roundStart);
    // Every completion leaves the sentence mastered, neither ignored nor failed.
    EXPECT_TRUE(after.mastered().contains(1));
    EXPECT_FALSE(after.ignored().contains(1));
    EXPECT_FALSE(after.wrong().contains(1));
  }
}

// Only sentence `index`'s study state changes: the input stays as it was, every other field and
// every other sentence passes through, and the maps keep their order for the index file.
TEST(LocalStudyRules, CompletionTouchesOnlyTheSentence) {
  // Map keys are inserted out of order (3, 1, 0) so the expected maps can show that keys already
  // there keep their place and new keys go to the end.
  const Study study{.mastered = {0, 3},
                    .ignored = {2, 4},
                    .wrong = {3, 1},
                    .reviewAt = {{3, kT - 5}, {1, kT - 6}, {0, kT - 7}},
                    .reviewStartedAt = {{3, kT - 8}, {1, kT - 9}},
                    .reviewProgress = {{1, 2}, {3, 1}}};
  const LocalMediaItem before = makeItem(study);
  // A copy taken before the call, to show the input item is left as it was.
  const LocalMediaItem::Fields original = before.fields();

  const LocalMediaItem after =
      completeLocalSentence(before, 1, at(kT), LocalReviewPlan::builtIn());

  EXPECT_EQ(before.fields(), original);

  LocalMediaItem::Fields expected = original;
  expected.mastered = {0, 1, 3};
  expected.wrong = {3};
  // Sentence 1 was failed, so it starts a new round at `kT` with progress 1 and the built-in
  // plan's first interval, 300,000 ms.
  expected.reviewAt = {{3, kT - 5}, {1, kT + 300'000}, {0, kT - 7}};  // the first interval, 5 m
  expected.reviewStartedAt = {{3, kT - 8}, {1, kT}};
  expected.reviewProgress = {{1, 1}, {3, 1}};
  EXPECT_EQ(after.fields(), expected);
}

// ---------------------------------------------------------------------------------------------
// Words, typed input and masking

TEST(LocalStudyRules, LearningWords) {
  struct Case {
    QString text;
    QStringList words;
  };
  // The cases expect words lowercased, curly apostrophes turned into ASCII ones, duplicates kept
  // once in first-seen order, non-ASCII letters and digits splitting words, and lone letters ("I",
  // "a") dropped. "’s" still gives a word, while apostrophes alone give none.
  const Case cases[] = {
      {QStringLiteral(u"Don’t stop"), {QStringLiteral("don't"), QStringLiteral("stop")}},
      {QStringLiteral("I saw a cat."), {QStringLiteral("saw"), QStringLiteral("cat")}},
      {QStringLiteral(u"’s"), {QStringLiteral("'s")}},
      {QStringLiteral(u"‘Quoted’ text"), {QStringLiteral("'quoted'"), QStringLiteral("text")}},
      {QStringLiteral("Hello, hello HELLO world hello"),
       {QStringLiteral("hello"), QStringLiteral("world")}},
      {QStringLiteral("It's 5 o'clock"), {QStringLiteral("it's"), QStringLiteral("o'clock")}},
      // Letters outside ASCII end a word.
      {QStringLiteral(u"café"), {QStringLiteral("caf")}},
      {QStringLiteral(u"naïve"), {QStringLiteral("na"), QStringLiteral("ve")}},
      // Digits split words into single letters, which never count.
      {QStringLiteral("R2D2"), {}},
      {QStringLiteral(u"'' ’’ -- 42"), {}},
      {QStringLiteral(u"日本語 OK\nline two"),
       {QStringLiteral("ok"), QStringLiteral("line"), QStringLiteral("two")}},
      {QString(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(localLearningWords(c.text), c.words);
  }
}

// A text with more distinct words than cues usually have still collapses duplicates.
TEST(LocalStudyRules, LearningWordsOfALongText) {
  // Sixty two-letter words, "aa" to "fj", written three times, once in capitals; they must come
  // out once each, in the first order.
  QStringList distinct;
  for (char16_t a = u'a'; a <= u'f'; ++a) {
    for (char16_t b = u'a'; b <= u'j'; ++b) distinct << QString(QChar(a)) + QChar(b);
  }
  const QString once = distinct.join(u' ');
  const QString text = once + u' ' + once.toUpper() + u' ' + once;
  EXPECT_EQ(localLearningWords(text), distinct);
}

TEST(LocalStudyRules, LearningInput) {
  struct Case {
    QString typed;
    QString normalised;
  };
  // Unlike learning words, digits stay; spaces, punctuation other than apostrophes and non-ASCII
  // letters are dropped, so "  Hello, World " becomes "helloworld".
  const Case cases[] = {
      {QStringLiteral(u"Don’t"), QStringLiteral("don't")},
      {QStringLiteral(u"‘Hi’"), QStringLiteral("'hi'")},
      {QStringLiteral(u"Café!"), QStringLiteral("caf")},
      {QStringLiteral("  Hello, World "), QStringLiteral("helloworld")},
      {QStringLiteral("R2-D2"), QStringLiteral("r2d2")},
      {QStringLiteral("it's"), QStringLiteral("it's")},
      {QStringLiteral("2024"), QStringLiteral("2024")},
      {QStringLiteral(u"日本語"), QString()},
      {QString(), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    EXPECT_EQ(localLearningInput(c.typed), c.normalised);
  }
}

TEST(LocalStudyRules, MaskedSentence) {
  struct Case {
    QString text;
    QSet<QString> found;
    QString masked;
  };
  const Case cases[] = {
      {QStringLiteral(u"Hi, I’m Tom."), {QStringLiteral("hi")}, QStringLiteral("Hi, ___ ___.")},
      {QStringLiteral("a cat"), {}, QStringLiteral("a ___")},
      {QStringLiteral(u"Don’t stop"), {}, QStringLiteral("_____ ____")},
      {QStringLiteral(u"Don’t stop"), {QStringLiteral("don't")}, QStringLiteral(u"Don’t ____")},
      {QStringLiteral(u"café"), {}, QStringLiteral(u"___é")},
      {QStringLiteral(u"café"), {QStringLiteral("caf")}, QStringLiteral(u"café")},
      {QStringLiteral("It costs 5 dollars!"), {}, QStringLiteral("__ _____ 5 _______!")},
      // A found word shows wherever and however it is written.
      {QStringLiteral("Line one\nLINE two"),
       {QStringLiteral("line")},
       QStringLiteral("Line ___\nLINE ___")},
      {QStringLiteral(u"'' ’’ x"), {}, QStringLiteral(u"'' ’’ x")},
      {QStringLiteral(u"日本語 OK"), {}, QStringLiteral(u"日本語 __")},
      {QString(), {}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(localMaskedSentence(c.text, c.found), c.masked);
  }
}

// The mask hides exactly the words the learner must type: with all of them found the cue reads
// as it is, with none found every one of them is hidden.
TEST(LocalStudyRules, MaskAgreesWithLearningWords) {
  // Texts that mix curly and straight quotes, non-ASCII letters, digits and hyphens, where word
  // edges are easiest to get wrong.
  const QString texts[] = {
      QStringLiteral(u"Hi, I’m Tom."),
      QStringLiteral(u"‘Well,’ she said, ’tis a café in Zürich."),
      QStringLiteral("R2D2 and C-3PO, o'clock''s x'y"),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    const QStringList words = localLearningWords(text);
    // With every learning word found, the mask leaves the text as it is.
    EXPECT_EQ(localMaskedSentence(text, QSet<QString>(words.cbegin(), words.cend())), text);
    const QString hidden = localMaskedSentence(text, {});
    // With none found, no learning word is left, and the length shows the mask put one character
    // in place of each character.
    EXPECT_EQ(localLearningWords(hidden), QStringList());
    EXPECT_EQ(hidden.size(), text.size());
  }
}
