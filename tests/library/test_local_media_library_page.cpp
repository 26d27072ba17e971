// The local media library screen over a real store in a temporary folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSet>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <memory>

#include "support/announcements.h"
#include "appearance/screens/appearance_scope.h"
#include "appearance/appearance_settings.h"
#include "library/local_media_store.h"
#include "legacy_import/screens/local_legacy_import_page.h"
#include "study/screens/local_media_learning_page.h"
#include "library/screens/local_media_library_page.h"
#include "support/await_task.h"
#include "base/platform_services.h"
#include "library/file_selection.h"
#include "plugins/plugin_names.h"
#include "support/fake_file_selector.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"
#include "ui/awaitable_dialog.h"
#include "library/screens/local_media_layout_menu.h"
#include "ui/navigator.h"
#include "ui/style.h"
#include "ui/theme.h"

namespace {

class LocalMediaLibraryPageTest : public ::testing::Test {
 protected:
  // Resets the navigator, which holds the pushed page, and then the appearance scope, so the
  // widgets go while the store they were given is still a live member.
  void TearDown() override {
    navigator.reset();
    scope.reset();
  }

  // Each file's bytes include its own name, so no two imported files share contents. The rescan
  // test shows that repeated files are skipped. The cues become the item's subtitles, and the
  // returned item carries the id that the row keys use.
  LocalMediaItem import(const QString& album, const QString& name, QList<LocalSubtitle> cues = {}) {
    support.writeFile("outside/" + name, QByteArray("media bytes of ") + name.toUtf8());
    return awaitTask(store.importFileResult(album, name, support.filePath("outside/" + name), {.subtitles = cues}))
        .item;
  }

  // Shows the screen as a pushed page and waits for the first load.
  void open(AppearanceSettings* settings = nullptr) {
    // Each call builds a new navigator over a bare root widget. After the push, the library is the
    // only pushed page, which is why later tests compare pushedCount() with 1.
    navigator = std::make_unique<Navigator>();
    navigator->setRootPage(new QWidget());
    // With settings, the navigator is shown inside an AppearanceScope built over them, so layout
    // changes can travel between page and settings. Without settings, the navigator is shown as a
    // window of its own. Both paths use a 900×700 size.
    if (settings) {
      scope = std::make_unique<AppearanceScope>(*settings);
      scope->setChild(navigator.get());
      scope->resize(900, 700);
      scope->show();
    } else {
      navigator->resize(900, 700);
      navigator->show();
    }
    // The page gets the fixture's store by address, so the store must outlive it. The fixture's
    // member order and TearDown make sure it does.
    page = new LocalMediaLibraryPage(false, &store);
    // The task from push is kept in the fixture, so it lives for the rest of the test.
    pushed = navigator->push(page);
    // The page loads on its own once pushed. Polling loading() waits for that first load. Because
    // ASSERT sits in a void helper, a timeout only leaves open() and marks the test failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading(); }));
  }

  // Unlike open(), this awaits the load task itself, so the model has been rebuilt when reload()
  // returns.
  void reload() { awaitTask(page->load()); }

  // The model's row keys in display order: "album-<name>" in the overview and "media-<id>" inside
  // an album, as the tests below compare them.
  QStringList keys() const {
    QStringList out;
    for (const auto& row : page->model().rows()) out << row.key();
    return out;
  }
  QString emptyText() const { return page->findChild<QLabel*>("library-empty-text")->text(); }

