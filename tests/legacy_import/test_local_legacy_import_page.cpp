// The legacy import screen against fake file dialogs, an old library on disk with media made by
// ffmpeg and the real store. Pictures of both layouts go to $MIREVALE_SCREENSHOT_DIR for a
// look by eye (else to a temporary folder of the run).

#include <QAbstractItemModel>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

#include "appearance/appearance_settings.h"
#include "appearance/screens/appearance_scope.h"
#include "importer_fixture.h"
#include "legacy_import/screens/local_legacy_import_page.h"
#include "base/platform_services.h"
#include "library/file_selection.h"
#include "plugins/plugin_names.h"
#include "support/fake_file_selector.h"
#include "support/screenshot_dir.h"
#include "support/test_media.h"
#include "ui/navigator.h"
#include "ui/theme.h"

namespace {

// Fixture for the legacy import page. It pushes a fresh page onto a navigator held in a themed
// 1280x720 scope and collects every status text the page emits. Its helpers find named widgets,
// press buttons, wait for the page to go idle, find media rows and save screenshots. Each test
// starts once the page is laid out.
class LegacyImportPageTest : public LegacyImporterTest {
 protected:
  void SetUp() override {
    LegacyImporterTest::SetUp();
    // Fonts are loaded before any widget is shown, so the page is laid out with them from the
    // first layout pass.
    loadThemeFonts(QStringLiteral(MIREVALE_BIN_DIR "/data/tavolt_assets"));
    // The settings must be loaded before the scope is built from them and before their layout
    // picks the theme below.
    awaitTask(settings.load());
    navigator = std::make_unique<Navigator>();
    // The placeholder root gives the import page something to sit above, so the back button and
    // maybePop have a page to return to.
    navigator->setRootPage(new QWidget());
    scope = std::make_unique<AppearanceScope>(settings);
    scope->setChild(navigator.get());
    applyTheme(scope.get(), TovrinTheme::forLayout(settings.layout()));  // as the root does
    scope->resize(1280, 720);
    scope->show();
    // Until the window is exposed, sizes and visibility are not final, and the later checks on
    // heights and screenshots would read wrong geometry.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scope.get()));
    page = new LocalLegacyImportPage(store);
    // The page is the connection's context, so the lambda stops being called once the page is
    // gone. Statuses accumulate in order of emission; a test clears them before the action it
    // checks.
    QObject::connect(page, &LocalLegacyImportPage::statusChanged, page,
            [this](const QString& status) { statuses.append(status); });
    // This task completes when the page is popped. The back and close buttons make it yield true,
    // while the navigator's own maybePop yields an empty QVariant.
    pushed = navigator->push(page);
    // Laid out on a later turn of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(u"legacy-select-database"_s)->height() > 0; }));
  }
  // The navigator, which holds the page, is reset before the scope it was set into, and the base
  // fixture cleans up last.
  void TearDown() override {
    navigator.reset();
    scope.reset();
    LegacyImporterTest::TearDown();
  }

  // Media, subtitles and records of a small old library; "Moved.mp3" lies only in "moved/".
  void oldLibrary() {
    QDir().mkpath(path(u"old/media"_s));
    QDir().mkpath(path(u"moved/Radio"_s));
    makeToneAudio(path(u"old/media/Lesson 1.mp3"_s), 0.6);
    makeToneAudio(path(u"old/media/Lesson 2.mp3"_s), 0.6, {}, 550);
    makeToneAudio(path(u"old/media/Lesson 3.mp3"_s), 0.6, {}, 660);
    makeToneAudio(path(u"moved/Radio/Moved.mp3"_s), 0.6, {}, 770);
    // The first cue has the same text and times as record 1 (0 to 300, "Good morning"). Record 2
    // shares those times but has other text, so the preview counts 1 record matched and 1 not.
    file(u"old/media/Lesson 1.srt"_s, srtOf({{0, 300, u"Good morning"_s}, {300, 600, u"How are you"_s}}));
    db().album({{u"id"_s, 1}, {u"name"_s, u"Lessons"_s}});
    db().album({{u"id"_s, 2}, {u"name"_s, u"Radio"_s}, {u"directory_path"_s, u"D:\\Radio"_s}});
    qint64 id = 1;
    for (const QString& name : {u"Lesson 1.mp3"_s, u"Lesson 2.mp3"_s, u"Lesson 3.mp3"_s}) {
      db().media({{u"id"_s, id}, {u"album_id"_s, 1}, {u"file_name"_s, name}, {u"file_path"_s, u"media/"_s + name},
                  {u"subtitle_path"_s, id == 1 ? u"media/Lesson 1.srt"_s : QString()}});
      ++id;
    }
    db().media({{u"id"_s, 4}, {u"album_id"_s, 2}, {u"file_name"_s, u"Moved.mp3"_s},
                {u"file_path"_s, u"D:\\Radio\\Moved.mp3"_s}});
    db().record({{u"id"_s, 1}, {u"media_id"_s, 1}, {u"start_time"_s, 0}, {u"end_time"_s, 300},
                 {u"text"_s, u"Good morning"_s}, {u"status"_s, 2}});
    db().record({{u"id"_s, 2}, {u"media_id"_s, 1}, {u"start_time"_s, 0}, {u"end_time"_s, 300},
                 {u"text"_s, u"Nothing like it"_s}, {u"status"_s, 1}});
    // Closing the writer leaves a finished file before any test asks the page to read it.
    db().close();
  }

