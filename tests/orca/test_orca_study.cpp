// The local study screen under Orca, keys through the X server as a learner's keyboard sends them
// (Qt forwards each to the accessibility bus and delivers it once Orca lets it through).

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>

#include <cstdio>

#include "orca_speech.h"
#include "study/learning_page_fixture.h"
#include "ui/accessibility.h"

namespace {

const QList<LocalSubtitle> kCues = {
    LocalSubtitle(1000, 3000, QStringLiteral("Hello there"), QStringLiteral("你好")),
    LocalSubtitle(4000, 6000, QStringLiteral("Good night"), QStringLiteral("晚安"))};

class OrcaStudy : public WithOrca<LearningPageTest> {
 protected:
  // The study screen of the clip in `layout`, presented to Orca with the word field focused.
  void open(LocalMediaLayout layout) {
    theme = layout;
    openStudy(import(kCues), {1280, 720});
    if (HasFatalFailure()) return;
    if (layout != LocalMediaLayout::classic) study->changeLayout(layout);
    idle();
    accessibility::nameWindow(navigator.get());
    orca.present(navigator.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus(); }));
  }
};

}  // namespace

// Tab in the word field reveals the original, Esc leaves the field; Tab then still moves the focus
// along the controls, as without a screen reader.
TEST_F(OrcaStudy, TabStillMovesAfterTabAndEscInTheCardsWordField) {
  open(LocalMediaLayout::cards);
  ASSERT_FALSE(HasFatalFailure());
  orca.key("Tab");
  EXPECT_TRUE(session().originalVisible());
  EXPECT_TRUE(field()->hasFocus());
  orca.key("Escape");
  QWidget* left = QApplication::focusWidget();
  ASSERT_NE(left, nullptr);
  EXPECT_NE(left, field());
  for (int i = 0; i < 3; ++i) {
    QWidget* before = QApplication::focusWidget();
    orca.key("Tab");
    EXPECT_NE(QApplication::focusWidget(), before) << "Tab " << i + 1 << " left the focus on "
                                                   << before->objectName().toStdString();
  }
}

// Tab round the study screen in each layout: the count of controls Orca does not speak by their
// name, printed, and none.
TEST_F(OrcaStudy, TheStudyScreensControlsAreSpokenByTheirNames) {
  for (const LocalMediaLayout layout : {LocalMediaLayout::cards, LocalMediaLayout::classic}) {
    const char* name = layout == LocalMediaLayout::cards ? "cards" : "classic";
    SCOPED_TRACE(name);
    open(layout);
    ASSERT_FALSE(HasFatalFailure());
    orca.key("Escape");  // Tab in the word field reveals the original: the round starts on the controls
    const TabRound round = orca.tabRound();
    std::printf("study screen (%s): %lld of %d focusable controls not spoken\n", name,
                static_cast<long long>(round.unspoken.size()), round.visited);
    for (const QString& line : round.unspoken) std::printf("    %s\n", qPrintable(line));
    std::fflush(stdout);
    EXPECT_TRUE(round.unspoken.isEmpty()) << round.unspoken.join(u'\n').toStdString();
    LearningPageTest::TearDown();
    LearningPageTest::SetUp();
  }
}

// The library's row menu by the Menu key: Orca speaks it open at its first item and each item the
// arrows reach, once; Esc leaves the focus on the row's list, and Orca speaks it.
TEST_F(OrcaStudy, ALibraryRowsMenuIsSpokenByTheMenuKey) {
  import(kCues);
  showLibrary({1280, 720});
  idle();
  QListView* list = nullptr;
  for (auto* view : library->findChildren<QListView*>())
    if (view->isVisible() && view->model() && view->model()->rowCount() > 0) list = view;
  ASSERT_NE(list, nullptr);
  accessibility::nameWindow(navigator.get());
  orca.present(navigator.get());
  list->setFocus(Qt::TabFocusReason);
  list->setCurrentIndex(list->model()->index(0, 0));
  orca.speech().settle();

  const QStringList open = orca.key("Menu", nullptr, 1500);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  QStringList items;
  for (QAction* action : menu->actions())
    if (action->isEnabled() && action->isVisible() && !action->isSeparator())
      items << accessibility::spokenText(action->text().remove(u'&'));
  ASSERT_GE(items.size(), 2);
  EXPECT_EQ(OrcaReader::times(open, items[0]), 1) << spokenText(open);
  const QStringList moved = orca.key("Down", nullptr, 800);
  EXPECT_EQ(OrcaReader::times(moved, items[1]), 1) << spokenText(moved);

  QStringList closed = orca.key("Escape", nullptr, 1500);
  ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }));
  closed << orca.speech().settle(1000, 800);
  EXPECT_EQ(QApplication::focusWidget(), list);
  const QString listName = QAccessible::queryAccessibleInterface(list)->text(QAccessible::Name);
  ASSERT_FALSE(listName.isEmpty());
  EXPECT_TRUE(OrcaReader::said(closed, listName)) << listName.toStdString() << "\n" << spokenText(closed);
}
