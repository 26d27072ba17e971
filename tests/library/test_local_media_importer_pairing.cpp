// Import runs on a real store in a temporary folder: pairing media with their original and
// translation subtitles, albums per subdirectory, progress, counts and messages.
#include "library/local_media_importer.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "library/local_media_store.h"
#include "library/local_subtitle_cases.h"
#include "support/await_task.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"

namespace {

// One cue at 1000–2000 with Chinese text; the cases use it as the translation file, so its text
// appears after " | " in the expected lines.
const QString kZh = QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n你好\n");
// Has no timing line, so reading it as a subtitle fails; the expected messages end with the
// reader's error text for that failure.
const QString kGarbage = QStringLiteral("not a subtitle");

// Uses the same extension lists the importer's helpers expose, so write() gives unique bytes to
// exactly the files the importer would treat as media.
bool isMedia(const QString& name) {
  const QString extension = localExtension(name);
  return localVideoExtensions().contains(extension) || localAudioExtensions().contains(extension);
}

// A store over a temporary folder and the source files to import into it.
struct ImportSandbox {
  // Every file write() creates lives below this folder, and describeLibrary prints source paths
  // relative to it.
  QString sourceRoot() const { return support.filePath(QStringLiteral("src")); }

  // Media get bytes of their own (the store skips identical copies); a subtitle without given
  // content holds one cue 1000–2000 whose text is its file name.
  QList<LocalImportFile> write(const QStringList& relativePaths, const QMap<QString, QString>& contents = {}) {
    QList<LocalImportFile> files;
    for (const QString& relative : relativePaths) {
      // The last path component serves both as the display name in LocalImportFile and as the cue
      // text of a generated subtitle, e.g. "subs/B.srt" gives a cue reading "B.srt".
      const QString name = localFileName(relative);
      QByteArray bytes;
      // Given contents win even for media files, so an empty QString here yields a zero-byte media
      // file.
      if (contents.contains(relative))
        bytes = contents.value(relative).toUtf8();
      else if (isMedia(name))
        bytes = "media " + relative.toUtf8();
      else if (localExtension(name) == QStringLiteral("vtt"))
        bytes = "WEBVTT\n\n00:01.000 --> 00:02.000\n" + name.toUtf8() + '\n';
      else
        bytes = "1\n00:00:01,000 --> 00:00:02,000\n" + name.toUtf8() + '\n';
      // The file is written before its entry is appended, so each returned path already exists
      // when import runs.
      support.writeFile(QStringLiteral("src/") + relative, bytes);
      files.append(LocalImportFile{support.filePath(QStringLiteral("src/") + relative), name});
    }
    return files;
  }

  // "<source path relative to src>: <cues joined by " / ">" or "…: -", ordered by path.
  QStringList describeLibrary() {
    // Items and the library are read separately: the items supply cues and ids, the library
    // supplies the recorded source path for each id.
    const QList<LocalMediaItem> items = awaitTask(store.list());
    const LocalMediaLibrary library = awaitTask(store.library());
    // The root is made canonical before relativeFilePath, so a canonical source path such as
    // ".../src/Shows/E0.mp4" comes out as "Shows/E0.mp4".
    const QDir root(QFileInfo(sourceRoot()).canonicalFilePath());
    QStringList lines;
    for (const LocalMediaItem& item : items) {
      const QStringList cues = describeCues(item.subtitles());
      // find can return null; the line then falls back to the item id instead of a path.
      const LocalImportSource* source = library.sources().find(item.id());
      lines.append(QStringLiteral("%1: %2").arg(source ? root.relativeFilePath(source->path()) : item.id(),
                                               cues.isEmpty() ? QStringLiteral("-") : cues.join(QStringLiteral(" / "))));
    }
    // Sorting makes the result independent of the store's listing order, e.g. "Extra.mp4: -" comes
    // before "Movie.mp4: -".
    lines.sort();
    return lines;
  }

  // Keyed by title, so two items with the same title would collapse into one entry; the tests
  // using it give every media a distinct name.
  QMap<QString, QString> albumsByTitle() {
    QMap<QString, QString> albums;
    for (const LocalMediaItem& item : awaitTask(store.list())) albums.insert(item.title(), item.album());
    return albums;
  }

