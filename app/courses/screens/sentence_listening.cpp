/*
 * Plays one sentence, either as a span of a course media file or spoken by a device voice, and
 * records and replays the learner's reading of it. play, record and replay each await stop first
 * and then take a new _generation value. A check follows each await, so a stop, a newer action,
 * leaving the foreground, or destruction makes older coroutines return without touching state.
 * render derives all button text, visibility and enablement from the flags. A recording ends
 * through stop, which saves it through saveRecording; any other stop waits on the _saving future
 * until that save ends.
 */
#include "courses/screens/sentence_listening.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <cmath>

#include "base/errors.h"
#include "base/platform_services.h"
#include "plugins/audio_recorder.h"
#include "plugins/plugin_names.h"
#include "session/api_exception.h"
#include "session/screens/failure_text.h"
#include "study/local_media_playback.h"
#include "study/local_media_playback_factory.h"
#include "study/native_local_media_playback.h"
#include "ui/accessibility.h"
#include "ui/card.h"
#include "ui/glyph_icon.h"
#include "ui/keyboard_focus.h"
#include "ui/labels.h"
#include "ui/style.h"

using std::chrono::milliseconds;

namespace {

const QString kOriginalFailed =
    QStringLiteral("原音暂时无法播放，请检查网络与时间轴，或主动改用设备朗读。");
const QString kVoiceFailed = QStringLiteral("设备朗读暂不可用，请检查英语声音后重试");
const QString kRecordFailed = QStringLiteral("麦克风录音失败，请检查设备后重试");
const QString kSaveFailed = QStringLiteral("无法保存跟读录音，请重新录制");
const QString kReplayFailed = QStringLiteral("录音暂时无法回放，请重新录制");

// QString::number with 'f' and 1 keeps one decimal, so 1.0 gives "1.0 倍速".
QString rateLabel(double rate) { return QString::number(rate, 'f', 1) + QStringLiteral(" 倍速"); }

// Runs after the panel is gone, owning what it leaves: nothing here may touch the panel.
QCoro::Task<> disposeAudio(std::unique_ptr<DeviceSentenceVoice> voice,
                           std::unique_ptr<AudioRecorderSession> recorder,
                           std::unique_ptr<LocalMediaPlayback> player,
                           std::optional<QString> recordingPath) {
  try {
    co_await voice->stop();
  } catch (...) {
  }
  if (recorder) {
    try {
      co_await recorder->cancel();
    } catch (...) {
    }
    recorder.reset();
  }
  if (player) {
    try {
      co_await player->dispose();
    } catch (...) {
    }
    player.reset();
  }
  if (recordingPath) QFile::remove(*recordingPath);
}

}  // namespace

