// The import of an old library with media made by ffmpeg into the real store, and the restore
// step that carries the old learning state into each new item.

#include "importer_fixture.h"
#include "support/test_media.h"

namespace {

// Three back-to-back 400 ms cues ending at 1200 ms, the length of the Lesson 1 tone; Lesson 1 and
// Scene share them as subtitle files, and records 10 and 11 below carry the exact times and text
// of cues 0 and 2.
const QList<LocalSubtitle> kCues = {{0, 400, u"One"_s}, {400, 800, u"Two"_s}, {800, 1200, u"Three"_s}};

// Builds an old library on disk, with media made by ffmpeg, three albums and three media rows.
// Each test then previews it and imports it into store.
class LegacyImportRunTest : public LegacyImporterTest {
 protected:
  void SetUp() override {
    LegacyImporterTest::SetUp();
    // The skip comes after the base SetUp has run, so the fixture's own state is in place; the
    // media files below can only be generated with ffmpeg.
    if (!ffmpegAvailable()) GTEST_SKIP() << "ffmpeg is missing";
    QDir().mkpath(path(u"old/media"_s));
    makeToneAudio(path(u"old/media/Lesson 1.mp3"_s), 1.2);
    // Lesson 2 gets no subtitle file, so its sentences can come only from record 12.
    makeToneAudio(path(u"old/media/Lesson 2.m4a"_s), 1.0, {}, 660);
    makeColourBarsVideo(path(u"old/media/Scene.mp4"_s), 1.0);
    file(u"old/media/Lesson 1.srt"_s, srtOf(kCues));
    file(u"old/media/Scene.srt"_s, srtOf(kCues));
    db().album({{u"id"_s, 1}, {u"name"_s, u"Lessons"_s}});
    db().album({{u"id"_s, 2}, {u"name"_s, u"Films"_s}});
    // Album 3 holds no media, yet the import is still expected to create it.
    db().album({{u"id"_s, 3}, {u"name"_s, u"Empty album"_s}});
    media(1, 1, u"Lesson 1.mp3"_s, u"media/Lesson 1.srt"_s);
    media(2, 1, u"Lesson 2.m4a"_s, {});
    media(3, 2, u"Scene.mp4"_s, u"media/Scene.srt"_s);
    // Record 10 sits exactly on cue 0, with status 2 and a full history. The first test reads it
    // back as mastered sentence 0, with its review time, its note with the spaces kept, and
    // history 3/2/1.
    db().record({{u"id"_s, 10}, {u"media_id"_s, 1}, {u"start_time"_s, 0}, {u"end_time"_s, 400}, {u"text"_s, u"One"_s},
                 {u"status"_s, 2}, {u"next_review"_s, 1700000000000}, {u"attempt_count"_s, 3},
                 {u"correct_count"_s, 2}, {u"error_count"_s, 1}, {u"last_review_time"_s, 1690000000000},
                 {u"note"_s, u" remember "_s}});
    // Record 11 sits on cue 2 with status 1, so Lesson 1 ends with sentence 2 marked wrong and a
    // zeroed history for it.
    db().record({{u"id"_s, 11}, {u"media_id"_s, 1}, {u"start_time"_s, 800}, {u"end_time"_s, 1200},
                 {u"text"_s, u"Three"_s}, {u"status"_s, 1}});
    // Media 2 has no subtitles, so this record alone becomes its single rebuilt sentence, 100 to
    // 900 ms with its translation; status 4 marks that sentence ignored.
    db().record({{u"id"_s, 12}, {u"media_id"_s, 2}, {u"start_time"_s, 100}, {u"end_time"_s, 900},
                 {u"text"_s, u"Only from records"_s}, {u"status"_s, 4}, {u"translation"_s, u"只来自记录"_s}});
  }

  // The stored path is relative, "media/" plus the name, so it resolves against the old database's
  // folder. A created_at of 1000 plus the id gives each row a distinct value, and created_at is
  // part of the legacy key.
  void media(qint64 id, qint64 album, const QString& name, const QString& subtitle) {
    db().media({{u"id"_s, id}, {u"album_id"_s, album}, {u"file_name"_s, name}, {u"file_path"_s, u"media/"_s + name},
                {u"created_at"_s, 1000 + id}, {u"subtitle_path"_s, subtitle}});
  }

  // Scans store.list() by title. When none matches, ADD_FAILURE records a non-fatal failure and a
  // default item is returned, so the test runs on.
  LocalMediaItem itemTitled(const QString& title) {
    for (const LocalMediaItem& item : awaitTask(store.list())) {
      if (item.title() == title) return item;
    }
    ADD_FAILURE() << "no item " << title.toStdString();
    return {};
  }

