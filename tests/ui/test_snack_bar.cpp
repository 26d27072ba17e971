// The snack bar: where it appears, replacing, timing out, its action.

#include <gtest/gtest.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "support/announcements.h"
#include "support/qt_printers.h"
#include "ui/snack_bar.h"

namespace {

class SnackBarTest : public ::testing::Test {
 protected:
  // Each test starts from a 400×300 root holding a page of the same size, with a bar installed on
  // the root. The window is shown and exposed, so the visibility and geometry checks mean
  // something.
  void SetUp() override {
    root.resize(400, 300);
    page = new QWidget(&root);
    page->setGeometry(0, 0, 400, 300);
    // Tests that show from `page` expect this installed bar, parented to the root, to be the one
    // reused.
    SnackBar::installOn(&root);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  }

  QWidget root;
  QWidget* page = nullptr;
};

TEST_F(SnackBarTest, ShowsPlainTextAlongTheBottomOfTheRoot) {
  // The markup is passed so the test can check that the label shows it literally.
  SnackBar* bar = SnackBar::show(page, QStringLiteral("<i>Saved</i>"));
  EXPECT_EQ(bar->parentWidget(), &root);
  EXPECT_EQ(bar, root.findChild<SnackBar*>(QStringLiteral("snack-bar")));
  auto* text = bar->findChild<QLabel*>(QStringLiteral("snack-bar-text"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  EXPECT_EQ(text->text(), QStringLiteral("<i>Saved</i>"));
  EXPECT_TRUE(bar->isVisible());
  EXPECT_FALSE(bar->findChild<QPushButton*>(QStringLiteral("snack-bar-action"))->isVisible());

  // QRect's bottom() is height - 1, so the docked bar touches the root's lower edge and spans its
  // full width.
  EXPECT_EQ(bar->geometry().bottom(), root.height() - 1);
  EXPECT_EQ(bar->width(), root.width());

  // A floating bar is inset from the left, right and bottom edges.
  bar->setFloating(true);
  EXPECT_GT(bar->x(), 0);
  EXPECT_LT(bar->geometry().right(), root.width() - 1);
  EXPECT_LT(bar->geometry().bottom(), root.height() - 1);

  root.resize(600, 400);
  // The short wait lets the resize reach the bar before its geometry is read.
  QTest::qWait(10);
  // x * 2 + width == 600 means equal margins on both sides, so the bar is centred in the new
  // width.
  EXPECT_EQ(bar->x() * 2 + bar->width(), 600) << "follows the root's size";
  EXPECT_LT(bar->geometry().bottom(), 400 - 1);
  // The bottom lies within 40 pixels of the edge but not on it.
  EXPECT_GT(bar->geometry().bottom(), 400 - 40);
}

TEST_F(SnackBarTest, FindsTheRootsBarFromADialogAndMakesOneWhereNoneIsInstalled) {
  // The dialog is its own window, but its parent chain leads to the root. The test expects the bar
  // it gets to be the root's.
  QDialog dialog(page);
  auto* inDialog = new QLabel(&dialog);
  SnackBar* bar = SnackBar::show(inDialog, QStringLiteral("from a dialog"));
  EXPECT_EQ(bar->parentWidget(), &root);

  // `loose` has no installed bar, so find returns null at first. show then parents a new bar to
  // `loose`, and find returns that bar afterwards.
  QWidget loose;
  auto* child = new QWidget(&loose);
  EXPECT_EQ(SnackBar::find(child), nullptr);
  SnackBar* made = SnackBar::show(child, QStringLiteral("elsewhere"));
  EXPECT_EQ(made->parentWidget(), &loose);
  EXPECT_EQ(SnackBar::find(child), made);
}

TEST_F(SnackBarTest, ANewMessageReplacesTheShownOneAndRestartsItsTime) {
  // Timed from before the first show. The first message would end at about 1000 ms and the second
  // at about 1600 ms.
  QElapsedTimer clock;
  clock.start();
  SnackBar* first = SnackBar::show(page, QStringLiteral("first"), 1000);
  QTest::qWait(600);
  SnackBar* second = SnackBar::show(page, QStringLiteral("second"), 1000);
  EXPECT_EQ(first, second);
  EXPECT_EQ(root.findChildren<SnackBar*>().size(), 1);
  EXPECT_EQ(second->text(), QStringLiteral("second"));

  // Waits until 1100 ms after the first show, which is past the first message's end but before the
  // second's.
  if (clock.elapsed() < 1100) QTest::qWait(int(1100 - clock.elapsed()));
  EXPECT_TRUE(second->isVisible()) << "the first message's time no longer counts";
  // 3000 ms leaves ample margin for the restarted 1000 ms timer.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !second->isVisible(); }, 3000));
}

// A screen reader hears every message once as it comes, a replacing one and a repeated one too;
// messages of one moment are said together, a repeat among them once; hiding says nothing.
TEST_F(SnackBarTest, EveryMessageIsAnnouncedOnceAsItIsShown) {
  AnnouncementLog log;
  SnackBar* bar = SnackBar::show(page, QStringLiteral("已加入待重学队列"), 200);
  (void)log.said();
  SnackBar::show(page, QStringLiteral("服务暂时不可用，请稍后重试"));
  (void)log.said();
  SnackBar::show(page, QStringLiteral("服务暂时不可用，请稍后重试"));
  (void)log.said();
  // Dismissing, then waiting past the 200 ms duration, shows that hiding adds nothing to the list.
  bar->dismiss();
  QTest::qWait(300);
  EXPECT_EQ(log.said(), (QStringList{QStringLiteral("已加入待重学队列"), QStringLiteral("服务暂时不可用，请稍后重试"),
                                     QStringLiteral("服务暂时不可用，请稍后重试")}));
  // Cleared, so the next three shows, with no said() between them, form one moment.
  log.clear();
  SnackBar::show(page, QStringLiteral("已收藏到句子本"));
  SnackBar::show(page, QStringLiteral("这个词已经在单词本中"));
  SnackBar::show(page, QStringLiteral("这个词已经在单词本中"));
  // The three messages of one moment arrive as one string joined by a space, with the repeat
  // included only once.
  EXPECT_EQ(log.said(), QStringList{QStringLiteral("已收藏到句子本 这个词已经在单词本中")});
  // Read as a notification of the window, never in the way of the keys or the mouse.
  QWidget* note = accessibility::announcer(&root);
  ASSERT_NE(note, nullptr);
  // No focus, mouse events pass through, and an empty size, so the announcer takes neither space
  // nor input.
  EXPECT_EQ(note->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(note->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(note->size().isEmpty());
}

TEST_F(SnackBarTest, HidesAfterItsDuration) {
  SnackBar* bar = SnackBar::show(page, QStringLiteral("brief"), 50);
  EXPECT_TRUE(bar->isVisible());
  // A 50 ms duration with a 2000 ms ceiling on the wait.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible(); }, 2000));
}

TEST_F(SnackBarTest, TheActionHidesTheBarThenRuns) {
  int pressed = 0;
  // Starts true, so the check also fails if the callback never runs.
  bool visibleWhenRun = true;
  SnackBar* bar = SnackBar::show(page, QStringLiteral("Removed"), 4000,
                                 {QStringLiteral("Undo"), [&] {
                                    ++pressed;
                                    // Looks the bar up from inside the callback. False means the
                                    // bar was already hidden when the action ran.
                                    visibleWhenRun = root.findChild<SnackBar*>()->isVisible();
                                  }});
  auto* action = bar->findChild<QPushButton*>(QStringLiteral("snack-bar-action"));
  ASSERT_TRUE(action->isVisible());
  EXPECT_EQ(action->text(), QStringLiteral("Undo"));
  // click() runs the action before returning, so the counters are set for the next lines.
  action->click();
  EXPECT_EQ(pressed, 1);
  EXPECT_FALSE(visibleWhenRun);

  // The same bar is reused, so the same button pointer must now be hidden.
  SnackBar::show(page, QStringLiteral("plain"));
  EXPECT_FALSE(action->isVisible()) << "a message without action shows no button";
}

TEST_F(SnackBarTest, StaysAboveWidgetsAddedLater) {
  SnackBar* bar = SnackBar::show(page, QStringLiteral("on top"));
  // A sibling created later stacks above earlier ones, and this one covers the whole root.
  auto* later = new QWidget(&root);
  later->setGeometry(0, 0, 400, 300);
  later->show();
  QTest::qWait(10);
  // childAt gives the topmost widget at the bar's centre. That may be one of the bar's children,
  // such as its label.
  QWidget* hit = root.childAt(bar->geometry().center());
  EXPECT_TRUE(hit == bar || bar->isAncestorOf(hit));
}

}  // namespace
