/*
 * Keeps the local review plans in a JSON file and in memory, and reads the account's active plan
 * from the service. LocalReviewConfiguration enforces the rules over the whole set, and
 * FileLocalReviewStore turns it into the file and back. LocalReviewSettings holds the
 * configuration in a State that its queued steps share. Every load and every change runs as a step
 * on one SerialQueue. A change first awaits a load, builds its new configuration from what is in
 * force at its turn, writes it, and puts it in force only after the write succeeds.
 */
#include "review_ai/local_review_settings.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "session/api_client.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/json.h"
#include "base/user_failures.h"

namespace {

QString invalidConfigurationText() { return QStringLiteral(u"本机复习计划配置无效"); }
QString fileTooLargeText() { return QStringLiteral(u"本机复习计划文件过大"); }
QString loadFailedText() {
  return QStringLiteral(u"无法读取本机复习计划，暂用当前计划。请重试，原文件不会被覆盖。");
}
QString reloadFirstText() { return QStringLiteral(u"请先重新读取本机复习计划，再进行修改"); }

// A write that failed in the file system reaches callers in the user's words.
void writeInUserTerms(const std::exception& error) {
  if (isFileSystemFailure(error)) throw StateError(LocalReviewSettings::writeFailedText());
}

LocalReviewConfiguration decodeConfiguration(QByteArrayView bytes) {
  JsonValue document;
  // Any parse failure becomes the one configuration message.
  try {
    document = parseJson(bytes);
  } catch (const FormatException&) {
    throw FormatException(invalidConfigurationText());
  }
  const JsonValue& version = document["version"];
  const JsonValue& activeId = document["activeId"];
  const JsonValue& stored = document["plans"];
  // Numbers compare by value: "version": 1.0 is version 1.
  if (!document.isObject() || !version.isNumber() || version.toDouble() != 1 || !stored.isArray() ||
      !activeId.isString())
    throw FormatException(invalidConfigurationText());
  QList<LocalReviewPlan> plans;
  plans.reserve(stored.toArray().size());
  for (const JsonValue& element : stored.toArray()) {
    if (!element.isObject()) throw FormatException(invalidConfigurationText());
    // Plan-level errors from fromJson pass through with their own type and message. The catch-all
    // in startLoad is what turns every read failure into loadFailedText.
    plans.append(LocalReviewPlan::fromJson(element.toObject()));
  }
  // The constructor then checks the plan count, duplicate ids, a stored built-in plan and the
  // active id.
  return LocalReviewConfiguration(activeId.toString(), std::move(plans));
}

// "local-<microseconds since the epoch>-<n>", n counting every id made in this run from 0, so
// two plans saved within one microsecond still differ.
QString newLocalPlanId() {
  // A function-local static, so the count carries over from call to call for the rest of the run.
  static qint64 counter = 0;
  const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  return QStringLiteral("local-%1-%2").arg(micros).arg(counter++);
}

// A service answer of another shape than expected.
[[noreturn]] void wrongShape(const char* what) {
  throw std::invalid_argument(std::string("review plans answer: ") + what);
}

const JsonObject& objectOf(const JsonValue& value, const char* what) {
  if (!value.isObject()) wrongShape(what);
  return value.toObject();
}

qint64 integerOf(const JsonValue& value, const char* what) {
  if (!value.isInteger()) wrongShape(what);
  return value.toInt64();
}

// Seconds far outside the range stay outside it instead of overflowing.
LocalReviewInterval accountInterval(qint64 seconds) {
  // For example, -10^18 seconds becomes -315,360,001. The plan's range rule then rejects it with
  // its range text, and the conversion to milliseconds never overflows.
  constexpr qint64 beyond = LocalReviewPlan::maxIntervalSeconds + 1;
  return std::chrono::seconds(std::clamp<qint64>(seconds, -beyond, beyond));
}

LocalReviewPlan accountPlan(const JsonObject& item, qint64 accountId) {
  const JsonValue& listed = item.value(QStringLiteral("intervals"));
  if (!listed.isArray()) wrongShape("intervals is not a list");
  struct Step {
    qint64 progress;
    qint64 seconds;
  };
  std::vector<Step> steps;
  steps.reserve(size_t(listed.toArray().size()));
  for (const JsonValue& element : listed.toArray()) {
    const JsonObject& interval = objectOf(element, "an interval is not an object");
    steps.push_back({integerOf(interval.value(QStringLiteral("review_progress")),
                               "review_progress is not an integer"),
                     integerOf(interval.value(QStringLiteral("review_time_seconds")),
                               "review_time_seconds is not an integer")});
  }
  // Sorts the answer's steps by progress, so progresses 2, 1, 3 pass as 1, 2, 3. Duplicates or
  // gaps, such as 1, 1, 2 or 1, 3, still fail the check below.
  std::stable_sort(steps.begin(), steps.end(),
                   [](const Step& a, const Step& b) { return a.progress < b.progress; });
  LocalReviewIntervals intervals;
  intervals.reserve(qsizetype(steps.size()));
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].progress != qint64(i) + 1)
      throw FormatException(QStringLiteral(u"账号计划的复习阶段不连续"));
    intervals.append(accountInterval(steps[i].seconds));
  }
  const JsonValue& name = item.value(QStringLiteral("name"));
  if (!name.isString()) wrongShape("name is not a text");
  const qint64 planId = integerOf(item.value(QStringLiteral("id")), "id is not an integer");
  // The plan constructor applies the name, range, count and order rules to the account's
  // intervals, so an account plan that breaks them fails with FormatException.
  return LocalReviewPlan(LocalReviewPlan::accountSnapshotId(), std::move(intervals),
                         name.toString(), accountId, planId);
}

}  // namespace

