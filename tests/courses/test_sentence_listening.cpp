// The listening panel against the real player (libmpv, null audio output) playing media made by
// ffmpeg and served by the fake service, the flite voice and the microphone recorder on the
// test script's PulseAudio null sink and source.
#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QComboBox>
#include <QLabel>
#include <QMediaDevices>
#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/platform_services.h"
#include "courses/screens/sentence_listening.h"
#include "courses/scripted_speech.h"
#include "mpv_video_libraries.h"
#include "mpv_video_output.h"
#include "plugins/plugin_names.h"
#include "qt_device_speech.h"
#include "qt_microphone_recorder.h"
#include "study/local_media_playback_factory.h"
#include "study/native_local_media_playback.h"
#include "support/await_task.h"
#include "support/fake_local_media_playback.h"
#include "support/fake_service.h"
#include "support/test_media.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/theme_plumbing.h"

using namespace std::chrono_literals;

namespace {

// Looks the widget up before clicking, so a wrong object name fails as a null pointer here instead
// of crashing inside QTest. The ASSERT only returns from this helper, and the calling test goes
// on.
void click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton);
}

// The exact text the panel shows, both as error() and in the "listening-error" label, when the
// course's own audio cannot play. Tests compare it character for character.
const QString kOriginalFailed =
    QStringLiteral("原音暂时无法播放，请检查网络与时间轴，或主动改用设备朗读。");

// Media built once for the whole suite: a temporary directory holding the generated tone, the
// tone's bytes as the fake service serves them, and the length ffprobe measures. Deleting it
// removes the directory.
struct Media {
  QTemporaryDir dir;
  QByteArray tone;  // 3 s MP3
  double toneSeconds = 0;
};
// Set in SetUpTestSuite and cleared in TearDownTestSuite. The service's route handler reads it at
// request time, so requests only work while a suite is running.
Media* media = nullptr;

// Each test gets a fresh fake service, per-test temp directory, mpv libraries and output, and
// recorder. The panel is rebuilt by make(), and positions, duration and the two callback counters
// collect what the panel and its players report.
class SentenceListeningTest : public ::testing::Test {
 protected:
  // The player's audio output is set to null through the environment before any player exists, so
  // clip tests need no sound device. The tone is generated and read into memory, and its real
  // length is measured from the file rather than assumed to be 3.0 s.
  static void SetUpTestSuite() {
    qputenv("MIREVALE_MPV_AO", "null");
    media = new Media;
    const QString tone = media->dir.filePath("tone.mp3");
    makeToneAudio(tone, 3.0);
    QFile file(tone);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    media->tone = file.readAll();
    media->toneSeconds = mediaDuration(tone);
  }
  static void TearDownTestSuite() {
    delete media;
    media = nullptr;
  }