// Builds the controls once. Every later change of state goes through render.
SentenceListening::SentenceListening(QString text, std::optional<QString> mediaUrl,
                                     std::optional<double> startSeconds,
                                     std::optional<double> endSeconds,
                                     std::function<void()> onHeard,
                                     std::function<QCoro::Task<>()> onBeforePlay, QWidget* parent)
    : QWidget(parent),
      _text(std::move(text)),
      _mediaUrl(std::move(mediaUrl)),
      _startSeconds(startSeconds),
      _endSeconds(endSeconds),
      _onHeard(std::move(onHeard)),
      _onBeforePlay(std::move(onBeforePlay)) {
  setObjectName(QStringLiteral("sentence-listening"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new Card(this, 16);
  outer->addWidget(card);
  QVBoxLayout* body = card->body();
  body->setSpacing(10);

  _title = styledLabel(QString(), "titleSmall", card);
  _title->setObjectName(QStringLiteral("listening-title"));
  body->addWidget(_title);

  auto* controls = new QHBoxLayout();
  controls->setSpacing(8);
  _playButton = themedButton(QString(), "tonal", card);
  _playButton->setObjectName(QStringLiteral("listening-play"));
  _playButton->setIcon(glyphIcon(style::glyph::kVolumeUp, _playButton));
  connect(_playButton, &QPushButton::clicked, this, [this] { (void)play(); });
  controls->addWidget(_playButton);
  _stopButton = themedButton(QString(), "outlined", card);
  _stopButton->setObjectName(QStringLiteral("listening-stop"));
  _stopButton->setIcon(glyphIcon(style::glyph::kStop, _stopButton));
  connect(_stopButton, &QPushButton::clicked, this, [this] { (void)stop(); });
  // While the others wait for a playback or a recording, stopping is what goes on.
  keyboard::setPrimaryField(this, _stopButton);
  controls->addWidget(_stopButton);
  _rateChoice = new QComboBox(card);
  _rateChoice->setObjectName(QStringLiteral("listening-rate"));
  accessibility::nameField(_rateChoice, QStringLiteral("播放速度"));
  for (const double rate : kRates) _rateChoice->addItem(rateLabel(rate), rate);
  // Adding the first rate selects index 0 and sets _rate from it. This call then moves the choice,
  // and _rate, to the third rate.
  _rateChoice->setCurrentIndex(2);
  connect(_rateChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
    _rate = index < 0 ? 1.0 : _rateChoice->itemData(index).toDouble();
  });
  controls->addWidget(_rateChoice);
  _loopChip = themedButton(QStringLiteral("单句循环"), "outlined", card);
  _loopChip->setObjectName(QStringLiteral("listening-loop"));
  _loopChip->setCheckable(true);
  // A running play loop reads _loop after each pass and its gap, so unchecking ends the loop after
  // the current pass.
  connect(_loopChip, &QPushButton::toggled, this, [this](bool on) {
    _loop = on;
    render();
  });
  controls->addWidget(_loopChip);
  controls->addStretch(1);
  body->addLayout(controls);

  _sourceSwitch = themedButton(QString(), "text", card);
  _sourceSwitch->setObjectName(QStringLiteral("listening-source"));
  // Only flips the source that the next play uses. usesOriginalClip still needs a URL, a start and
  // an end.
  connect(_sourceSwitch, &QPushButton::clicked, this, [this] {
    if (active()) return;
    _deviceVoiceChosen = !_deviceVoiceChosen;
    render();
  });
  body->addWidget(_sourceSwitch, 0, Qt::AlignLeft);

  _voiceChoice = new QComboBox(card);
  _voiceChoice->setObjectName(QStringLiteral("listening-voice"));
  accessibility::nameField(_voiceChoice, QStringLiteral("设备声音"));
  _voiceChoice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  _voiceChoice->setMinimumContentsLength(18);
  connect(_voiceChoice, &QComboBox::currentIndexChanged, this,
          [this](int index) { _voiceIndex = std::max(index, 0); });
  body->addWidget(_voiceChoice, 0, Qt::AlignLeft);

  auto* recordRow = new QHBoxLayout();
  recordRow->setSpacing(8);
  _recordButton = themedButton(QStringLiteral("录制跟读"), "tonal", card);
  _recordButton->setObjectName(QStringLiteral("listening-record"));
  _recordButton->setIcon(glyphIcon(style::glyph::kMic, _recordButton));
  connect(_recordButton, &QPushButton::clicked, this, [this] { (void)record(); });
  recordRow->addWidget(_recordButton);
  _recordedLabel = styledLabel(QString(), "bodyMedium", card, "primary");
  _recordedLabel->setObjectName(QStringLiteral("listening-recorded"));
  recordRow->addWidget(_recordedLabel);
  _replayButton = themedButton(QStringLiteral("回放跟读"), "text", card);
  _replayButton->setObjectName(QStringLiteral("listening-replay"));
  _replayButton->setIcon(glyphIcon(style::glyph::kPlayArrow, _replayButton));
  connect(_replayButton, &QPushButton::clicked, this, [this] { (void)replay(); });
  recordRow->addWidget(_replayButton);
  _deleteButton = themedButton(QStringLiteral("删除录音"), "text", card);
  _deleteButton->setObjectName(QStringLiteral("listening-delete"));
  _deleteButton->setIcon(glyphIcon(style::glyph::kDelete, _deleteButton));
  connect(_deleteButton, &QPushButton::clicked, this, [this] { (void)deleteRecording(); });
  recordRow->addWidget(_deleteButton);
  recordRow->addStretch(1);
  body->addLayout(recordRow);

  body->addWidget(wrappedLabel(
      QStringLiteral("录音仅暂存在本机，离开此句后清除。设备声音取决于语音包；这里不提供发音评分。"),
      "bodySmall", card, "muted"));
  _errorLabel = wrappedLabel(QString(), "bodyMedium", card, "error");
  _errorLabel->setObjectName(QStringLiteral("listening-error"));
  body->addWidget(_errorLabel);

  _recordTimer.setInterval(_timings.tick);
  // Leaving the foreground (inactive, hidden, suspended) ends playback and saves a recording.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            // Every state other than active calls stop. That ends a playback, and stop saves a
            // running recording.
            if (state != Qt::ApplicationActive) (void)stop();
          });
  render();
}

