// The store's index file, its chain, albums and item operations, on real files.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include <sys/stat.h>

#include "library/local_media_store_fixture.h"

namespace texts = local_media_texts;

namespace {

// Minimal item object with only id, title and path; the arguments go in as they stand, with no
// JSON escaping.
QByteArray itemText(const QString& id, const QString& path, const QString& title = QStringLiteral("Film")) {
  return QStringLiteral(R"({"id":"%1","title":"%2","path":"%3"})").arg(id, title, path).toUtf8();
}

// version is written as a raw JSON token, so "1.0" stays a number and "\"1\"" becomes a string;
// rest lands after the items array inside the top-level object.
QByteArray indexText(const QByteArray& items, const QByteArray& version = "1", const QByteArray& rest = {}) {
  return "{\"version\":" + version + ",\"items\":[" + items + "]" + rest + "}";
}

// Until the kernel's clock for file times has moved past the file's status-change time, so the
// next change of the file shows in it (that clock moves in ticks of a few milliseconds).
void waitForANewChangeTime(const QString& path) {
  struct stat info {};
  // On failure ASSERT returns only from this void helper; the test that called it carries on.
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Strictly past the change time, so a write made after this returns gets a different change
    // time; the loop spins without sleeping.
    if (now.tv_sec > info.st_ctim.tv_sec || (now.tv_sec == info.st_ctim.tv_sec && now.tv_nsec > info.st_ctim.tv_nsec))
      return;
  }
}

}  // namespace

TEST_F(LocalMediaStoreTest, FreshInstallCreatesTheFoldersButNoIndex) {
  EXPECT_TRUE(items().isEmpty());
  // Reading makes the root and its files folder but writes no index; the library equals a
  // default-built one.
  EXPECT_EQ(library(), LocalMediaLibrary());
  EXPECT_TRUE(QFileInfo(root()).isDir());
  EXPECT_TRUE(QFileInfo(root() + QStringLiteral("/files")).isDir());
  EXPECT_FALSE(QFileInfo::exists(indexFile()));
}