  // ASSERT cannot be used in a function that returns a value, so a missing name only records a
  // failure naming the widget and returns null.
  template <class W = QWidget>
  W* find(const QString& name) const {
    W* widget = page->findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
  }
  QString text(const QString& name) const { return find<QLabel>(name)->text(); }
  // isVisibleTo(page) depends only on the widget and its ancestors up to the page, not on whether
  // the window itself is showing.
  bool shown(const QString& name) const { return find(name)->isVisibleTo(page); }
  void press(const QString& name) {
    QPushButton* button = find<QPushButton>(name);
    // An ASSERT in a helper returns only from the helper, so the test goes on after a disabled
    // button has been reported.
    ASSERT_TRUE(button->isEnabled()) << name.toStdString();
    QTest::qWait(1);  // a layout change waits for the next turn
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // The check waits up to 20 seconds. If the page was deleted, the QPointer is null and the
  // condition stays false, so the wait fails instead of reading freed memory.
  void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return page && !page->busy(); }, 20000)); }

  // A database with one album holding one media "<name>" stored at `stored`, previewed; the
  // media's row, expanded.
  QModelIndex previewOneMedia(const QString& name, const QString& stored) {
    // A single album with a single media gives a preview whose only top-level row is that media.
    // Its first two detail lines are the old path and the file read.
    db().album({{u"id"_s, 1}, {u"name"_s, u"A"_s}});
    db().media({{u"id"_s, 1}, {u"album_id"_s, 1}, {u"file_name"_s, name}, {u"file_path"_s, stored}});
    db().close();
    // The queued path answers the next file dialog the page opens.
    selector.queuePaths({database()});
    press(u"legacy-select-database"_s);
    settle();
    const QModelIndex media = row(name);
    find<QTreeView>(u"legacy-media-list"_s)->expand(media);
    return media;
  }

  // Only top-level rows are searched, and their text starts with the file name and a newline, as
  // in "Moved.mp3\nRadio · …". Matching title plus '\n' keeps one title from matching a longer
  // name that begins with it.
  QModelIndex row(const QString& title) const {
    QAbstractItemModel* model = page->mediaModel();
    for (int i = 0; i < model->rowCount(); ++i) {
      const QModelIndex index = model->index(i, 0);
      if (index.data().toString().startsWith(title + u'\n')) return index;
    }
    ADD_FAILURE() << "no row " << title.toStdString();
    return {};
  }
  // As a learner does: a click on the row, then Space to tick or untick it.
  void tick(const QString& title, bool ticked) {
    auto* list = find<QTreeView>(u"legacy-media-list"_s);
    const QModelIndex media = row(title);
    list->scrollTo(media);
    // The click makes the row current and gives the list focus, so the Space key below goes to the
    // list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(media).center());
    ASSERT_EQ(list->currentIndex(), media) << title.toStdString();
    EXPECT_TRUE(list->hasFocus());
    // Space toggles, so it is sent only when the state differs; sending it unconditionally would
    // untick a row that is already as wanted.
    if ((media.data(Qt::CheckStateRole).toInt() == Qt::Checked) != ticked) QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(row(title).data(Qt::CheckStateRole).toInt() == Qt::Checked, ticked) << title.toStdString();
    EXPECT_TRUE(list->hasFocus());
  }

  QImage shoot(const QString& name, QSize size) {
    scope->resize(size);
    // The 60 ms wait lets the resize lay out again before the whole scope window is grabbed.
    QTest::qWait(60);
    const QImage image = scope->grab().toImage();
    EXPECT_TRUE(image.save(QDir(screenshotDir()).filePath(name + u".png"_s)));
    return image;
  }

  // The settings read and write through the base fixture's support folder, like the store.
  AppearanceSettings settings{support.provider()};
  FakeFileSelector selector;
  std::unique_ptr<AppearanceScope> scope;
  std::unique_ptr<Navigator> navigator;
  // QPointer goes null when the page is deleted after leaving the navigator; settle relies on
  // that.
  QPointer<LocalLegacyImportPage> page;
  // This is empty until SetUp pushes the page.
  std::optional<QCoro::Task<QVariant>> pushed;
  QStringList statuses;
};

}  // namespace