  // The progress callback turns each (done, total) report into "done/total"; with a null list the
  // callback does nothing.
  LegacyImportResult run(const LegacyImportPreview& p, const QSet<QString>& keys, QStringList* progress = nullptr) {
    return awaitTask(importer.import(p, [progress](int done, int total) {
      if (progress) progress->append(QStringLiteral("%1/%2").arg(done).arg(total));
    }, keys));
  }
};

}  // namespace

TEST_F(LegacyImportRunTest, ImportsTheOldLibraryWithItsRecordsOnceOnly) {
  const LegacyImportPreview p = preview();
  // All three media resolve and carry no block reason.
  ASSERT_EQ(p.importableCount(), 3);
  QStringList progress;
  const LegacyImportResult result = run(p, importableKeys(p), &progress);
  EXPECT_EQ(result.imported, 3);
  EXPECT_EQ(result.errors, QStringList());
  // There is one report per selected media, counted from 1.
  EXPECT_EQ(progress, QStringList({u"1/3"_s, u"2/3"_s, u"3/3"_s}));

  const LocalMediaLibrary library = awaitTask(store.library());
  // Only the first three albums are compared, in the old database's order, and the empty one is
  // among them.
  EXPECT_EQ(library.albums().mid(0, 3), QStringList({u"Lessons"_s, u"Films"_s, u"Empty album"_s}));
  const LocalMediaItem lesson = itemTitled(u"Lesson 1"_s);
  EXPECT_EQ(lesson.album(), u"Lessons"_s);
  EXPECT_EQ(lesson.subtitles(), kCues);
  EXPECT_EQ(lesson.legacySourceKey(), named(p, u"Lesson 1.mp3"_s).key);
  // Status 2 of record 10 marks sentence 0 mastered, and status 1 of record 11 marks sentence 2
  // wrong.
  EXPECT_EQ(lesson.mastered(), IndexSet({0}));
  EXPECT_EQ(lesson.wrong(), IndexSet({2}));
  EXPECT_EQ(lesson.reviewAt().value(0), 1700000000000);
  EXPECT_EQ(lesson.notes().value(0), u" remember "_s);
  EXPECT_EQ(lesson.history().value(0), LocalSentenceHistory(3, 2, 1, 1690000000000));
  // A sentence whose record has no counters still gets a zeroed history with no last review time.
  EXPECT_EQ(lesson.history().value(2), LocalSentenceHistory(0, 0, 0, std::nullopt));
  // The library maps the legacy source key to the new item id; once this entry exists, the
  // re-imports below bring in nothing.
  EXPECT_EQ(library.legacyImports().value(*lesson.legacySourceKey()), lesson.id());
  // The media is copied byte for byte, and its probed duration stays within 0.15 s of the
  // generated 1.2 s.
  EXPECT_EQ(fileBytes(lesson.path()), fileBytes(path(u"old/media/Lesson 1.mp3"_s)));
  EXPECT_NEAR(mediaDuration(lesson.path()), 1.2, 0.15);

  const LocalMediaItem rebuilt = itemTitled(u"Lesson 2"_s);
  // With no subtitle file, the sentence list is rebuilt from record 12's times, text and
  // translation.
  EXPECT_EQ(rebuilt.subtitles(), QList<LocalSubtitle>({{100, 900, u"Only from records"_s, u"只来自记录"_s}}));
  EXPECT_EQ(rebuilt.ignored(), IndexSet({0}));
  EXPECT_TRUE(itemTitled(u"Scene"_s).video());

  // Nothing twice: neither from the same preview nor from a new one.
  EXPECT_EQ(run(p, importableKeys(p)).imported, 0);
  // A fresh preview counts the three as already imported and offers none. Even the old preview's
  // keys then import nothing, and no error is reported.
  const LegacyImportPreview again = preview();
  EXPECT_EQ(again.alreadyImported(), 3);
  EXPECT_EQ(again.importableCount(), 0);
  const LegacyImportResult second = run(again, importableKeys(p));
  EXPECT_EQ(second.imported, 0);
  EXPECT_EQ(second.errors, QStringList());
  EXPECT_EQ(awaitTask(store.list()).size(), 3);
}

