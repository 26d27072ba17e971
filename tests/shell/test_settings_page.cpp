// The settings screen over the real appearance settings and their file.

#include <QAccessible>
#include <QPushButton>

#include <gtest/gtest.h>

#include "library/screens/local_subtitle_export_page.h"
#include "support/app_fixture.h"
#include "support/title_ring_probe.h"
#include "review_ai/screens/local_ai_settings_page.h"
#include "review_ai/screens/local_review_settings_page.h"
#include "shell/settings_page.h"
#include "ui/style.h"

namespace {

// The status line shown once a read or a save has succeeded; it ends every successful sequence
// below.
const QString kSaved = QStringLiteral("样式自动保存在本设备，重启后继续使用。");

// A signed-out application with the settings page pushed on its navigator; the helpers find the
// page's widgets by object name so each test can read the status, error, retry button and layout
// cards.
struct SettingsScreen {
  AppFixture f;
  QWidget* page = nullptr;

  SettingsScreen() {
    f.startSignedOut();
    // The page is built only after start-up and then pushed; the push result is discarded because
    // no test waits on it.
    page = new SettingsPage;
    (void)f.navigator().push(page);
  }
  AppearanceSettings& appearance() const { return f.state->appearance(); }
  // Builds the card's object name from the layout, so "cards" looks up "settings-style-cards".
  QAbstractButton* card(const char* layout) const {
    return f.find<QAbstractButton>(QStringLiteral("settings-style-") + QString::fromLatin1(layout),
                                   page);
  }
  // The status line, or none when it is hidden.
  QString status() const {
    auto* label = f.find<QLabel>(QStringLiteral("settings-style-status"), page);
    return label->isVisible() ? label->text() : QStringLiteral("<none>");
  }
  QString error() const {
    auto* label = f.find<QLabel>(QStringLiteral("settings-style-error"), page);
    // A hidden error label reads as empty, which lets tests compare against "" after a successful
    // retry.
    return label->isVisible() ? label->text() : QString();
  }
  QPushButton* retry() const {
    return f.find<QPushButton>(QStringLiteral("settings-style-retry"), page);
  }
  // A folder that cannot be created: its parent is a file.
  void breakFolder() {
    // Saves fail from here on because the folder is placed under the file "blocker", where no
    // directory can be created.
    f.support.writeFile(QStringLiteral("blocker"), "x");
    *f.appearanceFolder = f.support.filePath(QStringLiteral("blocker/inside"));
  }
  // Points the folder back at the support directory, where file() reads appearance.json.
  void repairFolder() { *f.appearanceFolder = f.support.path(); }
  QByteArray file() const { return f.support.readFile(QStringLiteral("appearance.json")); }
};

}  // namespace

TEST(SettingsPage, TheStatusFollowsReadingSavingAndFailing) {
  SettingsScreen s;
  // The file is written before load(), so the load reads the cards layout.
  s.f.support.writeFile(QStringLiteral("appearance.json"), R"({"version":1,"layout":"cards"})");
  // What the page shows after each change; the page itself is told first.
  QStringList shown;
  // The lambda runs on each change and checks that both cards stay enabled while reading or
  // saving.
  QObject::connect(&s.appearance(), &AppearanceSettings::changed, s.page, [&] {
    shown << s.status();
    EXPECT_TRUE(s.card("classic")->isEnabled());
    EXPECT_TRUE(s.card("cards")->isEnabled());
  });

  // One load emits two changes: the reading status first, then the saved status.
  awaitTask(s.appearance().load());
  EXPECT_EQ(shown, (QStringList{"正在读取样式…", kSaved}));
  EXPECT_TRUE(s.card("cards")->isChecked());
  EXPECT_FALSE(s.retry()->isVisible());

  shown.clear();
  click(s.card("classic"));
  // The click starts an asynchronous save, so the test waits until no save is pending before it
  // inspects the file.
  ASSERT_TRUE(waitUntil([&] { return s.appearance().pendingSaves() == 0; }));
  EXPECT_EQ(shown, (QStringList{"正在保存样式…", kSaved}));
  // The file is written compactly and holds only the version and the layout.
  EXPECT_EQ(s.file(), R"({"version":1,"layout":"classic"})");

  // A failed save: its text and an enabled retry, no status line.
  s.breakFolder();
  // With the folder broken, the layout still switches in memory, but its save fails.
  click(s.card("cards"));
  ASSERT_TRUE(waitUntil([&] { return s.appearance().pendingSaves() == 0; }));
  EXPECT_EQ(s.status(), "<none>");
  EXPECT_EQ(s.error(), "样式已切换，但保存失败。请检查存储空间后重试；重启后可能恢复原样式。");
  EXPECT_TRUE(s.retry()->isVisible());
  EXPECT_TRUE(s.retry()->isEnabled());
  EXPECT_TRUE(s.card("cards")->isChecked()) << "the choice stays in use";

  // The retry writes the current layout again.
  s.repairFolder();
  shown.clear();
  // Retry is clicked only after the folder is repaired, so this save succeeds.
  click(s.retry());
  ASSERT_TRUE(waitUntil([&] { return s.appearance().pendingSaves() == 0; }));
  EXPECT_EQ(s.error(), "");
  EXPECT_FALSE(s.retry()->isVisible());
  EXPECT_EQ(shown, (QStringList{"正在保存样式…", kSaved}));
  EXPECT_EQ(s.file(), R"({"version":1,"layout":"cards"})");
}

