// The keyboard alone over the screens of the home shell, in both layouts: Tab visits every
// enabled control once, in reading order, with a visible focus; Esc follows the app's rule.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "home_screens_fixture.h"
#include "shell/home_shell.h"

namespace {

HomeShell* shellOf(const AppFixture& f) { return f.find<HomeShell>(QStringLiteral("home-shell")); }

// What Tab may stop on: shown, enabled and taking the focus by Tab, in this window.
bool isTabStop(const QWidget* w, const QWidget* window) {
  return w->window() == window && w->isVisible() && w->isEnabled() &&
         (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// Enter on one screen, Space on the next: both activate the focused button.
Qt::Key activationKey(size_t screen) { return screen % 2 == 0 ? Qt::Key_Return : Qt::Key_Space; }

// Controls a learner acts on; each that is shown and enabled must be a Tab stop. Scroll bars are
// not: the keys of what they scroll move them.
bool isControl(const QWidget* w) {
  if (qobject_cast<const QScrollBar*>(w)) return false;
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

class KeyboardWalk : public HomeScreensTest {};

}  // namespace

TEST_P(KeyboardWalk, TabVisitsEveryEnabledControlOnceInReadingOrderWithAVisibleFocus) {
  QWidget* window = f.view.get();
  for (size_t at = 0; at < std::size(kHomeScreens); ++at) {
    const HomeScreen& screen = kHomeScreens[at];
    SCOPED_TRACE(screen.name);
    HomeShell* shell = shellOf(f);
    ASSERT_NE(shell, nullptr);
    // Opened by keyboard: the focused rail destination or shell button, activated by key.
    const int below = f.navigator().pushedCount();
    auto* opener = screen.button
                       ? f.find(QString::fromLatin1(screen.button), shell)
                       : f.find(QStringLiteral("navigation-rail-item-%1").arg(screen.destination), shell);
    ASSERT_NE(opener, nullptr);
    ASSERT_TRUE(isTabStop(opener, window));
    opener->setFocus(Qt::TabFocusReason);
    QTest::keyClick(opener, activationKey(at));
    settle();
    if (screen.button) ASSERT_EQ(f.navigator().pushedCount(), below + 1) << "not pushed";
    else ASSERT_EQ(shell->selectedIndex(), screen.destination) << "not selected";
    QWidget* pushed = screen.button ? f.top() : nullptr;
    QWidget* page = pushed ? pushed : shell->currentPage();
    ASSERT_NE(page, nullptr);

    for (QWidget* w : window->findChildren<QWidget*>())
      if (isControl(w) && w->isVisible() && w->isEnabled() && !w->focusProxy())
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus)
            << "no Tab stop: " << w->metaObject()->className() << " "
            << w->objectName().toStdString();

    std::vector<QWidget*> stops;
    for (QWidget* w : window->findChildren<QWidget*>())
      if (isTabStop(w, window)) stops.push_back(w);
    ASSERT_FALSE(stops.empty());
    // Each control at rest, to tell its focus ring from it.
    f.top()->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    std::map<QWidget*, QImage> resting;
    for (QWidget* w : stops) resting[w] = w->grab().toImage();

    std::vector<QWidget*> walk;
    std::set<QWidget*> seen;
    for (size_t i = 0; i < stops.size() + 2; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* now = QApplication::focusWidget();
      ASSERT_NE(now, nullptr);
      if (!seen.insert(now).second) break;  // round the chain once
      walk.push_back(now);
      EXPECT_TRUE(isTabStop(now, window)) << now->metaObject()->className() << " " << now->objectName().toStdString();
      EXPECT_FALSE(now->visibleRegion().isEmpty())
          << "focus out of sight on " << now->metaObject()->className() << " "
          << now->objectName().toStdString();
      const auto rest = resting.find(now);
      if (rest != resting.end())
        EXPECT_NE(now->grab().toImage(), rest->second)
            << "no visible focus on " << now->metaObject()->className() << " "
            << now->objectName().toStdString();
    }
    for (QWidget* w : stops)
      EXPECT_TRUE(seen.count(w)) << "Tab never reaches " << w->metaObject()->className() << " "
                                 << w->objectName().toStdString();

    // Reading order within the screen: no control comes before one above it.
    std::vector<QWidget*> inPage;
    for (QWidget* w : walk)
      if (page->isAncestorOf(w)) inPage.push_back(w);
    for (size_t i = 1; i < inPage.size(); ++i) {
      const QRect a(inPage[i - 1]->mapTo(window, QPoint()), inPage[i - 1]->size());
      const QRect b(inPage[i]->mapTo(window, QPoint()), inPage[i]->size());
      EXPECT_GE(b.bottom(), a.top()) << inPage[i]->objectName().toStdString() << " comes after "
                                     << inPage[i - 1]->objectName().toStdString();
    }

    // Esc: a text field clears, then lets go; then the screen goes back, a destination stays.
    const int depth = f.navigator().pushedCount();
    for (QWidget* w : walk) {
      if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->isReadOnly()) {
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(edit, QStringLiteral("ab"));
        QTest::keyClick(edit, Qt::Key_Escape);
        EXPECT_TRUE(edit->text().isEmpty());
        QTest::keyClick(edit, Qt::Key_Escape);
        EXPECT_FALSE(edit->hasFocus());
        settle();
        EXPECT_EQ(f.navigator().pushedCount(), depth) << "Esc in a field left the screen";
        EXPECT_EQ(shellOf(f), shell);
        break;
      }
    }
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f.top(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(f.navigator().pushedCount(), pushed ? depth - 1 : depth);
    EXPECT_EQ(shellOf(f), shell);
  }
}

// The overview is taller than a small window and has one control of its own: PageDown and the
// arrows bring its last figures into view, from the page holding the focus or from its control.
TEST_P(KeyboardWalk, TheOverviewScrollsByKeyboardToItsLastFigures) {
  f.view->resize(800, 600);
  settle();
  HomeShell* shell = shellOf(f);
  ASSERT_NE(shell, nullptr);
  QWidget* overview = shell->currentPage();
  ASSERT_EQ(overview->objectName(), "dashboard-page");
  auto* body = f.find<QScrollArea>(QStringLiteral("dashboard-overview"), overview);
  QWidget* last = f.find(QStringLiteral("dashboard-cumulative"), overview);
  ASSERT_TRUE(body && last);
  const auto lastInView = [&] {
    const QRect shown(last->mapTo(body->viewport(), QPoint()), last->size());
    return body->viewport()->rect().contains(shown);
  };
  ASSERT_FALSE(lastInView()) << "the overview fits the window: nothing to scroll";
  struct Start {
    const char* name;
    QWidget* focus;
    Qt::Key key;
  };
  const Start starts[] = {{"the page", shell, Qt::Key_PageDown},
                          {"the page, arrows", shell, Qt::Key_Down},
                          {"the refresh button", f.find(QStringLiteral("dashboard-refresh"), overview), Qt::Key_PageDown}};
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    body->verticalScrollBar()->setValue(0);
    start.focus->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < 60 && !lastInView(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), start.key);
      ASSERT_EQ(QApplication::focusWidget(), start.focus) << "the keys only scroll";
    }
    EXPECT_TRUE(lastInView());
    const int bottom = body->verticalScrollBar()->value();
    QTest::keyClick(QApplication::focusWidget(), start.key == Qt::Key_Down ? Qt::Key_Up : Qt::Key_PageUp);
    EXPECT_LT(body->verticalScrollBar()->value(), bottom) << "and back up";
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeyboardWalk, kBothLayouts, layoutParamName);
