/*
 * Drives one study screen over a local media item. It opens the player and keeps the position and
 * the selected subtitle cue in step with the player's reports. It loops each pending cue after a
 * delay, checks typed words against the cue, records completions, and saves the item together with
 * the study time it tracks. Every player command runs as a step in one chain (_operations), each
 * step awaiting the one before, so commands never overlap. A generation counter, bumped by
 * invalidate, turns steps and timers queued before a seek, pause or error into no-ops. Store
 * writes form a second chain (_saveChain), and dispose drains both chains before it releases the
 * player and deletes the session.
 */
#include "study/local_media_study_session.h"

#include <QTimer>

#include <algorithm>
#include <limits>

#include "base/errors.h"
#include "library/local_media_store.h"
#include "library/local_study_time.h"
#include "review_ai/local_review_settings.h"
#include "study/local_study_rules.h"

namespace {

// A position report up to this far behind the expected position is still accepted; one further
// back counts as stale.
constexpr qint64 kBackToleranceMs = 180;
// The slack allowed above the expected position (reference plus elapsed time times speed) before a
// report counts as too far ahead.
constexpr qint64 kAheadToleranceMs = 350;
// The completed flag is acted on only within this distance of the media's end.
constexpr qint64 kEndOfMediaMs = 350;
// togglePlaying restarts from zero when the position is within this distance of the end.
constexpr qint64 kRestartFromZeroMs = 20;
// Between two study-time flushes, a gap longer than kLongGapMs is credited as only kGapCreditMs.
// For example, flushes at 0 s and 60 s add just the last 5 s.
constexpr qint64 kLongGapMs = 10000;
constexpr qint64 kGapCreditMs = 5000;

// std::clamp needs low <= high, so the upper bound is raised to low when it falls below it. For
// example, clampMs(500, 0, -10) returns 0.
qint64 clampMs(qint64 value, qint64 low, qint64 high) { return std::clamp(value, low, std::max(low, high)); }

}  // namespace

LocalMediaStudySession::LocalMediaStudySession(LocalMediaItem item, LocalMediaStore& store,
                                               LocalReviewSettings& reviewSettings, LocalMediaLayout layout,
                                               LocalMediaStudyHost host, Clock clock,
                                               LocalMediaStudyTimings timings, QObject* parent)
    : QObject(parent),
      _item(std::move(item)),
      _layout(layout),
      _store(store),
      _reviewSettings(reviewSettings),
      _host(std::move(host)),
      _clock(std::move(clock)),
      _timings(timings) {
  // Both chains start completed, so the first step and the first save find a settled predecessor
  // and run at once.
  _operations.complete();
  _saveChain.complete();
  _positionMs = _item.positionMs();
  // Looping is on whenever the item has subtitles.
  _loop = !_item.subtitles().isEmpty();
  const int count = int(_item.subtitles().size());
  // A stored selected cue wins over the cue found at the stored position.
  const int start = _item.selectedSubtitle().value_or(indexAt(_item.positionMs()));
  // The start cue is clamped into range: selected 12 with 10 cues gives 9. With no cues the index
  // is 0, which sentence() reports as no cue.
  _index = count == 0 ? 0 : std::clamp(start, 0, count - 1);
  _studyMark = now();
  // Readiness of the review settings, awaited in open before playback starts.
  _reviewReady = _reviewSettings.ready();

  _repeatTimer = new QTimer(this);
  _repeatTimer->setSingleShot(true);
  _seekWatchdog = new QTimer(this);
  _seekWatchdog->setSingleShot(true);
  _saveTimer = new QTimer(this);
  _saveTimer->setInterval(_timings.saveIntervalMs);
  connect(_saveTimer, &QTimer::timeout, this, &LocalMediaStudySession::onSaveTimer);

  // Opening is the first step in the chain and is not marked as needing a player, because this
  // step is the one that makes the player.
  enqueue([this] { return open(); }, false);
  _saveTimer->start();
}

LocalMediaStudySession::~LocalMediaStudySession() = default;

// --- cues ---

std::optional<LocalSubtitle> LocalMediaStudySession::sentence() const {
  const auto& cues = _item.subtitles();
  if (_index < 0 || _index >= cues.size()) return std::nullopt;
  return cues.at(_index);
}

qint64 LocalMediaStudySession::startOf(const LocalSubtitle& cue) const {
  // Cue times are shifted by the item's subtitle offset and kept within [0, INT32_MAX]. For
  // example, a cue at 300 ms with an offset of -500 starts at 0.
  return clampMs(cue.startMs() + _item.subtitleOffsetMs(), 0, std::numeric_limits<qint32>::max());
}

