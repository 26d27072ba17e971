// The study screen as a learner uses it, in the program's own theme and through real mouse and
// key events: the cards list follows the sentence, the side panel reopens on the page's word, a
// guest can leave the notebook screen, and the screens count one item as each of their rules says.

#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "learning_page_fixture.h"
#include "library/local_media_library_view.h"
#include "library/screens/local_media_library_rows_p.h"
#include "study/screens/local_legacy_sidebar.h"
#include "study/screens/local_media_learning_cards_p.h"
#include "study/screens/local_media_notebook_page.h"
#include "ui/app_font.h"
#include "ui/theme.h"
#include "ui/theme_plumbing.h"

namespace {

QList<LocalSubtitle> manyCues(int count) {
  QList<LocalSubtitle> cues;
  for (int i = 0; i < count; ++i)
    cues.append(LocalSubtitle(i * 400, i * 400 + 300, QStringLiteral("Line number %1 of the film").arg(i + 1)));
  return cues;
}

class StudyScreenUseTest : public LearningPageTest {
 protected:
  // The study screen in `layout`, with the theme on the window as the program puts it there.
  void openIn(const LocalMediaItem& item, LocalMediaLayout layout, QSize size) {
    useThemeFont();
    pushStudy(item, size);
    if (HasFatalFailure()) return;
    applyTheme(navigator.get(), TovrinTheme::forLayout(layout));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session().ready(); }, 20000));
    if (layout == LocalMediaLayout::cards) switchTo(LocalMediaLayout::cards);
    if (HasFatalFailure()) return;
    idle();
  }
  LocalLegacySidebar* sidebar() const { return study->findChild<LocalLegacySidebar*>(); }

  // Clicks `button` and, once its menu is open, the entry named `action`.
  void chooseFromMenu(QToolButton* button, const QString& action) {
    bool chosen = false;
    QTimer::singleShot(100, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QAction* entry = menu ? menu->findChild<QAction*>(action) : nullptr;
      if (!entry)
        for (QAction* candidate : menu ? menu->actions() : QList<QAction*>())
          if (candidate->objectName() == action) entry = candidate;
      if (!entry || !entry->isEnabled()) {
        if (menu) menu->close();
        return;
      }
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
      chosen = true;
    });
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen; }, 3000)) << action.toStdString();
  }

  // A key pressed as the learner presses it: into whatever has the focus.
  static void pressKey(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    ASSERT_TRUE(target);
    QTest::keyClick(target, key);
  }
};

// The list card shows whole rows at the top and keeps the current sentence in view as the
// learner moves through the film with "下一句", at every window size.
TEST_F(StudyScreenUseTest, TheCardsListFollowsTheCurrentSentenceWithWholeRows) {
  const LocalMediaItem item = import(manyCues(20));
  for (const QSize size : {QSize(800, 600), QSize(1280, 720), QSize(1920, 1080)}) {
    openIn(item, LocalMediaLayout::cards, size);
    if (HasFatalFailure()) return;
    auto* list = cards()->findChild<QListView*>("local-subtitle-list");
    auto* next = cards()->findChild<QAbstractButton*>("local-next-sentence");
    ASSERT_TRUE(list && next);
    const auto wholeRow = [&](int row) {
      const QRect box = list->visualRect(list->model()->index(row, 0));
      return box.top() >= 0 && box.bottom() <= list->viewport()->height();
    };
    EXPECT_TRUE(wholeRow(0)) << size.width();
    for (int target = 1; target <= 12; ++target) {
      QTest::mouseClick(next, Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return session().index() == target; })) << target;
      EXPECT_TRUE(QTest::qWaitFor([&] { return wholeRow(target); }, 1000))
          << "sentence " << target + 1 << " at " << size.width();
      // The top row is not cut in half.
      const QModelIndex top = list->indexAt(QPoint(4, 1));
      ASSERT_TRUE(top.isValid());
      EXPECT_GE(list->visualRect(top).top(), 0) << "sentence " << target + 1 << " at " << size.width();
    }
    TearDown();
    SetUp();
  }
}

