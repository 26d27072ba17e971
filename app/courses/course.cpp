/*
 * Reads course details from the service's JSON into CourseDetail, CourseLesson and CourseUnit
 * values, and writes them back in the offline form. The small readers in the anonymous namespace
 * throw a FormatException naming the part, the key and the expected kind when a field has the
 * wrong kind. Each fromJson fills a local value and returns it only at the end, so a parse either
 * gives a complete value or throws. Chapters are flattened on reading: each lesson carries its
 * chapter's title and index, and toOfflineJson regroups lessons by that index.
 * CourseUnit::applyResult folds an answer verdict into a unit's per-mode flags, and
 * courseReviewEntries lists the unit and mode pairs still marked for review in unlocked lessons.
 */
#include "courses/course.h"

#include "base/errors.h"

namespace {

// Never returns, so a caller can use it as the failing branch of a check with no return after it;
// the message names the part (such as "unit"), the key and the kind that was expected.
[[noreturn]] void wrongType(const char* where, const QString& key, const char* expected) {
  throw FormatException(QStringLiteral("course %1 \"%2\" is not %3")
                            .arg(QLatin1String(where), key, QLatin1String(expected)));
}

// A missing key is null and so not an integer, which means an absent field and a wrongly typed one
// fail in the same way.
qint64 requiredInt(const JsonObject& map, const QString& key, const char* where) {
  const JsonValue& value = map.value(key);
  if (!value.isInteger()) wrongType(where, key, "an integer");
  return value.toInt64();
}

// Null or missing gives 0.
qint64 optionalInt(const JsonObject& map, const QString& key, const char* where) {
  const JsonValue& value = map.value(key);
  if (value.isNull()) return 0;
  if (!value.isInteger()) wrongType(where, key, "an integer or null");
  return value.toInt64();
}

QString requiredString(const JsonObject& map, const QString& key, const char* where) {
  const JsonValue& value = map.value(key);
  if (!value.isString()) wrongType(where, key, "a text");
  return value.toString();
}

// Any number, integer or real, is read as a double; null or missing gives none rather than 0, so a
// unit without timing stays distinct from one that starts at second 0.
std::optional<double> optionalNumber(const JsonObject& map, const QString& key,
                                     const char* where) {
  const JsonValue& value = map.value(key);
  if (value.isNull()) return std::nullopt;
  if (!value.isNumber()) wrongType(where, key, "a number or null");
  return value.toDouble();
}

// Unlike the other readers this one takes no part name and never calls wrongType; the result is
// whatever isJsonTrue gives for the value, and that includes a missing key.
bool flagOf(const JsonObject& map, const QString& key) { return isJsonTrue(map.value(key)); }

std::optional<bool> optionalBool(const JsonObject& map, const QString& key, const char* where) {
  const JsonValue& value = map.value(key);
  if (value.isNull()) return std::nullopt;
  if (!value.isBool()) wrongType(where, key, "a bool or null");
  return value.toBool();
}

// Returns a reference into `map`, so the list is valid only while that object lives.
const JsonArray& requiredArray(const JsonObject& map, const QString& key, const char* where) {
  const JsonValue& value = map.value(key);
  if (!value.isArray()) wrongType(where, key, "a list");
  return value.toArray();
}

// Used for list elements and nested objects, which have no key of their own, so the message names
// only the part.
const JsonObject& asObject(const JsonValue& value, const char* what) {
  if (!value.isObject())
    throw FormatException(QStringLiteral("course %1 is not an object").arg(QLatin1String(what)));
  return value.toObject();
}

// Writes none as a JSON null, which optionalNumber reads back as none, so the timing round-trips.
JsonValue optionalToJson(const std::optional<double>& value) {
  return value ? JsonValue(*value) : JsonValue();
}

}  // namespace

// The order here is the order in which courseReviewEntries lists the modes of each unit, and the
// second texts are the labels that coursePracticeModeLabel returns.
const std::array<CoursePracticeMode, 3>& coursePracticeModes() {
  static const std::array<CoursePracticeMode, 3> modes = {{
      {QStringLiteral("typing"), QStringLiteral("中译英")},
      {QStringLiteral("order"), QStringLiteral("组句")},
      {QStringLiteral("dictation"), QStringLiteral("听写")},
  }};
  return modes;
}