qint64 LocalMediaStudySession::endOf(const LocalSubtitle& cue) const {
  return clampMs(cue.endMs() + _item.subtitleOffsetMs(), 0, std::numeric_limits<qint32>::max());
}

// Returns the last cue whose shifted start is at or before `ms`, stopping at the first later
// start, so cues are expected in start order. With starts at 0, 2000 and 5000 ms, 3000 ms gives 1.
// Before the first cue, or with no cues, the result is 0.
int LocalMediaStudySession::indexAt(qint64 ms) const {
  int found = 0;
  const auto& cues = _item.subtitles();
  for (int i = 0; i < cues.size(); ++i) {
    if (startOf(cues.at(i)) > ms) break;
    found = i;
  }
  return found;
}

bool LocalMediaStudySession::pendingNow(int index) const { return localSentencePending(_item, index, now()); }

LocalMediaStudySession::FocusTarget LocalMediaStudySession::focusTarget() const {
  // The page takes focus when there is no cue, or when the classic layout shows timing; otherwise
  // the word input does.
  if ((_layout == LocalMediaLayout::classic && _timingVisible) || !sentence()) return FocusTarget::page;
  return FocusTarget::input;
}

// --- the chain of player steps ---

void LocalMediaStudySession::enqueue(Step step, bool needsPlayer) {
  // The current tail becomes this step's predecessor, and `mine` is installed as the new tail
  // before the detached runStep starts, so the next enqueue waits for this step.
  SharedFuture<void> previous = _operations;
  SharedFuture<void> mine;
  _operations = mine;
  (void)runStep(std::move(previous), std::move(mine), std::move(step), needsPlayer);
}

QCoro::Task<void> LocalMediaStudySession::runStep(SharedFuture<void> previous, SharedFuture<void> mine, Step step,
                                                  bool needsPlayer) {
  // The session stays alive until the chain's tail has run (finishDisposing awaits it).
  co_await previous.settled();
  // Without a player (it could not be made) there is nothing to command.
  if (!_disposed && (_playback || !needsPlayer)) {
    // A step that throws invalidates pending work, shows the playback error and pauses the player;
    // a failure of that pause is swallowed so the chain still moves on.
    bool failed = false;
    try {
      co_await step();
    } catch (...) {
      failed = true;
    }
    if (failed && !_disposed) {
      invalidate();
      set([&] {
        _error = playbackFailedText;
        _playing = false;
      });
      if (_playback) {
        try {
          co_await _playback->pause();
        } catch (...) {
        }
      }
    }
  }
  // This line is reached on every path, including steps skipped after dispose, so later steps and
  // finishDisposing do not wait on a skipped step.
  mine.complete();
}

// Bumping the generation makes queued seek and repeat steps, and timer callbacks that captured an
// older generation, return early. Dropping the pending seek makes position reports be judged
// against the last accepted position again.
void LocalMediaStudySession::invalidate() {
  ++_generation;
  _repeatTimer->stop();
  _seekWatchdog->stop();
  _waitingRepeat = false;
  _pendingSeekMs.reset();
}

// --- opening ---

QCoro::Task<void> LocalMediaStudySession::open() {
  // With no player, the throw makes runStep show the playback error.
  _playback = _host.makePlayback ? _host.makePlayback() : nullptr;
  if (!_playback) throw StateError(playbackFailedText);
  LocalMediaPlayback* player = _playback.get();
  // The signals are connected before player->open, as the playback contract asks. They are kept so
  // dispose can disconnect them.
  _subscriptions = {
      connect(player, &LocalMediaPlayback::positionChanged, this, &LocalMediaStudySession::onPosition),
      connect(player, &LocalMediaPlayback::durationChanged, this, &LocalMediaStudySession::onDuration),
      connect(player, &LocalMediaPlayback::completedChanged, this, &LocalMediaStudySession::onCompleted),
      connect(player, &LocalMediaPlayback::errorOccurred, this, &LocalMediaStudySession::onError),
  };
  touch();  // the view can place the player's picture now
  co_await player->open(_item.path(), _item.video());
  if (_reviewReady) co_await *_reviewReady;
  if (_disposed || _leaving) co_return;
  // The result is nullopt on time-out, which is shown as a playback error, or 0 when leave or
  // dispose stopped the wait.
  const std::optional<qint64> first = co_await awaitFirstDuration();
  if (!first) throw StateError(playbackFailedText);
  // Zero: leaving or dispose stopped the wait.
  if (*first <= 0 || _disposed || _leaving) co_return;
  co_await player->setRate(_item.speed());
  if (_disposed || _leaving) co_return;
  // The stored position is clamped to the first duration. When looping, a start outside the
  // selected cue moves to the cue's start: a cue of 4000–6000 ms with a stored 7000 ms starts at
  // 4000.
  qint64 start = clampMs(_positionMs, 0, *first);
  if (const auto cue = sentence(); _loop && cue) {
    if (start < startOf(*cue) || start >= endOf(*cue)) start = clampMs(startOf(*cue), 0, _durationMs);
  }
  co_await player->seek(std::chrono::milliseconds(start));
  if (_disposed || _leaving) co_return;
  set([&] {
    _positionMs = start;
    _positionAt = now();
    // _opened lets position and completion reports through, and _ready enables user commands.
    _opened = _ready = true;
    _studyMark = now();
  });
  focusInput();
}

