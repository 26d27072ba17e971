// The import preview over real old databases and files: finding the media, albums and deleted
// rows, subtitles and the matching of old records, and the legacy key.

#include "importer_fixture.h"

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

using Cells = LegacyDatabaseWriter::Cells;

}  // namespace

// Each case stores one media path under an album of its own. It states what a preview without, and
// a preview with, the relocated folder "moved" should resolve that path to.
TEST_F(LegacyImporterTest, FindsEachMediaByTheFirstRuleThatNamesOneFile) {
  struct Case {
    QString fileName;
    QString storedPath;
    QString albumDirectory;
    std::optional<QString> withoutFolder;  // resolved file, relative to the test folder
    std::optional<QString> withFolder;
    std::optional<QString> blockReason = std::nullopt;
  };
  const QString moved = u"moved"_s;
  // Some names lie at one place under moved, while amb, twice and unc lie at two. This lets the
  // cases check how the rules behave when more than one file could fit.
  file(u"abs/abs.mp4"_s);
  file(u"old/media/rel.mp4"_s);
  file(u"old/C:drive.mp4"_s);
  file(u"moved/s1/child.mp4"_s);
  file(u"moved/Radio/s2/parent.mp4"_s);
  file(u"moved/amb.mp4"_s);
  file(u"moved/Show/amb.mp4"_s);
  file(u"moved/deep/er/named.mp4"_s);
  file(u"moved/a1/twice.mp4"_s);
  file(u"moved/a2/twice.mp4"_s);
  file(u"outside/dots.mp4"_s);
  file(u"moved/inner/dots.mp4"_s);
  file(u"abs/net.mp4"_s);
  file(u"moved/net.mp4"_s);
  file(u"moved/net2.mp4"_s);
  file(u"moved/s3/unc.mp4"_s);
  file(u"moved/other/unc.mp4"_s);
  file(u"moved/win/w.mp4"_s);
  file(u"abs/notes.txt"_s);
  file(u"abs/empty.mp3"_s, {});
  // In the relocated preview, a file found at exactly one fitting place under moved resolves, even
  // when it keeps the album folder's own name, as parent does, or lies deeper, as named does. amb
  // fails because both moved/amb.mp4 and moved/Show/amb.mp4 fit its stored path; twice fails
  // because two files carry its name. unc resolves to moved/s3 although moved/other/unc.mp4 also
  // exists, because the part below its album folder, s3/unc.mp4, names only one. Windows and UNC
  // forms are split on backslashes, and a trailing separator on the album folder changes nothing.
  const QList<Case> cases = {
      {u"abs.mp4"_s, path(u"abs/abs.mp4"_s), {}, u"abs/abs.mp4"_s, u"abs/abs.mp4"_s},
      {u"rel.mp4"_s, u"media/rel.mp4"_s, {}, u"old/media/rel.mp4"_s, u"old/media/rel.mp4"_s},
      // Not absolute here, but never joined to the database folder either.
      {u"drive.mp4"_s, u"C:drive.mp4"_s, {}, std::nullopt, std::nullopt},
      {u"child.mp4"_s, u"/gone/Friends/s1/child.mp4"_s, u"/gone/Friends"_s, std::nullopt, u"moved/s1/child.mp4"_s},
      {u"parent.mp4"_s, u"/gone/Radio/s2/parent.mp4"_s, u"/gone/Radio/"_s, std::nullopt,
       u"moved/Radio/s2/parent.mp4"_s},
      {u"amb.mp4"_s, u"/gone/Show/amb.mp4"_s, u"/gone/Show"_s, std::nullopt, std::nullopt},
      {u"named.mp4"_s, u"/elsewhere/named.mp4"_s, u"/gone/X"_s, std::nullopt, u"moved/deep/er/named.mp4"_s},
      {u"twice.mp4"_s, u"/elsewhere/twice.mp4"_s, {}, std::nullopt, std::nullopt},
      // "../dots.mp4" below the album directory would leave the relocated folder.
      {u"dots.mp4"_s, u"/gone/Dots/../../outside/dots.mp4"_s, u"/gone/Dots"_s, std::nullopt,
       u"moved/inner/dots.mp4"_s},
      {u"win.mp4"_s, u"D:\\old\\Friends\\win\\w.mp4"_s, u"D:\\old\\Friends\\"_s, std::nullopt, u"moved/win/w.mp4"_s},
      // Network locations are never probed ("//" + a local path would name the same file here),
      // but the rules that look only inside the relocated folder still find them.
      {u"net.mp4"_s, u"/"_s + path(u"abs/net.mp4"_s), {}, std::nullopt, u"moved/net.mp4"_s},
      {u"net2.mp4"_s, u"\\\\server\\share\\net2.mp4"_s, {}, std::nullopt, u"moved/net2.mp4"_s},
      {u"unc.mp4"_s, u"\\\\?\\UNC\\server\\share\\Shows\\s3\\unc.mp4"_s, u"\\\\?\\UNC\\server\\share\\Shows"_s,
       std::nullopt, u"moved/s3/unc.mp4"_s},
      {u"gone.mp4"_s, u"\\\\server\\share\\gone.mp4"_s, {}, std::nullopt, std::nullopt},
      // Only a media file is ever copied, whatever name the database gives it.
      {u"clip.mp4"_s, path(u"abs/notes.txt"_s), {}, u"abs/notes.txt"_s, u"abs/notes.txt"_s, u"媒体格式暂不支持"_s},
      {u"empty.mp3"_s, path(u"abs/empty.mp3"_s), {}, u"abs/empty.mp3"_s, u"abs/empty.mp3"_s, u"媒体文件为空"_s},
  };
  // Album and media share an id in each case, so each media gets its own album directory.
  qint64 id = 1;
  for (const Case& c : cases) {
    db().album({{u"id"_s, id}, {u"name"_s, u"Album "_s + c.fileName}, {u"directory_path"_s, c.albumDirectory}});
    db().media({{u"id"_s, id}, {u"album_id"_s, id}, {u"file_name"_s, c.fileName}, {u"file_path"_s, c.storedPath}});
    ++id;
  }
  const LegacyImportPreview plain = preview();
  // The same database is previewed twice, the second time with moved as the relocated media
  // folder.
  const LegacyImportPreview relocated = preview(path(moved));
  // Turns a case's relative expectation into the absolute path the preview reports.
  auto expected = [&](const std::optional<QString>& relative) -> std::optional<QString> {
    if (!relative) return std::nullopt;
    return QFileInfo(path(*relative)).absoluteFilePath();
  };
  for (const Case& c : cases) {
    EXPECT_EQ(named(plain, c.fileName).resolvedPath, expected(c.withoutFolder)) << c.fileName.toStdString();
    EXPECT_EQ(named(relocated, c.fileName).resolvedPath, expected(c.withFolder)) << c.fileName.toStdString();
    EXPECT_EQ(named(relocated, c.fileName).blockReason, c.blockReason) << c.fileName.toStdString();
  }
  // Four stay missing even with the folder: drive, amb, twice and gone.
  EXPECT_EQ(relocated.missing(), 4);
  // Sixteen cases, less four missing and two blocked (clip.mp4 and empty.mp3), leave ten
  // importable.
  EXPECT_EQ(relocated.importableCount(), int(cases.size()) - 4 - 2);
}