// Both ids are formatted in decimal; course 3 and unit 12 give
// /api/v1/courses/3/units/12/attempts.
QString courseAttemptPath(qint64 courseId, qint64 unitId) {
  return QStringLiteral("/api/v1/courses/%1/units/%2/attempts").arg(courseId).arg(unitId);
}

QString courseLessonProgressPath(qint64 courseId, qint64 lessonId) {
  return QStringLiteral("/api/v1/courses/%1/lessons/%2/progress").arg(courseId).arg(lessonId);
}

// A mode that is not in coursePracticeModes gives an empty string, which label() then joins as it
// is.
QString coursePracticeModeLabel(const QString& mode) {
  for (const CoursePracticeMode& entry : coursePracticeModes())
    if (entry.mode == mode) return entry.label;
  return {};
}

// --- CourseUnit

CourseUnit CourseUnit::fromJson(const JsonObject& map) {
  // id, revision and both texts must be present; the timings may be null, the flags fall back to
  // isJsonTrue's answer and attempt_count to 0, so records lacking these still read.
  static const char* const where = "unit";
  CourseUnit unit;
  unit.id = requiredInt(map, QStringLiteral("id"), where);
  unit.revision = requiredInt(map, QStringLiteral("revision"), where);
  unit.sentence = requiredString(map, QStringLiteral("sentence"), where);
  unit.translation = requiredString(map, QStringLiteral("translation"), where);
  unit.startSeconds = optionalNumber(map, QStringLiteral("start_seconds"), where);
  unit.endSeconds = optionalNumber(map, QStringLiteral("end_seconds"), where);
  unit.typedCompleted = flagOf(map, QStringLiteral("typed_completed"));
  unit.orderCompleted = flagOf(map, QStringLiteral("order_completed"));
  unit.dictationCompleted = flagOf(map, QStringLiteral("dictation_completed"));
  unit.typedNeedsReview = flagOf(map, QStringLiteral("typed_needs_review"));
  unit.orderNeedsReview = flagOf(map, QStringLiteral("order_needs_review"));
  unit.dictationNeedsReview = flagOf(map, QStringLiteral("dictation_needs_review"));
  unit.attemptCount = optionalInt(map, QStringLiteral("attempt_count"), where);
  return unit;
}

// Writes every field that fromJson reads, under the same keys, so a unit survives the round trip
// through the offline store unchanged.
JsonObject CourseUnit::toJson() const {
  return JsonObject{
      {QStringLiteral("id"), id},
      {QStringLiteral("revision"), revision},
      {QStringLiteral("sentence"), sentence},
      {QStringLiteral("translation"), translation},
      {QStringLiteral("start_seconds"), optionalToJson(startSeconds)},
      {QStringLiteral("end_seconds"), optionalToJson(endSeconds)},
      {QStringLiteral("typed_completed"), typedCompleted},
      {QStringLiteral("order_completed"), orderCompleted},
      {QStringLiteral("dictation_completed"), dictationCompleted},
      {QStringLiteral("typed_needs_review"), typedNeedsReview},
      {QStringLiteral("order_needs_review"), orderNeedsReview},
      {QStringLiteral("dictation_needs_review"), dictationNeedsReview},
      {QStringLiteral("attempt_count"), attemptCount},
  };
}

