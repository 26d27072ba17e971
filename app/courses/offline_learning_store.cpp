/*
 * Keeps one JSON document on disk for each account, holding downloaded course details and a queue
 * of answers made offline, plus a small identity record for starting offline. The task-returning
 * operations each run through serial and do their file work in onWorker; the account ones load the
 * whole document with loadAccount and, when something changes, write it back with writeAccount,
 * which also adds to the shared WriteStats. An answer made offline is graded locally with
 * normalizeCourseAnswer so the stored download shows progress. sync later posts the pending
 * entries in sequence order, and before each send it checks that the token still belongs to the
 * same account. Entries the service refuses are marked, not removed.
 */
#include "courses/offline_learning_store.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

#include "session/api_client.h"
#include "session/api_exception.h"
#include "courses/course_answer.h"
#include "base/errors.h"
#include "base/files.h"
#include "session/token_store.h"

namespace {

// The identity record does not depend on the account: there is one file per directory, holding the
// profile remembered last.
const QString kIdentityName = QStringLiteral("offline-profile");
// Present while the identity record may name another account than the stored tokens and could
// not be removed: no offline start restores it until an identity is remembered again.
const QString kRefusedIdentityName = QStringLiteral("offline-profile-refused");

const QString kVersion = QStringLiteral("version");
const QString kIdentity = QStringLiteral("identity");
const QString kCourses = QStringLiteral("courses");
const QString kQueue = QStringLiteral("queue");
const QString kSequence = QStringLiteral("sequence");
const QString kSavedAt = QStringLiteral("saved_at");
const QString kDetail = QStringLiteral("detail");
const QString kCourse = QStringLiteral("course");
const QString kUnit = QStringLiteral("unit");
const QString kBody = QStringLiteral("body");
const QString kQueuedAt = QStringLiteral("queued_at");
const QString kState = QStringLiteral("state");
const QString kSubmissionId = QStringLiteral("submission_id");
const QString kUnitRevision = QStringLiteral("unit_revision");
const QString kMode = QStringLiteral("mode");
const QString kPending = QStringLiteral("pending");

StateError signInFirst() { return StateError(QStringLiteral("请登录后使用离线课程")); }
StateError unreadable() {
  return StateError(QStringLiteral("离线存储无法读取，请保留待同步记录并重新登录"));
}
StateError wrongAccount() { return StateError(QStringLiteral("请使用原账号登录后同步")); }
StateError accountSwitched() { return StateError(QStringLiteral("账号已切换，请重新开始同步")); }
StateError downloadExpired() {
  return StateError(QStringLiteral("课程下载已过期，请联网重新保存"));
}

// Each account has its own file, named from its id; account 42 uses "learning-42" as the name
// passed to filePath.
QString accountName(qint64 accountId) { return QStringLiteral("learning-%1").arg(accountId); }

// A file that is already missing is no error; only a failed removal throws, and it carries the
// path.
void removeFile(const QString& path) {
  QFile file(path);
  if (file.exists() && !file.remove())
    throw FileSystemError(QStringLiteral("无法删除文件：%1").arg(file.errorString()), path);
}

// Whole numbers compare by value whether the file wrote them as 6 or 6.0.
bool sameInteger(const JsonValue& value, qint64 expected) {
  if (value.isInteger()) return value.toInt64() == expected;
  return value.isReal() && value.toDouble() == double(expected);
}

// Only fields of a stored document are read this way: a value of the wrong kind is damage.
qint64 requiredInt(const JsonValue& value) {
  // Throws the unreadable StateError rather than a FormatException, so callers report damaged
  // storage.
  if (!value.isInteger()) throw unreadable();
  return value.toInt64();
}

qint64 epochMs(const QDateTime& time) { return time.toMSecsSinceEpoch(); }

bool isExpired(const JsonObject& entry, qint64 nowMs) {
  // Elapsed time above expiryMs - 1 means at least expiryMs has passed, so an entry saved exactly
  // expiryMs ago is expired; a saved_at that is not an integer throws the unreadable error.
  return nowMs - requiredInt(entry.value(kSavedAt)) >
         OfflineLearningStore::expiryMs - 1;
}

// A course entry is known by "detail" → "course" → "id".
bool isCourse(const JsonValue& entry, qint64 courseId) {
  // Ids compare by value, so an id stored as 6.0 still finds course 6.
  return sameInteger(entry[kDetail][kCourse]["id"], courseId);
}

// Returns the index of the first match only, or -1 when no entry matches.
qsizetype findCourse(const JsonArray& courses, qint64 courseId) {
  for (qsizetype i = 0; i < courses.size(); ++i) {
    if (isCourse(courses.at(i), courseId)) return i;
  }
  return -1;
}

// Both id and revision must match, and a revision that is not an integer matches nothing, so an
// answer for another revision of a sentence finds no unit.
CourseUnit* findUnit(CourseDetail& detail, qint64 unitId, const JsonValue& revision) {
  for (CourseLesson& lesson : detail.lessons) {
    for (CourseUnit& unit : lesson.units) {
      if (unit.id == unitId && revision.isInteger() && unit.revision == revision.toInt64())
        return &unit;
    }
  }
  return nullptr;
}

// A stored course that no longer reads back is damage to the document.
CourseDetail storedDetail(const JsonValue& value) {
  try {
    return CourseDetail::fromJson(value);
  } catch (const FormatException&) {
    throw unreadable();
  }
}

JsonArray& arrayAt(JsonObject& document, const QString& key) {
  // The shape check of loadAccount guarantees the list.
  return *document.find(key)->mutableArray();
}

// Loads one account's document and checks its shape; a missing file is the empty document.
JsonObject loadAccount(const DirectoryProvider& directory, qint64 accountId) {
  // Ids below 1 mean no signed-in account and fail before any file is touched.
  if (accountId < 1) throw signInFirst();
  std::optional<JsonObject> read = OfflineLearningStore::readDocument(
      OfflineLearningStore::filePath(directory, accountName(accountId)));
  if (!read) {
    // A new account starts with version 1, its own id as identity and two empty lists; this is
    // written to disk only by an operation that changes it.
    return JsonObject{
        {kVersion, 1}, {kIdentity, accountId}, {kCourses, JsonArray()}, {kQueue, JsonArray()}};
  }
  // identity must equal the requested account, so a file whose identity is another account's is
  // refused as unreadable.
  if (!sameInteger(read->value(kVersion), 1) || !sameInteger(read->value(kIdentity), accountId) ||
      !read->value(kCourses).isArray() || !read->value(kQueue).isArray())
    throw unreadable();
  return std::move(*read);
}

// Times encoding and the whole write separately, in nanoseconds; the stats change only after
// writeFileAtomic returns, so a failed write is not counted.
void writeAccount(const DirectoryProvider& directory, qint64 accountId, const JsonObject& document,
                  OfflineLearningStore::WriteStats& stats) {
  using std::chrono::steady_clock;
  const auto nanos = [](steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  };
  const auto started = steady_clock::now();
  const QString path = OfflineLearningStore::filePath(directory, accountName(accountId));
  const QByteArray data = toJson(document);
  const auto encoded = steady_clock::now();
  writeFileAtomic(path, data);
  const auto written = steady_clock::now();
  stats.writes += 1;
  stats.bytes += data.size();
  stats.encodeNanoseconds += nanos(encoded - started);
  stats.nanoseconds += nanos(written - started);
}

// Queue order: "sequence" (missing counts as 0), ties by "queued_at". The keys are checked
// before sorting so that a malformed entry fails the operation instead of the sort.
void sortQueue(JsonArray& queue) {
  struct Key {
    qint64 sequence;
    qint64 queuedAt;
  };
  std::vector<Key> keys;
  keys.reserve(size_t(queue.size()));
  for (const JsonValue& entry : queue) {
    const JsonValue& sequence = entry[kSequence];
    // Entries with sequence 2, missing and 1 sort as missing (0), 1, 2; equal sequences fall back
    // to queued_at, and stable_sort keeps the file's order when both keys are equal.
    keys.push_back({sequence.isNull() ? 0 : requiredInt(sequence),
                    requiredInt(entry[kQueuedAt])});
  }
  // Sorting indices keeps the keys and the entries in step, and the comparator never reads JSON.
  std::vector<size_t> order(keys.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (keys[a].sequence != keys[b].sequence) return keys[a].sequence < keys[b].sequence;
    return keys[a].queuedAt < keys[b].queuedAt;
  });
  JsonArray sorted;
  sorted.reserve(queue.size());
  for (size_t index : order) sorted.append(std::move(queue[qsizetype(index)]));
  queue = std::move(sorted);
}

