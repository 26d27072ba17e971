// Importing files and legacy records into the store, and its screenshots, on real files.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <functional>
#include <string_view>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include "library/local_media_store_fixture.h"

namespace texts = local_media_texts;

namespace {

// Drives the local media store from the LocalMediaStoreTest fixture against real files, covering
// imports of picked files and legacy records, reuse of equal content, restore steps, rollback when
// the index is full, saving and reading screenshots, and the clearing of leftover copies when a
// store first reads its folder. Each test calls a store method and either waits on its task with
// awaitTask or takes its message with failure. It then inspects the files folder, the index bytes
// and the listed items. contentOf reads a whole file, or yields "<missing>" when it cannot be
// opened, so a missing copy never compares equal to empty content. The last test runs this same
// program as a child with the process-wide rename hook armed, so the child dies just before a new
// index would replace the old one.
QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Two cues, the second starting where the first ends, so touching cues are accepted; only the
// first carries a second text.
const QList<LocalSubtitle> kCues{{0, 1000, "One", "一"}, {1000, 2500, "Two"}};

}  // namespace

TEST_F(LocalMediaStoreTest, ImportCopiesTheFileUnderANewId) {
  const QString original = source("Episode.1.MP4", "video bytes");
  // The import is given a symbolic link; the source record checked below must name the canonical
  // path of the link's target.
  ASSERT_TRUE(QFile::link(original, support.filePath("outside/link.mp4")));
  const LocalImportOutcome outcome = awaitTask(
      store.importFileResult("英语", "Episode.1.MP4", support.filePath("outside/link.mp4"), {.subtitles = kCues}));
  ASSERT_TRUE(outcome.created);
  const LocalMediaItem& item = outcome.item;
  // The id is lowercase hex, a dash, then exactly 16 hex digits.
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]+-[0-9a-f]{16}$").match(item.id()).hasMatch()) << item.id().toStdString();

  LocalMediaItem::Fields expected;
  expected.id = item.id();
  // Only the last extension leaves the title, so "Episode.1.MP4" gives "Episode.1", and the
  // managed copy takes the extension in lower case.
  expected.title = "Episode.1";
  expected.path = managedPath(item.id(), "mp4");
  expected.album = "英语";
  expected.video = true;
  expected.subtitles = kCues;
  EXPECT_EQ(item.fields(), expected);
  EXPECT_EQ(contentOf(item.path()), "video bytes");
  EXPECT_EQ(entries("files"), QStringList({item.id() + ".mp4"}));
  EXPECT_EQ(items(), QList<LocalMediaItem>({item}));

  // The source names the file behind the link, as it was picked.
  const LocalImportSource source = library().sources().value(item.id());
  // The expected source holds the canonical target path, the name as picked, the size 11 (the
  // length of "video bytes"), the file's modification time, and the fixture clock's time of the
  // import.
  EXPECT_EQ(source,
            LocalImportSource(QFileInfo(original).canonicalFilePath(), "Episode.1.MP4", 11,
                              QFileInfo(original).lastModified().toMSecsSinceEpoch(), clock.now().toMSecsSinceEpoch()));

  // Newest first.
  const LocalMediaItem next = importFile("b.mp3", "audio");
  EXPECT_EQ(items(), QList<LocalMediaItem>({next, item}));
}

TEST_F(LocalMediaStoreTest, NamesGiveTitleExtensionAndAlbum) {
  struct Case {
    QString fileName;
    QString album;
    QString title;
    QString extension;
    bool video;
    QString storedAlbum;
  };
  // A name that is only ".mp3" or "mp3" keeps all of it as the title yet still yields the
  // extension mp3. Windows and slash folders are cut off, the album is trimmed, a blank or empty
  // album falls back to the default album, and ".ts" counts as video.
  const Case cases[] = {
      {"Episode.1.MP4", "英语", "Episode.1", "mp4", true, "英语"},
      {".mp3", "英语", ".mp3", "mp3", false, "英语"},
      {"mp3", "英语", "mp3", "mp3", false, "英语"},
      {"C:\\Users\\me\\Song.flac", "  日语 ", "Song", "flac", false, "日语"},
      {"  dir/Talk.opus  ", "   ", "Talk", "opus", false, "默认专辑"},
      {"clip.ts", "", "clip", "ts", true, "默认专辑"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName.toStdString());
    ++n;
    // Each case gets its own source of n bytes, so the contents differ and no import is taken as a
    // repeat of an earlier one.
    const QString path = source(QStringLiteral("file%1").arg(n), QByteArray(n, 'x'));
    const LocalMediaItem item = awaitTask(store.importFileResult(c.album, c.fileName, path)).item;
    EXPECT_EQ(item.title(), c.title);
    EXPECT_EQ(item.path(), managedPath(item.id(), c.extension));
    EXPECT_EQ(item.video(), c.video);
    EXPECT_EQ(item.album(), c.storedAlbum);
    // The stored name is trimmed and cut after the last '/' and then after the last '\\', so "
    // dir/Talk.opus  " gives "Talk.opus".
    EXPECT_EQ(library().sources().value(item.id()).name(), c.fileName.trimmed().section('/', -1).section('\\', -1));
  }
}