// Yields the first positive duration, 0 if leave or dispose settle it first, or nullopt when the
// timer fires first. Once the duration is settled it is returned without a timer.
QCoro::Task<std::optional<qint64>> LocalMediaStudySession::awaitFirstDuration() {
  if (_firstDuration.isDone()) co_return co_await _firstDuration;
  // Whichever comes first: the first positive duration or the time-out.
  SharedFuture<std::optional<qint64>> outcome;
  // After firstDurationTimeoutMs the shared outcome is completed with nullopt.
  QTimer::singleShot(_timings.firstDurationTimeoutMs, this, [outcome]() mutable { outcome.complete(std::nullopt); });
  // The relay forwards the first duration into the same outcome when it arrives; it runs detached.
  auto relay = [](SharedFuture<qint64> duration, SharedFuture<std::optional<qint64>> result) -> QCoro::Task<void> {
    const qint64 value = co_await duration;
    result.complete(value);
  };
  (void)relay(_firstDuration, outcome);
  co_return co_await outcome;
}

// The first value is kept; later durations, or the 0 from leave or dispose, do not replace it.
void LocalMediaStudySession::completeFirstDuration(qint64 ms) {
  if (!_firstDuration.isDone()) _firstDuration.complete(ms);
}

// --- player streams ---

void LocalMediaStudySession::onDuration(std::chrono::milliseconds duration) {
  // A zero or negative length is ignored, so only a known length updates _durationMs and settles
  // the first duration.
  if (_disposed || duration.count() <= 0) return;
  set([&] { _durationMs = duration.count(); });
  completeFirstDuration(duration.count());
}

// Any engine error cancels pending work, shows the decode error and queues a pause.
void LocalMediaStudySession::onError(const QString&) {
  if (_disposed) return;
  invalidate();
  set([&] {
    _error = decodeFailedText;
    _playing = false;
  });
  enqueue([this]() -> QCoro::Task<void> { co_await _playback->pause(); });
}

void LocalMediaStudySession::onCompleted(bool completed) {
  // Acted on only while playing an opened item with no seek or repeat under way, and near the end.
  // With a duration of 60000 ms, a position of 59700 counts, but 59600 is below 59650 and is
  // ignored.
  if (!completed || _disposed || !_opened || !_playing || _pendingSeekMs || _seeking || _waitingRepeat) return;
  if (_positionMs < _durationMs - kEndOfMediaMs) return;
  // When looping on a cue, the media's end is handled as that cue's end (repeat or advance).
  if (_loop && sentence())
    atSentenceEnd();
  else
    pause();
}

void LocalMediaStudySession::onPosition(std::chrono::milliseconds position) {
  if (_disposed || !_opened || _dragValue) return;
  const qint64 p = clampMs(position.count(), 0, _durationMs);
  const QDateTime at = now();
  qint64 reference = 0;
  qint64 elapsed = 0;
  // Without a pending seek, reports are ignored while seeking, while waiting to repeat or while
  // paused; otherwise the reference is the last accepted position.
  if (!_pendingSeekMs) {
    if (_seeking || _waitingRepeat || !_playing) return;
    reference = _positionMs;
    elapsed = _positionAt ? _positionAt->msecsTo(at) : 0;
  } else {
    // Reports from before the seek was issued say nothing about its target.
    if (!_seekIssued) return;
    reference = *_pendingSeekMs;
    elapsed = _seekStartedAt ? _seekStartedAt->msecsTo(at) : 0;
  }
  // Only plausible reports are accepted. For example, with a reference of 10000 ms, 400 ms elapsed
  // and speed 1.5, a report is accepted from 9820 up to 10000 + 600 + 350 = 10950.
  if (p < reference - kBackToleranceMs) return;
  if (double(p) > double(reference) + double(elapsed) * _item.speed() + double(kAheadToleranceMs)) return;
  // An accepted report confirms the pending seek and stops its watchdog.
  if (_pendingSeekMs) {
    _pendingSeekMs.reset();
    _seekWatchdog->stop();
  }
  set([&] {
    _positionMs = p;
    _positionAt = at;
    _dirty = true;
    // The cue follows the position except while completing, when looping with auto-skip (advance
    // picks the jumps), and when looping on a still-pending cue, which repeats instead of moving
    // on.
    if (_completing) return;
    const auto cue = sentence();
    if (_loop && _item.autoSkipGaps()) return;
    if (_loop && !_item.autoSkipGaps() && cue && pendingNow(_index)) return;
    const int i = indexAt(p);
    if (i != _index) select(i);
  });
  // Reaching the selected cue's end while playing in loop mode triggers a repeat or an advance.
  if (_seeking || _pendingSeekMs || !_playing || !_loop) return;
  if (const auto cue = sentence(); cue && p >= clampMs(endOf(*cue), 0, _durationMs)) atSentenceEnd();
}