  // Member order matters. support comes first because store is built from its provider, and page
  // is a QPointer so tests can see it become null once the navigator is gone.
  TempSupportDir support;
  LocalMediaStore store{support.provider()};
  std::unique_ptr<AppearanceScope> scope;
  std::unique_ptr<Navigator> navigator;
  QPointer<LocalMediaLibraryPage> page;
  std::optional<QCoro::Task<QVariant>> pushed;
};

// The classic and cards layouts use different empty texts. In cards, the album chip row is hidden
// when there are no albums.
TEST_F(LocalMediaLibraryPageTest, EmptyLibraryInvitesAnImportInBothLayouts) {
  open();
  EXPECT_EQ(emptyText(), "暂无专辑");
  EXPECT_TRUE(page->findChild<QLabel*>("library-empty-text")->isVisible());
  awaitTask(page->changeLayout(LocalMediaLayout::cards));
  EXPECT_EQ(emptyText(), "还没有本地媒体\n点击“导入媒体”开始学习");
  EXPECT_FALSE(page->findChild<QWidget*>("library-album-chip-row")->isVisible());
}

// Three files in two albums. The overview lists the albums by name, Radio before Shows.
TEST_F(LocalMediaLibraryPageTest, AlbumsThenMediaWithKeysAndOneSearchField) {
  const auto a = import("Shows", "Friends 1.mp4", {LocalSubtitle(0, 900, "Hello there")});
  const auto b = import("Shows", "Friends 2.mp3");
  import("Radio", "News.mp3");
  open();
  EXPECT_EQ(keys(), (QStringList{"album-Radio", "album-Shows"}));
  EXPECT_EQ(page->listView()->objectName(), "albums");

  // The same QLineEdit is kept across filtering and album changes. Tests hold the pointer and
  // check that searchField() still returns it.
  QLineEdit* search = page->searchField();
  // Matching ignores case: "sho" keeps Shows and drops Radio.
  QTest::keyClicks(search, "sho");
  EXPECT_EQ(keys(), QStringList{"album-Shows"});
  EXPECT_EQ(page->searchField(), search);

  // Opening an album empties the search field, and the list's object name follows the view.
  page->openAlbum("Shows");
  EXPECT_TRUE(search->text().isEmpty());
  EXPECT_EQ(page->listView()->objectName(), "library-Shows");
  EXPECT_EQ(keys().size(), 2);
  EXPECT_TRUE(keys().contains("media-" + a.id()));
  // Leading spaces and capitals still match "Friends 1" only, so the query is trimmed and compared
  // without case.
  QTest::keyClicks(search, "  FRIENDS 1");
  EXPECT_EQ(keys(), QStringList{"media-" + a.id()});
  EXPECT_EQ(page->searchField(), search);
  const QString row = page->model().rows().first().text();
  // The single cue "Hello there" gives the "1 句字幕" part of the row text, and its two words give "2
  // 单词".
  EXPECT_TRUE(row.contains("MP4 · 1 句字幕")) << row.toStdString();
  EXPECT_TRUE(row.contains("2 单词")) << row.toStdString();

  search->clear();
  // No item is mastered, so the done filter leaves no rows and the empty label shows the filter's
  // own message. Pending keeps both items, including the one without cues.
  page->setFilter(LocalMediaFilter::done);
  EXPECT_TRUE(keys().isEmpty());  // nothing mastered; an item without cues is pending
  EXPECT_EQ(emptyText(), "没有符合条件的媒体");
  page->setFilter(LocalMediaFilter::pending);
  EXPECT_EQ(keys().size(), 2);
  (void)b;
}

// The classic album view reads summary, filters, then search (by place and by Tab); the overview
// and the cards layout lead with the search. The summary's and the album cards' statistics carry
// their icons.
TEST_F(LocalMediaLibraryPageTest, TheClassicAlbumViewPutsTheSearchUnderTheSummaryAndFilters) {
  import("Shows", "Friends 1.mp4", {LocalSubtitle(0, 900, "Hello there")});
  open();
  // Applies the classic theme's colours to the navigator, then waits a moment so the page is
  // repainted before pixels are read.
  applyTheme(navigator.get(), TovrinTheme::forLayout(LocalMediaLayout::classic));
  QTest::qWait(30);
  // Maps each widget's origin into page coordinates. This lets the vertical order be compared
  // between widgets with different parents.
  const auto top = [&](QWidget* w) { return w->mapTo(page, QPoint(0, 0)).y(); };
  QLineEdit* search = page->searchField();
  auto* summary = page->findChild<QWidget*>("library-summary");
  auto* filters = page->findChild<QWidget*>("library-filters");

  // The overview: an album card's statistics are pills with their icons, in the accent colour.
  const QRect card = page->listView()->visualRect(page->model().index(0, 0));
  // Grabs the first album card. Pixels exactly equal to the classic primary colour are counted in
  // the card's lower two thirds and left half, where the statistics sit. Exact equality leaves
  // antialiased edges out, so more than 10 such pixels means icons were drawn there.
  const QImage shot = page->listView()->viewport()->grab(card).toImage();
  const QColor accent = TovrinTheme::classicColors().primary;
  int accentPixels = 0;
  for (int y = shot.height() / 3; y < shot.height(); ++y)
    for (int x = 0; x < shot.width() / 2; ++x) accentPixels += shot.pixelColor(x, y) == accent;
  EXPECT_GT(accentPixels, 10) << "no icons beside the album's statistics";

  page->openAlbum("Shows");
  QTest::qWait(30);
  // In an album, the summary and the filters are shown, and the test asserts the top-to-bottom
  // order summary, filters, search.
  ASSERT_TRUE(summary->isVisible() && filters->isVisible());
  EXPECT_LT(top(summary), top(filters));
  EXPECT_LT(top(filters), top(search));
  QStringList stats;
  for (auto* text : summary->findChildren<QLabel*>("library-summary-stat")) stats << text->text();
  // Statistics in child order: media, sentences, words, done, due. For the one imported item these
  // are 1, 1, 2 (two words in "Hello there"), 0 and 0.
  EXPECT_EQ(stats, (QStringList{"1 媒体", "1 句子", "2 单词", "0 已完成", "0 待复习"}));
  // Icon labels are the visible ones marked with the "materialIcon" property. Collecting their
  // texts in a set removes duplicates, so a size of 5 means five different glyphs.
  QSet<QString> statIcons;
  for (auto* label : summary->findChild<QWidget*>("library-summary-stats")->findChildren<QLabel*>())
    if (label->property("materialIcon").toBool() && label->isVisible()) statIcons.insert(label->text());
  EXPECT_EQ(statIcons.size(), 5) << "each statistic has an icon of its own";
  // Tab from the last filter reaches the search.
  QList<QPushButton*> segments = filters->findChildren<QPushButton*>();
  ASSERT_FALSE(segments.isEmpty());
  segments.last()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(segments.last(), Qt::Key_Tab);
  EXPECT_EQ(page->window()->focusWidget(), search);

  // Back in the overview, the search sits above the review-all button. In the cards layout it sits
  // above the filters.
  page->backToAlbums();
  QTest::qWait(30);
  EXPECT_LT(top(search), top(page->findChild<QWidget*>("library-review-all")));
  awaitTask(page->changeLayout(LocalMediaLayout::cards));
  QTest::qWait(30);
  EXPECT_LT(top(search), top(filters));
}

// The cards layout reads the search, the album chips, the filters and then the list; Tab goes the
// same way, also after the chips are made anew.
TEST_F(LocalMediaLibraryPageTest, TabReadsTheCardsAlbumChipsBeforeTheFiltersAndTheList) {
  import("Shows", "Friends 1.mp4");
  import("Songs", "Yesterday.mp3");
  open();
  awaitTask(page->changeLayout(LocalMediaLayout::cards));
  applyTheme(navigator.get(), TovrinTheme::forLayout(LocalMediaLayout::cards));
  QTest::qWait(30);
  // Each pass first checks the Tab order, then chooses a chip with Space, which rebuilds the
  // chips. The second pass therefore checks the order after the rebuild caused by choosing
  // "chip-all".
  for (const QString& chosen : {QStringLiteral("chip-all"), QStringLiteral("chip-Songs")}) {
    SCOPED_TRACE(chosen.toStdString());
    QWidget* at = page->searchField();
    at->setFocus(Qt::TabFocusReason);
    QStringList order;
    // Tab is pressed from the search field until the list has focus, at most 16 times, so a focus
    // cycle that never reaches the list ends the loop. The object name of each widget reached is
    // recorded for the failure message.
    for (int i = 0; i < 16 && at != page->listView(); ++i) {
      QTest::keyClick(at, Qt::Key_Tab);
      at = QApplication::focusWidget();
      ASSERT_NE(at, nullptr);
      order << at->objectName();
    }
    ASSERT_EQ(at, page->listView()) << order.join(u' ').toStdString();
    // The chips come first, all and then the albums by name. The first filter button, "filter-全部",
    // must come later than them.
    const qsizetype firstFilter = order.indexOf(QStringLiteral("filter-全部"));
    EXPECT_EQ(order.mid(0, 3), (QStringList{"chip-all", "chip-Shows", "chip-Songs"})) << order.join(u' ').toStdString();
    EXPECT_GT(firstFilter, 2) << order.join(u' ').toStdString();
    // Choosing a chip by keys rebuilds the chips; the order holds.
    auto* chip = page->findChild<QPushButton*>(chosen);
    chip->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chip, Qt::Key_Space);
    QTest::qWait(30);
  }
}

// The library draws its own bar; opened, the page holds the focus itself (it reads its title),
// and a ring in the layout's focus colour around the title shows it, as on the kit's pages,
// until Tab moves on.
TEST_F(LocalMediaLibraryPageTest, APageHoldingTheFocusRingsItsTitleInBothLayouts) {
  import("Shows", "Friends 1.mp4");
  open();
  // Makes the navigator the active window so that setFocus calls below take effect.
  QApplication::setActiveWindow(navigator.get());
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    SCOPED_TRACE(int(layout));
    awaitTask(page->changeLayout(layout));
    // The page itself takes focus. The ring is expected to appear around the title the page draws
    // in its own bar.
    page->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == page.data(); }));
    QTest::qWait(30);
    auto* ring = page->findChild<QWidget*>(QStringLiteral("app-bar-title-focus"));
    ASSERT_NE(ring, nullptr) << "no ring around the library's title";
    ASSERT_TRUE(ring->isVisible());
    auto* title = page->findChild<QLabel*>(QStringLiteral("library-title"));
    // The text's own width is measured and capped at the label's width, so centred or elided
    // titles still give a rect inside the label.
    const int textWidth = title->fontMetrics().horizontalAdvance(title->text());
    const QRect text(title->geometry().topLeft(), QSize(std::min(textWidth, title->width()), title->height()));
    // The ring may be inset by up to 2 pixels at top and bottom, but it must span the text's full
    // width.
    EXPECT_TRUE(ring->geometry().contains(text.adjusted(0, 2, 0, -2)));
    QWidget* bar = ring->parentWidget();
    // Grabs the ring's parent bar and samples the ring's left and right edges at mid-height. Both
    // must be exactly the focus colour of the current layout.
    const QImage shot = bar->grab().toImage();
    const QRect at = ring->geometry();
    const QColor colour = layout == LocalMediaLayout::cards ? style::kCardsFocusRing : style::kClassicFocusRing;
    EXPECT_EQ(shot.pixelColor(at.left(), at.center().y()), colour);
    EXPECT_EQ(shot.pixelColor(at.right(), at.center().y()), colour);
    // Tab moves focus off the page, and the ring must hide with it.
    QTest::keyClick(page, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), page.data());
    EXPECT_FALSE(ring->isVisible());
  }
}