TEST_F(LocalMediaStoreTest, RefusedImportsLeaveNothingBehind) {
  const QString good = source("a.mp3", "bytes");
  const QString empty = source("empty.mp3", "");
  QDir().mkpath(support.filePath("outside/folder.mp3"));
  struct Case {
    const char* name;
    QString album;
    QString fileName;
    QString path;
    QList<LocalSubtitle> cues;
    QString message;
  };
  // Only the final extension counts, so "a.mp3.zip" is refused. An empty file and a folder get the
  // same message as a missing file. A 121-character album is refused, and so is a cue whose start
  // equals its end or whose text is only whitespace.
  const Case cases[] = {
      {"relative path", "", "a.mp3", "outside/a.mp3", {}, "请选择有效的本地媒体文件"},
      {"NUL in the path", "", "a.mp3", good + QChar(0), {}, "请选择有效的本地媒体文件"},
      {"not media", "", "notes.txt", good, {}, "暂不支持此媒体格式，请选择常用音频或视频文件"},
      {"media extension inside", "", "a.mp3.zip", good, {}, "暂不支持此媒体格式，请选择常用音频或视频文件"},
      {"missing file", "", "gone.mp3", support.filePath("outside/gone.mp3"), {}, texts::missingMedia},
      {"empty file", "", "empty.mp3", empty, {}, texts::missingMedia},
      {"a folder", "", "folder.mp3", support.filePath("outside/folder.mp3"), {}, texts::missingMedia},
      {"album too long", QString(121, 'a'), "a.mp3", good, {}, texts::albumName},
      {"invalid cue", "", "a.mp3", good, {{500, 500, "x"}}, "本地字幕记录无效"},
      {"blank cue", "", "a.mp3", good, {{0, 500, " \n"}}, "本地字幕记录无效"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(store.importFileResult(c.album, c.fileName, c.path, {.subtitles = c.cues})), c.message);
    // After each refusal no copy is left in files and no index file has been created.
    EXPECT_TRUE(entries("files").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(indexFile()));
  }
}

TEST_F(LocalMediaStoreTest, ImportReusesTheItemThatHoldsTheSameContent) {
  const LocalMediaItem first = importFile("a.mp3", "same bytes", "英语");
  const QByteArray index = indexBytes();

  // The same file again: the first item, and not a byte written.
  LocalImportOutcome again = awaitTask(store.importFileResult("日语", "a.mp3", support.filePath("outside/a.mp3")));
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.item, first);
  EXPECT_EQ(indexBytes(), index);

  // The same content under another name, from another folder, into another album.
  support.writeFile("elsewhere/renamed.wav", "same bytes");
  again = awaitTask(store.importFileResult("日语", "renamed.wav", support.filePath("elsewhere/renamed.wav")));
  EXPECT_FALSE(again.created);
  // The reused item keeps the album of the first import, not the album asked for now.
  EXPECT_EQ(again.item.album(), "英语");
  EXPECT_EQ(indexBytes(), index);

  // The same size with other content, and another size, are new items.
  const LocalMediaItem sameSize = importFile("b.mp3", "same bytez");
  const LocalMediaItem otherSize = importFile("c.mp3", "same bytes!");
  EXPECT_EQ(items(), QList<LocalMediaItem>({otherSize, sameSize, first}));
  EXPECT_EQ(entries("files").size(), 3);
}