// Links are judged by the file they finally point to. Only a regular file counts, and its content
// decides whether it is media.
TEST_F(LegacyImporterTest, ALinkCountsByWhatItPointsTo) {
#ifdef Q_OS_WIN
  GTEST_SKIP() << "links and FIFOs are made the POSIX way";
#else
  // These are canonical paths, because the preview reports a link's resolved target in that form.
  const QString secret = QFileInfo(file(u"private/settings.conf"_s, "password=1")).canonicalFilePath();
  const QString clip = QFileInfo(file(u"real/clip.mp4"_s)).canonicalFilePath();
  const QString subtitles = file(u"real/clip.srt"_s, srtOf({{0, 1000, u"Hello"_s}}));
  QDir().mkpath(path(u"old/links"_s));
  // A folder whose name ends in .mp4.
  QDir().mkpath(path(u"a-folder.mp4"_s));
  // A FIFO in the links folder, named directly by the row pipe.mp4 and through a link by fifo.mp4.
  ASSERT_EQ(::mkfifo(path(u"old/links/pipe.mp4"_s).toUtf8().constData(), 0600), 0);
  const QList<std::pair<QString, QString>> links = {
      {u"clip.mp4"_s, clip},       {u"secret.mp4"_s, secret},   {u"null.mp4"_s, u"/dev/null"_s},
      {u"zero.mp3"_s, u"/dev/zero"_s}, {u"fifo.mp4"_s, path(u"old/links/pipe.mp4"_s)},
      {u"folder.mp4"_s, path(u"a-folder.mp4"_s)}, {u"dangling.mp4"_s, path(u"nowhere.mp4"_s)},
      {u"chain.mp4"_s, path(u"old/links/secret.mp4"_s)},
      {u"clip.srt"_s, subtitles},  {u"secret.srt"_s, secret},   {u"zero.srt"_s, u"/dev/zero"_s},
  };
  // QFile::link(target, link) creates each name in old/links as a symbolic link. chain.mp4 points
  // to the link secret.mp4, so two steps lead to the file.
  for (const auto& [name, target] : links)
    ASSERT_TRUE(QFile::link(target, path(u"old/links/"_s + name))) << name.toStdString();

  db().album({{u"id"_s, 1}, {u"name"_s, u"A"_s}});
  qint64 id = 1;
  auto mediaRow = [&](const QString& name, const QString& subtitle = {}, const QString& adjusted = {}) {
    db().media({{u"id"_s, id}, {u"album_id"_s, 1}, {u"file_name"_s, name}, {u"file_path"_s, u"links/"_s + name},
                {u"subtitle_path"_s, subtitle}, {u"adjusted_subtitle_path"_s, adjusted}});
    ++id;
  };
  // clip.mp4 names a linked subtitle file, plus an adjusted subtitle that links to the settings
  // file.
  mediaRow(u"clip.mp4"_s, u"links/clip.srt"_s, u"links/secret.srt"_s);
  for (const QString& name : {u"secret.mp4"_s, u"null.mp4"_s, u"zero.mp3"_s, u"fifo.mp4"_s, u"pipe.mp4"_s,
                              u"folder.mp4"_s, u"dangling.mp4"_s, u"chain.mp4"_s})
    mediaRow(name);
  // both.mp4 is stored by the absolute target path and names a subtitle link to /dev/zero.
  db().media({{u"id"_s, id++}, {u"album_id"_s, 1}, {u"file_name"_s, u"both.mp4"_s}, {u"file_path"_s, clip},
              {u"subtitle_path"_s, path(u"old/links/zero.srt"_s)}});

  const LegacyImportPreview p = preview();
  struct Expect {
    QString title;
    std::optional<QString> resolvedPath;  // a link resolves to its target
    std::optional<QString> blockReason;
  };
  const QString unsupported = u"媒体格式暂不支持"_s;
  // secret and chain resolve, since their target is a regular file, but its content blocks them.
  // The devices, the FIFO, the folder and the dangling link resolve to nothing and carry no block
  // reason.
  const QList<Expect> expects = {
      {u"clip.mp4"_s, clip, std::nullopt},
      {u"secret.mp4"_s, secret, unsupported},
      {u"chain.mp4"_s, secret, unsupported},
      {u"null.mp4"_s, std::nullopt, std::nullopt},  // missing: never a device, FIFO or folder
      {u"zero.mp3"_s, std::nullopt, std::nullopt},
      {u"fifo.mp4"_s, std::nullopt, std::nullopt},
      {u"pipe.mp4"_s, std::nullopt, std::nullopt},
      {u"folder.mp4"_s, std::nullopt, std::nullopt},
      {u"dangling.mp4"_s, std::nullopt, std::nullopt},
  };
  for (const Expect& e : expects) {
    const LegacyMediaPreview& m = named(p, e.title);
    EXPECT_EQ(m.resolvedPath, e.resolvedPath) << e.title.toStdString();
    EXPECT_EQ(m.blockReason, e.blockReason) << e.title.toStdString();
  }
  EXPECT_EQ(importableKeys(p), QSet<QString>({named(p, u"clip.mp4"_s).key, named(p, u"both.mp4"_s).key}));
  // The six missing are null, zero, fifo, pipe, folder and dangling.
  EXPECT_EQ(p.missing(), 6);

  // Subtitles too are read only from a regular file named as subtitles.
  const LegacyMediaPreview& linked = named(p, u"clip.mp4"_s);
  // The adjusted subtitle that links to the settings file is refused with a warning naming it, and
  // the cues come from clip.srt's target. The /dev/zero subtitle of both.mp4 is reported as a
  // missing file.
  EXPECT_EQ(linked.subtitles, QList<LocalSubtitle>({{0, 1000, u"Hello"_s}}));
  EXPECT_EQ(linked.warnings, QStringList({u"字幕未采用：secret.srt（媒体格式暂不支持）"_s}));
  EXPECT_EQ(named(p, u"both.mp4"_s).warnings, QStringList({u"原字幕文件缺失：zero.srt"_s}));
#endif
}