TEST_F(LegacyImportPageTest, PreviewsRelocatesAndImportsTheOldLibrary) {
  // oldLibrary makes its audio with ffmpeg, so without it there is no library to preview.
  if (!ffmpegAvailable()) GTEST_SKIP() << "ffmpeg is missing";
  oldLibrary();
  // Before any database is chosen, neither relocation nor a summary is offered.
  EXPECT_FALSE(shown(u"legacy-relocate-media"_s));
  EXPECT_FALSE(shown(u"legacy-summary"_s));
  EXPECT_EQ(find<QToolButton>(u"legacy-back"_s)->toolTip(), u"返回本地媒体"_s);

  // Cancelled: nothing changes.
  selector.queueCancel();
  press(u"legacy-select-database"_s);
  settle();
  // A cancelled dialog still counts as one call. It asked for files, filtered to one group with
  // the extensions db, sqlite and sqlite3, and allowed a single choice.
  ASSERT_EQ(selector.calls().size(), 1);
  EXPECT_EQ(selector.calls()[0].kind, u"openFiles"_s);
  EXPECT_EQ(selector.calls()[0].groups,
            QList<FileTypeGroup>({{u"旧版 SQLite 数据库"_s, {u"db"_s, u"sqlite"_s, u"sqlite3"_s}}}));
  EXPECT_FALSE(selector.calls()[0].multiple);
  EXPECT_FALSE(shown(u"legacy-database"_s));

  // A database the reader refuses: its message, no preview, the other actions offered anyway.
  LegacyDatabaseWriter(path(u"other.db"_s), LegacyDatabaseWriter::Tables::withoutAlbums).close();
  selector.queuePaths({path(u"other.db"_s)});
  press(u"legacy-select-database"_s);
  settle();
  EXPECT_EQ(text(u"legacy-error"_s), legacy_texts::noTables);
  EXPECT_TRUE(shown(u"legacy-relocate-media"_s));
  EXPECT_FALSE(shown(u"legacy-summary"_s));

  selector.queuePaths({database()});
  press(u"legacy-select-database"_s);
  settle();
  EXPECT_FALSE(shown(u"legacy-error"_s));
  EXPECT_EQ(text(u"legacy-database"_s), u"数据库："_s + database());
  EXPECT_EQ(text(u"legacy-summary"_s), u"2 个专辑 · 可迁入 3 · 已迁入 0 · 文件缺失或路径不明确 1"_s);
  EXPECT_EQ(text(u"legacy-records"_s), u"已匹配 1 条逐句记录，1 条无法唯一匹配。展开媒体可查看具体记录。"_s);
  EXPECT_TRUE(shown(u"legacy-missing-hint"_s));
  // The confirm label counts only the ticked media, here the 3 importable ones.
  EXPECT_EQ(find<QPushButton>(u"legacy-confirm-import"_s)->text(), u"确认迁入所选 3 个媒体"_s);
  EXPECT_EQ(row(u"Moved.mp3"_s).data().toString(),
            u"Moved.mp3\nRadio · 文件缺失或重名路径不明确\n0 句字幕 · 0 条已匹配记录 · 0 条待核对"_s);
  // A missing media has no check box, so it can never be selected for import.
  EXPECT_FALSE(page->mediaModel()->flags(row(u"Moved.mp3"_s)) & Qt::ItemIsUserCheckable);
  const QModelIndex lesson = row(u"Lesson 1.mp3"_s);
  // Only the start of the row key is pinned.
  EXPECT_TRUE(lesson.data(LocalLegacyImportPage::rowKeyRole).toString().startsWith(u"legacy-media-k27v04:[1,"_s));
  QStringList details;
  // The children of Lesson 1 are its stored path, the absolute file that was read, and the one
  // record that was not imported, with its reason.
  for (int i = 0; i < page->mediaModel()->rowCount(lesson); ++i)
    details.append(page->mediaModel()->index(i, 0, lesson).data().toString());
  EXPECT_EQ(details, QStringList({u"旧路径：media/Lesson 1.mp3"_s,
                                  u"读取文件："_s + QFileInfo(path(u"old/media/Lesson 1.mp3"_s)).absoluteFilePath(),
                                  u"未迁入记录 #2：Nothing like it\n原因：没有文字及时间可对应的字幕"_s}));
  // Lesson 1 is expanded so that the screenshots show detail lines.
  find<QTreeView>(u"legacy-media-list"_s)->expand(lesson);
  shoot(u"legacy-import-classic-1280x720"_s, {1280, 720});
  shoot(u"legacy-import-classic-800x600"_s, {800, 600});
  shoot(u"legacy-import-classic-1920x1080"_s, {1920, 1080});

  // Unticking every media leaves the albums to import.
  for (const QString& title : {u"Lesson 1.mp3"_s, u"Lesson 2.mp3"_s, u"Lesson 3.mp3"_s}) tick(title, false);
  // With no media ticked, the button offers to import the albums alone and stays enabled.
  EXPECT_EQ(find<QPushButton>(u"legacy-confirm-import"_s)->text(), u"迁入专辑"_s);
  EXPECT_TRUE(find<QPushButton>(u"legacy-confirm-import"_s)->isEnabled());

  // The moved folder: the database stays, a new preview selects every importable media again.
  selector.queuePaths({path(u"moved"_s)});
  // Relocation keeps the database and asks for a folder with its own confirm label.
  press(u"legacy-relocate-media"_s);
  settle();
  EXPECT_EQ(selector.calls().last().kind, u"chooseDirectory"_s);
  EXPECT_EQ(selector.calls().last().confirmLabel, u"使用此媒体目录"_s);
  EXPECT_EQ(text(u"legacy-media-directory"_s), u"媒体目录："_s + path(u"moved"_s));
  // In the new preview Moved.mp3 is found under moved/, so 4 are importable and none missing, and
  // the missing-files hint hides.
  EXPECT_EQ(text(u"legacy-summary"_s), u"2 个专辑 · 可迁入 4 · 已迁入 0 · 文件缺失或路径不明确 0"_s);
  EXPECT_FALSE(shown(u"legacy-missing-hint"_s));
  EXPECT_EQ(find<QPushButton>(u"legacy-confirm-import"_s)->text(), u"确认迁入所选 4 个媒体"_s);

  // Only this import's statuses are kept. The first one is the copying message, and each of the
  // four progress steps must appear.
  statuses.clear();
  press(u"legacy-confirm-import"_s);
  settle();
  for (const QString& step : {u"正在迁入 1 / 4 个媒体…"_s, u"正在迁入 2 / 4 个媒体…"_s, u"正在迁入 3 / 4 个媒体…"_s,
                              u"正在迁入 4 / 4 个媒体…"_s})
    EXPECT_TRUE(statuses.contains(step)) << step.toStdString();
  EXPECT_EQ(statuses.first(), u"正在复制媒体并保存旧学习记录…"_s);
  EXPECT_EQ(text(u"legacy-result"_s), u"本次已迁入 4 个媒体"_s);
  EXPECT_FALSE(find(u"legacy-result-errors"_s)->isVisibleTo(page));
  // The preview is rebuilt after the import: every media now counts as imported, its row says it
  // is skipped, and the button falls back to the albums-only label.
  EXPECT_EQ(text(u"legacy-summary"_s), u"2 个专辑 · 可迁入 0 · 已迁入 4 · 文件缺失或路径不明确 0"_s);
  EXPECT_TRUE(row(u"Lesson 2.mp3"_s).data().toString().contains(u"Lessons · 已迁入，跳过"_s));
  EXPECT_EQ(find<QPushButton>(u"legacy-confirm-import"_s)->text(), u"迁入专辑"_s);
  // The store itself holds the four imported items, not just the page's counts.
  EXPECT_EQ(awaitTask(store.list()).size(), 4);

  awaitTask(settings.selectLayout(LocalMediaLayout::cards));
  // The theme is applied again by hand, as the root does after a layout change, before the cards
  // screenshots are taken.
  applyTheme(scope.get(), TovrinTheme::forLayout(LocalMediaLayout::cards));
  shoot(u"legacy-import-cards-1280x720"_s, {1280, 720});
  shoot(u"legacy-import-cards-800x600"_s, {800, 600});
  shoot(u"legacy-import-cards-1920x1080"_s, {1920, 1080});

  QTest::mouseClick(find<QToolButton>(u"legacy-back"_s), Qt::LeftButton);
  // The page's own back button makes the push yield true.
  EXPECT_EQ(awaitTask(*pushed), QVariant(true));
}