TEST_F(LocalMediaStoreTest, LegacyKeyDecidesReuseBeforeContent) {
  const QString path = source("old.mp3", "legacy bytes");
  const LocalMediaItem first = awaitTask(store.importLegacy("旧版", "old.mp3", path, "k1"));
  // Each legacy key maps to the id of the item it produced.
  EXPECT_EQ(library().legacyImports(), (LocalMediaLibrary::LegacyImports{{"k1", first.id()}}));

  // A key already imported returns its item without looking at the file.
  ASSERT_TRUE(QFile::remove(path));
  // The source file is gone, yet a known key still returns its item.
  EXPECT_EQ(awaitTask(store.importLegacy("旧版", "old.mp3", path, "k1")), first);

  // With a key, equal content is no reason to reuse.
  support.writeFile("outside/copy.mp3", "legacy bytes");
  // The content equals the first item's, but under the new key k2 a separate item is made.
  const LocalMediaItem second =
      awaitTask(store.importLegacy("旧版", "copy.mp3", support.filePath("outside/copy.mp3"), "k2"));
  EXPECT_NE(second.id(), first.id());

  // A key whose item was removed imports again and takes the entry over.
  awaitTask(store.remove(first.id()));
  const LocalMediaItem third =
      awaitTask(store.importLegacy("旧版", "copy.mp3", support.filePath("outside/copy.mp3"), "k1"));
  EXPECT_NE(third.id(), first.id());
  EXPECT_EQ(library().legacyImports(), (LocalMediaLibrary::LegacyImports{{"k1", third.id()}, {"k2", second.id()}}));
  EXPECT_EQ(items(), QList<LocalMediaItem>({third, second}));
}

TEST_F(LocalMediaStoreTest, RestoreStepFillsTheNewItem) {
  const QString path = source("Lesson.m4a", "old media");
  std::optional<LocalMediaItem> handed;
  int calls = 0;
  // The step pads the album with spaces, and adds mastered and review entries for indexes 9 and 4,
  // which lie past the two cues, to check what the store keeps.
  const LocalMediaRestore restore = [&](const LocalMediaItem& item) {
    ++calls;
    handed = item;
    return item.copyWith({.album = "  古典  ",
                          .subtitles = kCues,
                          .mastered = IndexSet{0, 9},
                          .reviewAt = LocalMediaItem::IndexTimes{{1, 1700000000000}, {4, 5}},
                          .notes = LocalMediaItem::IndexTexts{{0, "note"}},
                          .history = LocalMediaItem::Histories{{1, LocalSentenceHistory(3, 1, 2, 1700000000001)}},
                          .legacySourceKey = "db:7"});
  };
  // The restore step must run exactly once per new item.
  const LocalMediaItem item = awaitTask(store.importLegacy("旧版", "Lesson.m4a", path, "db:7", restore));
  EXPECT_EQ(calls, 1);

  // The step sees the plain new item...
  ASSERT_TRUE(handed);
  // The item handed to the step has no cues or study data, and video is false for an m4a.
  LocalMediaItem::Fields plain;
  plain.id = item.id();
  plain.title = "Lesson";
  plain.path = managedPath(item.id(), "m4a");
  plain.album = "旧版";
  EXPECT_EQ(handed->fields(), plain);
  // ...and its result is stored normalised, with the album through the album-name rule.
  EXPECT_EQ(item.album(), "古典");
  // Index 9 is dropped from mastered and index 4 from reviewAt, since only cues 0 and 1 exist.
  EXPECT_EQ(item.mastered(), (IndexSet{0}));
  EXPECT_EQ(item.reviewAt(), (LocalMediaItem::IndexTimes{{1, 1700000000000}}));
  EXPECT_EQ(item.legacySourceKey(), "db:7");
  EXPECT_EQ(items(), QList<LocalMediaItem>({item}));
  EXPECT_EQ(library().albums(), QStringList({"古典"}));
}

