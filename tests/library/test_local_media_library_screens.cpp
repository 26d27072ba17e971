// The library screen drawn in both layouts over a library imported from media made by ffmpeg.
// The pictures are written to $MIREVALE_SCREENSHOT_DIR for a look by eye (else to a temporary
// folder of the run); the checks below catch rows painted with the wrong parts or colours.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "appearance/screens/appearance_scope.h"
#include "appearance/appearance_settings.h"
#include "library/local_media_importer.h"
#include "library/local_media_store.h"
#include "library/screens/local_media_library_page.h"
#include "support/await_task.h"
#include "support/qt_printers.h"
#include "support/screenshot_dir.h"
#include "support/temp_support_dir.h"
#include "support/test_media.h"
#include "ui/app_font.h"
#include "ui/theme.h"
#include "ui/navigator.h"

namespace {

// Builds SubRip text with one cue per line: line i becomes cue i+1, shown from second i to i.9.
// For example, index 1 gives "2", then "00:00:01,000 --> 00:00:01,900", then the line's text and a
// blank line.
QByteArray srt(const QStringList& lines) {
  QByteArray out;
  for (int i = 0; i < lines.size(); ++i) {
    out += QByteArray::number(i + 1) + "\n00:00:0" + QByteArray::number(i) + ",000 --> 00:00:0" +
           QByteArray::number(i) + ",900\n" + lines[i].toUtf8() + "\n\n";
  }
  return out;
}

// Compares only the red, green and blue channels and ignores alpha. Each channel may differ by up
// to the tolerance, so a pixel sampled from a rendered picture still matches its expected colour
// after small shading differences.
bool near(const QColor& a, const QColor& b, int tolerance = 12) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

class LocalMediaLibraryScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every media file below is made with ffmpeg, so without it there is nothing to show.
    if (!ffmpegAvailable()) GTEST_SKIP() << "ffmpeg is missing";
    useThemeFont();  // as the program does
    loadThemeFonts(QStringLiteral(MIREVALE_BIN_DIR "/data/tavolt_assets"));
    // Four media files go into "picked", and two of them get subtitle files of the same base name.
    // Each album imports three files but expects two imported items, so the .srt is not counted as
    // an item of its own.
    const QString source = support.filePath(QStringLiteral("picked"));
    QDir().mkpath(source);
    makeColourBarsVideo(source + "/Friends S01E01.mp4", 1.0);
    makeColourBarsVideo(source + "/Friends S01E02.mp4", 1.5);
    makeToneAudio(source + "/BBC Learning English.mp3", 1.0);
    makeToneAudio(source + "/Podcast Episode 12.m4a", 1.0, {}, 660);
    support.writeFile("picked/Friends S01E01.srt",
                      srt({"How you doin'?", "We were on a break!", "Could I be wearing any more clothes?"}));
    support.writeFile("picked/BBC Learning English.srt",
                      srt({"Welcome to the programme.", "Today we talk about idioms."}));
    auto importInto = [&](const QString& album, const QStringList& names) {
      QList<LocalImportFile> files;
      for (const auto& name : names) files.append({source + "/" + name, name});
      const auto result = awaitTask(LocalMediaImporter(store).import(files, album, std::nullopt, {}, false));
      EXPECT_EQ(result.imported, 2) << result.messages.join(u'|').toStdString();
    };
    importInto("Friends", {"Friends S01E01.mp4", "Friends S01E01.srt", "Friends S01E02.mp4"});
    importInto("Radio", {"BBC Learning English.mp3", "BBC Learning English.srt", "Podcast Episode 12.m4a"});
    // Some study: two sentences learnt, one of them due for review, and a position.
    for (const auto& item : awaitTask(store.list())) {
      if (item.title() != QStringLiteral("Friends S01E01")) continue;
      LocalMediaItem::IndexTimes reviewAt;
      reviewAt.insert(0, 1000);
      awaitTask(store.save(item.copyWith({.positionMs = 125000, .mastered = IndexSet{0, 1}, .reviewAt = reviewAt})));
    }

