// The study-time clock against the fake learning service, with a clock and a ticker moved by
// hand so nothing sleeps.

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <vector>

#include "session/api_client.h"
#include "base/json.h"
#include "courses/learning_study_clock.h"
#include "session/token_store.h"
#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/memory_secure_store.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"

namespace {

QString encodedJson(const JsonValue& value) { return QString::fromUtf8(toJson(value)); }

const QString heartbeatPath = QStringLiteral("/api/v1/learning/heartbeat");
const QString accessKey = QString::fromLatin1(SecureTokenStore::accessTokenKey);

// Fired by the test instead of every 20 seconds.
class ManualTicker : public StudyTicker {
 public:
  struct Log {
    int intervalMs = 0;
    bool running = false;
    std::function<void()> tick;
  };
  explicit ManualTicker(std::shared_ptr<Log> log) : _log(std::move(log)) {}
  void start(int intervalMs, std::function<void()> tick) override {
    _log->intervalMs = intervalMs;
    _log->running = true;
    _log->tick = std::move(tick);
  }
  void stop() override { _log->running = false; }

 private:
  std::shared_ptr<Log> _log;
};

class StudyClockTest : public ::testing::Test {
 protected:
  StudyClockTest() {
    secrets.entries()[accessKey] = QStringLiteral("A6");
    service.on("POST", heartbeatPath, 200, "{}");
    client.setTimeoutMs(10000);
  }

  LearningStudyClock& makeClock() {
    studyClock = std::make_unique<LearningStudyClock>(
        client, [this] { return visible; }, [this] { return playing; }, clock.clock(),
        std::make_unique<ManualTicker>(ticker));
    return *studyClock;
  }

  // The bodies the service received, in order.
  std::vector<JsonObject> beats() const {
    std::vector<JsonObject> found;
    for (const FakeRequest& request : service.requestsTo("POST", heartbeatPath))
      found.push_back(parseJson(request.body).toObject());
    return found;
  }
  QList<qint64> seconds() const {
    QList<qint64> found;
    for (const JsonObject& beat : beats()) found.append(beat.value("seconds").toInt64());
    return found;
  }
  // Lets a heartbeat started without an awaiter (configure, resume, a tick) finish.
  void settle() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !studyClock->inFlight(); }, 5000));
  }
  // One timer tick `ms` after the previous moment, the learner active just before it.
  void tickAfter(qint64 ms, bool active = true) {
    clock.advance(ms);
    if (active) studyClock->activate();
    ticker->tick();
    settle();
  }

  FakeService service;
  MemorySecureStore secrets;
  ApiClient client{service.baseUrl(), std::make_unique<SecureTokenStore>(&secrets)};
  FakeClock clock;
  std::shared_ptr<ManualTicker::Log> ticker = std::make_shared<ManualTicker::Log>();
  bool visible = true;
  bool playing = false;
  std::unique_ptr<LearningStudyClock> studyClock;
};

const StudyLesson lessonA{3, 6, 11};
const StudyLesson lessonB{3, 6, 12};

}  // namespace

TEST_F(StudyClockTest, ANewLessonSendsAZeroSecondBeatAtOnceAndTheSameLessonNothing) {
  LearningStudyClock& study = makeClock();
  EXPECT_EQ(ticker->intervalMs, 20000);
  EXPECT_TRUE(ticker->running);

  study.configure(lessonA);
  settle();
  ASSERT_EQ(beats().size(), 1u);
  const JsonObject first = beats()[0];
  EXPECT_EQ(first.keys(), (QStringList{"submission_id", "course_id", "lesson_id", "seconds"}));
  EXPECT_EQ(first.value("course_id"), JsonValue(3));
  EXPECT_EQ(first.value("lesson_id"), JsonValue(11));
  EXPECT_EQ(first.value("seconds"), JsonValue(0));
  const FakeRequest sent = service.requestsTo("POST", heartbeatPath)[0];
  EXPECT_EQ(sent.header("authorization"), "Bearer A6");

  clock.advance(15000);
  study.configure(lessonA);
  settle();
  EXPECT_EQ(beats().size(), 1u);

  study.configure(lessonB);
  settle();
  ASSERT_EQ(beats().size(), 2u);
  EXPECT_EQ(beats()[1].value("lesson_id"), JsonValue(12));
  EXPECT_EQ(beats()[1].value("seconds"), JsonValue(0));  // the 15 s of lesson A are not carried
  EXPECT_NE(beats()[1].value("submission_id"), first.value("submission_id"));

  // Nothing is studied: ticks send nothing.
  study.configure(std::nullopt);
  tickAfter(20000);
  EXPECT_EQ(beats().size(), 2u);
}

TEST_F(StudyClockTest, EachBeatCarriesTheWholeSecondsSinceTheLastOneUpToThirty) {
  struct Case {
    qint64 gapMs;
    qint64 seconds;
  };
  const std::vector<Case> cases = {
      {20000, 20}, {999, 0},    {29999, 29}, {30000, 30}, {31000, 30},
      {45000, 30}, {45999, 30}, {46000, 0},  {59000, 0},  {-5000, 0},
  };
  makeClock().configure(lessonA);
  settle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gapMs);
    tickAfter(c.gapMs);
    EXPECT_EQ(seconds().last(), c.seconds);
  }
  EXPECT_EQ(beats().size(), cases.size() + 1);
}