TEST_F(LocalMediaStoreTest, RestoreStepResultsThatAreRefused) {
  const LocalMediaItem kept = importFile("kept.mp3", "kept");
  const QByteArray index = indexBytes();
  const QString path = source("old.mp3", "old media");
  struct Case {
    const char* name;
    std::function<LocalMediaItem(const LocalMediaItem&)> restore;
    QString message;
  };
  // The refused results are a changed id, the same copy path spelled through "..", a blank album,
  // a cue ending before it starts, and a speed of zero.
  const Case cases[] = {
      {"another id",
       [](const LocalMediaItem& item) {
         LocalMediaItem::Fields fields = item.fields();
         fields.id = "abc";
         return LocalMediaItem(fields);
       },
       "本地媒体存储路径无效"},
      {"another spelling of the path",
       [this](const LocalMediaItem& item) {
         LocalMediaItem::Fields fields = item.fields();
         fields.path = root() + "/files/../files/" + item.id() + ".mp3";
         return LocalMediaItem(fields);
       },
       "旧版媒体恢复路径无效"},
      {"blank album", [](const LocalMediaItem& item) { return item.copyWith({.album = " "}); }, texts::albumName},
      {"invalid cue",
       [](const LocalMediaItem& item) {
         return item.copyWith({.subtitles = QList<LocalSubtitle>{{9, 3, "x"}}});
       },
       "本地字幕记录无效"},
      {"invalid speed", [](const LocalMediaItem& item) { return item.copyWith({.speed = 0.0}); }, "本地媒体记录无效"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(store.importLegacy("旧版", "old.mp3", path, "k", c.restore)), c.message);
    // After each refusal only the earlier item's copy is left, so the new copy is removed, and the
    // index is untouched.
    EXPECT_EQ(entries("files"), QStringList({kept.id() + ".mp3"}));
    EXPECT_EQ(indexBytes(), index);
  }
}

// The copy is made before the index is written; when the index cannot take the new item, the
// copy goes again.
TEST_F(LocalMediaStoreTest, ImportRollsBackWhenTheIndexIsFull) {
  // A valid one-item index is built, with the title padded with 'x' so the whole file sits 300
  // bytes below maxIndexBytes; adding a second item pushes it past the limit.
  const QString id = QStringLiteral("0abc");
  const QByteArray head = QStringLiteral(R"({"version":1,"items":[{"id":"%1","title":")").arg(id).toUtf8();
  const QByteArray tail = QStringLiteral(R"(","path":"%1"}],"library":{}})").arg(managedPath(id, "mp3")).toUtf8();
  const QByteArray nearlyFull =
      head + QByteArray(LocalMediaStore::maxIndexBytes - 300 - head.size() - tail.size(), 'x') + tail;
  writeIndex(nearlyFull);
  EXPECT_EQ(items().size(), 1);

  // The failed import must leave no copy behind and must not rewrite the index by a single byte.
  EXPECT_EQ(failure(store.importFileResult("", "new.mp3", source("new.mp3", "new media"))), texts::full);
  EXPECT_TRUE(entries("files").isEmpty());
  EXPECT_EQ(indexBytes(), nearlyFull);
}

TEST_F(LocalMediaStoreTest, SavingScreenshots) {
  const LocalMediaItem item = importFile("a.mp4", "video");
  const QString sizeText = QStringLiteral("截图不能为空且不得超过 10 MB");
  // An empty screenshot and one byte over maxScreenshotBytes get the same size message; an unknown
  // id is refused as well.
  EXPECT_EQ(failure(store.saveScreenshot(item.id(), {})), sizeText);
  EXPECT_EQ(failure(store.saveScreenshot(item.id(), QByteArray(LocalMediaStore::maxScreenshotBytes + 1, 'j'))),
            sizeText);
  EXPECT_EQ(failure(store.saveScreenshot("ffff", "jpeg")), "媒体已移除，不能保存截图");
  // None of the refused saves creates the screenshots folder.
  EXPECT_FALSE(QFileInfo::exists(root() + "/screenshots"));

  // Exactly maxScreenshotBytes is accepted.
  const QByteArray largest(LocalMediaStore::maxScreenshotBytes, 'j');
  const QString name = awaitTask(store.saveScreenshot(item.id(), largest));
  // Saved names are the item id, two hex groups and ".jpg".
  EXPECT_TRUE(QRegularExpression("^" + item.id() + "-[0-9a-f]+-[0-9a-f]+\\.jpg$").match(name).hasMatch())
      << name.toStdString();
  EXPECT_EQ(entries("screenshots"), QStringList({name}));
  EXPECT_EQ(awaitTask(store.readScreenshot(name)), largest);
  // The item itself is left to the caller.
  EXPECT_EQ(items().value(0), item);

  // A second save for the same item gets a new name rather than overwriting the first.
  const QString second = awaitTask(store.saveScreenshot(item.id(), "again"));
  EXPECT_NE(second, name);
}

