// The course detail screen against the fake service's sample course: lesson choice, the lesson
// kinds, progress saves with a real player, guests, favourites, the downloaded copy and leaving.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>

#include <string_view>

#include "course_screen_fixture.h"
#include "courses/learning_study_clock.h"
#include "courses/offline_learning_store.h"
#include "courses/screens/course_media.h"
#include "courses/screens/course_practice.h"
#include "support/screenshot_dir.h"
#include "support/test_media.h"
#include "ui/awaitable_dialog.h"

namespace {

// The tests expect this same text for an unreachable service, a 200 answer whose body is no
// course, and a progress answer without a numeric position, so the learner sees all three as one
// failure.
const QString kNetworkText = QStringLiteral(u"无法连接服务，请检查网络和服务器地址");

// Returns the lesson's position in the page's flat lesson list, or -1 when the id is absent. The
// tests use this as the row in the course-lessons combo box. It dereferences page->course(), so
// the course must already be loaded.
int lessonIndex(CourseDetailPage* page, qint64 id) {
  const auto& lessons = page->course()->lessons;
  for (size_t i = 0; i < lessons.size(); ++i)
    if (lessons[i].id == id) return int(i);
  return -1;
}

// A sample detail with its first lesson changed.
QByteArray editedDetail(const CourseSampleState& state, const std::function<void(QJsonObject&)>& edit) {
  // Qt JSON values come out of toObject and toArray as copies, so every level must be written
  // back, innermost first. The order is lesson into lessons, lessons into chapter, chapter into
  // chapters, chapters into detail. If any step is skipped, the edit never reaches the returned
  // bytes.
  QJsonObject detail = QJsonDocument::fromJson(courseSampleDetail(state, 1)).object();
  QJsonArray chapters = detail["chapters"].toArray();
  QJsonObject chapter = chapters[0].toObject();
  QJsonArray lessons = chapter["lessons"].toArray();
  QJsonObject lesson = lessons[0].toObject();
  edit(lesson);
  lessons[0] = lesson;
  chapter["lessons"] = lessons;
  chapters[0] = chapter;
  detail["chapters"] = chapters;
  return QJsonDocument(detail).toJson(QJsonDocument::Compact);
}

// The sample detail with its first lesson only.
QByteArray firstLessonOnly(const CourseSampleState& state) {
  // Keeps only the first chapter and, within it, only the first lesson, so the returned detail has
  // exactly one lesson. The reload test expects that lesson to be the video lesson.
  QJsonObject detail = QJsonDocument::fromJson(courseSampleDetail(state, 1)).object();
  QJsonObject chapter = detail["chapters"].toArray()[0].toObject();
  chapter["lessons"] = QJsonArray{chapter["lessons"].toArray()[0]};
  detail["chapters"] = QJsonArray{chapter};
  return QJsonDocument(detail).toJson(QJsonDocument::Compact);
}

// The course answers after 300 ms and every progress save after 1.5 s, as over a slow network.
void slowCourseAndSaves(FakeService& service) {
  // The shaper sees every request. Only the signed-in detail GET and any POST whose path ends in
  // /progress, for whichever lesson, get a delay. Public course, media and favourite requests keep
  // their normal speed. The delays give a test time to act while a reload or a save is still in
  // flight.
  service.shapeAnswers([](const FakeRequest& request, FakeAnswer& answer) {
    if (request.method == "GET" && request.path == QLatin1String("/api/v1/courses/1")) answer.delayMs = 300;
    if (request.method == "POST" && request.path.endsWith(QLatin1String("/progress"))) answer.delayMs = 1500;
  });
}

}  // namespace

TEST_F(CourseScreenTest, AGuestStudiesThePublicCopyAndKeepsProgressOnThePage) {
  // Signed out, the page reads the public course path, exactly once and without an authorization
  // header. It shows the guest banner, hides the download button and offers signing in through the
  // favourite tooltip.
  f.startSignedOut();
  CourseDetailPage* page = openDetail();
  ASSERT_TRUE(page->course());
  EXPECT_EQ(f.service.count("GET", "/api/v1/public/courses/1"), 1);
  EXPECT_FALSE(f.service.requestsTo("GET", "/api/v1/public/courses/1").first().hasHeader("authorization"));
  EXPECT_TRUE(in(page, "course-guest")->isVisible());
  EXPECT_FALSE(in(page, "course-download")->isVisible());
  EXPECT_EQ(in<QToolButton>(page, "course-favorite")->toolTip(), QStringLiteral(u"登录收藏课程"));
  // Nothing done yet: the first lesson that is neither completed nor locked.
  EXPECT_EQ(page->lesson()->id, CourseSampleState::kVideoLesson);

  // The text lesson has no player, so there is no save button. Its complete button only changes
  // the page for a guest.
  chooseLesson(page, CourseSampleState::kTextLesson);
  ASSERT_EQ(page->lesson()->id, CourseSampleState::kTextLesson);
  EXPECT_EQ(page->media(), nullptr);
  EXPECT_FALSE(in(page, "course-save")->isVisible());
  EXPECT_TRUE(in(page, "course-next")->isVisible());
  auto* complete = in<QPushButton>(page, "course-complete");
  EXPECT_EQ(complete->text(), QStringLiteral(u"完成本课体验"));
  click(complete);
  // The test waits for the lesson's completed flag before reading the button, because completion
  // is not in place at once after the click.
  ASSERT_TRUE(waitUntil([&] { return page->lesson()->completed; }));
  EXPECT_EQ(complete->text(), QStringLiteral(u"本课已完成"));
  EXPECT_FALSE(complete->isEnabled());
  EXPECT_EQ(page->notice(), QStringLiteral(u"体验记录仅保留在当前页面"));
  // The sample course has four lessons. The completed one is counted here, and its entry in the
  // lesson list gains a check-mark prefix.
  EXPECT_EQ(in<QLabel>(page, "course-completed")->text(), QStringLiteral(u"已完成 1 / 4 课时"));
  auto* lessons = in<QComboBox>(page, "course-lessons");
  EXPECT_TRUE(lessons->itemText(lessonIndex(page, CourseSampleState::kTextLesson)).startsWith(QStringLiteral(u"✓ ")));
  // No progress POST goes out for the guest and no study clock is configured, so nothing the guest
  // does reaches an account.
  EXPECT_EQ(f.service.requestsTo(QStringLiteral("/api/v1/courses/1/lessons/103/progress")).size(), 0);
  EXPECT_EQ(page->studyClock()->configuration(), std::nullopt);

  // Leaving needs no question: the page keeps what the guest did.
  EXPECT_TRUE(awaitTask(f.navigator().maybePop()));
}

