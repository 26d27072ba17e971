// The page stack: results, back actions and their guards, lifetimes, focus, frames.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "support/qt_printers.h"
#include "ui/awaitable_dialog.h"
#include "ui/navigator.h"

namespace {

// Same as the dialog tests' settle, with a configurable timeout that defaults to two seconds.
template <class T>
bool settle(const QCoro::Task<T>& task, int timeoutMs = 2000) {
  return QTest::qWaitFor([&] { return task.isReady(); }, timeoutMs);
}

// Popped pages are deleted later, not inside pop(), so this polls for up to two seconds.
bool deleted(const QPointer<QWidget>& widget) {
  return QTest::qWaitFor([&] { return widget.isNull(); }, 2000);
}

// Returns the first visible MessageDialog child of owner, or null.
MessageDialog* openMessageIn(QWidget* owner) {
  for (MessageDialog* dialog : owner->findChildren<MessageDialog*>()) {
    if (dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// A page whose back guard answers `allow` at once, or asks with a dialog first.
class GuardedPage : public QWidget, public BackGuard {
 public:
  // Answer given at once when ask is false.
  bool allow = true;
  // When true, the guard asks with a confirmation dialog instead.
  bool ask = false;
  // Counts dialog answers that reached a page still alive.
  int answers = 0;

  // Without ask the guard resolves immediately with allow. With ask it opens a confirmation on the
  // page itself. If the page is destroyed while waiting, the guard resolves false and skips the
  // counter, so a deleted page reads as a refusal.
  QCoro::Task<bool> mayLeave() override {
    if (!ask) co_return allow;
    QPointer<GuardedPage> self(this);
    const bool leave = co_await openConfirmDialog(
        this,
        {QString(), QStringLiteral("Leave?"), QStringLiteral("Leave"), QStringLiteral("Stay")});
    if (!self) co_return false;
    ++answers;
    co_return leave;
  }
};

class NavigatorTest : public ::testing::Test {
 protected:
  // The navigator is a top-level window with an empty root page. Waiting for exposure makes the
  // visibility and key checks meaningful.
  void SetUp() override {
    nav = new Navigator;
    nav->resize(320, 240);
    root = new QWidget;
    nav->setRootPage(root);
    nav->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(nav));
  }
  // nav.data() is null if a test already deleted the navigator, and deleting null does nothing.
  void TearDown() override { delete nav.data(); }

  // The Escape goes to the top page, from where the navigator's back action handles it.
  void pressEscape() { QTest::keyClick(nav->topPage(), Qt::Key_Escape); }

  // QPointers, so a test can delete the navigator and TearDown and the checks still see null
  // rather than a dangling pointer.
  QPointer<Navigator> nav;
  QPointer<QWidget> root;
};

TEST_F(NavigatorTest, PushShowsOnlyTheTopPageAndPopDeliversItsResult) {
  auto* first = new QWidget;
  auto* second = new QWidget;
  QCoro::Task<QVariant> firstResult = nav->push(first);
  QCoro::Task<QVariant> secondResult = nav->push(second);
  EXPECT_EQ(nav->topPage(), second);
  EXPECT_EQ(nav->pushedCount(), 2);
  EXPECT_TRUE(second->isVisible());
  EXPECT_FALSE(first->isVisible());
  EXPECT_FALSE(root->isVisible());

  EXPECT_FALSE(nav->pop(first, 1)) << "only the top page pops";
  EXPECT_FALSE(nav->pop(root, 1)) << "the root page never pops";
  EXPECT_TRUE(nav->pop(second, QStringLiteral("chosen")));
  ASSERT_TRUE(settle(secondResult));
  EXPECT_EQ(QCoro::waitFor(secondResult).toString(), QStringLiteral("chosen"));
  // The page below keeps its own pending result until it is popped itself.
  EXPECT_FALSE(firstResult.isReady());
  EXPECT_TRUE(first->isVisible());

  EXPECT_TRUE(nav->pop(first, 7));
  ASSERT_TRUE(settle(firstResult));
  EXPECT_EQ(QCoro::waitFor(firstResult).toInt(), 7);
  EXPECT_TRUE(root->isVisible());
  EXPECT_EQ(nav->topPage(), root);
}

TEST_F(NavigatorTest, PoppedPagesAreDeletedLater) {
  QPointer<QWidget> page = new QWidget;
  QCoro::Task<QVariant> result = nav->push(page);
  ASSERT_TRUE(nav->pop(page));
  EXPECT_FALSE(page.isNull()) << "deleted later, not inside pop()";
  EXPECT_TRUE(deleted(page));
  ASSERT_TRUE(settle(result));
}

// pushFrom looks for the navigator from the given widget. With none found, it deletes the page at
// once instead of leaving it unowned.
TEST_F(NavigatorTest, PushFromFindsTheNavigatorOfTheCallerOrDropsThePage) {
  QPointer<QWidget> shown = new QWidget;
  Navigator::pushFrom(root, shown);  // the root page's navigator
  EXPECT_EQ(nav->topPage(), shown.data());
  ASSERT_TRUE(nav->pop(shown));
  EXPECT_TRUE(deleted(shown));

  QWidget outside;
  QPointer<QWidget> dropped = new QWidget;
  Navigator::pushFrom(&outside, dropped);
  EXPECT_TRUE(dropped.isNull()) << "no navigator: the page is deleted at once";
  EXPECT_EQ(nav->topPage(), root.data());
}

// pushFor<QString> yields a value only when the popped QVariant holds a QString. An int, an
// invalid variant and a back action all give nullopt.
TEST_F(NavigatorTest, PushForGivesTheResultOnlyWhenItHoldsTheType) {
  struct Case {
    const char* name;
    QVariant result;
    bool back;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"a text", QStringLiteral("anna"), false, QStringLiteral("anna")},
      {"another type", 5, false, std::nullopt},
      {"no result", QVariant(), false, std::nullopt},
      {"back action", QVariant(), true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* page = new QWidget;
    QCoro::Task<std::optional<QString>> result = nav->pushFor<QString>(page);
    if (c.back) {
      pressEscape();
    } else {
      ASSERT_TRUE(nav->pop(page, c.result));
    }
    ASSERT_TRUE(settle(result));
    EXPECT_EQ(QCoro::waitFor(result), c.expected);
  }
}

// Escape is layered: the first clears the field, the second moves the focus from the field to the
// page, and only a third goes back.
TEST_F(NavigatorTest, EscapeInATextFieldClearsItThenLeavesItAndOnlyThenGoesBack) {
  QPointer<QWidget> page = new QWidget;
  auto* field = new QLineEdit(page);
  QCoro::Task<QVariant> result = nav->push(page);
  QApplication::setActiveWindow(nav);
  field->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
  QTest::keyClicks(field, QStringLiteral("word"));

  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_EQ(field->text(), QString());
  EXPECT_EQ(nav->topPage(), page.data());
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_EQ(QApplication::focusWidget(), page.data()) << "the page holds the focus, for the next Esc";
  EXPECT_EQ(nav->topPage(), page.data());

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(settle(result));
  EXPECT_EQ(nav->topPage(), root);
}

// A page taller than the window that holds the focus itself (no control inside its scrolling
// body has it) scrolls by PageDown, PageUp, the arrows, End and Home; keys a control takes stay
// its own.
TEST_F(NavigatorTest, PageKeysScrollAPageThatHoldsTheFocus) {
  // A button above and a scroll area whose content is 2000 pixels tall, far more than the
  // 240-pixel window.
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* above = new QPushButton(QStringLiteral("above"), page);
  column->addWidget(above);
  auto* body = new QScrollArea(page);
  auto* tall = new QWidget;
  tall->setMinimumHeight(2000);
  body->setWidget(tall);
  body->setWidgetResizable(true);
  column->addWidget(body);
  (void)nav->push(page);
  QApplication::setActiveWindow(nav);
  page->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->hasFocus(); }));
  QScrollBar* bar = body->verticalScrollBar();
  // A positive maximum confirms the body really overflows the window.
  ASSERT_GT(bar->maximum(), 0);
  struct Step {
    Qt::Key key;
    int moved;  // sign of the change
  };
  // From value 0, PageDown and Down move down; Up and PageUp come back; End goes to the maximum
  // and Home to the minimum.
  for (const Step step : {Step{Qt::Key_PageDown, 1}, Step{Qt::Key_Down, 1}, Step{Qt::Key_Up, -1},
                          Step{Qt::Key_PageUp, -1}, Step{Qt::Key_End, 1}, Step{Qt::Key_Home, -1}}) {
    const int before = bar->value();
    QTest::keyClick(QApplication::focusWidget(), step.key);
    // (a > b) - (a < b) gives the sign of the change: 1, 0 or -1. For example, 0 to 150 gives 1 -
    // 0 = 1.
    EXPECT_EQ((bar->value() > before) - (bar->value() < before), step.moved) << "key " << int(step.key);
    EXPECT_EQ(QApplication::focusWidget(), page) << "the focus stays";
    if (step.key == Qt::Key_End) EXPECT_EQ(bar->value(), bar->maximum()) << "End reaches the page's end";
    if (step.key == Qt::Key_Home) EXPECT_EQ(bar->value(), bar->minimum()) << "Home its top";
  }
  // From a control above the body too; the control keeps the focus.
  bar->setValue(0);
  above->setFocus();
  QTest::keyClick(above, Qt::Key_PageDown);
  EXPECT_GT(bar->value(), 0);
  EXPECT_EQ(QApplication::focusWidget(), above);
}