// ---- LocalReviewConfiguration ----

LocalReviewConfiguration::LocalReviewConfiguration(QString activeId, QList<LocalReviewPlan> plans)
    : _activeId(std::move(activeId)), _plans(std::move(plans)) {
  // The built-in id may be active without being stored, but a stored plan may never carry it. The
  // pairwise duplicate check is quadratic but covers at most 100 plans.
  if (_plans.size() > maxPlans) throw FormatException(invalidConfigurationText());
  bool activeFound = _activeId == LocalReviewPlan::builtInId();
  for (qsizetype i = 0; i < _plans.size(); ++i) {
    const QString& id = _plans[i].id();
    if (id == LocalReviewPlan::builtInId()) throw FormatException(invalidConfigurationText());
    for (qsizetype j = 0; j < i; ++j)
      if (_plans[j].id() == id) throw FormatException(invalidConfigurationText());
    if (id == _activeId) activeFound = true;
  }
  if (!activeFound) throw FormatException(invalidConfigurationText());
}

LocalReviewConfiguration LocalReviewConfiguration::defaults() {
  return LocalReviewConfiguration(LocalReviewPlan::builtInId(), {});
}

// ---- FileLocalReviewStore ----

FileLocalReviewStore::FileLocalReviewStore(DirectoryProvider directory)
    : _directory(std::move(directory)) {}

// Called on every read and write, so the provider is asked for the folder and the folder is
// ensured each time.
QString FileLocalReviewStore::filePath() const {
  const QString folder = _directory();
  ensureDirectory(folder);
  return folder + QStringLiteral("/local_review_plans.json");
}

QCoro::Task<LocalReviewConfiguration> FileLocalReviewStore::read() const {
  const QString path = filePath();
  const CappedRead file = co_await readFileCappedAsync(path, maxFileBytes);
  // A missing file is not an error: the defaults come back, and the first save creates the file.
  if (file.status == CappedRead::Missing) co_return LocalReviewConfiguration::defaults();
  // Checked before any parsing, so an oversized file is never decoded.
  if (file.status == CappedRead::TooLarge) throw FormatException(fileTooLargeText());
  co_return decodeConfiguration(file.data);
}

QCoro::Task<void> FileLocalReviewStore::write(LocalReviewConfiguration configuration) const {
  JsonArray plans;
  plans.reserve(configuration.plans().size());
  for (const LocalReviewPlan& plan : configuration.plans()) plans.append(plan.toJson());
  // Written as the integer 1, which the version check in decodeConfiguration accepts.
  const JsonObject root{{QStringLiteral("version"), 1},
                        {QStringLiteral("activeId"), configuration.activeId()},
                        {QStringLiteral("plans"), std::move(plans)}};
  QByteArray bytes = toJson(root);
  const QString path = filePath();
  co_await writeFileAtomicAsync(path, std::move(bytes));
}

// ---- LocalReviewSettings ----

// Outlives the holder while a load or change is still running, so a late step never touches a
// destroyed object; it notifies only while the holder exists.
struct LocalReviewSettings::State {
  using Build = std::function<LocalReviewConfiguration(const LocalReviewConfiguration&)>;

  explicit State(FileLocalReviewStore store) : store(std::move(store)) {}

  FileLocalReviewStore store;
  // In force until the first read succeeds, and kept if that read fails.
  LocalReviewConfiguration configuration = LocalReviewConfiguration::defaults();
  bool loading = false;
  bool saving = false;
  bool loadFailed = false;
  QString errorText;
  // Set by the first startLoad and replaced on each reload; ready() hands out copies of it.
  std::optional<SharedFuture<void>> ready;
  SerialQueue chain;
  // Becomes null when the holder is destroyed. That is what lets notify skip signals for a holder
  // that is gone.
  QPointer<LocalReviewSettings> owner;