TEST_F(LocalMediaStoreTest, IndexFilesThatReadAndThatAreRefused) {
  const QString a = managedPath(QStringLiteral("a1"), QStringLiteral("mp4"));
  const QString files = root() + QStringLiteral("/files/");
  struct Case {
    const char* name;
    QByteArray text;
    QString expected;  // "ok" or the message
    int count = 0;
  };
  // Version counts when it is the number 1 in either spelling. Any one bad part refuses the whole
  // index with the damaged text: a byte order mark, an item that is not an object, duplicate ids,
  // a blank title, or a path that is relative, outside the files folder once '..' is resolved, not
  // named after the id, or not a lower-case media extension.
  const Case cases[] = {
      {"version 1", indexText(itemText("a1", a)), "ok", 1},
      {"version 1.0", indexText(itemText("a1", a), "1.0"), "ok", 1},
      {"no items", indexText({}), "ok", 0},
      {"version 2", indexText(itemText("a1", a), "2"), texts::damaged},
      {"version as text", indexText(itemText("a1", a), "\"1\""), texts::damaged},
      {"items missing", "{\"version\":1}", texts::damaged},
      {"top level array", "[]", texts::damaged},
      {"not JSON", "{\"version\":1,", texts::damaged},
      {"byte order mark", "\xEF\xBB\xBF" + indexText({}), texts::damaged},
      {"item not an object", indexText("5"), texts::damaged},
      {"duplicate ids", indexText(itemText("a1", a) + "," + itemText("a1", a)), texts::damaged},
      {"invalid item", indexText(itemText("a1", a, QStringLiteral("  "))), texts::damaged},
      {"path outside files", indexText(itemText("a1", root() + "/other/a1.mp4")), texts::damaged},
      {"'..' resolving inside", indexText(itemText("a1", files + "../files/a1.mp4")), "ok", 1},
      {"'..' leaving files", indexText(itemText("a1", files + "../a1.mp4")), texts::damaged},
      {"path named after another id", indexText(itemText("a1", files + "b2.mp4")), texts::damaged},
      {"upper-case id", indexText(itemText("A1", files + "A1.mp4")), texts::damaged},
      {"upper-case extension", indexText(itemText("a1", files + "a1.MP4")), texts::damaged},
      {"not a media extension", indexText(itemText("a1", files + "a1.txt")), texts::damaged},
      {"relative path", indexText(itemText("a1", "local_media/files/a1.mp4")), texts::damaged},
      {"invalid UTF-8", indexText(itemText("a1", a, QStringLiteral("F")).replace("\"F\"", "\"\xC3\x28\"")),
       texts::damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeIndex(c.text);
    // A case expecting ok fails if the read throws, since its message is compared to "ok"; a case
    // expecting a message fails if the read succeeds.
    try {
      const QList<LocalMediaItem> read = awaitTask(store.list());
      EXPECT_EQ(QStringLiteral("ok"), c.expected);
      EXPECT_EQ(read.size(), c.count);
    } catch (const MirevaleError& error) {
      EXPECT_EQ(error.message(), c.expected);
    }
  }
}

TEST_F(LocalMediaStoreTest, IndexSizeLimitIsExactlyTwentyMebibytes) {
  const QByteArray text = indexText(itemText("a1", managedPath("a1", "mp4")));
  // Spaces are allowed between JSON tokens, so padding with them brings the file to exactly
  // maxIndexBytes, 20 × 1024 × 1024, and it still reads; one byte more is refused.
  QByteArray atLimit = text + QByteArray(LocalMediaStore::maxIndexBytes - text.size(), ' ');
  ASSERT_EQ(atLimit.size(), 20971520);
  writeIndex(atLimit);
  EXPECT_EQ(items().size(), 1);
  writeIndex(atLimit + ' ');
  EXPECT_EQ(failure(store.list()), texts::tooLarge);
}

TEST_F(LocalMediaStoreTest, DamagedLibraryFailsOnlyWhatReadsTheLibrary) {
  // Albums holding a number: items still list, but reading the library, taking a snapshot or
  // changing an album fails with the damaged-library text.
  writeIndex(indexText(itemText("a1", managedPath("a1", "mp4")), "1", R"(,"library":{"albums":[1]})"));
  EXPECT_EQ(items().size(), 1);
  EXPECT_EQ(failure(store.library()), texts::damagedLibrary);
  EXPECT_EQ(failure(store.snapshot()), texts::damagedLibrary);
  EXPECT_EQ(failure(store.createAlbum("x")), texts::damagedLibrary);
  // A library given as an array rather than an object is refused the same way.
  writeIndex(indexText({}, "1", R"(,"library":[])"));
  EXPECT_EQ(failure(store.library()), texts::damagedLibrary);
}

TEST_F(LocalMediaStoreTest, FolderProblems) {
  // A link in place of the copies' folder could point anywhere.
  ASSERT_TRUE(QDir().mkpath(root()));
  // The files folder is made a link to the support folder; reading refuses it with its own folder
  // text, and the link is removed before the next steps.
  ASSERT_TRUE(QFile::link(support.path(), root() + QStringLiteral("/files")));
  EXPECT_EQ(failure(store.list()), QStringLiteral("本地媒体存储目录无效，请保留应用数据后重试"));
  ASSERT_TRUE(QFile::remove(root() + QStringLiteral("/files")));

  // Any failure of the file operations reaches the caller as the one file-system text.
  ASSERT_TRUE(QDir().mkpath(indexFile()));
  // A directory standing where the index file goes makes both reading and writing fail with the
  // one file-system text.
  EXPECT_EQ(failure(store.list()), texts::fileSystem);
  EXPECT_EQ(failure(store.createAlbum("x")), texts::fileSystem);
  ASSERT_TRUE(QDir(indexFile()).removeRecursively());

  // A write the system refuses (a folder where the new index goes, as a full disk would) keeps
  // the stored index.
  awaitTask(store.createAlbum("x"));
  const QByteArray before = indexBytes();
  // A folder with a file inside at index.json.next makes the new index unwritable. The stored
  // bytes must stay as they were, which shows that writes go to index.json.next before index.json
  // is replaced.
  support.writeFile("local_media/index.json.next/inside", "x");
  EXPECT_EQ(failure(store.createAlbum("y")), texts::fileSystem);
  EXPECT_EQ(indexBytes(), before);
}

TEST_F(LocalMediaStoreTest, WritesTheIndexInItsOwnShape) {
  const LocalMediaItem item = importFile("Song.mp3", "abc", "英语");
  const JsonObject index = indexJson();
  // Key order is part of the format: version, items, then library; each item is its own toJson.
  EXPECT_EQ(index.keys(), QStringList({"version", "items", "library"}));
  EXPECT_EQ(index.value("version"), JsonValue(1));
  EXPECT_EQ(index.value("items"), JsonValue(JsonArray{item.toJson()}));
  EXPECT_EQ(index.value("library")["albums"], JsonValue(JsonArray{"英语"}));
  // Compact, and nothing left over from the replacement.
  EXPECT_EQ(indexBytes(), toJson(JsonValue(index)));
  EXPECT_FALSE(QFileInfo::exists(indexFile() + ".next"));
}

// An index read by a store that has just started and written again from what it read is the same
// bytes: texts of every kind, study state in every member, several items.
TEST_F(LocalMediaStoreTest, AnIndexReadAndWrittenAgainKeepsItsBytes) {
  // Cue texts with quotes, backslashes, tabs, newlines, an emoji, an embedded byte order mark, a
  // NUL and another control character; each must be written so that it reads back unchanged.
  const QList<LocalSubtitle> cues = {{0, 900, "Plain text", ""},
                                     {900, 1800, "Quote \" back\\slash\ttab\nline", "引号 \" 与换行\n"},
                                     {1800, 2700, QString::fromUtf8("Emoji \xF0\x9F\x98\x80, byte order mark \xEF\xBB\xBF" "inside"), "表情"},
                                     {2700, 3600, QStringLiteral("nul") + QChar(0) + QStringLiteral("inside") + QChar(1), ""}};
  const LocalMediaItem first = importFile("a.mp4", "aaa", "英语", {.subtitles = cues});
  importFile("b.mp3", "bbb", {}, {.subtitles = {{5, 10, "Second item"}}});
  // Every study-state member gets a value, and the review times are given with key 2 before key 0.
  awaitTask(store.save(first.copyWith({.positionMs = 1500,
                                       .mastered = IndexSet{0, 2},
                                       .wrong = IndexSet{3},
                                       .reviewAt = LocalMediaItem::IndexTimes{{2, 1700000000000}, {0, 5}},
                                       .reviewProgress = LocalMediaItem::IndexTimes{{2, 1}},
                                       .notes = LocalMediaItem::IndexTexts{{1, "记住"}},
                                       .history = LocalMediaItem::Histories{{1, LocalSentenceHistory(2, 1, 1, 42)}},
                                       .studyMsByDay = LocalMediaItem::DayTimes{{"2024-01-03", 60000}},
                                       .speed = 1.25,
                                       .selectedSubtitle = 3})));
  const QByteArray written = indexBytes();
  // A new store has kept nothing, so it must parse the file written by the first.
  LocalMediaStore fresh(support.provider(), clock.clock());
  const QList<LocalMediaItem> read = awaitTask(fresh.list());
  EXPECT_EQ(read, items());
  // An album already listed: the index is written again, every item encoded from what was read.
  awaitTask(fresh.createAlbum("英语"));
  // Byte-for-byte equal: reading and encoding again loses and reorders nothing.
  EXPECT_EQ(indexBytes(), written);
}

// One pass through the album operations, checking the album list, the items, the remembered
// directories, the sources and the files after each step.
TEST_F(LocalMediaStoreTest, AlbumScenario) {
  using S = QStringList;
  const auto albums = [this] { return library().albums(); };
  // Reads the item back from the store; the marker text stands for an item no longer stored.
  const auto albumOf = [this](const LocalMediaItem& wanted) {
    for (const LocalMediaItem& item : items()) {
      if (item.id() == wanted.id()) return item.album();
    }
    return QStringLiteral("<removed>");
  };

  const LocalMediaItem a = importFile("a.mp3", "aaa", "英语");
  const LocalMediaItem b = importFile("b.mp3", "bbbb", "英语");
  // Imported with an empty album name; the delete of the default album with its copies later
  // removes c.
  const LocalMediaItem c = importFile("c.mp4", "ccccc", "", {.legacySourceKey = "old:c"});
  const QString cShot = awaitTask(store.saveScreenshot(c.id(), "jpeg-c"));
  const QString aShot = awaitTask(store.saveScreenshot(a.id(), "jpeg-a"));
  const QString folder = support.filePath("outside");
  awaitTask(store.rememberDirectory(LocalScanDirectory(folder, "英语", true)));
  awaitTask(store.rememberDirectory(LocalScanDirectory("/media/other", "默认专辑", false)));
  EXPECT_EQ(albums(), S({"英语", "默认专辑"}));

  // Names are trimmed; an existing name changes nothing but still rewrites the index.
  awaitTask(store.createAlbum("  日语 \t"));
  EXPECT_EQ(albums(), S({"英语", "默认专辑", "日语"}));
  // A pretty-printed index is read, and the no-op create after it must replace it with the compact
  // encoding.
  writeIndex(toJsonPretty(JsonValue(indexJson())));
  awaitTask(store.createAlbum("英语"));
  EXPECT_EQ(indexBytes(), toJson(JsonValue(indexJson())));
  EXPECT_EQ(albums(), S({"英语", "默认专辑", "日语"}));

  // The album-name rule counts UTF-16 units after trimming.
  EXPECT_EQ(failure(store.createAlbum(QString(120, 'x'))), "ok");
  for (const QString& name : {QString(121, 'y'), QString(), QStringLiteral("   "), QStringLiteral("a") + QChar(0)}) {
    EXPECT_EQ(failure(store.createAlbum(name)), texts::albumName) << name.size();
    EXPECT_EQ(failure(store.renameAlbum("日语", name)), texts::albumName);
    EXPECT_EQ(failure(store.moveMany({a.id()}, name)), texts::albumName);
  }
  // Removes the 120-unit album again, so the album lists checked later do not include it.
  awaitTask(store.deleteAlbum(QString(120, 'x'), false));

  // Renaming to the same name with spaces writes nothing.
  const QByteArray pretty = toJsonPretty(JsonValue(indexJson()));
  // Written pretty, so an unwanted write would show up as compact bytes.
  writeIndex(pretty);
  awaitTask(store.renameAlbum("英语", "  英语 "));
  EXPECT_EQ(indexBytes(), pretty);
  // An album only an item names is listed as well.
  const LocalMediaItem d = importFile("d.wav", "dddddd", "法语");
  JsonObject edited = indexJson();
  JsonObject editedLibrary = edited.value("library").toObject();
  // The library list drops 法语, so only item d still names it.
  editedLibrary.insert("albums", JsonArray{"英语", "默认专辑", "日语"});
  edited.insert("library", editedLibrary);
  writeIndex(toJson(JsonValue(edited)));
  // Clashes count albums named only by items. The old name is not trimmed before lookup, so " 英语"
  // is unknown.
  EXPECT_EQ(failure(store.renameAlbum("日语", "法语")), "已有同名专辑，请先选择其他名称");
  EXPECT_EQ(failure(store.renameAlbum("日语", "英语")), "已有同名专辑，请先选择其他名称");
  EXPECT_EQ(failure(store.renameAlbum("不存在", "新")), "专辑不存在，请刷新后重试");
  EXPECT_EQ(failure(store.renameAlbum(" 英语", "新")), "专辑不存在，请刷新后重试");

  // A rename keeps the position and carries items and remembered directories along.
  awaitTask(store.renameAlbum("英语", " English "));
  // The new name is trimmed and takes the old one's place; 法语, named only by d, comes last.
  EXPECT_EQ(albums(), S({"English", "默认专辑", "日语", "法语"}));
  EXPECT_EQ(albumOf(a), "English");
  EXPECT_EQ(albumOf(b), "English");
  EXPECT_EQ(library().directories(),
            QList<LocalScanDirectory>(
                {LocalScanDirectory(folder, "English", true), LocalScanDirectory("/media/other", "默认专辑", false)}));

  // The default album keeps its items unless their copies go too.
  EXPECT_EQ(failure(store.deleteAlbum("默认专辑", false)), "默认专辑仍有媒体，请先移动媒体或明确选择移除副本");
  // With copies removed the delete goes through: c's record, source entry, copy and screenshot all
  // go.
  awaitTask(store.deleteAlbum("默认专辑", true));
  EXPECT_EQ(albumOf(c), "<removed>");
  EXPECT_EQ(albums(), S({"English", "日语", "法语"}));
  EXPECT_FALSE(library().sources().contains(c.id()));
  EXPECT_TRUE(library().sources().contains(a.id()));
  EXPECT_EQ(library().legacyImports().value("old:c"), c.id());  // never pruned
  // The directory remembered for the deleted album is forgotten.
  EXPECT_EQ(library().directories(), QList<LocalScanDirectory>({LocalScanDirectory(folder, "English", true)}));
  EXPECT_FALSE(QFileInfo::exists(c.path()));
  EXPECT_EQ(entries("screenshots"), S({aShot}));

  // Deleting another album moves its items to the default album, which is listed again.
  awaitTask(store.deleteAlbum("English", false));
  EXPECT_EQ(albumOf(a), "默认专辑");
  EXPECT_EQ(albumOf(b), "默认专辑");
  // Without copies, the items move to the default album, which is added back at the end; the
  // directory remembered for English is forgotten and the copy stays.
  EXPECT_EQ(albums(), S({"日语", "法语", "默认专辑"}));
  EXPECT_TRUE(library().directories().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(a.path()));

  // An empty default album can go, and comes back with the next item moved into it.
  awaitTask(store.moveMany(QStringList{a.id(), b.id(), "unknown"}, "日语"));
  awaitTask(store.deleteAlbum("默认专辑", false));
  EXPECT_EQ(albums(), S({"日语", "法语"}));
  awaitTask(store.moveMany({b.id()}, "默认专辑"));
  EXPECT_EQ(albums(), S({"日语", "法语", "默认专辑"}));
  // A move of only unknown ids still creates the trimmed target album.
  awaitTask(store.moveMany({"unknown"}, " 德语 "));
  EXPECT_EQ(albums(), S({"日语", "法语", "默认专辑", "德语"}));
  EXPECT_EQ(albumOf(a), "日语");
  EXPECT_EQ(albumOf(d), "法语");
  // Copies of a, b and d remain.
  EXPECT_EQ(entries("files").size(), 3);

  // The one-read snapshot gives what the two reads give.
  const LocalMediaStore::Snapshot snapshot = awaitTask(store.snapshot());
  EXPECT_EQ(snapshot.items, items());
  EXPECT_EQ(snapshot.library, library());
}

TEST_F(LocalMediaStoreTest, AFailedOperationDoesNotStopTheNextOne) {
  awaitTask(store.createAlbum("英语"));
  awaitTask(store.createAlbum("日语"));
  // Both are queued before either runs.
  auto failing = store.renameAlbum("日语", "英语");
  auto valid = store.createAlbum("韩语");
  auto listing = store.library();
  EXPECT_EQ(failure(std::move(failing)), "已有同名专辑，请先选择其他名称");
  awaitTask(std::move(valid));
  EXPECT_EQ(awaitTask(std::move(listing)).albums(), QStringList({"英语", "日语", "韩语"}));
}

TEST_F(LocalMediaStoreTest, ReadsQueuedBehindASaveSeeIt) {
  const LocalMediaItem item = importFile("a.mp3", "aaa");
  auto saving = store.save(item.copyWith({.positionMs = 4200}));
  // Queued after the save, so it runs after the save and sees position 4200.
  auto listing = store.list();
  awaitTask(std::move(saving));
  EXPECT_EQ(awaitTask(std::move(listing)).value(0).positionMs(), 4200);
}

TEST_F(LocalMediaStoreTest, SaveNormalisesAndGuardsThePath) {
  const LocalMediaItem item =
      importFile("a.mp4", "aaa", {}, {.subtitles = {{0, 1000, "One"}, {1000, 2000, "Two"}, {2000, 3000, "Three"}}});

  // Stale sentence indexes are dropped on the way in.
  awaitTask(store.save(
      item.copyWith({.notes = LocalMediaItem::IndexTexts{{1, "keep"}, {7, "stale"}}, .selectedSubtitle = 5})));
  // Note 7 and selected subtitle 5 lie past the three cues, so the save dropped them.
  const LocalMediaItem saved = items().value(0);
  EXPECT_EQ(saved.notes(), (LocalMediaItem::IndexTexts{{1, "keep"}}));
  EXPECT_EQ(saved.selectedSubtitle(), std::nullopt);

  // An id no longer stored is not brought back, and nothing is written.
  const QByteArray before = indexBytes();
  // An id not in the index: the save resolves but writes nothing.
  LocalMediaItem::Fields other = item.fields();
  other.id = "ffff";
  other.path = managedPath("ffff", "mp4");
  awaitTask(store.save(LocalMediaItem(other)));
  EXPECT_EQ(indexBytes(), before);

  LocalMediaItem::Fields moved = item.fields();
  moved.path = managedPath(item.id(), "mkv");
  // Changing the extension, or marking the item as audio, is refused with the path-change text; a
  // path outside the store gets the invalid-path text. The index keeps its bytes through all
  // three.
  EXPECT_EQ(failure(store.save(LocalMediaItem(moved))), "本地媒体文件路径不能更改，请重新导入");
  LocalMediaItem::Fields audio = item.fields();
  audio.video = false;
  EXPECT_EQ(failure(store.save(LocalMediaItem(audio))), "本地媒体文件路径不能更改，请重新导入");
  LocalMediaItem::Fields outside = item.fields();
  outside.path = support.filePath("outside/a.mp4");
  EXPECT_EQ(failure(store.save(LocalMediaItem(outside))), "本地媒体存储路径无效");
  EXPECT_EQ(indexBytes(), before);

  // A record that does not read back fails at once; nothing is queued.
  auto invalid = store.save(item.copyWith({.title = "   "}));
  // Ready before any wait, since a record that fails to validate never enters the queue.
  EXPECT_TRUE(invalid.isReady());
  EXPECT_EQ(failure(std::move(invalid)), "本地媒体记录无效");
}

TEST_F(LocalMediaStoreTest, RemovingItemsDeletesTheirFilesAfterTheRecords) {
  const LocalMediaItem a = importFile("a.mp3", "aaa", {}, {.legacySourceKey = "old:a"});
  const LocalMediaItem b = importFile("b.mp3", "bbbb");
  const QString aShot = awaitTask(store.saveScreenshot(a.id(), "a"));
  const QString bShot = awaitTask(store.saveScreenshot(b.id(), "b"));
  // What a failed screenshot write leaves behind goes as well.
  support.writeFile("local_media/screenshots/" + a.id() + "-1-2.jpg.next", "partial");

  QStringList ids{a.id(), "unknown"};
  auto removing = store.removeMany(ids);
  ids.clear();  // copied when the call was made
  awaitTask(std::move(removing));
  // Records go, then the copy, the screenshots and the leftover partial file; the unknown id is
  // skipped, and the legacy import key survives.
  EXPECT_EQ(items(), QList<LocalMediaItem>({b}));
  EXPECT_EQ(entries("files"), QStringList({QFileInfo(b.path()).fileName()}));
  EXPECT_EQ(entries("screenshots"), QStringList({bShot}));
  EXPECT_EQ(library().sources().keys(), QStringList({b.id()}));
  EXPECT_EQ(library().legacyImports().value("old:a"), a.id());

  // A copy already gone is no failure.
  ASSERT_TRUE(QFile::remove(b.path()));
  // The record, screenshot and source entry still go even though the copy was already deleted.
  awaitTask(store.remove(b.id()));
  EXPECT_TRUE(items().isEmpty());
  EXPECT_TRUE(entries("screenshots").isEmpty());
  EXPECT_TRUE(library().sources().isEmpty());
  Q_UNUSED(aShot);
}

TEST_F(LocalMediaStoreTest, RememberedDirectoriesAndPreferences) {
  // A relative path is refused before anything is written, so no index file appears.
  EXPECT_EQ(failure(store.rememberDirectory(LocalScanDirectory("music", "英语", false))), "请选择有效目录");
  EXPECT_FALSE(QFileInfo::exists(indexFile()));

  awaitTask(store.rememberDirectory(LocalScanDirectory("/music/a", "英语", false)));
  awaitTask(store.rememberDirectory(LocalScanDirectory("/music/b", "日语", true)));
  // Remembering the same path again replaces its entry and moves it to the end, with the new album
  // and flag.
  awaitTask(store.rememberDirectory(LocalScanDirectory("/music/a", "法语", true)));
  EXPECT_EQ(library().directories(), QList<LocalScanDirectory>({LocalScanDirectory("/music/b", "日语", true),
                                                                LocalScanDirectory("/music/a", "法语", true)}));

  const LocalLibraryPreferences preferences(LocalMediaSort::progress, LocalAlbumSort::mediaCount, true, false);
  // Saving preferences leaves the remembered directories as they were.
  awaitTask(store.savePreferences(preferences));
  EXPECT_EQ(library().preferences(), preferences);
  EXPECT_EQ(library().directories().size(), 2);
}

// --- the kept index ---

TEST_F(LocalMediaStoreTest, AnUnchangedIndexIsNotParsedAgain) {
  const LocalMediaItem item = importFile("a.mp3", "aaa");
  importFile("b.mp3", "bbb");
  awaitTask(store.createAlbum("英语"));
  // indexParses counts how often the store parsed the file. The reads, save and snapshot that
  // follow must leave it unchanged, since the store keeps what it last wrote.
  const qint64 parses = store.indexParses();
  EXPECT_EQ(items().size(), 2);
  // The imports with no album named come first, so the default album is listed before 英语.
  EXPECT_EQ(library().albums(), QStringList({"默认专辑", "英语"}));
  awaitTask(store.save(item.copyWith({.positionMs = 4200})));
  EXPECT_EQ(awaitTask(store.snapshot()).items.value(1).positionMs(), 4200);
  EXPECT_EQ(store.indexParses(), parses);
  // What was kept is what the file holds, written as the whole index would be encoded.
  EXPECT_EQ(indexBytes(), toJson(parseJson(indexBytes())));
  // A fresh store parses the file and must agree with the kept copy.
  LocalMediaStore fresh(support.provider(), clock.clock());
  EXPECT_EQ(awaitTask(fresh.list()), items());
  EXPECT_EQ(awaitTask(fresh.library()), library());
}

// Writes after writes reuse the last text: edited where it stands when one item changed or the
// changed texts keep their sizes, built anew otherwise. Every file must be the whole encoding.
TEST_F(LocalMediaStoreTest, EveryWriteAfterAWriteIsTheWholeEncoding) {
  QList<LocalMediaItem> stored;
  // Four items in 英语, each titled with its file name.
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) stored.append(importFile(name, name, "英语"));
  const auto current = [&](int i) { return items().value(i); };
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  // Edits that grow, shrink and keep text sizes, on one item or several, on the library alone and
  // after a removal, so that both the in-place edit and the rebuild are exercised.
  const std::vector<Step> steps = {
      {"the first item grows", [&] { awaitTask(store.save(current(0).copyWith({.title = "a much longer title"}))); }},
      {"the last item grows", [&] { awaitTask(store.save(current(3).copyWith({.positionMs = 123456789}))); }},
      {"a middle item shrinks", [&] { awaitTask(store.save(current(1).copyWith({.title = "b"}))); }},
      {"the same size again", [&] { awaitTask(store.save(current(1).copyWith({.title = "c"}))); }},
      {"an unchanged save", [&] { awaitTask(store.save(current(2))); }},
      {"two items, texts of the same size", [&] { awaitTask(store.moveMany({stored[0].id(), stored[2].id()}, "日语")); }},
      {"two items, other sizes", [&] { awaitTask(store.moveMany({stored[1].id(), stored[3].id()}, "法语课程")); }},
      {"an album renamed under three items", [&] { awaitTask(store.renameAlbum("法语课程", "法语")); }},
      {"the library alone", [&] { awaitTask(store.createAlbum("德语")); }},
      {"an item removed", [&] { awaitTask(store.remove(stored[1].id())); }},
      {"one changed after the removal", [&] { awaitTask(store.save(current(2).copyWith({.positionMs = 7}))); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.run();
    // The file must equal the compact re-encoding of itself, and a fresh store must read what this
    // one keeps.
    EXPECT_EQ(indexBytes(), toJson(parseJson(indexBytes())));
    LocalMediaStore fresh(support.provider(), clock.clock());
    EXPECT_EQ(awaitTask(fresh.list()), items());
    EXPECT_EQ(awaitTask(fresh.library()), library());
  }
  EXPECT_EQ(items().size(), 3);
  EXPECT_EQ(items().value(0).title(), "a much longer title");
  // After b's removal the third stored item is d, which took position 7.
  EXPECT_EQ(items().value(2).positionMs(), 7);
}

TEST_F(LocalMediaStoreTest, AnIndexChangedBehindTheStoresBackIsReadAgain) {
  const LocalMediaItem item = importFile("a.mp3", "aaa");
  const QString path = item.path();
  const QByteArray first = indexText(itemText(item.id(), path, "AAAA"));
  const QByteArray second = indexText(itemText(item.id(), path, "BBBB"));
  // Same size, so only the inode, the times or the status-change time can show the change.
  ASSERT_EQ(first.size(), second.size());

  struct Case {
    const char* name;
    std::function<void(const QByteArray&)> write;
  };
  const std::vector<Case> cases = {
      {"the same file rewritten, another time",
       [&](const QByteArray& bytes) {
         // Same inode and size; only the contents and a modification time 7 seconds later differ.
         const QDateTime before = QFileInfo(indexFile()).lastModified();
         QFile file(indexFile());
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));  // same inode, same size
         file.write(bytes);
         file.close();
         // Reopened because a file time can only be set on an open file.
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         ASSERT_TRUE(file.setFileTime(before.addSecs(7), QFileDevice::FileModificationTime));
       }},
      {"the same file rewritten, its time put back",
       [&](const QByteArray& bytes) {
         const QDateTime before = QFileInfo(indexFile()).lastModified();
         QFile file(indexFile());
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write(bytes);
         file.close();
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         // Modification time put back, so only the status-change time differs.
         ASSERT_TRUE(file.setFileTime(before, QFileDevice::FileModificationTime));
         file.close();
         ASSERT_EQ(QFileInfo(indexFile()).lastModified(), before);
       }},
      {"another file renamed over it, the same time",
       [&](const QByteArray& bytes) {
         // A different inode takes the index's name with the old modification time.
         const QDateTime before = QFileInfo(indexFile()).lastModified();
         support.writeFile("local_media/other.json", bytes);
         QFile other(root() + "/other.json");
         ASSERT_TRUE(other.open(QIODevice::ReadWrite));
         ASSERT_TRUE(other.setFileTime(before, QFileDevice::FileModificationTime));
         other.close();
         ASSERT_EQ(::rename(QFile::encodeName(other.fileName()).constData(), QFile::encodeName(indexFile()).constData()),
                   0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeIndex(first);
    // Read twice so the store is holding this text before it changes.
    EXPECT_EQ(items().value(0).title(), "AAAA");
    EXPECT_EQ(items().value(0).title(), "AAAA");
    const qint64 parses = store.indexParses();
    // Without this wait the rewrite could share the old status-change time and go unnoticed.
    waitForANewChangeTime(indexFile());
    c.write(second);
    EXPECT_EQ(items().value(0).title(), "BBBB");
    // Exactly one parse for the change.
    EXPECT_EQ(store.indexParses(), parses + 1);
    // A change of the kept index writes on what the file now holds.
    awaitTask(store.createAlbum("英语"));
    // The write builds on what the file now holds, the BBBB title, not on the older kept text.
    EXPECT_EQ(indexJson()["items"][0]["title"].toString(), "BBBB");
  }

  // A permission change alone (contents, size and time as they were) has the file read again.
  EXPECT_EQ(items().size(), 1);
  const qint64 parses = store.indexParses();
  waitForANewChangeTime(indexFile());
  // Only the mode changes, which moves the status-change time and nothing else.
  ASSERT_TRUE(QFile::setPermissions(indexFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  EXPECT_EQ(items().size(), 1);
  EXPECT_EQ(store.indexParses(), parses + 1);
  // A second read after that parses nothing more.
  EXPECT_EQ(items().size(), 1);
  EXPECT_EQ(store.indexParses(), parses + 1);
}