// Raising the generation makes each suspended coroutine of this panel return at its next check.
// The timer and the application-state connection end here. Voice, recorder, player and the
// recording path move to disposeAudio, which runs on its own with its result discarded.
SentenceListening::~SentenceListening() {
  ++_generation;
  _recordTimer.stop();
  disconnect(qGuiApp, nullptr, this, nullptr);
  (void)disposeAudio(std::move(_voice), std::move(_recorder), std::move(_player),
                     std::move(_recordingPath));
}

// The original clip needs a URL, a start and an end. Without any of them the device voice is used
// even if it was not chosen.
bool SentenceListening::usesOriginalClip() const {
  return !_deviceVoiceChosen && _mediaUrl && _startSeconds && _endSeconds;
}

void SentenceListening::render() {
  const bool original = usesOriginalClip();
  const bool idle = !active();
  accessibility::setShownText(_title, original ? QStringLiteral("听读与跟读 · 课程原音")
                                               : QStringLiteral("听读与跟读 · 设备朗读"));
  _playButton->setText(original ? QStringLiteral("播放本句原音") : QStringLiteral("朗读本句"));
  _playButton->setEnabled(idle);
  _stopButton->setVisible(!idle);
  _stopButton->setText(_preparing   ? QStringLiteral("取消授权等待")
                       : _recording ? QStringLiteral("结束录音")
                                    : QStringLiteral("停止播放"));
  _stopButton->setEnabled(!_stopping);
  _rateChoice->setEnabled(idle);
  {
    const QSignalBlocker quiet(_loopChip);
    _loopChip->setChecked(_loop);
  }
  _sourceSwitch->setVisible(_mediaUrl && _startSeconds && _endSeconds);
  _sourceSwitch->setText(_deviceVoiceChosen ? QStringLiteral("使用课程原音")
                                            : QStringLiteral("改用设备朗读"));
  _sourceSwitch->setEnabled(idle);

  // The voice choice shows only for device reading with more than one voice. It is refilled only
  // when its count differs, and signals are blocked during the refill so _voiceIndex is kept.
  const bool voiceChoice = !original && _voices && _voices->size() > 1;
  if (voiceChoice && _voiceChoice->count() != _voices->size()) {
    const QSignalBlocker quiet(_voiceChoice);
    _voiceChoice->clear();
    for (const SentenceVoice& voice : std::as_const(*_voices))
      _voiceChoice->addItem(QStringLiteral("%1 (%2)").arg(voice.value(QStringLiteral("name")),
                                                           voice.value(QStringLiteral("locale"))));
    _voiceChoice->setCurrentIndex(_voiceIndex);
  }
  _voiceChoice->setVisible(voiceChoice);
  _voiceChoice->setEnabled(idle);

  _recordButton->setEnabled(idle);
  _recordedLabel->setVisible(_recording);
  _recordedLabel->setText(
      QStringLiteral("已录制 %1 / %2 秒").arg(_recordedSeconds).arg(_timings.recordLimitSeconds));
  _replayButton->setVisible(_recordingPath.has_value());
  _deleteButton->setVisible(_recordingPath.has_value());
  _replayButton->setEnabled(idle);
  _deleteButton->setEnabled(idle);
  _errorLabel->setText(_error);
  _errorLabel->setVisible(!_error.isEmpty());
  // The button that started a playback or a recording hands the focus to the stop button, and
  // the stop button, once it is over, back to that button, rather than losing it to the page.
  if (!idle && _startedBy) keyboard::passFocus(_startedBy, _stopButton);
  if (idle) keyboard::passFocus(_stopButton, _startedBy ? _startedBy : _playButton);
}