// A huge field comes back as the oversizedField marker, so the row holding it is reported as
// damaged instead of read.
TEST_F(LegacyImporterTest, RowsWithHugeFieldsAreMarkedDamagedNotRead) {
  // Twenty million characters, as in a damaged or hostile old database.
  const QString huge(20'000'000, u'x');
  // The reason the preview reports for each damaged row.
  const QString damaged = SqliteLegacyDatabaseReader::oversizedField;
  const QString media = file(u"old/a.mp4"_s);
  file(u"old/a.srt"_s, srtOf({{0, 1000, u"Hello"_s}, {1000, 2000, u"Again"_s}}));
  db().album({{u"id"_s, 1}, {u"name"_s, u"Fine"_s}});
  // Album 2's name is unusable, so it is listed among the invalid albums as "#" and its id. Album
  // 3 keeps its readable name even though its folder field is damaged.
  db().album({{u"id"_s, 2}, {u"name"_s, huge}});
  db().album({{u"id"_s, 3}, {u"name"_s, u"Broad"_s}, {u"directory_path"_s, huge}});
  auto mediaRow = [&](qint64 id, qint64 album, const QString& name, const LegacyValue& path) {
    db().media({{u"id"_s, id}, {u"album_id"_s, album}, {u"file_name"_s, name}, {u"file_path"_s, path},
                {u"subtitle_path"_s, u"a.srt"_s}});
  };
  // Media 1 is sound. Media 2 has a huge path, and media 3 and 4 sit in the damaged albums; all
  // three of these are blocked with the damaged reason.
  mediaRow(1, 1, u"a.mp4"_s, media);
  mediaRow(2, 1, u"long-path.mp4"_s, huge);
  mediaRow(3, 2, u"of-long-name.mp4"_s, media);
  mediaRow(4, 3, u"of-long-folder.mp4"_s, media);
  db().record({{u"id"_s, 1}, {u"media_id"_s, 1}, {u"start_time"_s, 0}, {u"end_time"_s, 1000}, {u"text"_s, u"Hello"_s},
               {u"status"_s, 2}});
  // Record 2 has a huge note, so it claims no sentence even though its times and text match cue 1.
  db().record({{u"id"_s, 2}, {u"media_id"_s, 1}, {u"start_time"_s, 1000}, {u"end_time"_s, 2000},
               {u"text"_s, u"Again"_s}, {u"status"_s, 2}, {u"note"_s, huge}});
  // Record 3 belongs to no media and has a huge text, so it is reported at preview level with
  // empty text.
  db().record({{u"id"_s, 3}, {u"media_id"_s, 404}, {u"start_time"_s, 0}, {u"end_time"_s, 1000}, {u"text"_s, huge},
               {u"status"_s, 1}});

  const LegacyImportPreview p = preview();
  EXPECT_EQ(named(p, u"a.mp4"_s).blockReason, std::nullopt);
  for (const QString& title : {u"long-path.mp4"_s, u"of-long-name.mp4"_s, u"of-long-folder.mp4"_s})
    EXPECT_EQ(named(p, title).blockReason, damaged) << title.toStdString();
  EXPECT_EQ(p.albums, QStringList({u"Fine"_s}));
  // The keys come in this order: "#2", then "Broad".
  EXPECT_EQ(p.invalidAlbums.keys(), QStringList({u"#2"_s, u"Broad"_s}));
  EXPECT_EQ(p.invalidAlbums.value(u"#2"_s), damaged);
  // The damaged record claims no sentence; its sound neighbour is matched as usual.
  const LegacyMediaPreview& sound = named(p, u"a.mp4"_s);
  EXPECT_EQ(sound.matched.keys(), QList<int>({0}));
  EXPECT_EQ(sound.unmatched, QList<LegacyUnmatchedRecord>({{u"2"_s, u"Again"_s, damaged}}));
  EXPECT_EQ(p.unmatched, QList<LegacyUnmatchedRecord>({{u"3"_s, QString(), damaged}}));
  EXPECT_EQ(importableKeys(p), QSet<QString>({sound.key}));
}