// Closing the panel drops its look-up; reopened on the look-up tab it shows the page's word,
// not what was typed into it before.
TEST_F(StudyScreenUseTest, TheSidePanelReopensOnThePagesWord) {
  openIn(import(manyCues(3)), LocalMediaLayout::classic, {1280, 720});
  if (HasFatalFailure()) return;
  session().lookup(QStringLiteral("number"));
  idle();
  auto* field = sidebar()->findChild<QLineEdit*>("local-dictionary-input");
  ASSERT_TRUE(field && field->isVisible());
  EXPECT_EQ(field->text(), QStringLiteral("number"));
  QTest::mouseClick(field, Qt::LeftButton);
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("other"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(field->text(), QStringLiteral("other"));

  auto* chevron = study->findChild<QToolButton*>("local-sidebar-chevron");
  QTest::mouseClick(chevron, Qt::LeftButton);
  idle();
  ASSERT_FALSE(session().sidebarOpen());
  EXPECT_FALSE(field->isVisible());
  QTest::mouseClick(study->findChild<QToolButton*>("local-sidebar-1"), Qt::LeftButton);
  idle();
  ASSERT_TRUE(session().sidebarOpen());
  EXPECT_EQ(sidebar()->tab(), 1);
  EXPECT_EQ(field->text(), QStringLiteral("number"));
  // Looked up again: no session here, so the panel says so in place of an entry.
  EXPECT_TRUE(QTest::qWaitFor([&] { return sidebar()->error().has_value(); }));
}

// A guest who opens the notebook screen from the tools menu sees the back arrow, and Esc leaves
// at once, without a click on the screen first.
TEST_F(StudyScreenUseTest, AGuestLeavesTheNotebookScreenByEscOrTheBackArrow) {
  openIn(import(manyCues(3)), LocalMediaLayout::classic, {1280, 720});
  if (HasFatalFailure()) return;
  auto* tools = study->findChild<QToolButton*>("local-learning-tools");
  for (const bool byKey : {true, false}) {
    chooseFromMenu(tools, QStringLiteral("local-tool-notebook"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<LocalMediaNotebookPage*>(navigator->topPage()); }));
    auto* notebook = qobject_cast<LocalMediaNotebookPage*>(navigator->topPage());
    QTest::qWait(50);
    auto* back = notebook->findChild<QToolButton*>("app-bar-back");
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isVisible());
    if (byKey)
      pressKey(Qt::Key_Escape);
    else
      QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->topPage() == study.data(); }))
        << (byKey ? "Esc" : "back arrow");
    idle();
    EXPECT_FALSE(session().toolOpen());
  }
}

// One item seen by every screen that counts it. The library counts what was mastered ("已完成",
// "已学习": one figure) and the mastered sentences due now ("复习", "待复习": one figure); the
// study screen counts what is done and not due ("已完成" in the statistics and the cards list)
// and, in its statistics, adds the failed sentences not yet mastered to "需要复习".
TEST_F(StudyScreenUseTest, EveryScreenCountsOneItemByItsOwnRule) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const qint64 hour = 3600 * 1000;
  LocalMediaItem item = import(manyCues(5));
  // 0 failed only; 1 mastered, due later; 2 mastered and due; 3 mastered and ignored, due;
  // 4 untouched.
  item = item.copyWith({.album = QStringLiteral("Films"),
                        .mastered = IndexSet{1, 2, 3},
                        .ignored = IndexSet{3},
                        .wrong = IndexSet{0},
                        .reviewAt = LocalMediaItem::IndexTimes{{1, now + hour}, {2, now - hour}, {3, now - hour}}});
  awaitTask(store.save(item));

  navigator = std::make_unique<Navigator>();
  navigator->setRootPage(new QWidget());
  navigator->resize(1280, 720);
  navigator->show();
  library = new LocalMediaLibraryPage(false, &store);
  libraryShown = navigator->push(library);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !library->loading(); }));
  const auto lines = [&](const QString& key) {
    for (const auto& row : library->model().rows())
      if (row.key() == key) return row.lines().join(u'\n');
    return QString();
  };
  const QString words = QString::number(localMediaWordCount(item));
  EXPECT_EQ(lines(QStringLiteral("album-Films")),
            QStringLiteral("1 媒体 · 5 句子 · %1 单词 · 3 已学习 · 1 待复习").arg(words));
  library->openAlbum(QStringLiteral("Films"));
  QTest::qWait(20);
  QStringList summary;
  for (auto* stat : library->findChildren<QLabel*>("library-summary-stat")) summary << stat->text();
  EXPECT_TRUE(summary.join(QStringLiteral(" · ")).endsWith(QStringLiteral("3 已完成 · 1 待复习")));
  EXPECT_EQ(lines("media-" + item.id()),
            QStringLiteral("5 句字幕\n5 句子 · %1 单词 · 3 已完成 · 1 复习").arg(words));
  navigator.reset();

  openIn(storedItem(item.id()), LocalMediaLayout::classic, {1280, 720});
  if (HasFatalFailure()) return;
  ASSERT_EQ(session().sidebarTab(), 3);
  QStringList statistics;
  for (auto* label : sidebar()->findChildren<QLabel*>())
    if (label->isVisibleTo(sidebar())) statistics << label->text();
  const auto value = [&](const QString& name) {
    const qsizetype at = statistics.indexOf(name);
    return at >= 0 && at + 1 < statistics.size() ? statistics.at(at + 1) : QString();
  };
  EXPECT_EQ(value(QStringLiteral("总字幕数")), "5");
  EXPECT_EQ(value(QStringLiteral("已完成")), "1");
  EXPECT_EQ(value(QStringLiteral("需要复习")), "2");
  EXPECT_EQ(value(QStringLiteral("完成进度")), "20.0%");

  switchTo(LocalMediaLayout::cards);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(cards()->findChild<QLabel*>("local-subtitles-done")->text(), QStringLiteral("1 / 5 已完成"));
}

}  // namespace
