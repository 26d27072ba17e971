// The home shell's screens as a screen reader reads them, in both layouts and the program's theme:
// every control a learner acts on has words for a name, exclusive choices read as radio buttons
// or tabs, and their accessible action does what a click does.

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include "shell/home_shell.h"
#include "support/accessible_tree.h"
#include "support/app_fixture.h"
#include "support/fake_dictionary_routes.h"
#include "support/fake_notebook_routes.h"
#include "support/fake_review_routes.h"
#include "support/fake_statistics_routes.h"
#include "ui/navigation.h"

namespace {

namespace tree = accessible_tree;

struct Screen {
  const char* name;
  int destination;  // a rail destination, else -1 and the shell's button that pushes it
  const char* button = nullptr;
};

const Screen kScreens[] = {
    {"courses", 1},   {"dictionary", 2}, {"vocabulary", 3},           {"review", 4},
    {"sentences", 5}, {"local-media", 6}, {"overview", 0},             {"settings", -1, "open-settings-rail"},
    {"learning-tools", -1, "open-learning-tools"},
};

// The interface's default action: what a screen reader does on "activate".
void activate(QObject* object) {
  QAccessibleInterface* iface = tree::of(object);
  ASSERT_TRUE(iface && iface->actionInterface());
  const QStringList actions = iface->actionInterface()->actionNames();
  ASSERT_FALSE(actions.isEmpty());
  iface->actionInterface()->doAction(actions.first());
}

class ScreenReader : public testing::TestWithParam<LocalMediaLayout> {
 protected:
  ScreenReader() : f(GetParam()) {}

  void SetUp() override {
    review.install(f.service);
    f.startSignedIn(3, {1280, 720});
    QApplication::setActiveWindow(f.view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
  }

  // A control that appears mid-walk would be missed: the loads end first.
  void settle() { f.settle(); }

  std::string layoutName() const { return GetParam() == LocalMediaLayout::classic ? "classic" : "cards"; }

  AppFixture f;
  FakeStatistics statistics{f.service};
  FakeDictionary dictionary{f.service};
  FakeNotebooks words{f.service, FakeNotebooks::Kind::vocabulary};
  FakeNotebooks sentences{f.service, FakeNotebooks::Kind::sentences};
  FakeReviewRoutes review;
};

}  // namespace

TEST_P(ScreenReader, EveryScreenNamesItsControlsAndItsChoicesActAsAClick) {
  QAccessibleInterface* window = tree::of(f.view.get());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(tree::nameOf(window), QStringLiteral("Mirevale"));

  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.name);
    auto* shell = f.find<HomeShell>(QStringLiteral("home-shell"));
    ASSERT_NE(shell, nullptr);
    const int below = f.navigator().pushedCount();
    QPointer<QWidget> opener;
    if (screen.button) {
      opener = f.find(QString::fromLatin1(screen.button), shell);
      ASSERT_NE(opener.data(), nullptr);
      opener->setFocus(Qt::TabFocusReason);  // a screen reader's point of regard
      activate(opener.data());
      settle();
      ASSERT_EQ(f.navigator().pushedCount(), below + 1);
    } else {
      // The rail's destination by its accessible action, as a click: it alone is chosen and its
      // screen shows.
      auto* item = f.find<NavigationItem>(QStringLiteral("navigation-rail-item-%1").arg(screen.destination), shell);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(tree::of(item)->role(), QAccessible::PageTab);
      activate(item);
      settle();
      EXPECT_EQ(shell->selectedIndex(), screen.destination);
      for (NavigationItem* other : shell->findChildren<NavigationItem*>())
        if (other->isVisible())
          EXPECT_EQ(tree::of(other)->state().checked,
                    other->objectName() == QStringLiteral("navigation-rail-item-%1").arg(screen.destination))
              << other->objectName().toStdString();
    }
    tree::keep(window, QString::fromLatin1(screen.name) + u'-' + QString::fromStdString(layoutName()));
    const QStringList problems = tree::problems(window);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();

    // Each chip not chosen, by its accessible action: chosen alone, as a click chooses it.
    QWidget* page = screen.button ? f.top() : shell->currentPage();
    for (QPointer<QAbstractButton> chip : page->findChildren<QAbstractButton*>()) {
      if (!chip->isCheckable() || chip->isChecked() || !chip->isVisible() || !chip->isEnabled() ||
          qobject_cast<NavigationItem*>(chip) || qobject_cast<TapSurface*>(chip) || !tree::isChoice(chip))
        continue;
      SCOPED_TRACE(chip->objectName().toStdString());
      QPointer<QWidget> row = chip->parentWidget();
      activate(chip);
      settle();
      if (!chip || !row || !row->isVisible()) break;  // the choice rebuilt or left the screen
      for (auto* sibling : row->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        if (sibling->isCheckable() && tree::isChoice(sibling))
          EXPECT_EQ(sibling->isChecked(), sibling == chip) << sibling->objectName().toStdString();
      break;
    }
    if (screen.button) {
      QTest::keyClick(f.top(), Qt::Key_Escape);
      settle();
      ASSERT_EQ(f.navigator().pushedCount(), below);
      // Back where the learner was.
      EXPECT_EQ(QApplication::focusWidget(), opener.data());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScreenReader,
                         testing::Values(LocalMediaLayout::classic, LocalMediaLayout::cards),
                         [](const auto& info) {
                           return info.param == LocalMediaLayout::classic ? "classic" : "cards";
                         });