// Without the file selection plug-in (a broken installation) the page says so in Chinese.
TEST_F(LegacyImportPageTest, AMissingFileSelectorIsToldOnThePage) {
  // A null file selector service stands for the missing plug-in. The select press then ends in the
  // page's error text instead of a dialog.
  overridePlatformService<FileSelector>(plugin_names::fileSelector, nullptr);
  press(u"legacy-select-database"_s);
  settle();
  EXPECT_TRUE(shown(u"legacy-error"_s));
  EXPECT_EQ(text(u"legacy-error"_s), kFileSelectionUnavailable);
}

TEST_F(LegacyImportPageTest, AnImportWhereEveryMediaFailedStillReportsAndCloses) {
  if (!ffmpegAvailable()) GTEST_SKIP() << "ffmpeg is missing";
  oldLibrary();
  selector.queuePaths({database()});
  press(u"legacy-select-database"_s);
  settle();
  // The preview already counted these files as importable, so deleting them now makes each copy
  // fail at import time.
  for (const QString& name : {u"Lesson 1.mp3"_s, u"Lesson 2.mp3"_s, u"Lesson 3.mp3"_s})
    QFile::remove(path(u"old/media/"_s + name));
  press(u"legacy-confirm-import"_s);
  settle();
  EXPECT_EQ(text(u"legacy-result"_s), u"本次已迁入 0 个媒体"_s);
  // There is one error line per failed media, each with the store's message for a missing or empty
  // file. Moved.mp3 was never ticked, so it has no line.
  EXPECT_EQ(find<QPlainTextEdit>(u"legacy-result-errors"_s)->toPlainText(),
            u"Lesson 1.mp3：媒体文件不存在或内容为空，请重新选择\nLesson 2.mp3：媒体文件不存在或内容为空，请重新选择\n"
            "Lesson 3.mp3：媒体文件不存在或内容为空，请重新选择"_s);
  QTest::mouseClick(find<QPushButton>(u"legacy-close"_s), Qt::LeftButton);
  // Even with every media failed, closing still yields true.
  EXPECT_EQ(awaitTask(*pushed), QVariant(true));
}

