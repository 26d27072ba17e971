// The study screen's tools by keyboard alone, with the program's theme and keys through the
// window: the cue timing panel in both layouts, the classic side panel's rail as a tab list with
// the look-up's button.

#include <QAccessible>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

#include "learner_fixture.h"
#include "study/screens/local_legacy_sidebar.h"

namespace {

const QList<LocalSubtitle> kCues = {LocalSubtitle(1000, 3000, QStringLiteral("One two, three four"), QStringLiteral("一二三四")),
                                    LocalSubtitle(4000, 6000, QStringLiteral("Five six"), QStringLiteral("五六")),
                                    LocalSubtitle(7000, 9000, QStringLiteral("Seven eight"), QStringLiteral("七八"))};

// The timing panel's controls in reading order, as Tab visits them.
const QStringList kTimingControls = {"local-cue-start-earlier", "local-cue-start-later", "local-cue-end-earlier",
                                     "local-cue-end-later",     "local-subtitle-merge",  "local-subtitle-split",
                                     "local-subtitle-delete",   "local-subtitle-save",   "local-subtitle-offset",
                                     "local-media-position",    "local-media-speed"};

class ToolKeysTest : public LearnerTest {
 protected:
  // Tab (Shift+Tab when `back`) until `name` has the focus, at most `most` steps.
  void tabTo(const QString& name, bool back = false, int most = 40) {
    for (int i = 0; i < most && focusedName() != name; ++i) key(Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
    EXPECT_EQ(focusedName(), name);
  }
  // F6 until the focus is in the timing panel.
  void f6IntoTimingPanel() {
    for (int i = 0; i < 5 && !inTimingPanel(); ++i) key(Qt::Key_F6);
    EXPECT_EQ(focusedName(), kTimingControls.first());
  }
  bool inTimingPanel() const {
    QWidget* panel = study->findChild<QWidget*>("local-timing-panel");
    return QApplication::focusWidget() && panel->isAncestorOf(QApplication::focusWidget());
  }
  const LocalSubtitle& cue(int i) const { return session().item().subtitles().at(i); }
  // `widget`'s place in the window.
  QRect placed(const QWidget* widget) const {
    return {widget->mapTo(navigator.get(), QPoint(0, 0)), widget->size()};
  }
};

// Every control of the timing panel by keys alone in both layouts: F6 reaches the panel, Tab walks
// it in reading order, Enter nudges, splits, merges, deletes and saves (a held Enter once), the
// arrows seek on the slider and change the speed; the focus shows at every step and stays where
// the next step is.
TEST_F(ToolKeysTest, TheTimingPanelIsUsedByKeysAloneInBothLayouts) {
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    const bool cards = layout == LocalMediaLayout::cards;
    SCOPED_TRACE(cards ? "cards" : "classic");
    const LocalMediaItem item = import(kCues, cards ? "cards.mp4" : "classic.mp4");
    openThemed(item, {1280, 720}, layout);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus(); }));
    QTest::qWait(150);  // the opening's last focus request lands before the keys

    // The toggle on the bar (or the practice card) opens the panel.
    key(Qt::Key_F6);
    tabTo("local-timing-toggle");
    key(Qt::Key_Return);
    idle();
    ASSERT_TRUE(session().timingVisible());
    if (!cards) {
      EXPECT_EQ(focusedName(), kTimingControls.first()) << "the panel stands in the word field's place";
    } else {
      EXPECT_TRUE(field()->hasFocus()) << focusedName().toStdString();
    }
    f6IntoTimingPanel();
    EXPECT_TRUE(focusShown(layout));
    for (int i = 1; i < kTimingControls.size(); ++i) {
      key(Qt::Key_Tab);
      EXPECT_EQ(focusedName(), kTimingControls.at(i)) << "Tab " << i;
      EXPECT_TRUE(focusShown(layout)) << kTimingControls.at(i).toStdString();
    }

    // Nudges: each press moves the cue by 0.1 s, the focus stays for the next one.
    tabTo("local-cue-start-later", true);
    key(Qt::Key_Return);
    idle();
    EXPECT_EQ(cue(0).startMs(), 1100);
    hold(Qt::Key_Return, "\r", [](int) {});
    EXPECT_EQ(cue(0).startMs(), 1200) << "a held Enter nudges once";
    EXPECT_EQ(focusedName(), "local-cue-start-later");
    EXPECT_TRUE(focusShown(layout));
    key(Qt::Key_Tab, Qt::ShiftModifier);
    key(Qt::Key_Return);
    idle();
    EXPECT_EQ(cue(0).startMs(), 1100);
    tabTo("local-cue-end-earlier");
    key(Qt::Key_Return);
    idle();
    EXPECT_EQ(cue(0).endMs(), 2900);
    EXPECT_EQ(study->findChild<QLabel*>("local-cue-times")->text(), "0:01.100 → 0:02.900");
    EXPECT_TRUE(focusShown(layout));

    // Split, merge and delete.
    tabTo("local-subtitle-split");
    key(Qt::Key_Return);
    idle();
    ASSERT_EQ(session().item().subtitles().size(), 4);
    EXPECT_EQ(focusedName(), "local-subtitle-split");
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), "local-subtitle-merge");
    key(Qt::Key_Return);
    idle();
    EXPECT_EQ(session().item().subtitles().size(), 3);
    EXPECT_EQ(cue(0).text(), "One two, three four");
    EXPECT_TRUE(focusShown(layout));
    tabTo("local-subtitle-delete");
    key(Qt::Key_Return);
    idle();
    ASSERT_EQ(session().item().subtitles().size(), 2);
    EXPECT_EQ(cue(0).text(), "Five six");
    EXPECT_TRUE(focusShown(layout)) << focusedName().toStdString();

    // Saved as edited.
    tabTo("local-subtitle-save");
    key(Qt::Key_Return);
    idle();
    EXPECT_EQ(storedItem(item.id()).subtitles(), session().item().subtitles());
    EXPECT_EQ(focusedName(), "local-subtitle-save");

    // The offset dialog opens by Enter and closes by Esc; the focus comes back to a control shown.
    tabTo("local-subtitle-offset");
    key(Qt::Key_Return);
    QDialog* offset = openedDialog("local-offset-dialog");
    ASSERT_TRUE(offset);
    QTest::keyClick(offset->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session().toolOpen(); }));
    navigator->activateWindow();
    idle();
    EXPECT_TRUE(focusShown(layout)) << focusedName().toStdString();
    if (cards) f6IntoTimingPanel();

    // The slider seeks by a second a press, the speed follows the arrows.
    tabTo("local-media-position");
    const qint64 before = session().positionMs();
    player->take();
    key(Qt::Key_Right);
    idle();
    EXPECT_EQ(session().positionMs(), before + 1000);
    EXPECT_TRUE(player->take().contains(QStringLiteral("seek %1").arg(before + 1000)));
    EXPECT_EQ(focusedName(), "local-media-position");
    EXPECT_TRUE(focusShown(layout));
    key(Qt::Key_Tab);
    EXPECT_EQ(focusedName(), "local-media-speed");
    key(Qt::Key_Down);
    idle();
    EXPECT_EQ(session().item().speed(), 1.25);
    EXPECT_TRUE(player->take().contains("rate 1.25"));
    EXPECT_EQ(focusedName(), "local-media-speed") << "the next choice is made there";
    EXPECT_TRUE(focusShown(layout));
    reopen();
  }
}