// The preview fails when the relocated folder is absent or is a plain file, and also when the
// database path does not exist.
TEST_F(LegacyImporterTest, ARelocatedFolderMustExistAndStayBounded) {
  db().album({{u"id"_s, 1}, {u"name"_s, u"A"_s}});
  EXPECT_EQ(failureOf(importer.preview(database(), path(u"nowhere"_s))), u"重新定位的媒体目录不存在"_s);
  EXPECT_EQ(failureOf(importer.preview(database(), file(u"plain.txt"_s))), u"重新定位的媒体目录不存在"_s);
  EXPECT_EQ(failureOf(importer.preview(path(u"none.db"_s), std::nullopt)), legacy_texts::chooseExisting);
}

TEST_F(LegacyImporterTest, AlbumsDeletedRowsAndBlockedMedia) {
  const QString media = file(u"m/a.mp4"_s);
  const QString tooLong(121, u'长');
  // Names are trimmed, so " Friends " and "Friends" merge into one album.
  db().album({{u"id"_s, 1}, {u"name"_s, u" Friends "_s}});
  db().album({{u"id"_s, 2}, {u"name"_s, u"Friends"_s}});  // same name: one album
  // A blank name; media in this album go to the default album name expected below.
  db().album({{u"id"_s, 3}, {u"name"_s, u"   "_s}});
  // An is_deleted of 1 hides the album, along with its media and their records.
  db().album({{u"id"_s, 4}, {u"name"_s, u"Gone"_s}, {u"is_deleted"_s, 1}});
  // This 121-character name, and the name holding a NUL character, are both listed as invalid
  // albums, and media in them are blocked.
  db().album({{u"id"_s, 5}, {u"name"_s, tooLong}});
  db().album({{u"id"_s, 6}, {u"name"_s, QString(u"a\0b"_s)}});
  // An is_deleted given as the text "0" leaves the album in place.
  db().album({{u"id"_s, 7}, {u"name"_s, u"Kept"_s}, {u"is_deleted"_s, u"0"_s}});
  auto mediaRow = [&](qint64 id, LegacyValue album, const QString& name, LegacyValue deleted = qint64(0)) {
    db().media({{u"id"_s, id}, {u"album_id"_s, album}, {u"file_name"_s, name}, {u"file_path"_s, media},
                {u"is_deleted"_s, deleted}});
  };
  mediaRow(10, qint64(1), u"friends.mp4"_s);
  mediaRow(11, qint64(3), u"spaces.mp4"_s);
  mediaRow(12, qint64(4), u"of-deleted-album.mp4"_s);
  mediaRow(13, qint64(99), u"orphan.mp4"_s);
  // An is_deleted given as the text " 1" still counts as deleted.
  mediaRow(14, qint64(1), u"deleted.mp4"_s, u" 1"_s);
  mediaRow(15, qint64(5), u"long.mp4"_s);
  // An id stored as text, a negative id and a blank path each block the media with the same
  // reason, badId.
  db().media({{u"id"_s, u"16"_s}, {u"album_id"_s, 1}, {u"file_name"_s, u"text-id.mp4"_s}, {u"file_path"_s, media}});
  db().media({{u"id"_s, -1}, {u"album_id"_s, 1}, {u"file_name"_s, u"negative.mp4"_s}, {u"file_path"_s, media}});
  db().media({{u"id"_s, 17}, {u"album_id"_s, 1}, {u"file_name"_s, u"no-path.mp4"_s}, {u"file_path"_s, u" "_s}});
  // The .txt file name blocks this row as an unsupported format, even though the stored path names
  // the .mp4 file.
  db().media({{u"id"_s, 18}, {u"album_id"_s, 1}, {u"file_name"_s, u"notes.txt"_s}, {u"file_path"_s, media}});
  // Records of deleted rows appear nowhere; one of a media that never existed is reported.
  db().record({{u"id"_s, 1}, {u"media_id"_s, 12}, {u"start_time"_s, 0}, {u"end_time"_s, 5}, {u"text"_s, u"x"_s},
               {u"status"_s, 1}});
  db().record({{u"id"_s, 2}, {u"media_id"_s, 14}, {u"start_time"_s, 0}, {u"end_time"_s, 5}, {u"text"_s, u"x"_s},
               {u"status"_s, 1}});
  // Record 3 names media 404, which never existed, and is the only record reported; its text is
  // trimmed in the report.
  db().record({{u"id"_s, 3}, {u"media_id"_s, 404}, {u"start_time"_s, 0}, {u"end_time"_s, 5}, {u"text"_s, u" lost "_s},
               {u"status"_s, 1}});
  // A deleted record is dropped without a report, even when its media is unknown.
  db().record({{u"id"_s, 4}, {u"media_id"_s, 404}, {u"start_time"_s, 0}, {u"end_time"_s, 5}, {u"text"_s, u"x"_s},
               {u"status"_s, 1}, {u"is_deleted"_s, 1}});

  const LegacyImportPreview p = preview();
  // Blank, deleted and invalid albums are left out, and the merged Friends appears once.
  EXPECT_EQ(p.albums, QStringList({u"Friends"_s, u"Kept"_s}));
  EXPECT_EQ(p.invalidAlbums.keys(), QStringList({tooLong, QString(u"a\0b"_s)}));
  EXPECT_EQ(p.invalidAlbums.value(tooLong), u"名称超过 120 个字符或含无效字符，请在旧版修改后重试"_s);
  QStringList titles;
  for (const LegacyMediaPreview& m : p.media) titles.append(m.title);
  // Media are listed in the order the rows were written, without the deleted media or those in the
  // deleted album.
  EXPECT_EQ(titles, QStringList({u"friends.mp4"_s, u"spaces.mp4"_s, u"orphan.mp4"_s, u"long.mp4"_s, u"text-id.mp4"_s,
                                 u"negative.mp4"_s, u"no-path.mp4"_s, u"notes.txt"_s}));
  struct Expect {
    QString title;
    QString album;
    std::optional<QString> blockReason;
    QStringList warnings;
  };
  const QString badId = u"旧媒体编号或原始路径无效"_s;
  const QList<Expect> expects = {
      {u"friends.mp4"_s, u"Friends"_s, std::nullopt, {}},
      {u"spaces.mp4"_s, u"默认专辑"_s, std::nullopt, {}},
      {u"orphan.mp4"_s, u"旧版未归属专辑"_s, std::nullopt, {u"旧专辑 #99 不存在，将放入「旧版未归属专辑」"_s}},
      {u"long.mp4"_s, tooLong, u"旧专辑名称超过 120 个字符或含无效字符，请在旧版修改后重试"_s, {}},
      {u"text-id.mp4"_s, u"Friends"_s, badId, {}},
      {u"negative.mp4"_s, u"Friends"_s, badId, {}},
      {u"no-path.mp4"_s, u"Friends"_s, badId, {}},
      {u"notes.txt"_s, u"Friends"_s, u"媒体格式暂不支持"_s, {}},
  };
  for (const Expect& e : expects) {
    const LegacyMediaPreview& m = named(p, e.title);
    EXPECT_EQ(m.album, e.album) << e.title.toStdString();
    EXPECT_EQ(m.blockReason, e.blockReason) << e.title.toStdString();
    EXPECT_EQ(m.warnings, e.warnings) << e.title.toStdString();
  }
  EXPECT_EQ(p.unmatched, QList<LegacyUnmatchedRecord>({{u"3"_s, u"lost"_s, u"旧媒体 #404 不存在，无法归入新媒体"_s}}));
  // The importable three are friends, spaces and orphan.
  EXPECT_EQ(p.importableCount(), 3);
}