TEST_F(LegacyImportPageTest, AlbumsWithoutMediaAndInvalidNames) {
  struct Case {
    const char* name;
    QList<QString> albums;
    QString button;
    bool enabled;
    QString notes;
  };
  const QList<Case> cases = {
      {"albums only", {u"Empty"_s, QString(u"a\0b"_s)}, u"迁入专辑"_s, true,
       u"未迁入专辑「a\uFFFDb」：名称超过 120 个字符或含无效字符，请在旧版修改后重试"_s},
      {"nothing at all", {}, u"迁入专辑"_s, false, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own numbered file, so one preview never reads the previous case's
    // database.
    const QString file = path(QStringLiteral("case%1.db").arg(++n));
    {
      LegacyDatabaseWriter db(file);
      qint64 id = 1;
      for (const QString& album : c.albums) db.album({{u"id"_s, id++}, {u"name"_s, album}});
    }
    selector.queuePaths({file});
    press(u"legacy-select-database"_s);
    settle();
    EXPECT_TRUE(shown(u"legacy-empty"_s)) << c.name;
    EXPECT_EQ(text(u"legacy-empty"_s), u"旧数据库中没有可恢复的媒体记录。仍可迁入空专辑。"_s);
    EXPECT_EQ(find<QPushButton>(u"legacy-confirm-import"_s)->text(), c.button) << c.name;
    EXPECT_EQ(find<QPushButton>(u"legacy-confirm-import"_s)->isEnabled(), c.enabled) << c.name;
    EXPECT_EQ(find<QPlainTextEdit>(u"legacy-preview-notes"_s)->toPlainText(), c.notes) << c.name;
  }
}

TEST_F(LegacyImportPageTest, WhileAnActionRunsTheScreenCannotBeLeft) {
  // Nothing is queued, so the fake dialog stays open and the page stays busy.
  press(u"legacy-select-database"_s);  // the dialog stays open
  ASSERT_TRUE(QTest::qWaitFor([&] { return selector.openCalls() == 1; }));
  EXPECT_TRUE(page->busy());
  EXPECT_FALSE(find<QToolButton>(u"legacy-back"_s)->isEnabled());
  EXPECT_FALSE(find<QPushButton>(u"legacy-select-database"_s)->isEnabled());
  // While the page is busy, the navigator refuses to pop it.
  EXPECT_FALSE(awaitTask(navigator->maybePop()));
  // Answering the dialog ends the busy state, after which the same pop succeeds.
  selector.answer(FileSelectorResult::cancelled());
  settle();
  EXPECT_TRUE(awaitTask(navigator->maybePop()));
  EXPECT_EQ(awaitTask(*pushed), QVariant());  // the platform's back action gives no result
}

// The old path and the file found are text to select and copy: F2 (or a double-click) on the line
// opens it as selectable text; Esc gives the list its focus back.
TEST_F(LegacyImportPageTest, ThePathLinesOpenAsTextToSelectAndCopy) {
  // The file's bytes are not audio, yet the preview still lists it with both path lines.
  const QModelIndex media = previewOneMedia(u"talk.mp3"_s, file(u"talk.mp3"_s, "not really audio"));
  auto* list = find<QTreeView>(u"legacy-media-list"_s);
  QAbstractItemModel* model = page->mediaModel();
  ASSERT_GE(model->rowCount(media), 2);
  for (int line : {0, 1}) {
    const QModelIndex detail = model->index(line, 0, media);
    const QString text = detail.data().toString();
    SCOPED_TRACE(text.toStdString());
    EXPECT_TRUE(text.startsWith(line == 0 ? u"旧路径："_s : u"读取文件："_s));
    list->scrollTo(detail);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(detail).center());
    ASSERT_EQ(list->currentIndex(), detail);
    // F2 opens an editor in place of the line, and the checks below find it through the focused
    // widget.
    QTest::keyClick(list, Qt::Key_F2);
    auto* editor = qobject_cast<QLabel*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "no text to select";
    EXPECT_EQ(editor->textFormat(), Qt::PlainText);
    EXPECT_EQ(editor->text(), text);
    EXPECT_EQ(editor->accessibleName(), text.section(u'：', 0, 0));
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    if (line == 1) shoot(u"legacy-import-path-text"_s, scope->size());
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));
    // The editor only shows the text; closing it leaves the model's data unchanged.
    EXPECT_EQ(model->index(line, 0, media).data().toString(), text) << "nothing is written back";
  }
}