// A keystroke that keeps the rows keeps the list as it is (no reset: its layout, scroll position
// and focus ring stay); one that changes them resets it once. A list of one row shape is laid out
// from one measured row, one of two shapes row by row.
TEST_F(LocalMediaLibraryPageTest, KeystrokesResetTheListOnlyWhenItsRowsChange) {
  import("Shows", "Friends 1.mp4", {LocalSubtitle(0, 900, "Hello there")});
  const auto b = import("Shows", "Friends 2.mp3");
  import("Radio", "News.mp3");
  open();
  // Album rows all have one height, so the list can measure a single row.
  EXPECT_TRUE(page->listView()->uniformItemSizes());  // album rows
  page->openAlbum("Shows");
  // One row with cues and its progress bar, one without: two heights.
  EXPECT_FALSE(page->listView()->uniformItemSizes());
  QListView* list = page->listView();
  // The item with a cue shows a progress bar and the other does not, so the two rows differ in
  // height and uniform sizes must be off.
  EXPECT_NE(list->visualRect(page->model().index(0)).height(), list->visualRect(page->model().index(1)).height());

  // Counts model resets from here on. Resets are the measure of whether a keystroke rebuilt the
  // list.
  QSignalSpy resets(&page->model(), &QAbstractItemModel::modelReset);
  QLineEdit* search = page->searchField();
  search->setFocus();
  // Every prefix of "FRIENDS ", trimmed, still matches both "Friends 1" and "Friends 2". The row
  // set never changes, so no reset happens.
  QTest::keyClicks(search, "FRIENDS ");  // every prefix, and the trailing space, keeps both rows
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(keys().size(), 2);
  // "FRIENDS 2" keeps only b, which is one reset. A single row has one shape, so uniform sizes
  // come back on.
  QTest::keyClick(search, Qt::Key_2);
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(keys(), QStringList{"media-" + b.id()});
  EXPECT_TRUE(list->uniformItemSizes());
  // Setting the filter that is already active leaves the rows unchanged and does not reset.
  page->setFilter(LocalMediaFilter::all);  // the filter it has
  EXPECT_EQ(resets.count(), 1);
  // Backspace returns to "FRIENDS ", both rows come back, and that is the second reset.
  QTest::keyClick(search, Qt::Key_Backspace);
  EXPECT_EQ(resets.count(), 2);
  EXPECT_EQ(keys().size(), 2);
  // The field keeps the window's focus through the resets (whether the window is the active one
  // is up to the platform).
  EXPECT_EQ(search->window()->focusWidget(), search);

  // In the cards layout, tiles share one height whether or not the item has cues.
  awaitTask(page->changeLayout(LocalMediaLayout::cards));
  EXPECT_TRUE(list->uniformItemSizes());  // list tiles have one height with or without cues
  EXPECT_EQ(list->visualRect(page->model().index(0)).height(), list->visualRect(page->model().index(1)).height());
}

// a is in Shows and b is in Other. Both are selected from inside Shows, although only a is shown
// there.
TEST_F(LocalMediaLibraryPageTest, VanishedAlbumClosesAndRemovedIdsLeaveTheSelection) {
  const auto a = import("Shows", "a.mp3");
  const auto b = import("Other", "b.mp3");
  open();
  page->openAlbum("Shows");
  page->setSelecting(true);
  page->toggleSelected(a.id());
  page->toggleSelected(b.id());
  // Deleting the album removes a from the store. After the reload, the open album no longer
  // exists, so the page returns to the overview and keeps only b's id in the selection.
  awaitTask(store.deleteAlbum("Shows", true));
  reload();
  EXPECT_FALSE(page->album().has_value());
  EXPECT_EQ(page->selected(), QSet<QString>{b.id()});
  EXPECT_EQ(keys(), QStringList{"album-Other"});
}

TEST_F(LocalMediaLibraryPageTest, FailedLoadKeepsTheListsAndShowsTheMessage) {
  import("Shows", "a.mp3");
  open();
  ASSERT_EQ(page->items().size(), 1);
  // Overwrites the store's index with text that is not JSON, so the next load fails.
  support.writeFile("local_media/index.json", "{ not json");
  reload();
  // A failed load sets a non-empty error, keeps the items and rows of the last good load, and
  // shows the error label.
  ASSERT_TRUE(page->error().has_value());
  EXPECT_FALSE(page->error()->isEmpty());
  EXPECT_EQ(page->items().size(), 1);
  EXPECT_EQ(keys(), QStringList{"album-Shows"});
  EXPECT_TRUE(page->findChild<QLabel*>("library-error")->isVisible());
}

TEST_F(LocalMediaLibraryPageTest, BackInAnAlbumReturnsToTheOverviewFirst) {
  import("Shows", "a.mp3");
  open();
  page->openAlbum("Shows");
  // The first back request is taken by the page: it leaves the album and refuses the pop. The
  // second request pops the page.
  EXPECT_FALSE(awaitTask(navigator->maybePop()));
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->album().has_value());
  EXPECT_TRUE(awaitTask(navigator->maybePop()));
}

TEST_F(LocalMediaLibraryPageTest, PlayOpensTheStudyScreenAndReloadsAfterwards) {
  const auto a = import("Shows", "a.mp3");
  open();
  page->openAlbum("Shows");
  // play returns a task that ends after the study screen is popped. The study screen gets the item
  // and the page's layout, classic by default.
  auto playing = page->play(a);
  ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<LocalMediaLearningPage*>(navigator->topPage()); }));
  auto* study = qobject_cast<LocalMediaLearningPage*>(navigator->topPage());
  EXPECT_EQ(study->item().id(), a.id());
  EXPECT_EQ(study->layout(), LocalMediaLayout::classic);
  // Renames the item in the store while the study screen is up. The page's own items only show the
  // new title if it reloads once play finishes.
  awaitTask(store.save(a.copyWith({.title = QStringLiteral("Renamed")})));
  navigator->pop(study);
  awaitTask(std::move(playing));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->items().first().title(), "Renamed");
}

TEST_F(LocalMediaLibraryPageTest, LayoutMenuSwitchesToCardsWithChips) {
  import("Shows", "a.mp3");
  import("Radio", "b.mp3");
  open();
  // The layout menu's actions are found by object name inside its QMenu. Triggering the cards
  // action switches the page and checks that action.
  auto* menu = page->findChild<LocalMediaLayoutMenu*>("local-layout-menu");
  ASSERT_TRUE(menu);
  auto* cards = menu->menu()->findChild<QAction*>("local-layout-cards");
  ASSERT_TRUE(cards);
  cards->trigger();
  EXPECT_EQ(page->layout(), LocalMediaLayout::cards);
  EXPECT_TRUE(cards->isChecked());
  EXPECT_EQ(page->listView()->objectName(), "local-library-cards");
  EXPECT_EQ(keys().size(), 2);
  // Chips are looked up by "chip-" plus the album name. Clicking one opens that album in the cards
  // list.
  auto* chip = page->findChild<QPushButton*>("chip-Radio");
  ASSERT_TRUE(chip);
  chip->click();
  EXPECT_EQ(page->album(), QString("Radio"));
  EXPECT_EQ(keys().size(), 1);
  // Choosing it again, by mouse or by Space, keeps it chosen and shown.
  chip = page->findChild<QPushButton*>("chip-Radio");
  chip->click();
  EXPECT_TRUE(chip->isChecked());
  chip->setFocus();
  QTest::keyClick(chip, Qt::Key_Space);
  EXPECT_TRUE(page->findChild<QPushButton*>("chip-Radio")->isChecked());
  EXPECT_EQ(page->album(), QString("Radio"));
  // The album name is searched too in this layout.
  page->chooseChip(std::nullopt);
  QTest::keyClicks(page->searchField(), "shows");
  EXPECT_EQ(keys().size(), 1);
}