TEST_F(LegacyImporterTest, ChoosesSubtitlesAndTiesRecordsToSentences) {
  // Two sentences share the text "Again", so that text identifies neither of them.
  const QList<LocalSubtitle> cues = {{0, 1000, u"Hello there"_s}, {1000, 2000, u"How are you"_s},
                                     {2000, 3000, u"Again"_s},       {3000, 4000, u"Again"_s},
                                     {4000, 5000, u"Bye"_s}};
  file(u"old/a.mp4"_s);
  file(u"old/a.srt"_s, srtOf(cues));
  // An adjusted subtitle file that does not parse is set aside with a warning, and a.srt is used
  // in its place.
  file(u"old/a.adjusted.srt"_s, "not a subtitle file");
  // Translations are tied to sentences by time; two of the five sentences find one, which gives
  // the "2/5" warning.
  file(u"old/a.zh.srt"_s, srtOf({{0, 1000, u"你好"_s}, {1000, 2000, u"你好吗"_s}}));
  db().album({{u"id"_s, 1}, {u"name"_s, u"A"_s}});
  db().media({{u"id"_s, 1}, {u"album_id"_s, 1}, {u"file_name"_s, u"a.mp4"_s}, {u"file_path"_s, u"a.mp4"_s},
              {u"adjusted_subtitle_path"_s, u"a.adjusted.srt"_s}, {u"subtitle_path"_s, u"a.srt"_s},
              {u"translated_subtitle_path"_s, u"a.zh.srt"_s}});
  // Each record has status 2, and the updated value decides which record is taken first.
  auto record = [&](qint64 id, qint64 start, qint64 end, const QString& text, qint64 updated,
                    const QString& translation = {}) {
    db().record({{u"id"_s, id}, {u"media_id"_s, 1}, {u"start_time"_s, start}, {u"end_time"_s, end},
                 {u"text"_s, text}, {u"status"_s, 2}, {u"updated_at"_s, updated}, {u"translation"_s, translation}});
  };
  record(1, 0, 1000, u"  Hello   there "_s, 5);       // exact, white space normalised
  record(2, 1000, 2000, u"How are you"_s, 1);          // older duplicate of record 3
  record(3, 1000, 2000, u"How are you"_s, 9);
  record(4, 4100, 4900, u"Bye"_s, 2, u"再见"_s);      // by its text; fills the empty translation
  record(5, 2000, 2500, u"Again"_s, 2);                // text in two sentences
  // This record has sentence 0's times but not its text, so times alone do not tie it.
  record(6, 0, 1000, u"Unknown"_s, 2);
  // A zero-length record is reported as invalid before any matching.
  record(7, 700, 700, u"Bye"_s, 2);

  const LegacyImportPreview p = preview();
  const LegacyMediaPreview& m = named(p, u"a.mp4"_s);
  ASSERT_EQ(m.subtitles.size(), 5);
  EXPECT_EQ(m.subtitles[0].translation(), u"你好"_s);
  EXPECT_EQ(m.subtitles[1].translation(), u"你好吗"_s);
  EXPECT_EQ(m.subtitles[4].translation(), u"再见"_s);
  ASSERT_EQ(m.warnings.size(), 3);
  EXPECT_TRUE(m.warnings[0].startsWith(u"字幕未采用：a.adjusted.srt（"_s)) << m.warnings[0].toStdString();
  EXPECT_EQ(m.warnings[1], u"译文时间轴匹配 2/5 句"_s);
  EXPECT_EQ(m.warnings[2], u"1 条记录按唯一相同文字匹配（时间轴已有调整）"_s);
  // Records are taken newest updated_at first. Record 3 (9) claims sentence 1, record 1 (5) claims
  // sentence 0, and record 4 (2) claims sentence 4 by its unique text; record 2 (1) then finds
  // sentence 1 taken.
  QList<int> indexes = m.matched.keys();
  QStringList ids;
  // std::get<qint64> needs the id held as an integer; matched yields (index, row) pairs in the
  // order the records were tied.
  for (const auto& [j, row] : m.matched) ids.append(QString::number(std::get<qint64>(*row.value(u"id"))));
  EXPECT_EQ(indexes, QList<int>({1, 0, 4}));  // newest record first
  EXPECT_EQ(ids, QStringList({u"3"_s, u"1"_s, u"4"_s}));
  const QString duplicate = u"重复文字或重复记录，无法唯一对应"_s;
  // The unmatched list follows the same order: records 5, 6 and 7 (updated 2) come before record 2
  // (updated 1).
  EXPECT_EQ(m.unmatched, QList<LegacyUnmatchedRecord>({{u"5"_s, u"Again"_s, duplicate},
                                                       {u"6"_s, u"Unknown"_s, u"没有文字及时间可对应的字幕"_s},
                                                       {u"7"_s, u"Bye"_s, u"旧记录的时间或文字无效"_s},
                                                       {u"2"_s, u"How are you"_s, duplicate}}));
  EXPECT_EQ(p.matchedRecords(), 3);
  EXPECT_EQ(p.unmatchedRecords(), 4);
}