TEST_F(CourseScreenTest, TheLessonListShowsEveryLessonAndANewLessonOpensAtItsTop) {
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  auto* lessons = in<QComboBox>(page, "course-lessons");
  ASSERT_EQ(lessons->count(), 4);
  click(lessons);
  QAbstractItemView* view = lessons->view();
  // The pop-up must be shown before its rows have a geometry to measure.
  ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));
  // Each row of the open pop-up must lie wholly inside its viewport, so every lesson can be seen
  // without scrolling the list.
  for (int row = 0; row < lessons->count(); ++row) {
    const QRect item = view->visualRect(view->model()->index(row, 0));
    EXPECT_GE(item.top(), 0) << row;
    EXPECT_LE(item.bottom(), view->viewport()->height()) << "lesson " << row << " is cut off";
  }
  const int text = lessonIndex(page, CourseSampleState::kTextLesson);
  // The pop-up takes no release until the one of the click that opened it is surely past.
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  // Clicks the centre of the text lesson's row, found through lessonIndex so it follows the
  // sample's order.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(text, 0)).center());
  ASSERT_TRUE(waitUntil([&] { return page->lesson()->id == CourseSampleState::kTextLesson && !page->busy(); }));

  // Scrolled down the lesson, the learner picks another one: it opens at its top.
  auto* scroll = page->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  QScrollBar* bar = scroll->verticalScrollBar();
  const auto lessonTop = [&] { return lessons->mapTo(scroll->widget(), QPoint()).y(); };
  // Precondition: the scroll range must reach past the lesson's offset, or scrolling to the bottom
  // could not test where the next lesson opens.
  ASSERT_GT(bar->maximum(), lessonTop()) << "the page must scroll past the lesson's top";
  // Scrolling to the bottom puts the view well below the lesson's top, which is the state a new
  // lesson must reset.
  bar->setValue(bar->maximum());
  QWidget* next = in(page, "course-next");
  // The next button stays disabled while the text lesson settles, so the test waits before
  // clicking it.
  ASSERT_TRUE(waitUntil([&] { return next->isEnabled(); }));
  ASSERT_TRUE(scroll->viewport()->rect().contains(QRect(next->mapTo(scroll->viewport(), QPoint()), next->size())))
      << "the next lesson's button is in view at the page's end";
  click(next);
  ASSERT_TRUE(waitUntil([&] { return page->lesson()->id == CourseSampleState::kImageLesson && !page->busy(); }));
  // Settled once the scroll area has the new lesson's height.
  (void)waitUntil([&] { return bar->value() > 0 && bar->value() <= lessonTop(); });
  // The scroll value must land between 0 and the lesson's top. The new lesson starts at the top of
  // the view, while the course header above it stays scrolled out of sight.
  EXPECT_LE(bar->value(), lessonTop());
  EXPECT_GT(bar->value(), 0) << "the course's head above the lesson stays scrolled away";
}

TEST_F(CourseScreenTest, TheLessonOpenedFollowsTheResumeLesson) {
  // resumeLessonId overrides the default choice of the first lesson that is neither completed nor
  // locked.
  sample->resumeLessonId = CourseSampleState::kImageLesson;
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  ASSERT_NE(page->lesson(), nullptr);
  EXPECT_EQ(page->lesson()->id, CourseSampleState::kImageLesson);
  // The image lesson is the sample's last lesson, so there is no next button.
  EXPECT_FALSE(in(page, "course-next")->isVisible());  // the last lesson
}

