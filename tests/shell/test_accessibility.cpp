// The home shell's screens as a screen reader reads them, in both layouts and the program's theme:
// every control a learner acts on has words for a name, exclusive choices read as radio buttons
// or tabs, and their accessible action does what a click does.

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include "home_screens_fixture.h"
#include "shell/home_shell.h"
#include "support/accessible_tree.h"
#include "ui/navigation.h"

namespace {

namespace tree = accessible_tree;

// The interface's default action: what a screen reader does on "activate".
void activate(QObject* object) {
  QAccessibleInterface* iface = tree::of(object);
  ASSERT_TRUE(iface && iface->actionInterface());
  const QStringList actions = iface->actionInterface()->actionNames();
  ASSERT_FALSE(actions.isEmpty());
  iface->actionInterface()->doAction(actions.first());
}

// Over the sample account, so every list and card has rows to read.
class ScreenReader : public SampleHomeScreensTest {};

}  // namespace

TEST_P(ScreenReader, EveryScreenNamesItsControlsAndItsChoicesActAsAClick) {
  QAccessibleInterface* window = tree::of(f.view.get());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(tree::nameOf(window), QStringLiteral("Mirevale"));

  for (const HomeScreen& screen : kHomeScreens) {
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
    const QStringList twins = tree::sameNamedControls(window);
    EXPECT_TRUE(twins.isEmpty()) << twins.join(u'\n').toStdString();
    const QStringList dots = tree::middleDots(window);
    EXPECT_TRUE(dots.isEmpty()) << dots.join(u'\n').toStdString();

    // A bar reads what it measures, shown or not yet (a bar without a name reads only "0 percent").
    QWidget* page = screen.button ? f.top() : shell->currentPage();
    for (QProgressBar* bar : page->findChildren<QProgressBar*>()) {
      const QString name = tree::nameOf(tree::of(bar));
      EXPECT_TRUE(!name.trimmed().isEmpty() && !tree::looksLikeKey(name)) << bar->objectName().toStdString();
    }

    // Each chip not chosen, by its accessible action: chosen alone, as a click chooses it.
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

INSTANTIATE_TEST_SUITE_P(Layouts, ScreenReader, kBothLayouts, layoutParamName);