TEST_F(LocalMediaLibraryPageTest, ReviewAllListsOnlyItemsWithDueReviews) {
  // Both items get two cues. Only due has them mastered with review times, so only due counts for
  // review.
  const QList<LocalSubtitle> cues = {LocalSubtitle(0, 900, "One"), LocalSubtitle(1000, 1900, "Two")};
  const auto due = import("Shows", "due.mp3", cues);
  import("Shows", "fresh.mp3", cues);
  LocalMediaItem::IndexTimes reviewAt;
  reviewAt.insert(0, 1000);
  reviewAt.insert(1, 2000);
  awaitTask(store.save(due.copyWith({.mastered = IndexSet{0, 1}, .reviewAt = reviewAt})));
  open();
  auto* reviewAll = page->findChild<QPushButton*>("library-review-all");
  // The button counts one media item and its two sentences with review times.
  EXPECT_EQ(reviewAll->text(), "复习全部 (1个媒体, 2句)");
  EXPECT_TRUE(reviewAll->isEnabled());
  // Review mode swaps the list, the title and the rows to due items only. The summary reports the
  // two due sentences. backToAlbums leaves review mode.
  reviewAll->click();
  EXPECT_TRUE(page->reviewMode());
  EXPECT_EQ(page->listView()->objectName(), "review");
  EXPECT_EQ(page->findChild<QLabel*>("library-title")->text(), "待复习媒体");
  EXPECT_EQ(keys(), QStringList{"media-" + due.id()});
  QStringList summary;
  for (auto* stat : page->findChildren<QLabel*>("library-summary-stat")) summary << stat->text();
  EXPECT_TRUE(summary.contains("2 待复习")) << summary.join(" · ").toStdString();
  page->backToAlbums();
  EXPECT_FALSE(page->reviewMode());
}

TEST_F(LocalMediaLibraryPageTest, LayoutFollowsTheAppearanceSettingsBothWays) {
  // The settings are local and load from the same support directory as the store.
  AppearanceSettings settings(support.provider());
  awaitTask(settings.load());
  open(&settings);
  EXPECT_TRUE(page->findChild<QToolButton*>("open-settings")->isVisible());
  // A change made in the settings reaches the page. A change made on the page is written back to
  // the settings.
  awaitTask(settings.selectLayout(LocalMediaLayout::cards));
  EXPECT_EQ(page->layout(), LocalMediaLayout::cards);
  awaitTask(page->changeLayout(LocalMediaLayout::classic));
  EXPECT_EQ(settings.layout(), LocalMediaLayout::classic);
  EXPECT_EQ(page->layout(), LocalMediaLayout::classic);
  // The scope was built over the local settings, so the navigator and scope go before the settings
  // leave scope.
  navigator.reset();  // before the settings go
  scope.reset();
}

// --- actions, with fake file dialogs ---

class LocalMediaLibraryActionsTest : public LocalMediaLibraryPageTest {
 protected:
  // The open dialog of `name`, once it shows.
  QDialog* dialog(const QString& name) {
    // Polls until a visible dialog with this object name is a child of the page. The last visible
    // one found wins, and nullptr is returned on timeout.
    QDialog* found = nullptr;
    const bool shown = QTest::qWaitFor([&] {
      for (auto* d : page->findChildren<QDialog*>(name)) {
        if (d->isVisible()) found = d;
      }
      return found != nullptr;
    });
    return shown ? found : nullptr;
  }
  // ASSERTs inside a void helper only end the helper. The test fails, but the caller carries on.
  void press(QDialog* d, const QString& button) {
    ASSERT_TRUE(d);
    auto* b = d->findChild<QPushButton*>(button);
    ASSERT_TRUE(b) << button.toStdString();
    b->click();
  }
  // Answers the album question with `album` (the proposal when empty).
  void answerAlbum(const QString& album = {}) {
    // An empty album leaves the proposed text in the field, so tests can check the proposal by
    // accepting it unchanged.
    QDialog* d = dialog("library-ask-text");
    ASSERT_TRUE(d);
    if (!album.isEmpty()) d->findChild<QLineEdit*>("ask-text-field")->setText(album);
    press(d, "dialog-accept");
  }
  QStringList snackTexts() const {
    QStringList out;
    // Snack labels are looked up in the navigator's whole window. Only non-empty texts count, so
    // an empty label adds nothing.
    for (auto* label : navigator->window()->findChildren<QLabel*>("snack-bar-text")) {
      if (!label->text().isEmpty()) out << label->text();
    }
    return out;
  }
  // Appends the relative path to the bytes, so every written file differs in content and none is
  // taken as a repeat.
  QString writeOutside(const QString& relative, const QByteArray& bytes = "bytes") {
    support.writeFile("outside/" + relative, bytes + relative.toUtf8());
    return support.filePath("outside/" + relative);
  }

  // The fake selector answers the page's file and directory requests from queued results and
  // records each call for the checks below.
  FakeFileSelector files;
};

TEST_F(LocalMediaLibraryActionsTest, CancelledFilePickShowsNothing) {
  open();
  // A cancelled pick leaves the page idle and shows no snack. The single recorded call is a
  // multi-file open with one named group of media types.
  files.queueCancel();
  awaitTask(page->actions().importMedia());
  EXPECT_FALSE(page->busy());
  EXPECT_TRUE(snackTexts().isEmpty());
  ASSERT_EQ(files.calls().size(), 1);
  EXPECT_EQ(files.calls()[0].kind, "openFiles");
  EXPECT_TRUE(files.calls()[0].multiple);
  EXPECT_EQ(files.calls()[0].groups.first().label, "音频、视频与字幕");
}

// Without the file selection plug-in (a broken installation) every import says so in Chinese.
TEST_F(LocalMediaLibraryActionsTest, AMissingFileSelectorIsToldInTheSnackBar) {
  open();
  // Replaces the file selector service with nullptr. Both the file import and the directory import
  // must then end idle and show kFileSelectionUnavailable.
  overridePlatformService<FileSelector>(plugin_names::fileSelector, nullptr);
  for (const bool directory : {false, true}) {
    awaitTask(page->actions().importMedia(directory));
    EXPECT_FALSE(page->busy());
    EXPECT_TRUE(snackTexts().contains(kFileSelectionUnavailable)) << snackTexts().join("|").toStdString();
  }
}

TEST_F(LocalMediaLibraryActionsTest, FileImportAsksTheAlbumOpensItAndReportsInASnackBar) {
  open();
  // The window is activated first so that the focus placed after the import can be checked with
  // QApplication::focusWidget().
  QApplication::setActiveWindow(navigator->window());
  ASSERT_TRUE(QTest::qWaitForWindowActive(navigator->window()));
  // The log records what is announced while it exists, which here is the import summary.
  AnnouncementLog log;
  files.queuePaths({writeOutside("a.mp3"), writeOutside("b.mp3")});
  auto running = page->actions().importMedia();
  QDialog* ask = dialog("library-ask-text");
  ASSERT_TRUE(ask);
  // The album question opens with the default album name proposed. While it is open the page is
  // busy and refuses to be popped.
  EXPECT_EQ(ask->findChild<QLineEdit*>("ask-text-field")->text(), "默认专辑");
  EXPECT_TRUE(page->busy());
  EXPECT_FALSE(awaitTask(navigator->maybePop()));  // busy refuses back
  answerAlbum("Music");
  awaitTask(std::move(running));
  EXPECT_FALSE(page->busy());
  // After the import the chosen album is opened. The same summary is shown in the snack bar and
  // announced, with 2 imported and 0 skipped.
  EXPECT_EQ(page->album(), QString("Music"));
  EXPECT_EQ(keys().size(), 2);
  EXPECT_TRUE(snackTexts().contains("已导入 2 个媒体，跳过 0 个重复文件")) << snackTexts().join("|").toStdString();
  EXPECT_EQ(log.said(), QStringList{"已导入 2 个媒体，跳过 0 个重复文件"});
  // The keys act where a screen reader reads: on the first imported row.
  EXPECT_EQ(QApplication::focusWidget(), page->listView()) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() + std::string(" ") + QApplication::focusWidget()->objectName().toStdString() : "none");
  EXPECT_EQ(page->listView()->currentIndex().row(), 0);
}

