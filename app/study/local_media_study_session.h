#pragma once

// The study session of one local item: the controller behind the study screen. It owns the
// player, runs every player command on one serial chain guarded by a generation counter, filters
// the positions the player reports, repeats each pending sentence after a pause, advances to the
// next pending sentence, applies the study rules, keeps the item and saves it, credits study time
// and leaves only after a successful save. The screen draws its state and calls its operations;
// nothing here knows a widget.
//
// Lifetime: the screen calls dispose() when it goes away. The session then finishes what is
// already queued (the player is released after the chain's tail has run, the last save runs) and
// deletes itself; it never touches the screen after dispose().

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "appearance/local_media_layout.h"
#include "base/async.h"
#include "base/clock.h"
#include "library/local_media.h"
#include "study/local_media_playback.h"

class LocalMediaStore;
class LocalReviewSettings;
class QTimer;

// The waits of the session; tests shorten them.
struct LocalMediaStudyTimings {
  int firstDurationTimeoutMs = 15000;
  int seekWatchdogMs = 3000;
  int saveIntervalMs = 5000;
};

// What the session asks of its screen. Every member may be left empty.
struct LocalMediaStudyHost {
  // The player of this session; null gives the playback error.
  std::function<std::unique_ptr<LocalMediaPlayback>()> makePlayback;
  // The completion dialog: true for "继续复习", false for "完成学习".
  std::function<QCoro::Task<bool>(const LocalMediaItem&)> askCompletion;
  // Another screen or a dialog covers this one.
  std::function<bool()> covered;
};

class LocalMediaStudySession : public QObject {
  Q_OBJECT

 public:
  static inline const QString playbackFailedText =
      QStringLiteral("媒体无法播放，请确认本地文件仍可读取，或返回媒体库重新导入。");
  static inline const QString decodeFailedText =
      QStringLiteral("媒体无法解码或读取，请检查文件，或返回媒体库重新导入。");
  static inline const QString seekStuckText =
      QStringLiteral("播放定位尚未完成，请暂停后重新播放，或点击进度条定位。");
  static inline const QString outOfRangeText =
      QStringLiteral("这一句的时间超出了媒体范围，请调整字幕时间。");
  static inline const QString saveFailedText =
      QStringLiteral("学习记录暂未保存，请检查设备剩余空间后重试。");
  static inline const QString editImpossibleText = QStringLiteral("当前字幕无法进行此编辑，请检查文本长度。");
  static inline const QString noScreenshotText = QStringLiteral("当前媒体暂不支持截图");
  static inline const QString screenshotSavedText = QStringLiteral("已保存当前句截图，可在学习工具中查看");
  static inline const QString screenshotUnlinkedText = QStringLiteral("截图关联暂未保存，请检查存储空间后重试");
  static inline const QString screenshotFailedText =
      QStringLiteral("截图保存失败，请确认视频已有画面及存储空间充足");

  // The whole-subtitle offset stays within ten minutes either way.
  static constexpr qint64 maxOffsetMs = 600000;
  static constexpr qint64 offsetStepMs = 100;
  static constexpr qint64 cueStepMs = 100;
  static constexpr int noteMaxLength = 4000;
  // How long every message of the study screen (a snack bar) stays.
  static constexpr int snackBarMs = 4000;
  static qint64 clampOffset(qint64 offsetMs);

  // The tools menu, in menu order.
  struct Tool {
    QString value;
    QString label;
  };
  static const QList<Tool>& tools();

  enum class FocusTarget { page, input };
  // What a completion makes of the current sentence.
  enum class Completion { master, ignore };
  // Whether a seek to another sentence starts it afresh (no words found, no notice) or keeps them.
  enum class SentenceWords { reset, keep };

  // Starts opening at once (the first step of the chain) and the save timer.
  LocalMediaStudySession(LocalMediaItem item, LocalMediaStore& store, LocalReviewSettings& reviewSettings,
                         LocalMediaLayout layout, LocalMediaStudyHost host, Clock clock = systemClock(),
                         LocalMediaStudyTimings timings = {}, QObject* parent = nullptr);
  ~LocalMediaStudySession() override;