    // The window is built as a navigator with a blank root page, placed inside the appearance
    // scope at 1280x720. It must be exposed before grab() can return a real picture.
    navigator = std::make_unique<Navigator>();
    navigator->setRootPage(new QWidget());
    scope = std::make_unique<AppearanceScope>(settings);
    scope->setChild(navigator.get());
    scope->resize(1280, 720);
    scope->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scope.get()));
    page = new LocalMediaLibraryPage(false, &store);
    // The push task is kept in the fixture. The wait then blocks until the page has finished its
    // first load, so the tests see all rows.
    pushed = navigator->push(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading(); }));
  }

  void TearDown() override {
    // The navigator is destroyed before the scope it was set into.
    navigator.reset();
    scope.reset();
    // savedFont was captured when the fixture was built, before SetUp loaded the theme fonts, so
    // this puts the application font back for later tests.
    QApplication::setFont(savedFont);
  }

  QImage shoot(const QString& name) {
    // Waits 50 ms so pending repaints land, grabs the whole window and saves it as <name>.png. The
    // image is returned for pixel checks.
    QTest::qWait(50);
    const QImage image = scope->grab().toImage();
    EXPECT_TRUE(image.save(QDir(screenshotDir()).filePath(name + ".png")));
    return image;
  }

  // A row's zone in the picture's coordinates.
  QRect zone(const QString& key, LocalMediaRowDelegate::Zone which) {
    // Returns an empty rect when the key is not a current row. The delegate's zone is in viewport
    // coordinates, so it is shifted by the viewport's origin within the scope to index the grabbed
    // image.
    QListView* list = page->listView();
    const int at = page->model().rowOf(key);
    if (at < 0) return {};
    const QRect rect = list->visualRect(page->model().index(at));
    auto* delegate = qobject_cast<LocalMediaRowDelegate*>(list->itemDelegate());
    const QRect local = delegate->zoneRect(page->model().rows()[at], rect, which);
    return local.translated(list->viewport()->mapTo(scope.get(), QPoint(0, 0)));
  }

  QString keyOf(const QString& title) {
    for (const auto& item : page->items()) {
      // Media rows are keyed "media-" plus the item id. An empty result means no such title, and
      // callers assert against that.
      if (item.title() == title) return "media-" + item.id();
    }
    return {};
  }

  QFont savedFont = QApplication::font();
  TempSupportDir support;
  // The store and the appearance settings share the temporary directory's provider.
  LocalMediaStore store{support.provider()};
  AppearanceSettings settings{support.provider()};
  std::unique_ptr<AppearanceScope> scope;
  std::unique_ptr<Navigator> navigator;
  QPointer<LocalMediaLibraryPage> page;
  // Holds the task returned by push so it stays alive for the whole test.
  std::optional<QCoro::Task<QVariant>> pushed;
};

TEST_F(LocalMediaLibraryScreens, ClassicAndCardsLayouts) {
  awaitTask(settings.load());
  ASSERT_EQ(page->items().size(), 4);

  // Albums are listed first, with Friends on top.
  EXPECT_EQ(page->model().rowOf("album-Friends"), 0);
  const QImage overview = shoot("library-classic-albums");
  EXPECT_FALSE(overview.isNull());

  // Saving a review time in SetUp gives review mode a sentence to show.
  page->reviewAll();
  ASSERT_TRUE(page->reviewMode());
  shoot("library-classic-review");
  page->backToAlbums();

  page->openAlbum("Friends");
  const QImage album = shoot("library-classic-album");
  const QString episode = keyOf("Friends S01E01");
  ASSERT_FALSE(episode.isEmpty());
  // The play button is a blue disc (sampled clear of its white triangle).
  const QRect play = zone(episode, LocalMediaRowDelegate::Zone::play);
  ASSERT_FALSE(play.isEmpty());
  // Samples 3 px below the zone's top edge at its centre, which lies on the disc but above the
  // triangle.
  EXPECT_TRUE(near(album.pixelColor(play.center().x(), play.top() + 3), QColor(0x2F, 0x80, 0xED)))
      << album.pixelColor(play.center().x(), play.top() + 3).name().toStdString();
  // The 3 matches the three cues written for Friends S01E01.
  EXPECT_TRUE(page->model().rows()[page->model().rowOf(episode)].text().contains("MP4 · 3 句字幕"));

  awaitTask(page->changeLayout(LocalMediaLayout::cards));
  // Clearing the chip drops any filter, so all four media show as tiles.
  page->chooseChip(std::nullopt);
  const QImage cards = shoot("library-cards");
  EXPECT_EQ(page->model().rowCount(), 4);
  // Tiles of the cards layout carry only the menu button.
  EXPECT_TRUE(zone(episode, LocalMediaRowDelegate::Zone::play).isEmpty());
  EXPECT_FALSE(zone(episode, LocalMediaRowDelegate::Zone::menu).isEmpty());
  // Samples near the left edge, away from rows, where only the layout background is painted.
  EXPECT_NE(cards.pixelColor(4, 200), album.pixelColor(4, 200));  // each layout's own background
}

