// The importer's helpers: reading subtitle files, matching translations, error texts, names and
// the directory scan, against real files in a temporary folder.
#include "library/local_media_importer.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "session/api_exception.h"
#include "base/errors.h"
#include "library/local_media_store.h"
#include "library/local_subtitle_cases.h"
#include "support/await_task.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"

namespace {

// Expected user texts for the importer's failures, compared whole.
const QString kTooLarge = QStringLiteral("字幕超过 5 MB，请拆分后导入");
const QString kUtf16 = QStringLiteral("UTF-16 字幕内容不完整");
const QString kEncoding = QStringLiteral("字幕编码无法识别，请另存为 UTF-8 后导入");
const QString kFileSystem = QStringLiteral("文件读取或保存失败，请检查文件权限和可用空间");

// Writes a byte-order mark, then each UTF-16 code unit low byte first or high byte first. A
// character outside the BMP, such as the emoji, is already two units in a QString, so it becomes a
// surrogate pair.
QByteArray utf16(const QString& text, bool little) {
  QByteArray bytes = little ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
  for (QChar c : text) {
    const char high = char(c.unicode() >> 8);
    const char low = char(c.unicode() & 0xFF);
    bytes.append(little ? low : high);
    bytes.append(little ? high : low);
  }
  return bytes;
}

// "<cues>" or "! <message>" for the file written with `bytes`.
QStringList readBytes(const TempSupportDir& dir, const QByteArray& bytes, const QString& name = QStringLiteral("a.srt")) {
  // The bytes always go to the same file, and the separately given name is what picks the subtitle
  // format.
  dir.writeFile(QStringLiteral("file.bin"), bytes);
  try {
    return describeCues(awaitTask(readLocalSubtitles(dir.filePath(QStringLiteral("file.bin")), name)));
  } catch (const FormatException& error) {
    // A FormatException becomes one line starting with "! ", so success and failure compare as one
    // list.
    return {QStringLiteral("! ") + error.message()};
  }
}

LocalSubtitle cue(qint64 start, qint64 end, const QString& text, const QString& translation = {}) {
  return LocalSubtitle(start, end, text, translation);
}

// A type outside every known exception family, used to see how the fallback text names it.
struct CustomFailure {};

}  // namespace