TEST_F(LegacyImportRunTest, AFailureInTheMiddleKeepsTheMediaBeforeIt) {
  const LegacyImportPreview p = preview();
  QFile::remove(path(u"old/media/Lesson 2.m4a"_s));  // vanished after the preview
  QStringList progress;
  // The missing file fails only that media at import time; the media before and after it still go
  // in.
  const LegacyImportResult result = run(p, importableKeys(p), &progress);
  EXPECT_EQ(result.imported, 2);
  // The failure becomes one error line that starts with the file name, and the import goes on to
  // the next media.
  EXPECT_EQ(result.errors, QStringList({u"Lesson 2.m4a：媒体文件不存在或内容为空，请重新选择"_s}));
  // Progress still counts the failed media.
  EXPECT_EQ(progress, QStringList({u"1/3"_s, u"2/3"_s, u"3/3"_s}));
  // The index still reads, with the media imported before and after the failure.
  QStringList titles;
  for (const LocalMediaItem& item : awaitTask(store.list())) titles.append(item.title());
  // The failed media left no item, and the list shows the later import first.
  EXPECT_EQ(titles, QStringList({u"Scene"_s, u"Lesson 1"_s}));
  // Only two files are in the store's files folder, so the failed media left no copy behind.
  EXPECT_EQ(QDir(support.filePath(u"local_media/files"_s)).entryList(QDir::Files).size(), 2);
}

TEST_F(LegacyImportRunTest, OnlySelectedImportableMediaAreImported) {
  const LegacyImportPreview p = preview();
  // Nothing selected: only the albums.
  LegacyImportResult result = run(p, {});
  // An empty key set still creates the albums, including the one without media, but creates no
  // items.
  EXPECT_EQ(result.imported, 0);
  EXPECT_TRUE(awaitTask(store.list()).isEmpty());
  EXPECT_TRUE(awaitTask(store.library()).albums().contains(u"Empty album"_s));

  // A key that is not importable is skipped without an error line.
  LegacyImportPreview blocked = p;
  // In this copy of the preview, media 0 is blocked and media 1 is unresolved. Passing all three
  // keys shows that import rechecks each entry of the preview it is given: it skips those two
  // without an error and imports only media 2.
  blocked.media[0].blockReason = u"媒体格式暂不支持"_s;
  blocked.media[1].resolvedPath.reset();
  result = run(blocked, {p.media[0].key, p.media[1].key, p.media[2].key});
  EXPECT_EQ(result.imported, 1);
  EXPECT_EQ(result.errors, QStringList());
}

TEST_F(LegacyImportRunTest, AMediaBehindALinkIsImportedFromItsTarget) {
  // The old library named a link; the media it points to lies elsewhere.
  QDir().mkpath(path(u"elsewhere"_s));
  makeToneAudio(path(u"elsewhere/Talk.mp3"_s), 0.8, {}, 550);
  // QFile::link(target, link) makes old/media/Linked.mp3 a symbolic link to elsewhere/Talk.mp3.
  // The subtitle is likewise a link to Lesson 1's subtitle file.
  ASSERT_TRUE(QFile::link(path(u"elsewhere/Talk.mp3"_s), path(u"old/media/Linked.mp3"_s)));
  ASSERT_TRUE(QFile::link(path(u"old/media/Lesson 1.srt"_s), path(u"old/media/Linked.srt"_s)));
  media(4, 1, u"Linked.mp3"_s, u"media/Linked.srt"_s);
  const LegacyImportPreview p = preview();
  const LegacyMediaPreview& linked = named(p, u"Linked.mp3"_s);
  ASSERT_TRUE(linked.isImportable());
  // The preview resolves the link to its target's canonical path, and that target is what gets
  // copied.
  EXPECT_EQ(linked.resolvedPath, QFileInfo(path(u"elsewhere/Talk.mp3"_s)).canonicalFilePath());
  EXPECT_EQ(run(p, {linked.key}).imported, 1);
  const LocalMediaItem item = itemTitled(u"Linked"_s);
  EXPECT_EQ(item.subtitles(), kCues);
  // The stored copy is a regular file holding the target's bytes, not a link.
  EXPECT_FALSE(QFileInfo(item.path()).isSymLink());
  EXPECT_EQ(fileBytes(item.path()), fileBytes(path(u"elsewhere/Talk.mp3"_s)));
}