TEST_F(LegacyImporterTest, RebuildsSentencesFromRecordsWithoutSubtitleFiles) {
  file(u"old/b.mp3"_s);
  db().album({{u"id"_s, 1}, {u"name"_s, u"A"_s}});
  // This Windows subtitle path does not exist here, and the warning names only its file name.
  db().media({{u"id"_s, 2}, {u"album_id"_s, 1}, {u"file_name"_s, u"b.mp3"_s}, {u"file_path"_s, u"b.mp3"_s},
              {u"subtitle_path"_s, u"C:\\subs\\b.srt"_s}});
  auto record = [&](qint64 id, qint64 start, qint64 end, const QString& text, qint64 updated, const QString& tr) {
    db().record({{u"id"_s, id}, {u"media_id"_s, 2}, {u"start_time"_s, start}, {u"end_time"_s, end}, {u"text"_s, text},
                 {u"status"_s, 1}, {u"updated_at"_s, updated}, {u"translation"_s, tr}});
  };
  record(1, 2000, 3000, u"Second"_s, 1, u"旧"_s);
  record(2, 2000, 3000, u"Second "_s, 4, u"新"_s);  // same sentence, newer: its translation wins
  record(3, 0, 1000, u"First"_s, 2, {});
  // A zero-length record is dropped even though it is the newest.
  record(4, 5, 5, u"Broken"_s, 9, {});
  const LegacyImportPreview p = preview();
  const LegacyMediaPreview& m = named(p, u"b.mp3"_s);
  // Rebuilt sentences come out sorted by start time, with their text trimmed. Record 2 (updated 4)
  // supplies the translation of the 2000–3000 sentence.
  EXPECT_EQ(m.subtitles, QList<LocalSubtitle>({{0, 1000, u"First"_s}, {2000, 3000, u"Second"_s, u"新"_s}}));
  EXPECT_EQ(m.warnings, QStringList({u"原字幕文件缺失：b.srt"_s,
                                     u"未取得字幕文件，仅从学习记录恢复 2 句；不保证包含整段媒体的全部字幕"_s}));
  // Record 2 is tied to sentence 1 before record 3 is tied to sentence 0, following updated_at,
  // newest first.
  EXPECT_EQ(m.matched.keys(), QList<int>({1, 0}));
  EXPECT_EQ(m.unmatched.size(), 2);  // the broken record and the older duplicate
}