  // TMPDIR points at this test's directory so recordings land where recordings() and the path
  // checks look. Every player the panel asks for is a real libmpv player, and every text-to-speech
  // or recording request reaches this fixture's objects.
  SentenceListeningTest() {
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    // Every GET of the tone gets the whole file with status 200 and an MP3 content type, whatever
    // range or header was asked for.
    service.on("GET", "/media/tone.mp3", [](const FakeRequest&) {
      return FakeAnswer(200, media->tone).withHeader("Content-Type", "audio/mpeg");
    });
    // Called once per playback the panel opens. When libmpv cannot create a player, the error text
    // is dropped and nullptr goes back to the panel. All players share the one output member.
    setLocalMediaPlaybackFactory([this]() -> std::unique_ptr<LocalMediaPlayback> {
      QString error;
      auto player = libraries.createPlayer(&error);
      if (!player) return nullptr;
      auto playback = std::make_unique<NativeLocalMediaPlayback>(std::move(player), &output);
      // Positions from every player the test creates, clip or replay, pile into one vector, and
      // duration keeps only the last length reported.
      QObject::connect(playback.get(), &LocalMediaPlayback::positionChanged,
                       [this](std::chrono::milliseconds p) { positions.push_back(p.count()); });
      QObject::connect(playback.get(), &LocalMediaPlayback::durationChanged,
                       [this](std::chrono::milliseconds d) { duration = d.count(); });
      return playback;
    });
    overridePlatformService<TextToSpeech>(plugin_names::textToSpeech, &speech);
    overridePlatformService<AudioRecorder>(plugin_names::audioRecorder, &recorder);
  }
  // The panel goes first, so its player and recorder are released while the services are still
  // overridden. Then the test waits up to 3 s for any recording file to be removed.
  ~SentenceListeningTest() override {
    panel.reset();
    // The panel releases its player and recorder after it is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return recordings().isEmpty(); }, 3000))
        << "recordings left behind once the panel was gone";
    // Lets queued events and deferred deletions from the released panel run before the overrides
    // are cleared.
    QTest::qWait(200);
    // Puts back the default services, factory and temp directory, so the next test starts from a
    // clean state.
    overridePlatformService<TextToSpeech>(plugin_names::textToSpeech, nullptr);
    overridePlatformService<AudioRecorder>(plugin_names::audioRecorder, nullptr);
    setLocalMediaPlaybackFactory(nullptr);
    qunsetenv("TMPDIR");
  }

  QString url() const { return service.baseUrl() + "/media/tone.mp3"; }
  // The new panel is built before the old one in panel is destroyed, so a reference returned by an
  // earlier make() dangles after this call. The first callback counts passes heard to the end; the
  // second is awaited before each playback starts.
  SentenceListening& make(QString text, std::optional<QString> mediaUrl = {},
                          std::optional<double> start = {}, std::optional<double> end = {}) {
    panel = std::make_unique<SentenceListening>(
        std::move(text), std::move(mediaUrl), start, end, [this] { ++heard; },
        [this]() -> QCoro::Task<> {
          ++beforePlay;
          co_return;
        });
    panel->resize(640, 300);
    panel->show();
    // Window activation settles first: a late "inactive" report would stop what a test starts.
    (void)QTest::qWaitForWindowActive(panel.get(), 2000);
    QTest::qWait(50);
    return *panel;
  }
  // Finds a button by object name; returns nullptr when the panel has none by that name.
  QPushButton* button(const char* name) const { return panel->findChild<QPushButton*>(name); }
  // The panel is idle when it is neither playing, speaking, recording nor stopping, as far as
  // active() reports.
  bool idle() const { return !panel->active(); }
  // Counts recording files in this test's directory by name pattern. This works only because
  // TMPDIR was pointed there in the constructor.
  QStringList recordings() const {
    return QDir(temp.path()).entryList({"tovrin-recording-*.wav"}, QDir::Files);
  }
  // Tests that speak or record skip themselves when the system has no default input or no default
  // output device.
  static bool haveAudio() {
    return !QMediaDevices::defaultAudioInput().isNull() &&
           !QMediaDevices::defaultAudioOutput().isNull();
  }

  // Declared first, so it is constructed before the constructor body uses its path and destroyed
  // after the recorder and panel.
  QTemporaryDir temp;
  FakeService service;
  MpvVideoLibraries libraries;
  MpvVideoOutput output;
  // One for the process, as the plug-in keeps it: Qt's flite engine must not be destroyed while
  // its thread still speaks.
  QtDeviceSpeech& speech = *[] {
    // Created on the first fixture only and never deleted, so every later fixture binds to the
    // same engine.
    static auto* shared = new QtDeviceSpeech;
    return shared;
  }();
  QtAudioRecorder recorder;
  std::unique_ptr<SentenceListening> panel;
  std::vector<qint64> positions;
  qint64 duration = 0;
  int heard = 0;
  int beforePlay = 0;
};