  void notify() {
    if (owner) emit owner->changed();
  }

  // Queues a read unless one was started and `reload` is false; gives the latest read.
  static SharedFuture<void> startLoad(const std::shared_ptr<State>& self, bool reload) {
    // Without reload, the first load's future is returned even after it has finished, so the file
    // is read once unless a reload is asked for.
    if (!reload && self->ready) return *self->ready;
    SharedFuture<void> done;
    // Stored before the step runs, so a second load without reload awaits this same read instead
    // of queuing another.
    self->ready = done;
    // Captures the shared State and not the holder, so the step stays valid if the holder is
    // destroyed while it is queued.
    auto step = [self, done]() mutable -> QCoro::Task<void> {
      self->loading = true;
      self->notify();
      try {
        LocalReviewConfiguration read = co_await self->store.read();
        self->configuration = std::move(read);
        self->loadFailed = false;
        self->errorText.clear();
      } catch (...) {
        // The plans in force stay, and changes wait for a good reload.
        self->loadFailed = true;
        self->errorText = loadFailedText();
      }
      self->loading = false;
      self->notify();
      // Completed on both paths, so awaiters of the load never see an exception.
      done.complete();
    };
    // The step catches everything itself; nobody needs to await the chain's task.
    auto running = self->chain.run(std::move(step));
    return done;
  }

  static QCoro::Task<void> change(std::shared_ptr<State> self, Build build) {
    // Every change waits for a load, so the first change starts the initial read when nobody has
    // loaded yet.
    const SharedFuture<void> loaded = startLoad(self, false);
    co_await loaded;
    auto step = [self, build = std::move(build)]() -> QCoro::Task<void> {
      // Checked when the step's turn comes. A failed load queued ahead of this change therefore
      // blocks it, and nothing is written.
      if (self->loadFailed) throw StateError(reloadFirstText());
      self->saving = true;
      self->notify();
      try {
        // Built only now, from what earlier steps left in force.
        LocalReviewConfiguration next = build(self->configuration);
        co_await inUserTerms([&] { return self->store.write(next); }, writeInUserTerms);
        // Put in force only after the write succeeded, so memory never holds a configuration the
        // file lacks. When build or the write throws, the catch leaves the configuration as it
        // was.
        self->configuration = std::move(next);
        self->errorText.clear();
      } catch (...) {
        self->saving = false;
        self->notify();
        throw;
      }
      self->saving = false;
      self->notify();
    };
    // Unlike startLoad, this awaits the chain's task, so a StateError or FormatException from the
    // step reaches the caller.
    co_await self->chain.run(std::move(step));
  }
};

LocalReviewSettings::LocalReviewSettings(FileLocalReviewStore store, QObject* parent)
    : QObject(parent), _state(std::make_shared<State>(std::move(store))) {
  _state->owner = this;
}

LocalReviewSettings::~LocalReviewSettings() = default;

LocalReviewSettings& LocalReviewSettings::shared() {
  // Allocated with new and never deleted, so the reference stays valid to the end of the process.
  // The static initializer runs only once.
  static LocalReviewSettings* const instance =
      new LocalReviewSettings(FileLocalReviewStore(applicationSupportDirectory()));
  return *instance;
}

QString LocalReviewSettings::writeFailedText() {
  return QStringLiteral(u"无法保存本机计划，请检查存储空间和文件权限后重试");
}

const LocalReviewConfiguration& LocalReviewSettings::configuration() const {
  return _state->configuration;
}

QList<LocalReviewPlan> LocalReviewSettings::plans() const {
  QList<LocalReviewPlan> all;
  all.reserve(_state->configuration.plans().size() + 1);
  all.append(LocalReviewPlan::builtIn());
  all.append(_state->configuration.plans());
  return all;
}

// The fallback is reached only when the active id is the built-in one, because the configuration
// constructor refuses any other id that is not stored.
LocalReviewPlan LocalReviewSettings::activePlan() const {
  const LocalReviewConfiguration& configuration = _state->configuration;
  for (const LocalReviewPlan& plan : configuration.plans())
    if (plan.id() == configuration.activeId()) return plan;
  return LocalReviewPlan::builtIn();
}

bool LocalReviewSettings::loading() const { return _state->loading; }
bool LocalReviewSettings::saving() const { return _state->saving; }
const QString& LocalReviewSettings::errorText() const { return _state->errorText; }
bool LocalReviewSettings::loadFailed() const { return _state->loadFailed; }
std::optional<SharedFuture<void>> LocalReviewSettings::ready() const { return _state->ready; }

QCoro::Task<void> LocalReviewSettings::load(bool reload) {
  const SharedFuture<void> ready = State::startLoad(_state, reload);
  co_await ready;
}