// Every element must be an object; a single non-object makes the whole list unreadable.
QList<JsonObject> objectsOf(const JsonArray& list) {
  QList<JsonObject> objects;
  objects.reserve(list.size());
  for (const JsonValue& value : list) {
    if (!value.isObject()) throw unreadable();
    objects.append(value.toObject());
  }
  return objects;
}

void saveCourseBlocking(const DirectoryProvider& directory, qint64 accountId,
                        const CourseDetail& detail, qint64 nowMs,
                        OfflineLearningStore::WriteStats& stats) {
  // The price must be null or a number, and only a price above 0 refuses the download.
  const JsonValue& price = detail.course.value(QStringLiteral("price_cents"));
  if (!price.isNull() && !price.isNumber())
    throw FormatException(QStringLiteral("服务返回的数据格式不正确"));  // the detail came from the service
  if (price.toDouble() > 0) throw StateError(QStringLiteral("付费课程暂不提供离线下载"));

  JsonObject document = loadAccount(directory, accountId);
  JsonArray& courses = arrayAt(document, kCourses);
  const qsizetype existing = findCourse(courses, detail.id());
  // The count cap applies only to new courses: a course already downloaded is replaced in place
  // even when the cap is reached.
  if (existing < 0 && courses.size() >= OfflineLearningStore::maxCourses)
    throw StateError(QStringLiteral("最多下载10门课程，请先清理下载"));

  // The record is a value, so the stored copy shares nothing with the screen's records.
  JsonObject form = detail.toOfflineJson();
  // The size cap is checked on the encoded offline form of this one course, before the document
  // changes.
  if (toJson(form).size() > OfflineLearningStore::maxCourseBytes)
    throw StateError(QStringLiteral("课程文字超过本机下载大小限制"));

  // saved_at is set again on every save, which restarts the expiry period.
  JsonObject entry{{kSavedAt, nowMs}, {kDetail, std::move(form)}};
  if (existing >= 0)
    courses[existing] = std::move(entry);
  else
    courses.append(std::move(entry));
  writeAccount(directory, accountId, document, stats);
}