TEST_F(LocalMediaStoreTest, ReadingScreenshots) {
  const QString folder = root() + "/screenshots";
  // Refused names: a slash, "..", upper-case hex, a png, no stem, a trailing newline, an
  // upper-case extension, and a space.
  for (const QString& name :
       {QStringLiteral("a/b.jpg"), QStringLiteral("../0a.jpg"), QStringLiteral("0A-1.jpg"), QStringLiteral("0a-1.png"),
        QStringLiteral(".jpg"), QStringLiteral("0a-1.jpg\n"), QStringLiteral("0a-1.JPG"), QStringLiteral("0a 1.jpg")}) {
    EXPECT_EQ(failure(store.readScreenshot(name)), "截图路径无效") << name.toStdString();
  }
  // A well-formed name with no file behind it yields an empty result, not an error.
  EXPECT_EQ(awaitTask(store.readScreenshot("0a-1-2.jpg")), std::nullopt);
  EXPECT_TRUE(QFileInfo(folder).isDir());

  // One byte over the limit, a symbolic link to a file outside, and a directory are each refused
  // as invalid files, while a file of exactly maxScreenshotBytes is read.
  support.writeFile("local_media/screenshots/0a-bb.jpg", QByteArray(LocalMediaStore::maxScreenshotBytes + 1, 'j'));
  support.writeFile("local_media/screenshots/0a-ff.jpg", QByteArray(LocalMediaStore::maxScreenshotBytes, 'j'));
  support.writeFile("outside/photo.jpg", "elsewhere");
  ASSERT_TRUE(QFile::link(support.filePath("outside/photo.jpg"), folder + "/0a-cc.jpg"));
  ASSERT_TRUE(QDir().mkpath(folder + "/0a-dd.jpg"));
  for (const char* name : {"0a-bb.jpg", "0a-cc.jpg", "0a-dd.jpg"})
    EXPECT_EQ(failure(store.readScreenshot(name)), "截图文件无效") << name;
  EXPECT_EQ(awaitTask(store.readScreenshot("0a-ff.jpg"))->size(), LocalMediaStore::maxScreenshotBytes);
}

TEST_F(LocalMediaStoreTest, ALinkedScreenshotFolderIsRefused) {
  const LocalMediaItem item = importFile("a.mp4", "video");
  ASSERT_TRUE(QDir().mkpath(support.filePath("outside/shots")));
  // The screenshots folder is replaced by a link to a folder outside the store.
  ASSERT_TRUE(QFile::link(support.filePath("outside/shots"), root() + "/screenshots"));
  const QString text = QStringLiteral("本地截图目录无效");
  EXPECT_EQ(failure(store.saveScreenshot(item.id(), "jpeg")), text);
  EXPECT_EQ(failure(store.readScreenshot("0a-1.jpg")), text);
  // The record is gone before the files are deleted, so the removal stands.
  EXPECT_EQ(failure(store.remove(item.id())), text);
  EXPECT_TRUE(items().isEmpty());
  // The media copy is deleted even though the screenshot step failed.
  EXPECT_FALSE(QFileInfo::exists(item.path()));
}

