// The stored layout: reading "appearance.json", saving selections in order, and which result may
// still change the layout and the error text.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>
#include <optional>

#include "appearance/appearance_settings.h"
#include "base/errors.h"
#include "support/await_task.h"
#include "support/worker_pool_gate.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"

namespace {

// Each test points AppearanceSettings at a TempSupportDir through its directory provider, runs
// load or selectLayout tasks to completion with awaitTask, then checks layout(), errorText(),
// loading(), pendingSaves() and the bytes left on disk. A parameter table covers what a read
// accepts, and the FileAppearanceStore tests catch the FormatException texts directly.
// WorkerPoolGate keeps worker-pool tasks from finishing until released, so a selection can overlap
// a read or an earlier write. A successful write must leave no sibling ".next" file behind.
const QString kFile = QStringLiteral("appearance.json");
// Expected after any load that fell back to classic because the file could not be read or parsed;
// kSaveFailed is expected only after the newest selection's write fails.
const QString kReadFailed =
    QStringLiteral("未能读取已保存的样式，暂时使用经典布局。可以重新选择并保存。");
const QString kSaveFailed =
    QStringLiteral("样式已切换，但保存失败。请检查存储空间后重试；重启后可能恢复原样式。");

// stored("cards") gives {"version":1,"layout":"cards"}, 30 bytes and the exact form the write test
// expects on disk, so reads and writes compare against one helper.
QByteArray stored(const char* layout) {
  return QByteArray(R"({"version":1,"layout":")") + layout + R"("})";
}

// Valid JSON of exactly `size` bytes: the object padded with trailing white space.
QByteArray padded(QByteArray json, qsizetype size) {
  // Trailing spaces keep the JSON valid while reaching the size; padded(stored("cards"), 8192)
  // appends 8162 spaces.
  json.append(QByteArray(size - json.size(), ' '));
  return json;
}

struct ReadCase {
  const char* name;
  std::optional<QByteArray> content;  // none: no file
  // The layout expected after load; readError says whether errorText must be kReadFailed or empty.
  LocalMediaLayout layout;
  bool readError;
};

class AppearanceReadTable : public testing::TestWithParam<ReadCase> {};

TEST_P(AppearanceReadTable, LoadGivesLayoutAndErrorText) {
  const ReadCase& c = GetParam();
  TempSupportDir dir;
  // The file is written only when the case has content, so the NoFile case sees no file at all.
  if (c.content) dir.writeFile(kFile, *c.content);
  AppearanceSettings settings(dir.provider());

  awaitTask(settings.load());

  EXPECT_EQ(settings.layout(), c.layout);
  EXPECT_EQ(settings.errorText(), c.readError ? kReadFailed : QString());
  EXPECT_FALSE(settings.loading());
  // A load alone never queues a save, even when it falls back to classic.
  EXPECT_EQ(settings.pendingSaves(), 0);
}

// 8192 bytes is accepted and 8193 refused. The version must be the number 1 (1.0 passes, "1" does
// not), and a non-object, non-JSON or empty file is a read error. With a valid version, an
// unknown, differently cased, missing or non-text layout quietly gives classic with no error text.
INSTANTIATE_TEST_SUITE_P(
    Files, AppearanceReadTable,
    testing::Values(
        ReadCase{"NoFile", std::nullopt, LocalMediaLayout::classic, false},
        ReadCase{"Cards", stored("cards"), LocalMediaLayout::cards, false},
        ReadCase{"Classic", stored("classic"), LocalMediaLayout::classic, false},
        ReadCase{"Exactly8192Bytes", padded(stored("cards"), 8192), LocalMediaLayout::cards, false},
        ReadCase{"Over8192Bytes", padded(stored("cards"), 8193), LocalMediaLayout::classic, true},
        ReadCase{"Version2", R"({"version":2,"layout":"cards"})", LocalMediaLayout::classic, true},
        ReadCase{"VersionAsText", R"({"version":"1","layout":"cards"})",
                 LocalMediaLayout::classic, true},
        ReadCase{"VersionOnePointZero", R"({"version":1.0,"layout":"cards"})",
                 LocalMediaLayout::cards, false},
        ReadCase{"NoVersion", R"({"layout":"cards"})", LocalMediaLayout::classic, true},
        ReadCase{"List", R"([{"version":1,"layout":"cards"}])", LocalMediaLayout::classic, true},
        ReadCase{"NotJson", "layout=cards", LocalMediaLayout::classic, true},
        ReadCase{"Empty", "", LocalMediaLayout::classic, true},
        ReadCase{"UnknownLayout", stored("grid"), LocalMediaLayout::classic, false},
        ReadCase{"LayoutCaseMatters", stored("Cards"), LocalMediaLayout::classic, false},
        ReadCase{"NoLayout", R"({"version":1})", LocalMediaLayout::classic, false},
        ReadCase{"LayoutNotText", R"({"version":1,"layout":1})", LocalMediaLayout::classic,
                 false}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(FileAppearanceStore, RefusalsCarryTheirTexts) {
  TempSupportDir dir;
  FileAppearanceStore store(dir.provider());
  // Rewrites the one file per call, reads through the store directly and returns the
  // FormatException's message; the sentinel text makes a missing exception show as a mismatch.
  const auto failure = [&](const QByteArray& content) -> QString {
    dir.writeFile(kFile, content);
    try {
      awaitTask(store.read());
    } catch (const FormatException& error) {
      return error.message();
    }
    return QStringLiteral("(no format error)");
  };
  // An oversized file has its own message; a wrong version and a list share the invalid-content
  // one.
  EXPECT_EQ(failure(padded(stored("cards"), 8193)), QStringLiteral("样式配置过大"));
  EXPECT_EQ(failure(R"({"version":2,"layout":"cards"})"), QStringLiteral("样式配置无效"));
  EXPECT_EQ(failure("[]"), QStringLiteral("样式配置无效"));
}

TEST(FileAppearanceStore, AFolderInPlaceOfTheFileIsAReadFailure) {
  TempSupportDir dir;
  // A folder named like the file exists but cannot be read as one, so load reports a read failure
  // rather than treating the file as absent.
  ASSERT_TRUE(QDir(dir.path()).mkdir(kFile));
  AppearanceSettings settings(dir.provider());
  awaitTask(settings.load());
  EXPECT_EQ(settings.layout(), LocalMediaLayout::classic);
  EXPECT_EQ(settings.errorText(), kReadFailed);
}

TEST(FileAppearanceStore, WritesTwoKeysInOrderAndCreatesTheFolder) {
  TempSupportDir dir;
  // The subfolder does not exist yet, so the write must create the whole chain of folders.
  AppearanceSettings settings(dir.provider(QStringLiteral("not/yet/there")));
  EXPECT_TRUE(awaitTask(settings.selectLayout(LocalMediaLayout::cards)));
  EXPECT_EQ(dir.readFile(QStringLiteral("not/yet/there/") + kFile),
            QByteArray(R"({"version":1,"layout":"cards"})"));
  EXPECT_FALSE(dir.exists(QStringLiteral("not/yet/there/") + kFile + QStringLiteral(".next")));

  // And reads back what it wrote.
  AppearanceSettings again(dir.provider(QStringLiteral("not/yet/there")));
  awaitTask(again.load());
  EXPECT_EQ(again.layout(), LocalMediaLayout::cards);
}

// While the read is still on its way, a selection wins, and the read's failure is not reported.
TEST(AppearanceSettings, ASelectionDuringTheReadWins) {
  // Run once with a readable file and once with an unreadable one: in both, the selection
  // overrides whatever the read returns.
  for (const QByteArray& file : {stored("classic"), QByteArray("not json")}) {
    SCOPED_TRACE(file.toStdString());
    TempSupportDir dir;
    dir.writeFile(kFile, file);
    AppearanceSettings settings(dir.provider());

    WorkerPoolGate gate;
    auto loading = settings.load();
    // The gate holds the read on the worker pool, so loading stays true until release().
    ASSERT_TRUE(settings.loading()) << "the read must still be running";
    auto saving = settings.selectLayout(LocalMediaLayout::cards);
    EXPECT_EQ(settings.layout(), LocalMediaLayout::cards) << "at once, before the save";
    gate.release();
    awaitTask(loading);
    EXPECT_TRUE(awaitTask(saving));

    EXPECT_EQ(settings.layout(), LocalMediaLayout::cards);
    EXPECT_EQ(settings.errorText(), QString());
    EXPECT_FALSE(settings.loading());
    EXPECT_EQ(dir.readFile(kFile), stored("cards"));
  }
}

TEST(AppearanceSettings, EveryLoadAwaitsTheOneRead) {
  TempSupportDir dir;
  dir.writeFile(kFile, stored("cards"));
  AppearanceSettings settings(dir.provider());
  int changes = 0;
  QObject::connect(&settings, &AppearanceSettings::changed, [&] { ++changes; });

  // Two loads made before the read finishes share it; changed fires twice, once as loading starts
  // and once with the result.
  auto first = settings.load();
  auto second = settings.load();
  awaitTask(second);
  awaitTask(first);
  EXPECT_EQ(settings.layout(), LocalMediaLayout::cards);
  EXPECT_EQ(changes, 2) << "loading on, then the result";

  // After a completed load, a further load does not read again, so this change on disk is ignored.
  dir.writeFile(kFile, stored("classic"));
  awaitTask(settings.load());
  EXPECT_EQ(settings.layout(), LocalMediaLayout::cards) << "read once per run";
  EXPECT_EQ(changes, 2);
}

// Only the newest selection may set the error text: an older write failing after it says nothing.
TEST(AppearanceSettings, AFailedWriteOfAnOlderSelectionLeavesNoErrorText) {
  TempSupportDir dir;
  // The first write finds its folder blocked by a file (failing for root too); later ones do not.
  dir.writeFile(QStringLiteral("blocker"), "a file, not a folder");
  const DirectoryProvider good = dir.provider();
  auto calls = std::make_shared<int>(0);
  // The provider counts its calls: the first gets a path inside a regular file, so creating that
  // folder fails; every later call gets the usable folder.
  DirectoryProvider provider = [calls, good, blocked = dir.filePath(QStringLiteral("blocker/sub"))] {
    return ++*calls == 1 ? blocked : good();
  };
  AppearanceSettings settings(provider);
  QStringList shown;
  // Records any non-null error text at every changed signal, so even an error shown briefly would
  // be caught.
  QObject::connect(&settings, &AppearanceSettings::changed, [&] {
    if (!settings.errorText().isNull()) shown.append(settings.errorText());
  });

  WorkerPoolGate gate;
  auto first = settings.selectLayout(LocalMediaLayout::cards);
  auto second = settings.selectLayout(LocalMediaLayout::classic);
  // Both writes are queued while the gate holds the pool.
  EXPECT_EQ(settings.pendingSaves(), 2);
  gate.release();
  EXPECT_FALSE(awaitTask(first));
  EXPECT_TRUE(awaitTask(second)) << "a failure never breaks the chain";

  EXPECT_EQ(shown, QStringList()) << "not even for a moment";
  EXPECT_EQ(settings.errorText(), QString());
  EXPECT_EQ(settings.layout(), LocalMediaLayout::classic);
  EXPECT_EQ(settings.pendingSaves(), 0);
  EXPECT_EQ(dir.readFile(kFile), stored("classic"));
}

TEST(AppearanceSettings, QuickSelectionsAreWrittenInOrder) {
  TempSupportDir dir;
  AppearanceSettings settings(dir.provider());
  std::vector<QCoro::Task<bool>> saves;
  // Five alternating selections are queued without waiting; the file must end as the last one,
  // cards, which proves writes run in selection order.
  for (LocalMediaLayout layout : {LocalMediaLayout::cards, LocalMediaLayout::classic,
                                  LocalMediaLayout::cards, LocalMediaLayout::classic,
                                  LocalMediaLayout::cards})
    saves.push_back(settings.selectLayout(layout));
  for (auto& save : saves) EXPECT_TRUE(awaitTask(save));
  EXPECT_EQ(dir.readFile(kFile), stored("cards"));
  EXPECT_EQ(settings.pendingSaves(), 0);
}

TEST(AppearanceSettings, AFailedWriteKeepsTheOldFileAndTheNewLayout) {
  TempSupportDir dir;
  dir.writeFile(kFile, stored("cards"));
  AppearanceSettings settings(dir.provider());
  awaitTask(settings.load());
  ASSERT_EQ(settings.layout(), LocalMediaLayout::cards);

  // A folder where the new content would go makes the write fail, for root as well.
  ASSERT_TRUE(QDir(dir.path()).mkdir(kFile + QStringLiteral(".next")));
  EXPECT_FALSE(awaitTask(settings.selectLayout(LocalMediaLayout::classic)));
  EXPECT_EQ(settings.layout(), LocalMediaLayout::classic) << "not reverted";
  EXPECT_EQ(settings.errorText(), kSaveFailed);
  EXPECT_EQ(settings.pendingSaves(), 0);
  // The failed write never reached the real file, so it still holds the old layout.
  EXPECT_EQ(dir.readFile(kFile), stored("cards"));

  // A left-over file there is simply replaced; selecting the current layout writes it again.
  ASSERT_TRUE(QDir(dir.path()).rmdir(kFile + QStringLiteral(".next")));
  // A stale regular file at ".next" does not block the next write.
  dir.writeFile(kFile + QStringLiteral(".next"), "half a write");
  // Selecting the layout already current still writes it again and clears the save error.
  EXPECT_TRUE(awaitTask(settings.selectLayout(LocalMediaLayout::classic)));
  EXPECT_EQ(settings.errorText(), QString());
  EXPECT_EQ(dir.readFile(kFile), stored("classic"));
  EXPECT_FALSE(dir.exists(kFile + QStringLiteral(".next")));
}

TEST(AppearanceSettings, WorkStillRunningWhenTheSettingsGoAwayFinishesQuietly) {
  TempSupportDir dir;
  // Held by unique_ptr so the settings can be destroyed while its tasks are pending.
  auto settings = std::make_unique<AppearanceSettings>(dir.provider());
  auto loading = settings->load();
  auto first = settings->selectLayout(LocalMediaLayout::cards);
  auto second = settings->selectLayout(LocalMediaLayout::classic);
  // Destroyed before any task has run; the tasks still finish, and the second write is what lands
  // on disk.
  settings.reset();
  awaitTask(loading);
  EXPECT_TRUE(awaitTask(first));
  EXPECT_TRUE(awaitTask(second));
  EXPECT_EQ(dir.readFile(kFile), stored("classic"));
}

}  // namespace