TEST_F(StudyClockTest, IdleTimeIsNotCreditedUnlessMediaPlays) {
  makeClock().configure(lessonA);
  settle();
  tickAfter(20000);
  tickAfter(20000, false);
  tickAfter(20000, false);  // 40 s since the last input: still counted
  tickAfter(19999, false);  // 59.999 s
  EXPECT_EQ(seconds(), (QList<qint64>{0, 20, 20, 20, 19}));

  tickAfter(1, false);  // 60 s without input
  tickAfter(20000, false);
  EXPECT_EQ(beats().size(), 5u);

  // Input again: counting starts from the last idle tick, not from the last heartbeat.
  clock.advance(10000);
  studyClock->activate();
  tickAfter(10000, false);
  EXPECT_EQ(seconds().last(), 20);

  // With media playing, no input is needed.
  playing = true;
  tickAfter(60000 + 20000, false);  // a long gap gives 0, idle or not
  tickAfter(20000, false);
  tickAfter(20000, false);
  EXPECT_EQ(seconds().mid(6), (QList<qint64>{0, 20, 20}));
}

TEST_F(StudyClockTest, AnUnacceptedBeatIsResentUnchangedUntilAccepted) {
  service.onSequence(
      "POST", heartbeatPath,
      {FakeAnswer(200, "{}"), FakeAnswer(500, R"({"code":"INTERNAL"})"), FakeAnswer(502),
       FakeAnswer(401, R"({"code":"TOKEN_EXPIRED"})"), FakeAnswer(200, "{}")});
  makeClock().configure(lessonA);
  settle();
  tickAfter(20000);  // 500
  tickAfter(25000);  // 502, a gap that would have given 25
  tickAfter(50000);  // 401, never refreshed
  tickAfter(20000);  // accepted
  tickAfter(12000);  // a new body
  const std::vector<JsonObject> sent = beats();
  ASSERT_EQ(sent.size(), 6u);
  for (size_t i = 2; i <= 4; ++i) EXPECT_EQ(encodedJson(sent[i]), encodedJson(sent[1]));
  EXPECT_EQ(sent[1].value("seconds"), JsonValue(20));
  EXPECT_NE(sent[5].value("submission_id"), sent[1].value("submission_id"));
  EXPECT_EQ(sent[5].value("seconds"), JsonValue(12));
  EXPECT_EQ(service.count("POST", "/api/v1/auth/refresh"), 0);
}

TEST_F(StudyClockTest, HiddenNothingIsSentAndResumeSendsAZeroSecondBeat) {
  LearningStudyClock& study = makeClock();
  study.configure(lessonA);
  settle();
  visible = false;
  tickAfter(20000);
  tickAfter(20000);
  study.resume();  // still hidden
  settle();
  EXPECT_EQ(beats().size(), 1u);

  visible = true;
  clock.advance(300000);
  study.resume();
  settle();
  EXPECT_EQ(seconds(), (QList<qint64>{0, 0}));
  tickAfter(20000, false);  // resume counts as input
  EXPECT_EQ(seconds(), (QList<qint64>{0, 0, 20}));
}

TEST_F(StudyClockTest, WithoutATokenNothingIsSentAndTheBeatWaits) {
  secrets.entries().remove(accessKey);
  makeClock().configure(lessonA);
  settle();
  tickAfter(20000);
  EXPECT_TRUE(beats().empty());

  secrets.entries()[accessKey] = QStringLiteral("A6");
  tickAfter(20000);
  EXPECT_EQ(seconds(), QList<qint64>{0});  // the start beat, built before the token came
  secrets.failAll(MemorySecureStore::Operation::Read);
  tickAfter(20000);  // an unreadable store is no token either, and no failure
  EXPECT_EQ(beats().size(), 1u);
}

TEST_F(StudyClockTest, OneBeatInFlightAtATime) {
  service.on("POST", heartbeatPath, FakeAnswer::hold());
  LearningStudyClock& study = makeClock();
  study.configure(lessonA);
  ASSERT_TRUE(service.waitForHeld(1));
  clock.advance(20000);
  ticker->tick();  // a tick while one is in flight does nothing
  study.resume();
  study.configure(lessonB);  // its start beat is skipped too
  QTest::qWait(50);
  EXPECT_TRUE(study.inFlight());
  EXPECT_EQ(service.requests().size(), 1);

  service.on("POST", heartbeatPath, 200, "{}");
  service.releaseAll(FakeAnswer(200, "{}"));
  settle();
  tickAfter(20000);
  ASSERT_EQ(beats().size(), 2u);
  EXPECT_EQ(beats()[1].value("lesson_id"), JsonValue(12));
  EXPECT_EQ(beats()[1].value("seconds"), JsonValue(20));
}

TEST_F(StudyClockTest, ADisposedClockSendsNothingAndStopsItsTimer) {
  service.on("POST", heartbeatPath, FakeAnswer::hold());
  LearningStudyClock& study = makeClock();
  study.configure(lessonA);
  ASSERT_TRUE(service.waitForHeld(1));
  study.dispose();
  EXPECT_FALSE(ticker->running);
  EXPECT_FALSE(study.configuration().has_value());

  // The beat in flight finishes, even with the clock gone, and touches nothing.
  studyClock.reset();
  EXPECT_EQ(service.releaseAll(FakeAnswer(500)), 1);
  QTest::qWait(100);
  EXPECT_EQ(service.requests().size(), 1);
}

TEST(StudyTickerTest, TheDefaultTickerRepeatsUntilStopped) {
  std::unique_ptr<StudyTicker> ticker = timerStudyTicker();
  int ticks = 0;
  ticker->start(5, [&] { ++ticks; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
  ticker->stop();
  const int stopped = ticks;
  QTest::qWait(30);
  EXPECT_EQ(ticks, stopped);
}