TEST_F(LocalMediaLibraryActionsTest, EmptyDirectoryTellsSo) {
  open();
  // A directory holding only a text file has nothing importable, so the import ends with a snack
  // instead of any question.
  support.writeFile("empty/readme.txt", "x");
  files.queuePaths({support.filePath("empty")});
  awaitTask(page->actions().importMedia(true));
  ASSERT_EQ(files.calls().size(), 1);
  EXPECT_EQ(files.calls()[0].confirmLabel, "导入此目录");
  EXPECT_TRUE(snackTexts().contains("此目录没有可导入的音频、视频或字幕"));
}

TEST_F(LocalMediaLibraryActionsTest, SplitDirectoryImportShowsTheOverviewAndRescanAsksNothing) {
  // Two files in two subdirectories of Shows.
  writeOutside("Shows/s1/e1.mp3");
  writeOutside("Shows/s2/e2.mp3");
  open();
  files.queuePaths({support.filePath("outside/Shows")});
  auto running = page->actions().importMedia(true);
  // The album question proposes the directory's name. The filing dialog's second choice files by
  // subdirectory, which the splitSubdirectories check confirms.
  answerAlbum();  // proposes the directory's name
  press(dialog("library-directory-filing"), "dialog-choice-2");
  awaitTask(std::move(running));
  // No album is opened after a split import, so the page stays on the overview. The directory is
  // remembered in the library.
  EXPECT_FALSE(page->album().has_value());
  EXPECT_EQ(page->items().size(), 2);
  ASSERT_EQ(page->library().directories().size(), 1);
  EXPECT_TRUE(page->library().directories()[0].splitSubdirectories());

  // Both files are known now: the rescan skips them and so ends in the summary dialog.
  writeOutside("Shows/s1/e3.mp3");
  // Rescanning the remembered directory needs no picker. e1 and e2 are already known, so the
  // result is 1 imported and 2 skipped, shown in a dialog rather than a snack.
  auto again = page->actions().importMedia(false, page->library().directories()[0]);
  // Any visible dialog is taken here, because the summary dialog's object name is not used.
  QDialog* summary = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (auto* d : page->findChildren<QDialog*>()) {
      if (d->isVisible()) summary = d;
    }
    return summary != nullptr;
  }));
  EXPECT_EQ(summary->findChild<QLabel*>("dialog-title")->text(), "已导入 1 个媒体，跳过 2 个重复文件");
  summary->findChild<QPushButton*>("dialog-accept")->click();
  awaitTask(std::move(again));
  EXPECT_EQ(files.calls().size(), 1);  // no directory dialog for the rescan
  EXPECT_EQ(page->items().size(), 3);
}

TEST_F(LocalMediaLibraryActionsTest, TranslationNeedsCuesAndMatchingTimes) {
  const auto bare = import("A", "bare.mp3");
  const auto cued = import("A", "cued.mp3", {LocalSubtitle(0, 1000, "Hello"), LocalSubtitle(2000, 3000, "World")});
  open();
  // Each case picks a translation file for an item and expects one snack message.
  struct Case {
    const char* name;
    LocalMediaItem item;
    QByteArray srt;
    QString message;
  };
  const Case cases[] = {
      {"no cues", bare, "1\n00:00:00,000 --> 00:00:01,000\n你好\n", "请先添加原文字幕"},
      {"no match", cued, "1\n00:01:00,000 --> 00:01:01,000\n你好\n", "译文时间与原文没有匹配，请检查所选字幕"},
      {"match", cued, "1\n00:00:00,000 --> 00:00:01,000\n你好\n", "已匹配 1 / 2 句译文"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path and the written file use the same relative name: the case name with spaces turned
    // into underscores, plus ".zh.srt".
    const QString path = support.filePath(QString("outside/%1.zh.srt").arg(c.name).replace(' ', '_'));
    support.writeFile(QString("outside/%1.zh.srt").arg(c.name).replace(' ', '_'), c.srt);
    files.queuePaths({path});
    // bare has no cues and is refused first. cued's cues run 0–1000 and 2000–3000 ms. A line at
    // one minute matches neither cue, while a line at 0–1000 ms matches the first cue, so 1 of 2
    // is matched.
    awaitTask(page->actions().edit(c.item, LocalMediaAction::translation));
    EXPECT_TRUE(snackTexts().contains(c.message)) << snackTexts().join("|").toStdString();
    EXPECT_FALSE(page->busy());
  }
  // Only the matching case saves. The first cue of cued must then carry the translated text.
  const auto saved = awaitTask(store.list());
  for (const auto& item : saved) {
    if (item.id() == cued.id()) EXPECT_EQ(item.subtitles()[0].translation(), "你好");
  }
}

TEST_F(LocalMediaLibraryActionsTest, RemovingAlbumCopiesConfirmsOnlyWhenTheAlbumHasMedia) {
  // An empty album is removed after choice 1 with no further question, and it disappears from the
  // library.
  awaitTask(store.createAlbum("Empty"));
  import("Full", "a.mp3");
  import("Full", "b.mp3");
  open();
  auto running = page->actions().manageAlbum("Empty", LocalAlbumAction::remove);
  press(dialog("library-album-delete"), "dialog-choice-1");
  awaitTask(std::move(running));
  EXPECT_FALSE(page->library().albums().contains("Empty"));

  // For an album with media, the choice text starts with the media count. Choice 1 then asks for
  // confirmation, naming the 2 copies.
  auto full = page->actions().manageAlbum("Full", LocalAlbumAction::remove);
  QDialog* choice = dialog("library-album-delete");
  ASSERT_TRUE(choice);
  EXPECT_TRUE(choice->findChild<QLabel*>("dialog-text")->text().startsWith("专辑包含 2 个媒体。"));
  press(choice, "dialog-choice-1");
  MessageDialog* sure = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (auto* d : page->findChildren<MessageDialog*>()) {
      if (d->isVisible()) sure = d;
    }
    return sure != nullptr;
  }));
  EXPECT_EQ(sure->findChild<QLabel*>("dialog-title")->text(), "确认移除 2 个媒体副本？");
  // Refusing the confirmation ends the action with both items still in place and the page idle.
  sure->rejectButton()->click();
  awaitTask(std::move(full));
  EXPECT_EQ(page->items().size(), 2);  // nothing removed after the refusal
  EXPECT_FALSE(page->busy());
}