// Once only the root is left, Escape does nothing and maybePop resolves false.
TEST_F(NavigatorTest, EscapePopsThePushedPageButNeverTheRoot) {
  QPointer<QWidget> page = new QWidget;
  QCoro::Task<QVariant> result = nav->push(page);
  pressEscape();
  ASSERT_TRUE(settle(result));
  EXPECT_FALSE(QCoro::waitFor(result).isValid());
  EXPECT_EQ(nav->topPage(), root);

  pressEscape();
  QCoro::Task<bool> again = nav->maybePop();
  EXPECT_FALSE(QCoro::waitFor(again));
  EXPECT_EQ(nav->topPage(), root);
  EXPECT_TRUE(root->isVisible());
}

// A refusal leaves the page on top and its result pending; once allow is true, the same Escape
// pops it.
TEST_F(NavigatorTest, ABackGuardCanRefuseAtOnce) {
  auto* page = new GuardedPage;
  page->allow = false;
  QCoro::Task<QVariant> result = nav->push(page);

  pressEscape();
  QCoro::Task<bool> refused = nav->maybePop();
  EXPECT_FALSE(QCoro::waitFor(refused));
  EXPECT_EQ(nav->topPage(), page);
  EXPECT_FALSE(result.isReady());

  page->allow = true;
  pressEscape();
  ASSERT_TRUE(settle(result));
  EXPECT_EQ(nav->topPage(), root);
}

