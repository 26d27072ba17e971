#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/async.h"
#include "courses/screens/device_sentence_voice.h"
#include "ui/lifetime.h"

class AudioRecorderSession;
class LocalMediaPlayback;
class QComboBox;
class QLabel;
class QPushButton;

// Waits and limits of the panel; tests shorten them.
struct SentenceListeningTimings {
  int recordLimitSeconds = 60;
  std::chrono::milliseconds tick{1000};       // the recording counter's step
  std::chrono::milliseconds loopGap{400};     // between two passes of a loop
  std::chrono::milliseconds poll{40};         // how often a clip looks at the position
  std::chrono::milliseconds durationWait{10000};
  std::chrono::milliseconds replayWait{65000};
};

// The listening panel under one English sentence: the sentence as a clip of the lesson's
// original audio or in the device's voice, at a chosen speed and optionally in a loop, and the
// learner's own recording (a WAV file in the temporary folder, removed with the panel).
class SentenceListening : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kRates[] = {0.6, 0.8, 1.0, 1.2, 1.5};

  SentenceListening(QString text, std::optional<QString> mediaUrl = std::nullopt,
                    std::optional<double> startSeconds = std::nullopt,
                    std::optional<double> endSeconds = std::nullopt,
                    std::function<void()> onHeard = {},
                    std::function<QCoro::Task<>()> onBeforePlay = {}, QWidget* parent = nullptr);
  ~SentenceListening() override;

  // Ends whatever runs; a running recording is saved and kept for replay.
  OwnedTask<> stop();

  bool playing() const { return _playing; }
  bool preparing() const { return _preparing; }
  bool recording() const { return _recording; }
  bool stopping() const { return _stopping; }
  // Busy in any way: playing, preparing, recording or stopping.
  bool active() const { return _playing || _preparing || _recording || _stopping; }
  // The original clip is used rather than the device voice.
  bool usesOriginalClip() const;
  const std::optional<QString>& recordingPath() const { return _recordingPath; }
  const QString& error() const { return _error; }
  int recordedSeconds() const { return _recordedSeconds; }

  void setTimings(const SentenceListeningTimings& timings) { _timings = timings; }

 private:
  OwnedTask<> play();
  OwnedTask<bool> playClip(int g);
  OwnedTask<> record();
  OwnedTask<> replay();
  OwnedTask<> deleteRecording();
  // What a stop that found a recording running does: saves it and keeps its file.
  OwnedTask<> saveRecording();
  QCoro::Task<> beforePlay();
  // Pauses the player when there is one; its failure does not matter.
  OwnedTask<> pauseQuietly();
  void render();
  LocalMediaPlayback* player();
  void recordTick(int g);

  // Fixed for the panel's life.
  const QString _text;
  const std::optional<QString> _mediaUrl;
  const std::optional<double> _startSeconds;
  const std::optional<double> _endSeconds;
  const std::function<void()> _onHeard;
  const std::function<QCoro::Task<>()> _onBeforePlay;

  std::unique_ptr<DeviceSentenceVoice> _voice = std::make_unique<DeviceSentenceVoice>();
  std::unique_ptr<LocalMediaPlayback> _player;
  std::unique_ptr<AudioRecorderSession> _recorder;
  std::optional<QList<SentenceVoice>> _voices;
  int _voiceIndex = 0;
  double _rate = 1.0;
  bool _loop = false;
  bool _deviceVoiceChosen = false;
  bool _playing = false;
  bool _preparing = false;
  bool _recording = false;
  bool _stopping = false;
  int _recordedSeconds = 0;
  QTimer _recordTimer;
  std::optional<QString> _recordingPath;
  QString _error;
  int _generation = 0;
  // The save of the stop that is saving a recording; a second stop awaits it.
  std::optional<SharedFuture<void>> _saving;
  SentenceListeningTimings _timings;

  // What the player reported for the file it has open.
  QString _openPath;
  qint64 _positionMs = 0;
  qint64 _durationMs = 0;  // the last length reported, whatever file it was for
  QHash<QString, qint64> _knownDurations;
  bool _completed = false;

  QLabel* _title;
  QPushButton* _playButton;
  QPushButton* _stopButton;
  QComboBox* _rateChoice;
  QPushButton* _loopChip;
  QPushButton* _sourceSwitch;
  QComboBox* _voiceChoice;
  QPushButton* _recordButton;
  QLabel* _recordedLabel;
  QPushButton* _replayButton;
  QPushButton* _deleteButton;
  QPushButton* _startedBy = nullptr;  // the button of the playback or recording under way or last
  QLabel* _errorLabel;
};