TEST_F(LocalMediaLibraryActionsTest, RenameKeepsALongTitleTheUserDidNotShorten) {
  // 130 characters, a title longer than the field accepts when typing.
  const QString longTitle(130, u'x');
  const auto a = import("A", "a.mp3");
  awaitTask(store.save(a.copyWith({.title = longTitle})));
  open();
  const auto item = page->items().first();
  auto running = page->actions().edit(item, LocalMediaAction::title);
  QDialog* ask = dialog("library-ask-text");
  ASSERT_TRUE(ask);
  auto* field = ask->findChild<QLineEdit*>("ask-text-field");
  EXPECT_EQ(field->text(), longTitle);
  // The cursor goes to the end and typing adds nothing, so the field is full at this length.
  // Accepting unchanged keeps the whole long title.
  field->end(false);
  QTest::keyClicks(field, "yy");  // typing stops at the limit
  EXPECT_EQ(field->text(), longTitle);
  press(ask, "dialog-accept");
  awaitTask(std::move(running));
  EXPECT_EQ(page->items().first().title(), longTitle);
}

TEST_F(LocalMediaLibraryActionsTest, BatchMoveEndsSelectionMode) {
  const auto a = import("A", "a.mp3");
  const auto b = import("A", "b.mp3");
  open();
  page->openAlbum("A");
  // With an empty selection, a batch move opens no dialog and ends at once.
  awaitTask(page->actions().batch(LocalBatchAction::move));  // nothing selected: nothing happens
  EXPECT_FALSE(page->findChild<QDialog*>("library-ask-text"));
  page->setSelecting(true);
  // selectShown selects both rows of the open album. The move then asks for the album and confirms
  // with the count.
  page->selectShown();
  EXPECT_EQ(page->selected().size(), 2);
  auto running = page->actions().batch(LocalBatchAction::move);
  answerAlbum("B");
  MessageDialog* sure = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (auto* d : page->findChildren<MessageDialog*>()) {
      if (d->isVisible()) sure = d;
    }
    return sure != nullptr;
  }));
  EXPECT_EQ(sure->findChild<QLabel*>("dialog-title")->text(), "移动 2 个媒体？");
  sure->acceptButton()->click();
  awaitTask(std::move(running));
  // A confirmed move ends selection mode, clears the selection, and leaves every item in album B.
  EXPECT_FALSE(page->selecting());
  EXPECT_TRUE(page->selected().isEmpty());
  for (const auto& item : page->items()) EXPECT_EQ(item.album(), "B");
  (void)a;
  (void)b;
}

TEST_F(LocalMediaLibraryActionsTest, ClosingThePageWithADialogOpenIsSafe) {
  import("A", "a.mp3");
  open();
  // The create action is still waiting on its dialog when the navigator, and with it the page, is
  // destroyed. The task must still finish.
  auto running = page->actions().manage(LocalLibraryAction::create);
  ASSERT_TRUE(dialog("library-ask-text"));
  navigator.reset();
  awaitTask(std::move(running));
  EXPECT_FALSE(page);
}

TEST_F(LocalMediaLibraryActionsTest, LeavingWhileTheFileDialogIsOpenIsSafe) {
  open();
  auto running = page->actions().importMedia();
  // Waits up to 5 seconds for the picker to be opened once. The page is then destroyed before the
  // picker answers.
  ASSERT_TRUE(QTest::qWaitFor([&] { return files.openCalls() == 1; }, 5000));
  navigator.reset();
  // The dialog answers after the page is gone: nothing of the page is read any more.
  files.answer(FileSelectorResult::chosen({writeOutside("late.mp3")}));
  awaitTask(std::move(running));
  EXPECT_FALSE(page);
}

TEST_F(LocalMediaLibraryActionsTest, TheLayoutMenuShowsThePagesLayoutOnly) {
  open();
  files.queuePaths({writeOutside("a.mp3")});
  auto running = page->actions().importMedia();
  ASSERT_TRUE(dialog("library-ask-text"));
  ASSERT_TRUE(page->busy());
  auto* menu = page->findChild<LocalMediaLayoutMenu*>("local-layout-menu");
  auto* cards = menu->menu()->findChild<QAction*>("local-layout-cards");
  auto* classic = menu->menu()->findChild<QAction*>("local-layout-classic");
  // While an import is busy, the cards action changes nothing. The menu's check marks keep showing
  // the page's classic layout.
  cards->trigger();  // refused while busy
  EXPECT_EQ(page->layout(), LocalMediaLayout::classic);
  EXPECT_TRUE(classic->isChecked());
  EXPECT_FALSE(cards->isChecked());
  answerAlbum("Music");
  awaitTask(std::move(running));
}

}  // namespace

// --- the painted buttons of the rows ---

class LocalMediaLibraryRowsTest : public LocalMediaLibraryActionsTest {
 protected:
  // Clicks the centre of `zone` (the body: the row's free middle) of the row keyed `key`.
  void click(const QString& key, LocalMediaRowDelegate::Zone zone) {
    // The row is found by key and scrolled into view before its rect is read. Body clicks the
    // rect's centre, and any other zone clicks the centre of the rect the delegate reports for
    // that zone.
    const int at = page->model().rowOf(key);
    ASSERT_GE(at, 0) << key.toStdString();
    QListView* list = page->listView();
    const QModelIndex index = page->model().index(at);
    list->scrollTo(index);
    const QRect rect = list->visualRect(index);
    auto* delegate = qobject_cast<LocalMediaRowDelegate*>(list->itemDelegate());
    QPoint point = rect.center();
    if (zone != LocalMediaRowDelegate::Zone::body) {
      const QRect button = delegate->zoneRect(page->model().rows()[at], rect, zone);
      ASSERT_FALSE(button.isEmpty());
      point = button.center();
    }
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
  }
  // Polls for up to a second for an active popup that is a QMenu. It returns nullptr when none
  // appears.
  QMenu* openMenu() {
    QMenu* menu = nullptr;
    (void)QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 1000);
    return menu;
  }
  QStringList actionNames(QMenu* menu) {
    QStringList out;
    for (auto* action : menu->actions()) out << action->objectName();
    return out;
  }
};

TEST_F(LocalMediaLibraryRowsTest, MenuButtonsOpenTheAlbumAndMediaMenus) {
  const auto a = import("Shows", "a.mp4");
  open();
  click("album-Shows", LocalMediaRowDelegate::Zone::menu);
  QMenu* menu = openMenu();
  ASSERT_TRUE(menu);
  // The album menu offers rename and delete. Its tool tip names the album, and clicking its button
  // leaves the overview in place.
  EXPECT_EQ(actionNames(menu), (QStringList{"rename", "delete"}));
  EXPECT_EQ(menu->toolTip(), "管理专辑 Shows");
  menu->close();
  EXPECT_FALSE(page->album().has_value());  // the menu button does not open the album

  click("album-Shows", LocalMediaRowDelegate::Zone::body);
  EXPECT_EQ(page->album(), QString("Shows"));
  click("media-" + a.id(), LocalMediaRowDelegate::Zone::menu);
  menu = openMenu();
  ASSERT_TRUE(menu);
  EXPECT_EQ(actionNames(menu), (QStringList{"subtitle", "translation", "title", "album", "delete"}));
  // The media menu has five actions. Its tool tip uses the title, which is the file name without
  // ".mp4", and opening it pushes no study screen.
  EXPECT_EQ(menu->toolTip(), "管理 a");  // the title is the file name without its extension
  menu->close();
  EXPECT_EQ(navigator->pushedCount(), 1);  // no study screen
}