TEST_F(CourseScreenTest, AVideoLessonPlaysFromItsSavedPositionAndSavesProgress) {
  sample->progress[CourseSampleState::kVideoLesson].positionSeconds = 2;
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  ASSERT_EQ(page->lesson()->id, CourseSampleState::kVideoLesson);
  // The saved position of 2 s is reported from the detail before the player loads. The player
  // object is named media- followed by the lesson id.
  EXPECT_EQ(page->reportedPosition(), 2);
  CourseMedia* media = page->media();
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->objectName(), QStringLiteral("media-101"));
  // Loading may take up to 20 s. On timeout, the player's error text is printed with the failure.
  ASSERT_TRUE(waitUntil([&] { return media->ready(); }, 20000)) << media->error().toStdString();
  // The first duration seeks to the saved position; playback waits for the learner.
  ASSERT_TRUE(waitUntil([&] { return media->position() >= 2; }, 10000));
  EXPECT_FALSE(media->playing());
  // The media came over HTTP in byte ranges.
  const auto mediaRequests = f.service.requestsTo("GET", QStringLiteral("/media/greeting.mp4"));
  ASSERT_FALSE(mediaRequests.isEmpty());
  EXPECT_TRUE(mediaRequests.first().hasHeader("range"));
  // The study clock starts with a 0-second heartbeat for this lesson.
  ASSERT_TRUE(waitUntil([&] { return sample->heartbeats >= 1; }));
  EXPECT_EQ(page->studyClock()->configuration(),
            (StudyLesson{1, 3, CourseSampleState::kVideoLesson}));

  // Plays past 3 s and then saves by hand. The POST must carry at least 3 seconds with completed
  // false. The page's lesson then takes the position the service stored, not the position it sent.
  click(in(page, "course-media-play"));
  ASSERT_TRUE(waitUntil([&] { return media->playing(); }, 10000));
  EXPECT_EQ(in<QPushButton>(page, "course-media-play")->text(), QStringLiteral(u"暂停"));
  ASSERT_TRUE(waitUntil([&] { return media->position() >= 3; }, 10000));
  click(in(page, "course-save"));
  ASSERT_TRUE(waitUntil([&] { return page->notice().has_value(); }, 10000));
  EXPECT_EQ(page->notice(), QStringLiteral(u"学习进度已保存"));
  const auto saves = progressPosts(CourseSampleState::kVideoLesson);
  ASSERT_EQ(saves.size(), 1);
  EXPECT_GE(bodyOf(saves[0])["position_seconds"].toInt(), 3);
  EXPECT_EQ(bodyOf(saves[0])["completed"], QJsonValue(false));
  EXPECT_EQ(page->lesson()->positionSeconds, sample->progress[CourseSampleState::kVideoLesson].positionSeconds);

  // The next lesson: the current one is saved first, the new one after its first frame.
  click(in(page, "course-next"));
  // Waiting for the audio lesson's first POST also proves the order: by then the video lesson's
  // second save has gone out, before the switch.
  ASSERT_TRUE(waitUntil([&] { return progressPosts(CourseSampleState::kAudioLesson).size() == 1; }, 10000));
  EXPECT_EQ(progressPosts(CourseSampleState::kVideoLesson).size(), 2);
  EXPECT_EQ(page->lesson()->id, CourseSampleState::kAudioLesson);
  ASSERT_NE(page->media(), nullptr);
  EXPECT_EQ(page->media()->objectName(), QStringLiteral("media-102"));
  EXPECT_TRUE(in(page, "course-generated")->isVisible());
  // The new lesson's first save after its first frame reports position 0.
  EXPECT_EQ(bodyOf(progressPosts(CourseSampleState::kAudioLesson)[0])["position_seconds"].toInt(), 0);
  EXPECT_EQ(page->studyClock()->configuration(),
            (StudyLesson{1, 3, CourseSampleState::kAudioLesson}));
}

TEST_F(CourseScreenTest, ThePlayerKeepsSpeedAndLoopAcrossARetryAndStartsFreshPerLesson) {
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  CourseMedia* media = page->media();
  ASSERT_NE(media, nullptr);
  ASSERT_TRUE(waitUntil([&] { return media->ready(); }, 20000));
  auto* speed = in<QComboBox>(page, "course-media-speed");
  QStringList labels;
  for (int i = 0; i < speed->count(); ++i) labels.append(speed->itemText(i));
  EXPECT_EQ(labels, (QStringList{QStringLiteral(u"0.5 倍速"), QStringLiteral(u"0.75 倍速"), QStringLiteral(u"1.0 倍速"),
                                QStringLiteral(u"1.25 倍速"), QStringLiteral(u"1.5 倍速"), QStringLiteral(u"2.0 倍速")}));
  EXPECT_EQ(speed->currentText(), QStringLiteral(u"1.0 倍速"));
  // Focus first, so the key presses reach the speed box. Two Down presses from 1.0 move two
  // entries, giving 1.5.
  speed->setFocus(Qt::TabFocusReason);
  QTest::keyClick(speed, Qt::Key_Down);
  QTest::keyClick(speed, Qt::Key_Down);
  EXPECT_EQ(speed->currentText(), QStringLiteral(u"1.5 倍速"));
  // The combo text alone proves nothing. The speed must reach the engine, which engineValue reads
  // back.
  ASSERT_TRUE(waitUntil([&] { return libraries.engineValue("speed") == 1.5; }));
  click(in(page, "course-media-loop"));
  // media->open() builds a new engine player, so made grows by one. The chosen speed and the loop
  // must be applied again to that new player.
  const int made = libraries.made;
  awaitTask(media->open());
  EXPECT_EQ(libraries.made, made + 1);
  ASSERT_TRUE(waitUntil([&] { return media->ready(); }, 20000));
  // The new engine player runs at the chosen speed and starts over at its end.
  EXPECT_EQ(libraries.engineValue("speed"), 1.5);
  EXPECT_EQ(speed->currentText(), QStringLiteral(u"1.5 倍速"));
  EXPECT_TRUE(qobject_cast<QAbstractButton*>(in(page, "course-media-loop"))->isChecked());
  // Seeking to 3.5 s puts the end of the lesson within the wait that follows, so the loop's wrap
  // can be watched.
  awaitTask(media->seekTo(3500));
  ASSERT_TRUE(waitUntil([&] { return libraries.engineValue("time-pos") >= 3.4; }, 10000));
  click(in(page, "course-media-play"));
  ASSERT_TRUE(waitUntil([&] { return media->playing(); }, 10000));
  // The engine repeats the file: the wrap is no stop of playback.
  bool stopped = false;
  ASSERT_TRUE(waitUntil([&] {
    stopped = stopped || !media->playing();
    return libraries.engineValue("time-pos") < 1.0;
  }, 10000)) << "the looped lesson did not start over";
  EXPECT_FALSE(stopped) << "the wrap stopped and restarted playback";
  EXPECT_TRUE(media->playing());

  // Another lesson gets a player of its own at the normal speed, without the loop.
  chooseLesson(page, CourseSampleState::kAudioLesson);
  ASSERT_NE(page->media(), media);
  media = page->media();
  ASSERT_NE(media, nullptr);
  ASSERT_TRUE(waitUntil([&] { return media->ready(); }, 20000));
  EXPECT_EQ(libraries.engineValue("speed"), 1.0);
  EXPECT_EQ(in<QComboBox>(page, "course-media-speed")->currentText(), QStringLiteral(u"1.0 倍速"));
  EXPECT_FALSE(qobject_cast<QAbstractButton*>(in(page, "course-media-loop"))->isChecked());
  // Without the loop the player stops at its end, and the position stays past 2.4 s instead of
  // going back to the start.
  awaitTask(media->seekTo(2500));
  ASSERT_TRUE(waitUntil([&] { return libraries.engineValue("time-pos") >= 2.4; }, 10000));
  click(in(page, "course-media-play"));
  ASSERT_TRUE(waitUntil([&] { return media->playing(); }, 10000));
  ASSERT_TRUE(waitUntil([&] { return !media->playing(); }, 10000));
  QTest::qWait(300);
  EXPECT_GE(libraries.engineValue("time-pos"), 2.4) << "the lesson without the loop stays at its end";
}

