#pragma once

// The course screens inside the root, over the fake service's course routes, with the real
// libmpv player (no audio output) and video view.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

#include <gtest/gtest.h>

#include "base/platform_services.h"
#include "courses/screens/course_detail_page.h"
#include "courses/screens/course_practice.h"
#include "mpv_video_libraries.h"
#include "mpv_video_output.h"
#include "plugins/plugin_names.h"
#include "support/app_fixture.h"
#include "support/fake_course_routes.h"

// Counts the players made, so a test can tell that an address never reached the engine.
class CountingVideoLibraries : public VideoLibraries {
 public:
  std::unique_ptr<VideoPlayer> createPlayer(QString* error) override {
    ++made;
    return engine.createPlayer(error);
  }
  MpvVideoLibraries engine;
  int made = 0;
};

class CourseScreenTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("MIREVALE_MPV_AO", "null");
    media = new QTemporaryDir();
    writeCourseSampleMedia(media->path());
  }
  static void TearDownTestSuite() {
    delete media;
    media = nullptr;
  }

  void SetUp() override {
    overridePlatformService<VideoLibraries>(plugin_names::videoLibraries, &libraries);
    overridePlatformService<VideoOutput>(plugin_names::videoOutput, &output);
  }
  void TearDown() override {
    f.view.reset();
    QCoreApplication::processEvents();
    overridePlatformService<VideoLibraries>(plugin_names::videoLibraries, nullptr);
    overridePlatformService<VideoOutput>(plugin_names::videoOutput, nullptr);
  }

  // Pushes the detail screen of `courseId` and waits for its first load to end.
  CourseDetailPage* openDetail(qint64 courseId = CourseSampleState::kCourseId) {
    auto* page = new CourseDetailPage(courseId);
    (void)f.navigator().push(page);
    EXPECT_TRUE(waitUntil([&] { return !page->loading(); }));
    return page;
  }

  template <class T = QWidget>
  T* in(QWidget* page, const QString& name) const {
    return page->findChild<T*>(name);
  }

  static CourseUnit sentenceUnit(qint64 id, qint64 revision, const QString& sentence,
                                 const QString& translation) {
    CourseUnit unit;
    unit.id = id;
    unit.revision = revision;
    unit.sentence = sentence;
    unit.translation = translation;
    return unit;
  }

  // A practice of course 1 over `units` (kept by the caller), shown on its own.
  std::unique_ptr<CoursePractice> showPractice(std::vector<CourseUnit>& units, bool guest,
                                               std::optional<qint64> offlineOwner,
                                               std::function<void(CoursePracticeArguments&)> more = {},
                                               QSize size = {800, 600}) {
    CoursePracticeArguments arguments;
    arguments.client = &f.state->api();
    arguments.courseId = 1;
    arguments.units = &units;
    arguments.guest = guest;
    arguments.store = &f.state->offline();
    arguments.offlineOwnerId = offlineOwner;
    if (more) more(arguments);
    auto practice = std::make_unique<CoursePractice>(std::move(arguments));
    practice->resize(size);
    practice->show();
    return practice;
  }

  QList<FakeRequest> progressPosts(qint64 lessonId) const {
    return f.service.requestsTo("POST", QStringLiteral("/api/v1/courses/1/lessons/%1/progress").arg(lessonId));
  }

  static inline QTemporaryDir* media = nullptr;
  CountingVideoLibraries libraries;
  MpvVideoOutput output;
  AppFixture f;
  CourseSample sample = installCourseRoutes(f.service, media->path());
};