// With a clip from 1.0 s to 2.0 s, some position between 950 and 1300 ms proves the seek to the
// start. A highest position from 1970 up to 2400 ms proves playback stopped near 2000 ms rather
// than running to the 3 s end.
TEST_F(SentenceListeningTest, PlaysTheClipFromItsStartToItsEnd) {
  SentenceListening& p = make("It is a tone.", url(), 1.0, 2.0);
  EXPECT_EQ(p.findChild<QLabel*>("listening-title")->text(), "听读与跟读 · 课程原音");
  EXPECT_EQ(button("listening-play")->text(), "播放本句原音");
  EXPECT_TRUE(button("listening-source")->isVisible());
  click(button("listening-play"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return heard == 1 && idle(); }, 20000)) << p.error().toStdString();
  EXPECT_TRUE(p.error().isEmpty());
  EXPECT_EQ(beforePlay, 1);
  ASSERT_FALSE(positions.empty());
  qint64 highest = 0;
  bool sawStart = false;
  for (qint64 at : positions) {
    highest = std::max(highest, at);
    if (at >= 950 && at < 1300) sawStart = true;
  }
  EXPECT_TRUE(sawStart) << "the clip starts at its start time";
  EXPECT_GE(highest, 1970);
  EXPECT_LT(highest, 2400) << "the clip stops at its end";
  // At least one request proves the media came over HTTP from the fake service.
  EXPECT_GT(service.requestsTo("GET", "/media/tone.mp3").size(), 0);
}

// Each bad clip must end with the fixed message, never count as heard, and leave the panel idle.
// Each case's make() replaces the previous panel.
TEST_F(SentenceListeningTest, ClipTimesOutsideTheMediaFail) {
  struct Case {
    const char* name;
    double start, end;
  };
  const Case cases[] = {
      {"empty", 0, 0},
      {"negative start", -0.5, 1},
      {"end not finite", 0, std::nan("")},
      {"far past the end", 2.5, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heard = 0;
    SentenceListening& p = make("tone", url(), c.start, c.end);
    click(button("listening-play"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && !p.error().isEmpty(); }, 20000));
    EXPECT_EQ(p.error(), kOriginalFailed);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(p.findChild<QLabel*>("listening-error")->text(), kOriginalFailed);
  }

  // Up to 100 ms past the duration the player reports, the clip plays and the media's end is
  // its end; one more millisecond fails.
  ASSERT_GT(duration, 0);
  // The duration was reported by players opened in the cases above. If it was 3000 ms, known is
  // 3.0: an end of 3.0995 s (99.5 ms past) still plays, and 3.1015 s (101.5 ms past) fails.
  const double known = double(duration) / 1000;
  heard = 0;
  SentenceListening& within = make("tone", url(), known - 0.5, known + 0.0995);
  click(button("listening-play"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 20000));
  EXPECT_TRUE(within.error().isEmpty()) << within.error().toStdString();
  EXPECT_EQ(heard, 1);
  SentenceListening& beyond = make("tone", url(), known - 0.5, known + 0.1015);
  click(button("listening-play"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && !beyond.error().isEmpty(); }, 20000));
  EXPECT_EQ(heard, 1);
}

// The loop is switched on before play, and each 0.6 s pass from 0.2 to 0.8 s raises heard. The
// before-play callback still runs only once.
TEST_F(SentenceListeningTest, ALoopRepeatsUntilItIsSwitchedOff) {
  SentenceListening& p = make("tone", url(), 0.2, 0.8);
  click(button("listening-loop"));
  click(button("listening-play"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return heard >= 2; }, 30000)) << p.error().toStdString();
  EXPECT_TRUE(p.playing());
  click(button("listening-loop"));  // off during a pass: that pass is the last
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 20000));
  const int total = heard;
  // Waits twice the pass length after going idle to prove no further pass was started.
  QTest::qWait(1200);
  EXPECT_EQ(heard, total);
  EXPECT_TRUE(p.error().isEmpty());
  EXPECT_EQ(beforePlay, 1) << "one playback, many passes";
}

