/*
 * Tests LocalReviewSettings over a FileLocalReviewStore rooted in a temporary support folder. They
 * cover how the one-time load, forced reloads and queued changes (savePlan, remove, activate)
 * reach local_review_plans.json. Each test builds settings through the fixture, seeds or inspects
 * the file with the TempSupportDir helpers, and waits on the returned coroutine tasks with
 * awaitTask. A WorkerPoolGate holds background file work so a second call can start while a read
 * is still pending; releasing the gate then exposes the order the calls ran in. Failures are
 * compared as "<type>: <message>" strings built by taskFailure.
 */
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

#include "base/errors.h"
#include "base/json.h"
#include "review_ai/local_review_settings.h"
#include "support/await_task.h"
#include "support/failure_of.h"
#include "support/worker_pool_gate.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"

using namespace std::chrono_literals;

namespace {

// The store reads and writes this name inside the support folder. The write tests also look at
// "<name>.next", which a save writes before renaming it over this file.
const QString kFileName = QStringLiteral("local_review_plans.json");
// errorText() is expected to hold this text after every failed load, whatever made the read fail,
// so the file system's own wording never reaches it.
const QString kLoadFailedText =
    QStringLiteral(u"无法读取本机复习计划，暂用当前计划。请重试，原文件不会被覆盖。");
// Every change tried while the last load is failed is expected to end with this. The refusal comes
// before any write, because the file stays byte-identical.
const QString kRefusedChange = QStringLiteral(u"StateError: 请先重新读取本机复习计划，再进行修改");
// This one text covers two things: files whose shape is invalid, and changes that would produce an
// invalid configuration, such as activating an unknown id or going past the 100-plan cap.
const QString kInvalidConfiguration = QStringLiteral(u"FormatException: 本机复习计划配置无效");

// "<type>: <message>" of the failure, or "<succeeded>".
template <class T>
QString taskFailure(QCoro::Task<T>&& task) {
  // Awaits the task. A MirevaleError becomes its type name and message, and success becomes the
  // "<succeeded>" marker, so one EXPECT_EQ checks both outcomes and the table below can store
  // either as an expected string.
  return failureOf(std::move(task), QStringLiteral("<succeeded>"), [](const MirevaleError& error) {
    return QString::fromUtf8(error.typeName()) + QStringLiteral(": ") + error.message();
  });
}

// The default intervals of 60 and 3600 seconds equal kTwoSteps, so seeded plans and plans saved
// through settings store the same intervalSeconds.
JsonObject planJson(const QString& id, const QString& name, JsonArray seconds = {60, 3600}) {
  return JsonObject{{QStringLiteral("id"), id},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("intervalSeconds"), std::move(seconds)}};
}

// Keys are written in the order version, activeId, plans. The store writes the same compact
// layout, so a byte comparison with storedFile() works, and the table can patch the text
// "\"version\":1," directly.
QByteArray fileWith(const QString& activeId, const QList<JsonObject>& plans, qint64 version = 1) {
  JsonArray list;
  for (const JsonObject& plan : plans) list.append(plan);
  return toJson(JsonObject{{QStringLiteral("version"), version},
                           {QStringLiteral("activeId"), activeId},
                           {QStringLiteral("plans"), std::move(list)}});
}

// Keeps the order of plans(), which starts with the built-in "legacy-default". storedIds() leaves
// that id out because the file never holds it.
QStringList idsOf(const QList<LocalReviewPlan>& plans) {
  QStringList ids;
  for (const LocalReviewPlan& plan : plans) ids << plan.id();
  return ids;
}

// Used by most saves; it matches the planJson default, so seeded plans and saved plans carry the
// same steps.
const LocalReviewIntervals kTwoSteps{1min, 1h};

class LocalReviewSettingsTest : public ::testing::Test {
 protected:
  // Each call makes a new settings object over the same folder, so a second instance reads exactly
  // what the first one wrote.
  std::unique_ptr<LocalReviewSettings> makeSettings() const {
    return std::make_unique<LocalReviewSettings>(FileLocalReviewStore(dir.provider()));
  }
  void putFile(const QByteArray& bytes) const { dir.writeFile(kFileName, bytes); }
  QByteArray storedFile() const { return dir.readFile(kFileName); }
  // Parses the file and returns its plans' ids in stored order. Unlike idsOf(settings->plans()),
  // this list never contains the built-in plan.
  QStringList storedIds() const {
    QStringList ids;
    const JsonValue document = parseJson(storedFile());
    for (const JsonValue& plan : document["plans"].toArray()) ids << plan["id"].toString();
    return ids;
  }