// The lesson video shows the subtitles its film carries (the study screen, which draws its own
// lines, shows none of them): white text on a dark box in the picture's lower third.
TEST_F(CourseScreenTest, ALessonVideoShowsTheSubtitlesItsFilmCarries) {
  // Writes a film with an embedded subtitle line into the folder served under /media/. The detail
  // is then edited so the first lesson plays that file.
  makeSubtitledVideo(QDir(media->path()).filePath("subtitled.mkv"), QStringLiteral("SUBTITLE LINE SHOWN"));
  f.service.on("GET", "/api/v1/courses/1", 200,
               editedDetail(*sample, [](QJsonObject& lesson) { lesson["media_url"] = "/media/subtitled.mkv"; }));
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  ASSERT_TRUE(readyMedia(page));
  QWidget* video = in(page, "course-media-video");
  // The picture as the window shows it, where the video stands.
  const auto picture = [&] {
    // The video's rectangle is mapped into the view and cut from a grab of the whole view, which
    // captures what the window shows rather than the widget's own rendering.
    const QRect area(video->mapTo(f.view.get(), QPoint(0, 0)), video->size());
    return f.view->grab().toImage().copy(area);
  };
  SubtitleInk ink;
  // The frame and its subtitle come after the first seek.
  EXPECT_TRUE(waitUntil([&] {
    ink = subtitleInk(picture());
    // The poll continues until both counts pass their floors, so a frame that is blank or has no
    // subtitle yet keeps the wait going. The last counts are printed on timeout.
    return ink.film > 1000 && ink.lowerWhite > 40;
  }, 10000)) << "film " << ink.film << ", white " << ink.lowerWhite;
  // Dark must outnumber white at least two to one in the lower part, and the upper part must hold
  // no white at all.
  EXPECT_GT(ink.lowerDark, 2 * ink.lowerWhite) << "the text stands on a dark box";
  EXPECT_EQ(ink.upperWhite, 0);
  // Saves the final picture to the screenshot folder for inspection.
  picture().save(QDir(screenshotDir()).filePath("course-video-subtitles.png"));
}

// The learner plays the sentence's clip just as the looped lesson comes round to its start: the
// practice pauses the lesson and the clip plays on, since the wrap starts nothing.
TEST_F(CourseScreenTest, AClipPlayedAsTheLoopedLessonWrapsKeepsPlaying) {
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  CourseMedia* media = readyMedia(page);
  ASSERT_TRUE(media);
  // Turns the loop on and seeks to 3.5 s, so the lesson's end comes within the wait below.
  click(in(page, "course-media-loop"));
  awaitTask(media->seekTo(3500));
  click(in(page, "course-media-play"));
  ASSERT_TRUE(waitUntil([&] { return media->playing(); }, 10000));
  // The lesson's end: its stop, were there one, or its start again.
  ASSERT_TRUE(waitUntil([&] { return !media->playing() || libraries.engineValue("time-pos") < 1.0; }, 10000));
  CoursePractice* practice = page->practice();
  ASSERT_NE(practice, nullptr);
  // The clip is started from the keyboard on the practice's listening-play button.
  auto* play = practice->findChild<QPushButton*>(QStringLiteral("listening-play"));
  play->setFocus(Qt::TabFocusReason);
  QTest::keyClick(play, Qt::Key_Space);
  // The clip must be playing as soon as the key is handled, before the wrap has any chance to act.
  ASSERT_TRUE(practice->audioPlaying());
  // Half a second leaves time for any reaction to the wrap to stop the clip or restart the lesson.
  QTest::qWait(500);
  EXPECT_TRUE(practice->audioPlaying()) << "the wrap stopped the practice's clip";
  EXPECT_FALSE(media->playing()) << "the lesson plays on under the clip";
}