// Moving to a cue clears its typed input, found words, notice and done flags. In loop mode the
// original text is hidden again.
void LocalMediaStudySession::select(int index) {
  _index = index;
  _input.clear();
  _foundWords.clear();
  _notice.reset();
  if (_loop) _originalVisible = false;
  _finished = false;
  _sentenceDone = false;
}

// --- seeking ---

void LocalMediaStudySession::seekTo(qint64 ms, std::optional<int> index, std::optional<bool> play,
                                    SentenceWords words) {
  // Ignored before open finishes or after dispose. The target is shown at once, and the seek is
  // recorded as pending but not yet issued, so reports that arrive before the step runs are
  // ignored.
  if (!_ready || _disposed) return;
  const bool playing = play.value_or(_playing);
  const qint64 target = clampMs(ms, 0, _durationMs);
  invalidate();
  // The generation is read after invalidate, so this seek's own step passes its check, and any
  // later invalidate cancels it.
  const int generation = _generation;
  set([&] {
    _positionMs = target;
    _dirty = true;
    _error.reset();
    _playing = playing;
    // reset selects the cue at the target, or the given index; keep leaves the selection and the
    // typed words alone.
    if (words == SentenceWords::reset) select(index.value_or(indexAt(target)));
  });
  _pendingSeekMs = target;
  _seekStartedAt = now();
  _seekIssued = false;
  enqueue([this, generation, target, playing] { return seekStep(generation, target, playing); });
  (void)save();
}

// A superseded seek is skipped. The pending target and its start time are set again here, so the
// position tolerance counts from the moment the player really gets the command.
QCoro::Task<void> LocalMediaStudySession::seekStep(int generation, qint64 target, bool play) {
  if (generation != _generation) co_return;
  _seeking = true;
  _pendingSeekMs = target;
  _seekStartedAt = now();
  _seekIssued = true;
  // The guard clears _seeking on every exit, including the early return and a seek that throws.
  struct Done {
    bool& seeking;
    ~Done() { seeking = false; }
  } done{_seeking};
  co_await _playback->seek(std::chrono::milliseconds(target));
  if (_disposed || generation != _generation) co_return;
  // If no report has confirmed the target yet, the watchdog is armed; the old handlers are
  // disconnected first, so only this generation's handler is bound.
  if (_pendingSeekMs) {
    _seekWatchdog->disconnect();
    connect(_seekWatchdog, &QTimer::timeout, this, [this, generation] { onWatchdog(generation); });
    _seekWatchdog->start(_timings.seekWatchdogMs);
  }
  _positionAt = now();
  // Plays only if both the request and the current state still want playback.
  if (play && _playing)
    co_await _playback->play();
  else
    co_await _playback->pause();
}

// A seek still unconfirmed after seekWatchdogMs pauses playback and shows the stuck-seek error.
void LocalMediaStudySession::onWatchdog(int generation) {
  if (_disposed || generation != _generation || !_pendingSeekMs) return;
  pause();
  set([&] { _error = seekStuckText; });
}

// An out-of-range index is ignored. A cue that starts at or after the media's end, or whose
// shifted start is not before its end, cannot play, so the session pauses and a message is shown.
void LocalMediaStudySession::seekSentence(int index, std::optional<bool> play, SentenceWords words) {
  const auto& cues = _item.subtitles();
  if (index < 0 || index >= cues.size()) return;
  const qint64 start = startOf(cues.at(index));
  if (start < _durationMs && start < endOf(cues.at(index))) {
    seekTo(start, index, play, words);
    return;
  }
  pause();
  emit messageRequested(outOfRangeText, snackBarMs);
}

// --- play and pause ---

void LocalMediaStudySession::togglePlaying() {
  if (!_ready || _disposed) return;
  if (_playing) {
    pause();
    return;
  }
  // Near the end, playback restarts from the beginning: with a duration of 60000 ms, a position of
  // 59990 gives 0.
  qint64 start = _positionMs >= _durationMs - kRestartFromZeroMs ? 0 : _positionMs;
  // In loop mode, resuming outside the current cue jumps to the cue's start.
  if (const auto cue = sentence(); _loop && cue && (_positionMs < startOf(*cue) || _positionMs >= endOf(*cue)))
    start = startOf(*cue);
  seekTo(start, std::nullopt, true, SentenceWords::keep);
}