void enqueueBlocking(const DirectoryProvider& directory, qint64 accountId, qint64 courseId,
                     qint64 unitId, const JsonObject& body, qint64 nowMs,
                     OfflineLearningStore::WriteStats& stats) {
  JsonObject document = loadAccount(directory, accountId);
  JsonArray& queue = arrayAt(document, kQueue);

  // Submission ids are unique within the queue. The same id with the same course, unit and body is
  // a repeated enqueue and succeeds without writing; the same id with anything different is a
  // conflict. The first match decides either way.
  const JsonValue& submissionId = body.value(kSubmissionId);
  for (const JsonValue& entry : queue) {
    if (entry[kBody][kSubmissionId] != submissionId) continue;
    if (sameInteger(entry[kCourse], courseId) && sameInteger(entry[kUnit], unitId) &&
        toJson(entry[kBody]) == toJson(body))
      return;  // this very answer is queued already
    throw StateError(QStringLiteral("离线提交内容发生冲突"));
  }
  // Checked after the duplicate test, so repeating an answer that is already queued still succeeds
  // when the queue is full.
  if (queue.size() >= OfflineLearningStore::maxQueue)
    throw StateError(QStringLiteral("待同步练习已达到1000条，请先联网同步"));

  JsonArray& courses = arrayAt(document, kCourses);
  const qsizetype index = findCourse(courses, courseId);
  // An answer is taken only for a course that is still downloaded and not expired, because it is
  // graded against that download.
  if (index < 0 || !courses.at(index).isObject() || isExpired(courses.at(index).toObject(), nowMs))
    throw downloadExpired();
  JsonObject& courseEntry = *courses[index].mutableObject();

  CourseDetail detail = storedDetail(courseEntry.value(kDetail));
  CourseUnit* unit = findUnit(detail, unitId, body.value(kUnitRevision));
  if (!unit) throw StateError(QStringLiteral("句子版本与下载内容不同，请重新下载"));

  const JsonValue& mode = body.value(kMode);
  const JsonValue& answer = body.value(QStringLiteral("answer"));
  if (!mode.isString() || !answer.isString())
    throw FormatException(QStringLiteral("offline answer \"mode\" or \"answer\" is not a text"));
  // Graded locally against the unit's sentence in normalised form; "Hello, world!" and "hello
  // world" both become "hello world" and count as correct.
  const bool correct =
      normalizeCourseAnswer(answer.toString()) == normalizeCourseAnswer(unit->sentence);
  const JsonValue& usedHint = body.value(QStringLiteral("used_hint"));
  // No mode_completed or needs_review is passed, so applyResult derives the flags from correct and
  // used_hint and counts the attempt; a used_hint that is not a bool counts as no hint.
  unit->applyResult(mode.toString(), JsonObject{{QStringLiteral("correct"), correct},
                                                {QStringLiteral("used_hint"),
                                                 usedHint.isBool() && usedHint.toBool()}});
  // The graded flags are written back into the stored download, so offline screens show the
  // progress before any sync.
  courseEntry.insert(kDetail, detail.toOfflineJson());

  // sequence is a counter for the whole document, stored at the top level; each new entry takes
  // the next value, so queue order follows enqueue order even when queued_at repeats or the clock
  // steps back.
  const JsonValue& last = document.value(kSequence);
  const qint64 sequence = (last.isNull() ? 0 : requiredInt(last)) + 1;
  document.insert(kSequence, sequence);
  // Each entry keeps the body as given, the target ids and the pending state; sync sends that body
  // unchanged and only while the entry is pending.
  arrayAt(document, kQueue)
      .append(JsonObject{{kCourse, courseId},
                         {kUnit, unitId},
                         {kBody, body},
                         {kQueuedAt, nowMs},
                         {kSequence, sequence},
                         {kState, kPending}});
  writeAccount(directory, accountId, document, stats);
}