  // Members are built in declaration order: the temp folder exists before the store takes its
  // provider, and the store exists before the importer holds it; destruction runs the other way.
  TempSupportDir support;
  LocalMediaStore store{support.provider(QStringLiteral("app"))};
  LocalMediaImporter importer{store};
};

// Inheriting the sandbox lets TEST_F bodies call write, store and importer directly, with a fresh
// folder per test.
class LocalMediaImportRunTest : public ::testing::Test, protected ImportSandbox {};

// files are paths relative to src, contents override generated bytes per relative path, items are
// the expected describeLibrary lines and messages the expected import messages, in order.
struct PairingCase {
  const char* name;
  QStringList files;
  QMap<QString, QString> contents;
  QStringList items;
  QStringList messages;
};

}  // namespace

TEST(LocalMediaImporterPairingTest, PairsByStemAndSuffix) {
  // The cases cover these expectations: a plain stem beats an English suffix, two originals attach
  // nothing and add a message, a lone media and a lone subtitle pair whatever their names, a stem
  // shared by two media matches nothing elsewhere, siblings are preferred over other folders, a
  // lone translation becomes the original, several translations keep only the original, and a
  // partial translation reports its match count.
  const QList<PairingCase> cases = {
      {"original and translation beside the media",
       {QStringLiteral("Movie.mp4"), QStringLiteral("Movie.srt"), QStringLiteral("Movie.zh.srt")},
       {{QStringLiteral("Movie.zh.srt"), kZh}},
       {QStringLiteral("Movie.mp4: 1000-2000 Movie.srt | 你好")},
       {}},
      {"the English file is the original", {QStringLiteral("Movie.mp4"), QStringLiteral("Movie.en.srt")}, {},
       {QStringLiteral("Movie.mp4: 1000-2000 Movie.en.srt")}, {}},
      {"the plain stem wins over the English suffix",
       {QStringLiteral("Movie.mp4"), QStringLiteral("Movie.en.srt"), QStringLiteral("Movie.srt")}, {},
       {QStringLiteral("Movie.mp4: 1000-2000 Movie.srt")}, {}},
      {"two originals", {QStringLiteral("Movie.mp4"), QStringLiteral("Movie.srt"), QStringLiteral("Movie.vtt")}, {},
       {QStringLiteral("Movie.mp4: -")}, {QStringLiteral("Movie.mp4：找到多个字幕，请在媒体菜单中选择")}},
      {"one media and one subtitle pair whatever their names",
       {QStringLiteral("A.mp4"), QStringLiteral("subs/B.srt")}, {}, {QStringLiteral("A.mp4: 1000-2000 B.srt")}, {}},
      {"a stem two media share finds nothing elsewhere",
       {QStringLiteral("a/Movie.mp4"), QStringLiteral("b/Movie.mp4"), QStringLiteral("c/Movie.srt")}, {},
       {QStringLiteral("a/Movie.mp4: -"), QStringLiteral("b/Movie.mp4: -")}, {}},
      {"a lone translation file becomes the original and is not matched with itself",
       {QStringLiteral("Movie.mp4"), QStringLiteral("Movie.zh.srt")}, {{QStringLiteral("Movie.zh.srt"), kZh}},
       {QStringLiteral("Movie.mp4: 1000-2000 你好")}, {}},
      {"siblings come first",
       {QStringLiteral("one/Movie.mp4"), QStringLiteral("one/Movie.srt"), QStringLiteral("two/Movie.srt"),
        QStringLiteral("two/Other.mp4")},
       {},
       {QStringLiteral("one/Movie.mp4: 1000-2000 Movie.srt"), QStringLiteral("two/Other.mp4: -")},
       {}},
      {"a unique stem finds its files in another folder",
       {QStringLiteral("video/Movie.mp4"), QStringLiteral("subs/Movie.srt"), QStringLiteral("subs/Movie.zh.srt"),
        QStringLiteral("video/Other.mp3")},
       {{QStringLiteral("subs/Movie.zh.srt"), kZh}},
       {QStringLiteral("video/Movie.mp4: 1000-2000 Movie.srt | 你好"), QStringLiteral("video/Other.mp3: -")},
       {}},
      {"suffix variants in any case",
       {QStringLiteral("Show.MP4"), QStringLiteral("Show_ENG.srt"), QStringLiteral("Show_ZH-CN.srt")},
       {{QStringLiteral("Show_ZH-CN.srt"), kZh}},
       {QStringLiteral("Show.MP4: 1000-2000 Show_ENG.srt | 你好")},
       {}},
      {"several translations",
       {QStringLiteral("Movie.mp4"), QStringLiteral("Movie.srt"), QStringLiteral("Movie.zh.srt"),
        QStringLiteral("Movie_chs.srt")},
       {},
       {QStringLiteral("Movie.mp4: 1000-2000 Movie.srt")},
       {QStringLiteral("Movie.mp4：找到多个译文，请在媒体菜单中选择")}},
      {"several translations are reported without cues too",
       {QStringLiteral("Movie.mp4"), QStringLiteral("Movie.zh.srt"), QStringLiteral("Movie.chs.srt"),
        QStringLiteral("Extra.mp4")},
       {},
       {QStringLiteral("Extra.mp4: -"), QStringLiteral("Movie.mp4: -")},
       {QStringLiteral("Movie.mp4：找到多个译文，请在媒体菜单中选择")}},
      {"one translation without cues is ignored",
       {QStringLiteral("Movie.mp4"), QStringLiteral("Movie.zh.srt"), QStringLiteral("Extra.mp4")}, {},
       {QStringLiteral("Extra.mp4: -"), QStringLiteral("Movie.mp4: -")}, {}},
      {"an unreadable original", {QStringLiteral("Movie.mp4"), QStringLiteral("Movie.srt")},
       {{QStringLiteral("Movie.srt"), kGarbage}}, {QStringLiteral("Movie.mp4: -")},
       {QStringLiteral("Movie.mp4：字幕未导入，字幕无法读取：字幕块缺少有效时间轴")}},
      {"an unreadable translation",
       {QStringLiteral("Movie.mp4"), QStringLiteral("Movie.srt"), QStringLiteral("Movie.zh.srt")},
       {{QStringLiteral("Movie.zh.srt"), kGarbage}},
       {QStringLiteral("Movie.mp4: 1000-2000 Movie.srt")},
       {QStringLiteral("Movie.mp4：译文未导入，字幕无法读取：字幕块缺少有效时间轴")}},
      {"a translation covering part of the cues",
       {QStringLiteral("Movie.mp4"), QStringLiteral("Movie.srt"), QStringLiteral("Movie.zh.srt")},
       {{QStringLiteral("Movie.srt"),
         QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:05,000 --> 00:00:06,000\nTwo\n")},
        {QStringLiteral("Movie.zh.srt"), QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n一\n")}},
       {QStringLiteral("Movie.mp4: 1000-2000 One | 一 / 5000-6000 Two")},
       {QStringLiteral("Movie.mp4：译文匹配 1 / 2 句，请检查字幕时间")}},
      {"names with several dots; other files ignored",
       {QStringLiteral("My.Show.S01.mp4"), QStringLiteral("cover.jpg"), QStringLiteral("My.Show.S01.srt"),
        QStringLiteral("Other.m4a")},
       {},
       {QStringLiteral("My.Show.S01.mp4: 1000-2000 My.Show.S01.srt"), QStringLiteral("Other.m4a: -")},
       {}},
  };
  for (const PairingCase& fixture : cases) {
    SCOPED_TRACE(fixture.name);
    // A new sandbox per case, so files and items from one case never reach the next.
    ImportSandbox sandbox;
    const QList<LocalImportFile> files = sandbox.write(fixture.files, fixture.contents);
    const LocalImportResult result =
        awaitTask(sandbox.importer.import(files, QStringLiteral("默认专辑"), std::nullopt, {}, false));
    EXPECT_EQ(result.messages, fixture.messages);
    // Every expected line is a newly imported item, so the imported count equals the number of
    // expected lines.
    EXPECT_EQ(result.imported, fixture.items.size());
    EXPECT_EQ(sandbox.describeLibrary(), fixture.items);
  }
}

TEST_F(LocalMediaImportRunTest, ScansAndImportsADirectoryWithAnAlbumPerSubdirectory) {
  // The tree has media at three depths, a subtitle beside E1 and a text file that the scan should
  // drop.
  write({QStringLiteral("Shows/E0.mp4"), QStringLiteral("Shows/S1/E1.mp4"), QStringLiteral("Shows/S1/E1.srt"),
         QStringLiteral("Shows/S1/Extra/E2.mp3"), QStringLiteral("Shows/notes.txt")});
  const QString shows = sourceRoot() + QStringLiteral("/Shows");
  const QList<LocalImportFile> files = awaitTask(importer.scanDirectory(shows));
  // Four files: the three media plus E1.srt; notes.txt is not returned.
  ASSERT_EQ(files.size(), 4);

  QList<std::pair<int, int>> progress;
  // Records every (done, total) pair in the order the importer reports them.
  const auto record = [&](int done, int total) { progress.append({done, total}); };
  const LocalImportResult first = awaitTask(importer.import(files, QStringLiteral("Shows"), shows, record, true));
  EXPECT_EQ(first, (LocalImportResult{3, 0, {}}));
  // The total is 3, the media count, not the 4 files; done starts at 0, each count up to 2 is
  // reported twice and 3 appears once at the end.
  EXPECT_EQ(progress, (QList<std::pair<int, int>>{{0, 3}, {1, 3}, {1, 3}, {2, 3}, {2, 3}, {3, 3}}));
  // Media directly in the chosen directory take its album; deeper ones add their relative folder
  // after " / ", with nested folders joined by "/", e.g. S1/Extra gives "Shows / S1/Extra".
  EXPECT_EQ(albumsByTitle(), (QMap<QString, QString>{{QStringLiteral("E0"), QStringLiteral("Shows")},
                                                     {QStringLiteral("E1"), QStringLiteral("Shows / S1")},
                                                     {QStringLiteral("E2"), QStringLiteral("Shows / S1/Extra")}}));
  EXPECT_EQ(describeLibrary(), (QStringList{QStringLiteral("Shows/E0.mp4: -"),
                                            QStringLiteral("Shows/S1/E1.mp4: 1000-2000 E1.srt"),
                                            QStringLiteral("Shows/S1/Extra/E2.mp3: -")}));
  // The directory keeps the album chosen, never a per-subdirectory one.
  const QList<LocalScanDirectory> remembered{LocalScanDirectory(shows, QStringLiteral("Shows"), true)};
  EXPECT_EQ(awaitTask(store.library()).directories(), remembered);

  // A rescan finds every file already imported and keeps their study records.
  const LocalImportResult again = awaitTask(importer.import(files, QStringLiteral("Shows"), shows, {}, true));
  EXPECT_EQ(again.imported, 0);
  // All three media are counted as skipped, and each message names the file and the album it
  // already sits in.
  EXPECT_EQ(again.skipped, 3);
  EXPECT_EQ(again.messages, (QStringList{QStringLiteral("E0.mp4：已在「Shows」，保留原学习记录，跳过重复文件"),
                                         QStringLiteral("E1.mp4：已在「Shows / S1」，保留原学习记录，跳过重复文件"),
                                         QStringLiteral("E2.mp3：已在「Shows / S1/Extra」，保留原学习记录，跳过重复文件")}));
  // The second run adds no items, so the count stays at 3.
  EXPECT_EQ(awaitTask(store.list()).size(), 3);
  EXPECT_EQ(awaitTask(store.library()).directories(), remembered);
}

// Without a scan directory the folder structure is ignored: both files land in the given album and
// the library remembers no directory.
TEST_F(LocalMediaImportRunTest, PickedFilesGoIntoTheAlbumGivenAndAreNotRemembered) {
  const QList<LocalImportFile> files = write({QStringLiteral("a/One.mp4"), QStringLiteral("a/b/Two.mp4")});
  const LocalImportResult result = awaitTask(importer.import(files, QStringLiteral("Picked"), std::nullopt, {}, true));
  EXPECT_EQ(result.imported, 2);
  EXPECT_EQ(albumsByTitle(), (QMap<QString, QString>{{QStringLiteral("One"), QStringLiteral("Picked")},
                                                     {QStringLiteral("Two"), QStringLiteral("Picked")}}));
  EXPECT_TRUE(awaitTask(store.library()).directories().isEmpty());
}

TEST_F(LocalMediaImportRunTest, AFailingFileBecomesAMessageAndTheRunGoesOn) {
  // Empty.mp4 is written with zero bytes while Fine.mp4 gets generated media bytes.
  const QList<LocalImportFile> files = write({QStringLiteral("Empty.mp4"), QStringLiteral("Fine.mp4")},
                                             {{QStringLiteral("Empty.mp4"), QString()}});
  const LocalImportResult result = awaitTask(importer.import(files, QStringLiteral("默认专辑"), std::nullopt, {}, false));
  // The run still succeeds: one item imported, none skipped, and one message for the empty file.
  EXPECT_EQ(result, (LocalImportResult{1, 0, {QStringLiteral("Empty.mp4：媒体文件不存在或内容为空，请重新选择")}}));
  EXPECT_EQ(describeLibrary(), QStringList{QStringLiteral("Fine.mp4: -")});
}

TEST_F(LocalMediaImportRunTest, RefusesASelectionWithoutMedia) {
  // A subtitle and an image only, so the selection contains no audio or video.
  const QList<LocalImportFile> files = write({QStringLiteral("Movie.srt"), QStringLiteral("cover.jpg")});
  int calls = 0;
  try {
    // The progress callback counts calls, to show that the refusal happens before any progress is
    // reported.
    awaitTask(importer.import(files, QStringLiteral("默认专辑"), sourceRoot(), [&](int, int) { ++calls; }, false));
    ADD_FAILURE() << "no error";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("请选择音频或视频；已有媒体请通过菜单添加字幕"));
  }
  // A source root was passed, yet no directory is remembered after the refusal.
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(awaitTask(store.library()).directories().isEmpty());
}

TEST_F(LocalMediaImportRunTest, AFailureToRememberTheDirectoryFailsTheCallAndKeepsTheCopies) {
  // One.srt pairs with One.mp4, while Two.vtt is unreadable, so Two is imported without cues.
  const QList<LocalImportFile> files = write({QStringLiteral("dir/One.mp4"), QStringLiteral("dir/One.srt"),
                                              QStringLiteral("dir/Two.mp4"), QStringLiteral("dir/Two.vtt")},
                                             {{QStringLiteral("dir/Two.vtt"), kGarbage}});
  const QString index = support.filePath(QStringLiteral("app/local_media/index.json"));
  // Once the last file is in, the index can no longer be replaced.
  const auto blockIndex = [&](int done, int total) {
    // Creating a directory at the ".next" path happens only on the last progress report, so each
    // file is already stored before the write that records the directory.
    if (done == total) ASSERT_TRUE(QDir().mkpath(index + QStringLiteral(".next")));
  };
  try {
    awaitTask(importer.import(files, QStringLiteral("Dir"), sourceRoot() + QStringLiteral("/dir"), blockIndex, false));
    ADD_FAILURE() << "the import succeeded";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("本地媒体文件无法读写，请检查存储空间及文件权限"));
  }

  // The blocking directory is removed before the checks, so only the earlier state is examined.
  ASSERT_TRUE(QDir(index + QStringLiteral(".next")).removeRecursively());
  // Both media remain, One with its subtitle, even though the call threw.
  EXPECT_EQ(describeLibrary(), (QStringList{QStringLiteral("dir/One.mp4: 1000-2000 One.srt"), QStringLiteral("dir/Two.mp4: -")}));
  EXPECT_TRUE(awaitTask(store.library()).directories().isEmpty());
}