// Invalidating first cancels pending seeks and repeats; the player's pause is then queued,
// followed by a save.
void LocalMediaStudySession::pause() {
  if (_disposed) return;
  invalidate();
  set([&] { _playing = false; });
  enqueue([this]() -> QCoro::Task<void> {
    co_await _playback->pause();
    co_await save();
  });
}

// --- repetition ---

void LocalMediaStudySession::atSentenceEnd() {
  const auto cue = sentence();
  // Does nothing while completing, waiting to repeat, seeking, not ready, paused or without a cue.
  if (_completing || _waitingRepeat || _seeking || !_ready || !_playing || !cue) return;
  if (pendingNow(_index)) {
    const qint64 start = startOf(*cue);
    // A pending cue that cannot be played pauses instead of repeating.
    if (start >= _durationMs || start >= endOf(*cue)) {
      pause();
      return;
    }
    const int generation = _generation;
    set([&] { _waitingRepeat = true; });
    enqueue([this, generation, start] { return repeatStep(generation, start); });
    return;
  }
  if (!_item.autoSkipGaps() && _positionMs >= _durationMs)
    pause();
  else
    advance();
}

// The conditions are checked again after each await, because a pause, seek or dispose may have run
// meanwhile. The player is paused, then the timer seeks back to the cue's start and plays.
QCoro::Task<void> LocalMediaStudySession::repeatStep(int generation, qint64 start) {
  auto holds = [this, generation] { return !_disposed && generation == _generation && _playing && _loop; };
  if (!holds()) co_return;
  co_await _playback->pause();
  if (!holds()) co_return;
  // The old handlers are dropped, so only the latest repeat fires.
  _repeatTimer->disconnect();
  connect(_repeatTimer, &QTimer::timeout, this, [this, holds, start] {
    if (!holds()) return;
    set([&] { _waitingRepeat = false; });
    seekTo(start, std::nullopt, true, SentenceWords::keep);
  });
  // A negative delay counts as 0; a delay of 3 s waits 3000 ms.
  _repeatTimer->start(std::max(0, _item.repeatDelaySeconds()) * 1000);
}

// With no pending cue left, the session pauses, is marked finished and shows the completion
// dialog.
void LocalMediaStudySession::advance() {
  const auto next = nextLocalPendingSentence(_item, _index, now());
  if (!next) {
    pause();
    set([&] { _finished = true; });
    showCompletion();
    return;
  }
  // Auto-skip jumps straight to the next pending cue. Otherwise playback runs on through the gap,
  // and onPosition selects the cues.
  if (_item.autoSkipGaps()) {
    seekSentence(*next);
    return;
  }
  if (!_playing) return;
  const int generation = _generation;
  enqueue([this, generation]() -> QCoro::Task<void> {
    if (generation == _generation && _playing) co_await _playback->play();
  });
}

// --- modes and settings ---

void LocalMediaStudySession::toggleAutoSkip() {
  if (!_loop) return;
  pause();
  update(_item.copyWith({.autoSkipGaps = !_item.autoSkipGaps()}));
}

void LocalMediaStudySession::changeRepeat(bool on) {
  pause();
  set([&] { _loop = on; });
  // Turning repeat off also stores auto-skip as off.
  if (!on) update(_item.copyWith({.autoSkipGaps = false}));
}

void LocalMediaStudySession::changeSpeed(double rate) {
  if (_disposed) return;
  const bool wasWaiting = _waitingRepeat;
  invalidate();
  // A repeat that was waiting had already paused the player, and invalidate cancels the timer that
  // would resume it, so the session is marked paused to match.
  if (wasWaiting) _playing = false;
  update(_item.copyWith({.speed = rate}));
  enqueue([this, rate]() -> QCoro::Task<void> { co_await _playback->setRate(rate); });
}

void LocalMediaStudySession::changeRepeatDelay(int seconds) {
  pause();
  update(_item.copyWith({.repeatDelaySeconds = seconds}));
  focusInput();
}

// --- completion, retry, reveal, words ---

void LocalMediaStudySession::complete(Completion completion) { (void)runComplete(completion, Refocus::no); }

