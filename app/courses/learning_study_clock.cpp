/*
 * Counts active study seconds on a lesson and reports them to the service as heartbeat POSTs. All
 * mutable data lives in a shared State: the ticker's callback holds only a weak pointer, and each
 * running pulse holds a strong one, so a pulse that outlives the clock still has valid data and
 * sees disposed set. configure and dispose bump generation, and a pulse started under an older
 * generation neither sends nor clears the pending body. At most one body is pending: it is built
 * from the gap since the last pulse and sent again unchanged until the service accepts it.
 */
#include "courses/learning_study_clock.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>

#include "session/api_client.h"
#include "session/api_exception.h"
#include "base/json.h"
#include "session/token_store.h"

namespace {

class TimerTicker : public StudyTicker {
 public:
  // Disconnecting first means a second start replaces the earlier tick instead of adding a second
  // one.
  void start(int intervalMs, std::function<void()> tick) override {
    QObject::disconnect(&_timer, nullptr, nullptr, nullptr);
    QObject::connect(&_timer, &QTimer::timeout, &_timer, std::move(tick));
    _timer.start(intervalMs);
  }
  void stop() override { _timer.stop(); }

 private:
  QTimer _timer;
};

// Integer division truncates toward zero: 1999 ms is 1 second, and a clock stepped backwards gives
// a negative count.
qint64 wholeSecondsBetween(const QDateTime& from, const QDateTime& to) {
  return from.msecsTo(to) / 1000;
}

}  // namespace

std::unique_ptr<StudyTicker> timerStudyTicker() { return std::make_unique<TimerTicker>(); }

// Shared with pulses still running, which may outlive the clock.
struct LearningStudyClock::State {
  ApiClient* api = nullptr;
  std::function<bool()> visible;
  std::function<bool()> mediaPlaying;
  Clock clock;
  QDateTime lastActive;
  QDateTime lastPulse;
  std::optional<StudyLesson> configuration;
  bool inFlight = false;
  bool disposed = false;
  int generation = 0;
  std::optional<JsonObject> pending;
};

LearningStudyClock::LearningStudyClock(ApiClient& api, std::function<bool()> visible,
                                       std::function<bool()> mediaPlaying, Clock clock,
                                       std::unique_ptr<StudyTicker> ticker)
    : _state(std::make_shared<State>()), _ticker(ticker ? std::move(ticker) : timerStudyTicker()) {
  _state->api = &api;
  _state->visible = std::move(visible);
  _state->mediaPlaying = std::move(mediaPlaying);
  _state->clock = std::move(clock);
  _state->lastActive = _state->clock();
  _state->lastPulse = _state->lastActive;
  // Through the weak pointer, ticks do nothing once the clock, the only lasting owner of State, is
  // gone.
  _ticker->start(intervalMs, [weak = std::weak_ptr<State>(_state)] {
    if (std::shared_ptr<State> state = weak.lock()) (void)pulseState(std::move(state), false);
  });
}

LearningStudyClock::~LearningStudyClock() { dispose(); }

void LearningStudyClock::configure(std::optional<StudyLesson> value) {
  // An equal value returns early, so naming the current lesson again neither restarts the count
  // nor sends a heartbeat; after dispose nothing changes.
  if (_state->disposed || value == _state->configuration) return;
  _state->configuration = value;
  // The new generation makes any pulse in flight drop its result, and the pending body for the
  // previous lesson is discarded without being sent.
  ++_state->generation;
  _state->pending.reset();
  activate();
  // lastPulse is reset so that the first regular pulse counts only the time from now.
  _state->lastPulse = _state->clock();
  if (value) (void)pulse(true);
}

void LearningStudyClock::activate() { _state->lastActive = _state->clock(); }

void LearningStudyClock::resume() {
  // Both times are reset before the start pulse, so neither the gap nor the idle rule reaches back
  // over the time away.
  _state->lastPulse = _state->clock();
  activate();
  (void)pulse(true);
}

QCoro::Task<void> LearningStudyClock::pulse(bool start) { return pulseState(_state, start); }

void LearningStudyClock::dispose() {
  if (_state->disposed) return;
  _state->disposed = true;
  // Bumped so that pulses in flight leave pending alone when they return.
  ++_state->generation;
  _ticker->stop();
  _state->configuration.reset();
  _state->pending.reset();
}

std::optional<StudyLesson> LearningStudyClock::configuration() const {
  return _state->configuration;
}

bool LearningStudyClock::inFlight() const { return _state->inFlight; }

QCoro::Task<void> LearningStudyClock::pulseState(std::shared_ptr<State> state, bool start) {
  // Only one pulse runs at a time: while inFlight is set, ticks and start pulses are ignored, not
  // queued.
  if (state->disposed || !state->configuration || state->inFlight || !state->visible()) co_return;

  const QDateTime now = state->clock();
  // A regular tick after 60 or more whole seconds without input, with no media playing, sends
  // nothing and only moves lastPulse on; an empty mediaPlaying counts as not playing.
  if (!start && !(state->mediaPlaying && state->mediaPlaying()) &&
      wholeSecondsBetween(state->lastActive, now) >= idleSeconds) {
    state->lastPulse = now;  // idle time is never credited
    co_return;
  }

  const int generation = state->generation;
  if (!state->pending) {
    // A gap of 25 s sends 25; 40 s sends 30, the maxSeconds cap; 50 s is over maxGapSeconds and
    // sends 0; a start pulse always sends 0; a negative gap is clamped to 0.
    const qint64 gap = wholeSecondsBetween(state->lastPulse, now);
    const qint64 seconds =
        start || gap > maxGapSeconds ? 0 : std::clamp<qint64>(gap, 0, maxSeconds);
    state->pending = JsonObject{{QStringLiteral("submission_id"), newRequestId()},
                                {QStringLiteral("course_id"), state->configuration->courseId},
                                {QStringLiteral("lesson_id"), state->configuration->lessonId},
                                {QStringLiteral("seconds"), seconds}};
  }
  // A resent body keeps its seconds: the time since it was built is not added.
  state->lastPulse = now;
  state->inFlight = true;

  std::optional<QString> token;
  try {
    token = co_await state->api->tokenStore().readAccessToken();
  } catch (...) {
    // A secure store that cannot be read is treated like a missing token.
  }
  // The generation check drops a pulse whose lesson changed, or whose clock was disposed, while
  // the token was being read.
  if (!token || state->disposed || state->generation != generation) {
    state->inFlight = false;
    co_return;
  }

  ApiClient::RequestOptions options;
  options.method = QStringLiteral("POST");
  options.body = *state->pending;
  // The bearer header is built from the token read above, and retry is off; a failed request
  // leaves pending for the next pulse.
  options.authenticated = false;
  options.retry = false;
  options.extraHeaders = {{QStringLiteral("authorization"), QStringLiteral("Bearer ") + *token}};
  bool accepted = false;
  try {
    co_await state->api->request(QStringLiteral("/api/v1/learning/heartbeat"), options);
    accepted = true;
  } catch (...) {
    // Kept for the next pulse, which sends the same body again.
  }
  // pending is cleared only when the request was accepted under the same generation, so a stale
  // acceptance never clears the body of a newer lesson.
  if (accepted && !state->disposed && state->generation == generation) state->pending.reset();
  state->inFlight = false;
}