// name becomes the instance's suffix in the test name, so it must stay a valid gtest name made of
// letters, digits and underscores.
struct BadAddress {
  const char* name;
  const char* mediaUrl;
};

class CourseMediaAddresses : public CourseScreenTest,
                             public testing::WithParamInterface<BadAddress> {};

// Each refused address gives the media error, disables play and seek, and leaves libraries.made at
// 0, so no engine player is ever created for it.
TEST_P(CourseMediaAddresses, OnlyHttpAddressesReachThePlayer) {
  const QByteArray detail = editedDetail(*sample, [](QJsonObject& lesson) {
    lesson["media_url"] = QString::fromUtf8(GetParam().mediaUrl);
  });
  f.service.on("GET", "/api/v1/courses/1", 200, detail);
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  CourseMedia* media = page->media();
  ASSERT_NE(media, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !media->error().isEmpty(); }));
  EXPECT_EQ(media->error(), QStringLiteral(u"媒体暂时无法播放，请检查网络后重试"));
  EXPECT_EQ(libraries.made, 0);
  EXPECT_FALSE(in(page, "course-media-play")->isEnabled());
  EXPECT_FALSE(in(page, "course-media-seek")->isEnabled());
}

// Four refused shapes: an empty address, a local file URL, a data URL and an FTP URL.
INSTANTIATE_TEST_SUITE_P(
    Refused, CourseMediaAddresses,
    testing::Values(BadAddress{"Empty", ""}, BadAddress{"LocalFile", "file:///etc/passwd"},
                    BadAddress{"Data", "data:video/mp4;base64,AAAA"},
                    BadAddress{"OtherScheme", "ftp://127.0.0.1/greeting.mp4"}),
    [](const testing::TestParamInfo<BadAddress>& info) { return std::string(info.param.name); });

TEST_F(CourseScreenTest, ImagesAreShownWithinTheirCaps) {
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  chooseLesson(page, CourseSampleState::kImageLesson);
  auto* image = in<QLabel>(page, "course-image");
  ASSERT_TRUE(waitUntil([&] { return !image->pixmap().isNull(); }));
  // Images are fetched without an authorization header.
  EXPECT_FALSE(f.service.requestsTo("GET", QStringLiteral("/media/map.png")).first().hasHeader("authorization"));

  const QString placeholder = QStringLiteral(u"图片暂时无法加载，请稍后重试");
  struct Case {
    const char* name;
    FakeAnswer answer;
  };
  // Each case swaps the image answer and reloads the page. A 50 MiB body, a body that is no image,
  // and a 404 must all end with the placeholder text and no pixmap.
  const QList<Case> cases{
      {"50 MiB", FakeAnswer(200, QByteArray(50 * 1024 * 1024, 'x')).withHeader("Content-Type", "image/png")},
      {"broken", FakeAnswer(200, "not an image").withHeader("Content-Type", "image/png")},
      {"missing", FakeAnswer(404, "{}")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.service.on("GET", "/media/map.png", c.answer);
    // reload may rebuild the lesson, so the label is looked up again. The 20 s limit allows for
    // the large body.
    reload(page);
    image = in<QLabel>(page, "course-image");
    ASSERT_TRUE(waitUntil([&] { return image->text() == placeholder; }, 20000));
    EXPECT_TRUE(image->pixmap().isNull());
  }
}

TEST_F(CourseScreenTest, FavouriteFollowsTheServiceAnswer) {
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  auto* favorite = in<QToolButton>(page, "course-favorite");
  EXPECT_EQ(favorite->toolTip(), QStringLiteral(u"收藏课程"));
  click(favorite);
  ASSERT_TRUE(waitUntil([&] { return favorite->toolTip() == QStringLiteral(u"取消收藏课程"); }));
  const auto posts = f.service.requestsTo("POST", QStringLiteral("/api/v1/courses/1/favorite"));
  ASSERT_EQ(posts.size(), 1);
  // The body is compared byte for byte, so key order and spacing of the JSON matter.
  EXPECT_EQ(posts[0].body, QByteArray(R"({"favorite":true})"));
  // The service's own state records the course as a favourite, not only the page's icon.
  EXPECT_TRUE(sample->favorites.contains(1));

  // A refusal, or an answer that does not say the new state, keeps the icon and shows the error.
  const std::pair<int, QByteArray> failures[] = {
      {500, R"({"code":"BOOM"})"}, {200, "[]"}, {200, R"({"favorite":"no"})"}, {200, ""}};
  for (const auto& [status, body] : failures) {
    SCOPED_TRACE(body.toStdString());
    f.service.on("POST", "/api/v1/courses/1/favorite", status, body);
    click(favorite);
    ASSERT_TRUE(waitUntil([&] { return page->error().has_value() && !page->busy(); }));
    EXPECT_EQ(favorite->toolTip(), QStringLiteral(u"取消收藏课程"));
    EXPECT_TRUE(in(page, "course-error")->isVisible());
  }
}

TEST_F(CourseScreenTest, AFailedDownloadShowsTheStoresTextAndTheNoticeIsTheLastLineBroughtIntoView) {
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  // A folder where the account file's next copy goes: the write fails as on a full disk.
  ASSERT_TRUE(QDir().mkpath(f.support.filePath("tovrin-learning-3.json.next/x")));
  click(in(page, "course-download"));
  ASSERT_TRUE(waitUntil([&] { return page->error().has_value() && !page->busy(); }));
  // The error shown is the store's file text, not the network text.
  EXPECT_EQ(*page->error(), QStringLiteral(u"文件读取或保存失败，请检查文件权限和可用空间"));

  // Removing the folder lets the second download succeed.
  ASSERT_TRUE(QDir(f.support.filePath("tovrin-learning-3.json.next")).removeRecursively());
  auto* scroll = page->findChild<QScrollArea*>();
  // The view starts at the top, so a notice that ends up visible proves the page scrolled to it.
  ASSERT_EQ(scroll->verticalScrollBar()->value(), 0);
  QWidget* button = in(page, "course-download");
  // The download is started from the keyboard, so the later focus check can see whether scrolling
  // took focus away.
  button->setFocus(Qt::TabFocusReason);
  QTest::keyClick(button, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return page->notice().has_value() && !page->busy(); }));
  auto* notice = in<QLabel>(page, "course-notice");
  ASSERT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->text(), QStringLiteral(u"文字与句子已保存，可在本机离线练习7天"));
  // The body's last line, after the lesson and the busy bar.
  QLayout* body = notice->parentWidget()->layout();
  // In the body layout the notice comes after the busy bar, and on screen it sits below the
  // next-lesson button.
  EXPECT_GT(body->indexOf(notice), body->indexOf(in(page, "course-busy")));
  EXPECT_GT(notice->mapTo(page, QPoint()).y(), in(page, "course-next")->mapTo(page, QPoint()).y());
  // Below the fold when it appeared, it is brought into view.
  const auto inView = [&] {
    const QRect shown(notice->mapTo(scroll->viewport(), QPoint()), notice->size());
    return scroll->viewport()->rect().contains(shown);
  };
  EXPECT_TRUE(waitUntil(inView)) << "the notice stays below the fold";
  EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(waitUntil([&] { return button->hasFocus(); })) << "the focus went elsewhere";
}