// Skipped while another completion runs. The index and generation are read before the save is
// awaited, and the session advances only if the save worked and nothing invalidated meanwhile,
// such as a user seek.
QCoro::Task<void> LocalMediaStudySession::runComplete(Completion completion, Refocus refocus) {
  if (_completing || !sentence() || _disposed) co_return;
  invalidate();
  const int generation = _generation;
  const int i = _index;
  enqueue([this]() -> QCoro::Task<void> { co_await _playback->pause(); });
  set([&] {
    _completing = _sentenceDone = true;
    const QDateTime at = now();
    // Ignoring removes the cue from every other learning set. Otherwise completeLocalSentence
    // applies the active review plan, and the history records a success.
    if (completion == Completion::ignore) {
      auto fields = _item.fields();
      fields.ignored.insert(i);
      fields.mastered.remove(i);
      fields.wrong.remove(i);
      fields.reviewAt.remove(i);
      fields.reviewStartedAt.remove(i);
      fields.reviewProgress.remove(i);
      _item = _item.copyWith({.mastered = fields.mastered,
                              .ignored = fields.ignored,
                              .wrong = fields.wrong,
                              .reviewAt = fields.reviewAt,
                              .reviewStartedAt = fields.reviewStartedAt,
                              .reviewProgress = fields.reviewProgress});
      _notice = QStringLiteral("已忽略本句");
    } else {
      _item = completeLocalSentence(_item, i, at, _reviewSettings.activePlan());
      auto history = _item.history();
      history.insert(i, history.value(i).record(true, at));
      _item = _item.copyWith({.history = history});
      _notice = QStringLiteral("本句已完成，学习记录已更新");
    }
  });
  const bool saved = co_await save();
  if (_disposed) co_return;
  set([&] { _completing = false; });
  if (saved && generation == _generation) advance();
  if (refocus == Refocus::yes) focusInput();
}

// Marks the current cue wrong, clears mastered, ignored and its review date, then seeks back to
// its start.
void LocalMediaStudySession::retry() {
  const auto cue = sentence();
  if (!cue || _disposed) return;
  const int i = _index;
  auto fields = _item.fields();
  fields.mastered.remove(i);
  fields.ignored.remove(i);
  fields.wrong.insert(i);
  fields.reviewAt.remove(i);
  update(_item.copyWith(
      {.mastered = fields.mastered, .ignored = fields.ignored, .wrong = fields.wrong, .reviewAt = fields.reviewAt}));
  seekSentence(i);
}

// Revealing a looped, still-pending cue counts as a miss. The failure goes into the history only
// when the original goes from hidden to shown, so toggling again does not add another.
void LocalMediaStudySession::showOriginal(bool show) {
  const bool newly = show && !_originalVisible;
  set([&] { _originalVisible = show; });
  if (!show || !_loop || !sentence() || !pendingNow(_index)) return;
  const int i = _index;
  auto fields = _item.fields();
  fields.wrong.insert(i);
  fields.mastered.remove(i);
  if (newly) fields.history.insert(i, fields.history.value(i).record(false, now()));
  update(_item.copyWith({.mastered = fields.mastered, .wrong = fields.wrong, .history = fields.history}));
}

// The normalised input is compared with the cue's words. Once every word has been found on a cue
// not yet done, the cue completes as mastered; a cue with no words never completes this way.
void LocalMediaStudySession::submit() {
  const auto cue = sentence();
  if (_completing || !cue || _disposed) return;
  const QString word = localLearningInput(_input);
  if (word.isEmpty()) return;
  const QStringList words = localLearningWords(cue->text());
  const bool hit = words.contains(word);
  set([&] {
    if (hit) _foundWords.insert(word);
    _notice = hit ? QStringLiteral("%1 ✓").arg(word) : QStringLiteral("%1 ✗，再听一次").arg(word);
    _input.clear();
  });
  if (_disposed) return;
  emit wordChecked(*_notice);
  if (_sentenceDone || !hit || words.isEmpty()) return;
  if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return _foundWords.contains(w); }))
    (void)runComplete(Completion::master, Refocus::yes);
}

void LocalMediaStudySession::lookup(const QString& word) {
  set([&] {
    _lookupWord = word;
    _sidebarVisible = _sidebarOpen = true;
    _sidebarTab = 1;
  });
  focusInput();
}

// --- saving ---

void LocalMediaStudySession::update(LocalMediaItem item) {
  if (_disposed) return;
  set([&] {
    _item = std::move(item);
    _dirty = true;
  });
  (void)save();
}

// The snapshot, with the current position and the selected cue, is taken before waiting, so later
// changes go into a later save. _dirty is cleared now and set again on failure, so the timer or
// dispose tries again.
QCoro::Task<bool> LocalMediaStudySession::save() {
  flushStudyTime();
  LocalMediaItem snapshot = _item.copyWith({.positionMs = _positionMs});
  if (sentence()) snapshot = snapshot.copyWith({.selectedSubtitle = _index});
  _dirty = false;
  SharedFuture<void> previous = _saveChain;
  SharedFuture<void> mine;
  _saveChain = mine;
  co_await previous.settled();
  bool saved = true;
  try {
    co_await _store.save(std::move(snapshot));
  } catch (...) {
    saved = false;
  }
  // Everything below runs before any waiter of the chain resumes, so the session still exists.
  mine.complete();
  if (saved) {
    if (_saveError) set([&] { _saveError.reset(); });
  } else {
    _dirty = true;
    set([&] { _saveError = saveFailedText; });
  }
  co_return saved;
}