TEST(LocalMediaImporterTest, ReadsSubtitleBytes) {
  TempSupportDir dir;
  const QString srt = QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nHi 😀\n你好\n");
  const QStringList expected = {QStringLiteral("1000-2000 Hi 😀 | 你好")};
  struct Case {
    const char* name;
    QByteArray bytes;
    QStringList expected;
  };
  // An odd byte count cannot hold whole UTF-16 units, so both the extra byte and the chopped byte
  // give the UTF-16 message. A mark with nothing after it is empty content. Bytes that are not
  // well-formed UTF-8, including a cut final character, give the encoding message.
  const QList<Case> cases = {
      {"UTF-8", srt.toUtf8(), expected},
      {"UTF-8 with a byte-order mark", QByteArray("\xEF\xBB\xBF") + srt.toUtf8(), expected},
      {"UTF-16 little-endian", utf16(srt, true), expected},
      {"UTF-16 big-endian", utf16(srt, false), expected},
      {"UTF-16 with CRLF", utf16(QString(srt).replace(u'\n', QStringLiteral("\r\n")), true), expected},
      {"UTF-16 with an odd byte count", utf16(srt, true) + QByteArray("\n"), {QStringLiteral("! ") + kUtf16}},
      {"big-endian with an odd byte count", utf16(srt, false).chopped(1), {QStringLiteral("! ") + kUtf16}},
      {"only a UTF-16 byte-order mark", QByteArray("\xFF\xFE"), {QStringLiteral("! 字幕无法读取：文件内容为空")}},
      {"Latin-1", QByteArray("1\n00:00:01,000 --> 00:00:02,000\ncaf\xE9\n"), {QStringLiteral("! ") + kEncoding}},
      {"overlong form", QByteArray("1\n00:00:01,000 --> 00:00:02,000\n\xC0\xAF\n"), {QStringLiteral("! ") + kEncoding}},
      {"encoded surrogate", QByteArray("1\n00:00:01,000 --> 00:00:02,000\n\xED\xA0\x80\n"), {QStringLiteral("! ") + kEncoding}},
      {"past U+10FFFF", QByteArray("1\n00:00:01,000 --> 00:00:02,000\n\xF4\x90\x80\x80\n"), {QStringLiteral("! ") + kEncoding}},
      {"cut inside a character", srt.toUtf8().chopped(2), {QStringLiteral("! ") + kEncoding}},
      // The mark is the first U+FEFF the parser drops; one inside the text stays after a UTF-8
      // mark, while the UTF-16 mark is never part of the text.
      {"a UTF-8 mark and a second U+FEFF", QByteArray("\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\nA\xEF\xBB\xBF" "B\n"),
       {QStringLiteral("1000-2000 A\uFEFFB")}},
      {"a UTF-16 mark and a second U+FEFF", utf16(QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nA\uFEFFB\n"), true),
       {QStringLiteral("1000-2000 AB")}},
      {"one byte FF is no UTF-16 mark", QByteArray("\xFF"), {QStringLiteral("! ") + kEncoding}},
      // UTF-32 is named as an encoding fault, not read as UTF-16 with NUL units.
      {"UTF-32 little-endian", QByteArray("\xFF\xFE\x00\x00" "1\x00\x00\x00", 8), {QStringLiteral("! ") + kEncoding}},
      {"UTF-32 big-endian", QByteArray("\x00\x00\xFE\xFF\x00\x00\x00" "1", 8), {QStringLiteral("! ") + kEncoding}},
  };
  for (const Case& fixture : cases) {
    // Names the failing case in the output.
    SCOPED_TRACE(fixture.name);
    EXPECT_EQ(readBytes(dir, fixture.bytes), fixture.expected);
  }

  // The format comes from the name given, not from the path.
  EXPECT_EQ(readBytes(dir, QByteArray("[00:01.00]Hi\n"), QStringLiteral("song.LRC")),
            QStringList{QStringLiteral("1000-6000 Hi")});
}

TEST(LocalMediaImporterTest, ReadsUpToFiveMebibytes) {
  TempSupportDir dir;
  // One cue, then newlines pad the file to exactly maxLocalSubtitleBytes.
  QByteArray exact = "1\n00:00:01,000 --> 00:00:02,000\nHi\n";
  exact.append(QByteArray(maxLocalSubtitleBytes - exact.size(), '\n'));
  // 5242880 is 5 × 1024 × 1024. The limit itself still reads, and one more byte gives the size
  // message.
  ASSERT_EQ(exact.size(), 5242880);
  EXPECT_EQ(readBytes(dir, exact), QStringList{QStringLiteral("1000-2000 Hi")});
  EXPECT_EQ(readBytes(dir, exact + '\n'), QStringList{QStringLiteral("! ") + kTooLarge});
}

TEST(LocalMediaImporterTest, FileSystemFailuresPassThrough) {
  TempSupportDir dir;
  // A missing file and a directory are not format faults: FileSystemError passes through
  // unchanged.
  EXPECT_THROW(awaitTask(readLocalSubtitles(dir.filePath(QStringLiteral("missing.srt")), QStringLiteral("missing.srt"))),
               FileSystemError);
  EXPECT_THROW(awaitTask(readLocalSubtitles(dir.path(), QStringLiteral("folder.srt"))), FileSystemError);
}

TEST(LocalMediaImporterTest, MatchesTranslations) {
  struct Case {
    const char* name;
    QList<LocalSubtitle> cues;
    QList<LocalSubtitle> translations;
    int matched;
    QStringList expected;
  };
  // The shared spans work out as follows. 0-2000 against 1200-2200 shares 800 ms, 40 % of the cue
  // and 80 % of the translation, and matches. 0-6 against 3-100 shares 3 ms, half of the shorter
  // 6, and matches. 97-102 shares 3 of 5 ms and matches. 0-7 against 4-100 shares only 3 of 7 ms
  // and does not. Cues that only touch share 0 ms.
  const QList<Case> cases = {
      {"same times", {cue(1000, 2000, QStringLiteral("Hi"))}, {cue(1000, 2000, QStringLiteral("你好"))}, 1,
       {QStringLiteral("1000-2000 Hi | 你好")}},
      {"40 % of a 2 s cue by a 1 s translation", {cue(0, 2000, QStringLiteral("a"))},
       {cue(1200, 2200, QStringLiteral("甲"))}, 1, {QStringLiteral("0-2000 a | 甲")}},
      {"3 ms against a shorter 6 ms", {cue(0, 6, QStringLiteral("a"))}, {cue(3, 100, QStringLiteral("甲"))}, 1,
       {QStringLiteral("0-6 a | 甲")}},
      {"3 ms against a shorter 5 ms", {cue(0, 100, QStringLiteral("a"))}, {cue(97, 102, QStringLiteral("甲"))}, 1,
       {QStringLiteral("0-100 a | 甲")}},
      {"3 ms against a shorter 7 ms", {cue(0, 7, QStringLiteral("a"))}, {cue(4, 100, QStringLiteral("甲"))}, 0,
       {QStringLiteral("0-7 a")}},
      {"touching is no overlap", {cue(1000, 2000, QStringLiteral("a"))},
       {cue(0, 1000, QStringLiteral("甲")), cue(2000, 3000, QStringLiteral("乙"))}, 0, {QStringLiteral("1000-2000 a")}},
      {"two contributions in start order, a repeat only once, translation before text",
       {cue(0, 4000, QStringLiteral("long"))},
       {cue(2000, 4000, QStringLiteral("x"), QStringLiteral("乙")), cue(0, 2000, QStringLiteral("甲")),
        cue(1000, 3000, QStringLiteral("甲"))},
       1, {QStringLiteral("0-4000 long | 甲⏎乙")}},
      {"a former translation is always replaced",
       {cue(0, 1000, QStringLiteral("a"), QStringLiteral("旧")), cue(5000, 6000, QStringLiteral("b"), QStringLiteral("旧"))},
       {cue(0, 1000, QStringLiteral("新"))}, 1, {QStringLiteral("0-1000 a | 新"), QStringLiteral("5000-6000 b")}},
      {"the position only moves forward, a long translation stays in reach",
       {cue(0, 1000, QStringLiteral("a")), cue(1000, 2000, QStringLiteral("b")), cue(2000, 3000, QStringLiteral("c"))},
       {cue(0, 3000, QStringLiteral("全")), cue(2000, 3000, QStringLiteral("丙"))}, 3,
       {QStringLiteral("0-1000 a | 全"), QStringLiteral("1000-2000 b | 全"), QStringLiteral("2000-3000 c | 全⏎丙")}},
      {"no translations", {cue(0, 1000, QStringLiteral("a"), QStringLiteral("旧"))}, {}, 0, {QStringLiteral("0-1000 a")}},
  };
  for (const Case& fixture : cases) {
    SCOPED_TRACE(fixture.name);
    // matched counts cues that received any translation. Several hits are joined in start order, a
    // repeat appears once, and a translation cue's own translation precedes its text. An old
    // translation is cleared even where nothing matches.
    const LocalTranslationMatch match = matchLocalTranslations(fixture.cues, fixture.translations);
    EXPECT_EQ(match.matched, fixture.matched);
    EXPECT_EQ(describeCues(match.subtitles), fixture.expected);
  }
}

TEST(LocalMediaImporterTest, ErrorTexts) {
  // Runs the thrower and maps whatever it throws through localMediaError; a thrower that returns
  // normally gives a marker text.
  const auto text = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return localMediaError(std::current_exception());
    }
    return QStringLiteral("nothing thrown");
  };
  // Format and state errors pass their own text to the user.
  EXPECT_EQ(text([] { throw FormatException(QStringLiteral("格式")); }), QStringLiteral("格式"));
  EXPECT_EQ(text([] { throw StateError(QStringLiteral("状态")); }), QStringLiteral("状态"));
  // Both kinds of file-system error map to one shared text.
  EXPECT_EQ(text([] { throw FileSystemError(QStringLiteral("disk"), QStringLiteral("/x")); }), kFileSystem);
  EXPECT_EQ(text([] {
              throw std::filesystem::filesystem_error("scan", std::make_error_code(std::errc::permission_denied));
            }),
            kFileSystem);
  // Anything else gets a generic text naming the thrown type in brackets, even an int or a type in
  // an anonymous namespace.
  EXPECT_EQ(text([] { throw ApiException(500, QStringLiteral("X")); }), QStringLiteral("操作未完成，请重试（ApiException）"));
  EXPECT_EQ(text([] { throw std::runtime_error("x"); }), QStringLiteral("操作未完成，请重试（std::runtime_error）"));
  EXPECT_EQ(text([] { throw std::bad_alloc(); }), QStringLiteral("操作未完成，请重试（std::bad_alloc）"));
  EXPECT_EQ(text([] { throw 7; }), QStringLiteral("操作未完成，请重试（int）"));
  EXPECT_EQ(text([] { throw CustomFailure(); }), QStringLiteral("操作未完成，请重试（(anonymous namespace)::CustomFailure）"));
  // The overload taking an exception object directly gives the same text.
  EXPECT_EQ(localMediaError(std::runtime_error("x")), QStringLiteral("操作未完成，请重试（std::runtime_error）"));
}