// Reads the service's optional verdicts first; where one is null or missing, a local verdict is
// derived from "correct" and "used_hint".
void CourseUnit::applyResult(const QString& mode, const JsonObject& result, bool countAttempt) {
  static const char* const where = "answer result";
  // Both reads may throw; do them before anything changes.
  const std::optional<bool> modeCompleted =
      optionalBool(result, QStringLiteral("mode_completed"), where);
  const std::optional<bool> modeNeedsReview =
      optionalBool(result, QStringLiteral("needs_review"), where);

  // Counted before the mode is matched, so an unknown mode still counts an attempt but changes no
  // flag.
  if (countAttempt) ++attemptCount;

  bool* completedFlag = nullptr;
  bool* reviewFlag = nullptr;
  if (mode == u"typing") {
    completedFlag = &typedCompleted;
    reviewFlag = &typedNeedsReview;
  } else if (mode == u"order") {
    completedFlag = &orderCompleted;
    reviewFlag = &orderNeedsReview;
  } else if (mode == u"dictation") {
    completedFlag = &dictationCompleted;
    reviewFlag = &dictationNeedsReview;
  } else {
    return;
  }

  // A clean answer is correct and given without a hint; correct true with used_hint true gives
  // false, so the mode is marked for review.
  const bool clean =
      flagOf(result, QStringLiteral("correct")) && !flagOf(result, QStringLiteral("used_hint"));
  // Without the service's verdict a completed mode stays completed after a wrong answer.
  *completedFlag = modeCompleted.value_or(*completedFlag || clean);
  *reviewFlag = modeNeedsReview.value_or(!clean);
}

// Unknown modes report false, so they never give a review entry.
bool CourseUnit::needsReview(const QString& mode) const {
  if (mode == u"order") return orderNeedsReview;
  if (mode == u"typing") return typedNeedsReview;
  if (mode == u"dictation") return dictationNeedsReview;
  return false;
}

// --- CourseLesson

CourseLesson CourseLesson::fromJson(const JsonObject& map, const QString& chapterTitle,
                                    int chapterIndex) {
  // chapterIndex and chapterTitle come from the caller and not from the lesson object, because the
  // service nests lessons under their chapters.
  static const char* const where = "lesson";
  CourseLesson lesson;
  lesson.id = requiredInt(map, QStringLiteral("id"), where);
  lesson.chapterIndex = chapterIndex;
  lesson.title = requiredString(map, QStringLiteral("title"), where);
  lesson.kind = requiredString(map, QStringLiteral("kind"), where);
  lesson.content = requiredString(map, QStringLiteral("content"), where);
  // media_playback_url wins when it is a string; only when it is null or missing is media_url
  // required instead.
  const JsonValue& playback = map.value(QStringLiteral("media_playback_url"));
  if (playback.isNull())
    lesson.mediaUrl = requiredString(map, QStringLiteral("media_url"), where);
  else if (playback.isString())
    lesson.mediaUrl = playback.toString();
  else
    wrongType(where, QStringLiteral("media_playback_url"), "a text or null");
  lesson.chapterTitle = chapterTitle;
  lesson.positionSeconds = optionalInt(map, QStringLiteral("position_seconds"), where);
  lesson.completed = flagOf(map, QStringLiteral("completed"));
  lesson.locked = flagOf(map, QStringLiteral("locked"));
  lesson.mediaGenerated = flagOf(map, QStringLiteral("media_generated"));
  // A null or missing units list leaves the lesson without units instead of failing.
  const JsonValue& units = map.value(QStringLiteral("units"));
  if (!units.isNull()) {
    if (!units.isArray()) wrongType(where, QStringLiteral("units"), "a list or null");
    lesson.units.reserve(size_t(units.toArray().size()));
    for (const JsonValue& unit : units.toArray())
      lesson.units.push_back(CourseUnit::fromJson(asObject(unit, "unit")));
  }
  return lesson;
}

// media_url is written empty and media_playback_url is not written at all, so a lesson read back
// offline has an empty mediaUrl, for which courseMediaAddress gives no address. Chapter title and
// index go into the chapter grouping that CourseDetail::toOfflineJson builds.
JsonObject CourseLesson::toOfflineJson() const {
  JsonArray unitList;
  unitList.reserve(qsizetype(units.size()));
  for (const CourseUnit& unit : units) unitList.append(unit.toJson());
  return JsonObject{
      {QStringLiteral("id"), id},
      {QStringLiteral("title"), title},
      {QStringLiteral("kind"), kind},
      {QStringLiteral("content"), content},
      {QStringLiteral("media_url"), QString()},
      {QStringLiteral("position_seconds"), positionSeconds},
      {QStringLiteral("completed"), completed},
      {QStringLiteral("locked"), locked},
      {QStringLiteral("media_generated"), mediaGenerated},
      {QStringLiteral("units"), std::move(unitList)},
  };
}

// --- CourseDetail

