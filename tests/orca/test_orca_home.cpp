// The home shell's screens under Orca, in both layouts: Tab goes round each screen as a learner's
// keyboard does, and every control that takes the focus is spoken by its name.

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <cstdio>
#include <set>

#include "orca_speech.h"
#include "shell/home_screens_fixture.h"
#include "shell/home_shell.h"

namespace {

class OrcaHome : public HomeScreensTest {
 protected:
  void SetUp() override {
    START_ORCA_OR_SKIP(orca);
    // As the shared fixture, but made active through the X server (no window manager here).
    review.install(f.service);
    f.startSignedIn(3, {1280, 720});
    orca.present(f.view.get());
  }

  HomeShell* shell() const { return f.find<HomeShell>(QStringLiteral("home-shell")); }

  // Opens `screen` from the keyboard: its rail destination or shell button focused, then Enter.
  void open(const HomeScreen& screen) {
    QWidget* opener = screen.button
                          ? f.find(QString::fromLatin1(screen.button), shell())
                          : f.find(QStringLiteral("navigation-rail-item-%1").arg(screen.destination), shell());
    ASSERT_NE(opener, nullptr);
    opener->setFocus(Qt::TabFocusReason);
    orca.key("Return");
    settle();
  }

  // The name a control reads, as Orca asks for it.
  static QString nameOf(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name).simplified() : QString();
  }

  // Tab round the window once: the controls whose name Orca did not speak on arriving.
  QStringList unspokenOnTab(int* visited) {
    QStringList unspoken;
    std::set<QWidget*> seen;
    for (int i = 0; i < 120; ++i) {
      const QStringList spoken = orca.key("Tab");
      QWidget* now = QApplication::focusWidget();
      if (!now || !seen.insert(now).second) break;
      const QString name = nameOf(now);
      if (name.isEmpty() || !OrcaReader::said(spoken, name))
        unspoken << now->metaObject()->className() + QStringLiteral(" ") + now->objectName() +
                        QStringLiteral(" '") + name + QStringLiteral("' heard: ") + spoken.join(QStringLiteral(" | "));
    }
    *visited = int(seen.size());
    return unspoken;
  }

  OrcaReader orca;
};

}  // namespace

TEST_P(OrcaHome, EveryControlTabReachesIsSpokenByItsName) {
  for (const HomeScreen& screen : kHomeScreens) {
    SCOPED_TRACE(screen.name);
    const int below = f.navigator().pushedCount();
    open(screen);
    ASSERT_FALSE(HasFatalFailure());
    int visited = 0;
    const QStringList unspoken = unspokenOnTab(&visited);
    std::printf("%s (%s): %lld of %d focusable controls not spoken\n", screen.name, layoutName().c_str(),
                static_cast<long long>(unspoken.size()), visited);
    std::fflush(stdout);
    EXPECT_TRUE(unspoken.isEmpty()) << unspoken.join(u'\n').toStdString();
    if (screen.button) {
      orca.key("Escape");
      settle();
      if (f.navigator().pushedCount() != below) {
        orca.key("Escape");
        settle();
      }
      ASSERT_EQ(f.navigator().pushedCount(), below);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, OrcaHome, kBothLayouts, layoutParamName);