TEST(LocalMediaImporterTest, Names) {
  // localExtension lower-cases the part after the last dot. With no dot the whole name is used, a
  // trailing dot gives an empty result, and a leading dot acts as the separator.
  const QList<std::pair<QString, QString>> extensions = {
      {QStringLiteral("Movie.MP4"), QStringLiteral("mp4")}, {QStringLiteral("a.b.srt"), QStringLiteral("srt")},
      {QStringLiteral("README"), QStringLiteral("readme")}, {QStringLiteral("name."), QString()},
      {QStringLiteral(".hidden"), QStringLiteral("hidden")}, {QString(), QString()}};
  for (const auto& [name, extension] : extensions) EXPECT_EQ(localExtension(name), extension) << name.toStdString();

  // localFileName splits on both slash and backslash, so Windows and mixed paths work, and a path
  // ending in a separator has no name.
  const QList<std::pair<QString, QString>> names = {
      {QStringLiteral("/home/u/a.mp4"), QStringLiteral("a.mp4")},
      {QStringLiteral("D:\\Shows\\S1\\E1.mp4"), QStringLiteral("E1.mp4")},
      {QStringLiteral("D:\\Shows/mixed\\x.srt"), QStringLiteral("x.srt")},
      {QStringLiteral("plain.srt"), QStringLiteral("plain.srt")},
      {QStringLiteral("/ends/with/"), QString()}};
  for (const auto& [path, name] : names) EXPECT_EQ(localFileName(path), name) << path.toStdString();

  EXPECT_EQ(localVideoExtensions().first(), QStringLiteral("mp4"));
  EXPECT_EQ(localVideoExtensions().size(), 9);
  EXPECT_EQ(localAudioExtensions().last(), QStringLiteral("aiff"));
  EXPECT_EQ(localSubtitleExtensions(), (QStringList{QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("ass"),
                                                    QStringLiteral("ssa"), QStringLiteral("lrc")}));
}

