// The offline courses, review and listening screens drawn in both layouts at three window sizes.
// The pictures go to $MIREVALE_SCREENSHOT_DIR (default: <temp>/mirevale-screens) for a look by
// eye; the checks catch controls pushed out of the window.
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "courses/offline_fixture.h"
#include "courses/screens/offline_courses_page.h"
#include "courses/screens/review_page.h"
#include "courses/screens/sentence_listening.h"
#include "support/app_fixture.h"
#include "support/fake_review_routes.h"
#include "ui/theme.h"

namespace {

QString screenshotDir() {
  const QString dir = qEnvironmentVariableIsSet("MIREVALE_SCREENSHOT_DIR")
                          ? qEnvironmentVariable("MIREVALE_SCREENSHOT_DIR")
                          : QDir::temp().filePath(QStringLiteral("mirevale-screens"));
  QDir().mkpath(dir);
  return dir;
}

const QSize kSizes[] = {{800, 600}, {1280, 720}, {1920, 1080}};

// The widget lies wholly inside the window.
void expectInside(QWidget* widget, QWidget* window, const QString& what) {
  ASSERT_NE(widget, nullptr) << what.toStdString();
  const QRect area(widget->mapTo(window, QPoint()), widget->size());
  EXPECT_TRUE(window->rect().contains(area))
      << what.toStdString() << " at " << area.x() << "," << area.y() << " " << area.width() << "x"
      << area.height() << " in " << window->width() << "x" << window->height();
}

void save(QWidget* window, const QString& name, QSize size) {
  window->resize(size);
  QTest::qWait(150);
  QCoreApplication::processEvents();
  window->grab().save(screenshotDir() + QStringLiteral("/%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
}

class CourseScreenPictures : public ::testing::TestWithParam<LocalMediaLayout> {
 protected:
  void SetUp() override { loadThemeFonts(QStringLiteral(MIREVALE_BIN_DIR "/data/tavolt_assets")); }
  QString layoutName() const { return GetParam() == LocalMediaLayout::classic ? "classic" : "cards"; }
};

TEST_P(CourseScreenPictures, OfflineCourses) {
  AppFixture f(GetParam());
  f.startSignedIn(3);
  awaitTask(f.state->offline().saveCourse(3, offline_fixture::course(4)));
  f.clock.advance(OfflineLearningStore::expiryMs);
  awaitTask(f.state->offline().saveCourse(3, offline_fixture::course(5)));
  awaitTask(f.state->offline().enqueue(3, 5, 101, offline_fixture::answerBody("q1", "It's unit 101 — well done.")));
  awaitTask(f.state->offline().enqueue(3, 5, 102, offline_fixture::answerBody("q2", "unit", "dictation")));
  auto* page = new OfflineCoursesPage;
  Navigator::pushFrom(f.top(), page);
  ASSERT_TRUE(waitUntil([&] { return page->findChild<QWidget*>("offline-course-5") != nullptr &&
                                     page->findChild<QWidget*>("offline-queue-q2") != nullptr; }));
  for (const QSize size : kSizes) {
    SCOPED_TRACE(size.width());
    save(f.view.get(), "offline-courses-" + layoutName(), size);
    expectInside(f.find("offline-refresh", page), f.view.get(), "refresh");
    expectInside(f.find("offline-sync", page), f.view.get(), "sync button");
    expectInside(f.find("offline-course-remove-4", page), f.view.get(), "remove button");
  }
}

TEST_P(CourseScreenPictures, Review) {
  AppFixture f(GetParam());
  FakeReviewRoutes review;
  review.plans.append(FakeReviewRoutes::plan(1, "标准复习计划", true, 12));
  review.plans.append(FakeReviewRoutes::plan(2, "考前冲刺", false, 5));
  review.due.append(FakeReviewRoutes::dueEntry(11, "serendipity", "new"));
  review.due.append(FakeReviewRoutes::dueEntry(12, "ubiquitous", "incorrect", 2));
  review.due.append(FakeReviewRoutes::dueEntry(13, "ephemeral", "due", 6));
  review.install(f.service);
  f.startSignedIn(3);
  auto* page = new ReviewPage;
  Navigator::pushFrom(f.top(), page);
  ASSERT_TRUE(waitUntil([&] { return page->findChild<QWidget*>("review-item-13") != nullptr &&
                                     !page->findChild<QWidget*>("review-loading")->isVisible(); }));
  for (const QSize size : kSizes) {
    SCOPED_TRACE(size.width());
    save(f.view.get(), "review-" + layoutName(), size);
    expectInside(f.find("review-exercise", page), f.view.get(), "exercise choice");
    expectInside(f.find("review-known", f.find("review-item-11", page)), f.view.get(), "known");
  }
  // And the account without plans.
  FakeReviewRoutes empty;
  empty.install(f.service);
  auto* bare = new ReviewPage;
  Navigator::pushFrom(f.top(), bare);
  ASSERT_TRUE(waitUntil([&] { return !bare->findChild<QWidget*>("review-loading")->isVisible(); }));
  save(f.view.get(), "review-empty-" + layoutName(), {1280, 720});
  expectInside(f.find("review-create-plan", bare), f.view.get(), "create plan");
}

TEST_P(CourseScreenPictures, SentenceListening) {
  AppFixture f(GetParam());
  f.startSignedIn(3);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  auto* panel = new SentenceListening("Could I be wearing any more clothes?", "http://127.0.0.1:1/none.mp3",
                                      1.0, 2.5, {}, {}, page);
  column->addWidget(panel);
  column->addStretch(1);
  Navigator::pushFrom(f.top(), page);
  ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
  for (const QSize size : kSizes) {
    SCOPED_TRACE(size.width());
    save(f.view.get(), "sentence-listening-" + layoutName(), size);
    for (const char* name : {"listening-play", "listening-rate", "listening-loop", "listening-record"})
      expectInside(f.find(name, panel), f.view.get(), name);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CourseScreenPictures,
                         ::testing::Values(LocalMediaLayout::classic, LocalMediaLayout::cards),
                         [](const auto& info) {
                           return std::string(info.param == LocalMediaLayout::classic ? "classic" : "cards");
                         });

}  // namespace
