// The plug-ins with heavy libraries as the program registers them: libmpv comes with the first
// player, Qt Multimedia with the first recorder, Qt TextToSpeech with the first speech, and each
// works after that load.
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <dlfcn.h>

#include <string>

#include "mapped_libraries.h"
#include "plugins/audio_recorder.h"
#include "plugins/text_to_speech.h"
#include "plugins/video_libraries.h"
#include "tavolt/engine.h"

namespace {

const std::string kBin = MIREVALE_BIN_DIR;


// scripts/with-audio.sh gives the process a sound server with a null sink and source.
bool soundServer() { return qEnvironmentVariable("MIREVALE_IN_AUDIO_SESSION") == QLatin1String("1"); }

class PluginModules : public ::testing::Test {
 protected:
  void SetUp() override {
    project = tavolt_project_create((kBin + "/data/tavolt_assets").c_str(), (kBin + "/data/icudtl.dat").c_str(),
                                    (kBin + "/data/app.so").c_str());
    controller = tavolt_view_controller_create(320, 240, project);
    engine = tavolt_view_controller_get_engine(controller);
    ASSERT_NE(engine, nullptr);
  }
  void TearDown() override {
    if (controller) tavolt_view_controller_destroy(controller);
    if (project) tavolt_project_destroy(project);
  }

  // Registers the plug-in library `file` through its entry point and looks its service up.
  template <class Service>
  Service* registerPlugin(const std::string& file, const char* entry, const char* name) {
    void* plugin = dlopen((kBin + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(plugin, nullptr) << dlerror();
    if (!plugin) return nullptr;
    auto registerWith = reinterpret_cast<void (*)(TavoltPluginRegistrar*)>(dlsym(plugin, entry));
    EXPECT_NE(registerWith, nullptr) << entry;
    if (!registerWith) return nullptr;
    registerWith(tavolt_engine_get_registrar_for_plugin(engine, name));
    return static_cast<Service*>(tavolt_engine_lookup_service(engine, name, Service::interfaceId));
  }

  TavoltProject* project = nullptr;
  TavoltViewController* controller = nullptr;
  TavoltEngine* engine = nullptr;
};

TEST_F(PluginModules, LibmpvIsLoadedWithTheFirstPlayer) {
  qputenv("MIREVALE_MPV_AO", "null");
  ASSERT_FALSE(mapped("libmpv")) << "the test itself must not link libmpv";
  auto* libraries = registerPlugin<VideoLibraries>("libvideo_libraries_plugin.so",
                                                   "video_libraries_register_with_registrar", "video_libraries");
  ASSERT_NE(libraries, nullptr);
  // The application logic and the registered plug-in are in; the engine is not.
  EXPECT_TRUE(mapped("app.so"));
  EXPECT_FALSE(mapped("libmpv"));

  QString error;
  std::unique_ptr<VideoPlayer> player = libraries->createPlayer(&error);
  ASSERT_NE(player, nullptr) << error.toStdString();
  EXPECT_TRUE(mapped("libmpv"));
  EXPECT_TRUE(QCoro::waitFor(player->close()).ok);
  // A second player comes from the module already loaded.
  std::unique_ptr<VideoPlayer> second = libraries->createPlayer(&error);
  ASSERT_NE(second, nullptr) << error.toStdString();
  EXPECT_TRUE(QCoro::waitFor(second->close()).ok);
}

// One process, one order: Qt TextToSpeech brings Qt Multimedia along for its audio output, so the
// recorder goes first.
TEST_F(PluginModules, EachQtModuleComesWithItsFirstUseAndWorks) {
  for (const char* library : {"libQt6TextToSpeech", "libQt6Multimedia"})
    ASSERT_FALSE(mapped(library)) << "the test itself must not link " << library;
  auto* recorder = registerPlugin<AudioRecorder>("libaudio_recorder_plugin.so",
                                                 "audio_recorder_register_with_registrar", "audio_recorder");
  auto* speech = registerPlugin<TextToSpeech>("libtext_to_speech_plugin.so", "text_to_speech_register_with_registrar",
                                              "text_to_speech");
  ASSERT_NE(recorder, nullptr);
  ASSERT_NE(speech, nullptr);
  // A setting and a stop with nothing spoken yet load nothing; the setting reaches the engine later.
  speech->awaitSpeakCompletion(true);
  QCoro::waitFor(speech->stop());
  for (const char* library : {"audio_recording_qt", "libQt6Multimedia", "text_to_speech_qt", "libQt6TextToSpeech"})
    EXPECT_FALSE(mapped(library)) << library << " is mapped before its first use";

  QString error;
  std::unique_ptr<AudioRecorderSession> session = recorder->createRecorder(&error);
  ASSERT_NE(session, nullptr) << error.toStdString();
  EXPECT_TRUE(mapped("audio_recording_qt"));
  EXPECT_TRUE(mapped("libQt6Multimedia"));
  EXPECT_FALSE(mapped("libQt6TextToSpeech"));
  // A second recorder comes from the module already loaded.
  EXPECT_NE(recorder->createRecorder(&error), nullptr) << error.toStdString();

  const QVariantList voices = QCoro::waitFor(speech->voices());
  EXPECT_TRUE(mapped("text_to_speech_qt"));
  EXPECT_TRUE(mapped("libQt6TextToSpeech"));
  if (!voices.isEmpty()) {
    EXPECT_TRUE(speech->setLanguage(QStringLiteral("en-US")));
    EXPECT_FALSE(speech->setLanguage(QStringLiteral("xx-YY")));
  }

  if (!soundServer()) GTEST_SKIP() << "no sound server (run under scripts/with-audio.sh)";
  QTemporaryDir dir;
  AudioRecordingSettings settings;
  settings.path = dir.filePath(QStringLiteral("voice.wav"));
  const AudioRecorderResult started = QCoro::waitFor(session->start(settings));
  ASSERT_TRUE(started.ok) << started.error.toStdString();
  // Some samples past the 44-byte header, then a whole file.
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(settings.path).size() > 44 + 3200; }, 20000));
  const AudioRecorderResult stopped = QCoro::waitFor(session->stop());
  ASSERT_TRUE(stopped.ok) << stopped.error.toStdString();
  ASSERT_TRUE(stopped.path.has_value());
  QFile file(*stopped.path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(4), "RIFF");

  if (voices.isEmpty()) GTEST_SKIP() << "no speech engine installed";
  // Awaited as asked before the load: 1 once the utterance has been spoken to its end.
  EXPECT_EQ(QCoro::waitFor(speech->speak(QStringLiteral("Hi."))), 1);
}

}  // namespace
