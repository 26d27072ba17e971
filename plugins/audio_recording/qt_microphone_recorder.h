#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>

#include "plugins/audio_recorder.h"

class QAudioSource;
class QIODevice;

// Records the default microphone with Qt Multimedia's QAudioSource, 16-bit PCM, into a WAV file
// of our own writing.
class QtMicrophoneRecorder : public QObject, public AudioRecorderSession {
  Q_OBJECT
 public:
  explicit QtMicrophoneRecorder(QObject* parent = nullptr);
  ~QtMicrophoneRecorder() override;

  QCoro::Task<bool> hasPermission() override;
  QCoro::Task<AudioRecorderResult> start(AudioRecordingSettings settings) override;
  QCoro::Task<AudioRecorderResult> stop() override;
  QCoro::Task<> cancel() override;
  bool isRecording() const override { return _source != nullptr; }

  // Bytes of samples written so far in the running recording.
  std::uint32_t recordedBytes() const { return _dataBytes; }

 signals:
  void stopFinished();

 private:
  void drain();
  // Ends the source and forgets the recording; gives its descriptor (or -1).
  int detach();

  QAudioSource* _source = nullptr;
  QIODevice* _input = nullptr;
  int _fd = -1;
  QString _path;
  std::uint32_t _dataBytes = 0;
  qint64 _bytesPerSecond = 32000;
  int _channels = 1;
  QElapsedTimer _clock;  // since the source started
  bool _failed = false;
  bool _finishing = false;
  std::optional<AudioRecorderResult> _finished;  // the result of the last stop
};

class QtAudioRecorder : public AudioRecorder {
 public:
  std::unique_ptr<AudioRecorderSession> createRecorder(QString* error) override;
};
