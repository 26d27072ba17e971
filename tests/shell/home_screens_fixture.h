#pragma once

// The signed-in home shell over the fake service with every destination's data, in one of the two
// layouts with the program's theme, for walks through all of its screens.

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include <gtest/gtest.h>

#include "appearance/local_media_layout.h"
#include "library/local_media_store.h"
#include "support/app_fixture.h"
#include "support/await_task.h"
#include "support/fake_dictionary_routes.h"
#include "support/fake_learning_sample.h"
#include "support/fake_notebook_routes.h"
#include "support/fake_review_routes.h"
#include "support/fake_statistics_routes.h"

struct HomeScreen {
  const char* name;
  int destination;  // a rail destination by its index, else -1 and the shell's button that pushes it
  const char* button = nullptr;
};

// Every screen the shell opens; the overview comes last of the rail, so a walk starts on it.
inline constexpr HomeScreen kHomeScreens[] = {
    {"courses", 1},   {"dictionary", 2}, {"vocabulary", 3},
    {"review", 4},    {"sentences", 5},  {"local-media", 6},
    {"overview", 0},  {"settings", -1, "open-settings-rail"},
    {"learning-tools", -1, "open-learning-tools"},
};

// Names a suite's instances by the layout: INSTANTIATE_TEST_SUITE_P(Layouts, Suite, kBothLayouts, layoutParamName).
inline const auto kBothLayouts = testing::Values(LocalMediaLayout::classic, LocalMediaLayout::cards);
inline std::string layoutParamName(const testing::TestParamInfo<LocalMediaLayout>& info) {
  return info.param == LocalMediaLayout::classic ? "classic" : "cards";
}

// The shared library store, which the home shell's destination uses, in a folder of the test's own.
struct SharedLibraryHome {
  QTemporaryDir dir;
  QByteArray saved = qgetenv("XDG_DATA_HOME");
  SharedLibraryHome() { qputenv("XDG_DATA_HOME", dir.path().toUtf8()); }
  ~SharedLibraryHome() {
    if (saved.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", saved);
  }
  void import(const QString& album, const QString& name) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("media bytes");
    file.close();
    awaitTask(LocalMediaStore::shared().importFileResult(album, name, file.fileName(), {}));
  }
};

// The signed-in shell in the layout of the test's parameter, its window active.
class HomeShellTest : public testing::TestWithParam<LocalMediaLayout> {
 protected:
  HomeShellTest() : f(GetParam()) {}

  void SetUp() override {
    f.startSignedIn(3, {1280, 720});
    QApplication::setActiveWindow(f.view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
  }

  // A control that appears mid-walk would be missed: the loads end first.
  void settle() { f.settle(); }

  std::string layoutName() const { return layoutParamName({GetParam(), 0}); }

  AppFixture f;
};

class HomeScreensTest : public HomeShellTest {
 protected:
  void SetUp() override {
    review.install(f.service);
    HomeShellTest::SetUp();
  }

  FakeStatistics statistics{f.service};
  FakeDictionary dictionary{f.service};
  FakeNotebooks words{f.service, FakeNotebooks::Kind::vocabulary};
  FakeNotebooks sentences{f.service, FakeNotebooks::Kind::sentences};
  FakeReviewRoutes review;
};

// Over the whole sample account (course cards, notebook rows, review's plans and due words) and
// an album with one media in the local library: the screens with rows in every list.
class SampleHomeScreensTest : public HomeShellTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(courseMedia.isValid());
    library.import(QStringLiteral("Friends"), QStringLiteral("Friends S01E01.mp4"));
    HomeShellTest::SetUp();
  }

  SharedLibraryHome library;
  QTemporaryDir courseMedia;
  FakeLearningSample sample{f.service, courseMedia.path()};
};