TEST(SettingsPage, AnUnreadableFileShowsTheReadTextWithARetry) {
  SettingsScreen s;
  // "[1, 2]" is valid JSON but not an object, so reading fails and the classic layout is used.
  s.f.support.writeFile(QStringLiteral("appearance.json"), "[1, 2]");
  awaitTask(s.appearance().load());
  EXPECT_EQ(s.status(), "<none>");
  EXPECT_EQ(s.error(), "未能读取已保存的样式，暂时使用经典布局。可以重新选择并保存。");
  EXPECT_TRUE(s.retry()->isEnabled());
  EXPECT_TRUE(s.card("classic")->isChecked());
}

TEST(SettingsPage, TappingTheCurrentLayoutRewritesTheFile) {
  SettingsScreen s;
  // The extra "note" field and the whitespace must not survive, because the saved file is compared
  // exactly with the compact form.
  s.f.support.writeFile(QStringLiteral("appearance.json"),
                        "{\"version\": 1,\n \"layout\": \"classic\", \"note\": true}");
  awaitTask(s.appearance().load());
  ASSERT_TRUE(s.card("classic")->isChecked());
  // Clicking the card that is already checked still starts a save.
  click(s.card("classic"));
  ASSERT_TRUE(waitUntil([&] { return s.appearance().pendingSaves() == 0; }));
  EXPECT_EQ(s.file(), R"({"version":1,"layout":"classic"})");
  EXPECT_TRUE(s.card("classic")->isChecked()) << "tapping does not toggle it off";
  EXPECT_EQ(s.status(), kSaved);
}

TEST(SettingsPage, ASelectionRethemesTheWholeApplicationAndMarksTheCurrentCard) {
  SettingsScreen s;
  // Before any selection, the palette has the window colour that the start-up table pairs with the
  // classic layout.
  EXPECT_EQ(s.f.app->palette().color(QPalette::Window), QColor(0xF7, 0xFA, 0xFC));
  // The palette changes at once on the click, before the save finishes, so no wait is needed here.
  click(s.card("cards"));
  EXPECT_EQ(s.f.app->palette().color(QPalette::Window), QColor(0xF5, 0xF5, 0xEF));
  EXPECT_TRUE(s.card("cards")->isChecked());
  EXPECT_FALSE(s.card("classic")->isChecked());
  QAccessibleInterface* cards = QAccessible::queryAccessibleInterface(s.card("cards"));
  ASSERT_NE(cards, nullptr);
  EXPECT_TRUE(cards->state().checked) << "announced as the selected one";
  EXPECT_EQ(cards->text(QAccessible::Name), "卡片布局（新版）");
  // Waiting here means the test ends with no save still in flight.
  ASSERT_TRUE(waitUntil([&] { return s.appearance().pendingSaves() == 0; }));
}

TEST(SettingsPage, TheEntriesOpenTheReviewPlanAndAiScreens) {
  SettingsScreen s;
  click(s.f.find(QStringLiteral("settings-review-plans"), s.page));
  auto* plans = qobject_cast<LocalReviewSettingsPage*>(s.f.top());
  ASSERT_NE(plans, nullptr);
  EXPECT_EQ(plans->settings(), nullptr) << "pushed without settings: the shared ones";
  s.f.navigator().pop(plans);
  click(s.f.find(QStringLiteral("settings-local-ai"), s.page));
  auto* ai = qobject_cast<LocalAiSettingsPage*>(s.f.top());
  ASSERT_NE(ai, nullptr);
  EXPECT_EQ(ai->settings(), nullptr);
  click(s.f.find(QStringLiteral("app-bar-back"), ai));
  // The back button pops the page, and the test waits until the settings page is on top again.
  ASSERT_TRUE(waitUntil([&] { return s.f.top() == s.page; }));
}

// Pages without a field of their own hold the focus when they open: the first frame already
// rings the title, in both layouts.
TEST(SettingsPage, PagesHoldingTheFocusRingTheirTitleFromTheFirstFrame) {
  LocalMediaItem::Fields exported;
  exported.id = QStringLiteral("abc");
  exported.title = QStringLiteral("Movie");
  exported.path = QStringLiteral("/store/files/abc.mp4");
  exported.subtitles = {LocalSubtitle(0, 1000, QStringLiteral("Hello"))};
  // Each factory builds a fresh page, because every pass creates its own fixture.
  const std::vector<std::pair<const char*, std::function<QWidget*()>>> pages = {
      {"settings", [] { return new SettingsPage; }},
      {"export", [&] { return new LocalSubtitleExportPage(LocalMediaItem(exported)); }},
  };
  // Two layouts times two pages gives four runs, each in its own 1280×720 window.
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    for (const auto& [name, make] : pages) {
      SCOPED_TRACE(std::string(name) + (layout == LocalMediaLayout::classic ? " classic" : " cards"));
      AppFixture f(layout);
      f.startSignedOut({1280, 720});
      QWidget* page = make();
      // The probe is attached to the page's app bar before the push, so it sees the first frame.
      TitleRingProbe probe(page->findChild<AppBar*>());
      (void)f.navigator().push(page);
      ASSERT_TRUE(waitUntil([&] { return page->hasFocus() && probe.ring()->isVisible(); }));
      // After focus and the ring appear, a short wait lets later paints finish before the ring is
      // checked against the layout's colour.
      QTest::qWait(50);
      probe.expectAroundTheTitle(layout == LocalMediaLayout::classic ? style::kClassicFocusRing
                                                                     : style::kCardsFocusRing);
    }
  }
}
