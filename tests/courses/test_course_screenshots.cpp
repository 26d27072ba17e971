// The course list, a video lesson, the practice in each mode and the practice's assistant drawn
// in both layouts at three window sizes, with the real player; each picture is checked for what
// it shows.

#include <QPlainTextEdit>
#include <QScrollArea>

#include <tuple>

#include "course_screen_fixture.h"
#include "courses/screen_pictures.h"
#include "courses/screens/course_media.h"
#include "courses/screens/course_practice.h"
#include "courses/screens/courses_page.h"
#include "shell/home_shell.h"
#include "support/fake_assistant_routes.h"
#include "support/fake_learning_tools_routes.h"

namespace {

using screen_pictures::kWindowSizes;

QString layoutName(LocalMediaLayout layout) {
  return layout == LocalMediaLayout::classic ? QStringLiteral("classic") : QStringLiteral("cards");
}

// WithParamInterface supplies GetParam, which the constructor needs so it can hand the layout to
// CourseScreenTest before any test body runs.
class CourseScreenshots : public testing::WithParamInterface<LocalMediaLayout>, public CourseScreenTest {
 protected:
  CourseScreenshots() : CourseScreenTest(GetParam()) {}
  screen_pictures::PictureFolder folder;
};

TEST_P(CourseScreenshots, ListVideoLessonAndPracticeModes) {
  const QString name = layoutName(GetParam());
  // Set before sign-in so the sample's routes report the video lesson as already started when the
  // course opens.
  sample->progress[CourseSampleState::kVideoLesson].positionSeconds = 1;
  f.startSignedIn(3, {1280, 720});
  auto* shell = qobject_cast<HomeShell*>(f.top());
  ASSERT_NE(shell, nullptr);
  // Destination 1 of the home shell is the course list; the cast below fails the test if the
  // current page is anything else.
  shell->selectDestination(1);
  auto* list = qobject_cast<CoursesPage*>(shell->currentPage());
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !list->loading() && !list->items().isEmpty(); }));
  for (const QSize size : kWindowSizes)
    screen_pictures::shoot(folder, f.view.get(), list, "courses-list-" + name, size);

  CourseDetailPage* page = openDetail();
  // The real player gets up to 20 seconds to report ready, followed by a fixed 300 ms wait before
  // the first picture.
  ASSERT_TRUE(waitUntil([&] { return page->media() && page->media()->ready(); }, 20000));
  QTest::qWait(300);
  for (const QSize size : kWindowSizes)
    screen_pictures::shoot(folder, f.view.get(), page, "course-video-" + name, size, [] { QTest::qWait(150); });

  // The practice of the text lesson in each mode, chosen by its chip.
  chooseLesson(page, CourseSampleState::kTextLesson);
  CoursePractice* practice = page->practice();
  ASSERT_NE(practice, nullptr);
  for (const char* mode : {"reading", "order", "typing", "dictation"}) {
    click(in(practice, QStringLiteral("practice-mode-%1").arg(QLatin1String(mode))));
    // The chip must actually switch the practice's mode, or the loop stops before a picture of the
    // wrong mode is taken.
    ASSERT_EQ(practice->mode(), QLatin1String(mode));
    // In order mode one tile is clicked first, so the picture shows a partly built answer rather
    // than the untouched tiles.
    if (practice->mode() == QLatin1String("order")) click(in(practice, "practice-tile-0"));
    const auto toPractice = [&] {
      // Before each shot the page scrolls so the practice's top-left corner is in view with no
      // margin.
      if (auto* scroll = page->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(practice, 0, 0);
      QTest::qWait(100);
    };
    screen_pictures::shoot(folder, f.view.get(), page, "course-practice-" + name + "-" + mode, {1280, 720},
                           toPractice);
  }
}

class CourseAssistantScreenshots : public testing::WithParamInterface<std::tuple<LocalMediaLayout, bool>>,
                                   public CourseScreenTest {
 protected:
  CourseAssistantScreenshots() : CourseScreenTest(std::get<0>(GetParam())) {}
  // The second tuple element selects the guest run; the first is the layout.
  bool guest() const { return std::get<1>(GetParam()); }
  screen_pictures::PictureFolder folder;
  // Members are built in declaration order, so tools exists before assistant, which is given it.
  FakeLearningTools tools{f.service};
  FakeAssistant assistant{f.service, tools};
};

TEST_P(CourseAssistantScreenshots, WithAnAnswerOrForAGuest) {
  // The explanation is long enough to wrap over several lines, so the pictures show whether
  // wrapped text is cut off.
  assistant.explanation = QStringLiteral(
      u"“Good morning” 用于上午的问候，everyone 表示在场的所有人。\n例句：Good morning, class. "
      u"同学们早上好。这是一段足够长的讲解，用来查看换行后文字是否完整显示，没有被截断或超出窗口。");
  if (guest()) {
    f.startSignedOut({1280, 720});
  } else {
    f.startSignedIn(3, {1280, 720});
  }
  CourseDetailPage* page = openDetail();
  chooseLesson(page, CourseSampleState::kTextLesson);
  ASSERT_NE(page->practice(), nullptr);
  UnitAssistant* section = page->practice()->assistant();
  ASSERT_NE(section, nullptr);
  click(in(section, "unit-assistant-header"));
  ASSERT_TRUE(section->expanded());
  if (!guest()) {
    // The note is asked only once the section reports the assistant as available, and the shots
    // wait for an answer with busy cleared.
    ASSERT_TRUE(waitUntil([&] { return section->aiAvailable() == true; }));
    in<QPlainTextEdit>(section, "assistant-note")->setPlainText(QStringLiteral(u"早上好 = Good morning"));
    click(in(section, "assistant-ask"));
    ASSERT_TRUE(waitUntil([&] { return section->answer().has_value() && !section->busy(); }));
  } else {
    // The focus ring of the header, reached with the keyboard.
    in(section, "unit-assistant-header")->setFocus(Qt::TabFocusReason);
    // A guest's section shows the sign-in control, which the pictures then include.
    EXPECT_TRUE(in(section, "assistant-login")->isVisible());
  }
  // Names come out as, for example, course-assistant-cards-guest or
  // course-assistant-classic-answer.
  const QString name = QStringLiteral("course-assistant-%1-%2")
                           .arg(layoutName(std::get<0>(GetParam())), guest() ? "guest" : "answer");
  for (const QSize size : kWindowSizes) {
    screen_pictures::shoot(folder, f.view.get(), page, name, size, [&] {
      if (auto* scroll = page->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(section, 0, 0);
      QTest::qWait(100);
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CourseScreenshots,
                         testing::Values(LocalMediaLayout::classic, LocalMediaLayout::cards),
                         [](const auto& info) { return layoutName(info.param).toStdString(); });

// Combine gives four runs, with suffixes such as classicGuest and cardsAccount.
INSTANTIATE_TEST_SUITE_P(Layouts, CourseAssistantScreenshots,
                         testing::Combine(testing::Values(LocalMediaLayout::classic, LocalMediaLayout::cards),
                                          testing::Bool()),
                         [](const auto& info) {
                           return layoutName(std::get<0>(info.param)).toStdString() +
                                  (std::get<1>(info.param) ? "Guest" : "Account");
                         });

}  // namespace
