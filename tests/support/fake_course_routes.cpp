/*
 * Serves an in-memory course catalogue and the learner's state through FakeService routes.
 * installCourseRoutes creates one CourseSampleState, returns the owning pointer to the caller, and
 * wraps every handler so it locks that state for the length of a request and answers 503 once the
 * state is gone. List and detail answers are rebuilt from the state on each request, so a
 * favourite, progress or attempt POST shows up in the next list or detail answer. Media come from
 * the folder given at install time and are served either whole or as one byte range.
 */
#include "support/fake_course_routes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <stdexcept>

#include "support/test_media.h"

namespace {

using State = CourseSampleState;

// Plain courses pick a topic and a level by id modulo the array size; course 7, for example, gets
// kTopics[2] and kLevels[1]. The sample course uses fixed values instead.
const char* const kTopics[] = {"daily", "travel", "work", "study", "other"};
const char* const kLevels[] = {"beginner", "intermediate", "advanced"};

QJsonObject unitJson(qint64 id, const QString& sentence, const QString& translation, double start,
                     double end, const State& state) {
  // The stored string holds one letter per mode answered correctly without a hint: 't', 'o' or
  // 'd', as set by the attempt route. A unit never attempted yields an empty array, so all three
  // flags are false. The revision, the review flags and the attempt count are constants.
  const QByteArray done = state.unitCompleted.value(id);
  return QJsonObject{{"id", id},
                     {"revision", 1},
                     {"sentence", sentence},
                     {"translation", translation},
                     {"start_seconds", start},
                     {"end_seconds", end},
                     {"typed_completed", done.contains('t')},
                     {"order_completed", done.contains('o')},
                     {"dictation_completed", done.contains('d')},
                     {"typed_needs_review", false},
                     {"order_needs_review", false},
                     {"dictation_needs_review", false},
                     {"attempt_count", 0}};
}

QJsonObject lessonJson(const State& state, qint64 id, const QString& title, const QString& kind,
                       const QString& content, const QString& media, QJsonArray units) {
  // A lesson with no recorded progress gets a default Progress, so it reports position 0 and not
  // completed. media_generated is true only for audio lessons.
  const State::Progress progress = state.progress.value(id);
  return QJsonObject{{"id", id},
                     {"title", title},
                     {"kind", kind},
                     {"content", content},
                     {"media_url", media},
                     {"position_seconds", progress.positionSeconds},
                     {"completed", progress.completed},
                     {"locked", false},
                     {"media_generated", kind == QLatin1String("audio")},
                     {"units", units}};
}

// Unit ids 1001 to 1005 are fixed, and the attempt route finds sentences by searching for them
// through sentenceOf. Units of the text lesson have 0 for start and end because it has no media.
// The image lesson has no units.
QJsonArray sampleChapters(const State& state) {
  const QJsonArray greetingUnits{
      unitJson(1001, "Good morning, everyone.", "大家早上好。", 0.0, 1.5, state),
      unitJson(1002, "Nice to meet you.", "很高兴认识你。", 1.5, 3.5, state)};
  const QJsonArray audioUnits{unitJson(1003, "How are you today?", "你今天好吗？", 0.0, 1.5, state)};
  const QJsonArray textUnits{
      unitJson(1004, "Where is the station?", "车站在哪里？", 0, 0, state),
      unitJson(1005, "It's next to the bank.", "它在银行旁边。", 0, 0, state)};
  return QJsonArray{
      QJsonObject{{"title", "第一章 · 打招呼"},
                  {"lessons",
                   QJsonArray{lessonJson(state, State::kVideoLesson, "视频：早上好", "video",
                                         "看视频，跟读问候语。", "/media/greeting.mp4",
                                         greetingUnits),
                              lessonJson(state, State::kAudioLesson, "音频：你好吗", "audio",
                                         "听音频，注意语调。", "/media/greeting.m4a",
                                         audioUnits)}}},
      QJsonObject{{"title", "第二章 · 出行"},
                  {"lessons",
                   QJsonArray{lessonJson(state, State::kTextLesson, "课文：问路", "text",
                                         "A: Where is the station?\nB: It's next to the bank.",
                                         "", textUnits),
                              lessonJson(state, State::kImageLesson, "图片：城市地图", "image",
                                         "看地图，说出地点。", "/media/map.png", {})}}}};
}

// The sample course has four lessons; every other course has a single text lesson.
int lessonCount(qint64 courseId) { return courseId == State::kCourseId ? 4 : 1; }

int completedCount(const State& state, qint64 courseId) {
  // Plain course N stores its only lesson under id 1000 + N, the same id courseSampleDetail gives
  // it, so course 5 reads progress[1005].
  if (courseId != State::kCourseId) return state.progress.value(1000 + courseId).completed ? 1 : 0;
  int done = 0;
  for (qint64 lesson : {State::kVideoLesson, State::kAudioLesson, State::kTextLesson,
                        State::kImageLesson})
    done += state.progress.value(lesson).completed ? 1 : 0;
  return done;
}

QJsonObject courseSummary(const State& state, qint64 id) {
  // resume_lesson_id is set only for the sample course and only after a progress POST has stored a
  // lesson; the initial 0 is sent as JSON null.
  const bool sample = id == State::kCourseId;
  return QJsonObject{
      {"id", id},
      {"title", sample ? QStringLiteral("日常英语入门") : QStringLiteral("英语小课 %1").arg(id)},
      {"category", sample ? "daily" : kTopics[id % 5]},
      {"level", sample ? "beginner" : kLevels[id % 3]},
      {"description", sample ? QStringLiteral("两章四课：视频、音频、课文和图片，边看边练。")
                             : QStringLiteral("第 %1 门练习课程，一篇短课文。").arg(id)},
      {"lesson_count", lessonCount(id)},
      {"completed_count", completedCount(state, id)},
      {"resume_lesson_id", sample && state.resumeLessonId ? QJsonValue(state.resumeLessonId)
                                                          : QJsonValue(QJsonValue::Null)},
      {"is_favorite", state.favorites.contains(id)},
      {"price_cents", 0}};
}

// Any non-empty token after "Bearer " counts as signed in; the token itself is never checked.
bool signedIn(const FakeRequest& request) {
  const QByteArray value = request.header("authorization");
  return value.startsWith("Bearer ") && value.size() > 7;
}

FakeAnswer json(const QJsonObject& object, int status = 200) {
  return FakeAnswer(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

FakeAnswer unauthenticated() {
  return FakeAnswer(401, R"({"code":"UNAUTHENTICATED"})");
}

// Filters run on the full summary, and only afterwards are the account fields removed for
// anonymous callers. The favourites filter is ignored unless `account` is true.
FakeAnswer courseList(const State& state, const FakeRequest& request, bool account) {
  const QString q = request.queryItem("q").toLower();
  const QString category = request.queryItem("category");
  const QString level = request.queryItem("level");
  const bool favorites = account && request.queryItem("favorites") == QLatin1String("true");
  // A missing or non-numeric limit becomes 0 through toInt and is then clamped to 1; a negative
  // offset becomes 0. With 23 courses, offset 20 and limit 10 give items 20 to 22, and has_more is
  // false because 30 is not below 23.
  const int limit = std::clamp(request.queryItem("limit").toInt(), 1, 100);
  const int offset = std::max(request.queryItem("offset").toInt(), 0);
  QJsonArray matching;
  for (qint64 id = 1; id <= State::kCourseCount; ++id) {
    QJsonObject summary = courseSummary(state, id);
    // Both sides are lower-cased, so q matches case-insensitively as a substring of the title or
    // of the description.
    if (!q.isEmpty() && !summary["title"].toString().toLower().contains(q) &&
        !summary["description"].toString().toLower().contains(q))
      continue;
    if (!category.isEmpty() && summary["category"].toString() != category) continue;
    if (!level.isEmpty() && summary["level"].toString() != level) continue;
    if (favorites && !state.favorites.contains(id)) continue;
    if (!account) {
      summary.remove("completed_count");
      summary.remove("is_favorite");
      summary["resume_lesson_id"] = QJsonValue::Null;
    }
    matching.append(summary);
  }
  QJsonArray page;
  // The upper bound never passes matching.size(), so an offset past the end gives an empty page
  // rather than an out-of-range read.
  for (int i = offset; i < std::min<qsizetype>(matching.size(), offset + limit); ++i)
    page.append(matching.at(i));
  return json({{"items", page}, {"has_more", offset + limit < matching.size()}});
}

QByteArray contentType(const QString& file) {
  const QString suffix = QFileInfo(file).suffix().toLower();
  if (suffix == QLatin1String("mp4")) return "video/mp4";
  if (suffix == QLatin1String("m4a")) return "audio/mp4";
  if (suffix == QLatin1String("png")) return "image/png";
  return "application/octet-stream";
}

// One byte range ("bytes=a-", "bytes=a-b", "bytes=-n") as 206, the whole file as 200.
FakeAnswer mediaFile(const State& state, const FakeRequest& request) {
  // The name is whatever follows "/media/". Rejecting slashes and a leading dot (which also covers
  // "..") means only a plain file name directly inside mediaFolder is opened.
  const QString name = request.path.mid(QStringLiteral("/media/").size());
  if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.'))
    return FakeAnswer(404, R"({"code":"NOT_FOUND"})");
  QFile file(QDir(state.mediaFolder).filePath(name));
  if (!file.open(QIODevice::ReadOnly)) return FakeAnswer(404, R"({"code":"NOT_FOUND"})");
  const QByteArray bytes = file.readAll();
  const qint64 total = bytes.size();
  // Being static, the pattern is compiled only once. A Range header that does not match it is
  // treated as absent, and the whole file is sent with status 200.
  static const QRegularExpression rangePattern(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
  const auto match = rangePattern.match(QString::fromLatin1(request.header("range")).trimmed());
  FakeAnswer answer(200, bytes);
  // "bytes=-" matches with both groups empty, so it is treated as no range as well.
  if (match.hasMatch() && (!match.captured(1).isEmpty() || !match.captured(2).isEmpty())) {
    qint64 first = 0;
    qint64 last = total - 1;
    // Suffix form: for a 1000-byte file, "bytes=-300" gives first 700 and last 999. Asking for
    // more bytes than the file holds clamps first to 0.
    if (match.captured(1).isEmpty()) {
      first = std::max<qint64>(0, total - match.captured(2).toLongLong());
    } else {
      first = match.captured(1).toLongLong();
      // An end past the file is clamped: for a 1000-byte file, "bytes=900-5000" gives 900 to 999.
      if (!match.captured(2).isEmpty()) last = std::min(last, match.captured(2).toLongLong());
    }
    if (first >= total || first > last) {
      FakeAnswer refused(416);
      refused.withHeader("Content-Range", "bytes */" + QByteArray::number(total));
      return refused;
    }
    // Content-Range bounds are inclusive, so "bytes 0-99/1000" carries 100 bytes; this is why the
    // length is last - first + 1.
    answer = FakeAnswer(206, bytes.mid(first, last - first + 1));
    answer.withHeader("Content-Range", "bytes " + QByteArray::number(first) + "-" +
                                           QByteArray::number(last) + "/" +
                                           QByteArray::number(total));
  }
  // Content-Type and Accept-Ranges are added to both the 200 and the 206 answer, but not to the
  // 416 or 404 answers, which return earlier.
  answer.withHeader("Content-Type", contentType(name));
  answer.withHeader("Accept-Ranges", "bytes");
  return answer;
}

// Case and sentence punctuation do not count, as on the real service.
QString graded(QString text) {
  // Punctuation becomes a space, and simplified() then collapses runs of spaces and trims the
  // ends. So "Nice to meet you." and "nice to meet you" both grade to "nice to meet you", and
  // "Hi,there" grades to "hi there". Apostrophes are kept, so "It's" must be typed with one.
  text = text.toLower();
  static const QRegularExpression punctuation(QStringLiteral("[.,!?;:\"。，！？；：“”]"));
  text.replace(punctuation, QStringLiteral(" "));
  return text.simplified();
}

std::optional<QString> sentenceOf(const State& state, qint64 courseId, qint64 unitId) {
  // Builds the same detail JSON the detail route sends and searches it, so only units shown for
  // that course are found. For plain course N the only unit is 100000 + N.
  const QJsonObject detail = QJsonDocument::fromJson(courseSampleDetail(state, courseId)).object();
  for (const QJsonValue& chapter : detail["chapters"].toArray())
    for (const QJsonValue& lesson : chapter["lessons"].toArray())
      for (const QJsonValue& unit : lesson["units"].toArray())
        if (unit["id"].toInteger() == unitId) return unit["sentence"].toString();
  return std::nullopt;
}

}  // namespace

// The summary is computed the same way as in the lists. A plain course gets one chapter holding
// text lesson 1000 + N with the single unit 100000 + N.
QByteArray courseSampleDetail(const CourseSampleState& state, qint64 courseId) {
  QJsonObject course = courseSummary(state, courseId);
  QJsonArray chapters;
  if (courseId == State::kCourseId) {
    chapters = sampleChapters(state);
  } else {
    chapters.append(QJsonObject{
        {"title", "唯一章节"},
        {"lessons", QJsonArray{lessonJson(
                        state, 1000 + courseId, "课文", "text", "A short text to read.", "",
                        QJsonArray{unitJson(100000 + courseId, "I like green tea.",
                                            "我喜欢绿茶。", 0, 0, state)})}}});
  }
  return QJsonDocument(QJsonObject{{"course", course}, {"chapters", chapters}})
      .toJson(QJsonDocument::Compact);
}

// mkpath creates the folder and any missing parents first. The video and audio come from
// test_media helpers; map.png is drawn here as a background with two filled rectangles, and a
// failed save throws.
void writeCourseSampleMedia(const QString& folder) {
  QDir().mkpath(folder);
  const QDir dir(folder);
  makeColourBarsVideo(dir.filePath("greeting.mp4"), 4.0);
  makeToneAudio(dir.filePath("greeting.m4a"), 3.0);
  QImage map(320, 200, QImage::Format_RGB32);
  map.fill(QColor(0xE8, 0xF0, 0xE4));
  QPainter painter(&map);
  painter.fillRect(40, 40, 100, 60, QColor(0x4A, 0x90, 0xD9));
  painter.fillRect(180, 100, 100, 60, QColor(0xE0, 0x8E, 0x06));
  painter.end();
  if (!map.save(dir.filePath("map.png"))) throw std::runtime_error("cannot write map.png");
}

CourseSample installCourseRoutes(FakeService& service, const QString& mediaFolder) {
  auto state = std::make_shared<CourseSampleState>();
  state->mediaFolder = mediaFolder;
  std::weak_ptr<CourseSampleState> weak = state;
  // The routes hold the state weakly: the test (or program) that installed them owns it.
  auto with = [weak](auto body) {
    // The state is locked anew on each request. If the caller has dropped its CourseSample, the
    // route answers 503 with "GONE" instead of reaching freed state. The body lambda is captured
    // by value in every route.
    return [weak, body](const FakeRequest& request) {
      const CourseSample held = weak.lock();
      if (!held) return FakeAnswer(503, R"({"code":"GONE"})");
      return body(*held, request);
    };
  };
  service.on("GET", "/api/v1/courses", with([](State& s, const FakeRequest& r) {
               return signedIn(r) ? courseList(s, r, true) : unauthenticated();
             }));
  service.on("GET", "/api/v1/public/courses", with([](State& s, const FakeRequest& r) {
               return courseList(s, r, false);
             }));
  // The pattern only selects the route; the id is read from the last path segment. Ids outside 1
  // to kCourseCount give 404. Routes under /public/ skip the sign-in check.
  static const QRegularExpression detailPath(QStringLiteral("/api/v1/(public/)?courses/(\\d+)"));
  service.onMatch("GET", detailPath, with([](State& s, const FakeRequest& r) {
                    const bool isPublic = r.path.startsWith(QStringLiteral("/api/v1/public/"));
                    if (!isPublic && !signedIn(r)) return unauthenticated();
                    const qint64 id = r.path.section(u'/', -1).toLongLong();
                    if (id < 1 || id > State::kCourseCount)
                      return FakeAnswer(404, R"({"code":"COURSE_NOT_FOUND"})");
                    return FakeAnswer(200, courseSampleDetail(s, id));
                  }));
  static const QRegularExpression favoritePath(QStringLiteral("/api/v1/courses/(\\d+)/favorite"));
  service.onMatch("POST", favoritePath, with([](State& s, const FakeRequest& r) {
                    if (!signedIn(r)) return unauthenticated();
                    // For "/api/v1/courses/7/favorite", section 0 is the empty text before the
                    // first slash, so section 4 is "7". A body without a boolean "favorite" reads
                    // as false and removes the id. Ids outside the catalogue are stored too.
                    const qint64 id = r.path.section(u'/', 4, 4).toLongLong();
                    const bool on = QJsonDocument::fromJson(r.body)["favorite"].toBool();
                    if (on) s.favorites.insert(id); else s.favorites.remove(id);
                    return json({{"favorite", on}});
                  }));
  static const QRegularExpression progressPath(
      QStringLiteral("/api/v1/courses/(\\d+)/lessons/(\\d+)/progress"));
  service.onMatch("POST", progressPath, with([](State& s, const FakeRequest& r) {
                    if (!signedIn(r)) return unauthenticated();
                    // For "/api/v1/courses/1/lessons/102/progress", section 4 is the course and
                    // section 6 the lesson. Each POST overwrites the position, while completed
                    // stays true once any POST has set it. Only the sample course records a resume
                    // lesson.
                    const qint64 lesson = r.path.section(u'/', 6, 6).toLongLong();
                    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
                    State::Progress& progress = s.progress[lesson];
                    progress.positionSeconds = body["position_seconds"].toInteger();
                    progress.completed = progress.completed || body["completed"].toBool();
                    if (r.path.section(u'/', 4, 4).toLongLong() == State::kCourseId)
                      s.resumeLessonId = lesson;
                    return json({{"position_seconds", progress.positionSeconds},
                                 {"completed", progress.completed}});
                  }));
  static const QRegularExpression attemptPath(
      QStringLiteral("/api/v1/courses/(\\d+)/units/(\\d+)/attempts"));
  service.onMatch("POST", attemptPath, with([](State& s, const FakeRequest& r) {
                    if (!signedIn(r)) return unauthenticated();
                    const qint64 course = r.path.section(u'/', 4, 4).toLongLong();
                    const qint64 unit = r.path.section(u'/', 6, 6).toLongLong();
                    const std::optional<QString> sentence = sentenceOf(s, course, unit);
                    if (!sentence) return FakeAnswer(404, R"({"code":"UNIT_NOT_FOUND"})");
                    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
                    const bool hint = body["used_hint"].toBool();
                    const bool correct = graded(body["answer"].toString()) == graded(*sentence);
                    const QString mode = body["mode"].toString();
                    // "typing" maps to 't' and "order" to 'o'. Any other mode, including a missing
                    // one, counts as dictation 'd'.
                    const char flag = mode == QLatin1String("typing")  ? 't'
                                      : mode == QLatin1String("order") ? 'o'
                                                                       : 'd';
                    QByteArray& done = s.unitCompleted[unit];
                    // A flag is added only for a correct answer given without a hint, and only
                    // once. A later wrong answer never clears it, so mode_completed can be true
                    // while needs_review, which reflects only this attempt, is also true.
                    if (correct && !hint && !done.contains(flag)) done += flag;
                    return json({{"correct", correct},
                                 {"used_hint", hint},
                                 {"reference", *sentence},
                                 {"mode_completed", bool(done.contains(flag))},
                                 {"needs_review", !correct || hint}});
                  }));
  service.on("POST", "/api/v1/learning/heartbeat", with([](State& s, const FakeRequest& r) {
               if (!signedIn(r)) return unauthenticated();
               ++s.heartbeats;
               // A missing or non-numeric "seconds" adds 0, but the heartbeat is still counted.
               s.heartbeatSeconds += QJsonDocument::fromJson(r.body)["seconds"].toInteger();
               return json({{"ok", true}});
             }));
  // Media need no sign-in; every path under "/media/" goes to mediaFile.
  service.onPrefix("GET", "/media/", with([](State& s, const FakeRequest& r) {
                     return mediaFile(s, r);
                   }));
  // This is the only strong reference to the state. The routes keep answering with it only for as
  // long as the caller holds it.
  return state;
}
