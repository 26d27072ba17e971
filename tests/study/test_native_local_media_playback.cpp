// The libmpv player behind the study screen, against real files made by ffmpeg, with the null
// audio output, and the view drawing on the offscreen platform.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/platform_services.h"
#include "mpv_video_libraries.h"
#include "mpv_video_output.h"
#include "mpv_video_view.h"
#include "plugins/plugin_names.h"
#include "study/native_local_media_playback.h"
#include "support/await_task.h"
#include "support/test_media.h"

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

constexpr int kFrameMs = 40;  // 25 fps

// The suite's media files and their measured lengths: built once in SetUpTestSuite and read by
// every test through the `media` global.
struct Media {
  QString film;     // 1080p H.264 + AAC
  QString tone;     // MP3
  QString garbage;  // not media at all
  // Filled by mediaDuration from the written files rather than from the requested lengths, so
  // expectations follow what the container reports.
  double filmSeconds = 0;
  double toneSeconds = 0;
};

// Both are allocated in SetUpTestSuite and deleted in TearDownTestSuite. Deleting the
// QTemporaryDir removes the files with it.
QTemporaryDir* mediaDir = nullptr;
Media* media = nullptr;

// One player with what it reported.
struct Session {
  // Members are destroyed in reverse order, so libraries and output outlive playback, which keeps
  // a pointer to output.
  MpvVideoLibraries libraries;
  MpvVideoOutput output;
  std::unique_ptr<NativeLocalMediaPlayback> playback;
  // Each signal appends here. Tests read back() for the latest report and compare size() before
  // and after a step to see that a new one came.
  std::vector<milliseconds> positions;
  std::vector<milliseconds> durations;
  std::vector<bool> completed;
  QStringList errors;

  // A failed createPlayer is only an EXPECT, so the test goes on with whatever player it got.
  Session() {
    QString error;
    auto player = libraries.createPlayer(&error);
    EXPECT_TRUE(player) << error.toStdString();
    playback = std::make_unique<NativeLocalMediaPlayback>(std::move(player), &output);
    QObject::connect(playback.get(), &LocalMediaPlayback::positionChanged,
                     [this](milliseconds p) { positions.push_back(p); });
    QObject::connect(playback.get(), &LocalMediaPlayback::durationChanged,
                     [this](milliseconds d) { durations.push_back(d); });
    QObject::connect(playback.get(), &LocalMediaPlayback::completedChanged,
                     [this](bool c) { completed.push_back(c); });
    QObject::connect(playback.get(), &LocalMediaPlayback::errorOccurred,
                     [this](const QString& text) { errors << text; });
  }
  // Tests that reset playback themselves skip the dispose here.
  ~Session() {
    if (playback) awaitTask(playback->dispose());
  }

  // The view in a shown window, as a screen places it.
  QWidget* placeView(QWidget& window, QSize size) {
    // Reparenting puts the view under the window, so it is deleted with the window rather than
    // with the playback.
    QWidget* view = playback->videoView();
    view->setParent(&window);
    window.resize(size);
    view->setGeometry(QRect(QPoint(), size));
    window.show();
    return view;
  }
  // 0 ms until the first durationChanged report. The latest report wins.
  milliseconds duration() const { return durations.empty() ? 0ms : durations.back(); }
  bool waitForDuration() {
    // qWaitFor spins the event loop, so the player's signals are delivered while it waits, for at
    // most 10 s.
    return QTest::qWaitFor([this] { return duration() > 0ms; }, 10000);
  }
  void open(const QString& path, bool video) {
    awaitTask(playback->open(path, video));
    // An ASSERT in a void helper returns only from open, so callers carry on after a failure.
    ASSERT_TRUE(waitForDuration());
  }
  // Seeks and waits until the reports after it have stopped: where the seek landed. How many
  // reports a seek gives depends on timing (the engine may fold the target's report into the
  // landing's), so the wait is for quiet, not for a count.
  milliseconds seekAndSettle(milliseconds target) {
    // The count before the seek, so that earlier reports cannot satisfy the wait.
    const size_t before = positions.size();
    awaitTask(playback->seek(target));
    EXPECT_TRUE(QTest::qWaitFor([&] { return positions.size() > before; }, 10000));
    waitForQuiet();
    // -1 ms when nothing ever came, which fails near() for every target tried here.
    return positions.empty() ? -1ms : positions.back();
  }
  // Until no report has come for 300 ms.
  void waitForQuiet() {
    // Each pass records the count and waits 300 ms, and the loop stops once a wait added nothing.
    // With no reports at all it does not wait.
    for (size_t seen = 0; seen != positions.size();) {
      seen = positions.size();
      QTest::qWait(300);
    }
  }
};