class LocalMediaScanTest : public ::testing::Test {
 protected:
  // Creates an empty file under the scanned root, with any folders on the way.
  void touch(const QString& relative) { dir.writeFile(QStringLiteral("root/") + relative, {}); }
  QString root() const { return dir.filePath(QStringLiteral("root")); }

  // Returns the user text of any scan failure, or "ok".
  QString scanFailure() {
    try {
      awaitTask(importer.scanDirectory(root()));
    } catch (...) {
      return localMediaError(std::current_exception());
    }
    return QStringLiteral("ok");
  }

  TempSupportDir dir;
  // The store lives in a sibling folder, so its own files are not inside the scanned root.
  LocalMediaStore store{dir.provider(QStringLiteral("support"))};
  LocalMediaImporter importer{store};
};

TEST_F(LocalMediaScanTest, CollectsMediaAndSubtitlesSortedWithoutFollowingLinks) {
  // Only media and subtitle extensions are kept, matched regardless of case as with MKV, while txt
  // and jpg are dropped.
  for (const char* name : {"b/Movie.MKV", "a.srt", "b/Movie.zh.srt", "notes.txt", "Z.mp3", "b/c/deep.lrc", "cover.jpg"})
    touch(QString::fromUtf8(name));
  dir.writeFile(QStringLiteral("elsewhere/outside.mp4"), {});
  // A link to a folder holding a video and a link to a subtitle file: neither appears in the
  // result, so links are neither followed nor listed.
  ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), root() + QStringLiteral("/linked")));
  ASSERT_TRUE(QFile::link(root() + QStringLiteral("/a.srt"), root() + QStringLiteral("/alias.srt")));

  const QList<LocalImportFile> files = awaitTask(importer.scanDirectory(root()));
  QStringList relative;
  for (const LocalImportFile& file : files) {
    relative.append(QDir(root()).relativeFilePath(file.path));
    EXPECT_EQ(file.name, localFileName(file.path));
  }
  // Code-unit order: upper-case "Z" before lower-case "a".
  EXPECT_EQ(relative, (QStringList{QStringLiteral("Z.mp3"), QStringLiteral("a.srt"), QStringLiteral("b/Movie.MKV"),
                                   QStringLiteral("b/Movie.zh.srt"), QStringLiteral("b/c/deep.lrc")}));
}