// The ".part" of a copy in progress is the store's alone; a copy the store did not journal is
// never removed, whatever the index says.
TEST_F(LocalMediaStoreTest, TheFirstReadOfTheFolderClearsPartFilesOnly) {
  const LocalMediaItem kept = importFile("Song.mp3", "abc");
  const QString keptName = QFileInfo(kept.path()).fileName();
  // The pending-copies journal is gone once a finished import is named by the index.
  EXPECT_FALSE(QFileInfo::exists(root() + "/pending-copies.json"));  // settled once the index names it
  // One stray ".part" and one named after the kept copy are both expected to go.
  for (const QString& name : {QStringLiteral("18f0a1b2c3-fedcba9876543210.mp3.part"), keptName + ".part"})
    support.writeFile("local_media/files/" + name, "left over");
  // A copy-shaped file that no item names stays, because the journal never listed it, as do a
  // user's file and a directory with a copy-like name.
  support.writeFile("local_media/files/18f0a1b2c3-0123456789abcdef.mp4", "no item names it");
  support.writeFile("local_media/files/notes.txt", "the user's own");
  ASSERT_TRUE(QDir().mkpath(root() + "/files/18f0a1b2c3-1111111111111111.mp3"));

  // A fresh store on the same folder does its first read in list, which is when leftovers are
  // cleared.
  LocalMediaStore reopened(support.provider(), clock.clock());
  EXPECT_EQ(awaitTask(reopened.list()).size(), 1);
  EXPECT_EQ(entries("files"), (QStringList{"18f0a1b2c3-0123456789abcdef.mp4", "18f0a1b2c3-1111111111111111.mp3",
                                           keptName, "notes.txt"}));
  EXPECT_EQ(contentOf(kept.path()), "abc");
}

TEST_F(LocalMediaStoreTest, ADamagedIndexClearsNothing) {
  const QString lost = "18f0a1b2c3-0123456789abcdef.mp4";
  const QString part = "18f0a1b2c3-0123456789abcdef.mp3.part";
  const QString unjournalled = "18f0a1b2c3-fedcba9876543210.mp4";
  // One index is cut off mid-array; the other is well formed but holds a byte sequence the store
  // refuses, so both read as damaged.
  for (const QByteArray& index : {QByteArray("{\"version\":1,\"items\":["), QByteArray("{\"version\":1,\"items\":[],\"x\":\"\xC3\x28\"}")}) {
    SCOPED_TRACE(index.toStdString());
    writeIndex(index);
    // The journal names lost as a copy the store made, so it would normally be cleared.
    support.writeFile("local_media/pending-copies.json", ("[\"" + lost + "\"]").toUtf8());
    for (const QString& name : {lost, part, unjournalled}) support.writeFile("local_media/files/" + name, "left over");
    LocalMediaStore reopened(support.provider(), clock.clock());
    EXPECT_EQ(failure(reopened.list()), texts::damaged);
    EXPECT_EQ(failure(reopened.createAlbum("x")), texts::damaged);
    // Reads and writes both refuse, and all three files stay while the index cannot be read.
    EXPECT_EQ(entries("files"), (QStringList{part, lost, unjournalled}));
  }
  // Once the index reads again, the next store to open the folder clears what the store knows
  // it made and lost.
  writeIndex(R"({"version":1,"items":[]})");
  LocalMediaStore repaired(support.provider(), clock.clock());
  EXPECT_TRUE(awaitTask(repaired.list()).isEmpty());
  // The journalled copy and the ".part" go, the copy the journal never named stays, and the
  // journal is deleted.
  EXPECT_EQ(entries("files"), QStringList{unjournalled});
  EXPECT_FALSE(QFileInfo::exists(root() + "/pending-copies.json"));
}

// The learner's index lost (deleted, or emptied) and a new import writing a fresh one: the copies
// of the earlier items stay, so putting the old index back finds every medium.
TEST_F(LocalMediaStoreTest, ALostIndexAndANewImportKeepEveryEarlierCopy) {
  // The index is lost either by deleting it or by overwriting it with an empty item list.
  const std::function<void()> losses[] = {
      [&] { ASSERT_TRUE(QFile::remove(indexFile())); },
      [&] { writeIndex(R"({"version":1,"items":[]})"); },
  };
  for (const auto& lose : losses) {
    // Each content is suffixed with the current file count, so imports in the second round never
    // equal a copy from the first and are not reused.
    const LocalMediaItem a = importFile("a.mp3", "aaa" + QByteArray::number(entries("files").size()));
    const LocalMediaItem b = importFile("b.mp4", "bbb" + QByteArray::number(entries("files").size()));
    const QByteArray before = indexBytes();
    const QList<LocalMediaItem> listed = items();
    lose();
    // The restarted store writes a fresh index holding only c, while a and b are no longer named
    // anywhere.
    LocalMediaStore restarted(support.provider(), clock.clock());
    const LocalImportOutcome c =
        awaitTask(restarted.importFileResult("", "c.mp3", source("c.mp3", "ccc" + QByteArray::number(entries("files").size()))));
    LocalMediaStore next(support.provider(), clock.clock());
    EXPECT_EQ(awaitTask(next.list()), QList<LocalMediaItem>{c.item});
    // Copies of items the index no longer names are kept on disk.
    for (const LocalMediaItem& item : {a, b, c.item}) EXPECT_TRUE(QFileInfo::exists(item.path())) << item.path().toStdString();

    // Putting the saved index back makes the earlier items list again, with their copies intact.
    writeIndex(before);
    LocalMediaStore restored(support.provider(), clock.clock());
    EXPECT_EQ(awaitTask(restored.list()), listed);
    for (const LocalMediaItem& item : listed) EXPECT_TRUE(QFileInfo::exists(item.path())) << item.path().toStdString();
    EXPECT_EQ(contentOf(a.path()).left(3), "aaa");
  }
}