TEST_F(CourseScreenTest, ADownloadedCourseOpensOfflineAndStaysOfflineWhenAReloadFails) {
  f.startSignedIn();
  // The service cannot be reached: the downloaded copy is shown.
  CourseDetailPage* page = reopenDownloaded(FakeAnswer::close());
  ASSERT_TRUE(page->course());
  EXPECT_TRUE(page->offline());
  EXPECT_FALSE(page->error());
  EXPECT_TRUE(in(page, "course-offline")->isVisible());
  EXPECT_FALSE(in(page, "course-download")->isVisible());
  EXPECT_EQ(page->media(), nullptr);
  ASSERT_NE(page->practice(), nullptr);
  // The practice receives the offline owner id 3 and no media URL, so offline practice never
  // reaches for the network media.
  EXPECT_EQ(page->practice()->arguments().offlineOwnerId, 3);
  EXPECT_EQ(page->practice()->arguments().mediaUrl, std::nullopt);
  EXPECT_EQ(page->studyClock()->configuration(), std::nullopt);
  // Offline, progress is not sent.
  const int sent = int(f.service.requests().size());
  click(in(page, "course-complete"));
  ASSERT_TRUE(waitUntil([&] { return page->notice().has_value(); }));
  EXPECT_EQ(page->notice(), QStringLiteral(u"离线只保存句子练习，课时完成与媒体进度需要联网"));
  // Completion stays false, because offline only sentence practice is kept.
  EXPECT_FALSE(page->lesson()->completed);
  click(in(page, "course-save"));
  EXPECT_EQ(int(f.service.requests().size()), sent);

  // A reload refused by the service keeps the copy, still marked offline.
  f.service.on("GET", "/api/v1/courses/1", 503, R"({"code":"UNAVAILABLE"})");
  reload(page);
  ASSERT_TRUE(page->course());
  EXPECT_TRUE(page->error().has_value());
  EXPECT_TRUE(page->offline());
  EXPECT_TRUE(in(page, "course-offline")->isVisible());
  EXPECT_FALSE(in(page, "course-download")->isVisible());
  EXPECT_EQ(page->media(), nullptr);
  // With the copy still shown offline, leaving asks nothing.
  ASSERT_TRUE(awaitTask(f.navigator().maybePop()));

  // Without the download the network failure is shown, with a retry.
  awaitTask(f.state->offline().removeCourse(3, 1));
  f.service.on("GET", "/api/v1/courses/1", FakeAnswer::close());
  page = openDetail();
  EXPECT_FALSE(page->course());
  EXPECT_EQ(page->error(), kNetworkText);
  EXPECT_TRUE(in(page, "course-retry")->isVisible());
}

TEST_F(CourseScreenTest, AServiceErrorNeverFallsBackToTheDownload) {
  f.startSignedIn();
  // A 404 is an answer from the service, unlike a closed connection. The download is not used for
  // it, and the page shows neither a course nor offline mode.
  CourseDetailPage* page = reopenDownloaded(FakeAnswer(404, R"({"code":"COURSE_NOT_FOUND"})"));
  EXPECT_FALSE(page->course());
  EXPECT_FALSE(page->offline());
  EXPECT_TRUE(page->error().has_value());
}

// name becomes the instance's suffix in the test name and must stay a valid gtest name.
struct BadDetail {
  const char* name;
  const char* body;
};

class CourseBadAnswers : public CourseScreenTest, public testing::WithParamInterface<BadDetail> {};

// Each malformed body counts as no course and shows the network text with a retry. A valid detail
// served afterwards loads on retry and clears the error.
TEST_P(CourseBadAnswers, AnAnswerThatIsNoCourseShowsTheErrorWithARetry) {
  f.service.on("GET", "/api/v1/courses/1", 200, GetParam().body);
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  EXPECT_FALSE(page->course());
  EXPECT_EQ(page->error(), kNetworkText);
  EXPECT_TRUE(in(page, "course-retry")->isVisible());
  f.service.on("GET", "/api/v1/courses/1", 200, courseSampleDetail(*sample, 1));
  click(in(page, "course-retry"));
  ASSERT_TRUE(waitUntil([&] { return page->course().has_value(); }));
  EXPECT_FALSE(page->error());
}

