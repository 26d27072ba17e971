// Synchronising a full offline answer queue: 1,000 answers replayed to the fake learning service
// on 127.0.0.1, the account document rewritten after each one as the store must. Prints the
// total time and the part spent encoding and writing the account file; run a Release build for
// meaningful figures.
//
//   bench_offline_sync [lessons per course]   (10 downloaded courses, 10 units per lesson)

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "session/api_client.h"
#include "base/json.h"
#include "courses/offline_learning_store.h"
#include "session/token_store.h"
#include "courses/course.h"
#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/memory_secure_store.h"
#include "support/temp_support_dir.h"
#include "bench_report.h"

namespace {

constexpr int kCourses = OfflineLearningStore::maxCourses;
constexpr int kUnitsPerLesson = 10;
// kAnswers takes the store's maxQueue as it stands, so the run queues as many answers as that
// constant allows, and the exit code later demands that each of them was saved.
constexpr int kAnswers = OfflineLearningStore::maxQueue;

// Builds one chapter of `lessons` lessons, each with kUnitsPerLesson units whose ids are lesson *
// 100 + unit (lesson 3, unit 7 gives 307), so ids stay distinct while a lesson has fewer than 100
// units.
CourseDetail makeCourse(qint64 id, int lessons) {
  JsonArray lessonList;
  for (int l = 1; l <= lessons; ++l) {
    JsonArray units;
    for (int u = 1; u <= kUnitsPerLesson; ++u) {
      // Unit u spans u * 2.5 s to 2 s later: unit 4 runs from 10.0 to 12.0.
      units.append(JsonObject{
          {"id", l * 100 + u},
          {"revision", 1},
          {"sentence", QStringLiteral("Where is the train station for lesson %1, please?").arg(l)},
          {"translation", QStringLiteral("请问第%1课的火车站在哪里？").arg(l)},
          {"start_seconds", u * 2.5},
          {"end_seconds", u * 2.5 + 2.0},
      });
    }
    lessonList.append(JsonObject{{"id", l},
                                 {"title", QStringLiteral("Lesson %1").arg(l)},
                                 {"kind", "audio"},
                                 {"content", QStringLiteral("A short dialogue at the station.")},
                                 {"media_url", ""},
                                 {"units", std::move(units)}});
  }
  return CourseDetail::fromJson(JsonObject{
      {"course",
       JsonObject{{"id", id}, {"title", QStringLiteral("Course %1").arg(id)}, {"price_cents", 0}}},
      {"chapters", JsonArray{JsonObject{{"title", "Chapter"}, {"lessons", std::move(lessonList)}}}},
  });
}

// steady_clock is used so that changes to the system clock cannot skew the timings.
double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  printLoadAverage();
  QCoreApplication app(argc, argv);
  // atoi yields 0 for a non-numeric argument, which std::max lifts to 1 lesson; without an
  // argument each course has 20.
  const int lessons = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  TempSupportDir support;
  FakeClock clock;
  // The store reads the fake clock, so its time moves only when clock.advance is called.
  OfflineLearningStore store(support.provider(), clock.clock());
  FakeService service;
  // Account 6 here matches the account id passed to every store call below.
  service.on("GET", "/api/v1/me", 200, R"({"id":6,"username":"bench"})");
  // Every POST under /api/v1/courses/ is answered as correct, so no answer should be blocked by
  // the service.
  service.onPrefix("POST", "/api/v1/courses/", [](const FakeRequest&) {
    return FakeAnswer(
        200, R"({"correct":true,"used_hint":false,"mode_completed":true,"needs_review":false})");
  });
  MemorySecureStore secrets;
  // Seeds an access token under SecureTokenStore's own key before the client is built on that
  // store.
  secrets.entries()[QString::fromLatin1(SecureTokenStore::accessTokenKey)] = QStringLiteral("A6");
  ApiClient client(service.baseUrl(), std::make_unique<SecureTokenStore>(&secrets));

  // awaitTask blocks on each save, so every course is stored before any answer is queued.
  for (qint64 id = 1; id <= kCourses; ++id) awaitTask(store.saveCourse(6, makeCourse(id, lessons)));

  // 1,000 answers spread over the courses, lessons and modes.
  const char* modes[] = {"typing", "order", "dictation"};
  auto started = std::chrono::steady_clock::now();
  // With 10 courses and 20 lessons, i = 23 gives course 4, lesson 3 and unit 304; the unit always
  // lies within the chosen lesson's ids 301 to 310.
  for (int i = 0; i < kAnswers; ++i) {
    const qint64 course = 1 + i % kCourses;
    const int lesson = 1 + (i / kCourses) % lessons;
    const qint64 unit = lesson * 100 + 1 + i % kUnitsPerLesson;
    // Advancing 1000 ms before each enqueue gives every answer its own time on the fake clock.
    clock.advance(1000);
    awaitTask(store.enqueue(6, course, unit,
                            JsonObject{{"unit_revision", 1},
                                       {"mode", modes[i % 3]},
                                       {"answer", "where is the train station, please"},
                                       {"used_hint", false},
                                       {"submission_id", QStringLiteral("bench-%1").arg(i)}}));
  }
  const double enqueueMs = msSince(started);
  // The account file's name carries account id 6, matching the store calls.
  const qint64 documentBytes =
      QFileInfo(support.filePath(QStringLiteral("tovrin-learning-6.json"))).size();

  // The write counters are cumulative since the store was made, so they are snapshotted here and
  // subtracted after sync to count only its writes.
  const qint64 writesBefore = store.writeStats().writes;
  const qint64 nanosBefore = store.writeStats().nanoseconds;
  const qint64 encodeBefore = store.writeStats().encodeNanoseconds;
  started = std::chrono::steady_clock::now();
  // Sync gets up to 600000 ms; the callback given to it always returns true.
  const OfflineSyncResult result = awaitTask(store.sync(6, client, [] { return true; }), 600000);
  const double syncMs = msSince(started);
  const qint64 writes = store.writeStats().writes - writesBefore;
  const double writeMs = double(store.writeStats().nanoseconds - nanosBefore) / 1e6;
  const double encodeMs = double(store.writeStats().encodeNanoseconds - encodeBefore) / 1e6;

  std::printf("offline sync: %d courses x %d lessons x %d units, account file %.1f KiB at start\n",
              kCourses, lessons, kUnitsPerLesson, double(documentBytes) / 1024.0);
  std::printf("  queuing %d answers: %.1f ms (%.2f ms each)\n", kAnswers, enqueueMs,
              enqueueMs / kAnswers);
  // The request count covers every request the fake service received, not only the answer posts.
  std::printf("  sync: saved %d, blocked %d, %d requests\n", result.saved, result.blocked,
              int(service.requests().size()));
  std::printf("  sync total: %.1f ms (%.2f ms per answer)\n", syncMs, syncMs / kAnswers);
  std::printf(
      "  writing the account file: %.1f ms in %lld writes (%.2f ms each, %.0f%% of the total)\n",
      writeMs, static_cast<long long>(writes), writes ? writeMs / double(writes) : 0.0,
      syncMs > 0 ? 100.0 * writeMs / syncMs : 0.0);
  // Encoding time is taken as part of the write time, so the remainder is reported as writing,
  // flushing and renaming.
  std::printf("    of which encoding: %.1f ms; writing, flushing and renaming: %.1f ms\n", encodeMs,
              writeMs - encodeMs);
  // Fails unless every queued answer was saved by the sync.
  return result.saved == kAnswers ? EXIT_SUCCESS : EXIT_FAILURE;
}