  // Each test gets a fresh folder because gtest builds a new fixture for every test.
  TempSupportDir dir;
};

}  // namespace

TEST_F(LocalReviewSettingsTest, WithoutFileOnlyTheBuiltInPlanIsActive) {
  auto settings = makeSettings();
  QSignalSpy spy(settings.get(), &LocalReviewSettings::changed);
  // The loading() values seen at each changed signal. Expecting {true, false} shows that load
  // emits once when the read starts and once when it ends.
  QList<bool> loadingSeen;
  QObject::connect(settings.get(), &LocalReviewSettings::changed,
                   [&] { loadingSeen << settings->loading(); });
  // ready() is empty until some call starts a load. Later it is dereferenced into a SharedFuture
  // that completes when the load does.
  EXPECT_FALSE(settings->ready());

  awaitTask(settings->load());
  EXPECT_TRUE(settings->ready());
  EXPECT_TRUE(settings->ready()->isDone());
  EXPECT_EQ(loadingSeen, (QList<bool>{true, false}));
  EXPECT_EQ(idsOf(settings->plans()), QStringList{QStringLiteral("legacy-default")});
  EXPECT_TRUE(settings->activePlan().isBuiltIn());
  EXPECT_FALSE(settings->loadFailed());
  EXPECT_TRUE(settings->errorText().isEmpty());
  // Reading never creates the file.
  EXPECT_FALSE(dir.exists(kFileName));
}

// The provider points at a nested "a/b" path that does not exist yet. A save with no explicit load
// first loads and then writes, and both folder levels must be created.
TEST_F(LocalReviewSettingsTest, CreatesTheSupportFolderWithItsParents) {
  LocalReviewSettings settings(FileLocalReviewStore(dir.provider(QStringLiteral("a/b"))));
  // savePlan takes the name, the intervals, whether to activate the plan, and the optional source
  // account id and source plan id. A sixth argument, when given, names the plan to edit.
  awaitTask(settings.savePlan(QStringLiteral("n"), kTwoSteps, true, {}, {}));
  EXPECT_TRUE(dir.exists(QStringLiteral("a/b/") + kFileName));
}