// The key lists id, created_at, file_path and album_id, in that order, in brackets after a fixed
// prefix. Text is trimmed and escaped with backslashes, and a missing or null value becomes null.
// A number keeps its kind, so 3.0 stays 3.0 and the text "7" stays quoted. A non-text file_path
// becomes "", and bytes become null.
TEST(LegacyValues, TheKeyRendersEachValueInOneFixedForm) {
  struct Case {
    LegacyRow row;
    QString key;
  };
  const QList<Case> cases = {
      {LegacyRow::of({{u"id"_s, 7}, {u"created_at"_s, 42}, {u"file_path"_s, u" D:\\媒体\\a.mp4 "_s}, {u"album_id"_s, 3}}),
       u"k27v04:[7,42,\"D:\\\\媒体\\\\a.mp4\",3]"_s},
      {LegacyRow::of({{u"id"_s, u"7"_s}, {u"file_path"_s, u"say \"hi\"\n\u0001"_s}, {u"album_id"_s, LegacyNull{}}}),
       u"k27v04:[\"7\",null,\"say \\\"hi\\\"\\n\\u0001\",null]"_s},
      {LegacyRow::of({{u"id"_s, 1.5}, {u"created_at"_s, 3.0}, {u"file_path"_s, 5}, {u"album_id"_s, QByteArray("x")}}),
       u"k27v04:[1.5,3.0,\"\",null]"_s},
  };
  for (const Case& c : cases) EXPECT_EQ(legacyMediaKey(c.row), c.key);
}