// Shapes: no chapters, a title that is a number, a lesson id given as a string, a top-level array
// and a body that is not JSON.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CourseBadAnswers,
    testing::Values(BadDetail{"NoChapters", R"({"course":{"id":1,"title":"t"}})"},
                    BadDetail{"TitleNotText", R"({"course":{"id":1,"title":7},"chapters":[]})"},
                    BadDetail{"LessonIdText",
                              R"({"course":{"id":1,"title":"t"},"chapters":[{"title":"c","lessons":[{"id":"9","title":"l","kind":"text","content":"","media_url":"","units":[]}]}]})"},
                    BadDetail{"List", "[]"}, BadDetail{"NotJson", "<html>"}),
    [](const testing::TestParamInfo<BadDetail>& info) { return std::string(info.param.name); });

TEST_F(CourseScreenTest, AProgressAnswerWithoutAPositionIsAFailedSave) {
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  // position_seconds given as a string counts as missing. The lesson stays incomplete at 0 even
  // though the body says completed is true.
  f.service.on("POST", "/api/v1/courses/1/lessons/101/progress", 200, R"({"position_seconds":"5","completed":true})");
  click(in(page, "course-complete"));
  ASSERT_TRUE(waitUntil([&] { return page->error().has_value() && !page->busy(); }));
  EXPECT_EQ(page->error(), kNetworkText);
  EXPECT_FALSE(page->lesson()->completed);
  EXPECT_EQ(page->lesson()->positionSeconds, 0);
}

TEST_F(CourseScreenTest, LeavingWithUnsavedProgressAsksFirst) {
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  // Back saves first. The closed connection makes that save fail, so the page asks before leaving.
  f.service.on("POST", "/api/v1/courses/1/lessons/101/progress", FakeAnswer::close());
  // The pop task stays pending while the dialog is shown and resolves from the learner's choice.
  auto leave = f.navigator().maybePop();
  MessageDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = page->findChild<MessageDialog*>()) != nullptr; }));
  EXPECT_EQ(dialog->findChild<QLabel*>("dialog-title")->text(), QStringLiteral(u"进度尚未保存"));
  EXPECT_EQ(dialog->acceptButton()->text(), QStringLiteral(u"返回列表"));
  // Rejecting resolves the pop to false. The page stays on top, keeping its course and showing the
  // error.
  click(dialog->rejectButton());
  EXPECT_FALSE(awaitTask(std::move(leave)));
  EXPECT_EQ(f.top(), page);
  EXPECT_TRUE(page->course());
  EXPECT_EQ(page->error(), kNetworkText);

  // A second Back saves again and asks again. The wait requires a dialog that is visible, not
  // merely one that exists.
  auto again = f.navigator().maybePop();
  ASSERT_TRUE(waitUntil([&] {
    dialog = page->findChild<MessageDialog*>();
    return dialog && dialog->isVisible();
  }));
  click(dialog->acceptButton());
  EXPECT_TRUE(awaitTask(std::move(again)));
  EXPECT_NE(f.top(), page);
}

TEST_F(CourseScreenTest, ALessonChangeWaitsForTheSaveAndStaysWhenItFails) {
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  // The lesson change saves the current lesson first. The 503 keeps the video lesson open with an
  // error instead of switching.
  f.service.on("POST", "/api/v1/courses/1/lessons/101/progress", 503, R"({"code":"UNAVAILABLE"})");
  chooseLesson(page, CourseSampleState::kTextLesson);
  EXPECT_EQ(page->lesson()->id, CourseSampleState::kVideoLesson);
  EXPECT_TRUE(page->error().has_value());
}

TEST_F(CourseScreenTest, SigningInFromTheGuestScreenReloadsThroughTheAccount) {
  f.routeAccount();
  f.startSignedOut();
  CourseDetailPage* page = openDetail();
  ASSERT_TRUE(page->guest());
  awaitTask(f.state->login(QStringLiteral("dora"), QStringLiteral("pw")));
  // Signing in reloads through the signed-in path, exactly one detail GET, which turns guest mode
  // off and shows the download button.
  ASSERT_TRUE(waitUntil([&] { return f.service.count("GET", "/api/v1/courses/1") == 1 && !page->loading(); }));
  EXPECT_FALSE(page->guest());
  EXPECT_FALSE(in(page, "course-guest")->isVisible());
  EXPECT_TRUE(in(page, "course-download")->isVisible());
}

TEST_F(CourseScreenTest, LeavingTheForegroundPausesAndSavesOnce) {
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  CourseMedia* media = page->media();
  ASSERT_NE(media, nullptr);
  ASSERT_TRUE(waitUntil([&] { return media->ready(); }, 20000));
  click(in(page, "course-media-play"));
  ASSERT_TRUE(waitUntil([&] { return media->playing(); }, 10000));
  // The save is held, so the next state change arrives while it is still in flight.
  f.service.on("POST", "/api/v1/courses/1/lessons/101/progress", FakeAnswer::hold());
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  // Leaving the foreground sends exactly one held save and pauses the player.
  ASSERT_TRUE(f.service.waitForHeld(1));
  ASSERT_TRUE(waitUntil([&] { return !media->playing(); }, 10000));
  // A second notice while the save is in flight sends nothing more.
  emit qApp->applicationStateChanged(Qt::ApplicationHidden);
  QTest::qWait(100);
  EXPECT_EQ(progressPosts(CourseSampleState::kVideoLesson).size(), 1);
  // Releasing with position 1 completes the save quietly, with no notice.
  f.service.releaseAll(FakeAnswer(200, R"({"position_seconds":1,"completed":false})"));
  ASSERT_TRUE(waitUntil([&] { return !page->busy(); }));
  EXPECT_FALSE(page->notice());  // quiet
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_FALSE(media->playing());  // coming back does not resume
}