TEST_F(LocalReviewSettingsTest, BadFilesFailTheLoadAndBlockChangesUntilAGoodReload) {
  QList<JsonObject> hundredAndOne;
  // One more than the 100-plan cap, so the "101 plans" case fails validation while each plan in it
  // is valid.
  for (int i = 0; i < 101; ++i) hundredAndOne << planJson(QStringLiteral("p%1").arg(i), "n");

  // A valid file padded with white space to `size` bytes.
  const auto paddedTo = [](qsizetype size) {
    QByteArray bytes = fileWith(QStringLiteral("a"), {planJson("a", "A")});
    // Pads the valid JSON with trailing spaces. For example, paddedTo(1'048'576) yields a file
    // exactly at the size cap, and 1'048'577 yields one byte over.
    bytes.append(QByteArray(size - bytes.size(), ' '));
    return bytes;
  };

  struct Case {
    const char* label;
    QByteArray bytes;
    QString readFailure;  // of FileLocalReviewStore::read
  };
  // The cap cases show a limit of 1'048'576 bytes, checked before parsing. The version cases show
  // that 1.0 is accepted as the integer 1 and 1.5 is rejected.
  const Case cases[] = {
      {"exactly at the cap", paddedTo(1'048'576), "<succeeded>"},
      {"version written as 1.0",
       fileWith(QStringLiteral("a"), {planJson("a", "A")}).replace("\"version\":1,", "\"version\":1.0,"),
       "<succeeded>"},
      {"version 1.5",
       fileWith(QStringLiteral("a"), {planJson("a", "A")}).replace("\"version\":1,", "\"version\":1.5,"),
       kInvalidConfiguration},
      {"one byte over the cap", paddedTo(1'048'577),
       QStringLiteral(u"FormatException: 本机复习计划文件过大")},
      {"not JSON", "{\"version\":1,", kInvalidConfiguration},
      {"not an object", "[]", kInvalidConfiguration},
      {"version 2", fileWith("a", {planJson("a", "A")}, 2), kInvalidConfiguration},
      {"version missing", R"({"activeId":"legacy-default","plans":[]})", kInvalidConfiguration},
      {"version as text", R"({"version":"1","activeId":"legacy-default","plans":[]})",
       kInvalidConfiguration},
      {"plans not a list", R"({"version":1,"activeId":"legacy-default","plans":{}})",
       kInvalidConfiguration},
      {"active id missing", R"({"version":1,"plans":[]})", kInvalidConfiguration},
      {"a plan not an object", R"({"version":1,"activeId":"legacy-default","plans":[1]})",
       kInvalidConfiguration},
      {"duplicate ids", fileWith("a", {planJson("a", "A"), planJson("a", "B")}),
       kInvalidConfiguration},
      {"the built-in id stored", fileWith("legacy-default", {planJson("legacy-default", "X")}),
       kInvalidConfiguration},
      {"unknown active id", fileWith("gone", {planJson("a", "A")}), kInvalidConfiguration},
      {"101 plans", fileWith("legacy-default", hundredAndOne), kInvalidConfiguration},
      {"bad plan", fileWith("a", {planJson("a", "A", {59})}),
       QStringLiteral(u"FormatException: 复习计划格式无效")},
      {"plan out of order", fileWith("a", {planJson("a", "A", {120, 60})}),
       QStringLiteral(u"FormatException: 复习间隔必须从小到大排列，不能重复")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own folder, so a case never reads a file written by an earlier case or by
    // its recovery step.
    TempSupportDir caseDir;
    caseDir.writeFile(kFileName, c.bytes);
    FileLocalReviewStore store(caseDir.provider());
    // Checks the store's own read result first; the settings object below must then agree with it.
    EXPECT_EQ(taskFailure(store.read()), c.readFailure);

    LocalReviewSettings settings{FileLocalReviewStore(caseDir.provider())};
    awaitTask(settings.load());
    // Cases that read cleanly need only prove that the file's active plan "a" took effect.
    if (c.readFailure == "<succeeded>") {
      EXPECT_FALSE(settings.loadFailed());
      EXPECT_EQ(settings.activePlan().id(), QStringLiteral("a"));
      continue;
    }
    EXPECT_TRUE(settings.loadFailed());
    EXPECT_EQ(settings.errorText(), kLoadFailedText);
    // A first load that fails falls back to the built-in plan alone.
    EXPECT_EQ(idsOf(settings.plans()), QStringList{QStringLiteral("legacy-default")});
    EXPECT_TRUE(settings.activePlan().isBuiltIn());

    // All three kinds of change are refused. saving() stays false and the file is unchanged
    // afterwards.
    EXPECT_EQ(taskFailure(settings.savePlan("n", kTwoSteps, true, {}, {})), kRefusedChange);
    EXPECT_EQ(taskFailure(settings.remove("a")), kRefusedChange);
    EXPECT_EQ(taskFailure(settings.activate("legacy-default")), kRefusedChange);
    EXPECT_FALSE(settings.saving());
    EXPECT_EQ(caseDir.readFile(kFileName), c.bytes);

    // A plain load does not read again; only a reload can clear the failure.
    caseDir.writeFile(kFileName, fileWith("a", {planJson("a", "A")}));
    awaitTask(settings.load());
    EXPECT_TRUE(settings.loadFailed());
    // load(true) forces a new read. It is the only call here that clears loadFailed and errorText.
    awaitTask(settings.load(true));
    EXPECT_FALSE(settings.loadFailed());
    EXPECT_TRUE(settings.errorText().isEmpty());
    EXPECT_EQ(settings.activePlan().id(), QStringLiteral("a"));
    // After recovery, changes work again, and a new plan is appended after the plans that were
    // read.
    const LocalReviewPlan saved = awaitTask(settings.savePlan("n", kTwoSteps, false, {}, {}));
    EXPECT_EQ(idsOf(settings.plans()), (QStringList{"legacy-default", "a", saved.id()}));
  }
}

TEST_F(LocalReviewSettingsTest, UnreadableFileFailsTheLoad) {
  // With a folder at the file's path, the read fails at the I/O level rather than during parsing,
  // and the load still reports kLoadFailedText.
  ASSERT_TRUE(QDir(dir.path()).mkdir(kFileName));  // a folder where the file should be
  auto settings = makeSettings();
  awaitTask(settings->load());
  EXPECT_TRUE(settings->loadFailed());
  EXPECT_EQ(settings->errorText(), kLoadFailedText);
}

TEST_F(LocalReviewSettingsTest, FailedReloadKeepsThePlansInForceAndTheFile) {
  putFile(fileWith("b", {planJson("a", "A"), planJson("b", "B")}));
  auto settings = makeSettings();
  awaitTask(settings->load());
  ASSERT_EQ(settings->activePlan().id(), QStringLiteral("b"));

  putFile("{broken");
  // A failed reload, unlike a failed first load, keeps the plans already in force (a, b with b
  // active) instead of falling back to the built-in plan alone. Changes are still refused, and the
  // broken file is left as it is.
  awaitTask(settings->load(true));
  EXPECT_TRUE(settings->loadFailed());
  EXPECT_EQ(idsOf(settings->plans()), (QStringList{"legacy-default", "a", "b"}));
  EXPECT_EQ(settings->activePlan().id(), QStringLiteral("b"));
  EXPECT_EQ(taskFailure(settings->remove("a")), kRefusedChange);
  EXPECT_EQ(storedFile(), QByteArray("{broken"));
}

TEST_F(LocalReviewSettingsTest, ConcurrentAwaitersShareOneRead) {
  putFile(fileWith("a", {planJson("a", "A")}));
  auto settings = makeSettings();

  struct Seen {
    bool loading;
    QString active;
  };
  QList<Seen> seen;
  // Records loading() and the active id at the moment the awaiting coroutine resumes after load().
  const auto awaitLoad = [&]() -> QCoro::Task<void> {
    co_await settings->load();
    seen.append({settings->loading(), settings->activePlan().id()});
  };
  const auto awaitReady = [&]() -> QCoro::Task<void> {
    // Copies the SharedFuture out of ready() and waits on it directly instead of calling load()
    // again.
    const SharedFuture<void> ready = *settings->ready();
    co_await ready;
    seen.append({settings->loading(), settings->activePlan().id()});
  };
  // Holds the worker pool, so the first load's read stays pending while the other two awaiters
  // attach to it.
  WorkerPoolGate gate;
  auto first = awaitLoad();
  ASSERT_TRUE(settings->loading());
  auto second = awaitLoad();
  auto third = awaitReady();
  // Nothing may resume while the read is held.
  EXPECT_TRUE(seen.isEmpty());
  gate.release();
  // Awaited in a different order than they started. All three see loading false and active "a", so
  // each resumed only after the one shared read had been applied.
  awaitTask(std::move(third));
  awaitTask(std::move(first));
  awaitTask(std::move(second));
  ASSERT_EQ(seen.size(), 3);
  for (const Seen& s : seen) {
    EXPECT_FALSE(s.loading);
    EXPECT_EQ(s.active, QStringLiteral("a"));
  }

  // Read once: a later load without reload does not see a changed file.
  putFile(fileWith("legacy-default", {planJson("a", "A"), planJson("c", "C")}));
  awaitTask(settings->load());
  EXPECT_EQ(idsOf(settings->plans()), (QStringList{"legacy-default", "a"}));
  awaitTask(settings->load(true));
  EXPECT_EQ(idsOf(settings->plans()), (QStringList{"legacy-default", "a", "c"}));
  // The reloaded file names "legacy-default" as active, so the built-in plan is in force again.
  EXPECT_TRUE(settings->activePlan().isBuiltIn());
}

TEST_F(LocalReviewSettingsTest, ChangeDuringTheFirstLoadBuildsOnWhatWasRead) {
  putFile(fileWith("a", {planJson("a", "A")}));
  auto settings = makeSettings();
  WorkerPoolGate gate;
  auto loading = settings->load();
  ASSERT_TRUE(settings->loading());
  // Starts while the first read is held. The save must run on top of what was read, not on an
  // empty configuration.
  auto saving = settings->savePlan("B", kTwoSteps, false, {}, {});
  gate.release();
  awaitTask(std::move(loading));
  const LocalReviewPlan b = awaitTask(std::move(saving));

  EXPECT_EQ(idsOf(settings->plans()), (QStringList{"legacy-default", "a", b.id()}));
  EXPECT_EQ(settings->activePlan().id(), QStringLiteral("a"));
  // The file keeps "a" alongside the new plan. Activate was false, so "a" also stays active.
  EXPECT_EQ(storedIds(), (QStringList{"a", b.id()}));
}

TEST_F(LocalReviewSettingsTest, ChangeDuringAReloadRunsAfterIt) {
  putFile(fileWith("a", {planJson("a", "A")}));
  auto settings = makeSettings();
  awaitTask(settings->load());

  // Someone else changed the file; the reload is still reading when the change arrives.
  putFile(fileWith("a", {planJson("a", "A"), planJson("x", "X")}));
  WorkerPoolGate gate;
  auto reloading = settings->load(true);
  ASSERT_TRUE(settings->loading());
  // Activating "x" against the configuration read before would fail, because "x" is not in it.
  // This succeeds, so the change is queued behind the reload and sees the new file.
  auto activating = settings->activate("x");
  gate.release();
  awaitTask(std::move(reloading));
  // The reload has finished, but the queued activation has not yet applied.
  EXPECT_EQ(settings->activePlan().id(), QStringLiteral("a"));
  awaitTask(std::move(activating));
  EXPECT_EQ(settings->activePlan().id(), QStringLiteral("x"));
  EXPECT_EQ(parseJson(storedFile())["activeId"].toString(), QStringLiteral("x"));
  EXPECT_EQ(storedIds(), (QStringList{"a", "x"}));
}

TEST_F(LocalReviewSettingsTest, QuickChangesAllReachTheFileInOrder) {
  auto settings = makeSettings();
  QList<bool> savingSeen;
  QObject::connect(settings.get(), &LocalReviewSettings::changed,
                   [&] { savingSeen << settings->saving(); });
  // No load is called first; the first change triggers the load itself, and the four changes queue
  // behind it.
  auto first = settings->savePlan("C", kTwoSteps, false, {}, {});
  auto second = settings->savePlan("D", kTwoSteps, true, {}, {});
  // A change that fails in the middle of the queue does not stop the changes after it.
  auto failing = settings->activate("nope");
  auto third = settings->savePlan("E", kTwoSteps, false, {}, {});
  const LocalReviewPlan c = awaitTask(std::move(first));
  const LocalReviewPlan d = awaitTask(std::move(second));
  EXPECT_EQ(taskFailure(std::move(failing)), kInvalidConfiguration);
  const LocalReviewPlan e = awaitTask(std::move(third));

  // Plans created in quick succession still get distinct ids.
  EXPECT_NE(c.id(), d.id());
  EXPECT_EQ(storedIds(), (QStringList{c.id(), d.id(), e.id()}));
  // D was saved with activate true, and the later save of E with false leaves D active.
  EXPECT_EQ(settings->activePlan().id(), d.id());
  EXPECT_FALSE(settings->saving());
  // load (true, false), then each of the four changes: saving on, saving off.
  EXPECT_EQ(savingSeen,
            (QList<bool>{false, false, true, false, true, false, true, false, true, false}));
}

TEST_F(LocalReviewSettingsTest, SavedPlansAreWrittenAndReadBack) {
  auto settings = makeSettings();
  const LocalReviewPlan plan =
      awaitTask(settings->savePlan(QStringLiteral(u" 复制 "), kTwoSteps, true, 7, 9));
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^local-[0-9]+-[0-9]+$")).match(plan.id()).hasMatch())
      << plan.id().toStdString();
  EXPECT_EQ(plan.name(), QStringLiteral(u"复制"));
  EXPECT_EQ(storedFile(), QStringLiteral(R"({"version":1,"activeId":"%1","plans":[{"id":"%1",)"
                                         R"("name":"复制","intervalSeconds":[60,3600],)"
                                         R"("sourceAccountId":7,"sourcePlanId":9}]})")
                              .arg(plan.id())
                              .toUtf8());
  EXPECT_FALSE(dir.exists(kFileName + QStringLiteral(".next")));

  auto again = makeSettings();
  awaitTask(again->load());
  // A second instance loading the same file ends up with an equal configuration and an equal
  // active plan.
  EXPECT_EQ(again->configuration(), settings->configuration());
  EXPECT_EQ(again->activePlan(), plan);
}

TEST_F(LocalReviewSettingsTest, EditingReplacesThePlanAndMovesItToTheEnd) {
  auto settings = makeSettings();
  const LocalReviewPlan first = awaitTask(settings->savePlan("1", kTwoSteps, true, {}, {}));
  const LocalReviewPlan second = awaitTask(settings->savePlan("2", kTwoSteps, false, {}, {}));
  const LocalReviewPlan third = awaitTask(settings->savePlan("3", kTwoSteps, false, {}, {}));

  const LocalReviewPlan edited =
      awaitTask(settings->savePlan("1b", {5min}, false, {}, {}, first.id()));
  EXPECT_EQ(edited.id(), first.id());
  EXPECT_EQ(idsOf(settings->plans()),
            (QStringList{"legacy-default", second.id(), third.id(), first.id()}));
  // The first plan was saved active. Editing it with activate false does not deactivate it.
  EXPECT_EQ(settings->activePlan().name(), QStringLiteral("1b"));
  EXPECT_EQ(settings->activePlan().intervals(), LocalReviewIntervals{5min});

  awaitTask(settings->remove(second.id()));
  // Editing an id that has just been removed is refused, and so is editing the built-in plan.
  // Neither refusal changes the file.
  EXPECT_EQ(taskFailure(settings->savePlan("2b", kTwoSteps, false, {}, {}, second.id())),
            QStringLiteral(u"StateError: 计划不存在，请重新打开设置"));
  EXPECT_EQ(taskFailure(settings->savePlan("x", kTwoSteps, false, {}, {}, "legacy-default")),
            QStringLiteral(u"StateError: 内置计划不可修改，请另存为新计划"));
  EXPECT_EQ(storedIds(), (QStringList{third.id(), first.id()}));
}

TEST_F(LocalReviewSettingsTest, InvalidPlanFailsBeforeAnythingStarts) {
  auto settings = makeSettings();
  QSignalSpy spy(settings.get(), &LocalReviewSettings::changed);
  // "  " trims to an empty name. Both checks fail before any load starts, so ready() stays empty
  // and changed is never emitted.
  EXPECT_EQ(taskFailure(settings->savePlan("  ", kTwoSteps, false, {}, {})),
            QStringLiteral(u"FormatException: 计划名称需为 1–80 个字符"));
  EXPECT_EQ(taskFailure(settings->savePlan("n", {2min, 1min}, false, {}, {})),
            QStringLiteral(u"FormatException: 复习间隔必须从小到大排列，不能重复"));
  EXPECT_FALSE(settings->ready());
  EXPECT_EQ(spy.count(), 0);
}

TEST_F(LocalReviewSettingsTest, RemovingAndActivating) {
  auto settings = makeSettings();
  const LocalReviewPlan a = awaitTask(settings->savePlan("A", kTwoSteps, true, {}, {}));
  const LocalReviewPlan b = awaitTask(settings->savePlan("B", kTwoSteps, false, {}, {}));

  // The built-in plan cannot be removed, and an unknown id cannot be activated. The active plan
  // stays "a" after both failures.
  EXPECT_EQ(taskFailure(settings->remove("legacy-default")),
            QStringLiteral(u"StateError: 内置计划不能删除"));
  EXPECT_EQ(taskFailure(settings->activate("nope")), kInvalidConfiguration);
  EXPECT_EQ(settings->activePlan().id(), a.id());

  awaitTask(settings->remove(b.id()));  // not active: the active plan stays
  EXPECT_EQ(settings->activePlan().id(), a.id());
  // Removing the active plan makes the built-in plan active and writes "legacy-default" as
  // activeId.
  awaitTask(settings->remove(a.id()));  // active: the built-in plan takes over
  EXPECT_TRUE(settings->activePlan().isBuiltIn());
  EXPECT_EQ(parseJson(storedFile())["activeId"].toString(), QStringLiteral("legacy-default"));

  awaitTask(settings->remove("never-stored"));  // writes the unchanged configuration
  EXPECT_EQ(idsOf(settings->plans()), QStringList{"legacy-default"});

  const LocalReviewPlan c = awaitTask(settings->savePlan("C", kTwoSteps, false, {}, {}));
  awaitTask(settings->activate(c.id()));
  EXPECT_EQ(settings->activePlan().id(), c.id());
  awaitTask(settings->activate("legacy-default"));
  EXPECT_TRUE(settings->activePlan().isBuiltIn());
}

TEST_F(LocalReviewSettingsTest, AHundredPlansAtMost) {
  QList<JsonObject> hundred;
  for (int i = 0; i < 100; ++i) hundred << planJson(QStringLiteral("p%1").arg(i), "n");
  // Exactly 100 stored plans load without failure; with the built-in plan, plans() has 101.
  putFile(fileWith("p0", hundred));
  auto settings = makeSettings();
  awaitTask(settings->load());
  ASSERT_FALSE(settings->loadFailed());

  // A 101st stored plan is refused with the configuration error. Memory and file stay
  // byte-for-byte as they were.
  EXPECT_EQ(taskFailure(settings->savePlan("one more", kTwoSteps, true, {}, {})),
            kInvalidConfiguration);
  EXPECT_EQ(settings->plans().size(), 101);
  EXPECT_EQ(settings->activePlan().id(), QStringLiteral("p0"));
  EXPECT_EQ(storedFile(), fileWith("p0", hundred));
  // Replacing one of them keeps the count.
  awaitTask(settings->savePlan("renamed", kTwoSteps, false, {}, {}, "p5"));
  EXPECT_EQ(storedIds().last(), QStringLiteral("p5"));
}

TEST_F(LocalReviewSettingsTest, WriteFailureKeepsConfigurationAndFile) {
  auto settings = makeSettings();
  const LocalReviewPlan a = awaitTask(settings->savePlan("A", kTwoSteps, true, {}, {}));
  const QByteArray before = storedFile();

  // A folder in the way of "<file>.next" makes the write fail before the rename; the caller
  // gets the user's text, not the file system's.
  ASSERT_TRUE(QDir(dir.path()).mkdir(kFileName + QStringLiteral(".next")));
  // The error text is the user-facing StateError, while the plans in memory and the stored file
  // remain as they were before this save.
  const QString failure = taskFailure(settings->savePlan("B", kTwoSteps, true, {}, {}));
  EXPECT_EQ(failure, QStringLiteral(u"StateError: 无法保存本机计划，请检查存储空间和文件权限后重试"));
  EXPECT_FALSE(settings->saving());
  EXPECT_EQ(idsOf(settings->plans()), (QStringList{"legacy-default", a.id()}));
  EXPECT_EQ(storedFile(), before);

  // A failed change blocks nothing.
  ASSERT_TRUE(QDir(dir.path()).rmdir(kFileName + QStringLiteral(".next")));
  // The failed write leaves saving() false and the queue usable, so the next change writes
  // normally.
  awaitTask(settings->activate("legacy-default"));
  EXPECT_TRUE(settings->activePlan().isBuiltIn());
}

TEST_F(LocalReviewSettingsTest, OutlivedChangeStillCompletes) {
  auto settings = makeSettings();
  auto saving = settings->savePlan("A", kTwoSteps, true, {}, {});
  // Destroying the settings object while its task is pending does not cancel the task. The load
  // and write still finish and reach the file.
  settings.reset();  // the holder goes while its load and write are under way
  const LocalReviewPlan a = awaitTask(std::move(saving));
  EXPECT_EQ(storedIds(), QStringList{a.id()});
}

TEST(LocalReviewSharedSettings, OneInstance) {
  // shared() returns the same instance on every call.
  EXPECT_EQ(&LocalReviewSettings::shared(), &LocalReviewSettings::shared());
}