// Creates the player lazily, first from the factory and then from the native fallback; if neither
// gives one, it throws. Each reported duration above 0 is cached under _openPath in
// _knownDurations, because the player reports a length only when it changes.
LocalMediaPlayback* SentenceListening::player() {
  if (_player) return _player.get();
  _player = makeLocalMediaPlayback();
  if (!_player) _player = NativeLocalMediaPlayback::create();
  if (!_player) throw StateError(QStringLiteral("no media player"));
  connect(_player.get(), &LocalMediaPlayback::positionChanged, this,
          [this](milliseconds position) { _positionMs = position.count(); });
  connect(_player.get(), &LocalMediaPlayback::durationChanged, this, [this](milliseconds duration) {
    _durationMs = duration.count();
    if (_durationMs > 0 && !_openPath.isEmpty()) _knownDurations.insert(_openPath, _durationMs);
  });
  connect(_player.get(), &LocalMediaPlayback::completedChanged, this,
          [this](bool completed) { _completed = completed; });
  return _player.get();
}

// Pauses the player if it exists and swallows any failure.
OwnedTask<> SentenceListening::pauseQuietly() {
  if (!_player) co_return;
  try {
    co_await _player->pause();
  } catch (...) {
  }
}

QCoro::Task<> SentenceListening::beforePlay() {
  if (_onBeforePlay) co_await _onBeforePlay();
}

// Ignored while a recording is being saved. After the awaited stop, each pass re-reads the source,
// so `original` reflects the last pass. Device voices are fetched once and cached in _voices.
OwnedTask<> SentenceListening::play() {
  if (_stopping) co_return;
  _startedBy = _playButton;
  co_await stop();
  const int g = ++_generation;
  _playing = true;
  _error.clear();
  render();
  bool original = usesOriginalClip();
  std::exception_ptr failure;
  try {
    co_await beforePlay();
    do {
      if (g != _generation) co_return;
      original = usesOriginalClip();
      bool heard = false;
      if (original) {
        heard = co_await playClip(g);
      } else {
        if (!_voices) _voices = co_await _voice->voices();
        if (_voices->isEmpty())
          throw StateError(QStringLiteral("设备没有可用的英语声音，请先安装英语语音包"));
        if (g != _generation) co_return;
        // The voices are now known, so this render can show the voice choice.
        render();
        // The index is clamped into the list, so _voiceIndex 5 with three voices gives 2.
        const qsizetype index = std::clamp<qsizetype>(_voiceIndex, 0, _voices->size() - 1);
        heard = co_await _voice->speak(_text, _voices->at(index), _rate);
      }
      if (g != _generation) co_return;
      if (!heard) throw StateError(QStringLiteral("朗读未完成，请重新播放"));
      if (_onHeard) _onHeard();
      if (_loop) co_await QCoro::sleepFor(_timings.loopGap);
    } while (_loop && g == _generation);
  } catch (...) {
    failure = std::current_exception();
  }
  // The early returns skip the reset of _playing, because the newer stop or action has already
  // reset it.
  if (g != _generation) co_return;
  if (failure) {
    co_await pauseQuietly();
    if (g != _generation) co_return;
    // Original-clip failures always show the fixed text. Device-voice failures go through
    // failureText with kVoiceFailed as the fallback.
    _error = original ? kOriginalFailed : failureText(failure, kVoiceFailed);
  }
  if (g != _generation) co_return;
  _playing = false;
  render();
}