TEST_F(LocalMediaLibraryRowsTest, SelectionModeTogglesInsteadOfPlaying) {
  const auto a = import("Shows", "a.mp4");
  open();
  page->openAlbum("Shows");
  page->setSelecting(true);
  // In selection mode a body click and a check click toggle the item in and out of the selection.
  // The play button neither toggles nor plays.
  click("media-" + a.id(), LocalMediaRowDelegate::Zone::body);
  EXPECT_EQ(page->selected(), QSet<QString>{a.id()});
  click("media-" + a.id(), LocalMediaRowDelegate::Zone::check);
  EXPECT_TRUE(page->selected().isEmpty());
  click("media-" + a.id(), LocalMediaRowDelegate::Zone::play);
  EXPECT_TRUE(page->selected().isEmpty());
  EXPECT_EQ(navigator->pushedCount(), 1);

  page->setSelecting(false);
  // Out of selection mode, the play button opens the study screen.
  click("media-" + a.id(), LocalMediaRowDelegate::Zone::play);
  ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<LocalMediaLearningPage*>(navigator->topPage()); }));
}

TEST_F(LocalMediaLibraryRowsTest, NothingOpensWhileAnActionRuns) {
  const auto a = import("Shows", "a.mp4");
  open();
  page->openAlbum("Shows");
  auto running = page->actions().edit(a, LocalMediaAction::title);
  QDialog* ask = dialog("library-ask-text");
  ASSERT_TRUE(ask);
  // While an edit dialog is open, the management button and the list are disabled. Menu and play
  // clicks on a row then open nothing.
  EXPECT_FALSE(page->findChild<QToolButton*>("library-management")->isEnabled());
  EXPECT_FALSE(page->listView()->isEnabled());
  click("media-" + a.id(), LocalMediaRowDelegate::Zone::menu);
  EXPECT_FALSE(QApplication::activePopupWidget());
  click("media-" + a.id(), LocalMediaRowDelegate::Zone::play);
  EXPECT_EQ(navigator->pushedCount(), 1);
  press(ask, "dialog-reject");
  awaitTask(std::move(running));
  // Rejecting the dialog ends the action and enables the list again.
  EXPECT_TRUE(page->listView()->isEnabled());
}

TEST_F(LocalMediaLibraryRowsTest, LegacyEntryPushesTheImportScreenAndReloadsAfterIt) {
  open();
  auto* management = page->findChild<QToolButton*>("library-management");
  // The management menu is filled when it opens, so it is popped up once to create the legacy
  // action and then closed.
  management->menu()->popup({0, 0});  // filled when it opens
  QAction* legacy = management->menu()->findChild<QAction*>("legacy");
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->text(), "导入旧版媒体库");
  management->menu()->close();
  legacy->trigger();
  LocalLegacyImportPage* screen = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (screen = qobject_cast<LocalLegacyImportPage*>(navigator->topPage())); }));
  // The import screen works on the page's own store.
  EXPECT_EQ(&screen->store(), &store);
  import("Old", "old.mp3");  // as if the screen had imported it
  // Popping the screen makes the library reload, so the item imported meanwhile shows up under its
  // album.
  navigator->pop(screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->items().size() == 1; }));
  EXPECT_EQ(keys(), QStringList{"album-Old"});
}

// --- width, keyboard and outside text ---

namespace {

// Whether every row spans the list's viewport, with its buttons inside it and inside the window,
// and nothing scrolls sideways. `why` says what is wrong.
bool rowsFitTheViewport(LocalMediaLibraryPage* page, QWidget* window, std::string* why) {
  // A visible horizontal scroll bar, or one with any range, fails at once.
  QListView* list = page->listView();
  if (list->horizontalScrollBar()->isVisible() || list->horizontalScrollBar()->maximum() > 0) {
    *why = "a horizontal scroll bar";
    return false;
  }
  if (page->width() > window->width()) {
    *why = "the page is wider than the window";
    return false;
  }
  const int viewport = list->viewport()->width();
  const int windowRight = window->width();
  auto* delegate = qobject_cast<LocalMediaRowDelegate*>(list->itemDelegate());
  for (int i = 0; i < page->model().rowCount(); ++i) {
    const QRect rect = list->visualRect(page->model().index(i));
    const std::string row = page->model().rows()[i].key().toStdString();
    // Each row must start at or after 0, end inside the viewport, and be at least the viewport
    // width less twice the spacing and one pixel. For example, a viewport of 800 with spacing 8
    // needs rows at least 783 wide.
    if (rect.left() < 0 || rect.right() >= viewport || rect.width() < viewport - 2 * list->spacing() - 1) {
      *why = row + " spans " + std::to_string(rect.left()) + ".." + std::to_string(rect.right()) +
             " in a viewport of " + std::to_string(viewport);
      return false;
    }
    // The menu and play buttons must end inside the viewport and inside the window. Rows without a
    // given button report an empty rect and are skipped.
    for (auto zone : {LocalMediaRowDelegate::Zone::menu, LocalMediaRowDelegate::Zone::play}) {
      const QRect button = delegate->zoneRect(page->model().rows()[i], rect, zone);
      if (button.isEmpty()) continue;
      if (button.right() >= viewport || list->viewport()->mapTo(window, button.topRight()).x() >= windowRight) {
        *why = row + ": a button at " + std::to_string(button.right()) + " outside the viewport";
        return false;
      }
    }
  }
  *why = {};
  return true;
}

}  // namespace

TEST_F(LocalMediaLibraryPageTest, RowsTakeTheViewportWidthAtEverySize) {
  // Enough rows for a vertical scroll bar in every view.
  for (int i = 0; i < 12; ++i) import(QStringLiteral("Album %1").arg(i, 2, 10, QChar(u'0')), QStringLiteral("m%1.mp4").arg(i));
  for (int i = 0; i < 12; ++i) import(QStringLiteral("Album 00"), QStringLiteral("Episode %1.mp3").arg(i));
  open();
  struct View {
    const char* name;
    LocalMediaLayout layout;
    std::optional<QString> album;
  };
  const View views[] = {{"classic albums", LocalMediaLayout::classic, std::nullopt},
                        {"classic album", LocalMediaLayout::classic, QStringLiteral("Album 00")},
                        {"cards", LocalMediaLayout::cards, std::nullopt}};
  for (const View& view : views) {
    awaitTask(page->changeLayout(view.layout));
    if (view.album) {
      page->openAlbum(*view.album);
    } else {
      page->backToAlbums();
    }
    // Laid out wide first, then narrowed (the way the rows were left behind), then widened.
    for (const int width : {1280, 800, 1920}) {
      navigator->resize(width, 720);
      std::string why;
      EXPECT_TRUE(QTest::qWaitFor([&] { return rowsFitTheViewport(page, navigator.get(), &why); }))
          << view.name << " at " << width << ": " << why;
      EXPECT_TRUE(page->listView()->verticalScrollBar()->isVisible()) << view.name << " at " << width;
    }
  }
}

