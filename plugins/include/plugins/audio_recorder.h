#pragma once

// The audio recording plug-in's service: records the default microphone into a WAV file.
// Everything is called on the UI thread; results are values, never exceptions.

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

struct AudioRecordingSettings {
  QString path;  // the WAV file to write; created new, readable by the user only
  int sampleRate = 16000;
  int channels = 1;
  int bitRate = 128000;
  bool autoGain = false;
  bool echoCancel = false;
  bool noiseSuppress = false;
};

struct AudioRecorderResult {
  bool ok = false;
  std::optional<QString> path;  // stop: the finished file; none when nothing was recording
  QString error;                // a description of the failure when !ok

  static AudioRecorderResult success(std::optional<QString> path = std::nullopt) {
    return {true, std::move(path), {}};
  }
  static AudioRecorderResult failure(QString error) { return {false, std::nullopt, std::move(error)}; }
};

// One recorder, reused for one recording after another. Destroying it cancels a recording.
class AudioRecorderSession {
 public:
  virtual ~AudioRecorderSession() = default;

  // Whether the microphone may be used (asks the user where the platform has such a question).
  virtual QCoro::Task<bool> hasPermission() = 0;
  // Starts recording into settings.path. A failure leaves no file behind.
  virtual QCoro::Task<AudioRecorderResult> start(AudioRecordingSettings settings) = 0;
  // Ends the recording and completes once the file is whole: its WAV header gives the sizes of
  // what was recorded. A stop while another is finishing completes with that one's result.
  virtual QCoro::Task<AudioRecorderResult> stop() = 0;
  // Ends the recording and deletes its file.
  virtual QCoro::Task<> cancel() = 0;
  virtual bool isRecording() const = 0;
};

class AudioRecorder {
 public:
  static constexpr char interfaceId[] = "mirevale.AudioRecorder/1";
  virtual ~AudioRecorder() = default;
  // Null with `error` set when no recorder can be made.
  virtual std::unique_ptr<AudioRecorderSession> createRecorder(QString* error) = 0;
};
