// The three screens as a learner sees them, in both layouts at three window sizes: the main
// controls lie inside the window. With MIREVALE_SCREENSHOT_DIR set, each view is saved as a PNG.

#include <QDir>
#include <QListView>

#include <gtest/gtest.h>

#include "appearance/appearance_settings.h"
#include "tools/screens/dashboard_page.h"
#include "tools/screens/dictionary_page.h"
#include "tools/screens/notebook_page.h"
#include "shell_tools_fixture.h"

namespace {

// One view to check: `name` becomes the test's name once its dashes are removed and ends each
// screenshot's file name, `layout` is given to the fixture, and `size` is the window size handed
// to `open`.
struct LookCase {
  const char* name;
  LocalMediaLayout layout;
  QSize size;
};

class ToolScreensLook : public testing::TestWithParam<LookCase> {
 protected:
  void TearDown() override {}

  // Every named widget is visible, starts inside the window and is not cut at its sides (what
  // lies below the window's bottom is reached by scrolling).
  static void expectInside(const ShellToolsFixture& f, const QStringList& names) {
    // The view's own rect starts at 0,0, the same coordinates `box` is mapped into. At 800x600,
    // `right()` is 799 and `bottom()` is 599, so a widget whose top sits at y=599 fails, while one
    // that only runs past the bottom passes.
    const QRect window = f.view->rect();
    for (const QString& name : names) {
      QWidget* widget = f.find(name);
      // In a void helper, a failed ASSERT returns from this helper only, so the names after a
      // missing widget go unchecked.
      ASSERT_NE(widget, nullptr) << name.toStdString();
      EXPECT_TRUE(widget->isVisible()) << name.toStdString();
      const QRect box(widget->mapTo(f.view.get(), QPoint(0, 0)), widget->size());
      EXPECT_TRUE(box.left() >= 0 && box.right() <= window.right() && box.top() >= 0 && box.top() < window.bottom())
          << name.toStdString() << " at " << box.x() << "," << box.y() << " "
                                        << box.width() << "x" << box.height();
    }
  }

  static void save(const ShellToolsFixture& f, const QString& screen) {
    // With the variable unset, nothing is written. Otherwise `mkpath` creates any missing folders,
    // and a file such as `dashboard-classic-800x600.png` is saved there.
    const QString folder = qEnvironmentVariable("MIREVALE_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    const LookCase& c = GetParam();
    f.view->grab().save(QStringLiteral("%1/%2-%3.png").arg(folder, screen, QString::fromLatin1(c.name)));
  }
};

}  // namespace

TEST_P(ToolScreensLook, Dashboard) {
  const LookCase& c = GetParam();
  ShellToolsFixture f(c.layout);
  f.open<DashboardPage>(0, true, c.size);
  // Once the metrics show, 50 ms more of event processing runs before any position is measured.
  ASSERT_TRUE(waitUntil([&] { return shown(f, "dashboard-metrics"); }));
  QTest::qWait(50);
  expectInside(f, {"dashboard-refresh", "dashboard-metric-0", "dashboard-metric-3"});
  save(f, "dashboard");
}

TEST_P(ToolScreensLook, DashboardGuest) {
  const LookCase& c = GetParam();
  ShellToolsFixture f(c.layout);
  f.open<DashboardPage>(0, false, c.size);
  // The guest view is measured right after opening, with no wait.
  expectInside(f, {"dashboard-open-courses"});
  save(f, "dashboard-guest");
}

TEST_P(ToolScreensLook, Dictionary) {
  const LookCase& c = GetParam();
  ShellToolsFixture f(c.layout);
  // The entry exists before the page opens, so the later search has a result to show.
  f.dictionary.addEntry("en", "water", FakeDictionary::sampleEntry("water", 7));
  auto* page = f.open<DictionaryPage>(2, true, c.size);
  // The search is clicked only after the languages have finished loading.
  ASSERT_TRUE(waitUntil([&] { return !page->languagesLoading(); }));
  click(f.find(QStringLiteral("dictionary-search")));
  ASSERT_TRUE(waitUntil([&] { return shown(f, "dictionary-entry"); }));
  QTest::qWait(50);
  expectInside(f, {"dictionary-source", "dictionary-target", "dictionary-word", "dictionary-search",
                   "dictionary-save"});
  save(f, "dictionary");
}

TEST_P(ToolScreensLook, Notebooks) {
  const LookCase& c = GetParam();
  // Both notebook screens go through the same checks. Each pass builds a fresh fixture, so the
  // books added go to an empty fake. Index 3 fills `f.vocabulary` and the other fills
  // `f.sentences`, and the object names and the screenshot carry the `kind` prefix, such as
  // `vocabulary-create`.
  for (const auto& [index, kind] : {std::pair{3, QStringLiteral("vocabulary")}, std::pair{5, QStringLiteral("sentences")}}) {
    ShellToolsFixture f(c.layout);
    FakeNotebooks& books = index == 3 ? f.vocabulary : f.sentences;
    const qint64 big = books.addNotebook("考研核心词汇", true);
    books.addNotebook("旅行");
    books.addNotebook("美剧台词");
    // 240 items go into the first notebook only, so `-items` holds a long list.
    books.addItems(big, 240);
    auto* page = f.open<NotebookPage>(index, true, c.size);
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    QTest::qWait(50);
    expectInside(f, {kind + "-create", kind + "-search", kind + "-add", kind + "-items"});
    save(f, kind);
  }
}

// Two layouts at three sizes make six cases, and every test runs once per case.
INSTANTIATE_TEST_SUITE_P(
    Views, ToolScreensLook,
    testing::Values(LookCase{"classic-800x600", LocalMediaLayout::classic, {800, 600}},
                    LookCase{"classic-1280x720", LocalMediaLayout::classic, {1280, 720}},
                    LookCase{"classic-1920x1080", LocalMediaLayout::classic, {1920, 1080}},
                    LookCase{"cards-800x600", LocalMediaLayout::cards, {800, 600}},
                    LookCase{"cards-1280x720", LocalMediaLayout::cards, {1280, 720}},
                    LookCase{"cards-1920x1080", LocalMediaLayout::cards, {1920, 1080}}),
    [](const testing::TestParamInfo<LookCase>& info) {
      // Dashes are removed because gtest parameter names may hold only letters, digits and
      // underscores, so "cards-1280x720" becomes "cards1280x720".
      QString name = QString::fromLatin1(info.param.name);
      return name.remove(u'-').toStdString();
    });
