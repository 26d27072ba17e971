// The WAV writer and the microphone recorder of the audio recording plug-in; the recorder runs
// on the test script's PulseAudio null source.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "qt_device_speech.h"
#include "qt_microphone_recorder.h"
#include "support/await_task.h"
#include "support/test_media.h"
#include "wav_file.h"

namespace {

// Reads the four bytes at the given offset as a little-endian unsigned 32-bit value. The top byte
// is widened to quint32 before the shift by 24, so a byte of 0x80 or more cannot push into the
// sign bit of an int. For example, the bytes 80 3E 00 00 give 0x3E80, which is 16000.
quint32 u32(const QByteArray& bytes, int at) {
  return quint8(bytes[at]) | quint8(bytes[at + 1]) << 8 | quint8(bytes[at + 2]) << 16 |
         quint32(quint8(bytes[at + 3])) << 24;
}

TEST(WavFile, TheHeaderDescribes16BitPcm) {
  // The third argument is the size of the sample data in bytes. The test expects the 44-byte
  // header that comes before the samples.
  const QByteArray h = wav_file::header(16000, 1, 32000);
  ASSERT_EQ(h.size(), 44);
  EXPECT_EQ(h.left(4), "RIFF");
  // The RIFF size counts everything after its own eight bytes: 44 − 8 = 36 header bytes, plus
  // 32000 data bytes.
  EXPECT_EQ(u32(h, 4), 36u + 32000u);
  EXPECT_EQ(h.mid(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(h, 16), 16u);
  // One 32-bit read covers two 16-bit fields: the format tag in the low half and the channel count
  // in the high half.
  EXPECT_EQ(u32(h, 20), 1u | (1u << 16));  // PCM, one channel
  EXPECT_EQ(u32(h, 24), 16000u);
  // 16000 samples per second × 1 channel × 2 bytes per sample gives 32000 bytes per second.
  EXPECT_EQ(u32(h, 28), 32000u);           // bytes per second
  EXPECT_EQ(u32(h, 32), 2u | (16u << 16));  // block align 2, 16 bits
  EXPECT_EQ(h.mid(36, 4), "data");
  EXPECT_EQ(u32(h, 40), 32000u);
}

TEST(WavFile, AFinishedFileIsPrivateAndCarriesItsSizes) {
  QTemporaryDir dir;
  const QString path = dir.filePath("r.wav");
  // With the umask at 0, the 0600 checked below can only come from the mode that create() itself
  // asks for.
  const mode_t before = ::umask(0);  // even an open umask gives no one else the voice
  QString error;
  const int fd = wav_file::create(path, 16000, 1, &error);
  ::umask(before);
  ASSERT_GE(fd, 0) << error.toStdString();
  struct stat info {};
  ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(QFileInfo(path).size(), 44) << "a header from the first moment";

  // 16000 samples at 2 bytes each make 32000 zero bytes.
  QByteArray samples(16000 * 2, '\0');  // one second of silence
  ASSERT_TRUE(wav_file::append(fd, samples));
  // finish() is given the total data byte count. The header must then hold 36 + 32000 as the RIFF
  // size and 32000 as the data size.
  ASSERT_TRUE(wav_file::finish(fd, quint32(samples.size())));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_EQ(bytes.size(), 44 + samples.size());
  EXPECT_EQ(u32(bytes, 4), quint32(36 + samples.size()));
  EXPECT_EQ(u32(bytes, 40), quint32(samples.size()));
  // The decoded duration is checked only where ffmpeg is present; the byte checks above run
  // everywhere.
  if (ffmpegAvailable()) EXPECT_NEAR(mediaDuration(path), 1.0, 0.01);

  // An existing file is never taken over.
  EXPECT_LT(wav_file::create(path, 16000, 1, &error), 0);
}

class Recorder : public ::testing::Test {
 protected:
  // The recorder tests need a default input device, which the PulseAudio null source provides.
  // Without one they are skipped rather than failed.
  void SetUp() override {
    if (QMediaDevices::defaultAudioInput().isNull())
      GTEST_SKIP() << "no sound server (run under scripts/with-audio.sh)";
  }
  // Each recording goes into the fixture's temporary directory, so nothing outlives the test.
  AudioRecordingSettings settingsFor(const QString& name) const {
    AudioRecordingSettings settings;
    settings.path = dir.filePath(name);
    return settings;
  }
  QTemporaryDir dir;
  // Members are destroyed in reverse order, so the recorder goes before the temporary directory is
  // removed.
  QtMicrophoneRecorder recorder;
};

TEST_F(Recorder, StopGivesAWholeFileAndASecondStopShareTheOutcome) {
  EXPECT_TRUE(awaitTask(recorder.hasPermission()));
  const AudioRecorderResult started = awaitTask(recorder.start(settingsFor("a.wav")));
  ASSERT_TRUE(started.ok) << started.error.toStdString();
  // After 1200 ms of recording, the decoded file is expected to last 1.2 s, within ±0.35 s.
  QTest::qWait(1200);
  // Both stops are started before either one is awaited. The second stop arrives while the first
  // is still saving, and it must report the same file.
  QCoro::Task<AudioRecorderResult> first = recorder.stop();
  QCoro::Task<AudioRecorderResult> second = recorder.stop();
  const AudioRecorderResult a = awaitTask(std::move(first));
  const AudioRecorderResult b = awaitTask(std::move(second));
  ASSERT_TRUE(a.ok) << a.error.toStdString();
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(a.path, b.path);
  EXPECT_EQ(a.path, dir.filePath("a.wav"));
  EXPECT_NEAR(mediaDuration(*a.path), 1.2, 0.35);
  // Nothing records any more: a third stop has nothing to save.
  EXPECT_FALSE(awaitTask(recorder.stop()).path.has_value());
}

TEST_F(Recorder, ACancelledOrFailedRecordingLeavesNoFile) {
  // start() is used here without asking hasPermission() first.
  ASSERT_TRUE(awaitTask(recorder.start(settingsFor("c.wav"))).ok);
  QTest::qWait(300);
  awaitTask(recorder.cancel());
  EXPECT_FALSE(QFile::exists(dir.filePath("c.wav")));

  // The parent folder does not exist, so start() must fail without creating a file or entering the
  // recording state.
  AudioRecordingSettings nowhere = settingsFor("missing/d.wav");
  const AudioRecorderResult refused = awaitTask(recorder.start(nowhere));
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(QFile::exists(nowhere.path));
  EXPECT_FALSE(recorder.isRecording());

  {
    // This recorder is destroyed while it is still recording, at the end of the block, with no
    // stop or cancel. The file must be gone afterwards.
    QtMicrophoneRecorder dropped;
    ASSERT_TRUE(awaitTask(dropped.start(settingsFor("e.wav"))).ok);
    QTest::qWait(200);
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("e.wav"))) << "a recorder destroyed mid-recording";
}

TEST(DeviceSpeech, RatesMapAroundTheEnginesNormalSpeed) {
  // The four expectations fit (r − 0.5) × 2 capped at 1.0: 0.75 gives 0.5, 0.3 gives −0.4, and 2.0
  // gives 3.0, which is capped to 1.0.
  EXPECT_DOUBLE_EQ(QtDeviceSpeech::engineRate(0.5), 0.0);
  EXPECT_DOUBLE_EQ(QtDeviceSpeech::engineRate(0.75), 0.5);
  EXPECT_DOUBLE_EQ(QtDeviceSpeech::engineRate(0.3), -0.4);
  EXPECT_DOUBLE_EQ(QtDeviceSpeech::engineRate(2.0), 1.0);
}

TEST(DeviceSpeech, OffersEnglishVoicesWithTheirLocales) {
  QtDeviceSpeech speech;
  const QVariantList voices = awaitTask(speech.voices());
  // An empty voice list means no engine, so the test is skipped instead of failed.
  if (voices.isEmpty()) GTEST_SKIP() << "no speech engine installed";
  bool english = false;
  for (const QVariant& voice : voices) {
    const QVariantMap map = voice.toMap();
    // Every voice must carry a non-empty name, whatever its locale.
    EXPECT_FALSE(map.value("name").toString().isEmpty());
    if (map.value("locale").toString().startsWith("en")) english = true;
  }
  EXPECT_TRUE(english) << "flite speaks English";
}

}  // namespace
