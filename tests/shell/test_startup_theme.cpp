// The start-up page inside the appearance scope, drawn in each layout's colours.

#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "appearance/screens/appearance_scope.h"
#include "appearance/appearance_settings.h"
#include "shell/startup_page.h"
#include "support/await_task.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"
#include "ui/theme.h"

namespace {

// A root as the application builds it: themed, with the scope filling it and the page inside.
class ThemedStartup {
 public:
  // Zero margins make the scope fill the root. The theme is applied before the window is shown, so
  // the first paint already uses the layout's colours. The brand mark may be missing, which tests
  // assert separately.
  explicit ThemedStartup(AppearanceSettings& settings) : _settings(settings) {
    auto* layout = new QVBoxLayout(&root);
    layout->setContentsMargins(0, 0, 0, 0);
    scope = new AppearanceScope(settings, &root);
    layout->addWidget(scope);
    page = new StartupPage;
    scope->setChild(page);
    mark = page->findChild<BrandMark*>(QStringLiteral("brand-mark"));
    retheme();
    root.resize(360, 480);
    root.show();
  }

  // The theme is looked up from the current layout; the switching test calls this again on every
  // change.
  void retheme() { applyTheme(&root, TovrinTheme::forLayout(_settings.layout())); }

  // Pixels of the brand box clear of the letter, in root coordinates.
  std::vector<QPoint> boxPoints() const {
    // The four points lie above, below, left and right of (28, 28) within the mark. They are
    // mapped into root coordinates because the image is grabbed from the root.
    const QPoint origin = mark->mapTo(&root, QPoint(0, 0));
    return {origin + QPoint(28, 6), origin + QPoint(28, 50), origin + QPoint(7, 28),
            origin + QPoint(49, 28)};
  }

  QWidget root;
  AppearanceScope* scope = nullptr;
  StartupPage* page = nullptr;
  BrandMark* mark = nullptr;

 private:
  AppearanceSettings& _settings;
};

// The expected box and background colours for one layout; name becomes the instance's suffix.
struct BrandCase {
  const char* name;
  LocalMediaLayout layout;
  QColor box;
  QColor background;
};

class StartupThemeTable : public testing::TestWithParam<BrandCase> {};

TEST_P(StartupThemeTable, BrandBoxAndPageBackground) {
  const BrandCase& c = GetParam();
  TempSupportDir dir;
  AppearanceSettings settings(dir.provider());
  // Settings start in their default layout, so a layout is selected, and its save awaited, only
  // when it differs.
  if (c.layout != settings.layout()) ASSERT_TRUE(awaitTask(settings.selectLayout(c.layout)));

  ThemedStartup startup(settings);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&startup.root));
  ASSERT_NE(startup.mark, nullptr);
  const QImage shot = startup.root.grab().toImage();

  for (const QPoint& point : startup.boxPoints())
    EXPECT_EQ(shot.pixelColor(point), c.box) << point.x() << "," << point.y();
  // Points four pixels in from the top-left and bottom-right corners must both show the page
  // background.
  EXPECT_EQ(shot.pixelColor(4, 4), c.background);
  EXPECT_EQ(shot.pixelColor(shot.width() - 4, shot.height() - 4), c.background);
  // The settings are found by walking up from the mark to the scope.
  EXPECT_EQ(AppearanceScope::maybeOf(startup.mark), &settings);
}

INSTANTIATE_TEST_SUITE_P(Layouts, StartupThemeTable,
                         testing::Values(BrandCase{"Classic", LocalMediaLayout::classic,
                                                   QColor(0x2F, 0x80, 0xED),
                                                   QColor(0xF7, 0xFA, 0xFC)},
                                         BrandCase{"Cards", LocalMediaLayout::cards,
                                                   QColor(0x18, 0x23, 0x1E),
                                                   QColor(0xF5, 0xF5, 0xEF)}),
                         [](const testing::TestParamInfo<BrandCase>& info) {
                           // This gives test names such as
                           // Layouts/StartupThemeTable.BrandBoxAndPageBackground/Cards.
                           return std::string(info.param.name);
                         });

// As the root does on every change: the same widgets, now in the other layout's colours.
TEST(StartupTheme, SwitchingLayoutRepaintsTheSameWidgets) {
  TempSupportDir dir;
  AppearanceSettings settings(dir.provider());
  ThemedStartup startup(settings);
  // Every change triggers a retheme; the root is the connection's context.
  QObject::connect(&settings, &AppearanceSettings::changed, &startup.root,
                   [&] { startup.retheme(); });
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&startup.root));
  // The QPointer becomes null if the mark is deleted, so the later checks prove the same widget
  // was repainted.
  const QPointer<BrandMark> mark = startup.mark;
  const QPoint inBox = startup.boxPoints().front();
  EXPECT_EQ(startup.root.grab().toImage().pixelColor(inBox), QColor(0x2F, 0x80, 0xED));

  ASSERT_TRUE(awaitTask(settings.selectLayout(LocalMediaLayout::cards)));
  ASSERT_TRUE(mark) << "not recreated";
  QImage shot = startup.root.grab().toImage();
  EXPECT_EQ(shot.pixelColor(inBox), QColor(0x18, 0x23, 0x1E));
  EXPECT_EQ(shot.pixelColor(4, 4), QColor(0xF5, 0xF5, 0xEF));

  ASSERT_TRUE(awaitTask(settings.selectLayout(LocalMediaLayout::classic)));
  ASSERT_TRUE(mark);
  shot = startup.root.grab().toImage();
  EXPECT_EQ(shot.pixelColor(inBox), QColor(0x2F, 0x80, 0xED));
  EXPECT_EQ(shot.pixelColor(4, 4), QColor(0xF7, 0xFA, 0xFC));
}

TEST(AppearanceScope, FoundFromDeepBelowAndNotOutside) {
  TempSupportDir dir;
  AppearanceSettings settings(dir.provider());
  QWidget outside;
  AppearanceScope scope(settings);
  auto* inner = new QWidget;
  scope.setChild(inner);
  // The widget sits two levels below inner, and of() still finds the settings.
  auto* deep = new QWidget(new QWidget(inner));
  EXPECT_EQ(&AppearanceScope::of(deep), &settings);
  EXPECT_EQ(AppearanceScope::maybeOf(&scope), &settings);
  // A widget outside any scope gets null from maybeOf().
  EXPECT_EQ(AppearanceScope::maybeOf(&outside), nullptr);
  // setChild() reparents inner directly under the scope.
  EXPECT_EQ(inner->parentWidget(), &scope);
}

}  // namespace