CourseDetail CourseDetail::fromJson(const JsonObject& map) {
  // The course object is kept raw; id() and title() read from it on each call.
  CourseDetail detail;
  detail.course = asObject(map.value(QStringLiteral("course")), "\"course\"");
  const JsonArray& chapters = requiredArray(map, QStringLiteral("chapters"), "answer");
  // i counts every chapter, the skipped empty ones included, so chapterIndex keeps the service's
  // position; chapters with 0, 2 and 1 lessons give lessons with indices 1, 1 and 2.
  for (qsizetype i = 0; i < chapters.size(); ++i) {
    const JsonObject& chapter = asObject(chapters.at(i), "chapter");
    const JsonArray& lessons = requiredArray(chapter, QStringLiteral("lessons"), "chapter");
    if (lessons.isEmpty()) continue;  // its title is never read
    const QString title = requiredString(chapter, QStringLiteral("title"), "chapter");
    for (const JsonValue& lesson : lessons)
      detail.lessons.push_back(CourseLesson::fromJson(asObject(lesson, "lesson"), title, int(i)));
  }
  return detail;
}

// Entry point for a whole response value; anything other than an object fails as the "answer".
CourseDetail CourseDetail::fromJson(const JsonValue& value) {
  return fromJson(asObject(value, "answer"));
}

// Chapters come out in the order their index first appears among the lessons. Empty chapters were
// dropped on reading, so none is written, and the indices themselves are not stored, so a reread
// numbers the chapters 0, 1, 2 in this order.
JsonObject CourseDetail::toOfflineJson() const {
  // Few chapters: a linear search per lesson keeps the first-seen order simply.
  std::vector<int> indices;
  std::vector<JsonObject> chapters;
  for (const CourseLesson& lesson : lessons) {
    // indices and chapters grow together, so at ends as the chapter's position in both; when it
    // equals the size, a new chapter is appended at that very position.
    qsizetype at = 0;
    while (at < qsizetype(indices.size()) && indices[size_t(at)] != lesson.chapterIndex) ++at;
    if (at == qsizetype(indices.size())) {
      indices.push_back(lesson.chapterIndex);
      chapters.push_back(JsonObject{{QStringLiteral("title"), lesson.chapterTitle},
                                    {QStringLiteral("lessons"), JsonArray()}});
    }
    // Every chapter object is created with a "lessons" list just above, so find always hits here.
    chapters[size_t(at)].find(QStringLiteral("lessons"))->mutableArray()->append(
        lesson.toOfflineJson());
  }
  JsonArray chapterList;
  chapterList.reserve(qsizetype(chapters.size()));
  for (JsonObject& chapter : chapters) chapterList.append(std::move(chapter));
  return JsonObject{{QStringLiteral("course"), course},
                    {QStringLiteral("chapters"), std::move(chapterList)}};
}

// Nothing is cached: each call reads the stored course object again and throws a FormatException
// if it has no integer id.
qint64 CourseDetail::id() const { return requiredInt(course, QStringLiteral("id"), "course"); }

QString CourseDetail::title() const {
  return requiredString(course, QStringLiteral("title"), "course");
}

// --- review entries

QString CourseReviewEntry::label() const {
  // Joins the lesson title, the mode label and the unit translation, with a middle dot between
  // spaces. courseReviewEntries builds the entries from references into a detail's lessons and
  // units, so that detail must outlive the entries.
  static const QString separator = QStringLiteral(" \u00B7 ");
  return _lesson->title + separator + coursePracticeModeLabel(_mode) + separator +
         _unit->translation;
}

// Takes the detail by non-const reference because the entries refer to its lessons and units.
// Locked lessons are skipped, and each unit gives one entry for each mode that needs review, in
// the order typing, order, dictation.
std::vector<CourseReviewEntry> courseReviewEntries(CourseDetail& detail) {
  std::vector<CourseReviewEntry> entries;
  for (CourseLesson& lesson : detail.lessons) {
    if (lesson.locked) continue;
    for (CourseUnit& unit : lesson.units)
      for (const CoursePracticeMode& mode : coursePracticeModes())
        if (unit.needsReview(mode.mode)) entries.emplace_back(lesson, unit, mode.mode);
  }
  return entries;
}