// While the guard's dialog is open the page is not top. A second Escape goes to the navigator and
// must not open a second question.
TEST_F(NavigatorTest, ABackGuardCanAskWithADialog) {
  auto* page = new GuardedPage;
  page->ask = true;
  QCoro::Task<QVariant> result = nav->push(page);

  pressEscape();
  MessageDialog* question = openMessageIn(page);
  ASSERT_NE(question, nullptr);
  EXPECT_FALSE(nav->isTop(page)) << "a dialog is open above the page";
  pressEscape();  // reaches the navigator, not the dialog: no second question meanwhile
  EXPECT_EQ(page->findChildren<MessageDialog*>().size(), 1);

  question->rejectButton()->click();
  // The guard's counter shows the refusal was delivered; the short wait that follows lets the
  // navigator finish handling it before isTop is checked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->answers == 1; }, 2000));
  QTest::qWait(10);
  EXPECT_EQ(nav->topPage(), page);
  EXPECT_TRUE(nav->isTop(page));

  pressEscape();
  question = openMessageIn(page);
  ASSERT_NE(question, nullptr);
  question->acceptButton()->click();
  ASSERT_TRUE(settle(result));
  EXPECT_EQ(nav->topPage(), root);
}

// Deleting the navigator deletes the page and its dialog. The guard then resolves false through
// its !self path, and both the page's result and maybePop must still resolve.
TEST_F(NavigatorTest, ANavigatorDeletedWhileAGuardAsksResolvesEverything) {
  auto* page = new GuardedPage;
  page->ask = true;
  QCoro::Task<QVariant> result = nav->push(page);
  QCoro::Task<bool> back = nav->maybePop();
  ASSERT_NE(openMessageIn(page), nullptr);

  delete nav.data();  // takes the page and its dialog along
  ASSERT_TRUE(settle(result));
  EXPECT_FALSE(QCoro::waitFor(result).isValid());
  ASSERT_TRUE(settle(back));
  EXPECT_FALSE(QCoro::waitFor(back));
}

// Deleting the top page directly resolves its result empty and uncovers the page below, whose own
// result stays pending.
TEST_F(NavigatorTest, APageDeletedElsewhereResolvesAndUncoversThePageBelow) {
  auto* below = new QWidget;
  auto* page = new QWidget;
  QCoro::Task<QVariant> belowResult = nav->push(below);
  QCoro::Task<QVariant> result = nav->push(page);
  delete page;
  ASSERT_TRUE(settle(result));
  EXPECT_FALSE(QCoro::waitFor(result).isValid());
  EXPECT_EQ(nav->topPage(), below);
  EXPECT_TRUE(QTest::qWaitFor([&] { return below->isVisible(); }, 2000));
  EXPECT_FALSE(belowResult.isReady());
}

// Popping a page closes the dialogs opened on it, and their awaited answers resolve false.
TEST_F(NavigatorTest, PoppingAPageClosesItsDialogsAsCancelled) {
  auto* page = new QWidget;
  QCoro::Task<QVariant> result = nav->push(page);
  QCoro::Task<bool> answer = openConfirmDialog(
      page, {QString(), QStringLiteral("Sure?"), QStringLiteral("Yes"), QStringLiteral("No")});
  EXPECT_EQ(nav->openDialogCount(), 1);

  ASSERT_TRUE(nav->pop(page));
  EXPECT_EQ(nav->openDialogCount(), 0);
  EXPECT_TRUE(nav->isTop(root));
  ASSERT_TRUE(settle(answer));
  EXPECT_FALSE(QCoro::waitFor(answer));
}