// The clip half waits for more than three position reports and a position past 100 ms, so playback
// is truly under way before stop. A stopped playback must not count as heard and must not set an
// error.
TEST_F(SentenceListeningTest, StopEndsAClipAndTheDeviceVoice) {
  if (!haveAudio()) GTEST_SKIP() << "no sound server (run under scripts/with-audio.sh)";
  SentenceListening& clip = make("tone", url(), 0.0, 2.8);
  click(button("listening-play"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return positions.size() > 3 && !positions.empty() && positions.back() > 100; }, 20000));
  EXPECT_EQ(button("listening-stop")->text(), "停止播放");
  awaitTask(clip.stop());
  EXPECT_TRUE(idle());
  // Gives any late completion from the stopped player time to arrive, so heard == 0 really means
  // no pass was counted.
  QTest::qWait(300);
  EXPECT_EQ(heard, 0);
  EXPECT_TRUE(clip.error().isEmpty());

  // About half a minute of speech.
  QString longText;
  // Twelve copies of the sentence keep the voice speaking long enough that stop lands mid-speech.
  for (int i = 0; i < 12; ++i) longText += QStringLiteral("This is one more sentence that the device reads aloud. ");
  SentenceListening& voice = make(longText);
  click(button("listening-play"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return speech.isSpeaking(); }, 20000));
  awaitTask(voice.stop());
  EXPECT_TRUE(idle());
  // engineBusy rather than isSpeaking confirms the engine's own thread has gone quiet.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !speech.engineBusy(); }, 8000)) << "the voice went quiet";
  EXPECT_EQ(heard, 0);
  EXPECT_TRUE(voice.error().isEmpty());
}

// With only text and no media URL, the source switch is hidden, and the play label and title name
// the device voice instead of the original audio.
TEST_F(SentenceListeningTest, TheDeviceVoiceSpeaksAnEnglishSentence) {
  if (!haveAudio()) GTEST_SKIP() << "no sound server (run under scripts/with-audio.sh)";
  SentenceListening& p = make("Good morning.");
  EXPECT_FALSE(button("listening-source")->isVisible()) << "only text: always the device voice";
  EXPECT_EQ(button("listening-play")->text(), "朗读本句");
  EXPECT_EQ(p.findChild<QLabel*>("listening-title")->text(), "听读与跟读 · 设备朗读");
  click(button("listening-play"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 30000));
  EXPECT_TRUE(p.error().isEmpty()) << p.error().toStdString();
  EXPECT_EQ(heard, 1);
}

// Reads the WAV's duration with ffprobe.
double wavSeconds(const QString& path) { return mediaDuration(path); }

// A 3 s limit makes the recorder stop on its own. The saved file must sit in this test's
// directory, carry permissions 0600 once the type bits are masked off, and last 3.0 ± 0.4 s by
// ffprobe.
TEST_F(SentenceListeningTest, ARecordingStopsAtItsLimitAndIsAReadableWavOnlyTheUserCanRead) {
  if (!haveAudio()) GTEST_SKIP() << "no sound server (run under scripts/with-audio.sh)";
  SentenceListening& p = make("Good morning.");
  SentenceListeningTimings timings;
  timings.recordLimitSeconds = 3;
  p.setTimings(timings);
  click(button("listening-record"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.recording(); }, 10000)) << p.error().toStdString();
  EXPECT_EQ(button("listening-stop")->text(), "结束录音");
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.recordingPath().has_value() && idle(); }, 20000));
  EXPECT_TRUE(p.error().isEmpty()) << p.error().toStdString();
  EXPECT_EQ(p.recordedSeconds(), 3);
  const QString path = *p.recordingPath();
  EXPECT_TRUE(path.startsWith(temp.path() + "/tovrin-recording-")) << path.toStdString();
  // Zero-initialised so the permission check reads nothing stale if stat fails.
  struct stat info {};
  ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NEAR(wavSeconds(path), 3.0, 0.4);
  EXPECT_TRUE(button("listening-replay")->isVisible());

  // A replay plays to its end without counting as heard.
  click(button("listening-replay"));
  // Waits for playing first, so the later idle is the end of the replay and not the state before
  // it started.
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.playing(); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 20000));
  EXPECT_TRUE(p.error().isEmpty()) << p.error().toStdString();
  EXPECT_EQ(heard, 0);

  // Deleting removes the file, clears recordingPath and hides the replay button.
  click(button("listening-delete"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(path); }, 5000));
  EXPECT_FALSE(p.recordingPath().has_value());
  EXPECT_FALSE(button("listening-replay")->isVisible());
}