TEST_F(LocalMediaLibraryRowsTest, ArrowsHomeEndAndEnterWalkAndOpenTheList) {
  import("A", "a.mp4");
  import("B", "b.mp4");
  import("C", "c.mp4");
  import("C", "d.mp4");
  open();
  QListView* list = page->listView();
  // Reads the current row's key through the model's KeyRole.
  auto currentKey = [&] { return list->currentIndex().data(LocalMediaLibraryModel::KeyRole).toString(); };
  page->activateWindow();
  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));
  // Focus alone makes the first row current. With three albums A, B and C, End reaches C and Home
  // returns to A.
  EXPECT_EQ(currentKey(), "album-A");  // a focused list always shows where the keys act
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(currentKey(), "album-B");
  QTest::keyClick(list, Qt::Key_End);
  EXPECT_EQ(currentKey(), "album-C");
  QTest::keyClick(list, Qt::Key_Home);
  EXPECT_EQ(currentKey(), "album-A");
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Down);
  // A reload keeps the place.
  reload();
  EXPECT_EQ(currentKey(), "album-C");
  QTest::keyClick(list, Qt::Key_Up);
  QTest::keyClick(list, Qt::Key_Down);
  // Return on album C opens it with the list still focused and its first media row current.
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(page->album(), QString("C"));
  EXPECT_TRUE(list->hasFocus());
  ASSERT_EQ(page->model().rowCount(), 2);
  EXPECT_EQ(currentKey(), page->model().rows().first().key());
  QTest::keyClick(list, Qt::Key_End);
  const QString last = page->model().rows().last().key();
  EXPECT_EQ(currentKey(), last);
  // End and then Enter play the last media row, and the study screen shows that item.
  QTest::keyClick(list, Qt::Key_Enter);
  ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<LocalMediaLearningPage*>(navigator->topPage()); }));
  EXPECT_EQ("media-" + qobject_cast<LocalMediaLearningPage*>(navigator->topPage())->item().id(), last);
}

// The one list serves every view: a view opened from a list scrolled down starts at its top.
TEST_F(LocalMediaLibraryRowsTest, EveryViewStartsAtTheTop) {
  const QList<LocalSubtitle> cues = {LocalSubtitle(0, 900, "One"), LocalSubtitle(1000, 1900, "Two")};
  LocalMediaItem::IndexTimes reviewAt;
  reviewAt.insert(0, 1000);
  reviewAt.insert(1, 2000);
  // Twelve single-item albums A00–A11 plus Z, whose 30 items all have reviews due, so the overview
  // ends with album Z.
  for (int i = 0; i < 12; ++i) import(QStringLiteral("A%1").arg(i, 2, 10, QChar(u'0')), QStringLiteral("a%1.mp3").arg(i));
  for (int i = 0; i < 30; ++i) {
    const LocalMediaItem item = import("Z", QStringLiteral("z%1.mp3").arg(i), cues);
    awaitTask(store.save(item.copyWith({.mastered = IndexSet{0, 1}, .reviewAt = reviewAt})));
  }
  open();
  QListView* list = page->listView();
  QScrollBar* scroll = list->verticalScrollBar();
  auto currentRow = [&] { return list->currentIndex().row(); };
  page->activateWindow();
  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));
  // Presses End and waits until the list has scrolled to its maximum, which must be above 0.
  const auto toTheBottom = [&] {
    QTest::keyClick(list, Qt::Key_End);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->value() > 0 && scroll->value() == scroll->maximum(); }));
  };

  // "复习全部" from the overview scrolled to the bottom.
  toTheBottom();
  auto* reviewAll = page->findChild<QPushButton*>("library-review-all");
  QTest::mouseClick(reviewAll, Qt::LeftButton);
  ASSERT_TRUE(page->reviewMode());
  ASSERT_EQ(page->model().rowCount(), 30);
  EXPECT_EQ(scroll->value(), 0);
  EXPECT_EQ(currentRow(), 0);

  // The review list scrolled down, then back: the overview starts at the top too.
  list->setFocus(Qt::TabFocusReason);
  toTheBottom();
  // The back button leaves review mode, and the overview starts at the top again.
  QTest::mouseClick(page->findChild<QToolButton*>("library-back"), Qt::LeftButton);
  ASSERT_FALSE(page->reviewMode());
  EXPECT_EQ(scroll->value(), 0);

  // An album opened with Enter from the bottom of the overview.
  list->setFocus(Qt::TabFocusReason);
  toTheBottom();
  EXPECT_EQ(list->currentIndex().data(LocalMediaLibraryModel::KeyRole).toString(), "album-Z");
  // Return on Z, the last album, opens its 30 items at the top. Focus stays on the list.
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_EQ(page->album(), QString("Z"));
  ASSERT_EQ(page->model().rowCount(), 30);
  EXPECT_EQ(scroll->value(), 0);
  EXPECT_EQ(currentRow(), 0);
  EXPECT_TRUE(list->hasFocus());
}

TEST_F(LocalMediaLibraryRowsTest, TheFocusedRowWearsTheFocusRingInBothLayouts) {
  import("A", "a.mp4");
  import("B", "b.mp4");
  open();
  QListView* list = page->listView();
  page->activateWindow();
  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));
  for (const auto& entry : {std::pair{LocalMediaLayout::classic, style::kClassicFocusRing},
                            std::pair{LocalMediaLayout::cards, style::kCardsFocusRing}}) {
    const LocalMediaLayout layout = entry.first;
    const QColor ring = entry.second;
    awaitTask(page->changeLayout(layout));
    list->setFocus(Qt::TabFocusReason);
    // Home makes row 0 current, so only that row should show the ring.
    QTest::keyClick(list, Qt::Key_Home);
    // The middle of the card's left edge, one pixel in: on the ring of the focused row only.
    auto edge = [&](int row) {
      const QRect rect = list->visualRect(page->model().index(row));
      const QImage image = list->viewport()->grab().toImage();
      return image.pixelColor(rect.left() + 2, rect.center().y());
    };
    // Colours count as near when their red, green and blue differences add up to at most 40, which
    // allows for blending at the ring's edge.
    auto near = [](const QColor& a, const QColor& b) {
      return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 40;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(edge(0), ring); }))
        << int(layout) << ": " << edge(0).name().toStdString();
    EXPECT_FALSE(near(edge(1), ring)) << edge(1).name().toStdString();
  }
}

TEST_F(LocalMediaLibraryActionsTest, NamesFromOutsideAreNeverMarkup) {
  // Album and file names contain markup and an ampersand that must be shown as typed.
  const QString album = QStringLiteral("<b>Loud</b> & <i>clear</i>");
  const auto a = import(album, "<u>x.mp4");
  open();
  page->openAlbum(album);
  // Every label that shows the album name shows it as it is.
  int showing = 0;
  // Every label showing "<b>" must use plain text format. At least the page title and the summary
  // show the album name.
  for (QLabel* label : page->findChildren<QLabel*>()) {
    if (!label->text().contains(QStringLiteral("<b>"))) continue;
    ++showing;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
  EXPECT_GE(showing, 2);  // the page's title and the summary's
  // The row's tool tip too: shown as the text, not as bold and underlined.
  QListView* list = page->listView();
  const int at = page->model().rowOf("media-" + a.id());
  const QRect rect = list->visualRect(page->model().index(at));
  auto* delegate = qobject_cast<LocalMediaRowDelegate*>(list->itemDelegate());
  const QPoint menu = delegate->zoneRect(page->model().rows()[at], rect, LocalMediaRowDelegate::Zone::menu).center();
  // A help event at the menu button's centre makes the delegate set the row's tool tip.
  QHelpEvent help(QEvent::ToolTip, menu, list->viewport()->mapToGlobal(menu));
  QApplication::sendEvent(list->viewport(), &help);
  ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::text().isEmpty(); }));
  QTextDocument shown;
  // The tool tip text is read as HTML. Its plain text must be the title with "<u>" as literal
  // characters, so the name was escaped and not rendered.
  shown.setHtml(QToolTip::text());
  EXPECT_EQ(shown.toPlainText(), QStringLiteral("管理 <u>x"));
  QToolTip::hideText();
  // The delete question names the album as it is.
  auto running = page->actions().manageAlbum(album, LocalAlbumAction::remove);
  QDialog* ask = dialog("library-album-delete");
  ASSERT_TRUE(ask);
  // Every label in the delete question uses plain text format. Rejecting ends the action.
  for (QLabel* label : ask->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  ask->reject();
  awaitTask(std::move(running));
}
