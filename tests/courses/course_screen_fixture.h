#pragma once

// The course screens inside the root, over the fake service's course routes, with the real
// libmpv player (no audio output) and video view.

#include <QAbstractItemView>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

#include <mpv/client.h>

#include <gtest/gtest.h>

#include "base/platform_services.h"
#include "courses/screens/course_detail_page.h"
#include "courses/screens/course_media.h"
#include "courses/screens/course_practice.h"
#include "mpv_video_libraries.h"
#include "mpv_video_output.h"
#include "plugins/plugin_names.h"
#include "support/app_fixture.h"
#include "support/fake_course_routes.h"

// Counts the players made, so a test can tell that an address never reached the engine, and
// reads the newest one's engine state.
class CountingVideoLibraries : public VideoLibraries {
 public:
  std::unique_ptr<VideoPlayer> createPlayer(QString* error) override {
    ++made;
    std::unique_ptr<VideoPlayer> player = engine.createPlayer(error);
    newest = player.get();
    return player;
  }
  // The engine's own value of `property` for the newest player (which must still be open).
  double engineValue(const char* property) const {
    double value = -1;
    if (newest) mpv_get_property(static_cast<mpv_handle*>(newest->engineHandle()), property, MPV_FORMAT_DOUBLE, &value);
    return value;
  }
  MpvVideoLibraries engine;
  int made = 0;
  VideoPlayer* newest = nullptr;
};

class CourseScreenTest : public testing::Test {
 protected:
  CourseScreenTest() : CourseScreenTest(LocalMediaLayout::classic) {}
  explicit CourseScreenTest(LocalMediaLayout layout) : f(layout) {}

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

  // The lesson's player once its media is ready (its first positive duration has come); null
  // with a failure when it has none or it never gets ready.
  static CourseMedia* readyMedia(CourseDetailPage* page) {
    CourseMedia* media = page->media();
    EXPECT_NE(media, nullptr);
    if (!media) return nullptr;
    const bool ready = waitUntil([&] { return media->ready(); }, 20000);
    EXPECT_TRUE(ready) << media->error().toStdString();
    return ready ? media : nullptr;
  }

  // Reloads the course with the app bar's button and waits for the load to end.
  static void reload(CourseDetailPage* page) {
    QWidget* refresh = page->findChild<QWidget*>(QStringLiteral("course-refresh"));
    ASSERT_TRUE(waitUntil([&] { return refresh->isEnabled(); })) << "a save still runs";
    click(refresh);
    ASSERT_TRUE(page->loading());
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
  }

  // Downloads the course from its detail screen, leaves it and opens it again with the service
  // answering the course with `answer`.
  CourseDetailPage* reopenDownloaded(const FakeAnswer& answer) {
    CourseDetailPage* page = openDetail();
    click(in(page, "course-download"));
    EXPECT_TRUE(waitUntil([&] { return page->notice().has_value(); }));
    EXPECT_EQ(page->notice(), QStringLiteral(u"文字与句子已保存，可在本机离线练习7天"));
    EXPECT_TRUE(awaitTask(f.navigator().maybePop()));
    f.service.on("GET", "/api/v1/courses/1", answer);
    return openDetail();
  }

  // Picks lesson `lessonId` in the lesson list with the keyboard, as a learner would, and waits
  // until the page has either shown it or kept the old one.
  void chooseLesson(CourseDetailPage* page, qint64 lessonId) {
    auto* list = in<QComboBox>(page, QStringLiteral("course-lessons"));
    ASSERT_NE(list, nullptr);
    const int target = list->findData(lessonId);
    ASSERT_GE(target, 0) << "no lesson " << lessonId;
    list->setFocus(Qt::TabFocusReason);
    // Through the open list: moving there chooses nothing until Enter.
    QTest::keyClick(list, Qt::Key_Space);
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));
    while (view->currentIndex().row() != target) {
      const int at = view->currentIndex().row();
      QTest::keyClick(view, at < target ? Qt::Key_Down : Qt::Key_Up);
      ASSERT_NE(view->currentIndex().row(), at) << "the list did not move";
    }
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !page->busy() && (page->lesson()->id == lessonId || page->error()); }));
    QCoreApplication::processEvents();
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

  // The practice's controls, used as the learner does.
  static void showMode(CoursePractice* practice, const char* mode) {
    click(practice->findChild<QPushButton*>(QStringLiteral("practice-mode-%1").arg(QLatin1String(mode))));
    ASSERT_EQ(practice->mode(), QLatin1String(mode));
  }
  static void pickWord(CoursePractice* practice, int word) {
    click(practice->findChild<QPushButton*>(QStringLiteral("practice-tile-%1").arg(word)));
  }
  // Sends the answer: Enter in the answer field, or the submit button for word order. Waits until
  // it has been handled.
  static void submitAnswer(CoursePractice* practice) {
    auto* input = practice->findChild<QLineEdit*>(QStringLiteral("practice-input"));
    if (input && input->isVisible()) {
      input->setFocus();
      QTest::keyClick(input, Qt::Key_Return);
    } else {
      click(practice->findChild<QPushButton*>(QStringLiteral("practice-submit")));
    }
    ASSERT_TRUE(waitUntil([&] { return !practice->busy(); }));
  }
  // Presses the practice's `button` and waits until what it started has ended.
  static void pressAndWait(CoursePractice* practice, const char* button) {
    click(practice->findChild<QPushButton*>(QString::fromLatin1(button)));
    ASSERT_TRUE(waitUntil([&] { return !practice->busy(); }));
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

// The practice of one sentence, counting the sign-ins it asks for.
class OneSentencePracticeTest : public CourseScreenTest {
 protected:
  std::unique_ptr<CoursePractice> practiceOf(CourseUnit unit, bool guest, std::optional<qint64> offlineOwner,
                                             QSize size = {800, 600}) {
    units = {std::move(unit)};
    return showPractice(
        units, guest, offlineOwner, [this](CoursePracticeArguments& a) { a.onLogin = [this] { ++logins; }; },
        size);
  }

  std::vector<CourseUnit> units;
  int logins = 0;
};

inline QJsonObject bodyOf(const FakeRequest& request) { return QJsonDocument::fromJson(request.body).object(); }