// The first stop begins the save. A second stop while it runs returns a task that completes only
// after that save, and a record click in between changes nothing.
TEST_F(SentenceListeningTest, TwoQuickStopsSaveOneRecordingAndANewOneReplacesIt) {
  if (!haveAudio()) GTEST_SKIP() << "no sound server (run under scripts/with-audio.sh)";
  SentenceListening& p = make("Good morning.");
  click(button("listening-record"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.recording(); }, 10000)) << p.error().toStdString();
  QTest::qWait(600);
  OwnedTask<> first = p.stop();
  EXPECT_TRUE(p.stopping());
  OwnedTask<> second = p.stop();
  EXPECT_TRUE(p.stopping()) << "the second stop leaves the save to the first";
  click(button("listening-record"));  // refused while saving
  // The second task is awaited first; once it finishes, stopping is already false, so it really
  // did wait for the save.
  awaitTask(std::move(second));
  EXPECT_FALSE(p.stopping()) << "the second stop ended after the save";
  awaitTask(std::move(first));
  ASSERT_TRUE(p.recordingPath().has_value());
  EXPECT_TRUE(p.error().isEmpty()) << p.error().toStdString();
  EXPECT_EQ(recordings().size(), 1);
  const QString old = *p.recordingPath();
  // The 600 ms recorded before the stop must give a file longer than 0.2 s.
  EXPECT_GT(wavSeconds(old), 0.2);

  // Starting again deletes the old file by the time recording begins, so only one file ever exists
  // at once.
  click(button("listening-record"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.recording(); }, 10000));
  EXPECT_FALSE(QFile::exists(old)) << "a new recording deletes the previous one first";
  awaitTask(p.stop());
  EXPECT_EQ(recordings().size(), 1);
}

// On a page of the navigator, with the theme, by keyboard: "录制跟读" hands the focus to
// "结束录音", and "结束录音", once the recording is saved, back to "录制跟读" (not to the page).
TEST_F(SentenceListeningTest, RecordingByKeyboardPassesTheFocusBetweenRecordAndItsStop) {
  // The panel is placed in a themed navigator page, and the focus is checked on the application's
  // focus widget after each Space key.
  if (!haveAudio()) GTEST_SKIP() << "no sound server (run under scripts/with-audio.sh)";
  SentenceListening& p = make("Good morning.");
  Navigator navigator;
  applyTheme(&navigator, TovrinTheme::classic());
  navigator.setRootPage(new QWidget);
  auto* page = new QWidget;
  (new QVBoxLayout(page))->addWidget(panel.get());
  (void)navigator.push(page);
  navigator.resize(700, 420);
  navigator.show();
  // The navigator is made the active window so key clicks reach the focused button.
  QApplication::setActiveWindow(&navigator);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
  QPushButton* record = button("listening-record");
  record->setFocus(Qt::TabFocusReason);
  QTest::keyClick(record, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.recording(); }, 10000)) << p.error().toStdString();
  QPushButton* stop = button("listening-stop");
  ASSERT_EQ(stop->text(), QStringLiteral("结束录音"));
  EXPECT_EQ(QApplication::focusWidget(), stop);
  // Lets the recording run 400 ms before the stop key is pressed.
  QTest::qWait(400);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.recordingPath().has_value() && idle(); }, 10000));
  EXPECT_EQ(QApplication::focusWidget(), record);
  // Without this, the navigator on the stack would delete the panel as its child at the end of the
  // test, and the fixture's unique_ptr would delete it again.
  panel->setParent(nullptr);  // the fixture's to release
}

