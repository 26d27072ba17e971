#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"

class ApiClient;

// The lesson being studied, as the heartbeat names it.
struct StudyLesson {
  qint64 courseId = 0;
  qint64 accountId = 0;
  qint64 lessonId = 0;
  friend bool operator==(const StudyLesson&, const StudyLesson&) = default;
};

// Calls `tick` every `intervalMs` between start and stop. The clock's default is a QTimer;
// tests pass one they fire by hand.
class StudyTicker {
 public:
  virtual ~StudyTicker() = default;
  virtual void start(int intervalMs, std::function<void()> tick) = 0;
  virtual void stop() = 0;
};
std::unique_ptr<StudyTicker> timerStudyTicker();

// Reports active study time on an open course lesson as small heartbeats: at most 30 seconds
// each, none while the screen is hidden, and no credit for idle time (60 seconds without input
// while no media plays). A heartbeat the service did not accept is sent again unchanged, same
// submission id and seconds, until it is. Nothing is ever reported to the learner.
//
// The client must outlive the clock. A heartbeat in flight when the clock is disposed or
// destroyed finishes without touching anything.
class LearningStudyClock {
 public:
  static constexpr int intervalMs = 20000;
  static constexpr qint64 maxSeconds = 30;
  // A longer gap since the last heartbeat (the app was hidden, the machine slept) counts 0.
  static constexpr qint64 maxGapSeconds = 45;
  static constexpr qint64 idleSeconds = 60;

  // `visible`: heartbeats may be sent (application in front, course page on top).
  // `mediaPlaying`: lesson media or practice audio is playing, so no input is no idleness.
  LearningStudyClock(ApiClient& api, std::function<bool()> visible,
                     std::function<bool()> mediaPlaying, Clock clock = systemClock(),
                     std::unique_ptr<StudyTicker> ticker = nullptr);
  ~LearningStudyClock();
  LearningStudyClock(const LearningStudyClock&) = delete;
  LearningStudyClock& operator=(const LearningStudyClock&) = delete;

  // The lesson studied now, or none (signed out, guest, offline, locked lesson). A new value
  // restarts the count and sends a 0-second heartbeat at once; the same value does nothing.
  void configure(std::optional<StudyLesson> value);
  // Any user input.
  void activate();
  // The application came back to the foreground: the time away is not credited.
  void resume();
  // One heartbeat, if one is due; `start` sends 0 seconds and skips the idle rule. Never fails.
  QCoro::Task<void> pulse(bool start = false);
  void dispose();

  std::optional<StudyLesson> configuration() const;
  bool inFlight() const;

 private:
  struct State;
  static QCoro::Task<void> pulseState(std::shared_ptr<State> state, bool start);

  std::shared_ptr<State> _state;
  std::unique_ptr<StudyTicker> _ticker;
};