// Folds an accepted answer into the download, if the course is still downloaded, and drops the
// entry at `position` of the (sorted) queue. The service has the answer whatever its flags say:
// flags that are no booleans only leave the unit's flags as they were, and give false.
bool acceptEntry(JsonObject& document, qsizetype position, const JsonObject& entry,
                 const JsonObject& verdict) {
  // readable turns false only when applyResult throws on the verdict's flags; a course that is no
  // longer downloaded, or a unit whose revision changed, is skipped and still counts as readable.
  bool readable = true;
  JsonArray& courses = arrayAt(document, kCourses);
  const qint64 courseId = entry.value(kCourse).toInt64();
  const qsizetype index = findCourse(courses, courseId);
  if (index >= 0 && courses.at(index).isObject()) {
    JsonObject& courseEntry = *courses[index].mutableObject();
    CourseDetail detail = storedDetail(courseEntry.value(kDetail));
    const JsonValue& body = entry.value(kBody);
    CourseUnit* unit = findUnit(detail, entry.value(kUnit).toInt64(), body[kUnitRevision]);
    try {
      // countAttempt is false because enqueue already counted this attempt when it graded the
      // answer offline.
      if (unit) unit->applyResult(body[kMode].toString(), verdict, false);
    } catch (const FormatException&) {
      readable = false;
    }
    courseEntry.insert(kDetail, detail.toOfflineJson());
  }
  // The removal shifts the later entries down by one, which is why sync keeps its position after
  // an accepted entry.
  arrayAt(document, kQueue).removeAt(position);
  return readable;
}