TEST_F(LegacyImportPageTest, DetailTipsShowOldTextAsItIs) {
  const QString picture = file(u"picture.png"_s, "not really a picture");
  // The stored path holds HTML tags around a real file. The tip must show them as characters, not
  // render them.
  const QString stored = u"<img src=\""_s + picture + u"\"><b>old</b>.mp4"_s;
  const QModelIndex media = previewOneMedia(u"old.mp4"_s, stored);
  auto* list = find<QTreeView>(u"legacy-media-list"_s);
  const QModelIndex detail = page->mediaModel()->index(0, 0, media);
  ASSERT_EQ(detail.data().toString(), u"旧路径："_s + stored);

  // Hovered as a learner would: the tip that shows reads as the stored text, markup included.
  list->scrollTo(detail);
  const QPoint at = list->visualRect(detail).center();
  // A ToolTip help event at the row's centre is the same event that hovering sends.
  QHelpEvent hover(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
  QApplication::sendEvent(list->viewport(), &hover);
  ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }));
  EXPECT_EQ(QToolTip::text(), detail.data(Qt::ToolTipRole).toString());
  QTextDocument shown;
  shown.setHtml(QToolTip::text());
  // Parsing the tip as HTML must give back the stored path, markup included, so any tags in it
  // must be escaped.
  EXPECT_EQ(shown.toPlainText(), u"旧路径："_s + stored);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // The tip is its own top-level window of class QTipLabel, and that window is what gets saved.
    if (window->inherits("QTipLabel") && window->isVisible())
      EXPECT_TRUE(window->grab().save(QDir(screenshotDir()).filePath(u"legacy-import-detail-tip.png"_s)));
  }
  QToolTip::hideText();
}