QCoro::Task<LocalReviewPlan> LocalReviewSettings::savePlan(QString name,
                                                           LocalReviewIntervals intervals,
                                                           bool activate,
                                                           std::optional<qint64> sourceAccountId,
                                                           std::optional<qint64> sourcePlanId,
                                                           std::optional<QString> id) {
  // Checked before anything is queued, so this fails at once without waiting for a load.
  if (id && *id == LocalReviewPlan::builtInId())
    throw StateError(QStringLiteral(u"内置计划不可修改，请另存为新计划"));
  const bool editing = id.has_value();
  // Building the plan validates the name and intervals before the change is queued. A new id is
  // drawn even when the change later fails.
  const LocalReviewPlan plan(editing ? *id : newLocalPlanId(), std::move(intervals),
                             std::move(name), sourceAccountId, sourcePlanId);
  // Runs inside the step against the configuration in force at that time. It drops any stored plan
  // with this id and keeps the others in order.
  auto build = [plan, editing, activate](const LocalReviewConfiguration& current) {
    QList<LocalReviewPlan> plans;
    plans.reserve(current.plans().size() + 1);
    bool found = false;
    for (const LocalReviewPlan& stored : current.plans()) {
      if (stored.id() == plan.id())
        found = true;
      else
        plans.append(stored);
    }
    // A new plan's fresh id is never found. An edited plan that a change removed in the meantime
    // fails here, and nothing is written.
    if (editing && !found) throw StateError(QStringLiteral(u"计划不存在，请重新打开设置"));
    // An edited plan moves to the end, like a new one.
    plans.append(plan);
    // May throw FormatException, for example when adding a 101st plan.
    return LocalReviewConfiguration(activate ? plan.id() : current.activeId(), std::move(plans));
  };
  co_await State::change(_state, std::move(build));
  co_return plan;
}

QCoro::Task<void> LocalReviewSettings::remove(QString id) {
  // An id that is not stored leaves the list as it was, and that unchanged configuration is still
  // written.
  if (id == LocalReviewPlan::builtInId()) throw StateError(QStringLiteral(u"内置计划不能删除"));
  auto build = [id](const LocalReviewConfiguration& current) {
    QList<LocalReviewPlan> plans;
    plans.reserve(current.plans().size());
    for (const LocalReviewPlan& stored : current.plans())
      if (stored.id() != id) plans.append(stored);
    return LocalReviewConfiguration(
        current.activeId() == id ? LocalReviewPlan::builtInId() : current.activeId(),
        std::move(plans));
  };
  co_await State::change(_state, std::move(build));
}

QCoro::Task<void> LocalReviewSettings::activate(QString id) {
  // An id that is neither built-in nor stored makes the configuration constructor throw inside the
  // step, so nothing is written.
  auto build = [id](const LocalReviewConfiguration& current) {
    return LocalReviewConfiguration(id, current.plans());
  };
  co_await State::change(_state, std::move(build));
}

// ---- the account's active plan ----

QCoro::Task<std::optional<LocalReviewPlan>> readActiveAccountReviewPlan(ApiClient& client,
                                                                        qint64 accountId) {
  // Offsets 0, 100, …, 9,900: at most 100 requests covering 10,000 plans.
  constexpr int pageSize = 100;
  constexpr int maxOffset = 10'000;
  // A plan is taken only when both is_active and status equal this JSON true.
  const JsonValue yes(true);
  for (int offset = 0; offset < maxOffset; offset += pageSize) {
    QString path =
        QStringLiteral("/api/v1/review/plans?limit=%1&offset=%2").arg(pageSize).arg(offset);
    // Named, not a temporary in the co_await: GCC 12 may destroy such temporaries twice.
    ApiRequestOptions defaults;
    // Failures of the request pass straight to the caller.
    const JsonValue answer = co_await client.request(std::move(path), std::move(defaults));
    const JsonValue& items =
        objectOf(answer, "the answer is not an object").value(QStringLiteral("items"));
    if (!items.isArray()) wrongShape("items is not a list");
    for (const JsonValue& element : items.toArray()) {
      const JsonObject& item = objectOf(element, "an item is not an object");
      if (item.value(QStringLiteral("is_active")) == yes &&
          item.value(QStringLiteral("status")) == yes)
        co_return accountPlan(item, accountId);
    }
    // A short page is the last one. A full page at offset 9,900 ends the loop and falls through to
    // the throw below.
    if (items.toArray().size() < pageSize) co_return std::nullopt;
  }
  // Reached only after 100 full pages with no active plan.
  throw FormatException(QStringLiteral(u"账号计划数量过多，请先在账号中整理后重试"));
}