// Inclusive and symmetric. For example, 1250 against 1234 with 40 ms gives 16 ≤ 40, so true.
bool near(milliseconds a, milliseconds b, milliseconds tolerance) {
  return std::chrono::abs(a - b) <= tolerance;
}

class NativePlayback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before any Session creates a player, so every player in the suite gets this audio
    // output.
    qputenv("MIREVALE_MPV_AO", "null");
    mediaDir = new QTemporaryDir;
    media = new Media;
    media->film = mediaDir->filePath("film.mp4");
    media->tone = mediaDir->filePath("tone.mp3");
    media->garbage = mediaDir->filePath("broken.mp4");
    // A 4 s 1920x1080 film at 25 fps. The screenshot test expects this size back.
    makeColourBarsVideo(media->film, 4.0, 1920, 1080, 25);
    makeToneAudio(media->tone, 3.0);
    QFile broken(media->garbage);
    // A failed ASSERT here returns from set-up, leaving both durations at 0.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    QByteArray noise(64 * 1024, '\0');
    // The bytes are computed from the index, so every run writes the same 64 KiB.
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
    broken.write(noise);
    broken.close();
    media->filmSeconds = mediaDuration(media->film);
    media->toneSeconds = mediaDuration(media->tone);
  }
  static void TearDownTestSuite() {
    delete media;
    delete mediaDir;
    media = nullptr;
    mediaDir = nullptr;
  }
};

// Pointers to members let kKinds be built while `media` is still null. The loops read
// `media->*kind.path` only inside a test.
struct Kind {
  const char* name;
  bool video;
  QString Media::*path;
  double Media::*seconds;
};
const Kind kKinds[] = {{"video", true, &Media::film, &Media::filmSeconds},
                       {"audio", false, &Media::tone, &Media::toneSeconds}};

}  // namespace

TEST_F(NativePlayback, OpensPausedAndReportsTheDuration) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    Session session;
    session.open(media->*kind.path, kind.video);
    // Seconds are rounded to milliseconds, e.g. 4.0 becomes 4000 ms, and compared with 100 ms of
    // slack.
    const auto expected = milliseconds(std::llround(media->*kind.seconds * 1000));
    EXPECT_TRUE(near(session.duration(), expected, 100ms))
        << session.duration().count() << " vs " << expected.count();
    // Nothing plays after opening.
    QTest::qWait(400);
    // Reports up to 50 ms are allowed for the paused start position.
    for (milliseconds p : session.positions) EXPECT_LE(p, 50ms);
    EXPECT_TRUE(session.errors.isEmpty());
  }
}

TEST_F(NativePlayback, PreciseSeeksLandWithinOneFrame) {
  // The order jumps forward, back and to 0, so each seek starts from a different place. The
  // targets mix frame multiples (480, 2520) with times between frames (1234, 3017).
  const milliseconds targets[] = {1234ms, 2520ms, 480ms, 3017ms, 0ms};
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    Session session;
    session.open(media->*kind.path, kind.video);
    for (milliseconds target : targets) {
      SCOPED_TRACE(target.count());
      const milliseconds landed = session.seekAndSettle(target);
      EXPECT_TRUE(near(landed, target, milliseconds(kFrameMs))) << landed.count();
    }
  }
}

// A repeated seek to the same spot must still give a report, so the wait here is for a count, not
// for quiet.
TEST_F(NativePlayback, ASeekToWhereThePausedPlayerStandsIsStillConfirmed) {
  Session session;
  session.open(media->film, true);
  session.seekAndSettle(1520ms);
  const size_t before = session.positions.size();
  awaitTask(session.playback->seek(1520ms));
  ASSERT_TRUE(QTest::qWaitFor([&] { return session.positions.size() > before; }, 10000));
  EXPECT_TRUE(near(session.positions.back(), 1520ms, milliseconds(kFrameMs)));
}