  // --- state the views read ---
  const LocalMediaItem& item() const { return _item; }
  LocalMediaLayout layout() const { return _layout; }
  LocalMediaPlayback* playback() const { return _playback.get(); }
  int index() const { return _index; }
  // The current cue, or none when the item has no cues.
  std::optional<LocalSubtitle> sentence() const;
  qint64 positionMs() const { return _positionMs; }
  qint64 durationMs() const { return _durationMs; }
  int generation() const { return _generation; }
  std::optional<qint64> pendingSeekMs() const { return _pendingSeekMs; }
  std::optional<double> dragValue() const { return _dragValue; }
  bool ready() const { return _ready; }
  bool opened() const { return _opened; }
  bool disposed() const { return _disposed; }
  bool playing() const { return _playing; }
  bool waitingRepeat() const { return _waitingRepeat; }
  bool seeking() const { return _seeking; }
  bool dirty() const { return _dirty; }
  // No player step or save is queued or running.
  bool chainIdle() const { return _operations.isDone(); }
  bool saveIdle() const { return _saveChain.isDone(); }
  bool resumed() const { return _resumed; }
  bool originalVisible() const { return _originalVisible; }
  bool translationVisible() const { return _translationVisible; }
  bool loop() const { return _loop; }
  const QSet<QString>& foundWords() const { return _foundWords; }
  const QString& input() const { return _input; }
  const std::optional<QString>& notice() const { return _notice; }
  bool sentenceDone() const { return _sentenceDone; }
  bool completing() const { return _completing; }
  bool finished() const { return _finished; }
  bool completionShown() const { return _completionShown; }
  bool toolOpen() const { return _toolOpen; }
  bool leaving() const { return _leaving; }
  bool left() const { return _left; }
  const std::optional<QString>& error() const { return _error; }
  const std::optional<QString>& saveError() const { return _saveError; }
  const std::optional<QString>& lookupWord() const { return _lookupWord; }
  bool sidebarVisible() const { return _sidebarVisible; }
  bool sidebarOpen() const { return _sidebarOpen; }
  int sidebarTab() const { return _sidebarTab; }
  bool videoVisible() const { return _videoVisible; }
  bool maskVisible() const { return _maskVisible; }
  bool timingVisible() const { return _timingVisible; }
  // Where the keyboard focus goes: the page while the classic timing panel is shown or there is
  // no sentence, else the word field.
  FocusTarget focusTarget() const;
  QDateTime now() const { return _clock(); }
  // Cue times with the item's offset, clamped to [0, 2147483647].
  qint64 startOf(const LocalSubtitle& cue) const;
  qint64 endOf(const LocalSubtitle& cue) const;
  // The last cue starting at or before `ms` (0 when none).
  int indexAt(qint64 ms) const;

  // --- operations ---
  void togglePlaying();
  void pause();
  // `play`: whether playback runs afterwards; none keeps it as it is.
  void seekTo(qint64 ms, std::optional<int> index = std::nullopt, std::optional<bool> play = std::nullopt,
              SentenceWords words = SentenceWords::reset);
  void seekSentence(int index, std::optional<bool> play = std::nullopt, SentenceWords words = SentenceWords::reset);
  void invalidate();
  void complete(Completion completion = Completion::master);
  void retry();
  void showOriginal(bool show);
  void submit();
  void lookup(const QString& word);
  void toggleAutoSkip();
  void changeRepeat(bool on);
  void changeSpeed(double rate);
  void changeRepeatDelay(int seconds);
  void update(LocalMediaItem item);
  QCoro::Task<bool> save();
  void focusInput();
  QCoro::Task<void> leave();
  void showCompletion();
  // The bracket of every tool, dialog and screen opened from here.
  void openTool();
  void returnFromDialog();
  void flushStudyTime();

  // --- tools ---
  // Whether the tools menu offers `value` now.
  bool toolEnabled(const QString& value) const;
  // Stores the whole-subtitle offset (also when unchanged) and goes back to the sentence's start.
  void applyOffset(qint64 offsetMs);
  // Moves the current cue's raw start (or end) by `deltaMs`; false, and nothing changes, when the
  // cue would leave its neighbours' order, the media or become empty.
  bool adjustCue(qint64 deltaMs, bool start);
  // "merge", "split" or "delete" at the current cue; false (with the message) when impossible.
  bool editCue(const QString& kind);
  // The note of sentence `index`; an empty text removes it.
  void setNote(int index, const QString& text);
  // Takes the current frame of a video sentence, stores it and links it to the sentence, inside a
  // tool bracket; reports the outcome as a message.
  QCoro::Task<void> captureScreenshot();
  // The screenshot file of the current sentence, if any.
  std::optional<QString> currentScreenshot() const;
  LocalMediaStore& store() const { return _store; }
  LocalReviewSettings& reviewSettings() const { return _reviewSettings; }

  // View flags.
  void setInput(const QString& text) { _input = text; }
  void setTranslationVisible(bool visible);
  void setVideoVisible(bool visible);
  void setMaskVisible(bool visible);
  void setTimingVisible(bool visible);
  void setVideoRatio(double ratio);
  void setMaskRatio(double ratio);
  double videoRatio() const { return _videoRatio; }
  double maskRatio() const { return _maskRatio; }
  // Whether the side panel is shown, whether it is open over a narrow window, and its tab.
  struct Sidebar {
    bool visible = true;
    bool open = true;
    int tab = 3;
  };
  void setSidebar(Sidebar sidebar);
  void setLayout(LocalMediaLayout layout);
  // The timeline: drag start invalidates, every change sets the value, drag end seeks.
  void startDrag();
  void drag(double value);
  void endDrag();