// legacyInteger accepts an integer value, or trimmed decimal text with an optional sign, within
// the qint64 range. Fractions, doubles, hex, empty text, a lone sign, bytes and null give nothing,
// and one past the maximum is refused rather than wrapped.
TEST(LegacyValues, IntegersComeFromIntegersAndDecimalTextOnly) {
  struct Case {
    LegacyValue value;
    std::optional<qint64> expected;
  };
  const QList<Case> cases = {
      {qint64(5), 5},          {u"5"_s, 5},      {u" -3 "_s, -3},   {u"+4"_s, 4},
      {u"3.0"_s, std::nullopt}, {3.0, std::nullopt}, {u"0x10"_s, std::nullopt}, {u""_s, std::nullopt},
      {LegacyNull{}, std::nullopt}, {QByteArray("1"), std::nullopt}, {u"-"_s, std::nullopt},
      {u"9223372036854775807"_s, std::numeric_limits<qint64>::max()},
      {u"9223372036854775808"_s, std::nullopt},
      {u"-9223372036854775808"_s, std::numeric_limits<qint64>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(legacyInteger(&c.value), c.expected);
  EXPECT_EQ(legacyInteger(nullptr), std::nullopt);
  // legacyString trims white space, including the ideographic space U+3000 and newlines, and keeps
  // inner spaces. For a non-text value it returns an empty string.
  const LegacyValue padded = u"\u3000 a b \n"_s;
  EXPECT_EQ(legacyString(&padded), u"a b"_s);
  const LegacyValue number = qint64(3);
  EXPECT_EQ(legacyString(&number), QString());
}