TEST_F(NativePlayback, ReportsTheEndOfTheMedia) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    Session session;
    session.open(media->*kind.path, kind.video);
    // Starting 400 ms before the end lets play reach it well within the 5 s wait.
    session.seekAndSettle(session.duration() - 400ms);
    awaitTask(session.playback->play());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !session.completed.empty() && session.completed.back(); }, 5000));
    // The last position must be within 100 ms of the reported duration.
    EXPECT_TRUE(near(session.positions.back(), session.duration(), 100ms))
        << session.positions.back().count();
    // Seeking back leaves the end (the player plays on from there, so no waiting for quiet).
    awaitTask(session.playback->seek(500ms));
    // completed.back() is safe here because the wait above saw a non-empty list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session.completed.back(); }, 10000));
  }
}

TEST_F(NativePlayback, PositionsAdvanceWhilePlayingAndStopWhenPaused) {
  Session session;
  session.open(media->film, true);
  // At double rate, 1000 ms of media pass in about half a second.
  awaitTask(session.playback->setRate(2.0));
  awaitTask(session.playback->play());
  // Past the start-up reports (a loaded machine may send the one after the start late).
  ASSERT_TRUE(QTest::qWaitFor([&] { return !session.positions.empty() && session.positions.back() >= 200ms; }, 5000));
  // The first index after the start-up reports, where the monotonic check below begins.
  const size_t playing = session.positions.size();
  ASSERT_TRUE(QTest::qWaitFor([&] { return session.positions.back() >= 1000ms; }, 10000));
  awaitTask(session.playback->pause());
  session.waitForQuiet();
  // After quiet, a further 600 ms must add no report at all.
  const size_t stopped = session.positions.size();
  QTest::qWait(600);
  EXPECT_EQ(session.positions.size(), stopped);
  // While playing, reports only go forward.
  for (size_t i = playing + 1; i < session.positions.size(); ++i)
    EXPECT_GE(session.positions[i], session.positions[i - 1]) << i;
}

TEST_F(NativePlayback, ScreenshotIsAJpegOfTheVideoSizeAndNothingForAudio) {
  {
    Session session;
    QWidget window;
    session.placeView(window, QSize(320, 180));
    session.open(media->film, true);
    session.seekAndSettle(1000ms);
    auto* box = dynamic_cast<VideoViewBox*>(session.playback->videoView());
    // The screenshot is taken only after a frame has been drawn. It comes back at the source size,
    // not the 320x180 widget size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->framesDrawn() > 0; }, 10000));
    const std::optional<QByteArray> jpeg = awaitTask(session.playback->screenshot());
    ASSERT_TRUE(jpeg && !jpeg->isEmpty());
    // The JPEG start-of-image marker.
    EXPECT_TRUE(jpeg->startsWith("\xFF\xD8\xFF"));
    const QImage image = QImage::fromData(*jpeg, "JPEG");
    EXPECT_EQ(image.size(), QSize(1920, 1080));
  }
  {
    Session session;
    session.open(media->tone, false);
    const std::optional<QByteArray> none = awaitTask(session.playback->screenshot());
    // Either no value or an empty one counts as no screenshot.
    EXPECT_TRUE(!none || none->isEmpty());
  }
}

TEST_F(NativePlayback, AFileThatIsNotMediaFailsToOpenWithTheEngineText) {
  // Garbage is tried as video and as audio, alongside a path that does not exist.
  const struct {
    const char* name;
    QString path;
    bool video;
  } cases[] = {{"garbage", media->garbage, true},
               {"missing", mediaDir->filePath("gone.mp4"), true},
               {"garbage as audio", media->garbage, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    // A failed open both throws StateError and emits errorOccurred with text, and reports no
    // position.
    EXPECT_THROW(awaitTask(session.playback->open(c.path, c.video)), StateError);
    ASSERT_FALSE(session.errors.isEmpty());
    EXPECT_FALSE(session.errors.front().isEmpty());
    EXPECT_TRUE(session.positions.empty());
  }
}

TEST_F(NativePlayback, DisposingWhileOpeningEndsCleanly) {
  // After how many event-loop turns the screen goes away.
  for (int wait : {-1, 0, 5, 30}) {
    SCOPED_TRACE(wait);
    Session session;
    bool finished = false;
    // The trailing () starts the coroutine at once. Catching MirevaleError lets `finished` be set
    // whether open completes or is ended by dispose.
    auto opening = [&]() -> QCoro::Task<void> {
      try {
        co_await session.playback->open(media->film, true);
      } catch (const MirevaleError&) {
      }
      finished = true;
    }();
    if (wait >= 0) QTest::qWait(wait);
    awaitTask(session.playback->dispose());
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 5000));
    // Reset only after the coroutine has finished. The Session destructor then finds no playback
    // and skips dispose.
    session.playback.reset();
    QTest::qWait(20);
  }
}