void LocalMediaStudySession::onSaveTimer() {
  flushStudyTime();
  if (_dirty) (void)save();
  // A rebuild every time, as for every position: what fell due meanwhile shows while paused.
  set([&] {
    // A finished session becomes unfinished again once a cue falls due while it sits paused.
    if (_finished && nextLocalPendingSentence(_item, _index, now())) _finished = false;
  });
}

// --- study time ---

void LocalMediaStudySession::flushStudyTime() {
  // The mark always moves to now, so time spent not ready, in the background or with a tool open
  // is dropped rather than credited later. Time is added only when it moved forward.
  const std::optional<QDateTime> mark = _studyMark;
  const QDateTime at = now();
  _studyMark = at;
  if (_disposed || !_ready || !_resumed || _toolOpen || !mark || !(at > *mark)) return;
  QDateTime start = *mark;
  // For example, a 60 s gap is credited from at − 5000 ms to at.
  if (mark->msecsTo(at) > kLongGapMs) start = at.addMSecs(-kGapCreditMs);
  _item = addLocalStudyTime(_item, start, at);
  _dirty = true;
}

// --- focus, dialogs and tools ---

void LocalMediaStudySession::focusInput() {
  if (!_disposed) emit focusRequested();
}

void LocalMediaStudySession::openTool() {
  flushStudyTime();
  set([&] { _toolOpen = true; });
}

void LocalMediaStudySession::returnFromDialog() {
  flushStudyTime();
  set([&] { _toolOpen = false; });
  if (_disposed) return;
  if (_finished)
    showCompletion();
  else
    focusInput();
}

void LocalMediaStudySession::showCompletion() { (void)runCompletion(); }

QCoro::Task<void> LocalMediaStudySession::runCompletion() {
  // The dialog is shown at most once at a time, and skipped while a tool is open or the host
  // reports being covered. Marking a tool open stops study time while the dialog is up, and the
  // QPointer detects deletion during the wait.
  if (_completionShown || _disposed || _toolOpen || (_host.covered && _host.covered())) co_return;
  set([&] { _completionShown = true; });
  flushStudyTime();
  set([&] { _toolOpen = true; });
  QPointer<LocalMediaStudySession> self(this);
  bool again = false;
  if (_host.askCompletion) again = co_await _host.askCompletion(_item);
  if (!self) co_return;
  _completionShown = _toolOpen = false;
  touch();
  if (_disposed) co_return;
  if (again) {
    retry();
    focusInput();
  } else {
    co_await leave();
  }
}

// --- view flags ---

void LocalMediaStudySession::setTranslationVisible(bool visible) {
  set([&] { _translationVisible = visible; });
}
void LocalMediaStudySession::setVideoVisible(bool visible) {
  set([&] { _videoVisible = visible; });
}
void LocalMediaStudySession::setMaskVisible(bool visible) {
  set([&] { _maskVisible = visible; });
}
void LocalMediaStudySession::setTimingVisible(bool visible) {
  set([&] { _timingVisible = visible; });
}
// Ratios are clamped: 1.2 becomes 0.95 for video, and 0.8 for the mask.
void LocalMediaStudySession::setVideoRatio(double ratio) {
  set([&] { _videoRatio = std::clamp(ratio, 0.05, 0.95); });
}
void LocalMediaStudySession::setMaskRatio(double ratio) {
  set([&] { _maskRatio = std::clamp(ratio, 0.05, 0.8); });
}
void LocalMediaStudySession::setSidebar(Sidebar sidebar) {
  set([&] {
    _sidebarVisible = sidebar.visible;
    _sidebarOpen = sidebar.open;
    _sidebarTab = sidebar.tab;
  });
}
void LocalMediaStudySession::setLayout(LocalMediaLayout layout) {
  if (layout == _layout) return;
  set([&] { _layout = layout; });
  focusInput();
}

// While a drag value is set, onPosition ignores reports, so the player cannot pull the slider away
// from the user.
void LocalMediaStudySession::startDrag() {
  if (!_ready) return;
  invalidate();
  set([&] { _dragValue = double(_positionMs); });
}

void LocalMediaStudySession::drag(double value) {
  if (!_ready) return;
  set([&] { _dragValue = value; });
}