// Exactly one file exists while recording. Destroying the panel mid-recording must remove it
// within 5 s instead of saving it.
TEST_F(SentenceListeningTest, ClosingThePanelWhileRecordingLeavesNoFile) {
  if (!haveAudio()) GTEST_SKIP() << "no sound server (run under scripts/with-audio.sh)";
  SentenceListening& p = make("Good morning.");
  click(button("listening-record"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.recording(); }, 10000)) << p.error().toStdString();
  QTest::qWait(400);
  ASSERT_EQ(recordings().size(), 1);
  panel.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return recordings().isEmpty(); }, 5000));
}

TEST_F(SentenceListeningTest, LeavingTheForegroundStopsARecordingAndKeepsIt) {
  if (!haveAudio()) GTEST_SKIP() << "no sound server (run under scripts/with-audio.sh)";
  SentenceListening& p = make("Good morning.");
  click(button("listening-record"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.recording(); }, 10000)) << p.error().toStdString();
  QTest::qWait(400);
  // The signal is emitted directly to act as if the app went to the background. The panel must
  // then stop, save the file and keep it.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && p.recordingPath().has_value(); }, 10000));
  EXPECT_TRUE(QFile::exists(*p.recordingPath()));
}

// The player reports a length only when it changes. After the learner's recording was replayed,
// a clip waits for its own file's length however late it comes; a clip that fits the length last
// reported (a file as long as the recording gives no report) starts at once, and a late report
// that puts it outside its file still ends it.
TEST_F(SentenceListeningTest, AClipAfterAReplayWaitsForItsOwnLengthOnlyWhenItMust) {
  // Players here are fakes, and fake always points at the most recently created one. The QPointer
  // turns null if that player is destroyed.
  if (!haveAudio()) GTEST_SKIP() << "no sound server (run under scripts/with-audio.sh)";
  QPointer<FakeLocalMediaPlayback> fake;
  setLocalMediaPlaybackFactory([&fake]() -> std::unique_ptr<LocalMediaPlayback> {
    auto player = std::make_unique<FakeLocalMediaPlayback>();
    player->durationOnOpen = 700;  // the recording's length, as the replay opens it
    fake = player.get();
    return player;
  });
  struct Case {
    const char* name;
    double start, end;
    std::optional<qint64> lateLength;  // reported this long after the clip's file opened
    int lateMs;
    bool heard;
  };
  // Case one: 1.0–2.0 s does not fit the recording's 700 ms, so the clip waits for the 3000 ms
  // report at 1500 ms. Case two: 0.1–0.6 s fits 700 ms and starts without a report. Case three: it
  // fits 700 ms and starts, but a 300 ms report at 300 ms puts its 600 ms end outside the file, so
  // it fails.
  const Case cases[] = {
      {"a longer file whose length comes late", 1.0, 2.0, 3000, 1500, true},
      {"a file as long as the recording", 0.1, 0.6, std::nullopt, 0, true},
      {"a shorter file whose length comes late", 0.1, 0.6, 300, 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heard = 0;
    SentenceListening& p = make("tone", url(), c.start, c.end);
    // Each case first records, stops and replays, so the player's last reported length is the fake
    // recording's 700 ms.
    click(button("listening-record"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.recording(); }, 10000)) << p.error().toStdString();
    QTest::qWait(600);
    awaitTask(p.stop());
    ASSERT_TRUE(p.recordingPath().has_value());
    click(button("listening-replay"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(fake); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake->commands.contains("play"); }, 5000));
    // Completing the replay by hand ends it, and the panel must return to idle without an error.
    fake->reportCompleted(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 5000));
    ASSERT_TRUE(p.error().isEmpty()) << p.error().toStdString();

    // From here the player reports no length on open, so the clip learns its file's length only
    // from the scheduled report, if any.
    fake->durationOnOpen.reset();
    fake->take();
    QElapsedTimer clock;
    clock.start();
    click(button("listening-play"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake->commands.contains("open " + url() + " audio"); }, 5000));
    if (c.lateLength)
      QTimer::singleShot(c.lateMs, fake, [fake, length = *c.lateLength] { fake->reportDuration(length); });
    if (!c.heard) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && !p.error().isEmpty(); }, 5000));
      EXPECT_EQ(p.error(), kOriginalFailed);
      EXPECT_EQ(heard, 0);
      continue;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake->commands.contains("play") || idle(); }, 5000));
    ASSERT_FALSE(idle()) << p.error().toStdString();
    const qint64 started = clock.elapsed();
    // Started may be 100 ms early on timer jitter, e.g. at least 1400 ms for a 1500 ms report.
    if (c.lateLength)
      EXPECT_GE(started, c.lateMs - 100) << "the clip waited for its file's length";
    else
      EXPECT_LT(started, 800) << "no wait for a report that does not come";
    // A position at the clip's end, e.g. 2000 ms for case one, ends the pass and counts it as
    // heard.
    fake->reportPosition(qint64(c.end * 1000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 5000));
    EXPECT_TRUE(p.error().isEmpty()) << p.error().toStdString();
    EXPECT_EQ(heard, 1);
  }
}

}  // namespace

