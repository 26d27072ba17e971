// The offline courses, review and listening screens drawn in both layouts at three window sizes.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "courses/offline_fixture.h"
#include "courses/screen_pictures.h"
#include "courses/screens/offline_courses_page.h"
#include "courses/screens/review_page.h"
#include "courses/screens/sentence_listening.h"
#include "support/app_fixture.h"
#include "support/fake_review_routes.h"

namespace {

using screen_pictures::kWindowSizes;

// Every test builds its own AppFixture from the layout parameter, so each layout is drawn by a
// separate app.
class CourseScreenPictures : public ::testing::TestWithParam<LocalMediaLayout> {
 protected:
  // The layout name is added to each picture's name so the two runs do not write over each other's
  // files.
  QString layoutName() const { return GetParam() == LocalMediaLayout::classic ? "classic" : "cards"; }
  void shoot(AppFixture& f, QWidget* page, const QString& name, QSize size) {
    screen_pictures::shoot(folder, f.view.get(), page, name + "-" + layoutName(), size);
  }
  // The control is wholly in view.
  static void expectInView(QWidget* widget, QWidget* window, const char* what) {
    ASSERT_NE(widget, nullptr) << what;
    // contains passes only if the whole rectangle lies inside the window's rectangle, so a control
    // cut off at an edge at any of the sizes fails and reports its position.
    const QRect area = screen_pictures::rectIn(widget, window);
    EXPECT_TRUE(window->rect().contains(area)) << what << " at " << screen_pictures::where(area);
  }

  screen_pictures::PictureFolder folder;
};

TEST_P(CourseScreenPictures, OfflineCourses) {
  AppFixture f(GetParam());
  f.startSignedIn(3);
  awaitTask(f.state->offline().saveCourse(3, offline_fixture::course(4)));
  f.clock.advance(OfflineLearningStore::expiryMs);
  // The second course is saved after the clock moves by OfflineLearningStore::expiryMs, so the two
  // saved courses differ in age by exactly that span.
  awaitTask(f.state->offline().saveCourse(3, offline_fixture::course(5)));
  // Two answers are queued for course 5, one of them with dictation, so the queue section has
  // entries to draw.
  awaitTask(f.state->offline().enqueue(3, 5, 101, offline_fixture::answerBody("q1", "It's unit 101 — well done.")));
  awaitTask(f.state->offline().enqueue(3, 5, 102, offline_fixture::answerBody("q2", "unit", "dictation")));
  auto* page = new OfflineCoursesPage;
  Navigator::pushFrom(f.top(), page);
  // The pictures wait until both the second course and the second queued answer are on the page.
  ASSERT_TRUE(waitUntil([&] { return page->findChild<QWidget*>("offline-course-5") != nullptr &&
                                     page->findChild<QWidget*>("offline-queue-q2") != nullptr; }));
  // Each window size is shot and then checked; SCOPED_TRACE tags any failure with the width it
  // happened at.
  for (const QSize size : kWindowSizes) {
    SCOPED_TRACE(size.width());
    shoot(f, page, "offline-courses", size);
    expectInView(f.find("offline-refresh", page), f.view.get(), "refresh");
    expectInView(f.find("offline-sync", page), f.view.get(), "sync button");
    expectInView(f.find("offline-course-remove-4", page), f.view.get(), "remove button");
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
  // The routes are installed before sign-in so the page's first loads already meet the plans and
  // due entries.
  review.install(f.service);
  f.startSignedIn(3);
  auto* page = new ReviewPage;
  Navigator::pushFrom(f.top(), page);
  // The shots wait for the last due item to exist and for the loading indicator to hide.
  ASSERT_TRUE(waitUntil([&] { return page->findChild<QWidget*>("review-item-13") != nullptr &&
                                     !page->findChild<QWidget*>("review-loading")->isVisible(); }));
  for (const QSize size : kWindowSizes) {
    SCOPED_TRACE(size.width());
    shoot(f, page, "review", size);
    expectInView(f.find("review-exercise", page), f.view.get(), "exercise choice");
    // The known button is looked up inside item 11's widget, so the check is of that one row's
    // button.
    expectInView(f.find("review-known", f.find("review-item-11", page)), f.view.get(), "known");
  }
  // And the account without plans.
  FakeReviewRoutes empty;
  // A second set of routes with no plans and no due entries is installed before a new ReviewPage
  // is pushed; that page is drawn at one size only.
  empty.install(f.service);
  auto* bare = new ReviewPage;
  Navigator::pushFrom(f.top(), bare);
  ASSERT_TRUE(waitUntil([&] { return !bare->findChild<QWidget*>("review-loading")->isVisible(); }));
  shoot(f, bare, "review-empty", {1280, 720});
  expectInView(f.find("review-create-plan", bare), f.view.get(), "create plan");
}

TEST_P(CourseScreenPictures, SentenceListening) {
  AppFixture f(GetParam());
  f.startSignedIn(3);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  // The panel sits in a column with fixed margins and a trailing stretch, so it keeps its own
  // height at the top instead of filling the window.
  column->setContentsMargins(24, 24, 24, 24);
  auto* panel = new SentenceListening("Could I be wearing any more clothes?", "http://127.0.0.1:1/none.mp3",
                                      1.0, 2.5, {}, {}, page);
  column->addWidget(panel);
  column->addStretch(1);
  Navigator::pushFrom(f.top(), page);
  ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
  for (const QSize size : kWindowSizes) {
    SCOPED_TRACE(size.width());
    shoot(f, page, "sentence-listening", size);
    // Each of the four listening controls has to be wholly in view at every size.
    for (const char* name : {"listening-play", "listening-rate", "listening-loop", "listening-record"})
      expectInView(f.find(name, panel), f.view.get(), name);
  }
}

// The name generator gives the runs readable suffixes, such as OfflineCourses/classic and
// OfflineCourses/cards.
INSTANTIATE_TEST_SUITE_P(Layouts, CourseScreenPictures,
                         ::testing::Values(LocalMediaLayout::classic, LocalMediaLayout::cards),
                         [](const auto& info) {
                           return std::string(info.param == LocalMediaLayout::classic ? "classic" : "cards");
                         });

}  // namespace