void LocalMediaStudySession::endDrag() {
  if (!_ready || !_dragValue) return;
  // The drag value is clamped into [0, duration], with a negative duration counted as 0, before it
  // becomes a seek.
  const double value = std::clamp(*_dragValue, 0.0, double(std::max<qint64>(_durationMs, 0)));
  set([&] { _dragValue.reset(); });
  seekTo(qRound64(value));
  focusInput();
}

// --- keys and lifecycle ---

bool LocalMediaStudySession::pageKey(int key, bool inputFocused) {
  // Returns true when the key was handled, so the caller can stop passing it on.
  if (_toolOpen || _disposed) return false;
  switch (key) {
    case Qt::Key_1:
      setSidebar({.visible = true, .open = true, .tab = 3});
      focusInput();
      return true;
    case Qt::Key_F2:
      if (!_ready) return false;
      toggleAutoSkip();
      return true;
    case Qt::Key_F4:
      setVideoVisible(!_videoVisible);
      focusInput();
      return true;
    // Space toggles playback only when the input is not focused; there, inputKey uses Space to
    // submit.
    case Qt::Key_Space:
      if (!_ready || inputFocused) return false;
      togglePlaying();
      return true;
    default:
      return false;
  }
}

bool LocalMediaStudySession::inputKey(int key) {
  if (_toolOpen || !_ready || _disposed) return false;
  switch (key) {
    case Qt::Key_F2:
      toggleAutoSkip();
      return true;
    case Qt::Key_F4:
      setVideoVisible(!_videoVisible);
      return true;
    case Qt::Key_Space:
      submit();
      return true;
    // Tab toggles the original; when it becomes shown, the first word of the cue not yet found is
    // looked up.
    case Qt::Key_Tab: {
      showOriginal(!_originalVisible);
      const auto cue = sentence();
      if (_originalVisible && cue) {
        for (const QString& word : localLearningWords(cue->text())) {
          if (_foundWords.contains(word)) continue;
          lookup(word);
          break;
        }
      }
      return true;
    }
    case Qt::Key_QuoteLeft:
      setTranslationVisible(!_translationVisible);
      return true;
    default:
      return false;
  }
}

// Flushing first credits time up to now under the previous state; leaving the active state pauses
// playback.
void LocalMediaStudySession::lifecycleChanged(int state) {
  flushStudyTime();
  _resumed = state == Qt::ApplicationActive;
  if (!_resumed) pause();
}

// --- leaving and dispose ---

QCoro::Task<void> LocalMediaStudySession::leave() {
  // Pauses, then either drains the chain or, before open has finished, settles the first duration
  // with 0 so open's wait ends. leaveSaved is emitted only after a good save; on failure _leaving
  // is cleared so leaving can be tried again.
  if (_leaving || _disposed) co_return;
  set([&] { _leaving = true; });
  pause();
  QPointer<LocalMediaStudySession> self(this);
  if (_ready)
    co_await _operations.settled();
  else
    completeFirstDuration(0);
  if (!self || _disposed) co_return;
  const bool saved = co_await save();
  if (!self || _disposed) co_return;
  set([&] {
    _leaving = false;
    if (saved) _left = true;
  });
  if (saved) emit leaveSaved();
}

// Time is flushed before _disposed is set, because flushStudyTime does nothing once disposed.
// Setting _disposed makes queued steps skip, and completing the first duration wakes an open still
// waiting. Player signals are disconnected, and finishDisposing does the asynchronous rest.
void LocalMediaStudySession::dispose() {
  if (_disposed) return;
  flushStudyTime();
  _disposed = true;
  _playing = false;
  invalidate();
  _saveTimer->stop();
  completeFirstDuration(0);
  for (const auto& subscription : _subscriptions) disconnect(subscription);
  _subscriptions.clear();
  // A save of an unchanged item would only overwrite what others stored meanwhile.
  if (_dirty) (void)save();
  (void)finishDisposing();
}

// The loops check the current tail again after each wait, because a step or save queued meanwhile
// replaces it. Player disposal errors are swallowed so the save drain and deletion still happen.
QCoro::Task<void> LocalMediaStudySession::finishDisposing() {
  // Steps already running finish first; the ones still queued are skipped.
  while (!_operations.isDone()) co_await _operations.settled();
  if (_playback) {
    try {
      co_await _playback->dispose();
    } catch (...) {
    }
    _playback.reset();
  }
  while (!_saveChain.isDone()) co_await _saveChain.settled();
  // A save that was running when the screen closed and then failed held changes that nothing
  // stored since: one more try for them.
  if (_dirty) {
    (void)co_await save();
    while (!_saveChain.isDone()) co_await _saveChain.settled();
  }
  // Anyone waiting on the disposal resumes before the object is deleted on the next event loop
  // pass.
  _disposedFuture.complete();
  deleteLater();
}