// Returns true only when the clip played to its end under the same generation; a stop during the
// clip gives false. The span must be finite, start at 0 s or later, and end after its start.
OwnedTask<bool> SentenceListening::playClip(int g) {
  LocalMediaPlayback* media = player();
  const QString path = *_mediaUrl;
  _openPath = path;
  _positionMs = 0;
  _completed = false;
  co_await media->open(path, false);
  // The player reports a length only when it differs from the last one it reported: a file
  // opened again, or one as long as the last one reported, gives none. So a clip that fits that
  // last length starts at once, and any other waits for this file's own report; a report that
  // comes later still ends a clip that lies outside this file.
  const double start = *_startSeconds;
  const double end = *_endSeconds;
  if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || start >= end)
    throw StateError(QStringLiteral("the clip has no sound span"));
  // A clip is outside the media when it ends more than 100 ms past the duration. Example: an end
  // of 4.0 s is outside any media shorter than 3900 ms.
  const auto outside = [end](qint64 durationMs) { return end * 1000 > double(durationMs) + 100; };
  QElapsedTimer waited;
  waited.start();
  qint64 durationMs = 0;
  while ((durationMs = _knownDurations.value(path)) <= 0) {
    if (_durationMs > 0 && !outside(_durationMs)) {
      durationMs = _durationMs;
      break;
    }
    // Waiting for a usable duration gives up after _timings.durationWait.
    if (waited.elapsed() > _timings.durationWait.count())
      throw TimeoutError(QStringLiteral("no duration"));
    co_await QCoro::sleepFor(_timings.poll);
    if (g != _generation) co_return false;
  }
  if (outside(durationMs)) throw StateError(QStringLiteral("the clip lies outside the media"));
  if (g != _generation) co_return false;
  co_await media->setRate(_rate);
  co_await media->seek(milliseconds(std::llround(start * 1000)));
  if (g != _generation) co_return false;
  _completed = false;
  co_await media->play();
  QElapsedTimer clock;
  clock.start();
  // The limit is the span scaled by the rate, plus 10 s. Example: a 1.5 s span at rate 0.5 allows
  // 3000 + 10000 = 13000 ms.
  const qint64 deadline = std::llround((end - start) * 1000 / _rate + 10000);
  while (g == _generation) {
    // The media's end counts as the clip's end: a clip may end up to 100 ms past it.
    if (double(_positionMs) >= end * 1000 - 30 || _completed) break;
    // A duration reported during playback can still show that the clip lies outside this file, and
    // the clip then fails.
    if (const qint64 own = _knownDurations.value(path); own > 0 && outside(own))
      throw StateError(QStringLiteral("the clip lies outside the media"));
    if (clock.elapsed() > deadline) throw StateError(QStringLiteral("the clip did not end"));
    co_await QCoro::sleepFor(_timings.poll);
  }
  co_await media->pause();
  co_return g == _generation;
}

// Stops any activity and deletes the previous recording first, so at most one temporary file
// exists. _preparing covers the permission check and the start. The recorder is created once and
// reused.
OwnedTask<> SentenceListening::record() {
  if (_stopping) co_return;
  _startedBy = _recordButton;
  co_await stop();
  co_await deleteRecording();
  const int g = ++_generation;
  _preparing = true;
  _error.clear();
  _recordedSeconds = 0;
  render();
  try {
    co_await beforePlay();
    if (!_recorder) {
      auto* service = platformService<AudioRecorder>(plugin_names::audioRecorder);
      QString problem;
      if (service) _recorder = service->createRecorder(&problem);
      if (!_recorder) throw std::runtime_error("no audio recorder");
    }
    const bool allowed = co_await _recorder->hasPermission();
    if (g != _generation) co_return;
    if (!allowed) throw StateError(QStringLiteral("未获麦克风权限，请在系统设置中允许跟读录音"));
    const QString folder = QDir::tempPath();
    if (g != _generation) co_return;
    AudioRecordingSettings settings;
    // Each recording gets a new file name in the temporary folder, from a new request id.
    settings.path = folder + QStringLiteral("/tovrin-recording-") + newRequestId() +
                    QStringLiteral(".wav");
    const AudioRecorderResult started = co_await _recorder->start(settings);
    if (!started.ok) throw std::runtime_error(started.error.toStdString());
    // A stop or newer action that came during the start cancels this recording and returns.
    if (g != _generation) {
      co_await _recorder->cancel();
      co_return;
    }
    _preparing = false;
    _recording = true;
    // Drops the previous tick connection, so only the newest generation's timer runs recordTick.
    _recordTimer.disconnect(this);
    connect(&_recordTimer, &QTimer::timeout, this, [this, g] { recordTick(g); });
    _recordTimer.setInterval(_timings.tick);
    _recordTimer.start();
  } catch (...) {
    if (g != _generation) co_return;
    _error = failureText(std::current_exception(), kRecordFailed);
  }
  // On success the flow reaches this point with _recording true, so render shows the stop button
  // and the counter.
  if (g != _generation) co_return;
  _preparing = false;
  render();
}