void markEntry(JsonObject& document, qsizetype position, const QString& state) {
  JsonValue& entry = arrayAt(document, kQueue)[position];
  // Only the state changes; the entry stays in the queue, and sync skips every entry that is not
  // pending.
  if (JsonObject* object = entry.mutableObject()) object->insert(kState, state);
}

// Each request carries explicitly the token read at the start of sync, with authenticated and
// retry off.
ApiClient::RequestOptions bearerOptions(const QString& token) {
  ApiClient::RequestOptions options;
  options.authenticated = false;
  options.retry = false;
  options.extraHeaders = {{QStringLiteral("authorization"), QStringLiteral("Bearer ") + token}};
  return options;
}

}  // namespace

OfflineLearningStore::OfflineLearningStore(DirectoryProvider directory, Clock clock)
    : _directory(std::move(directory)),
      _clock(std::move(clock)),
      _stats(std::make_shared<WriteStats>()) {}

// Rethrows a file system failure as a FileSystemError with fileSystemFailureText and, when known,
// the original path; any other error returns without a throw, so the caller must rethrow it.
void OfflineLearningStore::fileSystemInUserTerms(const std::exception& error) {
  if (!isFileSystemFailure(error)) return;
  const auto* failure = dynamic_cast<const FileSystemError*>(&error);
  throw FileSystemError(fileSystemFailureText(), failure ? failure->path() : QString());
}

// Creates the folder on every call, so each read or write finds it present; the file name is a
// fixed prefix, then the name, then ".json".
QString OfflineLearningStore::filePath(const DirectoryProvider& directory, const QString& name) {
  const QString folder = directory();
  ensureDirectory(folder);
  return folder + QStringLiteral("/tovrin-") + name + QStringLiteral(".json");
}

std::optional<JsonObject> OfflineLearningStore::readDocument(const QString& path) {
  // The file is read under a size cap, so an oversized file is refused before parsing.
  CappedRead read = readFileCapped(path, maxFileBytes);
  if (read.status == CappedRead::Missing) return std::nullopt;
  if (read.status == CappedRead::TooLarge)
    throw StateError(QStringLiteral("本机下载文件过大，请清理下载后重试"));
  // A file that does not decode, or decodes to anything but an object, is a damaged record.
  JsonValue value;
  try {
    value = parseJson(read.data);
  } catch (const FormatException&) {
    throw unreadable();
  }
  if (!value.isObject()) throw unreadable();
  return std::move(*value.mutableObject());
}

// Writes without loadAccount's shape checks; it is used for the identity records, which have no
// version or identity field.
void OfflineLearningStore::writeDocument(const QString& path, const JsonValue& document) {
  writeFileAtomic(path, toJson(document));
}

// --- downloads -------------------------------------------------------------------------------

QCoro::Task<QList<JsonObject>> OfflineLearningStore::courses(qint64 accountId) {
  // The task captures copies of the directory and the id, not the store itself.
  return serial([directory = _directory, accountId]() -> QCoro::Task<QList<JsonObject>> {
    co_return co_await onWorker([directory, accountId] {
      return objectsOf(loadAccount(directory, accountId).value(kCourses).toArray());
    });
  });
}