// An open dialog on the page makes isTop false. The check right after accept() shows the navigator
// drops the dialog without waiting for the task.
TEST_F(NavigatorTest, IsTopIsFalseWhileADialogIsOpen) {
  auto* page = new QWidget;
  QCoro::Task<QVariant> result = nav->push(page);
  EXPECT_TRUE(nav->isTop(page));
  EXPECT_FALSE(nav->isTop(root));

  auto* dialog = new QDialog(page);
  QCoro::Task<int> closed = openDialog(dialog);
  EXPECT_FALSE(nav->isTop(page));
  dialog->accept();
  EXPECT_TRUE(nav->isTop(page));
  ASSERT_TRUE(settle(closed));
  EXPECT_EQ(QCoro::waitFor(closed), int(QDialog::Accepted));
}

// The pushed page takes the focus its field asked for; popping it returns the focus to the root's
// second field, which held it before.
TEST_F(NavigatorTest, FocusReturnsToThePageBelowWhenAPagePops) {
  auto* layout = new QVBoxLayout(root);
  auto* first = new QLineEdit(root);
  auto* second = new QLineEdit(root);
  layout->addWidget(first);
  layout->addWidget(second);
  first->show();  // children added to a shown widget start hidden
  second->show();
  nav->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(nav));
  second->setFocus();
  ASSERT_TRUE(second->hasFocus());

  auto* page = new QWidget;
  auto* field = new QLineEdit(page);
  (new QVBoxLayout(page))->addWidget(field);
  field->setFocus();
  QCoro::Task<QVariant> result = nav->push(page);
  EXPECT_TRUE(field->hasFocus()) << "the pushed page takes the focus it asked for";

  ASSERT_TRUE(nav->pop(page));
  EXPECT_TRUE(second->hasFocus());
}

// Navigator::of returns the nearest enclosing navigator: the inner one for its own page, the outer
// one for the page and for widgets inside its dialogs, the navigator itself for itself, and null
// for a widget outside any navigator.
TEST_F(NavigatorTest, PagesAndTheirDialogsFindTheNearestNavigator) {
  auto* page = new QWidget;
  auto* inner = new Navigator(page);
  auto* innerPage = new QWidget;
  inner->setRootPage(innerPage);
  QCoro::Task<QVariant> result = nav->push(page);
  auto* dialog = new QDialog(page);
  auto* deep = new QPushButton(dialog);

  EXPECT_EQ(Navigator::of(page), nav);
  EXPECT_EQ(Navigator::of(deep), nav);
  EXPECT_EQ(Navigator::of(innerPage), inner);
  EXPECT_EQ(Navigator::of(nav), nav);
  QWidget loose;
  EXPECT_EQ(Navigator::of(&loose), nullptr);
}

// Counts its paints, so a test can tell whether a frame came before a callback.
class PaintCounter : public QWidget {
 public:
  using QWidget::QWidget;
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter(this).fillRect(rect(), Qt::white);
  }
};

// The 50 ms wait lets the initial paints finish, so paintsBefore is a baseline. The callback must
// see a later paint, and further repaints must not run it again.
TEST_F(NavigatorTest, AfterNextFrameRunsOnceAfterAPaint) {
  auto* page = new PaintCounter;
  QCoro::Task<QVariant> result = nav->push(page);
  QTest::qWait(50);
  const int paintsBefore = page->paints;
  int runs = 0;
  int paintsSeen = -1;
  // A null context: the callback is tied to no object's lifetime.
  nav->afterNextFrame(nullptr, [&] {
    ++runs;
    paintsSeen = page->paints;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 2000));
  EXPECT_GT(paintsSeen, paintsBefore);
  for (int frame = 0; frame < 3; ++frame) {
    page->update();
    QTest::qWait(30);
  }
  EXPECT_EQ(runs, 1);
}

// With the navigator hidden nothing paints, yet the callback still runs exactly once. A callback
// whose context is deleted before it runs never runs; the 150 ms wait leaves time for any extra
// run to show.
TEST_F(NavigatorTest, AfterNextFrameRunsWhenNothingPaintsAndNotAfterItsContextIsGone) {
  nav->hide();
  int runs = 0;
  nav->afterNextFrame(nav, [&] { ++runs; });
  auto context = std::make_unique<QObject>();
  int skipped = 0;
  nav->afterNextFrame(context.get(), [&] { ++skipped; });
  context.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 2000));
  QTest::qWait(150);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(skipped, 0);
}

}  // namespace