// While a reload runs the page has no player and its course is about to be replaced: a save asked
// for then (the window leaving the foreground, Back, the autosave) sends nothing and writes into
// no lesson, and what the reload brought stays as the service holds it.
TEST_F(CourseScreenTest, NoSaveRunsAcrossAReload) {
  const QList<std::string_view> triggers = {"back", "inactive", "autosave"};
  sample->progress[CourseSampleState::kVideoLesson].positionSeconds = 1;
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  ASSERT_EQ(page->lesson()->id, CourseSampleState::kVideoLesson);
  // The last child timer whose interval equals kAutosaveMs is taken as the autosave timer.
  QTimer* autosave = nullptr;
  for (QTimer* timer : page->findChildren<QTimer*>())
    if (timer->interval() == CourseDetailPage::kAutosaveMs) autosave = timer;
  ASSERT_NE(autosave, nullptr);
  slowCourseAndSaves(f.service);
  for (const std::string_view trigger : triggers) {
    SCOPED_TRACE(std::string(trigger));
    // The service's copy moved on meanwhile (another device): the reload shows it.
    sample->progress[CourseSampleState::kVideoLesson].positionSeconds = 2;
    click(in(page, "course-refresh"));
    // The detail is delayed by 300 ms, so the page is still loading right after the click.
    ASSERT_TRUE(page->loading());
    std::optional<QCoro::Task<bool>> leave;
    if (trigger == "inactive") emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    if (trigger == "back") leave = f.navigator().maybePop();
    // A 10 ms interval makes the autosave fire during the reload.
    if (trigger == "autosave") autosave->start(10);
    // 2.5 s covers the 300 ms reload plus one 1.5 s save, had any save been sent.
    QTest::qWait(2500);
    // Restoring the interval keeps the timer identifiable and avoids rapid autosaves in later
    // rounds.
    autosave->start(CourseDetailPage::kAutosaveMs);
    EXPECT_TRUE(progressPosts(CourseSampleState::kVideoLesson).isEmpty());
    if (leave) {
      // Nothing could be saved: the learner is asked, and stays.
      MessageDialog* dialog = page->findChild<MessageDialog*>();
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->findChild<QLabel*>("dialog-title")->text(), QStringLiteral(u"进度尚未保存"));
      click(dialog->rejectButton());
      EXPECT_FALSE(awaitTask(std::move(*leave)));
      EXPECT_EQ(f.top(), page);
    }
    ASSERT_FALSE(page->loading());
    EXPECT_FALSE(page->busy());
    // The position 2 brought by the reload stands. No save wrote the old 1 back over it.
    EXPECT_EQ(page->lesson()->positionSeconds, 2);
    EXPECT_EQ(page->reportedPosition(), 2);
    // The window is made active again, so each trigger starts from the foreground.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
  }
}

// A lesson chosen just before a reload starts is not opened: its index belongs to the course the
// reload replaces, which here has fewer lessons.
TEST_F(CourseScreenTest, ALessonChosenAsAReloadStartsIsDropped) {
  f.startSignedIn();
  CourseDetailPage* page = openDetail();
  CourseMedia* media = page->media();
  ASSERT_NE(media, nullptr);
  ASSERT_TRUE(waitUntil([&] { return media->ready(); }, 20000));
  slowCourseAndSaves(f.service);
  // The reload will bring a course with a single lesson, so the index chosen before it no longer
  // fits.
  f.service.on("GET", "/api/v1/courses/1", FakeAnswer(200, firstLessonOnly(*sample)));
  auto* list = in<QComboBox>(page, QStringLiteral("course-lessons"));
  list->setFocus(Qt::TabFocusReason);
  // Space opens the pop-up, and Down moves its current row to the text lesson.
  QTest::keyClick(list, Qt::Key_Space);
  QAbstractItemView* view = list->view();
  ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));
  while (view->currentIndex().row() < lessonIndex(page, CourseSampleState::kTextLesson))
    QTest::keyClick(view, Qt::Key_Down);
  // Enter starts the lesson change, which first waits for the player to pause; the reload
  // starts in that wait.
  QTest::keyClick(view, Qt::Key_Return);
  // The change is still waiting for the pause, so the page is not busy yet.
  ASSERT_FALSE(page->busy());
  click(in(page, "course-refresh"));
  ASSERT_TRUE(page->loading());
  QTest::qWait(2500);
  ASSERT_FALSE(page->loading());
  EXPECT_FALSE(page->busy());
  // The chosen index is dropped. The one remaining lesson opens at row 0, and no lesson is saved.
  ASSERT_EQ(page->course()->lessons.size(), 1u);
  EXPECT_EQ(page->lesson()->id, CourseSampleState::kVideoLesson);
  EXPECT_EQ(list->currentIndex(), 0);
  EXPECT_TRUE(progressPosts(CourseSampleState::kVideoLesson).isEmpty());
  EXPECT_TRUE(progressPosts(CourseSampleState::kTextLesson).isEmpty());
}