QCoro::Task<std::optional<CourseDetail>> OfflineLearningStore::cached(qint64 accountId,
                                                                      qint64 courseId) {
  // The clock is read when the task runs under serial; an expired download reads as absent, not as
  // an error, while a damaged one throws the unreadable error.
  return serial([directory = _directory, clock = _clock, accountId,
                 courseId]() -> QCoro::Task<std::optional<CourseDetail>> {
    const qint64 nowMs = epochMs(clock());
    co_return co_await onWorker(
        [directory, accountId, courseId, nowMs]() -> std::optional<CourseDetail> {
          const JsonObject document = loadAccount(directory, accountId);
          const JsonArray& courses = document.value(kCourses).toArray();
          const qsizetype index = findCourse(courses, courseId);
          if (index < 0) return std::nullopt;
          const JsonObject& entry = courses.at(index).toObject();
          if (isExpired(entry, nowMs)) return std::nullopt;
          return storedDetail(entry.value(kDetail));
        });
  });
}

// Uses the store's clock for the current time; like isExpired, it throws the unreadable error when
// saved_at is not an integer.
bool OfflineLearningStore::expired(const JsonObject& entry) const {
  return isExpired(entry, epochMs(_clock()));
}

QCoro::Task<void> OfflineLearningStore::saveCourse(qint64 accountId, CourseDetail detail) {
  return serial([directory = _directory, clock = _clock, stats = _stats, accountId,
                 detail = std::move(detail)]() -> QCoro::Task<void> {
    const qint64 nowMs = epochMs(clock());
    // The save time comes from the clock when the task starts under serial, not when saveCourse
    // was called.
    co_await onWorker([directory, stats, accountId, &detail, nowMs] {
      saveCourseBlocking(directory, accountId, detail, nowMs, *stats);
    });
  });
}

QCoro::Task<void> OfflineLearningStore::removeCourse(qint64 accountId, qint64 courseId) {
  return serial(
      [directory = _directory, stats = _stats, accountId, courseId]() -> QCoro::Task<void> {
        co_await onWorker([directory, stats, accountId, courseId] {
          JsonObject document = loadAccount(directory, accountId);
          JsonArray& courses = arrayAt(document, kCourses);
          JsonArray kept;
          for (JsonValue& entry : courses) {
            if (!isCourse(entry, courseId)) kept.append(std::move(entry));
          }
          if (kept.size() == courses.size()) return;  // nothing to change, nothing to write
          courses = std::move(kept);
          writeAccount(directory, accountId, document, *stats);
        });
      });
}

// --- answers made offline --------------------------------------------------------------------

QCoro::Task<QList<JsonObject>> OfflineLearningStore::queue(qint64 accountId) {
  // The sorted order is returned without being written back; the file keeps its own order.
  return serial([directory = _directory, accountId]() -> QCoro::Task<QList<JsonObject>> {
    co_return co_await onWorker([directory, accountId] {
      JsonObject document = loadAccount(directory, accountId);
      JsonArray& queue = arrayAt(document, kQueue);
      sortQueue(queue);
      return objectsOf(queue);
    });
  });
}

QCoro::Task<void> OfflineLearningStore::enqueue(qint64 accountId, qint64 courseId, qint64 unitId,
                                                JsonObject body) {
  return serial([directory = _directory, clock = _clock, stats = _stats, accountId, courseId,
                 unitId, body = std::move(body)]() -> QCoro::Task<void> {
    const qint64 nowMs = epochMs(clock());
    co_await onWorker([directory, stats, accountId, courseId, unitId, &body, nowMs] {
      enqueueBlocking(directory, accountId, courseId, unitId, body, nowMs, *stats);
    });
  });
}

QCoro::Task<void> OfflineLearningStore::discard(qint64 accountId, QString submissionId) {
  return serial([directory = _directory, stats = _stats, accountId,
                 submissionId = std::move(submissionId)]() -> QCoro::Task<void> {
    // Removes every entry whose body carries this submission id, whatever its state; entries
    // without a text id are kept.
    co_await onWorker([directory, stats, accountId, &submissionId] {
      JsonObject document = loadAccount(directory, accountId);
      JsonArray& queue = arrayAt(document, kQueue);
      JsonArray kept;
      for (JsonValue& entry : queue) {
        const JsonValue& id = entry[kBody][kSubmissionId];
        if (!(id.isString() && id.toString() == submissionId)) kept.append(std::move(entry));
      }
      if (kept.size() == queue.size()) return;
      queue = std::move(kept);
      writeAccount(directory, accountId, document, *stats);
    });
  });
}