  // --- keys (Qt::Key values); true when the key was handled ---
  // The page's key table; `inputFocused` is whether the word field has the focus.
  bool pageKey(int key, bool inputFocused);
  // The word field's key table; handled keys do not reach the field.
  bool inputKey(int key);
  // The application's lifecycle state (Qt::ApplicationState).
  void lifecycleChanged(int state);

  // Stops everything; the queued steps are skipped, one last save runs when something is unsaved,
  // the player is released after the chain's tail and the session deletes itself afterwards.
  void dispose();
  // Completes when dispose() has finished its work (before the session deletes itself).
  SharedFuture<void> finishedDisposing() const { return _disposedFuture; }

 signals:
  void changed();
  // The screen focuses focusTarget() after the next frame, unless a tool is open or the screen is
  // not on top.
  void focusRequested();
  // A snack bar.
  void messageRequested(const QString& text, int durationMs);
  // A word was checked: its result line ("plese ✗，再听一次"), for a screen reader.
  void wordChecked(const QString& result);
  // The leave-save succeeded: the screen pops after the next frame.
  void leaveSaved();

 private:
  template <class F>
  void set(F&& change) {
    if (_disposed) return;
    change();
    emit changed();
  }
  void touch() {
    if (!_disposed) emit changed();
  }

  using Step = std::function<QCoro::Task<void>()>;
  void enqueue(Step step, bool needsPlayer = true);
  QCoro::Task<void> runStep(SharedFuture<void> previous, SharedFuture<void> mine, Step step, bool needsPlayer);
  QCoro::Task<void> open();
  QCoro::Task<std::optional<qint64>> awaitFirstDuration();
  QCoro::Task<void> seekStep(int generation, qint64 target, bool play);
  QCoro::Task<void> repeatStep(int generation, qint64 start);
  // After a completion typed in the word field the focus goes back there.
  enum class Refocus { no, yes };
  QCoro::Task<void> runComplete(Completion completion, Refocus refocus);
  QCoro::Task<void> runCompletion();
  QCoro::Task<void> finishDisposing();

  void onPosition(std::chrono::milliseconds position);
  void onDuration(std::chrono::milliseconds duration);
  void onCompleted(bool completed);
  void onError(const QString& text);
  void onSaveTimer();
  void onWatchdog(int generation);

  void select(int index);
  void atSentenceEnd();
  void advance();
  bool pendingNow(int index) const;
  void completeFirstDuration(qint64 ms);

  LocalMediaItem _item;
  LocalMediaLayout _layout;
  LocalMediaStore& _store;
  LocalReviewSettings& _reviewSettings;
  std::optional<SharedFuture<void>> _reviewReady;
  LocalMediaStudyHost _host;
  Clock _clock;
  LocalMediaStudyTimings _timings;

  std::unique_ptr<LocalMediaPlayback> _playback;
  QList<QMetaObject::Connection> _subscriptions;
  QString _input;
  SharedFuture<qint64> _firstDuration;
  SharedFuture<void> _operations;
  SharedFuture<void> _saveChain;
  SharedFuture<void> _disposedFuture;
  QTimer* _saveTimer = nullptr;
  QTimer* _repeatTimer = nullptr;
  QTimer* _seekWatchdog = nullptr;

  qint64 _positionMs = 0;
  qint64 _durationMs = 0;
  int _index = 0;
  int _generation = 0;
  std::optional<qint64> _pendingSeekMs;
  // The step of the pending seek has issued it; earlier reports never confirm it.
  bool _seekIssued = false;
  std::optional<QDateTime> _positionAt;
  std::optional<QDateTime> _seekStartedAt;
  std::optional<double> _dragValue;
  std::optional<QDateTime> _studyMark;
  bool _resumed = true;
  bool _ready = false;
  bool _opened = false;
  bool _disposed = false;
  bool _playing = false;
  bool _waitingRepeat = false;
  bool _seeking = false;
  bool _dirty = false;
  bool _originalVisible = false;
  bool _translationVisible = false;
  bool _loop = false;
  QSet<QString> _foundWords;
  std::optional<QString> _notice;
  bool _sentenceDone = false;
  bool _completing = false;
  bool _finished = false;
  bool _completionShown = false;
  bool _toolOpen = false;
  bool _leaving = false;
  bool _left = false;
  std::optional<QString> _error;
  std::optional<QString> _saveError;
  std::optional<QString> _lookupWord;
  bool _sidebarVisible = true;
  bool _sidebarOpen = true;
  int _sidebarTab = 3;
  bool _videoVisible = true;
  bool _maskVisible = false;
  bool _timingVisible = false;
  double _videoRatio = 0.5;
  double _maskRatio = 0.2;
};
