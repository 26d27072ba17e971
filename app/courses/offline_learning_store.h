#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "base/async.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/user_failures.h"
#include "courses/course.h"

class ApiClient;

// The outcome of replaying the answer queue: `saved` answers the service accepted (now gone from
// the queue), `blocked` entries it refused for good (conflict or unavailable, still queued),
// `unreadVerdicts` accepted answers whose verdict could not be read (counted in `saved`; the
// downloaded unit's flags stay as they were).
struct OfflineSyncResult {
  int blocked = 0;
  int saved = 0;
  int unreadVerdicts = 0;
  friend bool operator==(const OfflineSyncResult&, const OfflineSyncResult&) = default;
};

// Per-account downloads and offline answers, and the identity of the last signed-in account,
// each in its own JSON file in the application support directory. Nothing is kept in memory:
// every operation re-reads its file, one operation at a time on the store's chain, and the
// files are read, parsed, encoded and written on a worker because an account document may be
// up to 20 MiB.
//
// Refusals are StateError with the learner's text. A document of the wrong shape blocks every
// operation on its account and is never overwritten; only clearIdentity removes it.
class OfflineLearningStore {
 public:
  static constexpr qint64 maxFileBytes = 20 * 1024 * 1024;
  static constexpr int maxCourses = 10;
  static constexpr qint64 maxCourseBytes = 1024 * 1024;  // one course's encoded offline form
  static constexpr int maxQueue = 1000;
  // A download expires once this much has passed since its "saved_at".
  static constexpr qint64 expiryMs = 7LL * 24 * 60 * 60 * 1000;

  // Account documents written over the store's life, and the time spent on them: encoding
  // alone, and encoding plus writing and flushing to the disk.
  struct WriteStats {
    std::atomic<qint64> writes{0};
    std::atomic<qint64> bytes{0};
    std::atomic<qint64> encodeNanoseconds{0};
    std::atomic<qint64> nanoseconds{0};
  };

  OfflineLearningStore(DirectoryProvider directory, Clock clock);

  // --- downloads ---------------------------------------------------------------------------
  // The course entries {"saved_at", "detail"} in stored order, expired ones included.
  QCoro::Task<QList<JsonObject>> courses(qint64 accountId);
  // The downloaded course, or none when it is not downloaded or has expired.
  QCoro::Task<std::optional<CourseDetail>> cached(qint64 accountId, qint64 courseId);
  // Runs outside the chain and reads no file. "saved_at" must be an integer.
  bool expired(const JsonObject& entry) const;
  // Stores the course's offline form, replacing an earlier download of it in its place.
  // Refuses paid courses, an eleventh course and a form over maxCourseBytes.
  QCoro::Task<void> saveCourse(qint64 accountId, CourseDetail detail);
  // Queued answers of the course stay queued.
  QCoro::Task<void> removeCourse(qint64 accountId, qint64 courseId);

  // --- answers made offline ----------------------------------------------------------------
  // The queue entries {"course", "unit", "body", "queued_at", "sequence", "state"} in the
  // order they are sent: by "sequence", then "queued_at".
  QCoro::Task<QList<JsonObject>> queue(qint64 accountId);
  // Grades the answer against the downloaded sentence, folds it into the download and queues it
  // as pending. Queuing the same answer (same submission id, course, unit and body) again does
  // nothing.
  QCoro::Task<void> enqueue(qint64 accountId, qint64 courseId, qint64 unitId, JsonObject body);
  // Drops every entry whose body carries this "submission_id".
  QCoro::Task<void> discard(qint64 accountId, QString submissionId);
  // Replays the pending answers in queue order with the stored access token, never refreshing
  // it, after the service has confirmed that the token belongs to the account. `stillCurrent`
  // tells whether the caller's account and screen are still the ones that started; the client
  // must outlive the call. The document is written after every answer, so a stopped run keeps
  // what was done.
  QCoro::Task<OfflineSyncResult> sync(qint64 accountId, ApiClient& client,
                                      std::function<bool()> stillCurrent);

  // --- identity ----------------------------------------------------------------------------
  // Replaces the identity record with the profile's id, username and role.
  QCoro::Task<void> rememberIdentity(JsonObject profile);
  // The identity record, or none when there is no file or it was refused (forgetIdentity).
  QCoro::Task<std::optional<JsonObject>> identity();
  // Removes the account's document and, when it names this account, the identity record.
  QCoro::Task<void> clearIdentity(qint64 accountId);
  // Removes the identity record whatever account it names: new tokens of an account not yet
  // known must never restore an older account's session. A record that cannot be removed is
  // refused instead: identity() gives none until rememberIdentity succeeds again.
  QCoro::Task<void> forgetIdentity();

  const WriteStats& writeStats() const { return *_stats; }

  // Path of "tovrin-<name>.json" in the support directory, creating the directory.
  static QString filePath(const DirectoryProvider& directory, const QString& name);
  // Bounded read of one file: none when missing; the content must be a JSON object.
  static std::optional<JsonObject> readDocument(const QString& path);
  static void writeDocument(const QString& path, const JsonValue& document);

 private:
  template <class F>
  auto serial(F operation) {
    return _serial.run([operation = std::move(operation)]() mutable {
      return inUserTerms(std::move(operation), fileSystemInUserTerms);
    });
  }
  // A failed file operation reaches the caller as a FileSystemError with the user's text, never
  // with the operating system's English.
  static void fileSystemInUserTerms(const std::exception& error);

  DirectoryProvider _directory;
  Clock _clock;
  std::shared_ptr<WriteStats> _stats;
  SerialQueue _serial;
};