namespace {

// The threads of this process by id, without the worker pool's (which outlive any one task).
QMap<QString, QString> engineCandidateThreads() {
  // Linux only: each directory in /proc/self/task is a thread id, and its comm file holds the
  // thread's name. Names containing "pooled" are left out.
  QMap<QString, QString> threads;
  for (const QString& id : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(id));
    if (!comm.open(QIODevice::ReadOnly)) continue;
    const QString name = QString::fromUtf8(comm.readAll()).trimmed();
    if (!name.contains(QStringLiteral("pooled"))) threads.insert(id, name);
  }
  return threads;
}

}  // namespace

// A playback deleted while it plays, without dispose, still shuts the engine down: every thread
// the engine started ends.
TEST_F(NativePlayback, DeletingWithoutDisposeReleasesTheEngine) {
  // A snapshot taken before the Session, so ids that are new while playing are counted as the
  // engine's.
  const QMap<QString, QString> before = engineCandidateThreads();
  Session session;
  session.open(media->film, true);
  awaitTask(session.playback->play());
  QStringList engine;
  const QMap<QString, QString> playing = engineCandidateThreads();
  for (auto it = playing.begin(); it != playing.end(); ++it)
    if (!before.contains(it.key())) engine << it.key();
  ASSERT_FALSE(engine.isEmpty()) << "the engine runs threads of its own";
  // Deleting without dispose: the destructor alone must end the engine threads.
  session.playback.reset();
  // Names of engine threads still present, used both for the wait and for the failure message.
  const auto alive = [&] {
    QStringList left;
    const QMap<QString, QString> now = engineCandidateThreads();
    for (const QString& id : engine)
      if (now.contains(id)) left << now.value(id);
    return left;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return alive().isEmpty(); }, 10000)) << alive().join(", ").toStdString();
}

TEST_F(NativePlayback, TheFactoryUsesTheRegisteredPlugins) {
  // create gives null with no services registered, and still null with only the libraries.
  EXPECT_EQ(NativeLocalMediaPlayback::create(), nullptr);
  MpvVideoLibraries libraries;
  MpvVideoOutput output;
  overridePlatformService<VideoLibraries>(plugin_names::videoLibraries, &libraries);
  EXPECT_EQ(NativeLocalMediaPlayback::create(), nullptr);  // no output yet
  overridePlatformService<VideoOutput>(plugin_names::videoOutput, &output);
  auto playback = NativeLocalMediaPlayback::create();
  ASSERT_NE(playback, nullptr);
  awaitTask(playback->open(media->tone, false));
  awaitTask(playback->dispose());
  // Unregistering keeps later tests from seeing these locals, which die at the end of the test.
  overridePlatformService<VideoLibraries>(plugin_names::videoLibraries, nullptr);
  overridePlatformService<VideoOutput>(plugin_names::videoOutput, nullptr);
}

// ---- the view