// Each tick adds one to _recordedSeconds. The tick that reaches _timings.recordLimitSeconds calls
// stop, which saves the recording.
void SentenceListening::recordTick(int g) {
  if (g != _generation || !_recording) return;
  ++_recordedSeconds;
  render();
  if (_recordedSeconds >= _timings.recordLimitSeconds) (void)stop();
}

// The generation is raised and the flags cleared before any await, so older coroutines return and
// render shows an idle panel at once. Only a stop that ended a recording sets _stopping, which
// keeps the stop button disabled until the save ends. A stop of anything else waits for a pending
// save, so a following action sees its result.
OwnedTask<> SentenceListening::stop() {
  ++_generation;
  _recordTimer.stop();
  const bool wasRecording = _recording;
  _playing = false;
  _recording = false;
  _preparing = false;
  // A stop that comes while another saves leaves the saving state to that one.
  if (wasRecording) _stopping = true;
  render();
  try {
    co_await _voice->stop();
  } catch (...) {
  }
  co_await pauseQuietly();
  if (wasRecording) {
    co_await saveRecording();
  } else if (_saving) {
    const SharedFuture<void> pending = *_saving;
    co_await pending.settled();
  }
}

// _saving is set before the first await, so stops that come meanwhile wait on it. A failure of the
// recorder's stop counts as a failed save. A successful result keeps the previous path unless it
// carries one.
OwnedTask<> SentenceListening::saveRecording() {
  SharedFuture<void> saved;
  _saving = saved;
  AudioRecorderResult result = AudioRecorderResult::success();
  if (_recorder) {
    try {
      result = co_await _recorder->stop();
    } catch (...) {
      result = AudioRecorderResult::failure(QStringLiteral("stop failed"));
    }
  }
  if (result.ok) {
    if (result.path) _recordingPath = result.path;
  } else {
    _error = kSaveFailed;
  }
  _stopping = false;
  _saving.reset();
  saved.complete();
  render();
}

// Always replays at rate 1.0, whatever rate is chosen. It waits for the player's completion for up
// to _timings.replayWait. Any failure pauses the player and shows kReplayFailed.
OwnedTask<> SentenceListening::replay() {
  if (!_recordingPath) co_return;
  _startedBy = _replayButton;
  co_await stop();
  const int g = ++_generation;
  _playing = true;
  _error.clear();
  render();
  bool failed = false;
  try {
    co_await beforePlay();
    if (g != _generation || !_recordingPath) co_return;
    LocalMediaPlayback* media = player();
    _openPath = *_recordingPath;
    _positionMs = 0;
    _completed = false;
    co_await media->open(*_recordingPath, false);
    if (g != _generation) co_return;
    co_await media->setRate(1.0);
    co_await media->play();
    QElapsedTimer waited;
    waited.start();
    while (!_completed) {
      if (g != _generation) co_return;
      if (waited.elapsed() > _timings.replayWait.count())
        throw TimeoutError(QStringLiteral("the replay did not end"));
      co_await QCoro::sleepFor(_timings.poll);
    }
  } catch (...) {
    failed = true;
  }
  if (g != _generation) co_return;
  if (failed) {
    co_await pauseQuietly();
    if (g != _generation) co_return;
    _error = kReplayFailed;
  }
  if (g != _generation) co_return;
  _playing = false;
  render();
}

OwnedTask<> SentenceListening::deleteRecording() {
  // The path is cleared before the first await, so render and replay see no recording while the
  // player pauses and the file is removed.
  const std::optional<QString> path = std::exchange(_recordingPath, std::nullopt);
  if (path) {
    co_await pauseQuietly();
    QFile::remove(*path);
  }
  render();
}