// Throws wrongAccount before sending any answer unless a token exists, stillCurrent holds and the
// service's /api/v1/me names this account; throws accountSwitched if either changes midway. The
// result counts saved entries, blocked ones (already marked or refused now) and accepted ones
// whose flags could not be read.
QCoro::Task<OfflineSyncResult> OfflineLearningStore::sync(qint64 accountId, ApiClient& client,
                                                          std::function<bool()> stillCurrent) {
  return serial([directory = _directory, stats = _stats, accountId, client = &client,
                 stillCurrent = std::move(stillCurrent)]() -> QCoro::Task<OfflineSyncResult> {
    // Handed between this coroutine and the worker, never used by both at once.
    auto document = std::make_shared<JsonObject>(
        co_await onWorker([directory, accountId] { return loadAccount(directory, accountId); }));

    // The document is loaded before the token is read, so a damaged or foreign file fails the sync
    // before any request.
    const std::optional<QString> token = co_await client->tokenStore().readAccessToken();
    if (!token || !stillCurrent()) throw wrongAccount();

    // The token's owner, asked of the service itself, before anything is sent with it.
    ApiClient::RequestOptions whoAmI = bearerOptions(*token);
    const JsonValue me = co_await client->request(QStringLiteral("/api/v1/me"), whoAmI);
    if (!sameInteger(me["id"], accountId) || !stillCurrent()) throw wrongAccount();
    // Read again after the network call: a token that changed during /me means the check no longer
    // shows who owns the token in use.
    if (co_await client->tokenStore().readAccessToken() != token) throw wrongAccount();

    // The worker sorts the shared document's queue in place and returns a copy, so entries and the
    // document's queue start in the same order and position can index both.
    const JsonArray entries = co_await onWorker([document] {
      JsonArray& queue = arrayAt(*document, kQueue);
      sortQueue(queue);
      return queue;
    });

    OfflineSyncResult result;
    qsizetype position = 0;  // of the current entry in the document's queue
    for (const JsonValue& value : entries) {
      // stillCurrent is checked on both sides of the token read because the read suspends and the
      // account may change meanwhile.
      if (!stillCurrent()) throw accountSwitched();
      if (co_await client->tokenStore().readAccessToken() != token) throw accountSwitched();
      if (!stillCurrent()) throw accountSwitched();

      const JsonObject& entry = value.toObject();
      // Entries already marked unavailable or conflict count as blocked and stay; position moves
      // past them.
      if (entry.value(kState) != JsonValue(kPending)) {
        ++result.blocked;
        ++position;
        continue;
      }

      // requiredInt throws the unreadable error for a course or unit that is not an integer, which
      // ends the sync.
      const QString path = courseAttemptPath(requiredInt(entry.value(kCourse)), requiredInt(entry.value(kUnit)));
      ApiClient::RequestOptions send = bearerOptions(*token);
      send.method = QStringLiteral("POST");
      send.body = entry.value(kBody);  // unchanged: the service sees the first submission id

      std::optional<QString> refusal;
      JsonValue verdict;
      try {
        verdict = co_await client->request(path, send);
      } catch (const ApiException& error) {
        // 403 and 404 mark the entry unavailable and 409 marks it conflict; any other ApiException
        // is rethrown, and other exceptions are not caught, so the sync ends with the entry still
        // pending.
        if (error.statusCode() == 403 || error.statusCode() == 404)
          refusal = QStringLiteral("unavailable");
        else if (error.statusCode() == 409)
          refusal = QStringLiteral("conflict");
        else
          throw;
      }

      if (refusal) {
        // The mark is written at once, so it survives a later failure in the same sync.
        co_await onWorker([directory, stats, accountId, document, position, state = *refusal] {
          markEntry(*document, position, state);
          writeAccount(directory, accountId, *document, *stats);
        });
        ++result.blocked;
        ++position;
        continue;
      }
      // An answer that is not an object throws before the entry is removed, so the entry stays
      // pending for the next sync.
      if (!verdict.isObject()) throw FormatException(QStringLiteral("服务返回的数据格式不正确"));
      // Accepted: the entry leaves the queue even when its flags cannot be read, or every later
      // sync would send it again and stop at it.
      const bool readable = co_await onWorker(
          [directory, stats, accountId, document, position, entry, verdict = verdict.toObject()] {
            const bool read = acceptEntry(*document, position, entry, verdict);
            writeAccount(directory, accountId, *document, *stats);
            return read;
          });
      // position is not advanced because acceptEntry removed the entry and the next one moved into
      // its place; with A, B, C and A accepted, B is at 0.
      ++result.saved;
      if (!readable) ++result.unreadVerdicts;
    }
    co_return result;
  });
}