// By keys alone: after each action the focus is on what the learner goes on with, in view, in
// the active window, also when the dialog's own window closed and left no window active.
TEST_F(LegacyImportPageTest, AfterEachActionTheFocusGoesOnInView) {
  if (!ffmpegAvailable()) GTEST_SKIP() << "ffmpeg is missing";
  oldLibrary();
  ASSERT_TRUE(QTest::qWaitForWindowActive(scope.get()));
  // focusWidget is read again on each call, since every action moves the focus.
  const auto focused = [] { return QApplication::focusWidget(); };
  // The widget's whole rectangle, mapped into the scroll area's viewport, must lie inside that
  // viewport; being partly scrolled away counts as out of view.
  const auto inView = [&](QWidget* widget) {
    auto* body = page->findChild<QScrollArea*>();
    const QRect at(widget->mapTo(body->viewport(), QPoint()), widget->size());
    return widget->isVisible() && body->viewport()->rect().contains(at);
  };
  auto* choose = find<QPushButton>(u"legacy-select-database"_s);
  choose->setFocus(Qt::TabFocusReason);

  // Cancelled: the focus stays on the button.
  selector.queueCancel();
  QTest::keyClick(choose, Qt::Key_Return);
  settle();
  // A cancelled dialog leaves the focus where it was.
  EXPECT_EQ(focused(), choose);

  // The dialog is a window of its own; it closes before the answer is read.
  QTest::keyClick(choose, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return selector.openCalls() == 1; }));
  // A real window is activated and then hidden, copying a native dialog that closes and leaves no
  // window active. The page must make its own window active again.
  QWidget dialog;
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  dialog.hide();
  selector.answer(FileSelectorResult::chosen({database()}));
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == scope.get(); }));
  auto* list = find<QTreeView>(u"legacy-media-list"_s);
  // After a preview, the media list takes the focus with a current row, so arrow keys work at
  // once.
  EXPECT_EQ(focused(), list);
  EXPECT_TRUE(list->currentIndex().isValid());
  EXPECT_TRUE(QTest::qWaitFor([&] { return inView(list); }));
  shoot(u"legacy-import-after-preview-800x600"_s, {800, 600});
  shoot(u"legacy-import-after-preview-1920x1080"_s, {1920, 1080});
  // The default size comes back before tabbing, so the screenshots above do not change the focus
  // chain.
  scope->resize(1280, 720);

  // Tab on to the confirm button; Enter imports; then the way back has the focus.
  auto* confirm = find<QPushButton>(u"legacy-confirm-import"_s);
  // At most four Tabs are sent, so a wrong focus chain ends in the failed ASSERT below instead of
  // an endless loop.
  for (int i = 0; i < 4 && focused() != confirm; ++i) QTest::keyClick(focused(), Qt::Key_Tab);
  ASSERT_EQ(focused(), confirm);
  QTest::keyClick(confirm, Qt::Key_Return);
  settle();
  // Only the 3 lessons are imported; Moved.mp3 stays missing because nothing was relocated.
  EXPECT_EQ(text(u"legacy-result"_s), u"本次已迁入 3 个媒体"_s);
  auto* close = find<QPushButton>(u"legacy-close"_s);
  // After importing, the close button holds the focus, so Enter leaves the page.
  EXPECT_EQ(focused(), close);
  EXPECT_TRUE(QTest::qWaitFor([&] { return inView(close); }));  shoot(u"legacy-import-after-import-1280x720"_s, {1280, 720});
}
