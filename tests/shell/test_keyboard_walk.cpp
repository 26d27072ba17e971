// The keyboard alone over the screens of the home shell, in both layouts: Tab visits every
// enabled control once, in reading order, with a visible focus; Esc follows the app's rule.

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "shell/home_shell.h"
#include "support/app_fixture.h"
#include "support/fake_dictionary_routes.h"
#include "support/fake_notebook_routes.h"
#include "support/fake_review_routes.h"
#include "support/fake_statistics_routes.h"

namespace {

HomeShell* shellOf(const AppFixture& f) { return f.find<HomeShell>(QStringLiteral("home-shell")); }

// What Tab may stop on: shown, enabled and taking the focus by Tab, in this window.
bool isTabStop(const QWidget* w, const QWidget* window) {
  return w->window() == window && w->isVisible() && w->isEnabled() &&
         (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

struct Screen {
  const char* name;
  // Opens the screen from the home shell; the screen that Esc leaves, or null on a destination.
  std::function<QWidget*(AppFixture&, HomeShell*)> open;
};

QWidget* destination(HomeShell* shell, int index) {
  shell->selectDestination(index);
  return nullptr;
}

QWidget* pushedBy(AppFixture& f, HomeShell* shell, const char* button) {
  QTest::mouseClick(f.find(QString::fromLatin1(button), shell), Qt::LeftButton);
  return f.navigator().pushedCount() > 0 ? f.top() : nullptr;
}

const Screen kScreens[] = {
    {"概览", [](AppFixture&, HomeShell* s) { return destination(s, 0); }},
    {"课程", [](AppFixture&, HomeShell* s) { return destination(s, 1); }},
    {"查词", [](AppFixture&, HomeShell* s) { return destination(s, 2); }},
    {"单词本", [](AppFixture&, HomeShell* s) { return destination(s, 3); }},
    {"复习", [](AppFixture&, HomeShell* s) { return destination(s, 4); }},
    {"句子本", [](AppFixture&, HomeShell* s) { return destination(s, 5); }},
    {"本地媒体", [](AppFixture&, HomeShell* s) { return destination(s, 6); }},
    {"设置", [](AppFixture& f, HomeShell* s) { return pushedBy(f, s, "open-settings-rail"); }},
    {"学习工具", [](AppFixture& f, HomeShell* s) { return pushedBy(f, s, "open-learning-tools"); }},
};

class KeyboardWalk : public testing::TestWithParam<LocalMediaLayout> {
 protected:
  KeyboardWalk() : f(GetParam()) {}

  void SetUp() override {
    review.install(f.service);
    f.startSignedIn(3, {1280, 720});
    QApplication::setActiveWindow(f.view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
  }

  // Lets the screen's loads end (answered or failed).
  void settle() {
    QTest::qWait(150);
    QCoreApplication::processEvents();
  }

  AppFixture f;
  FakeStatistics statistics{f.service};
  FakeDictionary dictionary{f.service};
  FakeNotebooks words{f.service, FakeNotebooks::Kind::vocabulary};
  FakeNotebooks sentences{f.service, FakeNotebooks::Kind::sentences};
  FakeReviewRoutes review;
};

}  // namespace

TEST_P(KeyboardWalk, TabVisitsEveryEnabledControlOnceInReadingOrderWithAVisibleFocus) {
  QWidget* window = f.view.get();
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.name);
    HomeShell* shell = shellOf(f);
    ASSERT_NE(shell, nullptr);
    QWidget* pushed = screen.open(f, shell);
    settle();
    QWidget* page = pushed ? pushed : shell->currentPage();
    ASSERT_NE(page, nullptr);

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
      const auto at = resting.find(now);
      if (at != resting.end())
        EXPECT_NE(now->grab().toImage(), at->second)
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
    for (QWidget* w : walk) {
      if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->isReadOnly()) {
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(edit, QStringLiteral("ab"));
        QTest::keyClick(edit, Qt::Key_Escape);
        EXPECT_TRUE(edit->text().isEmpty());
        QTest::keyClick(edit, Qt::Key_Escape);
        EXPECT_FALSE(edit->hasFocus());
        EXPECT_EQ(shellOf(f), shell);
        break;
      }
    }
    const int depth = f.navigator().pushedCount();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f.top(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(f.navigator().pushedCount(), pushed ? depth - 1 : depth);
    EXPECT_EQ(shellOf(f), shell);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeyboardWalk,
                         testing::Values(LocalMediaLayout::classic, LocalMediaLayout::cards),
                         [](const auto& info) {
                           return info.param == LocalMediaLayout::classic ? "classic" : "cards";
                         });