// --- identity --------------------------------------------------------------------------------

QCoro::Task<void> OfflineLearningStore::rememberIdentity(JsonObject profile) {
  // Only id, username and role are kept; a null or missing username or role gets a default text,
  // while id is copied as given.
  return serial([directory = _directory, profile = std::move(profile)]() -> QCoro::Task<void> {
    const JsonValue& username = profile.value(QStringLiteral("username"));
    const JsonValue& role = profile.value(QStringLiteral("role"));
    JsonObject record{
        {QStringLiteral("id"), profile.value(QStringLiteral("id"))},
        {QStringLiteral("username"),
         username.isNull() ? JsonValue(QStringLiteral("学习者")) : username},
        {QStringLiteral("role"), role.isNull() ? JsonValue(QStringLiteral("user")) : role},
    };
    co_await onWorker([directory, record = std::move(record)] {
      writeDocument(filePath(directory, kIdentityName), record);
      // Removing the refusal marker after the write lets identity() return the new record.
      removeFile(filePath(directory, kRefusedIdentityName));
    });
  });
}

QCoro::Task<std::optional<JsonObject>> OfflineLearningStore::identity() {
  return serial([directory = _directory]() -> QCoro::Task<std::optional<JsonObject>> {
    co_return co_await onWorker(
        [directory]() -> std::optional<JsonObject> {
          // The marker outranks any identity record, so a record that could not be deleted is
          // never used.
          if (QFile::exists(filePath(directory, kRefusedIdentityName))) return std::nullopt;
          return readDocument(filePath(directory, kIdentityName));
        });
  });
}

QCoro::Task<void> OfflineLearningStore::clearIdentity(qint64 accountId) {
  return serial([directory = _directory, accountId]() -> QCoro::Task<void> {
    co_await onWorker([directory, accountId] {
      // Removes the account's whole document, its queued answers included, and the identity record
      // only when that record names this account.
      removeFile(filePath(directory, accountName(accountId)));
      const QString identityPath = filePath(directory, kIdentityName);
      std::optional<JsonObject> record = readDocument(identityPath);
      if (record && sameInteger(record->value(QStringLiteral("id")), accountId))
        removeFile(identityPath);
    });
  });
}

QCoro::Task<void> OfflineLearningStore::forgetIdentity() {
  return serial([directory = _directory]() -> QCoro::Task<void> {
    co_await onWorker([directory] {
      // When the record cannot be deleted, a refusal marker is written instead, so identity()
      // gives none until rememberIdentity runs again.
      try {
        removeFile(filePath(directory, kIdentityName));
      } catch (const FileSystemError&) {
        writeDocument(filePath(directory, kRefusedIdentityName), JsonObject{{QStringLiteral("refused"), true}});
      }
    });
  });
}