// The classic rail is a tab list: the side panel's group ends with the selected tab, the only one
// Tab stops at; the arrows, Home and End switch the tab (the focus goes along), Enter on the
// selected one closes and opens the panel, Shift+Tab goes into the panel, where the look-up's
// button follows its field. Each tab reads as a page tab that says whether it is selected.
TEST_F(ToolKeysTest, TheRailIsATabListOfTheKeyboard) {
  openThemed(import(kCues), {1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus(); }));
  QTest::qWait(150);
  const QStringList names = {"字幕列表", "查词", "字幕单词", "统计", "AI 对话"};
  auto tab = [&](int t) { return study->findChild<QToolButton*>(QStringLiteral("local-sidebar-%1").arg(t)); };
  auto expectSelected = [&](int selected, bool open) {
    for (int t = 0; t < 5; ++t) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(tab(t));
      ASSERT_TRUE(iface);
      EXPECT_EQ(iface->role(), QAccessible::PageTab) << t;
      EXPECT_EQ(iface->text(QAccessible::Name), names.at(t));
      EXPECT_EQ(iface->state().selected, t == selected && open) << t;
      EXPECT_EQ(iface->state().checked, t == selected && open) << t;
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tab(0)->parentWidget())->role(), QAccessible::PageTabList);
  };

  // F6 twice: the bar, then the side panel (statistics); Tab runs through it to the selected tab.
  key(Qt::Key_F6);
  key(Qt::Key_F6);
  EXPECT_EQ(focusedName(), "local-statistics-refresh");
  EXPECT_TRUE(focusShown(LocalMediaLayout::classic));
  tabTo("local-sidebar-3");
  EXPECT_TRUE(focusShown(LocalMediaLayout::classic));
  expectSelected(3, true);
  key(Qt::Key_Tab);
  EXPECT_EQ(focusedName(), "local-sidebar-chevron") << "Tab stops at the selected tab only";
  key(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focusedName(), "local-sidebar-3");

  struct Step {
    Qt::Key key;
    int tab;
  };
  for (const Step& step : {Step{Qt::Key_Down, 4}, Step{Qt::Key_Down, 0}, Step{Qt::Key_Up, 4}, Step{Qt::Key_Home, 0},
                           Step{Qt::Key_End, 4}, Step{Qt::Key_Up, 3}, Step{Qt::Key_Home, 0}, Step{Qt::Key_Down, 1}}) {
    key(step.key);
    idle();
    EXPECT_EQ(session().sidebarTab(), step.tab);
    EXPECT_TRUE(session().sidebarOpen());
    EXPECT_EQ(focusedName(), QStringLiteral("local-sidebar-%1").arg(step.tab));
    EXPECT_TRUE(focusShown(LocalMediaLayout::classic));
  }
  expectSelected(1, true);
  EXPECT_TRUE(study->findChild<QWidget*>("local-dictionary-input")->isVisible());

  // Enter on the selected tab closes the panel and opens it again; the focus stays.
  key(Qt::Key_Return);
  idle();
  EXPECT_FALSE(session().sidebarOpen());
  EXPECT_EQ(focusedName(), "local-sidebar-1");
  expectSelected(1, false);
  key(Qt::Key_Return);
  idle();
  EXPECT_TRUE(session().sidebarOpen());
  EXPECT_EQ(focusedName(), "local-sidebar-1");

  // Into the look-up: its button, then its field; a word looked up by the button.
  key(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focusedName(), "local-dictionary-search");
  EXPECT_TRUE(focusShown(LocalMediaLayout::classic));
  key(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focusedName(), "local-dictionary-input");
  QTest::keyClicks(QApplication::focusWidget(), "hello");
  key(Qt::Key_Tab);
  EXPECT_EQ(focusedName(), "local-dictionary-search");
  key(Qt::Key_Return);
  auto* sidebar = study->findChild<LocalLegacySidebar*>();
  // No session state behind this screen: the look-up answers with its own text.
  EXPECT_TRUE(QTest::qWaitFor([&] { return sidebar->error() == LocalLegacySidebar::unavailableText; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return focusedName() == "local-dictionary-search"; }))
      << focusedName().toStdString();
  // F6 goes on round to the word field.
  key(Qt::Key_F6);
  EXPECT_TRUE(field()->hasFocus()) << focusedName().toStdString();
}

}  // namespace