// A stop between the copy's rename and the index write, as a kill leaves it: the child process
// below imports into this folder and dies by the rename that would put the new index in place.
TEST_F(LocalMediaStoreTest, ACopyAKilledImportLeftIsRemovedAtTheNextStart) {
  const LocalMediaItem earlier = importFile("earlier.mp3", "earlier");
  const QByteArray index = indexBytes();
  source("new.mp4", "new media");
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The child finds this test's support folder through the environment variable.
  environment.insert("MIREVALE_KILLED_IMPORT_SUPPORT", support.path());
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The child is this same program, running only the disabled test below.
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=LocalMediaStoreKilledImport.DISABLED_ImportsUntilTheIndexIsReplaced",
               "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(child.waitForFinished(60000));
  // SIGKILL shows up as a crash exit; a normal exit means the index was replaced and the test
  // output is printed.
  ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

  // The copy is in place, the journal names it, the index is the old one.
  EXPECT_EQ(indexBytes(), index);
  const QStringList copies = entries("files");
  ASSERT_EQ(copies.size(), 2);
  // Of the two entries, the lost copy is whichever one is not the earlier item's file.
  const QString lost = copies.at(copies.at(0) == QFileInfo(earlier.path()).fileName() ? 1 : 0);
  EXPECT_EQ(contentOf(root() + "/files/" + lost), "new media");
  EXPECT_TRUE(contentOf(root() + "/pending-copies.json").contains(lost.toUtf8()));

  LocalMediaStore restarted(support.provider(), clock.clock());
  // Starting again lists only the earlier item, removes the lost copy and deletes the journal.
  EXPECT_EQ(awaitTask(restarted.list()), QList<LocalMediaItem>{earlier});
  EXPECT_EQ(entries("files"), QStringList{QFileInfo(earlier.path()).fileName()});
  EXPECT_FALSE(QFileInfo::exists(root() + "/pending-copies.json"));
  // The import can be made again.
  EXPECT_TRUE(awaitTask(restarted.importFileResult("", "new.mp4", support.filePath("outside/new.mp4"))).created);
}

namespace {
// Set only inside the child test, so the parent's renames always pass straight through.
std::atomic<bool> killAtIndexRename{false};
}  // namespace

// Every rename of this test program passes here; only the child above stops at one.
extern "C" int rename(const char* from, const char* to) noexcept {
  using Rename = int (*)(const char*, const char*);
  // The next rename in lookup order, normally the C library's, is resolved once and reused for
  // every call.
  static const Rename next = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  // The process kills itself only when armed and when the target is the index file, so the copy's
  // own rename has already completed.
  if (killAtIndexRename.load() && std::string_view(to).ends_with("/local_media/index.json")) ::kill(::getpid(), SIGKILL);
  return next(from, to);
}

TEST(LocalMediaStoreKilledImport, DISABLED_ImportsUntilTheIndexIsReplaced) {
  const QString folder = qEnvironmentVariable("MIREVALE_KILLED_IMPORT_SUPPORT");
  ASSERT_FALSE(folder.isEmpty());
  // The store is given only the folder provider, without the fixture clock.
  LocalMediaStore store([folder] { return folder; });
  killAtIndexRename = true;
  awaitTask(store.importFileResult("", "new.mp4", folder + "/outside/new.mp4"));
  killAtIndexRename = false;
  // Reaching this line means no rename onto the index killed the process.
  ADD_FAILURE() << "the index was replaced";
}