// Each case restores one old row onto sentence 0 of a one-sentence preview, then compares the
// result as rendered by state.
TEST(LegacyRestore, CarriesEachRecordOntoItsSentence) {
  struct Case {
    const char* name;
    LegacyRow row;
    QString expected;  // the item's state at sentence 0, as listed below
  };
  // Renders sentence 0 as flags and fields in a fixed order, each only when present, with the
  // history always last; find yields a pointer to the value or null.
  auto state = [](const LocalMediaItem& item) {
    QStringList parts;
    if (item.mastered().contains(0)) parts << u"mastered"_s;
    if (item.wrong().contains(0)) parts << u"wrong"_s;
    if (item.ignored().contains(0)) parts << u"ignored"_s;
    if (const auto* at = item.reviewAt().find(0)) parts << u"review "_s + QString::number(*at);
    if (const auto* at = item.reviewStartedAt().find(0)) parts << u"started "_s + QString::number(*at);
    if (const auto* steps = item.reviewProgress().find(0)) parts << u"progress "_s + QString::number(*steps);
    if (const auto* note = item.notes().find(0)) parts << u"note ["_s + *note + u']';
    const LocalSentenceHistory h = item.history().value(0);
    parts << QStringLiteral("history %1/%2/%3/%4")
                 .arg(h.attempts())
                 .arg(h.correct())
                 .arg(h.errors())
                 .arg(h.lastReviewAt() ? QString::number(*h.lastReviewAt()) : u"none"_s);
    return parts.join(u", "_s);
  };
  // In these cases, status 2 and 3, also as text, mean mastered; 1 means wrong, 4 means ignored,
  // and 0 or 5 set no flag. Zero or negative times and counters are dropped, but a review progress
  // of 0 is kept. A blank note is dropped and any other text note is kept untrimmed. notes is read
  // only when note is absent or null.
  const QList<Case> cases = {
      {"status 3", LegacyRow::of({{u"status"_s, 3}}), u"mastered, history 0/0/0/none"_s},
      {"status as text", LegacyRow::of({{u"status"_s, u"2"_s}}), u"mastered, history 0/0/0/none"_s},
      {"wrong and ignored", LegacyRow::of({{u"status"_s, 1}}), u"wrong, history 0/0/0/none"_s},
      {"ignored", LegacyRow::of({{u"status"_s, 4}}), u"ignored, history 0/0/0/none"_s},
      {"status 0 keeps the rest",
       LegacyRow::of({{u"status"_s, 0}, {u"next_review"_s, 50}, {u"start_review_time"_s, 40},
                      {u"review_progress"_s, 0}, {u"note"_s, u"n"_s}, {u"attempt_count"_s, 2},
                      {u"last_review_time"_s, 1}}),
       u"review 50, started 40, progress 0, note [n], history 2/0/0/1"_s},
      {"zero and negative values",
       LegacyRow::of({{u"status"_s, 5}, {u"next_review"_s, 0}, {u"start_review_time"_s, -1},
                      {u"review_progress"_s, -2}, {u"attempt_count"_s, -3}, {u"correct_count"_s, u"4"_s},
                      {u"last_review_time"_s, 0}}),
       u"history 0/4/0/none"_s},
      {"blank note", LegacyRow::of({{u"note"_s, u"   "_s}}), u"history 0/0/0/none"_s},
      {"note kept untrimmed", LegacyRow::of({{u"note"_s, u"  two words "_s}}), u"note [  two words ], history 0/0/0/none"_s},
      {"number note hides notes", LegacyRow::of({{u"note"_s, 5}, {u"notes"_s, u"other"_s}}), u"history 0/0/0/none"_s},
      {"null note falls back to notes", LegacyRow::of({{u"note"_s, LegacyNull{}}, {u"notes"_s, u"other"_s}}),
       u"note [other], history 0/0/0/none"_s},
      {"only notes", LegacyRow::of({{u"notes"_s, u"plural"_s}}), u"note [plural], history 0/0/0/none"_s},
  };
  // The built item carries an id, a path, a position and a note at sentence 3. Restore must keep
  // the first three and replace the notes wholesale with the row's.
  LocalMediaItem::Fields fields;
  fields.id = u"id-1"_s;
  fields.path = u"/store/files/id-1.mp3"_s;
  fields.positionMs = 500;
  fields.notes.insert(3, u"replaced"_s);
  const LocalMediaItem built(fields);
  for (const Case& c : cases) {
    LegacyMediaPreview preview;
    preview.key = u"k"_s;
    preview.subtitles = {{0, 1000, u"A"_s}};
    // matched maps a sentence index to the old row tied to it.
    preview.matched.insert(0, c.row);
    const LocalMediaItem restored = preview.restore(built);
    EXPECT_EQ(state(restored), c.expected) << c.name;
    EXPECT_EQ(restored.id(), built.id());
    EXPECT_EQ(restored.path(), built.path());
    EXPECT_EQ(restored.positionMs(), 500);
    EXPECT_EQ(restored.legacySourceKey(), u"k"_s);
    EXPECT_EQ(restored.subtitles(), preview.subtitles);
    EXPECT_FALSE(restored.notes().contains(3)) << "replaced, not merged";
  }
}
