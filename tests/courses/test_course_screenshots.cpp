// Renders the course list, a video lesson and the practice's assistant in both layouts at three window sizes into
// $MIREVALE_SCREENSHOT_DIR, to be looked at by eye. Skipped when the variable is not set.

#include <QDir>
#include <QPlainTextEdit>
#include <QScrollArea>

#include "course_screen_fixture.h"
#include "courses/screens/course_media.h"
#include "courses/screens/course_practice.h"
#include "courses/screens/courses_page.h"
#include "shell/home_shell.h"
#include "support/fake_assistant_routes.h"
#include "support/fake_learning_tools_routes.h"

namespace {

// The sample media and the real player (no audio output) for the time of one test.
struct ScreenshotMedia {
  ScreenshotMedia() {
    qputenv("MIREVALE_MPV_AO", "null");
    writeCourseSampleMedia(folder.path());
    overridePlatformService<VideoLibraries>(plugin_names::videoLibraries, &libraries);
    overridePlatformService<VideoOutput>(plugin_names::videoOutput, &output);
  }
  ~ScreenshotMedia() {
    overridePlatformService<VideoLibraries>(plugin_names::videoLibraries, nullptr);
    overridePlatformService<VideoOutput>(plugin_names::videoOutput, nullptr);
  }
  QTemporaryDir folder;
  MpvVideoLibraries libraries;
  MpvVideoOutput output;
};

}  // namespace

TEST(CourseScreenshots, ListAndVideoLessonInBothLayouts) {
  const QString folder = qEnvironmentVariable("MIREVALE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "MIREVALE_SCREENSHOT_DIR is not set";
  QDir().mkpath(folder);
  const ScreenshotMedia media;
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    const QString name = layout == LocalMediaLayout::classic ? QStringLiteral("classic") : QStringLiteral("cards");
    AppFixture f(layout);
    const CourseSample sample = installCourseRoutes(f.service, media.folder.path());
    sample->progress[CourseSampleState::kVideoLesson].positionSeconds = 1;
    f.startSignedIn(3, {1280, 720});
    auto* shell = qobject_cast<HomeShell*>(f.top());
    ASSERT_NE(shell, nullptr);
    shell->selectDestination(1);
    auto* list = qobject_cast<CoursesPage*>(shell->currentPage());
    ASSERT_TRUE(waitUntil([&] { return !list->loading() && !list->items().isEmpty(); }));
    for (const QSize size : {QSize(800, 600), QSize(1280, 720), QSize(1920, 1080)}) {
      f.view->resize(size);
      QTest::qWait(100);
      f.view->grab().save(QStringLiteral("%1/courses-list-%2-%3x%4.png").arg(folder, name).arg(size.width()).arg(size.height()));
    }
    auto* page = new CourseDetailPage(1);
    (void)f.navigator().push(page);
    ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->media() && page->media()->ready(); }, 20000));
    QTest::qWait(500);
    for (const QSize size : {QSize(800, 600), QSize(1280, 720), QSize(1920, 1080)}) {
      f.view->resize(size);
      QTest::qWait(300);
      f.view->grab().save(QStringLiteral("%1/course-video-%2-%3x%4.png").arg(folder, name).arg(size.width()).arg(size.height()));
    }
    // The practice of the text lesson in each mode.
    awaitTask(page->_choose(2));
    ASSERT_NE(page->practice(), nullptr);
    for (const char* mode : {"reading", "order", "typing", "dictation"}) {
      page->practice()->_switchMode(QString::fromLatin1(mode));
      if (QString::fromLatin1(mode) == QLatin1String("order")) page->practice()->_pick(0);
      page->practice()->ensurePolished();
      f.view->resize(1280, 720);
      QTest::qWait(200);
      if (auto* scroll = page->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(page->practice(), 0, 0);
      QTest::qWait(100);
      f.view->grab().save(QStringLiteral("%1/course-practice-%2-%3.png").arg(folder, name, QLatin1String(mode)));
    }
    f.view.reset();
    QCoreApplication::processEvents();
  }
}

TEST(CourseScreenshots, AssistantWithAnAnswerAndForAGuestInBothLayouts) {
  const QString folder = qEnvironmentVariable("MIREVALE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "MIREVALE_SCREENSHOT_DIR is not set";
  QDir().mkpath(folder);
  const ScreenshotMedia media;
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    const QString name = layout == LocalMediaLayout::classic ? QStringLiteral("classic") : QStringLiteral("cards");
    for (const bool guest : {false, true}) {
      AppFixture f(layout);
      const CourseSample sample = installCourseRoutes(f.service, media.folder.path());
      FakeLearningTools tools(f.service);
      FakeAssistant assistant(f.service, tools);
      assistant.explanation = QStringLiteral(
          u"“Good morning” 用于上午的问候，everyone 表示在场的所有人。\n例句：Good morning, class. "
          u"同学们早上好。这是一段足够长的讲解，用来查看换行后文字是否完整显示，没有被截断或超出窗口。");
      if (guest) {
        f.startSignedOut({1280, 720});
      } else {
        f.startSignedIn(3, {1280, 720});
      }
      auto* page = new CourseDetailPage(1);
      (void)f.navigator().push(page);
      ASSERT_TRUE(waitUntil([&] { return !page->loading(); }, 20000));
      awaitTask(page->_choose(2));
      ASSERT_NE(page->practice(), nullptr);
      UnitAssistant* section = page->practice()->assistant();
      ASSERT_NE(section, nullptr);
      section->setExpanded(true);
      if (!guest) {
        ASSERT_TRUE(waitUntil([&] { return section->aiAvailable() == true; }));
        section->findChild<QPlainTextEdit*>(QStringLiteral("assistant-note"))
            ->setPlainText(QStringLiteral(u"早上好 = Good morning"));
        awaitTask(section->_ask());
        ASSERT_TRUE(section->answer());
      } else {
        // The focus ring of the header, reached with the keyboard.
        section->findChild<QWidget*>(QStringLiteral("unit-assistant-header"))->setFocus(Qt::TabFocusReason);
      }
      for (const QSize size : {QSize(800, 600), QSize(1280, 720), QSize(1920, 1080)}) {
        f.view->resize(size);
        QTest::qWait(200);
        if (auto* scroll = page->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(section, 0, 0);
        QTest::qWait(100);
        f.view->grab().save(QStringLiteral("%1/course-assistant-%2-%3-%4x%5.png")
                                .arg(folder, name, guest ? QStringLiteral("guest") : QStringLiteral("answer"))
                                .arg(size.width())
                                .arg(size.height()));
      }
      f.view.reset();
      QCoreApplication::processEvents();
    }
  }
}