TEST_F(LocalMediaScanTest, StopsPastTenThousandEntries) {
  // 9,999 files and one folder are 10,000 entries; the folder's file is one more.
  for (int i = 0; i < 9999; ++i) touch(QStringLiteral("n%1.txt").arg(i));
  ASSERT_TRUE(QDir(root()).mkdir(QStringLiteral("sub")));
  // Exactly 10,000 entries still scan, and non-media files and folders count toward that limit.
  EXPECT_EQ(scanFailure(), QStringLiteral("ok"));
  touch(QStringLiteral("sub/one-more.txt"));
  // The 10,001st entry stops the scan with the too-many-entries text.
  EXPECT_EQ(scanFailure(), QStringLiteral("目录内容过多，请选择更小的子目录"));
}

TEST_F(LocalMediaScanTest, StopsPastTwoThousandFiles) {
  for (int i = 0; i < 1000; ++i) {
    touch(QStringLiteral("m%1.mp4").arg(i));
    touch(QStringLiteral("m%1.srt").arg(i));
  }
  // 2,000 matching files is the limit itself; one more subtitle file fails.
  EXPECT_EQ(awaitTask(importer.scanDirectory(root())).size(), 2000);
  touch(QStringLiteral("one-more.ass"));
  EXPECT_EQ(scanFailure(), QStringLiteral("一次最多扫描 2000 个媒体和字幕文件"));
}

TEST_F(LocalMediaScanTest, ListingFailuresPassThrough) {
  // Listing a missing folder throws std::filesystem::filesystem_error, which localMediaError maps
  // to the shared file-system text.
  EXPECT_THROW(awaitTask(importer.scanDirectory(dir.filePath(QStringLiteral("missing")))),
               std::filesystem::filesystem_error);
  EXPECT_EQ(scanFailure(), kFileSystem);
}
