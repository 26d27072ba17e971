/*
 * Checks how course records are read from a service answer, written to and read back from the
 * offline form, refused with FormatException when a field has the wrong type, updated by practice
 * results, and listed as review entries. Fixtures are JSON text parsed by small helpers, and
 * `throughFile` sends a course through encoded offline text and back. The refusal tests edit one
 * field of a small valid answer along a JSON path. The last tests change a course through its
 * review entries, which refer to the course's own lesson and unit objects, so each change shows up
 * in the course and in what it writes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <variant>

#include "base/errors.h"
#include "base/json.h"
#include "courses/course.h"
#include "support/qt_printers.h"

namespace {

// A service answer: an empty chapter with a null title between two chapters, flags of every
// kind (true, text, number, null), an integer start time and lessons with and without
// playback addresses.
const char* const serviceAnswer = R"({
  "course": {"id": 7, "title": "Daily English", "price_cents": 0, "cover": {"url": "c.png"},
             "tags": ["a"]},
  "chapters": [
    {"title": "Greetings", "id": 1, "lessons": [
      {"id": 11, "title": "Hello", "kind": "video", "content": "Say hello.",
       "media_playback_url": "https://cdn.test/11.m3u8", "media_url": "https://m.test/11.mp4",
       "position_seconds": 42, "completed": true, "locked": false, "media_generated": true,
       "units": [
         {"id": 101, "revision": 2, "sentence": "Hello there.", "translation": "你好。",
          "start_seconds": 3, "end_seconds": 4.5, "typed_completed": true,
          "order_completed": "true", "dictation_completed": 1, "typed_needs_review": false,
          "order_needs_review": true, "dictation_needs_review": null, "attempt_count": 5,
          "audio": "ignored"},
         {"id": 102, "revision": 1, "sentence": "Good morning.", "translation": "早上好。"}
       ]},
      {"id": 12, "title": "Goodbye", "kind": "text", "content": "", "media_playback_url": null,
       "media_url": "https://m.test/12.mp3", "position_seconds": null, "completed": "yes",
       "locked": true, "units": null}
    ]},
    {"title": null, "lessons": []},
    {"title": "Food", "lessons": [
      {"id": 31, "title": "Breakfast", "kind": "audio", "content": "Eggs.", "media_url": "",
       "units": [{"id": 301, "revision": 1, "sentence": "I like eggs.",
                  "translation": "我喜欢鸡蛋。", "start_seconds": null, "end_seconds": 2}]}
    ]}
  ]
})";

// What toOfflineJson must write for it, key for key and in this order.
const char* const offlineForm = R"({
  "course": {"id": 7, "title": "Daily English", "price_cents": 0, "cover": {"url": "c.png"},
             "tags": ["a"]},
  "chapters": [
    {"title": "Greetings", "lessons": [
      {"id": 11, "title": "Hello", "kind": "video", "content": "Say hello.", "media_url": "",
       "position_seconds": 42, "completed": true, "locked": false, "media_generated": true,
       "units": [
         {"id": 101, "revision": 2, "sentence": "Hello there.", "translation": "你好。",
          "start_seconds": 3.0, "end_seconds": 4.5, "typed_completed": true,
          "order_completed": false, "dictation_completed": false, "typed_needs_review": false,
          "order_needs_review": true, "dictation_needs_review": false, "attempt_count": 5},
         {"id": 102, "revision": 1, "sentence": "Good morning.", "translation": "早上好。",
          "start_seconds": null, "end_seconds": null, "typed_completed": false,
          "order_completed": false, "dictation_completed": false, "typed_needs_review": false,
          "order_needs_review": false, "dictation_needs_review": false, "attempt_count": 0}
       ]},
      {"id": 12, "title": "Goodbye", "kind": "text", "content": "", "media_url": "",
       "position_seconds": 0, "completed": false, "locked": true, "media_generated": false,
       "units": []}
    ]},
    {"title": "Food", "lessons": [
      {"id": 31, "title": "Breakfast", "kind": "audio", "content": "Eggs.", "media_url": "",
       "position_seconds": 0, "completed": false, "locked": false, "media_generated": false,
       "units": [{"id": 301, "revision": 1, "sentence": "I like eggs.",
                  "translation": "我喜欢鸡蛋。", "start_seconds": null, "end_seconds": 2.0,
                  "typed_completed": false, "order_completed": false,
                  "dictation_completed": false, "typed_needs_review": false,
                  "order_needs_review": false, "dictation_needs_review": false,
                  "attempt_count": 0}]}
    ]}
  ]
})";

// Parses fixture text; every test builds its inputs and expected values through this.
JsonValue json(const char* text) { return parseJson(QByteArray(text)); }

// The full service fixture decoded; the record tests start from it.
CourseDetail readService() { return CourseDetail::fromJson(json(serviceAnswer)); }

// Encoded form of a value, used only in failure messages.
std::string text(const JsonValue& value) { return toJson(value).toStdString(); }

// Through encoded text and back, as the offline store keeps it.
CourseDetail throughFile(const CourseDetail& detail) {
  // The same `fromJson` that reads the service answer reads the offline form back, so it has to
  // accept both shapes.
  return CourseDetail::fromJson(parseJson(toJson(detail.toOfflineJson())));
}

}  // namespace

// Lessons of every chapter are flattened into one list, and each keeps the index of its chapter in
// the answer and that chapter's title.
TEST(CourseDetailTest, ServiceAnswerGivesTheLessonsOfAllChaptersInOrder) {
  const JsonValue answer = json(serviceAnswer);
  const CourseDetail detail = CourseDetail::fromJson(answer);

  EXPECT_EQ(detail.course, answer["course"].toObject());  // kept as received, order too
  EXPECT_EQ(detail.id(), 7);
  EXPECT_EQ(detail.title(), "Daily English");

  // Two lessons from the first chapter, none from the empty one and one from the third give 3.
  ASSERT_EQ(detail.lessons.size(), 3u);
  const CourseLesson& hello = detail.lessons[0];
  const CourseLesson& goodbye = detail.lessons[1];
  const CourseLesson& breakfast = detail.lessons[2];
  EXPECT_EQ(hello.id, 11);
  EXPECT_EQ(goodbye.id, 12);
  EXPECT_EQ(breakfast.id, 31);
  // The empty chapter still counts for the positions.
  EXPECT_EQ(hello.chapterIndex, 0);
  // The empty chapter's null title is never read because it has no lessons, so it does not refuse
  // the answer.
  EXPECT_EQ(goodbye.chapterIndex, 0);
  EXPECT_EQ(breakfast.chapterIndex, 2);
  EXPECT_EQ(hello.chapterTitle, "Greetings");
  EXPECT_EQ(breakfast.chapterTitle, "Food");

  EXPECT_EQ(hello.title, "Hello");
  EXPECT_EQ(hello.kind, "video");
  EXPECT_EQ(hello.content, "Say hello.");
  // Both addresses are present here and the playback address is taken.
  EXPECT_EQ(hello.mediaUrl, "https://cdn.test/11.m3u8");
  EXPECT_EQ(goodbye.mediaUrl, "https://m.test/12.mp3");  // playback address null
  // A present but empty `media_url` is kept as the empty string, not refused.
  EXPECT_EQ(breakfast.mediaUrl, "");
  EXPECT_EQ(hello.positionSeconds, 42);
  // A null position reads as 0.
  EXPECT_EQ(goodbye.positionSeconds, 0);
  EXPECT_TRUE(hello.completed);
  EXPECT_FALSE(goodbye.completed);  // "yes" is no JSON true
  EXPECT_FALSE(hello.locked);
  EXPECT_TRUE(goodbye.locked);
  EXPECT_TRUE(hello.mediaGenerated);
  // An absent `media_generated` reads as false.
  EXPECT_FALSE(goodbye.mediaGenerated);
  // Null units read as an empty list.
  EXPECT_TRUE(goodbye.units.empty());

  ASSERT_EQ(hello.units.size(), 2u);
  const CourseUnit& first = hello.units[0];
  EXPECT_EQ(first.id, 101);
  EXPECT_EQ(first.revision, 2);
  EXPECT_EQ(first.sentence, "Hello there.");
  EXPECT_EQ(first.translation, "你好。");
  // The integer 3 is read as the double 3.0.
  EXPECT_EQ(first.startSeconds, std::optional<double>(3.0));
  EXPECT_EQ(first.endSeconds, std::optional<double>(4.5));
  EXPECT_TRUE(first.typedCompleted);
  EXPECT_FALSE(first.orderCompleted);       // the text "true"
  EXPECT_FALSE(first.dictationCompleted);   // the number 1
  EXPECT_TRUE(first.orderNeedsReview);
  EXPECT_FALSE(first.dictationNeedsReview);  // null
  // The unknown `audio` key is ignored.
  EXPECT_EQ(first.attemptCount, 5);
  const CourseUnit& second = hello.units[1];
  EXPECT_EQ(second.id, 102);
  // Absent times give nullopt; a null time, as in unit 301, does the same.
  EXPECT_EQ(second.startSeconds, std::nullopt);
  EXPECT_EQ(second.endSeconds, std::nullopt);
  // An absent attempt count reads as 0.
  EXPECT_EQ(second.attemptCount, 0);
  EXPECT_EQ(breakfast.units.at(0).endSeconds, std::optional<double>(2.0));
}

// A playback address that is a string wins whatever `media_url` holds. A null or absent one falls
// back to `media_url`, and the lesson is refused when neither gives a string or when the playback
// address has another type.
TEST(CourseDetailTest, MediaAddressPrefersThePlaybackAddress) {
  const JsonObject base =
      json(R"({"id": 1, "title": "t", "kind": "video", "content": ""})").toObject();
  struct Case {
    const char* keys;  // the lesson's media keys
    std::optional<QString> expected;  // nullopt: the lesson is refused
  };
  // For example, the fourth case has a null playback address, so `media_url` gives "m"; the last
  // has the number 3 as playback address and is refused even though `media_url` is fine.
  const Case cases[] = {
      {R"({"media_playback_url": "p", "media_url": "m"})", QStringLiteral("p")},
      {R"({"media_playback_url": "p", "media_url": 5})", QStringLiteral("p")},
      {R"({"media_playback_url": "p"})", QStringLiteral("p")},
      {R"({"media_playback_url": null, "media_url": "m"})", QStringLiteral("m")},
      {R"({"media_url": "m"})", QStringLiteral("m")},
      {R"({"media_playback_url": null})", std::nullopt},
      {R"({"media_url": null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"media_playback_url": 3, "media_url": "m"})", std::nullopt},
  };
  for (const Case& c : cases) {
    JsonObject lesson = base;
    const JsonValue keys = json(c.keys);
    // The base lesson has no media keys, so each case adds exactly its own.
    for (const auto& [key, value] : keys.toObject()) lesson.insert(key, value);
    if (c.expected) {
      // The second and third arguments are the chapter title and chapter index that the lesson
      // takes.
      EXPECT_EQ(CourseLesson::fromJson(lesson, "c", 0).mediaUrl, *c.expected) << c.keys;
    } else {
      EXPECT_THROW(CourseLesson::fromJson(lesson, "c", 0), FormatException) << c.keys;
    }
  }
}

// The offline form drops the chapter ids, the empty chapter and unknown unit keys, writes
// `media_url` as "" for every lesson and writes every unit field, with defaults where the answer
// had none.
TEST(CourseDetailTest, OfflineFormIsWrittenKeyForKeyAndReadsBackTheSameRecords) {
  const CourseDetail detail = readService();
  const JsonValue written = detail.toOfflineJson();
  // Whole-value comparison, so a missing, extra or changed key anywhere fails.
  EXPECT_EQ(written, json(offlineForm)) << text(written);

  // Read back: no media, and the chapter indices are the written positions.
  CourseDetail expected = detail;
  // The offline form keeps no media address, so the read-back lessons have none.
  for (CourseLesson& lesson : expected.lessons) lesson.mediaUrl.clear();
  // The empty chapter is not written, so Food moves from position 2 to position 1.
  expected.lessons[2].chapterIndex = 1;
  const CourseDetail back = throughFile(detail);
  EXPECT_EQ(back, expected);

  // From the offline form on, the round trip changes nothing.
  EXPECT_EQ(throughFile(back), back);
  // Comparing the encoded text also keeps key order and number forms stable over a second round.
  EXPECT_EQ(toJson(back.toOfflineJson()), toJson(written));
}

// The writer groups lessons by `chapterIndex` in the order indices first appear, and each group
// takes its title from the first lesson of that index.
TEST(CourseDetailTest, OfflineFormGroupsLessonsByChapterInFirstSeenOrder) {
  const auto lesson = [](qint64 id, int chapter, const char* chapterTitle) {
    CourseLesson l;
    l.id = id;
    l.title = QStringLiteral("L%1").arg(id);
    l.chapterIndex = chapter;
    l.chapterTitle = QString::fromUtf8(chapterTitle);
    return l;
  };
  CourseDetail detail;
  detail.course = JsonObject{{"id", 3}};
  // Lessons 1 and 3 share index 4 and become one chapter, titled "A"; lesson 2 forms the second
  // chapter.
  detail.lessons = {lesson(1, 4, "A"), lesson(2, 1, "B"), lesson(3, 4, "A again")};

  const JsonObject written = detail.toOfflineJson();
  const JsonArray& chapters = written["chapters"].toArray();
  ASSERT_EQ(chapters.size(), 2);
  EXPECT_EQ(chapters[0]["title"], JsonValue("A"));  // the first lesson's chapter title
  EXPECT_EQ(chapters[0]["lessons"].toArray().size(), 2);
  // Lesson 3 joins the first group although lesson 2 comes before it.
  EXPECT_EQ(chapters[0]["lessons"][1]["id"], JsonValue(3));
  EXPECT_EQ(chapters[1]["title"], JsonValue("B"));

  const CourseDetail back = throughFile(detail);
  ASSERT_EQ(back.lessons.size(), 3u);
  EXPECT_EQ(back.lessons[0].id, 1);
  // Read back, the lessons come in written order 1, 3, 2, and their indices become the written
  // positions 0, 0, 1.
  EXPECT_EQ(back.lessons[1].id, 3);
  EXPECT_EQ(back.lessons[1].chapterTitle, "A");
  EXPECT_EQ(back.lessons[1].chapterIndex, 0);
  EXPECT_EQ(back.lessons[2].id, 2);
  EXPECT_EQ(back.lessons[2].chapterIndex, 1);

  // With no lessons the course object is still written, with an empty chapter list.
  detail.lessons.clear();
  EXPECT_EQ(JsonValue(detail.toOfflineJson()), json(R"({"course": {"id": 3}, "chapters": []})"));
}

namespace {

// A JSON path: object keys and list positions.
using PathStep = std::variant<const char*, int>;

// Every step before the last must name a key or position that exists; only the last key may be
// missing, and `changed` handles it.
JsonValue* step(JsonValue* at, const PathStep& s) {
  if (const char* const* key = std::get_if<const char*>(&s))
    return at->mutableObject()->find(QString::fromUtf8(*key));
  return &(*at->mutableArray())[std::get<int>(s)];
}

// Sets the value at the path, or removes the last key when the value is nullopt.
JsonValue changed(JsonValue root, const std::vector<PathStep>& path,
                  const std::optional<JsonValue>& value) {
  // `root` is taken by value, so the shared fixture stays unchanged from case to case.
  JsonValue* at = &root;
  // Walk to the parent of the last step.
  for (size_t i = 0; i + 1 < path.size(); ++i) at = step(at, path[i]);
  const PathStep& last = path.back();
  // A value with a position replaces that list element, a value with a key adds or replaces that
  // key, and no value removes the key, so removal needs a key as the last step.
  if (value && std::holds_alternative<int>(last)) {
    (*at->mutableArray())[std::get<int>(last)] = *value;
  } else if (value) {
    at->mutableObject()->insert(QString::fromUtf8(std::get<const char*>(last)), *value);
  } else {
    at->mutableObject()->remove(QString::fromUtf8(std::get<const char*>(last)));
  }
  return root;
}

// The smallest answer that reads, with every key that the refusal cases change, so each case
// breaks exactly one thing.
const char* const smallAnswer = R"({
  "course": {"id": 1, "title": "t"},
  "chapters": [{"title": "c", "lessons": [
    {"id": 2, "title": "l", "kind": "text", "content": "", "media_url": "", "position_seconds": 0,
     "units": [{"id": 3, "revision": 1, "sentence": "s", "translation": "t",
                "start_seconds": 0.5, "end_seconds": 1, "attempt_count": 0}]}
  ]}]
})";

}  // namespace

// A single wrong field anywhere refuses the whole course, not just its lesson. Ids, revisions,
// positions and counts must be JSON integers (2.0, 1.5 and "3" are refused), times must be
// numbers, texts must be strings, and units must be a list, null or absent.
TEST(CourseDetailTest, AFieldOfTheWrongTypeRefusesTheWholeCourse) {
  const JsonValue base = json(smallAnswer);
  // The unbroken answer reads, so every throw below comes from the one change.
  ASSERT_NO_THROW(CourseDetail::fromJson(base));
  // Path of the single lesson; the two helpers below extend it to a lesson key or a unit key.
  const std::vector<PathStep> lesson = {"chapters", 0, "lessons", 0};
  const auto inLesson = [&](const char* key) {
    auto path = lesson;
    path.push_back(key);
    return path;
  };
  const auto inUnit = [&](const char* key) {
    auto path = lesson;
    path.insert(path.end(), {"units", 0, key});
    return path;
  };
  struct Case {
    std::vector<PathStep> path;
    std::optional<JsonValue> value;  // nullopt: key removed
  };
  const Case cases[] = {
      {{"course"}, std::nullopt},
      {{"course"}, JsonArray{}},
      {{"chapters"}, std::nullopt},
      {{"chapters"}, JsonObject{}},
      {{"chapters", 0}, "chapter"},
      {{"chapters", 0, "lessons"}, std::nullopt},
      {{"chapters", 0, "lessons"}, nullptr},
      {{"chapters", 0, "title"}, nullptr},  // read because the chapter has lessons
      {{"chapters", 0, "title"}, 4},
      {lesson, 12},
      {inLesson("id"), std::nullopt},
      {inLesson("id"), 2.0},
      {inLesson("id"), "2"},
      {inLesson("title"), nullptr},
      {inLesson("kind"), std::nullopt},
      {inLesson("content"), 0},
      {inLesson("position_seconds"), 1.5},
      {inLesson("position_seconds"), "3"},
      {inLesson("units"), JsonObject{}},
      {inLesson("units"), "none"},
      {{"chapters", 0, "lessons", 0, "units", 0}, "unit"},
      {inUnit("id"), std::nullopt},
      {inUnit("revision"), "1"},
      {inUnit("revision"), 1.0},
      {inUnit("sentence"), nullptr},
      {inUnit("translation"), 7},
      {inUnit("start_seconds"), "0.5"},
      {inUnit("end_seconds"), true},
      {inUnit("attempt_count"), 1.0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const JsonValue broken = changed(base, cases[i].path, cases[i].value);
    // The case index and the broken answer show which case failed to throw.
    EXPECT_THROW(CourseDetail::fromJson(broken), FormatException) << "case " << i << ": "
                                                                  << text(broken);
  }

  // Not an object at all.
  EXPECT_THROW(CourseDetail::fromJson(JsonValue(JsonArray{})), FormatException);

  // Nullable fields and flags of any type read.
  for (const Case& fine : std::initializer_list<Case>{
           {inLesson("position_seconds"), nullptr},
           {inLesson("units"), nullptr},
           {inLesson("units"), std::nullopt},
           {inLesson("completed"), "true"},
           {inUnit("start_seconds"), nullptr},
           {inUnit("attempt_count"), nullptr},
           {inUnit("typed_completed"), JsonObject{}},
       })
    EXPECT_NO_THROW(CourseDetail::fromJson(changed(base, fine.path, fine.value)));
}

// For a string revision the error message contains the key "revision".
TEST(CourseDetailTest, TheMessageNamesTheKey) {
  const JsonValue broken = changed(json(smallAnswer),
                                   {"chapters", 0, "lessons", 0, "units", 0, "revision"}, "1");
  try {
    CourseDetail::fromJson(broken);
    // Reached only if `fromJson` returns normally.
    FAIL() << "no exception";
  } catch (const FormatException& error) {
    EXPECT_TRUE(error.message().contains("revision")) << error.message().toStdString();
  }
}

// `id()` and `title()` read the stored course object on each call and throw when the key is
// missing or has the wrong type; an id must be an integer, so 7.0 is refused.
TEST(CourseDetailTest, IdAndTitleRefuseACourseWithoutThem) {
  CourseDetail detail;
  EXPECT_THROW(detail.id(), FormatException);
  EXPECT_THROW(detail.title(), FormatException);
  detail.course = json(R"({"id": "7", "title": 5})").toObject();
  EXPECT_THROW(detail.id(), FormatException);
  EXPECT_THROW(detail.title(), FormatException);
  detail.course = json(R"({"id": 7.0})").toObject();
  EXPECT_THROW(detail.id(), FormatException);
}

namespace {

// Both field groups go in mode order (typed, order, dictation), and the case tables below list
// values in this order.
struct Flags {
  bool typedCompleted, orderCompleted, dictationCompleted;
  bool typedNeedsReview, orderNeedsReview, dictationNeedsReview;
  qint64 attempts;
};

// Id and sentence are fixed, so a before and an after unit differ only in these flags and the
// count.
CourseUnit unitWith(const Flags& f) {
  CourseUnit unit;
  unit.id = 1;
  unit.sentence = QStringLiteral("Hi.");
  unit.typedCompleted = f.typedCompleted;
  unit.orderCompleted = f.orderCompleted;
  unit.dictationCompleted = f.dictationCompleted;
  unit.typedNeedsReview = f.typedNeedsReview;
  unit.orderNeedsReview = f.orderNeedsReview;
  unit.dictationNeedsReview = f.dictationNeedsReview;
  unit.attemptCount = f.attempts;
  return unit;
}

}  // namespace

// Only "typing", "order" and "dictation" pick a mode; any other name, in any case, changes nothing
// but the count. An answer is clean when `correct` is JSON true and `used_hint` is not. A bool
// `mode_completed` sets completion, otherwise completion becomes old value or clean; a bool
// `needs_review` sets review, otherwise review becomes not clean. The count grows by one only when
// `countAttempt` is true.
TEST(CourseUnitTest, ApplyResult) {
  constexpr bool T = true, F = false;
  struct Case {
    const char* what;
    Flags before;
    const char* mode;
    const char* result;
    bool countAttempt;
    Flags after;
  };
  // For example, in the first case the hint makes the answer not clean: order completion stays
  // false, order review becomes true and the count goes from 0 to 1.
  const Case cases[] = {
      {"hint makes a correct answer unclean", {F, F, F, F, F, F, 0}, "order",
       R"({"correct": true, "used_hint": true})", T, {F, F, F, F, T, F, 1}},
      {"a wrong answer keeps a completed mode", {T, F, F, F, F, F, 2}, "typing",
       R"({"correct": false})", T, {T, F, F, T, F, F, 3}},
      {"the service's verdict wins", {F, F, T, F, F, T, 0}, "dictation",
       R"({"correct": true, "mode_completed": false, "needs_review": false})", T,
       {F, F, F, F, F, F, 1}},
      {"clean answer completes and clears review", {F, F, F, T, F, F, 0}, "typing",
       R"({"correct": true, "used_hint": false})", T, {T, F, F, F, F, F, 1}},
      {"verdict of the service against a wrong answer", {F, F, F, F, F, F, 0}, "order",
       R"({"correct": false, "mode_completed": true, "needs_review": null})", T,
       {F, T, F, F, T, F, 1}},
      {"needs review despite a clean answer", {F, F, F, F, F, F, 0}, "dictation",
       R"({"correct": true, "needs_review": true})", T, {F, F, T, F, F, T, 1}},
      {"only the JSON true is correct", {F, F, F, F, F, F, 0}, "typing",
       R"({"correct": "true"})", T, {F, F, F, T, F, F, 1}},
      {"only the JSON true is a hint", {F, F, F, F, F, F, 0}, "typing",
       R"({"correct": true, "used_hint": 1})", T, {T, F, F, F, F, F, 1}},
      {"an empty result is a wrong answer", {F, F, F, F, F, F, 0}, "order", R"({})", T,
       {F, F, F, F, T, F, 1}},
      {"the other modes are left alone", {T, T, F, T, T, F, 4}, "dictation",
       R"({"correct": true})", T, {T, T, T, T, T, F, 5}},
      {"a synchronised answer was counted already", {F, F, F, F, F, F, 3}, "order",
       R"({"correct": true})", F, {F, T, F, F, F, F, 3}},
      {"an unknown mode only counts", {F, T, F, T, F, T, 0}, "speaking",
       R"({"correct": true, "mode_completed": true})", T, {F, T, F, T, F, T, 1}},
      {"an unknown mode, not counted", {F, F, F, F, F, F, 0}, "Typing", R"({"correct": true})", F,
       {F, F, F, F, F, F, 0}},
  };
  for (const Case& c : cases) {
    CourseUnit unit = unitWith(c.before);
    unit.applyResult(QString::fromUtf8(c.mode), json(c.result).toObject(), c.countAttempt);
    // The whole unit is compared, so a change to another mode or to the count also fails.
    EXPECT_EQ(unit, unitWith(c.after)) << c.what << ": " << text(unit.toJson());
  }
}

// A verdict that is neither a bool nor null throws before anything changes, the count included.
TEST(CourseUnitTest, AVerdictOfAnotherTypeChangesNothing) {
  for (const char* result : {R"({"correct": true, "mode_completed": "yes"})",
                             R"({"correct": true, "needs_review": 0})",
                             R"({"correct": true, "mode_completed": 1})"}) {
    CourseUnit unit = unitWith({false, true, false, false, true, false, 2});
    const CourseUnit before = unit;
    // The two-argument call counts the attempt by default, as the 5-to-6 step in the records test
    // shows.
    EXPECT_THROW(unit.applyResult("order", json(result).toObject()), FormatException) << result;
    EXPECT_EQ(unit, before) << result;
  }
}

// Only the exact mode names select a flag; any other name gives false.
TEST(CourseUnitTest, NeedsReviewReadsTheModesOwnFlag) {
  CourseUnit unit;
  EXPECT_FALSE(unit.needsReview("typing"));
  unit.typedNeedsReview = true;
  EXPECT_TRUE(unit.needsReview("typing"));
  EXPECT_FALSE(unit.needsReview("order"));
  EXPECT_FALSE(unit.needsReview("dictation"));
  unit = CourseUnit();
  unit.orderNeedsReview = true;
  EXPECT_TRUE(unit.needsReview("order"));
  EXPECT_FALSE(unit.needsReview("typing"));
  unit = CourseUnit();
  unit.dictationNeedsReview = true;
  EXPECT_TRUE(unit.needsReview("dictation"));
  unit.typedNeedsReview = unit.orderNeedsReview = true;
  EXPECT_FALSE(unit.needsReview("typed"));  // the key prefix is no mode
  EXPECT_FALSE(unit.needsReview(""));
}

// Modes come in display order, and an unknown mode has an empty label.
TEST(CoursePracticeModeTest, ModesAndLabelsInDisplayOrder) {
  const auto& modes = coursePracticeModes();
  EXPECT_EQ(modes[0].mode, "typing");
  EXPECT_EQ(modes[0].label, "中译英");
  EXPECT_EQ(modes[1].mode, "order");
  EXPECT_EQ(modes[1].label, "组句");
  EXPECT_EQ(modes[2].mode, "dictation");
  EXPECT_EQ(modes[2].label, "听写");
  EXPECT_EQ(coursePracticeModeLabel("order"), "组句");
  EXPECT_EQ(coursePracticeModeLabel("speaking"), "");
}

namespace {

// A unit with just the fields that review listing reads.
CourseUnit reviewUnit(qint64 id, const char* translation, bool typed, bool order, bool dictation) {
  CourseUnit unit;
  unit.id = id;
  unit.translation = QString::fromUtf8(translation);
  unit.typedNeedsReview = typed;
  unit.orderNeedsReview = order;
  unit.dictationNeedsReview = dictation;
  return unit;
}

// A lesson with just the fields that review listing reads.
CourseLesson reviewLesson(qint64 id, const char* title, bool locked,
                          std::vector<CourseUnit> units) {
  CourseLesson lesson;
  lesson.id = id;
  lesson.title = QString::fromUtf8(title);
  lesson.locked = locked;
  lesson.units = std::move(units);
  return lesson;
}

}  // namespace

// There is one entry for each flagged mode of each unit in an unlocked lesson, in lesson order,
// then unit order, then mode display order. Each label is lesson title, mode label and translation
// joined by " · ".
TEST(CourseReviewEntriesTest, UnlockedLessonsUnitsAndModesInOrder) {
  CourseDetail detail;
  detail.lessons = {
      reviewLesson(1, "Hello", false,
                   {reviewUnit(10, "你好", true, true, true),
                    reviewUnit(11, "无", false, false, false),
                    reviewUnit(12, "再见", false, false, true)}),
      reviewLesson(2, "Locked", true, {reviewUnit(20, "锁定", true, true, true)}),
      reviewLesson(3, "Food", false, {reviewUnit(30, "鸡蛋", false, true, false)}),
      reviewLesson(4, "Empty", false, {}),
  };
  // Locked lesson 2 gives none despite three flags, and unit 11 and the empty lesson give none, so
  // the five entries come from units 10, 12 and 30.
  const std::vector<CourseReviewEntry> entries = courseReviewEntries(detail);
  const std::vector<QString> labels = {
      "Hello · 中译英 · 你好", "Hello · 组句 · 你好", "Hello · 听写 · 你好",
      "Hello · 听写 · 再见", "Food · 组句 · 鸡蛋"};
  const std::vector<std::pair<qint64, const char*>> units = {
      {10, "typing"}, {10, "order"}, {10, "dictation"}, {12, "dictation"}, {30, "order"}};
  ASSERT_EQ(entries.size(), labels.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].label(), labels[i]);
    EXPECT_EQ(entries[i].unit().id, units[i].first);
    EXPECT_EQ(entries[i].mode(), units[i].second);
  }
  // The same objects as in the course.
  EXPECT_EQ(&entries[3].lesson(), &detail.lessons[0]);
  EXPECT_EQ(&entries[3].unit(), &detail.lessons[0].units[2]);
  // An entry in the third lesson refers to that lesson's own unit.
  EXPECT_EQ(&entries[4].unit(), &detail.lessons[2].units[0]);

  CourseDetail empty;
  EXPECT_TRUE(courseReviewEntries(empty).empty());
}

// In the service answer only unit 101 has a review flag, and locked lesson 12 has no units, so
// there is one entry.
TEST(CourseRecordsTest, PracticeAndProgressChangeTheShownCourseInPlace) {
  CourseDetail detail = readService();
  // Lesson 11's first unit needs review in order mode; lesson 12 is locked.
  std::vector<CourseReviewEntry> entries = courseReviewEntries(detail);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].label(), "Hello · 组句 · 你好。");

  // A clean order answer through the review entry clears the review in the course itself.
  entries[0].unit().applyResult(entries[0].mode(), json(R"({"correct": true})").toObject());
  const CourseUnit& unit = detail.lessons[0].units[0];
  EXPECT_TRUE(unit.orderCompleted);
  EXPECT_FALSE(unit.orderNeedsReview);
  // Attempts go from the answer's 5 to 6 because the call counts by default.
  EXPECT_EQ(unit.attemptCount, 6);
  // Clearing the only flag leaves nothing to review.
  EXPECT_TRUE(courseReviewEntries(detail).empty());

  // A wrong typing answer on another unit of the same lesson.
  CourseLesson& lesson = detail.lessons[0];
  // A wrong answer sets typing review on unit 102 and raises its count from 0 to 1.
  lesson.units[1].applyResult("typing", json(R"({"correct": false})").toObject());
  // A progress save.
  lesson.positionSeconds = 95;
  lesson.completed = true;

  // Everything changed in place is written: progress, completion, review flags and counts.
  const JsonObject written = detail.toOfflineJson();
  const JsonValue& writtenLesson = written["chapters"][0]["lessons"][0];
  EXPECT_EQ(writtenLesson["position_seconds"], JsonValue(95));
  EXPECT_EQ(writtenLesson["completed"], JsonValue(true));
  EXPECT_EQ(writtenLesson["units"][0]["order_completed"], JsonValue(true));
  EXPECT_EQ(writtenLesson["units"][0]["attempt_count"], JsonValue(6));
  EXPECT_EQ(writtenLesson["units"][1]["typed_needs_review"], JsonValue(true));
  EXPECT_EQ(writtenLesson["units"][1]["attempt_count"], JsonValue(1));

  const CourseDetail back = throughFile(detail);
  EXPECT_EQ(back.lessons[0].positionSeconds, 95);
  // All unit fields survive the offline form, not just the ones checked above.
  EXPECT_EQ(back.lessons[0].units, lesson.units);
  // Entries are listed again from the course, which now gives unit 102 in typing mode.
  ASSERT_EQ(courseReviewEntries(detail).size(), 1u);
  EXPECT_EQ(courseReviewEntries(detail)[0].label(), "Hello · 中译英 · 早上好。");
}