namespace {

// x and y are fractions of the image. For example, 1/14 across 320 pixels gives int(22.8) = 22.
QRgb pixelAt(const QImage& image, double x, double y) {
  return image.pixel(int(x * (image.width() - 1)), int(y * (image.height() - 1)));
}

// The tolerance applies to each channel on its own. A tolerance of 0 demands an exact match.
bool close(QRgb pixel, QRgb expected, int tolerance = 40) {
  return std::abs(qRed(pixel) - qRed(expected)) <= tolerance &&
         std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance &&
         std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

QString rgbText(QRgb p) { return QStringLiteral("(%1,%2,%3)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p)); }

}  // namespace

// Every path draws the same picture, upright: the software renderer, OpenGL read back into the
// widget, and OpenGL composed on the GPU.
TEST_F(NativePlayback, TheViewDrawsTheVideoContainedOnBlackOnEveryPath) {
  using Path = VideoViewBox::Path;
  // Each renderer setting paired with the path it should end up on.
  for (auto [renderer, expected] : {std::pair{"sw", Path::software}, {"gl", Path::readback}, {"gpu", Path::gpu}}) {
    SCOPED_TRACE(renderer);
    // The GPU path needs a window system (the run on xcb); the software one is the offscreen
    // platform's.
    if ((expected == Path::gpu) != VideoViewBox::composesOnGpu() && expected != Path::readback) continue;
    qputenv("MIREVALE_VIDEO_RENDERER", renderer);
    // The guard unsets the variable at the end of every iteration, including on continue and on a
    // failed ASSERT.
    const auto unset = qScopeGuard([] { qunsetenv("MIREVALE_VIDEO_RENDERER"); });
    Session session;
    QWidget window;
    // A square box: the 16:9 picture fills the width, black bands above and below.
    QWidget* view = session.placeView(window, QSize(320, 320));
    session.open(media->film, true);
    session.seekAndSettle(1000ms);
    auto* box = dynamic_cast<VideoViewBox*>(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->framesDrawn() > 0; }, 5000));
    // Without an OpenGL context the box falls back to software, and the gl and gpu iterations stop
    // here.
    if (expected != Path::software && box->usesSoftwareRenderer()) {
      std::printf("no OpenGL context here: the OpenGL picture is not checked\n");
      continue;
    }
    ASSERT_EQ(box->path(), expected);
    // Only the paths through the CPU copy frame pixels.
    if (expected == Path::gpu)
      EXPECT_EQ(box->bytesCopied(), 0);
    else
      EXPECT_GE(box->bytesCopied(), qint64(320) * 320 * 4);

    // The seven bars of the top part, left to right, at 75 %.
    const QRgb bars[] = {qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
                         qRgb(191, 0, 191),   qRgb(191, 0, 0),   qRgb(0, 0, 191)};
    // The picture is 320x180 in the middle: y from 70 to 250; the bars' band is its top 2/3.
    const double barY = (70 + 180 * 0.3) / 320.0;
    QImage frame;
    // Grabs are repeated until the first bar shows, since the view may still show black or an
    // older frame.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          frame = view->grab().toImage();
          return close(pixelAt(frame, 1 / 14.0, barY), bars[0]);
        },
        5000))
        << rgbText(pixelAt(frame, 1 / 14.0, barY)).toStdString();
    // Bar i is sampled at its centre, (2i+1)/14 of the width. For example, i = 3 gives 0.5.
    for (int i = 0; i < 7; ++i)
      EXPECT_TRUE(close(pixelAt(frame, (2 * i + 1) / 14.0, barY), bars[i]))
          << i << " " << rgbText(pixelAt(frame, (2 * i + 1) / 14.0, barY)).toStdString();
    // Rows 6 and 312 fall inside the black bands (0–70 and 250–320), checked with a tight
    // tolerance of 8.
    for (double y : {0.02, 0.98})
      EXPECT_TRUE(close(pixelAt(frame, 0.5, y), qRgb(0, 0, 0), 8)) << y;
  }
}

TEST_F(NativePlayback, TheViewPausesWhenTheApplicationGoesToTheBackgroundAndStaysPaused) {
  Session session;
  QWidget window;
  QWidget* view = session.placeView(window, QSize(160, 90));
  session.open(media->film, true);
  awaitTask(session.playback->play());
  ASSERT_TRUE(QTest::qWaitFor([&] { return session.positions.back() >= 200ms; }, 5000));
  // Emitting the signal directly stands in for the platform's state change.
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  QTest::qWait(300);
  const milliseconds paused = session.positions.back();
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  QTest::qWait(400);
  // Becoming active again must not resume play, so the position stays where the pause left it.
  EXPECT_EQ(session.positions.back(), paused);
  session.playback.reset();  // the view outlives its player
  // A repaint after the player is gone, with only the view left.
  view->repaint();
}

TEST_F(NativePlayback, AnAudioItemGetsAPlainBlackBox) {
  Session session;
  QWidget window;
  QWidget* view = session.placeView(window, QSize(64, 36));
  session.open(media->tone, false);
  // An audio item does not select the software renderer, and its centre pixel must be exactly
  // black.
  EXPECT_FALSE(dynamic_cast<VideoViewBox*>(view)->usesSoftwareRenderer());
  const QImage frame = view->grab().toImage();
  EXPECT_TRUE(close(frame.pixel(32, 18), qRgb(0, 0, 0), 0));
}