namespace {

// A German voice and a non-map entry offer no English voice, so play fails with the
// install-a-voice message. A second play does not ask for voices again.
TEST_F(SentenceListeningTest, DeviceVoicesAreTheEnglishOnesAndTheRateIsHalved) {
  ScriptedSpeech scripted;
  overridePlatformService<TextToSpeech>(plugin_names::textToSpeech, &scripted);
  scripted.offered = {QVariantMap{{"name", "kal"}, {"locale", "de-DE"}}, QString("not a map")};
  SentenceListening& none = make("Hello.");
  click(button("listening-play"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 5000));
  EXPECT_EQ(none.error(), "设备没有可用的英语声音，请先安装英语语音包");
  click(button("listening-play"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 5000));
  EXPECT_EQ(scripted.voiceCalls, 1) << "the panel does not look for voices again";

  // The locale match accepts "EN-GB" as English, so both voices are kept and the selector shows.
  scripted.offered = {QVariantMap{{"name", "slt"}, {"locale", "en-US"}},
                      QVariantMap{{"name", "awb"}, {"locale", "EN-GB"}}};
  SentenceListening& two = make("Hello.");
  auto* rate = two.findChild<QComboBox*>("listening-rate");
  ASSERT_EQ(rate->count(), 5);
  EXPECT_EQ(rate->currentText(), "1.0 倍速");
  const double panelRates[] = {0.6, 0.8, 1.0, 1.2, 1.5};
  // Each engine rate is half the panel's: 0.6 becomes 0.3 and 1.5 becomes 0.75.
  const double engineRates[] = {0.3, 0.4, 0.5, 0.6, 0.75};
  for (int i = 0; i < 5; ++i) {
    rate->setCurrentIndex(i);
    EXPECT_EQ(rate->currentText(), QString::number(panelRates[i], 'f', 1) + " 倍速");
    click(button("listening-play"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 5000));
    ASSERT_EQ(scripted.rates.size(), i + 1);
    EXPECT_DOUBLE_EQ(scripted.rates[i], engineRates[i]);
  }
  // Each of the five scripted plays finished and counted as heard.
  EXPECT_EQ(heard, 5);
  auto* voices = two.findChild<QComboBox*>("listening-voice");
  EXPECT_TRUE(voices->isVisible()) << "two English voices offer a choice";
  EXPECT_EQ(voices->itemText(1), "awb (EN-GB)");
  // The panel stops its voice as it goes: before the scripted one does.
  panel.reset();
  // Lets the panel's stop reach the scripted voice before the shared device voice is put back.
  QTest::qWait(100);
  overridePlatformService<TextToSpeech>(plugin_names::textToSpeech, &speech);
}

}  // namespace