TEST_F(LocalMediaLibraryScreens, EveryWindowSizeAndTheKeyboardFocus) {
  awaitTask(settings.load());
  // Each size starts again from the classic album list, so every shot is taken from the same
  // state.
  for (const QSize size : {QSize(800, 600), QSize(1280, 720), QSize(1920, 1080)}) {
    scope->resize(size);
    const QString at = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
    awaitTask(page->changeLayout(LocalMediaLayout::classic));
    page->backToAlbums();
    shoot("library-classic-albums" + at);
    page->openAlbum("Friends");
    shoot("library-classic-album" + at);
    awaitTask(page->changeLayout(LocalMediaLayout::cards));
    page->chooseChip(std::nullopt);
    shoot("library-cards" + at);
  }
  // The focus on a tool button, a filter chip and a row, in each layout's theme.
  scope->resize(1280, 720);
  // The window is made active so that setFocus below takes effect and the focus frame is painted.
  QApplication::setActiveWindow(scope.get());
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    awaitTask(page->changeLayout(layout));
    page->openAlbum("Friends");
    const QString name = layout == LocalMediaLayout::classic ? QStringLiteral("classic") : QStringLiteral("cards");
    const std::pair<QWidget*, const char*> targets[] = {
        {page->findChild<QWidget*>("library-refresh"), "tool-button"},
        {page->findChild<QWidget*>("filter-已完成"), "filter"},
        {page->listView(), "row"}};
    for (const auto& entry : targets) {
      QWidget* target = entry.first;
      const char* what = entry.second;
      // Fails here if an object name no longer matches a widget.
      ASSERT_TRUE(target) << what;
      target->setFocus(Qt::TabFocusReason);
      EXPECT_TRUE(QTest::qWaitFor([&] { return target->hasFocus(); })) << what;
      shoot("library-focus-" + name + "-" + what);
    }
    // A menu is a window of its own: it takes the application's font.
    QMenu* menu = page->findChild<QToolButton*>("library-management")->menu();
    // Pops the menu near the window's top right. Being its own window, it is missing from
    // scope->grab(), so it is grabbed and saved separately.
    menu->popup(scope->mapToGlobal(QPoint(scope->width() - 260, 48)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    QTest::qWait(50);
    EXPECT_TRUE(menu->grab().save(QDir(screenshotDir()).filePath("library-menu-" + name + ".png")));
    menu->close();
  }
}

// Media added behind the screen's back show only after a reload: F5, or the wheel turned up two
// notches in a row over the list at its top, as the notebooks have it.
TEST_F(LocalMediaLibraryScreens, F5AndTheWheelPastTheListsTopReloadIt) {
  awaitTask(settings.load());
  QApplication::setActiveWindow(scope.get());
  QListView* list = page->listView();
  const auto addBehindTheScreen = [&](const QString& album) {
    // Imports go straight into the store, not through the page, so the page cannot know about them
    // until it reloads.
    support.writeFile("outside/" + album + ".mp3", "media bytes of " + album.toUtf8());
    awaitTask(store.importFileResult(album, album + ".mp3", support.filePath("outside/" + album + ".mp3"), {}));
  };
  const auto listed = [&](const QString& album) { return page->model().rowOf("album-" + album) >= 0; };
  // Through the window, to whatever is under the pointer, as the desktop delivers it.
  const auto wheelUp = [&] {
    // One notch is 120 units upward, sent at the centre of the list's viewport.
    const QPoint at = list->viewport()->mapTo(scope.get(), list->viewport()->rect().center());
    QWheelEvent wheel(at, scope->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Sent to the window handle rather than the list, so Qt routes it to the widget under the
    // point.
    QApplication::sendEvent(scope->windowHandle(), &wheel);
    QCoreApplication::processEvents();
  };

  addBehindTheScreen("Later");
  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));
  QTest::keyClick(list, Qt::Key_F5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return listed("Later"); })) << "F5 reloads";
  // Reloading must not take focus away from the list.
  EXPECT_TRUE(list->hasFocus());

  addBehindTheScreen("Pulled");
  // The pull only counts at the top, so the list must already be scrolled to its minimum.
  ASSERT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->minimum());
  wheelUp();
  // Gives a reload that one notch might wrongly trigger time to show up before checking that it
  // did not.
  QTest::qWait(200);
  EXPECT_FALSE(listed("Pulled")) << "one notch is no pull";
  wheelUp();
  EXPECT_TRUE(QTest::qWaitFor([&] { return listed("Pulled"); })) << "two notches at the top are";
}

}  // namespace
